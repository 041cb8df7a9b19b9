// Tools, prototypes, style copying, recolouring, quick styles, themes and effect presets.

#include "core/style.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vx_core {
namespace {

// The three colours differ in what they demand of text: later tests expect black lettering on
// kYellow and white on kBlue. kRed is the stroke of the arrow prototype and the base colour of the
// named styles when no palette is given.
const Color kRed = Color::hex(0xEF3B2D);
const Color kYellow = Color::hex(0xFFE12B);
const Color kBlue = Color::hex(0x1F7AEB);

// std::get throws std::bad_variant_access when the object holds another kind, so a wrong kind ends
// the test instead of reading wrong data. The returned reference points into `o`: a test that
// keeps it must first store the object in a variable, while a call on a temporary may use it just
// within the same expression.
template <typename T>
const T& kind_of(const Object& o) {
  return std::get<T>(o.kind);
}

// EXPECT is used since gtest's ASSERT macros return without a value and do not compile in a
// function that returns an Object. After a failure the default Object keeps the empty optional
// from being dereferenced, so the test runs on and reports its other mismatches.
Object proto(Tool t) {
  auto p = object_kind::default_for_tool(t);
  EXPECT_TRUE(p.has_value());
  return p ? *p : Object{};
}

TEST(Tools, Table) {
  // An ASSERT, because the index 10 below and the loop over 23 rows would read past the end of a
  // shorter table.
  ASSERT_EQ(tool::all().size(), 23u);
  EXPECT_EQ(tool::all()[10], Tool::magic_wand);
  EXPECT_EQ(tool::name(Tool::magic_wand), "magic_wand");
  EXPECT_EQ(tool::label(Tool::pointer), "Select");
  EXPECT_EQ(tool::label(Tool::cut_out), "Cut Out");
  EXPECT_EQ(tool::letter(Tool::callout), 'D');
  EXPECT_EQ(tool::letter(Tool::spotlight), 'O');
  EXPECT_EQ(tool::letter(Tool::pointer), std::nullopt);
  EXPECT_EQ(tool::letter(Tool::edit_text), std::nullopt);
  // Every label and shortcut, in tool order ('-' for none).
  const std::array<std::pair<std::string_view, char>, 23> shown = {{
      {"Select", '-'},   {"Arrow", 'A'},       {"Line", 'N'},       {"Text", 'T'},
      {"Callout", 'D'},  {"Shape", 'U'},       {"Stamp", 'I'},      {"Fill", 'F'},
      {"Move", 'V'},     {"Selection", 'L'},   {"Magic Wand", 'W'}, {"Blur", 'B'},
      {"Simplify", 'Y'}, {"Step", 'S'},        {"Magnify", 'M'},    {"Spotlight", 'O'},
      {"Pen", 'P'},      {"Highlighter", 'H'}, {"Crop", 'C'},       {"Cut Out", 'X'},
      {"Eraser", 'E'},   {"Grab Text", 'G'},   {"Edit Text", '-'},
  }};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Tool t = tool::all()[i];
    EXPECT_EQ(tool::label(t), shown[i].first);
    // value_or folds a missing letter into '-', so this comparison cannot tell "no letter" from a
    // real '-'. The nullopt checks above cover that for the pointer and edit_text tools.
    EXPECT_EQ(tool::letter(t).value_or('-'), shown[i].second) << shown[i].first;
  }
  int drawing = 0;
  // is_drawing and default_for_tool must agree for each tool, so a tool added to one of them and
  // not to the other fails here by name.
  for (Tool t : tool::all()) {
    EXPECT_EQ(tool::is_drawing(t), object_kind::default_for_tool(t).has_value()) << tool::name(t);
    drawing += tool::is_drawing(t) ? 1 : 0;
  }
  EXPECT_EQ(drawing, 13);
  // The ten tools without a prototype, which with the 13 drawing tools make up the 23 of the
  // table. A new tool changes one of these two groups as well as the total.
  for (Tool t : {Tool::pointer, Tool::fill, Tool::move, Tool::selection, Tool::magic_wand,
                 Tool::crop, Tool::cut_out, Tool::eraser, Tool::grab_text, Tool::edit_text}) {
    EXPECT_FALSE(object_kind::default_for_tool(t).has_value()) << tool::name(t);
  }
}

