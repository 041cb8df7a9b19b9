// The document model's value tables, row by row: tool prototypes, named quick styles, themes
// and effect presets; style copying and recolouring over every object kind; which object a
// hit test picks and where step numbering starts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document.hpp"
#include "core/style.hpp"

// The kind tables name only the fields a rule reads; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vx_core {
namespace {

// Compares the model's tables and rules with copies written out by hand, so that a changed default
// fails here by name. The first tests build the expected prototypes, quick styles, themes and
// effect presets and compare them whole, order and number included. The style and recolour tests
// then run one row or more for each object kind, checking against the variant's size that none was
// left out. The last two build small documents whose stacking order decides the answer. Quick
// styles are derived from the prototypes and from the recolouring rule, so a fault in either can
// show up there as well.
const Color kRed = Color::hex(0xEF3B2D);
const Color kYellow = Color::hex(0xFFE12B);
const Color kBlue = Color::hex(0x1F7AEB);
const Color kDark = Color::hex(0x2B2B2B);
// The shadow expected of the arrow, callout and step prototypes, and also the one a target wears
// before a style replaces it.
const Shadow kStandard{Color{0, 0, 0, 110}, 3, 3, 6};

// Leaves the other members at their defaults, so that a comparison of whole objects also catches a
// prototype with, say, an unexpected opacity or rotation.
Object object(ObjectKind kind, std::optional<Shadow> shadow = std::nullopt) {
  Object o;
  o.kind = std::move(kind);
  o.shadow = shadow;
  return o;
}

// Fixes the font family, the line spacing and the three font flags after bold, which the text and
// callout prototypes share.
TextStyle text_style(float size, bool bold, Color color, TextAlign align, VAlign valign,
                     std::optional<Stroke> outline) {
  TextStyle s;
  s.font = FontSpec{"Inter", size, bold, false, false, false};
  s.color = color;
  s.align = align;
  s.valign = valign;
  s.outline = outline;
  s.line_spacing = 1.0f;
  return s;
}

TEST(DocumentRules, EveryPrototypeIsTheToolsRow) {
  const Rect r{0, 0, 120, 60};
  // Fields are given by position, in the order of their declaration, so a field inserted in the
  // middle of one of these types shifts the values after it.
  const std::vector<std::pair<Tool, Object>> rows = {
      {Tool::arrow, object(ArrowObj{{0, 0},
                                    {120, 0},
                                    std::nullopt,
                                    {kRed, 8, DashStyle::solid},
                                    ArrowHead::none,
                                    ArrowHead::arrow,
                                    2.4f,
                                    ArrowStyle::tapered},
                           kStandard)},
      {Tool::line, object(ArrowObj{{0, 0},
                                   {120, 0},
                                   std::nullopt,
                                   {kRed, 4, DashStyle::solid},
                                   ArrowHead::none,
                                   ArrowHead::none,
                                   3.0f,
                                   ArrowStyle::uniform})},
      {Tool::text, object(TextObj{r, "",
                                  text_style(28, true, kRed, TextAlign::left, VAlign::top,
                                             Stroke{kWhite, 2, DashStyle::solid}),
                                  std::nullopt, std::nullopt, 6, 0, true})},
      {Tool::callout, object(CalloutObj{CalloutShape::rounded_rectangle,
                                        r,
                                        {},
                                        0.3f,
                                        "",
                                        text_style(22, false, kWhite, TextAlign::center,
                                                   VAlign::middle, std::nullopt),
                                        Paint{paint::Solid{kRed}},
                                        std::nullopt,
                                        10,
                                        12},
                             kStandard)},
      {Tool::shape, object(ShapeObj{ShapeKind::rounded_rectangle, r, std::nullopt,
                                    Stroke{kRed, 6, DashStyle::solid}, 10})},
      {Tool::stamp, object(StampObj{{0, 0, 64, 64}, stamp_source::Builtin{"check"}, std::nullopt})},
      {Tool::blur, object(BlurObj{r, AreaShape::rectangle, blur_mode::Pixelate{}, 35, false})},
      {Tool::simplify, object(SimplifyObj{r, SimplifyKind::text_bar, Color::hex(0xC7CDD6)})},
      {Tool::step, object(StepObj{{20, 20},
                                  40,
                                  1,
                                  StepSequence::numbers,
                                  StepShape::circle,
                                  paint::Solid{kRed},
                                  kWhite,
                                  Stroke{kWhite, 2, DashStyle::solid},
                                  std::nullopt},
                          kStandard)},
      {Tool::magnify,
       object(MagnifyObj{
           {0, 0, 120, 120}, AreaShape::ellipse, 2.0f, Stroke{kDark, 3, DashStyle::solid}})},
      {Tool::spotlight,
       object(SpotlightObj{r, AreaShape::rounded_rectangle, Color{0, 0, 0, 130}, 0, std::nullopt})},
      {Tool::pen, object(PenObj{{}, {kRed, 5, DashStyle::solid}, true})},
      {Tool::highlighter,
       object(HighlighterObj{HighlighterMode::rectangle, {}, Color::hex_alpha(0xFFE12BC8), 24})},
  };
  // Counts the tools that have a prototype at all. A new drawing tool without a row makes this
  // number exceed the 13 rows, which the loop over the rows alone wouldn't notice.
  std::size_t drawing = 0;
  for (Tool t : tool::all()) drawing += object_kind::default_for_tool(t).has_value() ? 1 : 0;
  EXPECT_EQ(drawing, rows.size());
  for (const auto& [t, expected] : rows) {
    // Compares the optional itself, so a tool that lost its prototype fails the check instead of
    // being dereferenced.
    EXPECT_EQ(object_kind::default_for_tool(t), expected) << tool::name(t);
  }
}

TEST(DocumentRules, EveryNamedQuickStyleIsItsRow) {
  // The base colour is the first colour given; blue makes every use of it visible.
  const Color b = kBlue;
  // The base colour with alpha 220, as the filled shape and the star use it.
  const Color filled{b.r, b.g, b.b, 220};
  // Dereferences without a check, so it may be called only for tools that have a prototype.
  const auto proto = [](Tool t) { return *object_kind::default_for_tool(t); };
  // Starts from the arrow prototype, so its points, head scale and shadow carry over into each
  // variant; only style, width, colour and heads are replaced.
  const auto arrow = [&](ArrowStyle style, float width, ArrowHead s, ArrowHead e) {
    Object o = proto(Tool::arrow);
    auto& k = std::get<ArrowObj>(o.kind);
    k.style = style;
    k.stroke.width = width;
    k.stroke.color = b;
    k.start_head = s;
    k.end_head = e;
    return o;
  };
  // Applies one edit to a fresh copy of a tool's prototype. What the edit doesn't touch is thereby
  // expected to equal the prototype.
  const auto change = [&](Tool t, auto edit) {
    Object o = proto(t);
    edit(o.kind);
    return o;
  };
  // Changes the outline shape alone. The fill stays the prototype's red, so Box, Oval and Pill are
  // expected not to take the blue given.
  const auto callout = [&](CalloutShape shape) {
    return change(Tool::callout, [&](ObjectKind& k) { std::get<CalloutObj>(k).shape = shape; });
  };
  // An empty fill leaves the prototype's, which has none. The flag decides between a stroke
  // recoloured at its width of 6 and no stroke at all, so Frame is a blue outline and Star a fill
  // without one.
  const auto shape = [&](ShapeKind s, std::optional<Paint> fill, bool stroke) {
    return change(Tool::shape, [&](ObjectKind& k) {
      auto& sh = std::get<ShapeObj>(k);
      sh.shape = s;
      if (fill) sh.fill = fill;
      if (stroke) {
        sh.stroke->color = b;
      } else {
        sh.stroke.reset();
      }
    });
  };
  // The control point lies halfway along the arrow from 0 to 120 and 50 above it, which gives the
  // bend. The prototype's tapered style and width 8 stay as they are.
  Object curved = arrow(ArrowStyle::tapered, 8, ArrowHead::none, ArrowHead::swept);
  std::get<ArrowObj>(curved.kind).control = Point{60, -50};
  // Turns the text prototype inside out: the colour given moves to the background, and the text
  // becomes white, no longer bold and without its outline.
  Object label = change(Tool::text, [&](ObjectKind& k) {
    auto& t = std::get<TextObj>(k);
    t.style.color = kWhite;
    t.style.outline.reset();
    t.style.font.bold = false;
    t.background = paint::Solid{b};
    t.corner_radius = 6;
  });
  // Here the colour given goes to the stroke only; the bubble is white, so its text has to be dark
  // rather than the prototype's white.
  Object cloud = change(Tool::callout, [&](ObjectKind& k) {
    auto& c = std::get<CalloutObj>(k);
    c.shape = CalloutShape::cloud;
    c.fill = paint::Solid{kWhite};
    c.text_style.color = kDark;
    c.stroke = Stroke{b, 3, DashStyle::solid};
  });
  // Without a fill there is nothing for white text to stand on, so the text takes the same colour
  // as the line.
  Object underline = change(Tool::callout, [&](ObjectKind& k) {
    auto& c = std::get<CalloutObj>(k);
    c.shape = CalloutShape::underline;
    c.fill.reset();
    c.text_style.color = b;
    c.stroke = Stroke{b, 3, DashStyle::solid};
  });
  const auto blur = [&](BlurMode m) {
    return change(Tool::blur, [&](ObjectKind& k) { std::get<BlurObj>(k).mode = m; });
  };
  const auto simplify = [&](SimplifyKind s) {
    return change(Tool::simplify, [&](ObjectKind& k) { std::get<SimplifyObj>(k).kind = s; });
  };
  // Takes an edit of the step itself and unwraps the kind for it. Colours aren't touched, so the
  // three step styles keep the prototype's red.
  const auto step = [&](auto edit) {
    return change(Tool::step, [&](ObjectKind& k) { edit(std::get<StepObj>(k)); });
  };
  struct Row {
    Tool tool;
    std::string name;
    Object proto;
  };
  // Rows of one tool stand in the order in which the styles are offered, since they are compared
  // by position below.
  const std::vector<Row> rows = {
      {Tool::arrow, "Classic", arrow(ArrowStyle::uniform, 5, ArrowHead::none, ArrowHead::arrow)},
      {Tool::arrow, "Double", arrow(ArrowStyle::uniform, 5, ArrowHead::arrow, ArrowHead::arrow)},
      {Tool::arrow, "Curved", curved},
      {Tool::arrow, "Sketch", arrow(ArrowStyle::sketch, 8, ArrowHead::none, ArrowHead::open)},
      {Tool::arrow, "Pointer", arrow(ArrowStyle::uniform, 5, ArrowHead::circle, ArrowHead::arrow)},
      {Tool::text, "Label", label},
      {Tool::callout, "Box", callout(CalloutShape::rectangle)},
      {Tool::callout, "Oval", callout(CalloutShape::ellipse)},
      {Tool::callout, "Cloud", cloud},
      {Tool::callout, "Pill", callout(CalloutShape::pill)},
      {Tool::callout, "Underline", underline},
      {Tool::shape, "Frame", shape(ShapeKind::rectangle, std::nullopt, true)},
      {Tool::shape, "Circle", shape(ShapeKind::ellipse, std::nullopt, true)},
      {Tool::shape, "Filled", shape(ShapeKind::rounded_rectangle, paint::Solid{filled}, false)},
      {Tool::shape, "Star", shape(ShapeKind::star, paint::Solid{filled}, false)},
      {Tool::blur, "Blur", blur(blur_mode::Gaussian{})},
      {Tool::blur, "Frosted", blur(blur_mode::Frosted{})},
      {Tool::blur, "Redact", blur(blur_mode::Solid{kBlack})},
      {Tool::simplify, "Block", simplify(SimplifyKind::block)},
      {Tool::simplify, "Outline", simplify(SimplifyKind::outline)},
      {Tool::simplify, "Circle", simplify(SimplifyKind::circle)},
      {Tool::step, "Square", step([](StepObj& s) { s.shape = StepShape::square; })},
      {Tool::step, "Letters", step([](StepObj& s) { s.sequence = StepSequence::upper_letters; })},
      {Tool::step, "Pin", step([](StepObj& s) { s.shape = StepShape::pin; })},
  };
  // A single colour gives a single numbered style for each tool, which comes ahead of the named
  // ones.
  const std::vector<Color> colors = {b};
  std::vector<QuickStyle> expected_all;
  for (Tool t : tool::all()) {
    const std::vector<QuickStyle> styles = QuickStyle::builtins(t, colors);
    std::vector<QuickStyle> expected;
    // A tool without a prototype gets no numbered style, and with no rows either it must return an
    // empty list.
    if (object_kind::default_for_tool(t)) {
      // The numbered style is expected to be the prototype after set_primary_color. That function
      // has its own table further down, so this checks only that it was applied.
      Object recoloured = proto(t);
      object_kind::set_primary_color(recoloured.kind, b);
      expected.push_back({std::string(tool::label(t)) + " 1", recoloured});
    }
    for (const Row& row : rows) {
      // For the arrow tool this adds five rows to the numbered style, six in all; the line tool
      // keeps just the numbered one.
      if (row.tool == t) expected.push_back({row.name, row.proto});
    }
    // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(styles.size(), expected.size()) << tool::name(t);
    for (std::size_t i = 0; i < styles.size(); ++i) {
      EXPECT_EQ(styles[i], expected[i]) << tool::name(t) << " " << expected[i].name;
    }
  }
}

TEST(DocumentRules, EveryThemeIsItsRow) {
  // Turns plain hex numbers into opaque theme colours, keeping their order.
  const auto hexes = [](std::initializer_list<std::uint32_t> values) {
    std::vector<Color> out;
    for (std::uint32_t v : values) out.push_back(Color::hex(v));
    return out;
  };
  const std::vector<Theme> expected = {
      {"Basic", hexes({0xEF3B2D, 0xFFE12B, 0x1F7AEB, 0x2EB84F, 0x2B2B2B, 0xFFFFFF})},
      {"Ocean", hexes({0x005F73, 0x0A9396, 0x94D2BD, 0xEE9B00, 0x001A2C, 0xFFFFFF})},
      {"Sunset", hexes({0xF94144, 0xF3722C, 0xF8961E, 0x90BE6D, 0x277DA1, 0xFFFFFF})},
      {"Monochrome", hexes({0x111111, 0x555555, 0x999999, 0xCCCCCC, 0x000000, 0xFFFFFF})},
  };
  // Compares the lists as a whole, so the order of the themes and of the colours within each
  // counts as much as their values.
  EXPECT_EQ(Theme::defaults(), expected);
}

TEST(DocumentRules, EveryEffectPresetIsItsRow) {
  // The order is part of the expectation, since label and effect are compared position by
  // position.
  const std::vector<std::pair<std::string, Effect>> expected = {
      {"Border", effect::Border{Color::hex(0x5A5A5A), 4}},
      {"Shadow", effect::Shadow{kBlack, 0.45f, 6, 8, 12}},
      {"Edges", effect::Edges{EdgeStyle::torn, {false, false, true, false}, 14, 7}},
      {"Perspective", effect::Perspective{-20, 10}},
      {"Reflection", effect::Reflection{0.35f, 0.4f, 2}},
      {"Color Filter", effect::Filter{FilterKind::grayscale}},
      {"Color Adjustment", effect::ColorAdjust{0, 0, 0, 0}},
      {"Fade", effect::Fade{{true, true, true, true}, 30}},
      {"Capture Info", effect::CaptureInfo{{true, true, true, true, true, false, false},
                                           CaptionPosition::bottom,
                                           Color::hex(0xF2F2F2),
                                           Color::hex(0x303030),
                                           13}},
      {"Watermark",
       effect::Watermark{watermark_source::Text{"CONFIDENTIAL", Color::hex(0xFF0000), 48},
                         Anchor::center, 0.25f, false, false}},
      {"Page Curl", effect::PageCurl{PageCurlCorner::bottom_right, 60}},
      {"Corner Rounding", effect::RoundCorners{16}},
  };
  const std::vector<effect::Preset> presets = effect::presets();
  // Stops here when the numbers differ, as the loop would otherwise read past the end of the
  // shorter table.
  ASSERT_EQ(presets.size(), expected.size());
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].label, expected[i].first);
    EXPECT_EQ(presets[i].effect, expected[i].second) << expected[i].first;
  }
}

