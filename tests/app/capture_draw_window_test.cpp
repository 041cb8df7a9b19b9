// The screen-drawing window on a private X server over a known picture: the solid pixels of the
// marks show on screen and nothing else changes; a frame grabbed with the window up and then
// given the recorder's marks equals the frame the recorder makes of the bare screen, so each
// mark is in the video once; the pointer and the keys in the region draw and stop.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/capture/draw_window.hpp"
#include "capture/screen.hpp"
// Last: its X11 headers define macros that clash with names above.
#include "platform/x11_server.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace sd = vantelorix::capture::screen_draw;
namespace video = vx_capture::video;
using vantelorix::capture::GRect;
using vx_test::x11::Painter;
using vx_test::x11::PrivateServer;

// Pointer positions are given in root coordinates and strokes in region coordinates, so this
// origin is what separates them: root (100, 90) is (50, 50) in the region. The region lies wholly
// inside the 400 × 300 screen.
constexpr GRect kRegion{50, 40, 300, 200};
// The recorder window over the region's lower right corner.
constexpr GRect kToolbar{300, 200, 50, 40};

video::ScreenDrawStroke stroke(video::MarkKind kind, vx_core::Color color, float width,
                               std::vector<video::StrokePoint> points) {
  video::ScreenDrawStroke s;
  s.kind = kind;
  s.color = color;
  s.width = width;
  s.points = std::move(points);
  return s;
}

// Points count from the region's corner. The rectangle ends at (295, 195), inside the 50 × 40 area
// from (250, 160) that the recorder window covers there, so one mark has both shown and held back
// pixels.
std::vector<video::ScreenDrawStroke> marks() {
  return {stroke(video::MarkKind::pen, vx_core::Color::rgb(235, 59, 45), 8.0f,
                 {{20, 20}, {150, 30}, {200, 120}}),
          stroke(video::MarkKind::highlighter, vx_core::Color::rgb(255, 204, 0), 10.0f,
                 {{30, 150}, {280, 150}}),
          // Through the recorder window's corner.
          stroke(video::MarkKind::rectangle, vx_core::Color::rgb(10, 132, 255), 6.0f,
                 {{220, 140}, {295, 195}})};
}

class DrawWindowX11 : public ::testing::Test {
 protected:
  // The picture has to be up before the first grab. A failed ASSERT here also keeps the test body
  // from running with no facility.
  void SetUp() override {
    painter_.window(0, 0, 400, 300, 3, "picture");
    auto f = vx_capture::screen::open_x11(server_.name());
    ASSERT_TRUE(f) << f.error().display();
    facility_ = *f;
  }

  vx_core::RgbaImage grab() {
    auto rc = vx_capture::screen::RegionCapture::create(
        facility_, {kRegion.x, kRegion.y, kRegion.w, kRegion.h});
    EXPECT_TRUE(rc);
    auto image = rc->capture();
    EXPECT_TRUE(image);
    return image ? *image : vx_core::RgbaImage();
  }

