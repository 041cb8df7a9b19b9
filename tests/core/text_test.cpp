#include "core/render/text.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/render/fonts.hpp"

namespace vx_core::text {
namespace {

// Layout metrics are checked against the built-in faces only, as with
// VANTELORIX_NO_SYSTEM_FONTS, so they do not depend on the machine's fonts.
fonts::FontDatabase& builtin_db() {
  static const std::unique_ptr<fonts::FontDatabase> db =
      fonts::FontDatabase::create({.system_fonts = false, .locale = "en-US"});
  return *db;
}

// A database with the system's fonts when they include `family`; none otherwise.
std::unique_ptr<fonts::FontDatabase> system_db_having(std::string_view family) {
  auto db = fonts::FontDatabase::create({.system_fonts = true, .locale = "en-US"});
  const auto names = db->family_names();
  if (std::find(names.begin(), names.end(), family) == names.end()) return nullptr;
  return db;
}

TextStyle style(float size, TextAlign align = TextAlign::left) {
  TextStyle s;
  s.font.size = size;
  s.align = align;
  return s;
}

TextLayout lay(std::string_view text, const TextStyle& s, bool wrap = false, float width = 0) {
  return layout_with(builtin_db(), text, s, wrap, width);
}

float width_of(std::string_view text, float size = 24) {
  return lay(text, style(size)).width;
}

TEST(TextLayoutTest, FontSizeAndLineSpacingAreClamped) {
  struct Case {
    float size, spacing, line_height;
  };
  const Case cases[] = {
      {0, 1, 1.25f},      {5000, 1, 2500}, {-3, 1, 1.25f}, {NAN, 1, 1.25f}, {24, 10, 4 * 30},
      {24, 0, 0.5f * 30}, {24, 2, 2 * 30}, {24, NAN, 30},  {28, 1, 35},
  };
  for (const Case& c : cases) {
    TextStyle s = style(c.size);
    s.line_spacing = c.spacing;
    const TextLayout l = lay("Ab", s);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_FLOAT_EQ(l.lines[0].height, c.line_height) << c.size << " " << c.spacing;
    EXPECT_FLOAT_EQ(l.height, c.line_height);
  }
  EXPECT_NEAR(width_of("Ab", 5000) / width_of("Ab", 2000), 1.0, 1e-4);
}

TEST(TextLayoutTest, EmptyTextIsOneLineASpaceWide) {
  const TextLayout l = lay("", style(24));
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_FLOAT_EQ(l.height, 30);
  EXPECT_GT(l.width, 0);
  EXPECT_FLOAT_EQ(l.width, width_of(" "));
  EXPECT_FALSE(l.glyph_path.has_value());
  EXPECT_TRUE(l.items.empty());
}

TEST(TextLayoutTest, HardLineBreaksMakeLines) {
  const TextLayout l = lay("ab\ncd\r\nef\rgh", style(20));
  ASSERT_EQ(l.lines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(l.lines[i].top, 25.0f * static_cast<float>(i));
    EXPECT_GT(l.lines[i].width, 0);
  }
  EXPECT_FLOAT_EQ(l.height, 100);

  const TextLayout trailing = lay("ab\n", style(20));
  ASSERT_EQ(trailing.lines.size(), 2u);
  EXPECT_FLOAT_EQ(trailing.lines[1].width, 0);
  EXPECT_FLOAT_EQ(trailing.lines[1].start_x, 0);
  EXPECT_FLOAT_EQ(trailing.width, trailing.lines[0].width);
}

TEST(TextLayoutTest, WrapsAtWordsAndHangsTheSpace) {
  const float two_words = width_of("alpha beta");
  const TextLayout l = lay("alpha beta gamma", style(24), true, two_words + 1);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_NEAR(l.lines[0].width, two_words, 0.01);
  EXPECT_NEAR(l.lines[1].width, width_of("gamma"), 0.01);
  EXPECT_FLOAT_EQ(l.lines[1].top, 30);
  EXPECT_NEAR(l.width, two_words, 0.01);

  // Without wrapping the width is ignored.
  EXPECT_EQ(lay("alpha beta gamma", style(24), false, 10).lines.size(), 1u);
}

TEST(TextLayoutTest, WrapWidthIsAtLeastTheFontSize) {
  const TextLayout narrow = lay("a b c d", style(24), true, 5);
  const TextLayout at_size = lay("a b c d", style(24), true, 24);
  ASSERT_EQ(narrow.lines.size(), at_size.lines.size());
  for (std::size_t i = 0; i < narrow.lines.size(); ++i) {
    EXPECT_FLOAT_EQ(narrow.lines[i].width, at_size.lines[i].width);
    EXPECT_LE(narrow.lines[i].width, 24);
  }
  EXPECT_GT(narrow.lines.size(), 1u);
  // A NaN width wraps at the font size too.
  EXPECT_EQ(lay("a b c d", style(24), true, NAN).lines.size(), narrow.lines.size());
}

TEST(TextLayoutTest, BreaksInsideAWordOnlyWhenItIsWiderThanTheLine) {
  const std::string word = "abcdefghijklmnopqrstuvwxyz";
  const TextLayout l = lay("ab " + word, style(24), true, 100);
  ASSERT_GT(l.lines.size(), 3u);
  EXPECT_NEAR(l.lines[0].width, width_of("ab"), 0.01);  // the word moves to its own lines
  float total = 0;
  for (std::size_t i = 1; i < l.lines.size(); ++i) {
    EXPECT_LE(l.lines[i].width, 100.01);
    EXPECT_GT(l.lines[i].width, 0);
    total += l.lines[i].width;
  }
  EXPECT_NEAR(total, width_of(word), 2.0);  // kerning across the breaks is lost
}

TEST(TextLayoutTest, AlignmentPlacesLines) {
  // Without wrapping the widest line sets the width.
  const float narrow = width_of("ab"), wide = width_of("wide line");
  const TextLayout right = lay("ab\nwide line", style(24, TextAlign::right));
  EXPECT_NEAR(right.width, wide, 0.01);
  EXPECT_NEAR(right.lines[0].start_x, wide - narrow, 0.01);
  EXPECT_NEAR(right.lines[1].start_x, 0, 0.01);
  const TextLayout center = lay("ab\nwide line", style(24, TextAlign::center));
  EXPECT_NEAR(center.lines[0].start_x, (wide - narrow) / 2, 0.01);
  const TextLayout left = lay("ab\nwide line", style(24, TextAlign::left));
  EXPECT_FLOAT_EQ(left.lines[0].start_x, 0);
  // With wrapping the lines are placed within the wrap width.
  const TextLayout boxed = lay("ab", style(24, TextAlign::center), true, 300);
  EXPECT_NEAR(boxed.lines[0].start_x, (300 - narrow) / 2, 0.01);
  EXPECT_NEAR(boxed.width, narrow, 0.01);
  const auto bounds = boxed.glyph_path->bounds();
  ASSERT_TRUE(bounds);
  EXPECT_GT(bounds->left, boxed.lines[0].start_x - 1);
}

TEST(TextLayoutTest, UnderlineAndStrikeThroughBars) {
  TextStyle s = style(28);
  s.font.underline = true;
  s.font.strikethrough = true;
  const TextLayout l = lay("Hello\n\nworld", s);
  ASSERT_EQ(l.lines.size(), 3u);
  ASSERT_EQ(l.decorations.size(), 4u);  // none on the empty line
  const Decoration& under = l.decorations[0];
  const Decoration& strike = l.decorations[1];
  EXPECT_NEAR(under.bottom - under.top, 2.0, 1e-4);
  EXPECT_NEAR(under.top - strike.top, 0.42 * 28, 1e-3);  // 0.12 d below, 0.3 d above
  EXPECT_NEAR(under.left, l.lines[0].start_x, 1e-4);
  EXPECT_NEAR(under.right, l.lines[0].width, 1e-3);
  EXPECT_GT(l.decorations[2].top, l.lines[2].top);
  // The underline lies below the glyphs' baseline: under the bottom of "H".
  const auto bounds = lay("H", style(28)).glyph_path->bounds();
  EXPECT_NEAR(under.top - bounds->bottom, 0.12 * 28, 0.05);

  TextStyle small = style(7);
  small.font.underline = true;
  const TextLayout t = lay("x", small);
  ASSERT_EQ(t.decorations.size(), 1u);
  EXPECT_NEAR(t.decorations[0].bottom - t.decorations[0].top, 1.0f, 1e-5);
}

TEST(TextLayoutTest, BarsFollowAlignedLines) {
  // Each line's underline and strike-through run under its glyphs wherever alignment puts
  // them, wrapped in a box or aligned to the widest line.
  TextStyle s = style(24);
  s.font.underline = true;
  s.font.strikethrough = true;
  const std::string text = "ab\nwide line\nmid";
  for (const TextAlign align : {TextAlign::left, TextAlign::center, TextAlign::right}) {
    s.align = align;
    for (const bool wrap : {false, true}) {
      const TextLayout l = lay(text, s, wrap, 300);
      const float container = wrap ? 300 : l.width;
      ASSERT_EQ(l.lines.size(), 3u);
      ASSERT_EQ(l.decorations.size(), 6u);
      for (std::size_t i = 0; i < 3; ++i) {
        const LineBox& line = l.lines[i];
        const float free = container - line.width;
        const float shift = align == TextAlign::left     ? 0
                            : align == TextAlign::center ? free / 2
                                                         : free;
        EXPECT_NEAR(line.start_x, shift, 0.01) << i;
        for (const Decoration& bar : {l.decorations[2 * i], l.decorations[2 * i + 1]}) {
          EXPECT_NEAR(bar.left, shift, 0.01) << i;
          EXPECT_NEAR(bar.right, shift + line.width, 0.01) << i;
        }
      }
    }
  }
}

TEST(TextLayoutTest, GlyphsFormOnePathInsideTheLineBox) {
  const TextLayout l = lay("Hello, world", style(40));
  ASSERT_TRUE(l.glyph_path);
  EXPECT_GE(l.glyph_path->to_path().subpath_count(), 10u);
  const auto b = l.glyph_path->bounds();
  ASSERT_TRUE(b);
  EXPECT_GE(b->left, 0);
  EXPECT_GE(b->top, 0);
  EXPECT_LE(b->bottom, 50);
  EXPECT_LE(b->right, l.width + 1);
  EXPECT_TRUE(l.items.empty());
}

TEST(TextLayoutTest, StyleSelectsTheFace) {
  TextStyle bold = style(24);
  bold.font.bold = true;
  EXPECT_GT(lay("Hello", bold).width, width_of("Hello") + 1);
  TextStyle italic = style(24);
  italic.font.italic = true;
  EXPECT_NE(lay("Hello", italic).glyph_path->to_path(),
            lay("Hello", style(24)).glyph_path->to_path());
  TextStyle generic = style(24);
  generic.font.family = "SANS-SERIF";
  EXPECT_EQ(lay("Hello", generic).glyph_path->to_path(),
            lay("Hello", style(24)).glyph_path->to_path());
}

TEST(TextLayoutTest, RightToLeftRunsAreReordered) {
  // A right-to-left override shows "ab" as "ba".
  const TextLayout overridden =
      lay("\u202E"
          "ab",
          style(30));
  const TextLayout plain = lay("ba", style(30));
  ASSERT_TRUE(overridden.glyph_path && plain.glyph_path);
  const auto a = overridden.glyph_path->bounds(), b = plain.glyph_path->bounds();
  EXPECT_NEAR(a->left, b->left, 0.01);
  EXPECT_NEAR(a->right, b->right, 0.01);
  EXPECT_NEAR(overridden.width, plain.width, 0.01);
}

// The glyph outlines of two layouts agree point by point.
void expect_same_glyphs(const TextLayout& a, const TextLayout& b, const std::string& what) {
  ASSERT_TRUE(a.glyph_path && b.glyph_path) << what;
  const render::Path path_a = a.glyph_path->to_path(), path_b = b.glyph_path->to_path();
  ASSERT_EQ(path_a.verbs().size(), path_b.verbs().size()) << what;
  const auto pa = path_a.points(), pb = path_b.points();
  ASSERT_EQ(pa.size(), pb.size()) << what;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    ASSERT_NEAR(pa[i].x, pb[i].x, 0.01) << what << " point " << i;
    ASSERT_NEAR(pa[i].y, pb[i].y, 0.01) << what << " point " << i;
  }
  ASSERT_EQ(a.lines.size(), b.lines.size()) << what;
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    EXPECT_NEAR(a.lines[i].width, b.lines[i].width, 0.01) << what << " line " << i;
  }
}

