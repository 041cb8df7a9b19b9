// The screen module on a real X server: a private Xvfb with windows painted by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "capture/screen.hpp"

#include <unistd.h>

#include "platform/x11_server.hpp"

#include <X11/extensions/Xrandr.h>

namespace vx_capture::screen {
namespace {

using vx_test::x11::ForeignWindow;
using vx_test::x11::Painter;
using vx_test::x11::pattern;
using vx_test::x11::PrivateServer;

// The tests of this suite share one server, and each opens its own facility on it. Whatever a test
// leaves on the server, such as a held button or a root property, would be seen by the next, so
// tests undo such changes themselves.
class ScreenX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PrivateServer>(1280, 720); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use facility_
    // without checking it.
    auto f = open_x11(server_->name());
    ASSERT_TRUE(f) << f.error().display();
    facility_ = *f;
  }
  static inline std::unique_ptr<PrivateServer> server_;
  std::shared_ptr<Facility> facility_;
};

// `dx` and `dy` say which pixel of the painted pattern belongs at the image's corner, for grabs
// that start inside a window. Alpha must be 255 everywhere.
void expect_pattern(const vx_core::RgbaImage& img, unsigned w, unsigned h, unsigned seed,
                    unsigned dx = 0, unsigned dy = 0) {
  ASSERT_EQ(img.width(), w);
  ASSERT_EQ(img.height(), h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      auto c = pattern(seed, x + dx, y + dy);
      ASSERT_EQ(img.pixel(x, y), (vx_core::Rgba8{c.r, c.g, c.b, 255})) << x << "," << y;
    }
}

// The shared-memory grab left in the server's pixels: B,G,R,X rows of the pattern, at an odd
// size too, and again after a grab of another size.
TEST_F(ScreenX11, RegionsAreHandedOutInTheServersPixels) {
  Painter painter(server_->name());
  // The window is 121 by 81, so it covers the larger of the two sizes grabbed from its corner.
  painter.window(200, 100, 121, 81, 4, "pattern");
  for (auto [w, h] : {std::pair{120u, 80u}, std::pair{121u, 81u}, std::pair{120u, 80u}}) {
    SCOPED_TRACE(w);
    auto rc = RegionCapture::create(facility_, {200, 100, w, h});
    ASSERT_TRUE(rc) << rc.error().display();
    const std::optional<BgrxView> view = rc->capture_bgrx();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->width, w);
    ASSERT_EQ(view->height, h);
    // The stride is in bytes and may be larger than four times the width, so rows have to be found
    // through it and not through the width.
    ASSERT_GE(view->stride, std::size_t{w} * 4);
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        const std::uint8_t* p = view->data + y * view->stride + std::size_t{x} * 4;
        const auto c = pattern(4, x, y);
        // The bytes are reordered from blue, green, red to compare colours. The fourth byte is not
        // looked at; 255 stands on both sides.
        ASSERT_EQ((vx_core::Rgba8{p[2], p[1], p[0], 255}), (vx_core::Rgba8{c.r, c.g, c.b, 255}))
            << x << "," << y;
      }
  }
}

TEST_F(ScreenX11, TheOneMonitorIsListedWithItsScale) {
  auto list = monitors(*facility_);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 1u);
  const MonitorInfo& m = list->front().info;
  EXPECT_EQ((Rect{m.x, m.y, m.width, m.height}), (Rect{0, 0, 1280, 720}));
  EXPECT_FALSE(m.name.empty());
  // No Xft.dpi is set on the server yet, which gives the plain factor of one.
  EXPECT_EQ(m.scale_factor, 1.0f);
  EXPECT_EQ(m.id, static_cast<std::uint32_t>(list->front().handle));

  Painter painter(server_->name());
  Display* d = painter.display();
  // The factor is the dpi divided by 96, so 144 must give 1.5. The tab after the colon has to be
  // skipped when the number is read.
  std::string text = "Xft.dpi:\t144\n";
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  // The property is written on the painter's connection and read through the facility. Waiting for
  // the server here keeps the read from overtaking the write.
  XSync(d, False);
  // The same facility reported 1.0 a moment ago, so the scale has to be read afresh and not kept
  // from when it was opened.
  EXPECT_EQ(monitors(*facility_)->front().info.scale_factor, 1.5f);
  // The root window outlives this test, and a property left there would change the scale the other
  // tests see.
  XDeleteProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER);
  XSync(d, False);
}