TEST(Prototypes, LookOfTheTools) {
  const Object line = proto(Tool::line);
  const auto& l = kind_of<ArrowObj>(line);
  // The line tool yields an ArrowObj just as the arrow tool does; what sets it apart here is that
  // both heads are none and that it has no shadow.
  EXPECT_EQ(l.start_head, ArrowHead::none);
  EXPECT_EQ(l.end_head, ArrowHead::none);
  EXPECT_FALSE(line.shadow.has_value());

  const Object arrow = proto(Tool::arrow);
  EXPECT_EQ(arrow.shadow, standard_shadow());
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside Stroke{...} would otherwise split the macro's arguments.
  EXPECT_EQ(kind_of<ArrowObj>(arrow).stroke, (Stroke{kRed, 8, DashStyle::solid}));
  EXPECT_EQ(kind_of<ArrowObj>(arrow).head_scale, 2.4f);
  EXPECT_EQ(arrow.id, 0u);
  EXPECT_EQ(arrow.opacity, 1.0f);

  const Object text_proto = proto(Tool::text);
  const auto& text = kind_of<TextObj>(text_proto);
  EXPECT_TRUE(text.style.font.bold);
  EXPECT_EQ(text.style.font.size, 28.0f);
  EXPECT_EQ(text.style.outline, (Stroke{kWhite, 2, DashStyle::solid}));

  // hex_alpha takes the alpha in its last byte: this is kYellow, 0xFFE12B, with alpha 0xC8, or 200
  // of 255.
  EXPECT_EQ(kind_of<HighlighterObj>(proto(Tool::highlighter)).color, Color::hex_alpha(0xFFE12BC8));
  EXPECT_EQ(kind_of<SpotlightObj>(proto(Tool::spotlight)).dim, (Color{0, 0, 0, 130}));
  EXPECT_EQ(kind_of<StampObj>(proto(Tool::stamp)).source,
            StampSource{stamp_source::Builtin{"check"}});
  // Just the type of the mode is checked, so the parameters of the pixelation can change without
  // breaking this test.
  EXPECT_TRUE(
      std::holds_alternative<blur_mode::Pixelate>(kind_of<BlurObj>(proto(Tool::blur)).mode));
  EXPECT_EQ(proto(Tool::step).shadow, standard_shadow());
  EXPECT_EQ(proto(Tool::callout).shadow, standard_shadow());
}

TEST(ApplyStyle, SameAndOtherKinds) {
  Object arrow = proto(Tool::arrow);
  const Object before = arrow;
  Object text_style = proto(Tool::text);
  text_style.opacity = 0.5f;
  arrow.apply_style(text_style);  // other kind: only opacity and shadow
  EXPECT_EQ(arrow.opacity, 0.5f);
  // The text prototype has no shadow, and that absence is copied too: the standard shadow the
  // arrow started with is removed, not kept.
  EXPECT_FALSE(arrow.shadow.has_value());
  EXPECT_EQ(arrow.kind, before.kind);

  // Between two steps the look is copied and the identity stays. Size 99, the pin shape and the
  // font come from the style, while the centre {5, 6} and the value 7 remain the target's, so
  // restyling neither moves nor renumbers a badge.
  Object target = proto(Tool::step);
  auto& ts = std::get<StepObj>(target.kind);
  ts.center = {5, 6};
  ts.value = 7;
  Object style = proto(Tool::step);
  auto& ss = std::get<StepObj>(style.kind);
  ss.center = {100, 100};
  ss.value = 1;
  ss.size = 99;
  ss.shape = StepShape::pin;
  ss.font_family = "Mono";
  target.apply_style(style);
  const auto& st = kind_of<StepObj>(target);
  EXPECT_EQ(st.center, (Point{5, 6}));
  EXPECT_EQ(st.value, 7u);
  EXPECT_EQ(st.size, 99.0f);
  EXPECT_EQ(st.shape, StepShape::pin);
  EXPECT_EQ(st.font_family, "Mono");

  Object hl = proto(Tool::highlighter);
  // Mode and points describe what was drawn, so they must survive a style whose own mode and
  // points differ; the width of 50 is taken over.
  std::get<HighlighterObj>(hl.kind).mode = HighlighterMode::freehand;
  std::get<HighlighterObj>(hl.kind).points = {{1, 1}};
  Object hl_style = proto(Tool::highlighter);
  std::get<HighlighterObj>(hl_style.kind).width = 50;
  hl.apply_style(hl_style);
  EXPECT_EQ(kind_of<HighlighterObj>(hl).mode, HighlighterMode::freehand);
  EXPECT_EQ(kind_of<HighlighterObj>(hl).width, 50.0f);
  EXPECT_EQ(kind_of<HighlighterObj>(hl).points.size(), 1u);

  Object blur = proto(Tool::blur);
  // `smart` belongs to the target and stays set, although the mode beside it is replaced by the
  // solid black one.
  std::get<BlurObj>(blur.kind).smart = true;
  Object redact = proto(Tool::blur);
  std::get<BlurObj>(redact.kind).mode = blur_mode::Solid{kBlack};
  blur.apply_style(redact);
  EXPECT_TRUE(kind_of<BlurObj>(blur).smart);
  EXPECT_EQ(kind_of<BlurObj>(blur).mode, BlurMode{blur_mode::Solid{kBlack}});
}

