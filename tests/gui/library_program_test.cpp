// The library view of the real executable on a private X server: the grid shows the thumbnail
// of a capture that is not open, and a double click on it opens the capture in a tab.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/library.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vx_core;

constexpr Rgba8 kTeal{32, 160, 144, 255};

bool teal(const Rgba8& p) {
  return std::abs(p.r - kTeal.r) <= 3 && std::abs(p.g - kTeal.g) <= 3 &&
         std::abs(p.b - kTeal.b) <= 3;
}

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

Box teal_bounds(const RgbaImage& shot) {
  Box b{int(shot.width()), int(shot.height()), -1, -1};
  for (std::uint32_t y = 0; y < shot.height(); ++y)
    for (std::uint32_t x = 0; x < shot.width(); ++x)
      if (teal(shot.pixel(x, y))) {
        b.x0 = std::min(b.x0, int(x));
        b.y0 = std::min(b.y0, int(y));
        b.x1 = std::max(b.x1, int(x));
        b.y1 = std::max(b.y1, int(y));
      }
  return b;
}

TEST(LibraryProgram, TheGridShowsAThumbnailAndADoubleClickOpensIt) {
  vx_test::Program p;
  {
    vx::Result<library::Library> lib = library::Library::open(p.library_root());
    ASSERT_TRUE(lib) << lib.error().display();
    // Start-up reopens the eight newest captures; the oldest, teal one stays in the library.
    Document oldest = Document::create(RgbaImage(640, 400, kTeal));
    oldest.meta.created = DateTime{1'700'000'000, 0, 0};
    ASSERT_TRUE(lib->add_capture(oldest));
    for (int i = 1; i <= 8; ++i) {
      Document newer = Document::create(RgbaImage(640, 400, {200, 200, 200, 255}));
      newer.meta.created = DateTime{1'700'000'000 + i * 60, 0, 0};
      ASSERT_TRUE(lib->add_capture(newer));
    }
    ASSERT_TRUE(lib->save_index());
  }
  p.settings().show_tray = false;  // the sidebar's recent captures would show it too
  ASSERT_TRUE(p.start()) << p.log();
  ASSERT_TRUE(p.wait_for_log("(8 captures reopening)")) << p.log();
  // The reopened captures come from their jobs: an open grey capture is shown, not the library.
  EXPECT_TRUE(vx_test::Program::wait_until(
      [&] {
        return p.screen_pixels_of({200, 200, 200, 255}) > 20'000 && p.screen_pixels_of(kTeal) == 0;
      },
      20s))
      << p.log();

  p.move(960, 1000);
  ASSERT_TRUE(p.key("ctrl+1") && p.wait_for_log("action ShowLibrary\n", 10s)) << p.log();
  Box thumb;
  const auto thumbnail_shown = [&] {
    const std::optional<RgbaImage> shot = p.screenshot("library.png");
    if (!shot) return false;
    thumb = teal_bounds(*shot);
    // The thumbnail keeps the capture's 8:5 shape inside its grid cell.
    return thumb.width() > 40 && thumb.width() <= 320 &&
           std::abs(thumb.width() * 5 - thumb.height() * 8) <= 5 * 8;
  };
  ASSERT_TRUE(vx_test::Program::wait_until(thumbnail_shown, 20s))
      << thumb.width() << "x" << thumb.height();

  const int cx = (thumb.x0 + thumb.x1) / 2, cy = (thumb.y0 + thumb.y1) / 2;
  ASSERT_TRUE(p.move(cx, cy));
  // The toolkit reads the button once a frame: on a busy machine two clicks can fall into one
  // frame and count as one, so the double click is tried again while nothing opened.
  bool opened = false;
  for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
    ASSERT_EQ(p.xdotool({"click", "--repeat", "2", "--delay", "120", "1"}).exit_code, 0);
    opened = p.wait_for_log("action OpenCapture\n", 3s);
  }
  ASSERT_TRUE(opened) << p.log();
  // The editor shows the whole capture, larger than its thumbnail.
  Box shown;
  EXPECT_TRUE(vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> shot = p.screenshot("editor.png");
        if (!shot) return false;
        shown = teal_bounds(*shot);
        return shown.width() > thumb.width() * 3 / 2;
      },
      15s))
      << shown.width() << "x" << shown.height() << " after " << thumb.width();
  EXPECT_EQ(p.quit(960, 1000), 0);
}

}  // namespace