TEST(TextLayoutTest, BidiLinesWithSeveralRuns) {
  // Right-to-left overrides (U+202E ... U+202C) over letters that do not kern. Inside an
  // override the Latin and Greek letters are two runs of one right-to-left stretch, which is
  // shown as the letters reversed; wrapped, each line shows its own part reversed.
  struct Case {
    const char* text;
    const char* first_line;  // wraps just wider than this text; none: no wrapping
    const char* shown;
  };
  const Case cases[] = {
      {"ab\u202Enm\u03B9\u03B7\u202Chi", nullptr, "ab\u03B7\u03B9mnhi"},
      {"hi \u202Enm\u03B7 il\u202C nu \u202Eum\u202C", nullptr, "hi li \u03B7mn nu mu"},
      {"\u202Enm hi lu\u202C", "nm hi", "ih mn\nul"},
      {"nu \u202Enm hi lu ni\u202C hn", "nu nm hi", "nu ih mn\nin ul hn"},
  };
  for (const Case& c : cases) {
    const bool wrap = c.first_line != nullptr;
    const float width = wrap ? width_of(c.first_line, 30) + 1 : 0;
    expect_same_glyphs(lay(c.text, style(30), wrap, width), lay(c.shown, style(30)), c.text);
  }
}

TEST(TextLayoutTest, ARepeatedOutlineIsKeptOnce) {
  // A repeated word costs a few bytes per glyph, not its outline's points again.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "outline ";
  const TextLayout l = lay(text, style(24), true, 400);
  ASSERT_TRUE(l.glyph_path);
  EXPECT_EQ(l.glyph_path->to_path().subpath_count(), 2000u * 10);
  EXPECT_LT(l.glyph_path->footprint(), 2000u * 7 * 8 + l.lines.size() * 64);
}