// For each kind: a target, a style of the same kind differing in every field, and the fields
// the target takes from it.
struct StyleRow {
  const char* kind;
  ObjectKind target;
  ObjectKind style;
  std::function<void(ObjectKind& expected, const ObjectKind& style)> take;
};

// Wraps a callback written for one kind into one that takes the variant. The kind has to be named
// by the caller, as it can't be deduced from the lambda; std::get throws if a row holds another
// kind.
template <typename K, typename F>
std::function<void(ObjectKind&, const ObjectKind&)> taking(F f) {
  return [f](ObjectKind& e, const ObjectKind& s) { f(std::get<K>(e), std::get<K>(s)); };
}

// The rows have to follow the order of the alternatives in ObjectKind, which the test checks by
// index.
std::vector<StyleRow> style_rows() {
  const Rect r1{1, 2, 3, 4};
  const Rect r2{5, 6, 7, 8};
  const Stroke s1{kRed, 2, DashStyle::solid};
  const Stroke s2{kBlue, 7, DashStyle::dash};
  // Filled in field by field to differ from the default TextStyle that the text and callout
  // targets wear.
  TextStyle ts2;
  ts2.font = FontSpec{"Mono", 40, true, true, true, true};
  ts2.color = kBlue;
  ts2.align = TextAlign::right;
  ts2.valign = VAlign::bottom;
  ts2.outline = Stroke{kWhite, 3, DashStyle::dot};
  ts2.line_spacing = 1.5f;
  return {
      {"arrow",
       ArrowObj{{1, 2},
                {3, 4},
                Point{5, 6},
                s1,
                ArrowHead::none,
                ArrowHead::arrow,
                2.0f,
                ArrowStyle::uniform},
       ArrowObj{{10, 20},
                {30, 40},
                std::nullopt,
                s2,
                ArrowHead::circle,
                ArrowHead::open,
                4.0f,
                ArrowStyle::sketch},
       taking<ArrowObj>([](ArrowObj& e, const ArrowObj& s) {
         // The end points and the control point aren't taken: a style changes how an arrow looks,
         // not where it runs.
         e.stroke = s.stroke;
         e.start_head = s.start_head;
         e.end_head = s.end_head;
         e.head_scale = s.head_scale;
         e.style = s.style;
       })},
      {"shape", ShapeObj{ShapeKind::rectangle, r1, std::nullopt, s1, 1},
       ShapeObj{ShapeKind::star, r2, Paint{paint::Solid{kBlue}}, std::nullopt, 9},
       taking<ShapeObj>([](ShapeObj& e, const ShapeObj& s) {
         // The style has no stroke, so taking it must remove the target's stroke instead of
         // keeping the old one.
         e.shape = s.shape;
         e.fill = s.fill;
         e.stroke = s.stroke;
         e.corner_radius = s.corner_radius;
       })},
      {"text", TextObj{r1, "a", TextStyle{}, std::nullopt, std::nullopt, 1, 2, true},
       TextObj{r2, "b", ts2, Paint{paint::Solid{kRed}}, s2, 9, 8, false},
       taking<TextObj>([](TextObj& e, const TextObj& s) {
         // The rectangle, the text and the last flag stay with the target; a restyled text object
         // still says "a".
         e.style = s.style;
         e.background = s.background;
         e.border = s.border;
         e.padding = s.padding;
         e.corner_radius = s.corner_radius;
       })},
      {"callout",
       CalloutObj{CalloutShape::rounded_rectangle,
                  r1,
                  {{1, 1}},
                  0.3f,
                  "a",
                  TextStyle{},
                  std::nullopt,
                  std::nullopt,
                  1,
                  2},
       CalloutObj{CalloutShape::cloud,
                  r2,
                  {},
                  0.5f,
                  "b",
                  ts2,
                  Paint{paint::Linear{{{0, kRed}}, 45}},
                  s2,
                  7,
                  3},
       taking<CalloutObj>([](CalloutObj& e, const CalloutObj& s) {
         // The tail's width is part of the look and is taken, while the list of tails, the
         // rectangle and the text stay.
         e.shape = s.shape;
         e.text_style = s.text_style;
         e.fill = s.fill;
         e.stroke = s.stroke;
         e.tail_width = s.tail_width;
         e.padding = s.padding;
         e.corner_radius = s.corner_radius;
       })},
      {"stamp", StampObj{r1, stamp_source::Builtin{"check"}, std::nullopt},
       StampObj{r2, stamp_source::Emoji{"x"}, kBlue},
       taking<StampObj>([](StampObj& e, const StampObj& s) {
         // The picture counts as style here, so a built-in stamp turns into the emoji within its
         // own rectangle.
         e.source = s.source;
         e.tint = s.tint;
       })},
      {"image", ImageObj{r1, ImageRef{}, ImageRole::pasted, std::nullopt, 0, false, false},
       ImageObj{r2, ImageRef{}, ImageRole::cursor, s2, 5, true, true},
       taking<ImageObj>([](ImageObj&, const ImageObj&) {})},
      {"pen", PenObj{{{1, 1}}, s1, true}, PenObj{{}, s2, false},
       taking<PenObj>([](PenObj& e, const PenObj& s) {
         // The points stay, though the style has none: taking them would empty the stroke the user
         // drew.
         e.stroke = s.stroke;
         e.smooth = s.smooth;
       })},
      {"highlighter", HighlighterObj{HighlighterMode::rectangle, {{1, 1}}, kYellow, 24},
       HighlighterObj{HighlighterMode::freehand, {}, kBlue, 50},
       taking<HighlighterObj>([](HighlighterObj& e, const HighlighterObj& s) {
         // The mode stays along with the points, so a rectangle highlighter doesn't become a
         // freehand one.
         e.color = s.color;
         e.width = s.width;
       })},
      {"step",
       StepObj{{1, 2},
               10,
               3,
               StepSequence::numbers,
               StepShape::circle,
               paint::Solid{kRed},
               kWhite,
               std::nullopt,
               std::nullopt},
       StepObj{{9, 9},
               50,
               7,
               StepSequence::upper_roman,
               StepShape::pin,
               paint::Solid{kBlue},
               kBlack,
               s2,
               "Mono"},
       taking<StepObj>([](StepObj& e, const StepObj& s) {
         // The position and the value 3 stay, so restyling a numbered step doesn't renumber it,
         // although its sequence may change from numbers to roman numerals.
         e.size = s.size;
         e.sequence = s.sequence;
         e.shape = s.shape;
         e.fill = s.fill;
         e.text_color = s.text_color;
         e.stroke = s.stroke;
         e.font_family = s.font_family;
       })},
      {"blur", BlurObj{r1, AreaShape::rectangle, blur_mode::Pixelate{}, 35, false},
       BlurObj{r2, AreaShape::ellipse, blur_mode::Solid{kBlack}, 80, true},
       taking<BlurObj>([](BlurObj& e, const BlurObj& s) {
         // The last flag isn't taken: it is true in the style and has to remain false in the
         // target.
         e.shape = s.shape;
         e.mode = s.mode;
         e.intensity = s.intensity;
       })},
      {"magnify", MagnifyObj{r1, AreaShape::rectangle, 2, std::nullopt},
       MagnifyObj{r2, AreaShape::ellipse, 3, s2},
       taking<MagnifyObj>([](MagnifyObj& e, const MagnifyObj& s) {
         // The zoom goes with the style, so the magnifier shows a different extent within the same
         // rectangle.
         e.shape = s.shape;
         e.zoom = s.zoom;
         e.stroke = s.stroke;
       })},
      {"spotlight", SpotlightObj{r1, AreaShape::rectangle, Color{0, 0, 0, 130}, 0, std::nullopt},
       SpotlightObj{r2, AreaShape::rounded_rectangle, Color{9, 9, 9, 50}, 5, s2},
       taking<SpotlightObj>([](SpotlightObj& e, const SpotlightObj& s) {
         // The rectangle alone is held back; dimming, blur, shape and stroke come from the style.
         e.shape = s.shape;
         e.dim = s.dim;
         e.blur = s.blur;
         e.stroke = s.stroke;
       })},
      {"simplify", SimplifyObj{r1, SimplifyKind::text_bar, kYellow},
       SimplifyObj{r2, SimplifyKind::circle, kBlue},
       taking<SimplifyObj>([](SimplifyObj& e, const SimplifyObj& s) {
         e.kind = s.kind;
         e.color = s.color;
       })},
  };
}