TEST(Recolor, ByKind) {
  Object callout = proto(Tool::callout);
  // With a fill present the colour goes to the fill, and the text colour is derived from it for
  // contrast. Recolouring the same callout twice, yellow to black text and then blue to white
  // text, shows that the text colour is worked out anew on each call.
  object_kind::set_primary_color(callout.kind, kYellow);
  EXPECT_EQ(kind_of<CalloutObj>(callout).fill, Paint{paint::Solid{kYellow}});
  EXPECT_EQ(kind_of<CalloutObj>(callout).text_style.color, kBlack);
  object_kind::set_primary_color(callout.kind, kBlue);
  EXPECT_EQ(kind_of<CalloutObj>(callout).text_style.color, kWhite);

  // Without a fill there is no background to contrast with, so text and stroke take the colour
  // itself, and recolouring must not create a fill.
  CalloutObj open;
  open.stroke = Stroke{kBlack, 1, DashStyle::solid};
  ObjectKind ok = open;
  object_kind::set_primary_color(ok, kBlue);
  EXPECT_EQ(std::get<CalloutObj>(ok).text_style.color, kBlue);
  EXPECT_EQ(std::get<CalloutObj>(ok).stroke->color, kBlue);
  EXPECT_FALSE(std::get<CalloutObj>(ok).fill.has_value());

  Object hl = proto(Tool::highlighter);
  object_kind::set_primary_color(hl.kind, kBlue);
  // The new colour is opaque, yet the highlighter keeps its own alpha of 0xC8; losing it would
  // hide what lies underneath.
  EXPECT_EQ(kind_of<HighlighterObj>(hl).color, Color::hex_alpha(0x1F7AEBC8));

  ShapeObj gradient;
  gradient.fill = paint::Linear{{{0, kBlack}, {1, kWhite}}, 90};
  ObjectKind gk = gradient;
  object_kind::set_primary_color(gk, kBlue);
  // In a gradient just the first stop takes the colour. The white stop at 1 and the angle of 90
  // are left alone.
  EXPECT_EQ(std::get<ShapeObj>(gk).fill, (Paint{paint::Linear{{{0, kBlue}, {1, kWhite}}, 90}}));
  // A gradient with no stops has no first stop to change, so recolouring must leave it equal to
  // what it was.
  ShapeObj empty_gradient;
  empty_gradient.fill = paint::Radial{};
  ObjectKind ek = empty_gradient;
  object_kind::set_primary_color(ek, kBlue);
  EXPECT_EQ(std::get<ShapeObj>(ek).fill, Paint{paint::Radial{}});

  Object step = proto(Tool::step);
  object_kind::set_primary_color(step.kind, kYellow);
  EXPECT_EQ(kind_of<StepObj>(step).text_color, kBlack);
  Object stamp = proto(Tool::stamp);
  object_kind::set_primary_color(stamp.kind, kBlue);
  EXPECT_EQ(kind_of<StampObj>(stamp).tint, kBlue);
  Object blur = proto(Tool::blur);
  // A blur has no primary colour: the whole object is compared with its copy to show that the call
  // changes nothing.
  const Object blur_before = blur;
  object_kind::set_primary_color(blur.kind, kBlue);
  EXPECT_EQ(blur, blur_before);

  int dark = 0;
  // Counts the palette colours that take black text. Changing a palette colour can move this count
  // even when contrast_color itself is untouched.
  for (Color c : quick_style_palette()) dark += contrast_color(c) == kBlack ? 1 : 0;
  EXPECT_EQ(dark, 2);
  EXPECT_EQ(contrast_color(Color::hex(0xFFFFFF)), kBlack);
}