TEST(TextLayoutTest, ControlCharactersAndInvalidUtf8) {
  const TextLayout l =
      lay("a\xff\xfe"
          "b",
          style(24));
  EXPECT_EQ(l.lines.size(), 1u);
  EXPECT_GT(l.width, width_of("ab"));  // replaced, not dropped
  // A tab is as wide as a space; other controls draw no missing-glyph box.
  EXPECT_FLOAT_EQ(width_of("a\tb"), width_of("a b"));
  EXPECT_EQ(lay("a\x01\x7f"
                "b",
                style(24))
                .glyph_path->to_path(),
            lay("ab", style(24)).glyph_path->to_path());
}

TEST(TextLayoutCacheTest, SharesLayoutsAndClearsPastTheBound) {
  TextStyle s = style(17.5f);
  const auto first = layout_to_path("cached text", s, true, 200);
  EXPECT_EQ(layout_to_path("cached text", s, true, 200), first);
  // Width below 1 counts as 1 in the key.
  EXPECT_EQ(layout_to_path("cached text", s, true, 0.25f),
            layout_to_path("cached text", s, true, 1));
  // Colour, vertical alignment and outline are not part of the key.
  TextStyle recoloured = s;
  recoloured.color = kWhite;
  recoloured.valign = VAlign::bottom;
  recoloured.outline = Stroke{kBlack, 3, DashStyle::solid};
  EXPECT_EQ(layout_to_path("cached text", recoloured, true, 200), first);
  TextStyle bigger = s;
  bigger.font.size = 18;
  EXPECT_NE(layout_to_path("cached text", bigger, true, 200), first);
  // Line spacing and wrap width are in the key: layouts differing only there are not shared.
  TextStyle spaced = s;
  spaced.line_spacing = 1.5f;
  const auto spaced_layout = layout_to_path("cached text", spaced, true, 200);
  EXPECT_NE(spaced_layout, first);
  EXPECT_FLOAT_EQ(spaced_layout->lines[0].height, 1.5f * first->lines[0].height);
  const auto narrow = layout_to_path("cached text", s, true, 60);
  EXPECT_NE(narrow, first);
  EXPECT_GT(narrow->lines.size(), first->lines.size());

  std::size_t largest = 0;
  bool cleared = false;
  for (int i = 0; i < 600; ++i) {
    const std::size_t before = layout_cache_size();
    layout_to_path("entry " + std::to_string(i), s, false, 0);
    const std::size_t after = layout_cache_size();
    largest = std::max(largest, after);
    cleared = cleared || after < before;
  }
  EXPECT_TRUE(cleared);
  EXPECT_LE(largest, 513u);
}

