/*
 * Checks pixel values of what gets drawn over a captured frame: the cursor sprite, click
 * highlights, the webcam tile and pen marks. The tests of single overlays build a small input,
 * draw once or a few times and compare chosen pixels with values worked out by hand, so a change
 * in rounding, clamping or edge coverage shows as an off-by-one colour. cursor_sprite and
 * webcam_tile only make images, which blend_image and draw_webcam then put on a frame. The last
 * test ties the overlays together by drawing each on an RGBA frame and on a B,G,R,X copy of it and
 * asking for equal colours.
 */
#include "capture/video/overlay.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "capture/video/marks.hpp"

namespace vx_capture::video::overlay {
namespace {

using vx_core::Rgba8;
using vx_core::RgbaImage;

// Also what RgbaImage(w, h) holds before anything is drawn, so the highlight tests compare with it
// to show that a pixel was not touched at all, alpha included.
constexpr Rgba8 kClear{0, 0, 0, 0};
constexpr Rgba8 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

TEST(CursorSprite, SizeHotspotAndScaleSubstitution) {
  struct Case {
    float scale;
    std::uint32_t w, h;
    std::int32_t hot;
    float recorded;
  };
  // The sizes fit 2p + ceil(13 s) + 2 by 2p + ceil(20 s) + 2 with p = ceil(2 s), and the hotspot
  // is p + 1. For s = 2, p = 4: 8 + 26 + 2 = 36 by 8 + 40 + 2 = 50, hotspot 5. A scale of 0.25 or
  // less, NaN and infinity are drawn at 1.
  const Case cases[] = {{1.0f, 19, 26, 3, 1.0f},
                        {2.0f, 36, 50, 5, 2.0f},
                        {0.2f, 19, 26, 3, 1.0f},
                        {0.25f, 19, 26, 3, 1.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 19, 26, 3, 1.0f},
                        {std::numeric_limits<float>::infinity(), 19, 26, 3, 1.0f},
                        // p = ceil(3) = 3: 6 + ceil(19.5) + 2 by 6 + 30 + 2.
                        {1.5f, 28, 38, 4, 1.5f}};
  for (const Case& c : cases) {
    const CursorSprite s = cursor_sprite(c.scale);
    EXPECT_EQ(s.image.width(), c.w) << c.scale;
    EXPECT_EQ(s.image.height(), c.h) << c.scale;
    EXPECT_EQ(s.hotspot_x, c.hot) << c.scale;
    EXPECT_EQ(s.hotspot_y, c.hot) << c.scale;
    // The sprite records the scale it was drawn at, not the one asked for, so a NaN request still
    // gives a scale that compares equal to itself.
    EXPECT_EQ(s.scale, c.recorded) << c.scale;
  }
  EXPECT_EQ(cursor_sprite(0.2f).image, cursor_sprite(1.0f).image);
  // Beyond any screen: no pixels, and nothing to blend.
  const CursorSprite huge = cursor_sprite(1e30f);
  EXPECT_TRUE(huge.image.empty());
  // The hotspot saturates, since a value near 2e30 does not fit in an int32_t.
  EXPECT_EQ(huge.hotspot_x, INT32_MAX);
  RgbaImage frame(4, 4, {1, 2, 3, 4});
  blend_image(frame, huge.image, 0, 0);
  EXPECT_EQ(frame.pixel(0, 0), (Rgba8{1, 2, 3, 4}));
}

// Each pixel averages 4 × 4 samples at offsets 0.125, 0.375, 0.625 and 0.875, so coverage moves in
// steps of 1/16. Colour and alpha are kept straight, not premultiplied.
TEST(CursorSprite, BodyOutlineAndShadowPixels) {
  const CursorSprite s = cursor_sprite(1.0f);
  // Pixel (j, i) covers arrow coordinates (j - 3 ... j - 2, i - 3 ... i - 2).
  EXPECT_EQ(s.image.pixel(6, 13), (Rgba8{255, 255, 255, 255}));  // (3..4, 10..11): body
  EXPECT_EQ(s.image.pixel(3, 10), (Rgba8{0, 0, 0, 255}));  // (0..1, 7..8): along the left edge
  // (1..2, 7..8): the samples at x = 1.125 lie within the outline's 1.15, the other 12 not.
  EXPECT_EQ(s.image.pixel(4, 10), (Rgba8{191, 191, 191, 255}));
  // Shadow alone is black at alpha 0.35: 255 × 0.35 = 89.25, stored as 89.
  EXPECT_EQ(s.image.pixel(12, 15),
            (Rgba8{0, 0, 0, 89}));  // (9..10, 12..13): below the wing, shadow
  // (9..10, 11..12): samples at y = 11.125 and 11.375 lie above the wing's lower edge
  // (y = 11.6) and within the outline, the 8 at y = 11.625 and 11.875 are shadow:
  // alpha = 8 / 16 + 0.35 × 8 / 16 = 0.675.
  EXPECT_EQ(s.image.pixel(12, 14), (Rgba8{0, 0, 0, 172}));
  EXPECT_EQ(s.image.pixel(0, 0), kClear);
  EXPECT_EQ(s.image.pixel(18, 0), kClear);
  // The tip pixel is part outline, part empty.
  const Rgba8 tip = s.image.pixel(3, 3);
  EXPECT_EQ(tip.r, 0);
  // The alpha is held only between the ends, as the test is about the edge being softened and not
  // about the exact sample count.
  EXPECT_GT(tip.a, 0);
  EXPECT_LT(tip.a, 255);
  // Mixed body and outline samples give a grey between.
  bool mixed = false;
  for (std::uint32_t y = 0; y < 26; ++y) {
    for (std::uint32_t x = 0; x < 19; ++x) {
      const Rgba8 p = s.image.pixel(x, y);
      // The body is white, outline and shadow are black, so a tint could only come from channels
      // being mixed differently.
      EXPECT_TRUE(p.r == p.g && p.g == p.b);
      // Alpha 255 leaves out pixels with shadow or empty samples, so a grey found here comes from
      // body and outline alone.
      if (p.r > 0 && p.r < 255 && p.a == 255) mixed = true;
    }
  }
  EXPECT_TRUE(mixed);
}

TEST(BlendImage, StraightAlphaWithIntegerRoundingAndClipping) {
  // The odd alpha 7 marks pixels that were not blended: a blended pixel ends with alpha 255, an
  // untouched one keeps 7.
  RgbaImage frame(4, 3, {50, 0, 0, 7});
  RgbaImage img(3, 2);
  img.set_pixel(0, 0, {200, 9, 9, 255});
  img.set_pixel(1, 0, {255, 255, 255, 128});
  img.set_pixel(2, 0, {200, 0, 0, 100});
  img.set_pixel(0, 1, {1, 2, 3, 0});
  // (127 × 1 + 0 × 254 + 127) / 255 is just below 1.
  RgbaImage faint(1, 1, {127, 127, 127, 1});
  RgbaImage black(1, 1, {0, 0, 0, 255});
  blend_image(black, faint, 0, 0);
  // The sum 254 / 255 is cut to 0 by the integer division, so a source this faint leaves black
  // black.
  EXPECT_EQ(black.pixel(0, 0), (Rgba8{0, 0, 0, 255}));
  img.set_pixel(1, 1, {90, 90, 90, 255});
  img.set_pixel(2, 1, {90, 90, 90, 255});
  // Columns 2 and 3 and row 2 are all that remain of the 4 × 3 frame from here, so the image's
  // third column and second row are cut off.
  blend_image(frame, img, 2, 2);
  // Only the image's top-left 2 × 1 lands inside.
  EXPECT_EQ(frame.pixel(2, 2), (Rgba8{200, 9, 9, 255}));
  // (255 × 128 + 127) / 255 = 128 over black; red: (255 × 128 + 50 × 127 + 127) / 255 = 153.
  EXPECT_EQ(frame.pixel(3, 2), (Rgba8{153, 128, 128, 255}));
  EXPECT_EQ(frame.pixel(1, 2), (Rgba8{50, 0, 0, 7}));
  EXPECT_EQ(frame.pixel(2, 1), (Rgba8{50, 0, 0, 7}));

  RgbaImage f2(2, 2, {50, 50, 50, 0});
  // With a negative position the image's first two columns and first row are skipped: its pixel
  // (2, 1) lands on (0, 0) and nothing reaches the other three.
  blend_image(f2, img, -2, -1);
  EXPECT_EQ(f2.pixel(0, 0), (Rgba8{90, 90, 90, 255}));
  EXPECT_EQ(f2.pixel(1, 0), (Rgba8{50, 50, 50, 0}));
  EXPECT_EQ(f2.pixel(0, 1), (Rgba8{50, 50, 50, 0}));
  // (200 × 100 + 50 × 155 + 127) / 255 = 109; a transparent pixel leaves even alpha 0 alone.
  RgbaImage f3(2, 2, {50, 50, 50, 0});
  blend_image(f3, img, -2, 0);
  // Green and blue: (0 × 100 + 50 × 155 + 127) / 255 = 30.9, cut to 30.
  EXPECT_EQ(f3.pixel(0, 0), (Rgba8{109, 30, 30, 255}));
  EXPECT_EQ(f3.pixel(0, 1), (Rgba8{90, 90, 90, 255}));
  EXPECT_EQ(f3.pixel(1, 0), (Rgba8{50, 50, 50, 0}));
  RgbaImage f4(2, 2, {50, 50, 50, 0});
  // At no offset the image's transparent pixel (0, 1) falls on the frame; its colour (1, 2, 3)
  // must not leak through.
  blend_image(f4, img, 0, 0);
  EXPECT_EQ(f4.pixel(0, 1), (Rgba8{50, 50, 50, 0}));
  EXPECT_EQ(f4.pixel(1, 1), (Rgba8{90, 90, 90, 255}));

  RgbaImage untouched = frame;
  // The image is 3 wide and the frame 4, so x = 4 and x = -3 are the nearest positions that miss
  // it on either side.
  blend_image(frame, img, 4, 0);
  blend_image(frame, img, -3, 0);
  // The right edge, INT32_MAX + 3, does not fit in an int32_t, so a clip worked out in that type
  // would overflow.
  blend_image(frame, img, INT32_MAX, INT32_MIN);
  EXPECT_EQ(frame, untouched);
}

TEST(ClickHighlight, DiscRimAndEdgeCoverage) {
  // Centre (50.5, 50.5), radius 10: inner radius 10 - max(1.2, 1.5) = 8.5.
  RgbaImage frame(100, 100);
  // The centre lies on the middle of pixel (50, 50), so along row 50 the distance of pixel x is
  // exactly |x - 50|.
  draw_click_highlight(frame, 50.5f, 50.5f, 10.0f, kPrimaryClickColor, 1.0f, false);
  EXPECT_EQ(frame.pixel(50, 50), (Rgba8{97, 81, 0, 255}));    // inside: w = 0.38
  EXPECT_EQ(frame.pixel(59, 50), (Rgba8{191, 161, 0, 255}));  // d = 9: rim, w = 0.75
  // The edge fades over one pixel around the radius: at d = 10 half of the rim's 0.75 is left, and
  // 255 × 0.375 = 95.6 gives 96.
  EXPECT_EQ(frame.pixel(60, 50), (Rgba8{96, 80, 0, 255}));    // d = 10: half covered
  EXPECT_EQ(frame.pixel(61, 50), kClear);                     // d = 11
  EXPECT_EQ(frame.pixel(58, 58), kClear);                     // d ≈ 11.3

  RgbaImage ring(100, 100, {100, 100, 100, 255});
  // Opacity 2 is clamped to 1, so the rim weight stays 0.75. The last argument drops the inner
  // disc and leaves the middle as it was.
  draw_click_highlight(ring, 50.5f, 50.5f, 10.0f, kSecondaryClickColor, 2.0f, true);
  EXPECT_EQ(ring.pixel(50, 50), (Rgba8{100, 100, 100, 255}));
  // (0, 150, 255) × 0.75 + 100 × 0.25.
  EXPECT_EQ(ring.pixel(59, 50), (Rgba8{25, 138, 216, 255}));

  RgbaImage faded(100, 100);
  // Half opacity on the rim: 0.75 × 0.5 = 0.375, the same weight as the half covered edge above.
  draw_click_highlight(faded, 50.5f, 50.5f, 10.0f, kPrimaryClickColor, 0.5f, true);
  EXPECT_EQ(faded.pixel(59, 50), (Rgba8{96, 80, 0, 255}));
  RgbaImage none(100, 100);
  draw_click_highlight(none, 50.5f, 50.5f, 10.0f, kPrimaryClickColor,
                       std::numeric_limits<float>::quiet_NaN(), false);
  // A NaN opacity counts as 0: the colour does not change, but the pixels inside are still written
  // and become opaque.
  EXPECT_EQ(none.pixel(50, 50), (Rgba8{0, 0, 0, 255}));
}

TEST(ClickHighlight, InnerRadiusAtTheBaseRadius) {
  // Radius 20: the rim is 0.12 × 20 = 2.4 wide, so d = 18 is rim and d = 17 inside.
  RgbaImage frame(100, 100);
  // At this radius 12 % exceeds the least rim width of 1.5, which decided at radius 10. The inner
  // radius is 20 - 2.4 = 17.6, between the two pixels checked.
  draw_click_highlight(frame, 50.5f, 50.5f, kClickRadius, kPrimaryClickColor, 1.0f, false);
  EXPECT_EQ(frame.pixel(68, 50), (Rgba8{191, 161, 0, 255}));
  EXPECT_EQ(frame.pixel(67, 50), (Rgba8{97, 81, 0, 255}));
}

TEST(ClickHighlight, ClippedAtTheFrameCornerAndOutside) {
  RgbaImage frame(30, 30);
  draw_click_highlight(frame, 0.0f, 0.0f, 20.0f, kPrimaryClickColor, 1.0f, false);
  EXPECT_EQ(frame.pixel(0, 0).a, 255);
  // Pixel centres are measured: 13.5 √2 ≈ 19.1 is inside the radius of 20 and 14.5 √2 ≈ 20.5 is
  // more than half a pixel beyond it.
  EXPECT_EQ(frame.pixel(13, 13).a, 255);   // d ≈ 19.1
  EXPECT_EQ(frame.pixel(14, 14), kClear);  // d ≈ 20.5
  EXPECT_EQ(frame.pixel(29, 0), kClear);

  const RgbaImage before = frame;
  draw_click_highlight(frame, -100.0f, 15.0f, 20.0f, kPrimaryClickColor, 1.0f, false);
  // 1e30 cannot be converted to an integer type, which C++ leaves undefined, so the bounds have to
  // be limited while still in floating point.
  draw_click_highlight(frame, 15.0f, 1e30f, 20.0f, kPrimaryClickColor, 1.0f, false);
  draw_click_highlight(frame, std::numeric_limits<float>::quiet_NaN(), 15.0f, -5.0f,
                       kPrimaryClickColor, 1.0f, false);
  EXPECT_EQ(frame, before);
}

// A 1280 × 720 camera picture: red and blue outer columns around the centred 720 × 720 square.
RgbaImage camera_picture() {
  // The colours tell which part of the picture a tile was cut from: red at its left edge means the
  // full width was used, green means the centred square.
  RgbaImage pic(1280, 720, kGreen);
  for (std::uint32_t y = 0; y < 720; ++y) {
    for (std::uint32_t x = 0; x < 280; ++x) {
      pic.set_pixel(x, y, kRed);
      pic.set_pixel(1279 - x, y, kBlue);
    }
  }
  return pic;
}

TEST(WebcamTile, RoundTileCutFromTheCentredSquare) {
  WebcamOverlay o;
  o.size = 0.25f;
  o.corner = WebcamCorner::BottomRight;
  o.circular = true;
  const auto tile = webcam_tile(1920, 1080, camera_picture(), o);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->image.width(), 480u);
  EXPECT_EQ(tile->image.height(), 480u);
  // 1920 - 480 - 32 = 1408 and 1080 - 480 - 32 = 568, with a margin of 32 to the right and bottom
  // edges.
  EXPECT_EQ(tile->x, 1408);
  EXPECT_EQ(tile->y, 568);
  EXPECT_EQ(tile->image.pixel(0, 240), kGreen);  // d ≈ -0.5: inside, and no red
  EXPECT_EQ(tile->image.pixel(479, 240), kGreen);
  EXPECT_EQ(tile->image.pixel(0, 0).a, 0);
  EXPECT_EQ(tile->image.pixel(69, 69).a, 0);    // d ≈ 1.1: outside the circle of radius 240
  // Coverage is 0.5 - d, clamped to 0 ... 1, where d is the signed distance to the edge, negative
  // inside: 0.791 × 255 ≈ 202.
  EXPECT_EQ(tile->image.pixel(70, 70).a, 202);  // d = 169.5 √2 - 240 ≈ -0.291
  EXPECT_EQ(tile->image.pixel(71, 71).a, 255);
}

TEST(WebcamTile, RoundedRectangleWithBorder) {
  WebcamOverlay o;
  o.size = 0.25f;
  o.border = true;
  const auto tile = webcam_tile(1920, 1080, camera_picture(), o);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->image.width(), 480u);
  // Not round, the tile keeps the camera's shape: 480 × 720 / 1280 = 270. That leaves y = 1080 -
  // 270 - 32 = 778.
  EXPECT_EQ(tile->image.height(), 270u);
  EXPECT_EQ(tile->x, 1408);
  EXPECT_EQ(tile->y, 778);
  // Corner radius 32.4, border 6.75 wide; along the left middle d = -(x + 0.5).
  EXPECT_EQ(tile->image.pixel(3, 135), (Rgba8{255, 255, 255, 255}));  // d = -3.5: all border
  // The border fades over one pixel too: t = 6.75 + 0.5 - 6.5 = 0.75 of white over red, so green
  // and blue are 255 × 0.75 ≈ 191.
  EXPECT_EQ(tile->image.pixel(6, 135), (Rgba8{255, 191, 191, 255}));  // d = -6.5: t = 0.75
  EXPECT_EQ(tile->image.pixel(7, 135), kRed);                         // d = -7.5: none
  EXPECT_EQ(tile->image.pixel(0, 0).a, 0);
  // d = 22.9 √2 - 32.4 ≈ -0.0145: alpha round(255 × 0.5145) = 131.
  EXPECT_EQ(tile->image.pixel(9, 9).a, 131);
  o.border = false;
  // The same pixel without a border shows the camera, so the white above came from the border
  // alone.
  EXPECT_EQ(webcam_tile(1920, 1080, camera_picture(), o)->image.pixel(3, 135), kRed);
}