TEST_F(ScreenX11, RegionsAndMonitorsAreGrabbedPixelExact) {
  Painter painter(server_->name());
  painter.window(200, 100, 120, 80, 9, "pattern");
  auto rc = RegionCapture::create(facility_, {200, 100, 120, 80});
  ASSERT_TRUE(rc) << rc.error().display();
  // The second round checks that a RegionCapture can be used again with the same result.
  for (int i = 0; i < 2; ++i) {
    auto img = rc->capture();
    ASSERT_TRUE(img) << img.error().display();
    expect_pattern(*img, 120, 80, 9);
  }
  // Repeated grabs into one image keep its pixels' storage.
  vx_core::RgbaImage reused;
  ASSERT_TRUE(rc->capture_into(reused));
  const std::uint8_t* storage = reused.bytes().data();
  // Clearing the pixels makes the next grab prove that it writes them; otherwise the old picture
  // would pass the comparison.
  std::fill(reused.bytes().begin(), reused.bytes().end(), 0);
  ASSERT_TRUE(rc->capture_into(reused));
  EXPECT_EQ(reused.bytes().data(), storage);
  expect_pattern(reused, 120, 80, 9);
  EXPECT_FALSE(rc->region_capture_failed());
  auto all = capture_all_monitors(*facility_);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  // Both grab paths must agree: cutting the region out of the whole monitor gives the same image
  // as grabbing it directly. The monitor starts at {0, 0}, so the region's position serves as the
  // crop position.
  EXPECT_EQ(vx_core::image::sub_image(all->front().second, 200, 100, 120, 80), *rc->capture());
  // The window ends exactly at the screen's corner, 1280 by 720. A region from (1250, 700) is cut
  // to 30 by 20 and starts 10 pixels into the window each way, hence the pattern offset of 10, 10.
  painter.window(1240, 690, 40, 30, 2, "corner");
  auto edge = RegionCapture::create(facility_, {1250, 700, 100, 100});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->region(), (Rect{1250, 700, 30, 20}));
  auto cut = edge->capture();
  ASSERT_TRUE(cut);
  expect_pattern(*cut, 30, 20, 2, 10, 10);
}

TEST_F(ScreenX11, BadRegionsAreErrors) {
  // The error texts are the same as on the fake desktop, so callers see one wording whatever
  // facility is behind the module.
  EXPECT_EQ(RegionCapture::create(facility_, {5000, 0, 100, 100}).error().display(),
            "region Rect { x: 5000, y: 0, width: 100, height: 100 } is not on any monitor");
  EXPECT_EQ(RegionCapture::create(facility_, {10, 10, 0, 5}).error().display(),
            "capture region is empty");
  EXPECT_EQ(capture_monitor(*facility_, 42).error().display(), "monitor 42 not found");
}

