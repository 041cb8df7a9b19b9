// The region border on a private X server: four strips just outside the region, in the colour
// asked for, recoloured and moved in place, and with an empty input shape so clicks pass.

#include <gtest/gtest.h>

#include "app/capture/region_border.hpp"
#include "support/tools.hpp"
// Last: its X11 headers define macros that clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "platform/x11_server.hpp"

namespace vantelorix::capture::sessions {
namespace {

TEST(RegionBorderStrips, LieJustOutsideTheRegion) {
  EXPECT_EQ(border_strips(GRect{0, 0, 1, 1}),
            (std::array<Strip, 4>{Strip{-3, -3, 7, 3}, Strip{-3, 1, 7, 3}, Strip{-3, 0, 3, 1},
                                  Strip{1, 0, 3, 1}}));
  EXPECT_EQ(border_strips(GRect{100, 50, 200, 80})[3], (Strip{300, 50, 3, 80}));
}

struct Geometry {
  int x = 0, y = 0;
  unsigned w = 0, h = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

TEST(RegionBorderWindows, StripsAreClickThroughAndReusedOnEveryShow) {
  vx_test::x11::PrivateServer server(400, 300);
  auto border = RegionBorder::open(server.name());
  ASSERT_TRUE(border) << border.error().message();
  ASSERT_TRUE(border->show(GRect{100, 50, 200, 80}, {0xFF, 0x8A, 0x1F}));
  const auto first = border->windows();

  Display* d = XOpenDisplay(server.name().c_str());
  ASSERT_NE(d, nullptr);
  auto geometry = [&](std::uint32_t w) {
    Window root;
    Geometry g;
    unsigned border_width, depth;
    XGetGeometry(d, w, &root, &g.x, &g.y, &g.w, &g.h, &border_width, &depth);
    return g;
  };
  EXPECT_EQ(geometry(first[0]), (Geometry{97, 47, 206, 3}));
  EXPECT_EQ(geometry(first[3]), (Geometry{300, 50, 3, 80}));
  for (std::uint32_t w : first) {
    int count = -1, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (rects != nullptr) XFree(rects);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, w, &attributes);
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
  }
  // The strip's colour on screen.
  XImage* pixel = XGetImage(d, DefaultRootWindow(d), 150, 48, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(pixel, nullptr);
  EXPECT_EQ(XGetPixel(pixel, 0, 0) & 0xFFFFFF, 0xFF8A1Fu);
  XDestroyImage(pixel);

  ASSERT_TRUE(border->show(GRect{0, 0, 1, 1}, {0xFF, 0x3B, 0x30}));
  EXPECT_EQ(border->windows(), first);
  EXPECT_EQ(geometry(first[1]), (Geometry{-3, 1, 7, 3}));
  border->hide();
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vantelorix::capture::sessions