TEST(WebcamTile, CornersSizesAndDegenerateFrames) {
  const RgbaImage pic = camera_picture();
  struct Case {
    WebcamCorner corner;
    std::int32_t x, y;
  };
  // The size is left at its default, and the expected places belong to a 480 × 270 tile, a quarter
  // of the frame's width.
  for (const Case c :
       {Case{WebcamCorner::TopLeft, 32, 32}, Case{WebcamCorner::TopRight, 1408, 32},
        Case{WebcamCorner::BottomLeft, 32, 778}, Case{WebcamCorner::BottomRight, 1408, 778}}) {
    WebcamOverlay o;
    o.corner = c.corner;
    const auto tile = webcam_tile(1920, 1080, pic, o);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->x, c.x);
    EXPECT_EQ(tile->y, c.y);
  }
  WebcamOverlay o;
  o.size = 0.9f;
  // The size is clamped to 0.05 ... 0.5 of the frame's width: 1920 × 0.5 = 960 here, 1920 × 0.05 =
  // 96 for the next two, NaN falling to the lower end.
  EXPECT_EQ(webcam_tile(1920, 1080, pic, o)->image.width(), 960u);
  o.size = 0.01f;
  EXPECT_EQ(webcam_tile(1920, 1080, pic, o)->image.width(), 96u);
  o.size = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(webcam_tile(1920, 1080, pic, o)->image.width(), 96u);
  // round(5) is below 9: 8 wide, and 8 high (round(4.5) = 5 is below 9 too).
  o.size = 0.05f;
  const auto small = webcam_tile(100, 100, pic, o);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->image.width(), 8u);
  EXPECT_EQ(small->image.height(), 8u);
  // 100 - 8 - 3 = 89: the place follows from the raised width of 8, not from the 5 first computed.
  EXPECT_EQ(small->x, 89);  // margin round(3)
  // A frame needs at least 16 pixels each way; 15 on either side gives no tile, and 16 × 16 below
  // still does.
  EXPECT_FALSE(webcam_tile(15, 1080, pic, o));
  EXPECT_FALSE(webcam_tile(1080, 15, pic, o));
  EXPECT_FALSE(webcam_tile(1920, 1080, RgbaImage(), o));
  EXPECT_TRUE(webcam_tile(16, 16, pic, o));
}

