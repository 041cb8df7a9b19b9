// The real executable shares its open capture: Share → "FTP / SFTP…" opens the upload dialog
// with the saved address, Return uploads through the system's curl to a loopback FTP server,
// and the picture lands there under its file name; the entries that run other programs reach
// them.

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/ftp_server.hpp"
#include "support/program.hpp"
#include "support/stub_programs.hpp"

namespace {

using namespace std::chrono_literals;

bool inked(const vx_core::Rgba8& p, const vx_core::Rgba8& fill) {
  return std::abs(p.r - fill.r) + std::abs(p.g - fill.g) + std::abs(p.b - fill.b) > 120;
}

// The runs of inked columns (or rows, with `down`) of a band, a gap wider than `gap` starting
// a new run: the titles of a menu bar, the rows of a menu.
std::vector<std::pair<int, int>> ink_runs(const vx_core::RgbaImage& image, int from, int to,
                                          int band0, int band1, const vx_core::Rgba8& fill, int gap,
                                          bool down) {
  std::vector<std::pair<int, int>> runs;
  int last = -1000;
  for (int i = from; i < to; ++i) {
    bool ink = false;
    for (int j = band0; j < band1 && !ink; ++j)
      ink = inked(down ? image.pixel(j, i) : image.pixel(i, j), fill);
    if (!ink) continue;
    if (i - last > gap) {
      runs.push_back({i, i});
    } else {
      runs.back().second = i;
    }
    last = i;
  }
  return runs;
}

// Opens the bar's Share menu of the program, in the dark theme, and finds the menu's left
// edge and its rows.
void open_share_menu(const vx_test::Program& program, int& share_x,
                     std::vector<std::pair<int, int>>& rows) {
  // The bar: the strip in the dark mode's bar colour; Share is its seventh title.
  const vx_core::Rgba8 bar{43, 43, 45, 255};
  std::optional<vx_core::RgbaImage> shot = program.screenshot("bar.png");
  ASSERT_TRUE(shot);
  const int mid_x = static_cast<int>(shot->width() / 2);
  int top = 0;
  while (top < static_cast<int>(shot->height()) / 2 && shot->pixel(mid_x, top) != bar) ++top;
  int bottom = top;
  while (bottom < top + 60 && shot->pixel(mid_x, bottom) == bar) ++bottom;
  const int middle = (top + bottom) / 2;
  int left = 0;
  while (left < mid_x && shot->pixel(left, middle) != bar) ++left;
  const auto titles = ink_runs(*shot, left, left + 900, top, bottom, bar, 7, false);
  ASSERT_EQ(titles.size(), 8u) << "menu titles in the bar";
  share_x = titles[6].first;
  ASSERT_TRUE(program.click((titles[6].first + titles[6].second) / 2, middle));
  std::this_thread::sleep_for(300ms);
  shot = program.screenshot("share-menu.png");
  ASSERT_TRUE(shot);
  const vx_core::Rgba8 popup = shot->pixel(share_x, bottom + 8);
  rows = ink_runs(*shot, bottom + 2, bottom + 400, share_x, share_x + 60, popup, 1, true);
  ASSERT_GE(rows.size(), 7u) << "rows of the Share menu";
}

int middle_of(const std::pair<int, int>& run) {
  return (run.first + run.second) / 2;
}

constexpr vx_core::Rgba8 kGreen{20, 200, 60, 255};

// Starts the program in the dark theme on a green picture, whose shares are named "Shared",
// and waits until the picture shows.
void start_on_picture(vx_test::Program& program, const std::vector<std::string>& extra_env = {}) {
  const std::filesystem::path png = program.dir() / "open.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(64, 48, kGreen)));
  program.settings().theme = vantelorix::settings::ThemePreference::Dark;
  program.settings().file_pattern = "Shared";
  ASSERT_TRUE(program.start({png.string()}, extra_env)) << program.log();
  ASSERT_TRUE(
      vx_test::Program::wait_until([&] { return program.screen_pixels_of(kGreen) > 0; }, 20s));
}

TEST(UploadProgram, TheShareMenusUploadDialogSendsTheCaptureToTheServer) {
  if (!vx_test::FtpServer::available()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  if (!vx_test::find_tool("curl")) GTEST_SKIP() << "curl is not installed";
  vx_test::ScratchDir served;
  std::filesystem::create_directories(served / "up");
  vx_test::FtpServer server(served.path(), "ann", "unused", true);
  ASSERT_NE(server.port(), 0);

  vx_test::Program program;
  program.settings().ftp_url = server.url() + "up/";
  ASSERT_NO_FATAL_FAILURE(start_on_picture(program));

  int share_x = 0;
  std::vector<std::pair<int, int>> rows;
  ASSERT_NO_FATAL_FAILURE(open_share_menu(program, share_x, rows));
  ASSERT_TRUE(program.click(share_x + 20, middle_of(rows[6])));
  ASSERT_TRUE(program.wait_for_log("action Share", 1s) == false) << "the entry opens a dialog";

  // The dialog holds the saved address; Return uploads.
  ASSERT_TRUE(program.key("Return"));
  ASSERT_TRUE(program.wait_for_log("action Share", 10s)) << program.log();
  const std::filesystem::path landed = served / "up" / "Shared.png";
  ASSERT_TRUE(vx_test::Program::wait_until([&] { return std::filesystem::exists(landed); }, 30s))
      << program.log();
  vx::Result<vx_core::RgbaImage> uploaded{vx::fail("not read")};
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        uploaded = vx_core::png::read_file(landed);
        return uploaded.has_value();
      },
      10s));
  EXPECT_EQ(uploaded->width(), 64u);
  EXPECT_EQ(uploaded->height(), 48u);
  EXPECT_EQ(uploaded->pixel(10, 10), kGreen);
  EXPECT_EQ(program.quit(), 0) << program.log();
}

