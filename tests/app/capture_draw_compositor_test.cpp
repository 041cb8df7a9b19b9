// Screen drawing on a private X server with a compositing manager (xcompmgr) over a flat
// picture and another program's translucent window: the compositor is seen, the marks window
// has a 32-bit visual, a highlighter drawn with xdotool shows blended on screen, the recorder's
// grab leaves the marks out (and blends the other window as the compositor does), and a short
// recording holds the mark once: the same pixels as a recording made without the compositor.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/capture/draw_window.hpp"
#include "capture/screen.hpp"
#include "capture/video/recorder.hpp"
#include "platform/x11/composite.hpp"
#include "platform/x11/display.hpp"
#include "support/tools.hpp"
// Last: its X11 headers define macros that clash with names above.
#include "platform/x11_server.hpp"

namespace {

namespace sd = vantelorix::capture::screen_draw;
namespace video = vx_capture::video;
namespace rec = vx_capture::video::recorder;
using vantelorix::capture::GRect;
using vx_test::x11::PrivateServer;

constexpr GRect kRegion{50, 40, 300, 200};
constexpr vx_core::Rgba8 kPicture{48, 96, 160, 255};
// The highlighter's colour, 0xRRGGBBAA.
constexpr std::uint32_t kMark = 0xFFCC00FF;
// H.264 in 4:2:0 keeps a flat area within a few levels of its colour.
constexpr int kVideoTolerance = 8;

class DrawCompositor : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DISPLAY", server_.name().c_str(), 1);
    Display* d = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(d, nullptr);
    painter_.reset(d);
    // An unmanaged window of one flat colour under the whole region.
    XSetWindowAttributes a{};
    a.background_pixel =
        (static_cast<unsigned long>(kPicture.r) << 16) | (kPicture.g << 8u) | kPicture.b;
    const Window picture = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWBackPixel, &a);
    XMapRaised(d, picture);
    XSync(d, False);
    auto f = vx_capture::screen::open_x11(server_.name());
    ASSERT_TRUE(f) << f.error().display();
    facility_ = *f;
    auto c = vx_platform::x11::Connection::open(server_.name());
    ASSERT_TRUE(c) << c.error().display();
    connection_.emplace(std::move(*c));
  }

  void start_compositor() {
    ASSERT_TRUE(vx_test::find_tool("xcompmgr")) << "xcompmgr is missing (scripts/packages.txt)";
    compositor_.emplace(server_.name());
  }

  vx_core::RgbaImage grab(std::span<const std::uint32_t> leave_out = {}) {
    auto rc = vx_capture::screen::RegionCapture::create(
        facility_, {kRegion.x, kRegion.y, kRegion.w, kRegion.h});
    EXPECT_TRUE(rc);
    auto image = rc->capture(leave_out);
    EXPECT_TRUE(image) << image.error().display();
    return image ? *image : vx_core::RgbaImage();
  }

  // The compositor repaints in steps: grabs until two in a row are alike (2 s at most), so a
  // picture is never compared half painted.
  void settle(vx_core::RgbaImage& image) {
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      vx_core::RgbaImage again = grab();
      if (again == image) return;
      image = std::move(again);
    }
  }

  // A highlighter stroke across the region, drawn with the pointer through xdotool.
  std::vector<video::ScreenDrawStroke> draw_highlighter(sd::DrawWindow& w) {
    sd::ScreenDrawState state;
    state.tool = sd::DrawTool::highlighter;
    state.color = kMark;
    state.width = 20.0f;
    const vx_test::RunResult r =
        vx_test::run_on_path("xdotool", {"mousemove", "100", "150", "mousedown", "1", "mousemove",
                                         "200", "150", "mousemove", "300", "150", "mouseup", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.all();
    for (int i = 0; i < 100 && state.strokes.empty(); ++i) {
      w.handle_events(state, sd::Time{});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(state.strokes.size(), 1u);
    return sd::stroke_list(state, sd::Time{});
  }

  // Records about a second of the region with the marks, the grab leaving out `leave_out`;
  // the last frame as RGB bytes, decoded by ffmpeg.
  std::vector<std::uint8_t> record(std::span<const video::ScreenDrawStroke> strokes,
                                   std::span<const std::uint32_t> leave_out,
                                   const std::string& name) {
    rec::RecordOptions o;
    o.output = scratch_ / (name + ".mp4");
    o.region = {kRegion.x, kRegion.y, kRegion.w, kRegion.h};
    o.fps = 10;
    o.leave_out.assign(leave_out.begin(), leave_out.end());
    rec::SessionEnv env;
    env.facility = facility_;
    auto r = rec::Recorder::start(o, env);
    EXPECT_TRUE(r) << r.error().display();
    if (!r) return {};
    r->set_screen_draw(strokes);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto done = r->stop();
    EXPECT_TRUE(done) << done.error().display();
    if (!done) return {};
    const vx_test::RunResult frame = vx_test::run_on_path(
        "ffmpeg", {"-v", "error", "-sseof", "-0.3", "-i", done->path.string(), "-frames:v", "1",
                   "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(frame.exit_code, 0) << frame.err;
    return {frame.out.begin(), frame.out.end()};
  }

  struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  PrivateServer server_{400, 300};
  std::unique_ptr<Display, DisplayCloser> painter_;
  std::shared_ptr<vx_capture::screen::Facility> facility_;
  std::optional<vx_platform::x11::Connection> connection_;
  vx_test::ScratchDir scratch_;
  std::optional<vx_test::x11::CompositingManager> compositor_;
};

int channel_gap(vx_core::Rgba8 a, vx_core::Rgba8 b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

bool between(std::uint8_t v, std::uint8_t a, std::uint8_t b) {
  return v >= std::min(a, b) && v <= std::max(a, b);
}

TEST_F(DrawCompositor, HighlighterShowsBlendedAndTheGrabLeavesItOut) {
  EXPECT_FALSE(vx_platform::x11::compositor_running(*connection_));
  EXPECT_EQ(sd::DrawWindow::mode_for(*connection_), sd::DrawMode::shaped);
  start_compositor();
  ASSERT_TRUE(vx_platform::x11::compositor_running(*connection_));
  EXPECT_EQ(sd::DrawWindow::mode_for(*connection_), sd::DrawMode::blended);

  // Another program's translucent window in the region, which the compositor blends and the
  // grab that leaves ours out must blend the same way.
  Display* d = painter_.get();
  XVisualInfo argb{};
  ASSERT_NE(XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &argb), 0);
  XSetWindowAttributes ta{};
  ta.colormap = XCreateColormap(d, DefaultRootWindow(d), argb.visual, AllocNone);
  ta.background_pixel = 0x80400000;  // red at half opacity, premultiplied
  ta.border_pixel = 0;
  const Window glass =
      XCreateWindow(d, DefaultRootWindow(d), kRegion.x + 10, kRegion.y + 10, 80, 40, 0, 32,
                    InputOutput, argb.visual, CWColormap | CWBackPixel | CWBorderPixel, &ta);
  XMapRaised(d, glass);
  XSync(d, False);
  // The compositor paints the screen a moment after it starts.
  vx_core::RgbaImage bare = grab();
  for (int i = 0; i < 100 && !(bare.pixel(200, 20) == kPicture); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bare = grab();
  }
  ASSERT_EQ(bare.pixel(200, 20), kPicture);
  for (int i = 0; i < 100 && bare.pixel(30, 20) == kPicture; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bare = grab();
  }
  ASSERT_GT(channel_gap(bare.pixel(30, 20), kPicture), 20);
  ASSERT_GT(channel_gap(bare.pixel(30, 20), {0x80, 0, 0, 255}), 20);
  settle(bare);
  auto w = sd::DrawWindow::open(kRegion, server_.name());
  ASSERT_TRUE(w) << w.error().display();
  EXPECT_EQ(w->mode(), sd::DrawMode::blended);
  XWindowAttributes attrs{};
  ASSERT_NE(XGetWindowAttributes(painter_.get(), w->marks_window(), &attrs), 0);
  EXPECT_EQ(attrs.depth, 32);

  const std::vector<video::ScreenDrawStroke> strokes = draw_highlighter(*w);
  ASSERT_FALSE(strokes.empty());
  ASSERT_TRUE(w->show(strokes, std::nullopt));
  auto layer = video::marks::render_marks(strokes, kRegion.w, kRegion.h, 1.0f);
  ASSERT_TRUE(layer);
  vx_core::RgbaImage expected = bare;
  layer->composite(expected);

  // The compositor repaints a moment after the window changed.
  const std::uint32_t mx = 150, my = 110;
  vx_core::RgbaImage screen = grab();
  for (int i = 0; i < 100 && screen.pixel(mx, my) == bare.pixel(mx, my); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen = grab();
  }
  settle(screen);
  const vx_core::Rgba8 shown = screen.pixel(mx, my);
  const vx_core::Rgba8 mark{0xFF, 0xCC, 0x00, 255};
  EXPECT_TRUE(between(shown.r, kPicture.r, mark.r) && between(shown.g, kPicture.g, mark.g) &&
              between(shown.b, kPicture.b, mark.b))
      << int(shown.r) << "," << int(shown.g) << "," << int(shown.b);
  EXPECT_GT(channel_gap(shown, kPicture), 40);
  EXPECT_GT(channel_gap(shown, mark), 40);
  // Blended as the recorder blends, give or take the compositor's rounding.
  std::size_t off = 0, marked = 0;
  for (std::uint32_t y = 0; y < kRegion.h; ++y) {
    for (std::uint32_t x = 0; x < kRegion.w; ++x) {
      if (channel_gap(screen.pixel(x, y), expected.pixel(x, y)) > 1) ++off;
      if (!(expected.pixel(x, y) == bare.pixel(x, y))) ++marked;
    }
  }
  EXPECT_GT(marked, 3000u);
  EXPECT_EQ(off, 0u);

  // The recorder's grab sees the screen without the marks, so its drawing adds them once.
  const std::uint32_t marks_window = w->marks_window();
  EXPECT_EQ(grab(std::span(&marks_window, 1)), bare);
  {
    // A recording's grabs into one frame reuse its pixels.
    auto rc = vx_capture::screen::RegionCapture::create(
        facility_, {kRegion.x, kRegion.y, kRegion.w, kRegion.h});
    ASSERT_TRUE(rc);
    vx_core::RgbaImage frame;
    ASSERT_TRUE(rc->capture_into(frame, std::span(&marks_window, 1)));
    const std::uint8_t* pixels = frame.bytes().data();
    ASSERT_TRUE(rc->capture_into(frame, std::span(&marks_window, 1)));
    EXPECT_EQ(frame.bytes().data(), pixels);
    EXPECT_EQ(frame, bare);
  }

  // The recorder window over the stroke stays clear of it; the rest of the stroke stays.
  const GRect toolbar{kRegion.x + 100, kRegion.y + 90, 40, 40};
  ASSERT_TRUE(w->show(strokes, toolbar));
  screen = grab();
  for (int i = 0; i < 100 && !(screen.pixel(120, 110) == bare.pixel(120, 110)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen = grab();
  }
  EXPECT_EQ(screen.pixel(120, 110), bare.pixel(120, 110));
  EXPECT_LE(channel_gap(screen.pixel(mx, my), expected.pixel(mx, my)), 1);

  ASSERT_TRUE(w->show({}, std::nullopt));
  screen = grab();
  for (int i = 0; i < 100 && !(screen == bare); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen = grab();
  }
  EXPECT_EQ(screen, bare);
}

TEST_F(DrawCompositor, RecordingHoldsTheMarkOnceAsWithoutACompositor) {
  // Without a compositor: the shaped window, which the grab sees.
  std::vector<std::uint8_t> plain;
  std::vector<video::ScreenDrawStroke> strokes;
  {
    auto w = sd::DrawWindow::open(kRegion, server_.name());
    ASSERT_TRUE(w) << w.error().display();
    ASSERT_EQ(w->mode(), sd::DrawMode::shaped);
    strokes = draw_highlighter(*w);
    ASSERT_TRUE(w->show(strokes, std::nullopt));
    plain = record(strokes, {}, "plain");
  }
  start_compositor();
  auto w = sd::DrawWindow::open(kRegion, server_.name());
  ASSERT_TRUE(w) << w.error().display();
  ASSERT_EQ(w->mode(), sd::DrawMode::blended);
  ASSERT_TRUE(w->show(strokes, std::nullopt));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint32_t marks_window = w->marks_window();
  const std::vector<std::uint8_t> blended = record(strokes, std::span(&marks_window, 1), "blended");
  ASSERT_EQ(plain.size(), std::size_t{kRegion.w} * kRegion.h * 3);
  ASSERT_EQ(blended.size(), plain.size());

  auto layer = video::marks::render_marks(strokes, kRegion.w, kRegion.h, 1.0f);
  ASSERT_TRUE(layer);
  vx_core::RgbaImage once = vx_core::RgbaImage(kRegion.w, kRegion.h, kPicture);
  layer->composite(once);
  vx_core::RgbaImage twice = once;
  layer->composite(twice);
  auto at = [&](const std::vector<std::uint8_t>& rgb, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * kRegion.w + x) * 3;
    return vx_core::Rgba8{rgb[i], rgb[i + 1], rgb[i + 2], 255};
  };
  // Inside the stroke, away from its edges, and on the flat picture.
  for (std::uint32_t x = 70; x < 230; x += 16) {
    for (std::uint32_t y : {104u, 110u, 116u}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      ASSERT_GT(channel_gap(once.pixel(x, y), twice.pixel(x, y)), 3 * kVideoTolerance);
      EXPECT_LE(channel_gap(at(plain, x, y), once.pixel(x, y)), kVideoTolerance);
      EXPECT_LE(channel_gap(at(blended, x, y), once.pixel(x, y)), kVideoTolerance);
      EXPECT_LE(channel_gap(at(blended, x, y), at(plain, x, y)), kVideoTolerance);
    }
    EXPECT_LE(channel_gap(at(blended, x, 20), kPicture), kVideoTolerance);
  }
}

}  // namespace