TEST(DocumentRules, ApplyStyleTakesTheKindsFieldsAndAlwaysOpacityAndShadow) {
  const std::vector<StyleRow> rows = style_rows();
  // A new object kind makes the variant larger than the table and fails here until it gets a row.
  ASSERT_EQ(rows.size(), std::variant_size_v<ObjectKind>);
  const Shadow other_shadow{kBlue, 1, 2, 3};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StyleRow& row = rows[i];
    // Together with the size check, this shows that each alternative has exactly one row, in its
    // own place.
    ASSERT_EQ(row.target.index(), i);
    Object target = object(row.target, kStandard);
    Object style = object(row.style, other_shadow);
    style.opacity = 0.5f;
    // Copied before the style is applied, so that a field changed without being in the rule shows
    // up as a difference.
    Object expected = target;
    row.take(expected.kind, style.kind);
    expected.opacity = 0.5f;
    expected.shadow = other_shadow;
    target.apply_style(style);
    EXPECT_EQ(target, expected) << row.kind;

    // A style of another kind passes on its opacity and its missing shadow only.
    Object other = object(rows[(i + 1) % rows.size()].target, kStandard);
    // The target is the next row's kind, wrapping from index 12 back to 0, so the two kinds always
    // differ. The style is made without a shadow on purpose.
    Object foreign = object(row.style);
    foreign.opacity = 0.25f;
    Object kept = other;
    kept.opacity = 0.25f;
    // A missing shadow is passed on like a present one: the standard shadow has to go, not stay.
    kept.shadow.reset();
    other.apply_style(foreign);
    EXPECT_EQ(other, kept) << row.kind << " onto another kind";
  }
}

