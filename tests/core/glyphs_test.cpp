/*
 * Checks that glyph outlines recorded once and placed many times replay as the path that drawing
 * each outline directly at its pen would give. One drawing function feeds either a recorder or a
 * reference sink, and the same list of uses is turned into both sides. The tests then compare path
 * points, bounds and painted pixels. A shape must be added before it is placed, and a line begun
 * before glyphs go on it.
 */
#include "core/render/glyphs.hpp"

#include <gtest/gtest.h>

#include "core/raster.hpp"

namespace vx_core::text {
namespace {

constexpr float kSize = 20;

// A glyph-like outline in em units, y up: a contour of lines and quadratic segments, and one
// with a cubic.
void draw_outline(fonts::OutlineSink& sink, float shift = 0) {
  // The shift is in em units and moves the outline sideways, so different shifts give shapes that
  // can be told apart.
  sink.move_to(0.1f + shift, 0);
  sink.line_to(0.6f + shift, 0);
  sink.quad_to(0.7f + shift, 0.35f, 0.55f + shift, 0.7f);
  sink.quad_to(0.3f + shift, 0.8f, 0.1f + shift, 0.6f);
  sink.close();
  sink.move_to(0.2f + shift, 0.2f);
  sink.cubic_to(0.3f + shift, 0.1f, 0.45f + shift, 0.15f, 0.4f + shift, 0.45f);
  sink.line_to(0.25f + shift, 0.4f);
  sink.close();
}

// The same outline appended to one path with its pen at (x, y), the outline's y axis turned
// downwards: the reference the placed shapes must reproduce point for point.
struct PenSink final : fonts::OutlineSink {
  render::Path& path;
  float x, y;
  PenSink(render::Path& p, float px, float py) : path(p), x(px), y(py) {}
  // At pen 3.25 an x of 0.1 em lands on 3.25 + 2 = 5.25. The paths are compared exactly, so even a
  // regrouping of this arithmetic could differ in the last bit.
  float px(float v) const { return x + v * kSize; }
  float py(float v) const { return y - v * kSize; }
  void move_to(float a, float b) override { path.move_to(px(a), py(b)); }
  void line_to(float a, float b) override { path.line_to(px(a), py(b)); }
  void quad_to(float a, float b, float c, float d) override {
    path.quad_to(px(a), py(b), px(c), py(d));
  }
  void cubic_to(float a, float b, float c, float d, float e, float f) override {
    path.cubic_to(px(a), py(b), px(c), py(d), px(e), py(f));
  }
  void close() override { path.close(); }
};

struct Use {
  int line;
  float pen_x;
  bool dropped;  // the shape placed 2.5 px below the baseline
};

constexpr float kBaselines[] = {16.3f, 41.7f, 67.1f};

GlyphPath placed(std::span<const Use> uses) {
  GlyphPath glyphs;
  GlyphPath::Recorder recorder(kSize);
  draw_outline(recorder);
  const std::uint32_t plain = glyphs.add_shape(recorder, 0.0f);
  // One recording serves two shapes. The offset points upwards, so -2.5 puts the shape below the
  // baseline.
  const std::uint32_t dropped = glyphs.add_shape(recorder, -2.5f);
  // Lines are only ever begun in ascending order, so the uses must be sorted by line; a skipped
  // line is still begun.
  int line = -1;
  for (const Use& u : uses) {
    while (line < u.line) glyphs.begin_line(kBaselines[++line]);
    glyphs.place(u.dropped ? dropped : plain, u.pen_x);
  }
  return glyphs;
}

render::Path reference(std::span<const Use> uses) {
  render::Path path;
  for (const Use& u : uses) {
    PenSink sink(path, u.pen_x, kBaselines[u.line] - (u.dropped ? -2.5f : 0.0f));
    draw_outline(sink);
  }
  return path;
}

// At pen 12345.678 neighbouring floats are about 0.001 apart, so the replay has to round its sums
// just as the reference does.
const Use kUses[] = {{0, 3.25f, false}, {0, 17.9f, true},  {0, 12345.678f, false},
                     {1, 0.1f, false},  {1, 61.77f, true}, {2, 40.5f, false}};

TEST(GlyphPathTest, PlacedShapesReplayThePathOfEveryOutline) {
  const GlyphPath glyphs = placed(kUses);
  const render::Path expected = reference(kUses);
  EXPECT_EQ(glyphs.to_path(), expected);
  EXPECT_EQ(glyphs.bounds(), expected.bounds());

  // Onto a context the replay draws exactly what the one path draws.
  Pixmap ours = *Pixmap::create(200, 90), theirs = *Pixmap::create(200, 90);
  const cairo::Matrix turn = cairo::Matrix::translation(30, -20) * cairo::Matrix::rotation(0.3);
  const auto fill = [&](Pixmap& target, const auto& add) {
    ASSERT_TRUE(target.draw([&](cairo::Context& cr) {
      cr.transform(turn);
      add(cr);
      cr.set_source_rgba(0.1, 0.2, 0.9, 0.8);
      cr.fill();
    }));
  };
  fill(ours, [&](cairo::Context& cr) { glyphs.replay(cr); });
  fill(theirs, [&](cairo::Context& cr) { expected.replay(cr); });
  EXPECT_EQ(ours, theirs);
}

TEST(GlyphPathTest, RowsTakeTheLinesThatReachThem) {
  const GlyphPath glyphs = placed(kUses);
  // Lines reach rows 0.97 .. 18.8, 26.4 .. 44.2 and 51.8 .. 67.1 (the dropped shape 2.5 px
  // lower), and twice as far down under the scaling.
  const cairo::Matrix scale = cairo::Matrix::scaling(1, 2);
  struct Case {
    double top, bottom;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {0, 10, {0}},     {18.7, 19, {0}}, {19.5, 24, {}}, {0, 100, {0, 1, 2}}, {45, 51.5, {}},
      {44, 52, {1, 2}}, {52, 53, {2}},   {27, 30, {1}},  {68, 200, {}},       {88, 90, {1}},
      {37.5, 38, {0}},  {134, 135, {2}}, {135, 300, {}},
  };
  for (const Case& c : cases) {
    const bool scaled = c.top > 80 || (c.top > 37 && c.top < 38);
    std::vector<Use> wanted;
    for (const Use& u : kUses) {
      if (std::find(c.lines.begin(), c.lines.end(), u.line) != c.lines.end()) wanted.push_back(u);
    }
    const render::Path want = reference(wanted);
    Pixmap ours = *Pixmap::create(100, 80), theirs = *Pixmap::create(100, 80);
    const auto fill = [](Pixmap& target, const auto& add) {
      ASSERT_TRUE(target.draw([&](cairo::Context& cr) {
        add(cr);
        cr.set_source_rgba(0, 0, 0, 1);
        cr.fill();
      }));
    };
    // The matrix only decides which lines reach the rows. The context itself is not scaled, and a
    // line that is reached is drawn whole, so the reference is replayed without any transform.
    fill(ours, [&](cairo::Context& cr) {
      glyphs.replay_rows(cr, scaled ? scale : cairo::Matrix::identity(), c.top, c.bottom);
    });
    fill(theirs, [&](cairo::Context& cr) { want.replay(cr); });
    EXPECT_EQ(ours, theirs) << c.top << " .. " << c.bottom;
  }
}

TEST(GlyphPathTest, EmptyOutlinesAndManyShapes) {
  GlyphPath glyphs;
  GlyphPath::Recorder empty(kSize);
  // An empty outline uses up no shape number: the first real shape below still gets 0.
  EXPECT_EQ(glyphs.add_shape(empty, 0.0f), GlyphPath::kNoShape);
  glyphs.begin_line(10);
  glyphs.place(GlyphPath::kNoShape, 5);
  EXPECT_TRUE(glyphs.empty());
  EXPECT_FALSE(glyphs.bounds());

  // Past 65,536 shapes the placed glyphs keep the shapes they were given.
  std::vector<std::pair<std::uint32_t, float>> uses;
  render::Path expected;
  for (std::uint32_t i = 0; i < 70'000; ++i) {
    GlyphPath::Recorder r(kSize);
    draw_outline(r, static_cast<float>(i));
    const std::uint32_t shape = glyphs.add_shape(r, 0.0f);
    ASSERT_EQ(shape, i);
    // Places eight shapes, the last being 69993. Cut to 16 bits that number would become 4457,
    // whose outline has another shift, and the paths would differ.
    if (i % 9'999 == 0) {
      glyphs.place(shape, 1.5f);
      PenSink sink(expected, 1.5f, 10);
      draw_outline(sink, static_cast<float>(i));
    }
  }
  EXPECT_EQ(glyphs.to_path(), expected);
}

}  // namespace
}  // namespace vx_core::text