  // Events reach the window's own connection a moment after the server has them.
  bool events_until(sd::DrawWindow& w, sd::ScreenDrawState& state, bool& stop,
                    const std::function<bool()>& done) {
    // Gives up after 100 rounds of 20 ms, about 2 s. The condition is checked before each round,
    // so one that already holds handles no events.
    for (int i = 0; i < 100 && !done(); ++i) {
      // The call stands left of the || so that events are still handled once stop is set; stop
      // itself stays set over later rounds and calls.
      stop = w.handle_events(state, sd::Time{}) || stop;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // The server is declared before the painter, which connects to it by name: members are built in
  // this order and destroyed in reverse.
  PrivateServer server_{400, 300};
  Painter painter_{server_.name()};
  std::shared_ptr<vx_capture::screen::Facility> facility_;
};

TEST_F(DrawWindowX11, SolidPixelsShowAndTheRecordingGetsEachMarkOnce) {
  const vx_core::RgbaImage bare = grab();
  auto w = sd::DrawWindow::open(kRegion, server_.name());
  ASSERT_TRUE(w) << w.error().display();
  // A window with no marks yet must not alter a single pixel.
  EXPECT_EQ(grab(), bare);

  const std::vector<video::ScreenDrawStroke> strokes = marks();
  ASSERT_TRUE(w->show(strokes, kToolbar));
  const vx_core::RgbaImage shown = grab();
  // At scale 1 a layer pixel is a region pixel, so the two can be compared by the same x and y.
  auto layer = video::marks::render_marks(strokes, kRegion.w, kRegion.h, 1.0f);
  ASSERT_TRUE(layer);
  // kToolbar moved into region coordinates: (300 - 50, 200 - 40) = (250, 160).
  const sd::SolidMask mask = sd::solid_mask(*layer, GRect{250, 160, 50, 40});
  std::size_t solid = 0, wrong = 0;
  for (std::uint32_t y = 0; y < kRegion.h; ++y) {
    for (std::uint32_t x = 0; x < kRegion.w; ++x) {
      vx_core::Rgba8 want = bare.pixel(x, y);
      if (mask.at(x, y)) {
        const vx_core::Rgba8 p = layer->pixmap.pixel(x, y);
        want = {p.r, p.g, p.b, 255};
        ++solid;
      }
      if (!(shown.pixel(x, y) == want)) ++wrong;
    }
  }
  // Without a lower bound an empty mask would let the pixel loop pass with nothing drawn.
  EXPECT_GT(solid, 1500u);
  EXPECT_EQ(wrong, 0u);
  // The highlighter is blended by the recorder alone, and the recorder window stays clear.
  EXPECT_EQ(shown.pixel(100, 150), bare.pixel(100, 150));
  // Both points are on the rectangle's bottom edge at y = 195: x = 270 falls in the clear area,
  // which starts at x = 250, and x = 240 lies just left of it.
  EXPECT_EQ(shown.pixel(270, 195), bare.pixel(270, 195));
  EXPECT_NE(shown.pixel(240, 195), bare.pixel(240, 195));

  // Opaque pixels painted over themselves stay the same, while a translucent one already on screen
  // would be blended twice and make the frames differ.
  vx_core::RgbaImage recorded = shown, expected = bare;
  layer->composite(recorded);
  layer->composite(expected);
  EXPECT_EQ(recorded, expected);

  ASSERT_TRUE(w->show({}, kToolbar));
  EXPECT_EQ(grab(), bare);
}

TEST_F(DrawWindowX11, PointerAndKeysInTheRegionDrawUndoAndStop) {
  auto w = sd::DrawWindow::open(kRegion, server_.name());
  ASSERT_TRUE(w) << w.error().display();
  ASSERT_TRUE(w->show({}, kToolbar));
  Display* d = painter_.display();
  // Control goes down before the key and up after it, so the key's press carries the modifier.
  // XSync returns only once the server has processed the fake events.
  auto key = [&](KeySym sym, bool ctrl) {
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    if (ctrl) XTestFakeKeyEvent(d, control, True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, control, False, CurrentTime);
    XSync(d, False);
  };
  sd::ScreenDrawState state;
  state.tool = sd::DrawTool::pen;
  bool stop = false;
  ASSERT_TRUE(facility_->move_pointer({100, 90}));
  ASSERT_TRUE(facility_->press_button(vx_capture::screen::Button::left, true));
  ASSERT_TRUE(facility_->move_pointer({180, 120}));
  ASSERT_TRUE(facility_->move_pointer({220, 150}));
  ASSERT_TRUE(facility_->press_button(vx_capture::screen::Button::left, false));
  ASSERT_TRUE(events_until(*w, state, stop, [&] { return state.strokes.size() == 1; }));
  EXPECT_FALSE(w->dragging());
  // Root positions less the region's origin: (100, 90) gives (50, 50) and (220, 150) gives (170,
  // 110).
  EXPECT_EQ(state.strokes[0].points.front(), (sd::Vec{50, 50}));
  EXPECT_EQ(state.strokes[0].points.back(), (sd::Vec{170, 110}));

  // The recorder window's area inside the region is left to it.
  ASSERT_TRUE(facility_->move_pointer({320, 220}));
  ASSERT_TRUE(facility_->press_button(vx_capture::screen::Button::left, true));
  ASSERT_TRUE(facility_->press_button(vx_capture::screen::Button::left, false));
  // The condition never holds, so this spends the full 2 s: a stroke that must not appear can only
  // be ruled out by waiting.
  events_until(*w, state, stop, [] { return false; });
  EXPECT_EQ(state.strokes.size(), 1u);
  EXPECT_FALSE(state.current);

  // The press gave the drawing the keys.
  key(XK_5, false);
  ASSERT_TRUE(events_until(*w, state, stop, [&] { return state.tool == sd::DrawTool::ellipse; }));
  key(XK_z, true);
  ASSERT_TRUE(events_until(*w, state, stop, [&] { return state.strokes.empty(); }));
  // Since stop is kept once set, it must still be false here for the Escape check to mean
  // anything.
  EXPECT_FALSE(stop);
  key(XK_Escape, false);
  EXPECT_TRUE(events_until(*w, state, stop, [&] { return stop; }));
}

TEST(DrawWindow, SolidMaskTakesOpaquePixelsOutsideTheClearArea) {
  video::MarkLayer layer;
  layer.pixmap = vx_core::Pixmap::create(10, 3).value();
  layer.pixmap.set_pixel(0, 0, {255, 0, 0, 255});
  layer.pixmap.set_pixel(9, 0, {0, 0, 255, 255});
  layer.pixmap.set_pixel(3, 1, {200, 0, 0, 254});
  layer.pixmap.set_pixel(8, 2, {0, 90, 0, 255});
  layer.pixmap.set_pixel(5, 2, {0, 0, 0, 255});
  layer.dirty = {0, 0, 10, 3};
  const sd::SolidMask m = sd::solid_mask(layer, GRect{5, 2, 2, 1});
  // Rows are padded to whole bytes: 10 pixels take 2 bytes, times 3 rows.
  ASSERT_EQ(m.bits.size(), 6u);
  // The lowest bit is the leftmost pixel: x = 9 is bit 1 of its row's second byte, 0x02. Alpha 254
  // at (3, 1) is not opaque enough, and (5, 2) is in the clear area.
  EXPECT_EQ(m.bits, (std::vector<std::uint8_t>{0x01, 0x02, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_FALSE(m.empty);
  // The dirty box holds edges, the right and bottom ones exclusive: x 1 to 8 and y 0 to 1 leave
  // only the pixel of alpha 254, so the mask is empty.
  layer.dirty = {1, 0, 9, 2};
  EXPECT_TRUE(sd::solid_mask(layer, std::nullopt).empty);
}

TEST(DrawWindow, KeyPressesBecomeDrawingKeys) {
  struct Case {
    KeySym sym;
    bool ctrl;
    sd::DrawKeys keys;
  };
  // Digits count from zero: key 1 sets index 0.
  auto digit = [](std::size_t i) {
    sd::DrawKeys k;
    k.digits[i] = true;
    return k;
  };
  // Ctrl is recorded only along with Z; Ctrl+C leaves every field unset. The keypad counts like
  // the top row, and 6 is past the last digit taken.
  const std::vector<Case> cases = {
      {XK_z, true, {.ctrl = true, .z = true}},
      {XK_z, false, {}},
      {XK_c, false, {.c = true}},
      {XK_c, true, {}},
      {XK_Escape, false, {.escape = true}},
      {XK_1, false, digit(0)},
      {XK_5, false, digit(4)},
      {XK_KP_3, false, digit(2)},
      {XK_6, false, {}},
  };
  for (const Case& c : cases) {
    sd::DrawKeys k;
    sd::add_key(k, c.sym, c.ctrl);
    EXPECT_EQ(k.ctrl, c.keys.ctrl) << c.sym;
    EXPECT_EQ(k.z, c.keys.z) << c.sym;
    EXPECT_EQ(k.c, c.keys.c) << c.sym;
    EXPECT_EQ(k.escape, c.keys.escape) << c.sym;
    EXPECT_EQ(k.digits, c.keys.digits) << c.sym;
  }
}

}  // namespace