// Each row recolours a copy of one object and compares it whole, so it also proves what must not
// change. Kinds whose rule depends on what they have, such as a fill or a stroke, get a row for
// each of those cases.
TEST(DocumentRules, SetPrimaryColorRecoloursEveryKindByItsRule) {
  const Color c = kBlue;  // its contrast colour is white
  const Stroke s{kRed, 2, DashStyle::solid};
  const Stroke sc{c, 2, DashStyle::solid};
  // In a gradient only the first stop takes the colour; the second stays white and the angle stays
  // 90. A gradient without stops has nothing to recolour and must come through unchanged.
  const Paint linear = paint::Linear{{{0, kRed}, {1, kWhite}}, 90};
  const Paint linear_c = paint::Linear{{{0, c}, {1, kWhite}}, 90};
  // With a fill, the colour goes to the fill, the text becomes its contrast colour and the stroke
  // stays: blue gives white text, yellow gives black. Without a fill, the stroke, if there is one,
  // and the text take the colour itself.
  const auto callout = [](std::optional<Paint> fill, std::optional<Stroke> stroke, Color text) {
    CalloutObj k;
    k.fill = fill;
    k.stroke = stroke;
    k.text_style.color = text;
    return k;
  };
  // A stroke comes first: when there is one, it alone is recoloured and a red fill stays red. The
  // fill is reached only without a stroke, and a shape with neither is left as it was.
  const auto shape = [](std::optional<Paint> fill, std::optional<Stroke> stroke) {
    ShapeObj k;
    k.fill = fill;
    k.stroke = stroke;
    return k;
  };
  // Follows the filled callout: the fill takes the colour and the text its contrast, so black text
  // on the gradient turns white once the first stop is blue.
  const auto step = [](Paint fill, Color text) {
    StepObj k;
    k.fill = fill;
    k.text_color = text;
    return k;
  };
  TextStyle red_text;
  red_text.color = kRed;
  TextStyle blue_text;
  blue_text.color = c;
  struct Row {
    const char* name;
    ObjectKind before;
    ObjectKind after;
    Color color;
  };
  // The highlighter keeps its own alpha, so FFE12BC8 becomes 1F7AEBC8 and stays translucent.
  // Images and blur areas have no primary colour and come out unchanged, even with a border or a
  // solid blur colour, and a spotlight's dimming stays while its stroke changes.
  const std::vector<Row> rows = {
      {"arrow", ArrowObj{.stroke = s}, ArrowObj{.stroke = sc}, c},
      {"shape with a stroke", shape(Paint{paint::Solid{kRed}}, s),
       shape(Paint{paint::Solid{kRed}}, sc), c},
      {"shape with a solid fill", shape(Paint{paint::Solid{kRed}}, std::nullopt),
       shape(Paint{paint::Solid{c}}, std::nullopt), c},
      {"shape with a gradient", shape(linear, std::nullopt), shape(linear_c, std::nullopt), c},
      {"shape with an empty gradient", shape(Paint{paint::Radial{}}, std::nullopt),
       shape(Paint{paint::Radial{}}, std::nullopt), c},
      {"bare shape", shape(std::nullopt, std::nullopt), shape(std::nullopt, std::nullopt), c},
      {"text", TextObj{.style = red_text}, TextObj{.style = blue_text}, c},
      {"callout with a fill", callout(Paint{paint::Solid{kRed}}, s, kRed),
       callout(Paint{paint::Solid{c}}, s, kWhite), c},
      {"callout with a light fill", callout(Paint{paint::Solid{kRed}}, std::nullopt, kRed),
       callout(Paint{paint::Solid{kYellow}}, std::nullopt, kBlack), kYellow},
      {"callout with a gradient", callout(linear, std::nullopt, kRed),
       callout(linear_c, std::nullopt, kWhite), c},
      {"callout without fill", callout(std::nullopt, s, kRed), callout(std::nullopt, sc, c), c},
      {"bare callout", callout(std::nullopt, std::nullopt, kRed),
       callout(std::nullopt, std::nullopt, c), c},
      {"stamp", StampObj{.tint = std::nullopt}, StampObj{.tint = c}, c},
      {"image", ImageObj{.border = s}, ImageObj{.border = s}, c},
      {"pen", PenObj{.stroke = s}, PenObj{.stroke = sc}, c},
      {"highlighter", HighlighterObj{.color = Color::hex_alpha(0xFFE12BC8)},
       HighlighterObj{.color = Color::hex_alpha(0x1F7AEBC8)}, c},
      {"step", step(paint::Solid{kRed}, kRed), step(paint::Solid{c}, kWhite), c},
      {"step with a gradient", step(linear, kBlack), step(linear_c, kWhite), c},
      {"blur", BlurObj{.mode = blur_mode::Solid{kRed}}, BlurObj{.mode = blur_mode::Solid{kRed}}, c},
      {"magnify", MagnifyObj{.stroke = s}, MagnifyObj{.stroke = sc}, c},
      {"bare magnify", MagnifyObj{}, MagnifyObj{}, c},
      {"spotlight", SpotlightObj{.dim = kBlack, .stroke = s},
       SpotlightObj{.dim = kBlack, .stroke = sc}, c},
      {"bare spotlight", SpotlightObj{.dim = kBlack}, SpotlightObj{.dim = kBlack}, c},
      {"simplify", SimplifyObj{.color = kRed}, SimplifyObj{.color = c}, c},
  };
  // One mark for each alternative, since several rows may share a kind and the number of rows
  // therefore proves nothing about coverage.
  std::vector<char> seen(std::variant_size_v<ObjectKind>, 0);
  for (const Row& row : rows) {
    // Works on a copy, because the rows are constant and the index of the kind is still needed
    // below.
    ObjectKind k = row.before;
    object_kind::set_primary_color(k, row.color);
    EXPECT_EQ(k, row.after) << row.name;
    seen[row.before.index()] = 1;
  }
  // Reports each kind that has no row by its index in the variant.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << "kind " << i;
}