// Every Share entry that runs an outside program reaches it: stand-ins first on PATH record
// what the program hands them (mail, print, the folder, a chosen viewer), and no share fails.
TEST(UploadProgram, EveryShareEntryRunsItsProgram) {
  vx_test::StubPrograms stubs;
  for (const char* name : {"xdg-open", "xdg-email", "lp", "viewer"}) stubs.make(name);
  vx_test::Program program;
  program.settings().share_programs = {(stubs.dir() / "viewer").string()};
  // No session bus: a reveal opens the folder with xdg-open.
  ASSERT_NO_FATAL_FAILURE(start_on_picture(
      program,
      {"PATH=" + stubs.dir().string() + ":/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=disabled:"}));
  const std::filesystem::path folder = program.dir() / "runtime" / "vantelorix";
  const std::string file = (folder / "Shared.png").string() + "\n";

  int share_x = 0;
  std::vector<std::pair<int, int>> rows;
  // Email opens the mail program and shows the file's folder.
  ASSERT_NO_FATAL_FAILURE(open_share_menu(program, share_x, rows));
  ASSERT_TRUE(program.click(share_x + 20, middle_of(rows[2])));
  EXPECT_EQ(stubs.runs_of("xdg-email", 1), std::vector<std::string>{"mailto:?subject=Capture\n"})
      << program.log();
  EXPECT_EQ(stubs.runs_of("xdg-open", 1), std::vector<std::string>{folder.string() + "\n"});
  // Print.
  ASSERT_NO_FATAL_FAILURE(open_share_menu(program, share_x, rows));
  ASSERT_TRUE(program.click(share_x + 20, middle_of(rows[3])));
  EXPECT_EQ(stubs.runs_of("lp", 1), std::vector<std::string>{"--\n" + file}) << program.log();
  // Show in Folder.
  ASSERT_NO_FATAL_FAILURE(open_share_menu(program, share_x, rows));
  ASSERT_TRUE(program.click(share_x + 20, middle_of(rows[4])));
  EXPECT_EQ(stubs.runs_of("xdg-open", 1), std::vector<std::string>{folder.string() + "\n"})
      << program.log();
  // Open With: hovering opens the submenu beside the menu, its first entry level with the row.
  ASSERT_NO_FATAL_FAILURE(open_share_menu(program, share_x, rows));
  ASSERT_TRUE(program.move(share_x + 20, middle_of(rows[5])));
  std::this_thread::sleep_for(300ms);
  const std::optional<vx_core::RgbaImage> shot = program.screenshot("open-with.png");
  ASSERT_TRUE(shot);
  const int gap = (rows[0].second + rows[1].first) / 2;
  const vx_core::Rgba8 popup = shot->pixel(share_x, gap);
  int edge = share_x;
  while (edge < static_cast<int>(shot->width()) - 1 && shot->pixel(edge, gap) == popup) ++edge;
  ASSERT_TRUE(program.click(edge + 40, middle_of(rows[5])));
  EXPECT_EQ(stubs.runs_of("viewer", 1), std::vector<std::string>{file}) << program.log();

  EXPECT_EQ(program.log().find("Share failed"), std::string::npos) << program.log();
  EXPECT_EQ(program.quit(), 0) << program.log();
}

}  // namespace