TEST_F(ScreenX11, WindowsAreListedWithTitleOwnerAndAppAndGrabbedByTheirBounds) {
  // This window belongs to another process, which the owner and skip checks below need. The title
  // holds a character outside ASCII, so it must come through as UTF-8.
  ForeignWindow other(server_->name(), 400, 300, 90, 70, 6, "Notes \xE2\x80\x94 draft", "vx-notes");
  ASSERT_NE(other.id(), 0u);
  Painter painter(server_->name());
  // Created second, our window lies on top and wholly inside the other one: x 420 to 450 within
  // 400 to 490, y 320 to 340 within 300 to 370.
  Window own = painter.window(420, 320, 30, 20, 1, "Ours");
  auto list = list_windows(*facility_);
  ASSERT_TRUE(list) << list.error().display();
  auto find = [&](std::uint32_t id) {
    return std::find_if(list->begin(), list->end(),
                        [id](const WindowInfo& w) { return w.id == id; });
  };
  auto theirs = find(other.id());
  auto ours = find(static_cast<std::uint32_t>(own));
  // Both iterators are dereferenced below, so the test must stop here if either window is not in
  // the list.
  ASSERT_NE(theirs, list->end());
  ASSERT_NE(ours, list->end());
  // Front windows come first in the list and have the higher z, so position and rank run in
  // opposite directions.
  EXPECT_LT(ours - list->begin(), theirs - list->begin());
  EXPECT_GT(ours->z, theirs->z);
  EXPECT_EQ(theirs->title, "Notes \xE2\x80\x94 draft");
  EXPECT_EQ(theirs->pid, static_cast<std::uint32_t>(other.pid()));
  EXPECT_EQ(theirs->app_name, "vx-notes");
  EXPECT_EQ((Rect{theirs->x, theirs->y, theirs->width, theirs->height}), (Rect{400, 300, 90, 70}));
  EXPECT_EQ(theirs->monitor, static_cast<std::uint32_t>(monitors(*facility_)->front().handle));
  EXPECT_EQ(ours->title, "Ours");
  EXPECT_EQ(ours->pid, static_cast<std::uint32_t>(getpid()));

  // (425, 325) lies in both windows: the top one answers, and skipping our process id uncovers the
  // other.
  auto at = window_at(*facility_, 425, 325, std::nullopt);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->id, static_cast<std::uint32_t>(own));
  at = window_at(*facility_, 425, 325, static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->id, other.id());
  // Our own window is in front here, but the foreground query passes over the calling process.
  EXPECT_EQ(foreground_window(*facility_)->id, other.id());

  // The other window's own pixels, where ours does not cover them.
  auto rc = RegionCapture::create(facility_, {theirs->x, theirs->y + 40, theirs->width, 30});
  ASSERT_TRUE(rc);
  auto img = rc->capture();
  ASSERT_TRUE(img);
  expect_pattern(*img, 90, 30, 6, 0, 40);
}

TEST_F(ScreenX11, PointerAndCursorSprite) {
  // The pointer is placed first because the position checks here, the sprite's included, expect
  // exactly this point.
  ASSERT_TRUE(facility_->move_pointer({77, 66}));
  EXPECT_EQ(cursor_position(*facility_), (Point{77, 66}));
  EXPECT_EQ(mouse_buttons_down(*facility_), (std::pair{false, false}));
  ASSERT_TRUE(facility_->press_button(Button::left, true));
  EXPECT_EQ(mouse_buttons_down(*facility_), (std::pair{true, false}));
  // Each button is released before the next check: a left button still held would turn the
  // expected {false, true} into {true, true}, and would stay down for later tests.
  ASSERT_TRUE(facility_->press_button(Button::left, false));
  ASSERT_TRUE(facility_->press_button(Button::right, true));
  EXPECT_EQ(mouse_buttons_down(*facility_), (std::pair{false, true}));
  ASSERT_TRUE(facility_->press_button(Button::right, false));
  auto sprite = facility_->cursor_sprite();
  ASSERT_TRUE(sprite) << sprite.error().display();
  EXPECT_FALSE(sprite->image.empty());
  EXPECT_EQ(sprite->position, (Point{77, 66}));
}

// One wide screen split into two monitors by hand, as `xrandr --setmonitor` does: the first
// takes the server's output, the second none.
class SplitScreenX11 : public ::testing::Test {
 protected:
  // This suite has a server of its own, as the monitors set here would upset tests that expect a
  // single one.
  static void SetUpTestSuite() { server_ = std::make_unique<PrivateServer>(1600, 500); }
  static void TearDownTestSuite() { server_.reset(); }

