// The bundled recognition models on real screens: a terminal and a GTK window on a private
// 1920 × 1080 X server, grabbed with our own screen capture and recognised through the
// production path. The known lines must come back in reading order.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/screen.hpp"
#include "ocr/engine.hpp"
#include "ocr/text_score.hpp"
#include "platform/x11_server.hpp"
#include "support/background.hpp"
#include "support/tools.hpp"

namespace {

using namespace std::chrono_literals;
using vx_core::RgbaImage;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
// An expected line may differ from the line it is found in by this share of its characters: a
// short line with two misread letters is still found in its place.
constexpr double kLineCer = 0.1;
// The character error rate a screen of clean text may have as a whole.
constexpr double kScreenCer = 0.02;

using vx_test::Background;

bool uniform(const RgbaImage& img) {
  const auto b = img.bytes();
  for (std::size_t i = 4; i < b.size(); i += 4)
    if (b[i] != b[0] || b[i + 1] != b[1] || b[i + 2] != b[2]) return false;
  return true;
}

// The whole screen once the program has drawn it: every window of `titles` is mapped and
// three grabs 300 ms apart are equal and not of one colour. Fails after 30 s.
vx::Result<RgbaImage> settled_screen(vx_capture::screen::Facility& facility, Background& child,
                                     const std::vector<std::string>& titles) {
  RgbaImage last;
  int same = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(300ms)) {
    if (!child.running()) return vx::fail("the program ended before it drew its window");
    const auto windows = vx_capture::screen::list_windows(facility);
    if (!windows) return vx::fail(std::move(windows.error()));
    if (!std::ranges::all_of(titles, [&](const std::string& t) {
          return std::ranges::any_of(*windows, [&](const auto& w) { return w.title == t; });
        }))
      continue;
    auto shots = vx_capture::screen::capture_all_monitors(facility);
    if (!shots) return vx::fail(std::move(shots.error()));
    if (shots->size() != 1) return vx::fail("{} monitors instead of one", shots->size());
    RgbaImage now = std::move(shots->front().second);
    same = !uniform(now) && !last.empty() && std::ranges::equal(now.bytes(), last.bytes())
               ? same + 1
               : 0;
    if (same == 2) return now;
    last = std::move(now);
  }
  return vx::fail("the screen did not settle within 30 s");
}

// A private X server of the test's size and a session for the programs it starts.
struct Screen {
  vx_test::x11::PrivateServer server{kWidth, kHeight, {"-dpi", "96"}};
  vx_test::ScratchDir scratch;
  std::vector<std::string> env() const {
    const char* path = std::getenv("PATH");
    const auto home = scratch / "home";
    return {"DISPLAY=" + server.name(),
            std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
            "HOME=" + home.string(),
            "LANG=C.UTF-8",
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_RUNTIME_DIR=" + (scratch / "runtime").string(),
            "DBUS_SESSION_BUS_ADDRESS=disabled:",
            "NO_AT_BRIDGE=1",
            "GDK_BACKEND=x11",
            "GSETTINGS_BACKEND=memory",
            "GTK_THEME=Adwaita"};
  }
  Screen() {
    std::filesystem::create_directories(scratch / "home/.config/gtk-3.0");
    std::filesystem::create_directories(scratch / "runtime");
    ::chmod((scratch / "runtime").c_str(), 0700);
  }
};

// Recognises the screen and checks the expected lines come back in order; the screen's CER
// against all expected lines is returned.
double check_screen(const RgbaImage& shot, const std::vector<std::string>& expected) {
  EXPECT_EQ(shot.width(), kWidth);
  EXPECT_EQ(shot.height(), kHeight);
  const auto engine = vx_ocr::OcrEngine::from_models_dir(VX_SOURCE_DIR "/resources/ocr-models");
  EXPECT_TRUE(engine) << engine.error().display();
  if (!engine) return 1.0;
  const auto lines = engine->recognize(shot);
  EXPECT_TRUE(lines) << lines.error().display();
  if (!lines) return 1.0;
  const auto got = vx_ocr_test::line_texts(*lines);
  const auto misses = vx_ocr_test::misses_in_order(expected, got, kLineCer);
  std::string report;
  for (const auto& m : misses) report += "\n  missed: " + m;
  report += "\nrecognised:";
  for (const auto& g : got) report += "\n  " + g;
  EXPECT_TRUE(misses.empty()) << misses.size() << " of " << expected.size()
                              << " lines not found in order" << report;
  const double cer =
      vx_ocr_test::score(vx_ocr_test::join_lines(got), vx_ocr_test::join_lines(expected)).cer();
  std::printf("screen CER %.4f, %zu of %zu lines found in order\n", cer,
              expected.size() - misses.size(), expected.size());
  return cer;
}