TEST(TextLayoutCacheTest, ConcurrentLayoutsAgree) {
  std::vector<std::shared_ptr<const TextLayout>> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&results, t] {
      for (int i = 0; i < 30; ++i) {
        results[t] = layout_to_path("shared " + std::to_string(i % 7), style(21), true, 90);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r->lines.size(), results[0]->lines.size());
  EXPECT_FLOAT_EQ(results[0]->width, results[3]->width);
}

// The leftmost inked column of a row.
int leftmost(const Pixmap& p, std::uint32_t y) {
  for (std::uint32_t x = 0; x < p.width(); ++x) {
    if (p.pixel(x, y).a > 64) return static_cast<int>(x);
  }
  return -1;
}

TEST(TextPaintTest, OutlineIsAStrokeOfTwiceItsWidthUnderTheFill) {
  const TextLayout l = lay("I", style(60));
  const auto bounds = l.glyph_path->bounds();
  const std::uint32_t row = static_cast<std::uint32_t>((bounds->top + bounds->bottom) / 2) + 10;
  auto paint = [&](std::optional<Stroke> outline) {
    Pixmap p = *Pixmap::create(60, 90);
    draw_layout(p, l, 10, 10, cairo::Matrix::identity(), Color::hex(0xFF0000), outline, 1);
    return p;
  };
  const Pixmap plain = paint(std::nullopt);
  const Pixmap outlined = paint(Stroke{Color::hex(0x0000FF), 2, DashStyle::solid});
  const int fill_left = leftmost(plain, row);
  ASSERT_GE(fill_left, 0);
  EXPECT_NEAR(fill_left, bounds->left + 10, 1);
  EXPECT_NEAR(leftmost(outlined, row), fill_left - 2, 1);
  // The fill covers the inner half of the stroke: the stem's middle stays red.
  const auto mid = static_cast<std::uint32_t>((bounds->left + bounds->right) / 2 + 10);
  EXPECT_EQ(outlined.pixel(mid, row), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(outlined.pixel(static_cast<std::uint32_t>(fill_left - 1), row).b,
            outlined.pixel(static_cast<std::uint32_t>(fill_left - 1), row).a);
}

TEST(TextPaintTest, OpacityScalesAlphaAndTransformPlaces) {
  const TextLayout l = lay("I", style(60));
  const auto bounds = l.glyph_path->bounds();
  Pixmap p = *Pixmap::create(80, 90);
  draw_layout(p, l, 0, 0, cairo::Matrix::translation(20, 5), Color::hex(0x000000), std::nullopt,
              0.5f);
  const auto x = static_cast<std::uint32_t>((bounds->left + bounds->right) / 2 + 20);
  const auto y = static_cast<std::uint32_t>((bounds->top + bounds->bottom) / 2 + 5);
  EXPECT_NEAR(p.pixel(x, y).a, 128, 1);
  EXPECT_EQ(p.pixel(x - 20, y).a, 0);
  // A singular transform draws nothing.
  Pixmap q = *Pixmap::create(80, 90);
  draw_layout(q, l, 0, 0, cairo::Matrix::scaling(0, 1), kBlack, std::nullopt, 1);
  EXPECT_EQ(q, *Pixmap::create(80, 90));
}

TEST(TextPaintTest, BandedPaintingMatchesOnePass) {
  std::string text;
  for (int i = 0; i < 14; ++i) text += "Line " + std::to_string(i) + " of the box, wrapped\n";
  const TextLayout l = lay(text, style(19), true, 200);
  ASSERT_GT(l.height, 256);
  const cairo::Matrix turn = cairo::Matrix::translation(20, 10) * cairo::Matrix::rotation(0.1);
  const Stroke outline{kWhite, 1.5f, DashStyle::solid};
  Pixmap banded = *Pixmap::create(260, 420);
  draw_layout(banded, l, 3, 4, turn, Color::hex(0x2040FF), outline, 0.8f);
  Pixmap whole = *Pixmap::create(260, 420);
  ASSERT_TRUE(whole.draw([&](cairo::Context& cr) {
    draw_layout(cr, l, 3, 4, turn, Color::hex(0x2040FF), outline, 0.8f);
  }));
  EXPECT_EQ(banded, whole);
}

TEST(TextPaintTest, RenderToPixmapFitsTheLayout) {
  TextStyle s = style(32);
  s.color = Color::hex(0x1F7AEB);
  const auto l = layout_to_path("Fit me", s, false, 0);
  const auto p = render_to_pixmap("Fit me", s);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width(), static_cast<std::uint32_t>(std::ceil(l->width)) + 2);
  EXPECT_EQ(p->height(), static_cast<std::uint32_t>(std::ceil(l->height)) + 2);
  bool inked = false;
  for (std::uint32_t y = 0; y < p->height(); ++y) {
    for (std::uint32_t x = 0; x < p->width(); ++x) inked = inked || p->pixel(x, y).a == 255;
  }
  EXPECT_TRUE(inked);
  // Too large for any pixmap: none, not a huge allocation.
  TextStyle huge = style(1e9f);
  EXPECT_FALSE(render_to_pixmap(std::string(20000, 'W'), huge));
}