TEST(QuickStyles, CountsPerTool) {
  // Named styles a tool has beyond its one style per palette colour. A tool missing from the map
  // has none, so the expected size is 6 for the pen and 6 + 5 = 11 for the arrow.
  const std::map<Tool, std::size_t> named = {{Tool::arrow, 5}, {Tool::text, 1}, {Tool::callout, 5},
                                             {Tool::shape, 4}, {Tool::blur, 3}, {Tool::simplify, 3},
                                             {Tool::step, 3}};
  const auto entries = QuickStyle::builtin_entries(tool::all(), quick_style_palette());
  ASSERT_EQ(entries.size(), 13u);
  Tool previous = Tool::pointer;
  for (const auto& [t, styles] : entries) {
    // Strictly rising tools prove both the order and the absence of duplicates. Starting from the
    // pointer works because the first drawing tool comes after it.
    EXPECT_GT(t, previous);
    previous = t;
    const std::size_t extra = named.contains(t) ? named.at(t) : 0;
    EXPECT_EQ(styles.size(), 6 + extra) << tool::name(t);
    EXPECT_EQ(styles[0].name, std::string(tool::label(t)) + " 1");
    EXPECT_EQ(styles[5].name, std::string(tool::label(t)) + " 6");
  }
  EXPECT_TRUE(QuickStyle::builtins(Tool::crop, quick_style_palette()).empty());
}

TEST(QuickStyles, ArrowStyles) {
  // With no colours the numbered styles vanish and the five named ones remain, drawn in red.
  const auto plain = QuickStyle::builtins(Tool::arrow, {});
  ASSERT_EQ(plain.size(), 5u);
  const std::vector<std::string> names = {"Classic", "Double", "Curved", "Sketch", "Pointer"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(plain[i].name, names[i]);
    EXPECT_EQ(kind_of<ArrowObj>(plain[i].proto).stroke.color, kRed);
  }
  EXPECT_EQ(kind_of<ArrowObj>(plain[2].proto).control, (Point{60, -50}));
  EXPECT_EQ(kind_of<ArrowObj>(plain[1].proto).start_head, ArrowHead::arrow);

  // Numbered styles come first, one per colour, at indices 0 to 5. The named ones follow from
  // index 6, which puts the fifth, "Pointer", at 10.
  const auto full = QuickStyle::builtins(Tool::arrow, quick_style_palette());
  ASSERT_EQ(full.size(), 11u);
  EXPECT_EQ(full[0].name, "Arrow 1");
  EXPECT_EQ(kind_of<ArrowObj>(full[2].proto).stroke.color, kBlue);
  EXPECT_EQ(full[6].name, "Classic");
  EXPECT_EQ(full[10].name, "Pointer");

  // Base colour b is the first colour given.
  const std::vector<Color> one = {kBlue};
  // One colour gives one numbered style plus the four named ones, so index 3 is the third named
  // style. Its fill is the base blue with alpha 0xDC, or 220.
  const auto blue = QuickStyle::builtins(Tool::shape, one);
  ASSERT_EQ(blue.size(), 5u);
  EXPECT_EQ(blue[3].name, "Filled");
  EXPECT_EQ(kind_of<ShapeObj>(blue[3].proto).fill,
            Paint{paint::Solid{Color::hex_alpha(0x1F7AEBDC)}});
  EXPECT_FALSE(kind_of<ShapeObj>(blue[3].proto).stroke.has_value());
  EXPECT_EQ(kind_of<ShapeObj>(blue[1].proto).stroke->color, kBlue);
}

