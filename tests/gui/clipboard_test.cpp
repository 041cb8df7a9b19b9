// The clipboard against a private X server and xclip: images we copy come out as image/png,
// images of other programs (RGB rows with padding) come in as tight RGBA, text goes both ways.

#include <gtest/gtest.h>

#include "app/clipboard.hpp"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/png.hpp"
#include "gui/host_display.hpp"
#include "platform/clipboard.hpp"
#include "platform/x11_server.hpp"
#include "support/background.hpp"
#include "support/tools.hpp"

namespace {

using namespace std::chrono_literals;
using vantelorix::clipboard::Clipboard;

using vx_test::Background;

// Each test sets up SDL's X11 video and a separate X connection to the display named in
// display_name_. The clipboard code is exercised from one side and xclip from the other, while the
// fixture's own connection serves only to ask who owns the CLIPBOARD selection.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL picks its video driver inside SDL_Init, so the hint has to be set first.
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11"));
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    // googletest runs TearDown even after a failed assertion in SetUp, so the connection may never
    // have been opened.
    if (display_ != nullptr) XCloseDisplay(display_);
    SDL_Quit();
  }

  // With False the atom is created if the server lacks it; the result is None while nobody owns
  // the selection.
  Window owner() { return XGetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False)); }
  // Waits until a client other than `previous` owns CLIPBOARD.
  bool clipboard_owned(Window previous = None) {
    // 1000 tries 10 ms apart give a new owner at least ten seconds to appear.
    for (int i = 0; i < 1000; ++i) {
      Window now = owner();
      if (now != None && now != previous) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Runs xclip while SDL's event pump answers the selection requests of our text.
  vx_test::RunResult xclip_pumping(const std::vector<std::string>& args) {
    // The thread writes `result` before it sets this flag, and the caller reads `result` only
    // after the join, so it needs no lock.
    std::atomic<bool> done = false;
    vx_test::RunResult result;
    std::thread reader([&] {
      result = vx_test::run_on_path("xclip", args);
      done = true;
    });
    // An X selection is handed over by its owner on request. Waiting for xclip on this thread
    // would leave its request unanswered, as the text is served from SDL's event handling.
    while (!done) {
      SDL_PumpEvents();
      std::this_thread::sleep_for(2ms);
    }
    reader.join();
    return result;
  }

  const std::string& display_name_ = vx_test::lasting_display();
  Display* display_ = nullptr;
  // Built with the fixture before SetUp starts SDL, and destroyed after TearDown has quit it.
  Clipboard clipboard_;
  vx_test::ScratchDir dir_;
};

TEST_F(ClipboardTest, CopiedImageComesOutAsPng) {
  EXPECT_FALSE(vantelorix::clipboard::read_image(clipboard_));  // empty clipboard
  vx_core::RgbaImage image(3, 2, {10, 20, 30, 255});
  // A half-transparent pixel shows whether colours stay unmultiplied: scaled by 128/255, the red
  // of 200 would come back as about 100.
  image.set_pixel(1, 0, {200, 100, 50, 128});
  image.set_pixel(2, 1, {0, 0, 0, 0});
  ASSERT_TRUE(vantelorix::clipboard::copy_image(clipboard_, image));
  vx_test::RunResult out =
      vx_test::run_on_path("xclip", {"-o", "-selection", "clipboard", "-t", "image/png"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  auto decoded = vx_core::png::decode(
      std::span(reinterpret_cast<const std::uint8_t*>(out.out.data()), out.out.size()));
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(*decoded, image);
  // Read back through our own side as well.
  std::optional<vx_core::RgbaImage> back = vantelorix::clipboard::read_image(clipboard_);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, image);
}

// An RGB picture of odd width arrives with padded rows: it is repacked, never refused.
TEST_F(ClipboardTest, ForeignRgbImageWithPaddedRowsIsRepacked) {
  const auto png = dir_ / "rgb.png";
  // PNG24 forces plain RGB without palette or alpha. Three pixels of 3 bytes make a 9-byte row,
  // which padding to a multiple of four extends to 12.
  vx_test::RunResult made = vx_test::run_on_path(
      "convert", {"-size", "3x2", "xc:rgb(10,20,30)", "-fill", "rgb(200,100,50)", "-draw",
                  "point 1,0", "PNG24:" + png.string()});
  ASSERT_EQ(made.exit_code, 0) << made.all();
  // With -quiet xclip stays in the foreground, so this object holds the very process that serves
  // the selection.
  Background xclip(
      {"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png.string()});
  ASSERT_TRUE(clipboard_owned());
  std::optional<vx_core::RgbaImage> got = vantelorix::clipboard::read_image(clipboard_);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->width(), 3u);
  ASSERT_EQ(got->height(), 2u);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) {
      // The source has no alpha, so every pixel must come in opaque.
      vx_core::Rgba8 expected =
          x == 1 && y == 0 ? vx_core::Rgba8{200, 100, 50, 255} : vx_core::Rgba8{10, 20, 30, 255};
      EXPECT_EQ(got->pixel(x, y), expected) << x << "," << y;
    }
}

TEST_F(ClipboardTest, TextRoundTripsBothWays) {
  const std::string text = "Grüße ✓ line\nnext";
  ASSERT_TRUE(vantelorix::clipboard::copy_text(clipboard_, text));
  vx_test::RunResult out = xclip_pumping({"-o", "-selection", "clipboard"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, text);

  const auto file = dir_ / "text.txt";
  { std::ofstream(file) << "from another program ✓"; }
  // Taken before xclip starts: our text still owns the clipboard, and without this window to
  // exclude the wait would end at once on ourselves.
  Window ours = owner();
  Background xclip({"xclip", "-quiet", "-selection", "clipboard", "-i", file.string()});
  ASSERT_TRUE(clipboard_owned(ours));
  EXPECT_EQ(vx_platform::clipboard::text(), "from another program ✓");
}

}  // namespace
