/*
 * Builds images and documents for the renderer tests and measures how far two renders differ.
 * Pixels come out through region(), which turns a refused render into a test failure plus a
 * default Pixmap; whole() and joined_quarters() both go through it. differing() then reduces two
 * pixmaps to one count, where zero means identical. every_kind() supplies the crowded document on
 * which rendering in parts is held against rendering in one go.
 */
#pragma once
// Documents and pixel helpers shared by the renderer's tests.

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/document.hpp"
#include "core/raster.hpp"
#include "core/render/render.hpp"
#include "core/render/stamps.hpp"

namespace vx_core::render::testing {

// Equal sizes and seeds give equal pixels on each run, because the standard fixes the sequence of
// std::mt19937. Two documents built separately can therefore be compared exactly.
inline RgbaImage noise_image(std::uint32_t w, std::uint32_t h, unsigned seed) {
  RgbaImage img(w, h);
  std::mt19937 rng(seed);
  for (std::uint8_t& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
  // The fill above put noise into the alpha bytes too, so a second pass makes each pixel opaque
  // while keeping its random colour.
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgba8 p = img.pixel(x, y);
      p.a = 255;
      img.set_pixel(x, y, p);
    }
  }
  return img;
}

inline RgbaImage flat_image(std::uint32_t w, std::uint32_t h, Rgba8 c) {
  return RgbaImage(w, h, c);
}

// Rotation, opacity, shadow and the hidden flag keep the defaults of Object; callers set them on
// the result. The kind arrives by value, so a ShapeObj or the like passed in by name stays usable
// for the next variant.
inline Object make(ObjectKind kind, std::uint64_t id) {
  Object o;
  o.id = id;
  o.kind = std::move(kind);
  return o;
}

// Passing the full object count draws the whole list. The check is an EXPECT because gtest's
// ASSERT macros return without a value and so do not compile in a function that returns one; after
// a failure the caller goes on with a default Pixmap.
inline Pixmap region(const Document& d, PixelRect r, const RenderOptions& options = {}) {
  vx::Result<Pixmap> pm = render_region(d, r, d.objects.size(), options);
  EXPECT_TRUE(pm) << (pm ? "" : pm.error().message());
  return pm ? std::move(*pm) : Pixmap();
}

inline Pixmap whole(const Document& d, const RenderOptions& options = {}) {
  return region(d, {0, 0, d.base.width(), d.base.height()}, options);
}

// The four quarters of the base image rendered on their own and put together.
inline Pixmap joined_quarters(const Document& d, std::uint32_t cut_x, std::uint32_t cut_y) {
  // Neither cut may exceed its side, since w - cut_x is unsigned and would wrap. A 240 × 160 base
  // cut at (101, 67) gives parts of 101 × 67, 139 × 67, 101 × 93 and 139 × 93.
  const std::uint32_t w = d.base.width();
  const std::uint32_t h = d.base.height();
  Pixmap out = Pixmap::create(w, h).value();
  const PixelRect parts[] = {
      {0, 0, cut_x, cut_y},
      {static_cast<std::int32_t>(cut_x), 0, w - cut_x, cut_y},
      {0, static_cast<std::int32_t>(cut_y), cut_x, h - cut_y},
      {static_cast<std::int32_t>(cut_x), static_cast<std::int32_t>(cut_y), w - cut_x, h - cut_y}};
  for (const PixelRect& p : parts) {
    // A separate render per part: an object lying across a cut is drawn again in each part it
    // touches, and the pieces have to agree.
    const Pixmap q = region(d, p);
    for (std::uint32_t y = 0; y < p.h; ++y) {
      for (std::uint32_t x = 0; x < p.w; ++x) {
        out.set_pixel(static_cast<std::uint32_t>(p.x) + x, static_cast<std::uint32_t>(p.y) + y,
                      q.pixel(x, y));
      }
    }
  }
  return out;
}

// Pixels that differ between two pixmaps of one size.
inline std::size_t differing(const Pixmap& a, const Pixmap& b) {
  // Pixmaps of different sizes give the largest count, so they can't pass for equal and no pixel
  // is read out of range.
  if (a.width() != b.width() || a.height() != b.height()) return SIZE_MAX;
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y) {
    for (std::uint32_t x = 0; x < a.width(); ++x) n += !(a.pixel(x, y) == b.pixel(x, y));
  }
  return n;
}

inline Stroke stroke(Color c, float w, DashStyle d = DashStyle::solid) {
  return {c, w, d};
}