TEST(TextPaintTest, ColourEmojiBecomesAPicture) {
  const auto db = system_db_having("Noto Color Emoji");
  if (!db) GTEST_SKIP() << "no colour emoji font installed";
  const TextLayout l = layout_with(*db, "a\U0001F600", style(40), false, 0);
  ASSERT_EQ(l.items.size(), 1u);
  const GlyphPicture& pic = l.items[0];
  EXPECT_EQ(pic.kind, GlyphPicture::Kind::color);
  EXPECT_GT(pic.w, 30);
  EXPECT_LT(pic.w, 60);
  EXPECT_GT(pic.x, l.lines[0].start_x);
  EXPECT_TRUE(l.glyph_path);  // the "a"

  Pixmap p = *Pixmap::create(100, 60);
  draw_layout(p, l, 0, 0, cairo::Matrix::identity(), kBlack, std::nullopt, 1);
  // The face is drawn in its own colours, not the text colour.
  bool coloured = false;
  for (std::uint32_t y = 0; y < p.height(); ++y) {
    for (std::uint32_t x = 0; x < p.width(); ++x) {
      const Rgba8 c = p.pixel(x, y);
      coloured = coloured || (c.a > 200 && c.r > 150 && c.b < 100);
    }
  }
  EXPECT_TRUE(coloured);

  // Every use of one glyph shares one picture.
  const TextLayout repeated =
      layout_with(*db, "\U0001F600 \U0001F600\n\U0001F600", style(40), false, 0);
  ASSERT_EQ(repeated.items.size(), 3u);
  EXPECT_NE(repeated.items[0].x, repeated.items[1].x);
  EXPECT_EQ(repeated.items[0].pixels, repeated.items[1].pixels);
  EXPECT_EQ(repeated.items[0].pixels, repeated.items[2].pixels);
}

}  // namespace
}  // namespace vx_core::text