TEST(WebcamTile, RoundMaskSqueezedToALowFrame) {
  WebcamOverlay o;
  o.size = 0.5f;
  o.circular = true;
  const auto tile = webcam_tile(400, 100, camera_picture(), o);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->image.width(), 200u);
  // A round tile would be 200 high as well, but the frame has only 100 rows, so the tile is no
  // longer square.
  EXPECT_EQ(tile->image.height(), 100u);
  // The mask radius is half the smaller side, 50.
  EXPECT_EQ(tile->image.pixel(2, 10).a, 0);
  // The mask is now a lying capsule with straight top and bottom edges. Pixel (5, 50) would be
  // outside a circle of radius 50 around the tile's centre, yet it is opaque.
  EXPECT_EQ(tile->image.pixel(100, 0).a, 255);
  EXPECT_EQ(tile->image.pixel(5, 50).a, 255);
}

TEST(DrawWebcam, BlendsTheTileAndLeavesTheRestOfTheFrame) {
  RgbaImage frame(1920, 1080, {10, 20, 30, 255});
  const RgbaImage pic = camera_picture();
  const RgbaImage copy = pic;
  WebcamOverlay o;
  o.circular = true;
  draw_webcam(frame, pic, o);
  EXPECT_EQ(pic, copy);
  EXPECT_EQ(frame.pixel(1408 + 240, 568 + 240), kGreen);
  // The tile's own corner is transparent under the round mask, so the frame shows through; the
  // next pixel checked is one column left of the tile at its middle row.
  EXPECT_EQ(frame.pixel(1408, 568), (Rgba8{10, 20, 30, 255}));
  EXPECT_EQ(frame.pixel(1407, 808), (Rgba8{10, 20, 30, 255}));
  RgbaImage tiny(15, 1080, {1, 2, 3, 4});
  const RgbaImage before = tiny;
  // A frame 15 wide gets no tile, and drawing then changes nothing, not even the alpha of 4.
  draw_webcam(tiny, pic, o);
  EXPECT_EQ(tiny, before);
}