// A document over a noise image holding every kind, every blur mode and every spotlight option,
// with blur, magnify, shadow and spotlight objects straddling the cut at (cut_x, cut_y).
inline Document every_kind(std::uint32_t w, std::uint32_t h, float cut_x, float cut_y) {
  Document d = Document::create(noise_image(w, h, 7));
  std::uint64_t id = 1;
  // Ids run upwards from 1 in the order of adding. The returned reference points into d.objects
  // and may dangle after the next add, so s, c and m below are finished with before another object
  // goes in.
  const auto add = [&](ObjectKind k) -> Object& {
    d.objects.push_back(make(std::move(k), id++));
    return d.objects.back();
  };
  ArrowObj arrow;
  arrow.start = {10, 10};
  arrow.end = {cut_x + 30, cut_y + 20};
  arrow.stroke = stroke(Color::hex(0xE53935), 4);
  arrow.end_head = ArrowHead::arrow;
  arrow.start_head = ArrowHead::circle;
  add(arrow);
  // Copies keep whatever is not overwritten: the sketch and tapered arrows inherit both heads, the
  // colour and the width of 4 from the first.
  ArrowObj sketch = arrow;
  sketch.start = {cut_x - 40, cut_y + 40};
  sketch.end = {cut_x + 40, cut_y + 30};
  sketch.control = Point{cut_x, cut_y + 60};
  sketch.style = ArrowStyle::sketch;
  sketch.stroke.dash = DashStyle::dash;
  add(sketch);
  ArrowObj tapered = arrow;
  tapered.start = {cut_x + 10, 5};
  tapered.end = {cut_x - 30, cut_y - 10};
  tapered.style = ArrowStyle::tapered;
  add(tapered);

  ShapeObj shape;
  shape.shape = ShapeKind::star;
  // A negative width on purpose: with cut_x at 120 the rectangle runs from 145 back to 95, so
  // normalising is tested across the cut as well.
  shape.rect = {cut_x + 25, cut_y - 15, -50, 30};
  shape.fill =
      Paint{paint::Linear{{{0, Color::hex(0x1E88E5)}, {1, Color::rgba(255, 200, 0, 128)}}, 30}};
  shape.stroke = stroke(kBlack, 2, DashStyle::dot);
  Object& s = add(shape);
  s.rotation = 0.4f;
  s.opacity = 0.8f;
  s.shadow = Shadow{Color::rgba(0, 0, 0, 160), 3.5f, -2.5f, 5.0f};

  TextObj text;
  text.rect = {cut_x - 60, cut_y - 45, 90, 34};
  text.text = "Tiles join";
  text.style.font.size = 14;
  text.style.valign = VAlign::middle;
  text.background = Paint{paint::Solid{Color::rgba(255, 255, 255, 200)}};
  text.border = stroke(Color::hex(0x43A047), 0);
  text.corner_radius = 6;
  // Rotation belongs to the Object in the list, not to the TextObj, so it is set through the
  // returned reference.
  add(text).rotation = -0.2f;

  CalloutObj callout;
  callout.shape = CalloutShape::cloud;
  callout.rect = {cut_x + 10, cut_y + 10, 60, 36};
  // With cut_x at 120 the bubble starts at 130 but the first tail ends at 110, so the tail crosses
  // the cut while the bubble stays right of it.
  callout.tails = {{cut_x - 10, cut_y + 60}, {cut_x + 80, cut_y + 60}};
  callout.text = "Hi";
  callout.fill = Paint{paint::Solid{Color::hex(0xFFF59D)}};
  callout.stroke = stroke(Color::hex(0x5D4037), 2);
  Object& c = add(callout);
  c.shadow = Shadow{Color::rgba(0, 0, 0, 120), 0, 4, 2};

  StampObj stamp;
  stamp.rect = {cut_x - 12, 4, 24, 24};
  stamp.source = stamp_source::Builtin{std::string(stamps::catalogue()[0].id)};
  stamp.tint = Color::hex(0x8E24AA);
  add(stamp);
  StampObj emoji;
  emoji.rect = {4, cut_y - 12, 24, 24};
  emoji.source = stamp_source::Emoji{"\xF0\x9F\x98\x80"};
  add(emoji);
  StampObj svg;
  svg.rect = {w - 30.0f, cut_y - 10, 20, 20};
  svg.source = stamp_source::Svg{
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><circle cx="4" cy="4" r="3" fill="#0A0"/></svg>)"};
  add(svg);

  const ImageRef picture = ImageRef::create(noise_image(12, 9, 99));
  ImageObj image;
  // One and a half times the 12 × 9 picture, so it has to be resampled, while the image stamp
  // below shows the same shared picture at its own size.
  image.rect = {cut_x - 9, cut_y + 50, 18, 13.5f};
  image.image = picture;
  image.corner_radius = 3;
  image.flip_h = true;
  image.border = stroke(kWhite, 1);
  add(image);
  StampObj image_stamp;
  image_stamp.rect = {cut_x + 40, cut_y - 40, 12, 9};
  image_stamp.source = stamp_source::Image{picture};
  add(image_stamp);

  PenObj pen;
  pen.points = {{20, cut_y + 30}, {40, cut_y + 30}, {60, cut_y + 30}, {cut_x + 20, cut_y - 5}};
  pen.stroke = stroke(Color::hex(0x00ACC1), 3);
  pen.smooth = false;
  add(pen);
  HighlighterObj marker;
  marker.mode = HighlighterMode::freehand;
  marker.points = {{cut_x - 50, cut_y + 5}, {cut_x + 50, cut_y + 8}};
  marker.color = Color::hex(0xFFEB3B);
  marker.width = 12;
  add(marker);
  HighlighterObj box = marker;
  box.mode = HighlighterMode::rectangle;
  // The float literal keeps the subtraction out of unsigned arithmetic: an h of 48 gives 18, and
  // an h below 30 would give a negative coordinate instead of a huge one.
  box.points = {{cut_x - 20, h - 30.0f}, {cut_x + 20, h - 18.0f}};
  box.color = Color::hex(0x80DEEA);
  add(box);

  StepObj step;
  step.center = {cut_x, cut_y - 30};
  step.size = 24;
  step.value = 3;
  step.fill = Paint{paint::Solid{Color::hex(0xD32F2F)}};
  step.text_color = kWhite;
  step.stroke = stroke(kWhite, 2);
  add(step);

  BlurObj gaussian;
  gaussian.rect = {cut_x - 30, cut_y + 15, 45, 30};
  gaussian.mode = blur_mode::Gaussian{};
  gaussian.intensity = 30;
  add(gaussian);
  BlurObj pixelate = gaussian;
  // The blocks must not depend on the region asked for; otherwise a block crossed by a cut would
  // come out in two colours.
  pixelate.rect = {cut_x - 15, cut_y - 25, 40, 25};
  pixelate.mode = blur_mode::Pixelate{};
  pixelate.intensity = 20;
  add(pixelate);
  BlurObj frosted = gaussian;
  frosted.rect = {cut_x - 35, 20, 50, 28};
  frosted.shape = AreaShape::rounded_rectangle;
  frosted.mode = blur_mode::Frosted{};
  add(frosted);
  BlurObj solid = gaussian;
  solid.rect = {cut_x + 30, cut_y + 30, 30, 20};
  solid.shape = AreaShape::ellipse;
  solid.mode = blur_mode::Solid{Color::hex(0x212121)};
  add(solid);

  MagnifyObj magnify;
  // Centred exactly on the cut, so each quarter holds a quarter of the lens.
  magnify.rect = {cut_x - 20, cut_y - 20, 40, 40};
  magnify.shape = AreaShape::ellipse;
  magnify.zoom = 2;
  magnify.stroke = stroke(kWhite, 2);
  Object& m = add(magnify);
  m.shadow = Shadow{Color::rgba(0, 0, 0, 200), 2, 2, 3};

  SpotlightObj light;
  light.rect = {cut_x - 40, cut_y - 30, 70, 50};
  light.shape = AreaShape::rounded_rectangle;
  light.dim = Color::rgba(0, 0, 0, 110);
  light.blur = 2.5f;
  light.stroke = stroke(Color::hex(0xFFC107), 2, DashStyle::dash);
  add(light);
  SpotlightObj second = light;
  second.rect = {cut_x + 20, 10, 30, 25};
  second.shape = AreaShape::ellipse;
  second.dim = Color::rgba(255, 0, 0, 200);
  second.blur = 4;
  // The copy brought the first spotlight's outline along; clearing it covers the case without one.
  second.stroke.reset();
  add(second);

  const SimplifyKind kinds[] = {SimplifyKind::text_bar, SimplifyKind::block, SimplifyKind::outline,
                                SimplifyKind::circle};
  // Bars 8 high at steps of 11 leave gaps of 3. With cut_y at 80 their tops are 100, 111, 122 and
  // 133.
  float y = cut_y + 20;
  for (SimplifyKind k : kinds) {
    SimplifyObj bar;
    bar.rect = {cut_x - 25, y, 50, 8};
    bar.kind = k;
    bar.color = Color::hex(0x607D8B);
    add(bar);
    y += 11;
  }
  // The 26 objects hold ids 1 to 26, so id is now 27, the first free one.
  d.next_id = id;
  return d;
}

}  // namespace vx_core::render::testing