  // Defines a named monitor 500 pixels high on the root window. The one without an output is made
  // primary, so the tests also cover a primary monitor that no output stands behind.
  static void set_monitor(Display* d, const char* name, int x, int width, bool take_output) {
    Window root = DefaultRootWindow(d);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    // The count given here is the room in m->outputs, so the array may only be written when
    // take_output is true.
    XRRMonitorInfo* m = XRRAllocateMonitor(d, take_output ? 1 : 0);
    m->name = XInternAtom(d, name, False);
    m->primary = !take_output;
    m->x = x;
    m->y = 0;
    m->width = width;
    m->height = 500;
    // The physical size is in millimetres; width and height both use four pixels to the
    // millimetre, as 500 / 4 = 125.
    m->mwidth = width / 4;
    m->mheight = 125;
    // An output held by a monitor set by hand no longer gets an automatic one. Without this the
    // server's full-width monitor would remain as a third entry.
    if (take_output) m->outputs[0] = res->outputs[0];
    XRRSetMonitor(d, root, m);
    // Waits until the server has taken the monitor in, so that a facility opened on another
    // connection afterwards finds it.
    XSync(d, False);
    XFree(m);
    XRRFreeScreenResources(res);
  }

  static inline std::unique_ptr<PrivateServer> server_;
};

TEST_F(SplitScreenX11, MonitorsSetUpByHandAreListedAndGrabbedPixelExact) {
  Painter painter(server_->name());
  // Both monitors are set before the facility is opened, and they meet at x 700 without gap or
  // overlap.
  set_monitor(painter.display(), "VX-LEFT", 0, 700, true);
  set_monitor(painter.display(), "VX-RIGHT", 700, 900, false);
  auto f = open_x11(server_->name());
  ASSERT_TRUE(f) << f.error().display();
  auto list = monitors(**f);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 2u);
  std::vector<std::pair<Rect, bool>> seen;
  for (const MonitorEntry& e : *list) {
    seen.push_back({Rect{e.info.x, e.info.y, e.info.width, e.info.height}, e.info.is_primary});
    EXPECT_EQ(e.info.id, static_cast<std::uint32_t>(e.handle));
  }
  // Sorting by x makes the comparison independent of the order in which the server reports the
  // monitors.
  std::sort(seen.begin(), seen.end(),
            [](const auto& a, const auto& b) { return a.first.x < b.first.x; });
  EXPECT_EQ(seen, (std::vector<std::pair<Rect, bool>>{{{0, 0, 700, 500}, false},
                                                      {{700, 0, 900, 500}, true}}));
  // The handles must differ even though one monitor has no output, since captures and ids are
  // looked up through them.
  EXPECT_NE((*list)[0].handle, (*list)[1].handle);
  // Column 699 is the last of the left monitor and 700 the first of the right one.
  EXPECT_EQ(monitor_at(**f, 699, 10)->x, 0);
  EXPECT_EQ(monitor_at(**f, 700, 10)->x, 700);

  // A window across the seam: each monitor's grab holds its own part of it.
  painter.window(600, 100, 200, 60, 4, "across");
  auto all = capture_all_monitors(**f);
  ASSERT_TRUE(all) << all.error().display();
  ASSERT_EQ(all->size(), 2u);
  for (const auto& [info, image] : *all) {
    ASSERT_EQ(image.width(), info.width);
    // The window spans x 600 to 800, 100 columns on each monitor. In the left image it starts at
    // column 600 with pattern column 0; in the right image it starts at column 0 with pattern
    // column 100.
    const unsigned dx = info.x == 0 ? 600 : 0;
    const unsigned from = info.x == 0 ? 0 : 100;
    expect_pattern(vx_core::image::sub_image(image, dx, 100, 100, 60), 100, 60, 4, from);
  }
}

}  // namespace
}  // namespace vx_capture::screen