// A frame in the X server's order: B,G,R,X rows with noise in the X bytes and the padding at
// the end of each row.
struct BgrxCopy {
  std::vector<std::uint8_t> bytes;
  std::size_t stride;
  std::uint32_t width, height;

  // Members are initialised in the order they are declared, bytes first, so its size must be taken
  // from image and not from width and height. The 12 extra bytes per row make the stride differ
  // from width × 4.
  BgrxCopy(const RgbaImage& image, std::mt19937& rng)
      : bytes((std::size_t{image.width()} * 4 + 12) * image.height()),
        stride(std::size_t{image.width()} * 4 + 12),
        width(image.width()),
        height(image.height()) {
    // Noise goes everywhere first and the colours are written over it, which leaves it in the X
    // bytes and the padding. Code that took X for alpha or ignored the stride would give other
    // colours.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const Rgba8 p = image.pixel(x, y);
        std::uint8_t* q = &bytes[y * stride + std::size_t{x} * 4];
        q[0] = p.b;
        q[1] = p.g;
        q[2] = p.r;
      }
  }
  // The returned frame points into bytes, so it must not outlive this object, and what is drawn on
  // it is read back through pixel.
  Frame frame() { return {bytes.data(), stride, width, height, Frame::Order::bgrx}; }
  Rgba8 pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* q = &bytes[y * stride + std::size_t{x} * 4];
    // X holds no alpha, so 255 is put in its place; this matches the RGBA frames, which start
    // opaque and stay so.
    return {q[2], q[1], q[0], 255};
  }
};