namespace vx_core::text {
namespace {

TEST(TextSystemFontsTest, ABaseAndItsMarkComeFromOneFace) {
  const auto db = system_db_having("DejaVu Sans");
  if (!db) GTEST_SKIP() << "DejaVu Sans is not installed";
  // "a" with U+031F below: drawn as DejaVu Sans draws it (the mark takes no advance), not as
  // the default family's "a" followed by a missing-glyph box.
  TextStyle dejavu = style(30);
  dejavu.font.family = "DejaVu Sans";
  const TextLayout marked = layout_with(*db, "a\u031F", style(30), false, 0);
  const TextLayout reference = layout_with(*db, "a\u031F", dejavu, false, 0);
  EXPECT_FLOAT_EQ(marked.width, reference.width);
  // The same outlines; the baseline differs, as the line also holds the default family's metrics.
  ASSERT_TRUE(marked.glyph_path && reference.glyph_path);
  EXPECT_EQ(marked.glyph_path->to_path().verbs().size(),
            reference.glyph_path->to_path().verbs().size());
  EXPECT_FLOAT_EQ(marked.glyph_path->bounds()->width(), reference.glyph_path->bounds()->width());
  EXPECT_FLOAT_EQ(marked.glyph_path->bounds()->height(), reference.glyph_path->bounds()->height());
  EXPECT_FLOAT_EQ(marked.width, layout_with(*db, "a", dejavu, false, 0).width);
}

// The box of a path's last contour.
render::PathBounds last_contour_box(const render::Path& path) {
  const auto verbs = path.verbs();
  const auto points = path.points();
  std::size_t first = 0, p = 0;
  for (const render::PathVerb v : verbs) {
    if (v == render::PathVerb::move) first = p;
    p += v == render::PathVerb::cubic ? 3 : v == render::PathVerb::close ? 0 : 1;
  }
  render::PathBounds b{points[first].x, points[first].y, points[first].x, points[first].y};
  for (std::size_t i = first; i < points.size(); ++i) {
    b.top = std::min(b.top, points[i].y);
    b.bottom = std::max(b.bottom, points[i].y);
  }
  return b;
}

TEST(TextSystemFontsTest, OneGlyphAtTwoOffsets) {
  const auto db = system_db_having("DejaVu Sans");
  if (!db) GTEST_SKIP() << "DejaVu Sans is not installed";
  // DejaVu Sans sets the dot below lower under "q" than under "Q": one glyph at two offsets,
  // each use at its own.
  TextStyle dejavu = style(40);
  dejavu.font.family = "DejaVu Sans";
  const auto dot = [&](std::string_view text) {
    return last_contour_box(layout_with(*db, text, dejavu, false, 0).glyph_path->to_path());
  };
  const render::PathBounds alone = dot("Q\u0323"), after = dot("q\u0323Q\u0323");
  EXPECT_FLOAT_EQ(after.top, alone.top);
  EXPECT_FLOAT_EQ(after.bottom, alone.bottom);
  EXPECT_GT(dot("q\u0323").top, alone.top + 4);
}

TEST(TextSystemFontsTest, FamiliesPreferNormalStretch) {
  const auto db = system_db_having("DejaVu Sans");
  if (!db) GTEST_SKIP() << "DejaVu Sans is not installed";
  TextStyle normal;
  normal.font.family = "DejaVu Sans";
  TextStyle condensed = normal;
  condensed.font.family = "DejaVu Sans Condensed";
  const float wide = layout_with(*db, "Stretch", normal, false, 0).width;
  const float narrow = layout_with(*db, "Stretch", condensed, false, 0).width;
  EXPECT_GT(wide, narrow * 1.05f);
  // A family nobody has falls to fontconfig's substitute, still a real face.
  TextStyle missing = normal;
  missing.font.family = "No Such Family 123";
  EXPECT_TRUE(layout_with(*db, "Stretch", missing, false, 0).glyph_path);
}

// The columns of a pixmap that hold ink, as a share of its width.
float inked_share(const Pixmap& pm) {
  std::uint32_t inked = 0;
  for (std::uint32_t x = 0; x < pm.width(); ++x) {
    for (std::uint32_t y = 0; y < pm.height(); ++y) {
      if (pm.data()[(std::size_t{y} * pm.width() + x) * 4 + 3] > 0) {
        ++inked;
        break;
      }
    }
  }
  return static_cast<float>(inked) / static_cast<float>(pm.width());
}

TEST(TextSystemFontsTest, EveryPackagedFamilyDrawsItsText) {
  // The families of the packages the project installs, each in its four styles and two
  // sizes. Nimbus Sans and the others that come as both Type 1 and OpenType files drew
  // nothing; the symbol faces, which lack Latin letters, drew nothing of the fallback either.
  const auto db = fonts::FontDatabase::create({.system_fonts = true, .locale = "en-US"});
  const auto names = db->family_names();
  const char* const families[] = {
      "Nimbus Sans",
      "Nimbus Sans Narrow",
      "Nimbus Mono PS",
      "Nimbus Roman",
      "URW Gothic",
      "URW Bookman",
      "C059",
      "P052",
      "Z003",
      "D050000L",
      "Standard Symbols PS",
      "DejaVu Sans",
      "DejaVu Serif",
      "DejaVu Sans Mono",
      "Inter",
  };
  for (const char* family : families) {
    ASSERT_NE(std::find(names.begin(), names.end(), family), names.end())
        << family << " is not installed (scripts/packages.txt)";
    for (const float size : {12.0f, 24.0f}) {
      for (const int variant : {0, 1, 2, 3}) {
        TextStyle s = style(size);
        s.font.family = family;
        s.font.bold = (variant & 1) != 0;
        s.font.italic = (variant & 2) != 0;
        const TextLayout l = layout_with(*db, "Hamburgefonstiv 0123", s, false, 0);
        vx::Result<Pixmap> pm = Pixmap::create(static_cast<std::uint32_t>(std::ceil(l.width)) + 2,
                                               static_cast<std::uint32_t>(std::ceil(l.height)) + 2);
        ASSERT_TRUE(pm);
        draw_layout(*pm, l, 1, 1, cairo::Matrix::identity(), Color{0, 0, 0, 255}, std::nullopt, 1);
        // Nineteen glyphs and a space: most columns carry ink.
        EXPECT_GT(inked_share(*pm), 0.6f) << family << " " << size << " px, variant " << variant;
      }
    }
  }
}

}  // namespace
}  // namespace vx_core::text
