// The real executable uploads its open capture: Share → "FTP / SFTP…" opens the upload dialog
// with the saved address, Return uploads through the system's curl to a loopback FTP server,
// and the picture lands there under its file name.

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/ftp_server.hpp"
#include "support/program.hpp"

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

TEST(UploadProgram, TheShareMenusUploadDialogSendsTheCaptureToTheServer) {
  if (!vx_test::FtpServer::available()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  if (!vx_test::find_tool("curl")) GTEST_SKIP() << "curl is not installed";
  vx_test::ScratchDir served;
  std::filesystem::create_directories(served / "up");
  vx_test::FtpServer server(served.path(), "ann", "unused", true);
  ASSERT_NE(server.port(), 0);

  vx_test::Program program;
  const vx_core::Rgba8 green{20, 200, 60, 255};
  const std::filesystem::path png = program.dir() / "open.png";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(64, 48, green)));
  program.settings().theme = vantelorix::settings::ThemePreference::Dark;
  program.settings().file_pattern = "Shared";
  program.settings().ftp_url = server.url() + "up/";
  ASSERT_TRUE(program.start({png.string()})) << program.log();
  ASSERT_TRUE(
      vx_test::Program::wait_until([&] { return program.screen_pixels_of(green) > 0; }, 20s));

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
  const int share_x = titles[6].first;
  ASSERT_TRUE(program.click((titles[6].first + titles[6].second) / 2, middle));
  std::this_thread::sleep_for(300ms);
  shot = program.screenshot("share-menu.png");
  ASSERT_TRUE(shot);
  const vx_core::Rgba8 popup = shot->pixel(share_x, bottom + 8);
  const auto rows =
      ink_runs(*shot, bottom + 2, bottom + 400, share_x, share_x + 60, popup, 1, true);
  ASSERT_GE(rows.size(), 7u) << "rows of the Share menu";
  ASSERT_TRUE(program.click(share_x + 20, (rows[6].first + rows[6].second) / 2));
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
  EXPECT_EQ(uploaded->pixel(10, 10), green);
  EXPECT_EQ(program.quit(), 0) << program.log();
}

}  // namespace