TEST(QuickStyles, UnrecolourableStylesEqualThePrototype) {
  for (Tool t : {Tool::blur, Tool::spotlight}) {
    const auto styles = QuickStyle::builtins(t, quick_style_palette());
    // Recolouring leaves these two kinds as they are, so the six numbered styles differ in name
    // and not in look.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(styles[i].proto, proto(t)) << tool::name(t);
  }
  const auto callouts = QuickStyle::builtins(Tool::callout, quick_style_palette());
  // Index 8 is the third named style after the six numbered ones. The stroke is red, while the
  // text has its own dark grey instead of a contrast colour.
  const auto& cloud = kind_of<CalloutObj>(callouts[8].proto);
  EXPECT_EQ(callouts[8].name, "Cloud");
  EXPECT_EQ(cloud.stroke, (Stroke{kRed, 3, DashStyle::solid}));
  EXPECT_EQ(cloud.text_style.color, Color::hex(0x2B2B2B));
  const auto blurs = QuickStyle::builtins(Tool::blur, quick_style_palette());
  EXPECT_EQ(kind_of<BlurObj>(blurs[8].proto).mode, BlurMode{blur_mode::Solid{kBlack}});
}

TEST(Themes, Defaults) {
  const auto themes = Theme::defaults();
  ASSERT_EQ(themes.size(), 4u);
  EXPECT_EQ(themes[0].name, "Basic");
  EXPECT_EQ(themes[3].name, "Monochrome");
  const auto palette = quick_style_palette();
  // The palette is copied into a vector because the theme stores its colours in one, and the two
  // must have the same type to be compared.
  EXPECT_EQ(themes[0].colors, std::vector<Color>(palette.begin(), palette.end()));
  for (const Theme& t : themes) {
    ASSERT_EQ(t.colors.size(), 6u);
    for (Color c : t.colors) EXPECT_EQ(c.a, 255);
  }
}

TEST(EffectPresets, OnePerKindInOrder) {
  const auto presets = effect::presets();
  ASSERT_EQ(presets.size(), 12u);
  const std::array<std::string_view, 12> labels = {
      "Border",           "Shadow", "Edges",        "Perspective", "Reflection", "Color Filter",
      "Color Adjustment", "Fade",   "Capture Info", "Watermark",   "Page Curl",  "Corner Rounding"};
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // The position of a preset must equal the index of its alternative in the Effect variant.
    // Inserting or moving an alternative therefore requires the same change in the presets and in
    // the labels above.
    EXPECT_EQ(presets[i].effect.index(), i);
    EXPECT_EQ(presets[i].label, labels[i]);
  }
  EXPECT_EQ(presets[6].label, "Color Adjustment");
  // The preset is a default-constructed ColorAdjust, so a changed default in that type changes the
  // preset with it.
  EXPECT_EQ(presets[6].effect, Effect{effect::ColorAdjust{}});
  EXPECT_EQ(std::get<effect::Edges>(presets[2].effect).sides, (Sides{false, false, true, false}));
  const auto& w = std::get<effect::Watermark>(presets[9].effect);
  EXPECT_EQ(w.source,
            WatermarkSource{(watermark_source::Text{"CONFIDENTIAL", Color::hex(0xFF0000), 48})});
  EXPECT_EQ(w.opacity, 0.25f);
  EXPECT_EQ(w.anchor, Anchor::center);
  EXPECT_FALSE(w.tiled);
  EXPECT_FALSE(w.underlay);
  EXPECT_EQ(presets[11].label, "Corner Rounding");
}

}  // namespace
}  // namespace vx_core