TEST(ScreenText, TerminalLinesComeBackInReadingOrder) {
  if (!vx_test::find_tool("Xvfb")) GTEST_SKIP() << "Xvfb not installed (Debian package xvfb)";
  if (!vx_test::find_tool("xterm")) GTEST_SKIP() << "xterm not installed (Debian package xterm)";
  // Light text on a dark terminal, and two lines in reverse video: dark on light.
  const std::vector<std::string> lines = {
      "user@host:~/projects/vantelorix$ ls -l /usr/share/doc/xterm",
      "Meeting notes for Tuesday, March 14 at 09:30 (room B-12)",
      "The quick brown fox jumps over the lazy dog; 1234567890.",
      "Total: 42 files, 3.5 MB free of 128 GB [93% used]",
      "Warning: could not open /etc/vantelorix/settings.json",
      "Please send the report to support@example.org by Friday!",
      "Version 2.7.1 released on 2026-12-15 with 17 bug fixes.",
      "export PATH=$HOME/bin:/usr/local/bin:$PATH && make -j4",
      "Press Ctrl+Shift+S to take a screenshot of the window.",
      "Download https://example.com/files/archive-v3.tar.gz now",
      "#include <vector> // std::vector<int> numbers{1, 2, 3};",
      "Battery: 87% remaining, about 4 hours and 20 minutes left",
  };
  Screen screen;
  {
    std::ofstream text(screen.scratch / "text");
    for (const auto& l : lines)
      text << (l.starts_with("Warning") || l.starts_with("Press") ? "\x1b[7m" + l + "\x1b[0m" : l)
           << '\n';
  }
  Background xterm(
      {"xterm", "-hold", "-maximized", "-T", "Known text", "-fa", "DejaVu Sans Mono", "-fs", "11",
       "-bg", "#202124", "-fg", "#e8eaed", "-e", "cat", (screen.scratch / "text").string()},
      screen.env());
  ASSERT_TRUE(xterm.started());
  auto facility = vx_capture::screen::open_x11(screen.server.name());
  ASSERT_TRUE(facility) << facility.error().display();
  const auto shot = settled_screen(**facility, xterm, {"Known text"});
  ASSERT_TRUE(shot) << shot.error().display();
  // Nothing but the known text is on the screen.
  EXPECT_LE(check_screen(*shot, lines), kScreenCer);
}

TEST(ScreenText, GtkWindowLabelsComeBackInReadingOrder) {
  if (!vx_test::find_tool("Xvfb")) GTEST_SKIP() << "Xvfb not installed (Debian package xvfb)";
  if (!vx_test::find_tool("gtk3-demo"))
    GTEST_SKIP() << "gtk3-demo not installed (Debian package gtk-3-examples)";
  Screen screen;
  {
    std::ofstream ini(screen.scratch / "home/.config/gtk-3.0/settings.ini");
    ini << "[Settings]\ngtk-theme-name=Adwaita\ngtk-icon-theme-name=Adwaita\n"
           "gtk-font-name=DejaVu Sans 11\ngtk-xft-antialias=1\ngtk-xft-hinting=1\n"
           "gtk-xft-hintstyle=hintslight\ngtk-xft-rgba=none\ngtk-enable-animations=false\n"
           "gtk-cursor-blink=false\n";
  }
  // The info-bar demo in front of the demo browser, whose list of demos shows below it.
  Background demo({"gtk3-demo", "--run=infobar"}, screen.env());
  ASSERT_TRUE(demo.started());
  auto facility = vx_capture::screen::open_x11(screen.server.name());
  ASSERT_TRUE(facility) << facility.error().display();
  const auto shot = settled_screen(**facility, demo, {"Info Bars", "Application Class"});
  ASSERT_TRUE(shot) << shot.error().display();
  check_screen(*shot, {
                          "This is an info bar with message type GTK_MESSAGE_INFO",
                          "This is an info bar with message type GTK_MESSAGE_WARNING",
                          "This is an info bar with message type GTK_MESSAGE_QUESTION",
                          "This is an info bar with message type GTK_MESSAGE_ERROR",
                          "This is an info bar with message type GTK_MESSAGE_OTHER",
                          "Info bars",
                          "An example of different info bars",
                          // The toggle buttons' labels, each a line of its own.
                          "Message",
                          "Warning",
                          "Question",
                          "Error",
                          "Other",
                          "Flow Box",
                          "Foreign drawing",
                          "Gestures",
                          "Header Bar",
                          "Icon View",
                          "Images",
                          "Info Bars",
                          "Links",
                          "List Box",
                          "Menus",
                          "Model Button",
                      });
}

}  // namespace
