#include "core/raster.hpp"

#include <gtest/gtest.h>

namespace vx_core {
namespace {

TEST(PixmapDraw, CairoFillsInPixelSpace) {
  Pixmap pm = Pixmap::create(8, 4).value();
  ASSERT_TRUE(pm.draw([](cairo::Context& cr) {
                  cr.rectangle(2, 1, 3, 2);
                  cr.set_source_rgba(1.0, 0.0, 0.0, 0.5);
                  cr.fill();
                }).has_value());
  EXPECT_EQ(pm.pixel(2, 1), (Rgba8{128, 0, 0, 128}));
  EXPECT_EQ(pm.pixel(4, 2), (Rgba8{128, 0, 0, 128}));
  EXPECT_EQ(pm.pixel(1, 1), (Rgba8{}));
  EXPECT_EQ(pm.pixel(5, 1), (Rgba8{}));
}

}  // namespace
}  // namespace vx_core