// Every overlay gives a B,G,R,X frame the colour bytes it gives the same RGBA frame, on noise,
// at the edges and off them.
TEST(OverlayOrder, BgrxFramesGetTheColoursOfRgbaFrames) {
  const CursorSprite sprite = cursor_sprite(1.5f);
  WebcamOverlay round;
  round.circular = true;
  round.border = true;
  round.corner = WebcamCorner::TopLeft;
  WebcamOverlay wide;
  wide.size = 0.4f;
  const RgbaImage camera = camera_picture();
  ScreenDrawStroke pen;
  pen.points = {{3.0f, 4.0f}, {40.0f, 30.0f}, {70.0f, 5.0f}};
  pen.color = vx_core::Color::rgba(20, 200, 90, 180);
  pen.width = 6.0f;
  pen.opacity = 0.8f;
  ScreenDrawStroke marker = pen;
  marker.kind = MarkKind::highlighter;
  marker.points = {{0.0f, 50.0f}, {79.0f, 50.0f}};
  const std::vector<ScreenDrawStroke> strokes = {pen, marker};
  // The layer is rendered at 81 × 61, the size of the frames it is composited on below.
  const std::optional<MarkLayer> layer = marks::render_marks(strokes, 81, 61, 1.0f);
  ASSERT_TRUE(layer);
  // The same drawing is written twice because the overlay functions are called with two frame
  // types, and it is their agreement that is tested.
  struct Case {
    const char* name;
    std::function<void(RgbaImage&)> on_rgba;
    std::function<void(const Frame&)> on_frame;
  };
  const Case cases[] = {
      {"disc",
       [](RgbaImage& f) {
         draw_click_highlight(f, 20.3f, 30.7f, 14.0f, kPrimaryClickColor, 0.9f, false);
       },
       [](const Frame& f) {
         draw_click_highlight(f, 20.3f, 30.7f, 14.0f, kPrimaryClickColor, 0.9f, false);
       }},
      {"ring off the corner",
       [](RgbaImage& f) {
         draw_click_highlight(f, 78.0f, -2.0f, 20.0f, kSecondaryClickColor, 0.4f, true);
       },
       [](const Frame& f) {
         draw_click_highlight(f, 78.0f, -2.0f, 20.0f, kSecondaryClickColor, 0.4f, true);
       }},
      {"cursor", [&](RgbaImage& f) { blend_image(f, sprite.image, 30, 20); },
       [&](const Frame& f) { blend_image(f, sprite.image, 30, 20); }},
      {"cursor off the edge", [&](RgbaImage& f) { blend_image(f, sprite.image, 70, -9); },
       [&](const Frame& f) { blend_image(f, sprite.image, 70, -9); }},
      {"round webcam", [&](RgbaImage& f) { draw_webcam(f, camera, round); },
       [&](const Frame& f) { draw_webcam(f, camera, round); }},
      {"wide webcam", [&](RgbaImage& f) { draw_webcam(f, camera, wide); },
       [&](const Frame& f) { draw_webcam(f, camera, wide); }},
      {"marks", [&](RgbaImage& f) { layer->composite(f); },
       [&](const Frame& f) { layer->composite(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded anew for each case, so a case sees the same noise whichever others run before it.
    std::mt19937 rng(7);
    RgbaImage rgba(81, 61);
    for (std::uint32_t y = 0; y < rgba.height(); ++y)
      for (std::uint32_t x = 0; x < rgba.width(); ++x)
        rgba.set_pixel(x, y,
                       {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                        static_cast<std::uint8_t>(rng()), 255});
    // The copy has to be taken before either drawing, so that both start from the same colours.
    BgrxCopy bgrx(rgba, rng);
    const RgbaImage before = rgba;
    c.on_rgba(rgba);
    c.on_frame(bgrx.frame());
    // Guards against an empty pass: if an overlay drew nothing, the two frames would agree anyway.
    EXPECT_NE(rgba, before);
    // Counted rather than checked one by one, as a fault could otherwise print up to 81 × 61 =
    // 4941 failures.
    int differing = 0;
    for (std::uint32_t y = 0; y < rgba.height(); ++y)
      for (std::uint32_t x = 0; x < rgba.width(); ++x)
        differing += bgrx.pixel(x, y) != rgba.pixel(x, y);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace vx_capture::video::overlay
