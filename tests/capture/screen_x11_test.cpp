// The screen module on a real X server: a private Xvfb with windows painted by the test.

#include <gtest/gtest.h>

#include <memory>

#include "capture/screen.hpp"

#include <unistd.h>

#include "platform/x11_server.hpp"

namespace vx_capture::screen {
namespace {

using vx_test::x11::ForeignWindow;
using vx_test::x11::Painter;
using vx_test::x11::pattern;
using vx_test::x11::PrivateServer;

class ScreenX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PrivateServer>(1280, 720); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    auto f = open_x11(server_->name());
    ASSERT_TRUE(f) << f.error().display();
    facility_ = *f;
  }
  static inline std::unique_ptr<PrivateServer> server_;
  std::shared_ptr<Facility> facility_;
};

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

TEST_F(ScreenX11, TheOneMonitorIsListedWithItsScale) {
  auto list = monitors(*facility_);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 1u);
  const MonitorInfo& m = list->front().info;
  EXPECT_EQ((Rect{m.x, m.y, m.width, m.height}), (Rect{0, 0, 1280, 720}));
  EXPECT_FALSE(m.name.empty());
  EXPECT_EQ(m.scale_factor, 1.0f);
  EXPECT_EQ(m.id, static_cast<std::uint32_t>(list->front().handle));

  Painter painter(server_->name());
  Display* d = painter.display();
  std::string text = "Xft.dpi:\t144\n";
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XSync(d, False);
  EXPECT_EQ(monitors(*facility_)->front().info.scale_factor, 1.5f);
  XDeleteProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER);
  XSync(d, False);
}

TEST_F(ScreenX11, RegionsAndMonitorsAreGrabbedPixelExact) {
  Painter painter(server_->name());
  painter.window(200, 100, 120, 80, 9, "pattern");
  auto rc = RegionCapture::create(facility_, {200, 100, 120, 80});
  ASSERT_TRUE(rc) << rc.error().display();
  for (int i = 0; i < 2; ++i) {
    auto img = rc->capture();
    ASSERT_TRUE(img) << img.error().display();
    expect_pattern(*img, 120, 80, 9);
  }
  EXPECT_FALSE(rc->region_capture_failed());
  auto all = capture_all_monitors(*facility_);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(vx_core::image::sub_image(all->front().second, 200, 100, 120, 80), *rc->capture());
  painter.window(1240, 690, 40, 30, 2, "corner");
  auto edge = RegionCapture::create(facility_, {1250, 700, 100, 100});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->region(), (Rect{1250, 700, 30, 20}));
  auto cut = edge->capture();
  ASSERT_TRUE(cut);
  expect_pattern(*cut, 30, 20, 2, 10, 10);
}

TEST_F(ScreenX11, BadRegionsAreErrors) {
  EXPECT_EQ(RegionCapture::create(facility_, {5000, 0, 100, 100}).error().display(),
            "region Rect { x: 5000, y: 0, width: 100, height: 100 } is not on any monitor");
  EXPECT_EQ(RegionCapture::create(facility_, {10, 10, 0, 5}).error().display(),
            "capture region is empty");
  EXPECT_EQ(capture_monitor(*facility_, 42).error().display(), "monitor 42 not found");
}

TEST_F(ScreenX11, WindowsAreListedWithTitleOwnerAndAppAndGrabbedByTheirBounds) {
  ForeignWindow other(server_->name(), 400, 300, 90, 70, 6, "Notes \xE2\x80\x94 draft", "vx-notes");
  ASSERT_NE(other.id(), 0u);
  Painter painter(server_->name());
  Window own = painter.window(420, 320, 30, 20, 1, "Ours");
  auto list = list_windows(*facility_);
  ASSERT_TRUE(list) << list.error().display();
  auto find = [&](std::uint32_t id) {
    return std::find_if(list->begin(), list->end(),
                        [id](const WindowInfo& w) { return w.id == id; });
  };
  auto theirs = find(other.id());
  auto ours = find(static_cast<std::uint32_t>(own));
  ASSERT_NE(theirs, list->end());
  ASSERT_NE(ours, list->end());
  EXPECT_LT(ours - list->begin(), theirs - list->begin());
  EXPECT_GT(ours->z, theirs->z);
  EXPECT_EQ(theirs->title, "Notes \xE2\x80\x94 draft");
  EXPECT_EQ(theirs->pid, static_cast<std::uint32_t>(other.pid()));
  EXPECT_EQ(theirs->app_name, "vx-notes");
  EXPECT_EQ((Rect{theirs->x, theirs->y, theirs->width, theirs->height}), (Rect{400, 300, 90, 70}));
  EXPECT_EQ(theirs->monitor, static_cast<std::uint32_t>(monitors(*facility_)->front().handle));
  EXPECT_EQ(ours->title, "Ours");
  EXPECT_EQ(ours->pid, static_cast<std::uint32_t>(getpid()));

  auto at = window_at(*facility_, 425, 325, std::nullopt);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->id, static_cast<std::uint32_t>(own));
  at = window_at(*facility_, 425, 325, static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->id, other.id());
  EXPECT_EQ(foreground_window(*facility_)->id, other.id());

  // The other window's own pixels, where ours does not cover them.
  auto rc = RegionCapture::create(facility_, {theirs->x, theirs->y + 40, theirs->width, 30});
  ASSERT_TRUE(rc);
  auto img = rc->capture();
  ASSERT_TRUE(img);
  expect_pattern(*img, 90, 30, 6, 0, 40);
}

TEST_F(ScreenX11, PointerAndCursorSprite) {
  ASSERT_TRUE(facility_->move_pointer({77, 66}));
  EXPECT_EQ(cursor_position(*facility_), (Point{77, 66}));
  EXPECT_EQ(mouse_buttons_down(*facility_), (std::pair{false, false}));
  ASSERT_TRUE(facility_->press_button(Button::left, true));
  EXPECT_EQ(mouse_buttons_down(*facility_), (std::pair{true, false}));
  ASSERT_TRUE(facility_->press_button(Button::left, false));
  ASSERT_TRUE(facility_->press_button(Button::right, true));
  EXPECT_EQ(mouse_buttons_down(*facility_), (std::pair{false, true}));
  ASSERT_TRUE(facility_->press_button(Button::right, false));
  auto sprite = facility_->cursor_sprite();
  ASSERT_TRUE(sprite) << sprite.error().display();
  EXPECT_FALSE(sprite->image.empty());
  EXPECT_EQ(sprite->position, (Point{77, 66}));
}

}  // namespace
}  // namespace vx_capture::screen