Object filled_square(Rect r) {
  ShapeObj s;
  s.rect = r;
  s.fill = paint::Solid{kRed};
  return object(s);
}

// The squares overlap from 20 to 50 both ways. The point (30, 30) lies in both, so the stacking
// decides, while (10, 10) lies in the lower one alone.
TEST(DocumentRules, HitTestPicksTheTopmostUnlockedObject) {
  Document d = Document::create(RgbaImage(100, 100));
  // Objects are added on top, so the order of these two calls sets the stacking. A failed add
  // isn't handled here, as the id is read straight from the result.
  const std::uint64_t below = *d.add_object(filled_square({0, 0, 50, 50}));
  const std::uint64_t above = *d.add_object(filled_square({20, 20, 50, 50}));
  EXPECT_EQ(d.hit_test({30, 30}, 1), above);
  EXPECT_EQ(d.hit_test({10, 10}, 1), below);
  const std::uint64_t front[] = {below};
  d.bring_to_front(front);
  EXPECT_EQ(d.hit_test({30, 30}, 1), below);
  // The locked square is still in front at this point, so the hit has to pass through it to the
  // one behind.
  ASSERT_TRUE(d.set_locked(below, true));
  EXPECT_EQ(d.hit_test({30, 30}, 1), above);
}

// The next value is one more than the largest of the same sequence, counted from the named object
// upwards. Where nothing matches, numbering starts at 1.
TEST(DocumentRules, NextStepValueCountsTheNamedObjectAndThoseAbove) {
  Document d = Document::create(RgbaImage(100, 100));
  // Each call puts its step above the earlier ones, so the calls below build the stack from the
  // bottom: 5, 2, the letter step 9, then 3.
  const auto add_step = [&](std::uint32_t value, StepSequence sequence) {
    StepObj s = std::get<StepObj>(object_kind::default_for_tool(Tool::step)->kind);
    s.value = value;
    s.sequence = sequence;
    return *d.add_object(object(s));
  };
  const std::uint64_t bottom = add_step(5, StepSequence::numbers);
  const std::uint64_t middle = add_step(2, StepSequence::numbers);
  const std::uint64_t letters = add_step(9, StepSequence::upper_letters);
  const std::uint64_t top = add_step(3, StepSequence::numbers);
  // With no object named the whole list counts, and the largest number is 5; the letter step's 9
  // is of another sequence and is ignored.
  EXPECT_EQ(d.next_step_value(StepSequence::numbers), 6u);
  EXPECT_EQ(d.next_step_value(StepSequence::numbers, bottom), 6u);
  // Counting from the middle leaves out the 5 below it, so 2 and 3 remain and the answer is 4.
  EXPECT_EQ(d.next_step_value(StepSequence::numbers, middle), 4u);
  EXPECT_EQ(d.next_step_value(StepSequence::numbers, top), 4u);
  EXPECT_EQ(d.next_step_value(StepSequence::upper_letters, letters), 10u);
  // The only letter step lies below the top one, so none is counted and the sequence begins anew.
  EXPECT_EQ(d.next_step_value(StepSequence::upper_letters, top), 1u);
  // An id that isn't in the document is treated as if none had been given.
  EXPECT_EQ(d.next_step_value(StepSequence::numbers, 999), 6u);
}

}  // namespace
}  // namespace vx_core
