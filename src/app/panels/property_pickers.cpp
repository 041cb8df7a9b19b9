/*
 * Draws the small ImGui controls that edit one field each, and holds the arithmetic behind some of
 * them. A picker hands its field and a table of choices to one of two templates, `row` for labels
 * side by side or `combo` for a drop-down. The chosen value goes straight into the caller's field
 * and raises the caller's `changed`. That flag is passed on from picker to picker and not lowered
 * by the code here, so one flag can gather a whole panel's edits. The conversion and geometry
 * functions touch no ImGui state and can be called outside a frame.
 */
#include "app/panels/property_pickers.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "app/panels/color_popup.hpp"
#include "app/panels/value_lists.hpp"

namespace vantelorix::panels {
namespace {

using namespace vx_core;

constexpr Color kFirstColor = Color::hex(0xEF3B2D);

// Adds half the distance to 255 and rounds halves up, so 0 gives 128, 59 gives 157 and 255 stays
// 255.
std::uint8_t halfway_to_white(std::uint8_t c) {
  const float v = std::round(c + (255 - c) * 0.5f);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// The copy supplies the terminating zero that a string_view need not have. The explicit size keeps
// the item as wide as its text; with a zero width it would take the rest of the line and leave no
// room for the next choice.
bool selectable(std::string_view label, bool selected) {
  const std::string text(label);
  return ImGui::Selectable(text.c_str(), selected, 0, ImGui::CalcTextSize(text.c_str()));
}

// One selectable label per choice on one line.
template <class T>
void row(Choices<T> choices, T& field, bool& changed) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // The index scope keeps the ids of entries in one row apart even if two labels were equal.
    ImGui::PushID(static_cast<int>(i));
    if (selectable(choices[i].first, field == choices[i].second))
      choose(field, choices[i].second, changed);
    ImGui::PopID();
  }
}

// A label, then a combo box `id` of `width` (0: the toolkit's) showing the current value's
// label, with `body` as its popup.
template <class T, class Body>
void combo(std::string_view label, const char* id, float width, Choices<T> choices, T& field,
           const Body& body) {
  // The alignment call lowers the text to the baseline of the framed combo box that follows on the
  // same line.
  if (!label.empty()) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::SameLine();
  }
  if (width > 0) ImGui::SetNextItemWidth(width);
  // Read before the popup body runs, so a choice made in this frame shows on the closed box from
  // the next one.
  const std::string face(label_of(choices, field));
  // ImGui wants EndCombo only after a BeginCombo that returned true.
  if (ImGui::BeginCombo(id, face.c_str())) {
    body();
    ImGui::EndCombo();
  }
}

constexpr std::array<std::pair<std::string_view, ArrowStyle>, 3> kArrowStyles{{
    {"Uniform", ArrowStyle::uniform},
    {"Tapered", ArrowStyle::tapered},
    {"Sketch", ArrowStyle::sketch},
}};
constexpr std::array<std::pair<std::string_view, TextAlign>, 3> kAligns{{
    {"Left", TextAlign::left},
    {"Center", TextAlign::center},
    {"Right", TextAlign::right},
}};
constexpr std::array<std::pair<std::string_view, VAlign>, 3> kVAligns{{
    {"Top", VAlign::top},
    {"Middle", VAlign::middle},
    {"Bottom", VAlign::bottom},
}};
constexpr std::array<std::pair<std::string_view, HighlighterMode>, 3> kModes{{
    {"Rectangle", HighlighterMode::rectangle},
    {"Freehand", HighlighterMode::freehand},
    {"Line", HighlighterMode::line},
}};
// These numbers must stay in step with `blur_mode_index` and `blur_mode_of`, which translate
// between them and the stored mode.
constexpr std::array<std::pair<std::string_view, int>, 4> kBlurModes{{
    {"Blur", 0},
    {"Pixelate", 1},
    {"Frosted", 2},
    {"Solid", 3},
}};
constexpr std::array<std::pair<std::string_view, AreaShape>, 3> kAreas{{
    {"Rectangle", AreaShape::rectangle},
    {"Rounded", AreaShape::rounded_rectangle},
    {"Ellipse", AreaShape::ellipse},
}};
constexpr std::array<std::pair<std::string_view, SimplifyKind>, 4> kSimplify{{
    {"Text Bar", SimplifyKind::text_bar},
    {"Block", SimplifyKind::block},
    {"Outline", SimplifyKind::outline},
    {"Circle", SimplifyKind::circle},
}};

}  // namespace

// Relies on the order of the alternatives in Paint: solid, linear, radial. Reordering them would
// make the combo show one kind while `convert_paint` builds another.
int paint_kind_index(const std::optional<Paint>& paint) {
  if (!paint) return 0;
  return static_cast<int>(paint->index()) + 1;
}

// Only one colour and its alpha survive a conversion; further stops and a gradient's own angle are
// replaced.
std::optional<Paint> convert_paint(const std::optional<Paint>& paint, int kind) {
  Color base = kFirstColor;
  if (paint) base = paint::main_color(*paint);
  const Color light{halfway_to_white(base.r), halfway_to_white(base.g), halfway_to_white(base.b),
                    base.a};
  switch (kind) {
    case 1:
      return paint::Solid{base};
    case 2:
      return paint::Linear{{{0.0f, base}, {1.0f, light}}, 90.0f};
    case 3:
      return paint::Radial{{{0.0f, light}, {1.0f, base}}};
    // Reached by 0 and by any number outside 1 to 3.
    default:
      return std::nullopt;
  }
}

// Steps from the chord's middle along its normal (-uy, ux). From (0, 0) to (100, 0) the result is
// (50, 20); from (0, 0) to (0, 100) it is (-20, 50).
Point curve_target(const ArrowObj& arrow) {
  const Point s = arrow.start, e = arrow.end;
  const float dx = e.x - s.x, dy = e.y - s.y;
  const float length = std::hypot(dx, dy);
  float ux = 1, uy = 0;
  // Start and end that practically coincide have no direction, and dividing by their distance
  // would give NaN. The preset direction then yields the middle itself.
  if (length > 1.1920929e-7f) {
    ux = dx / length;
    uy = dy / length;
  }
  const Point m{(s.x + e.x) / 2, (s.y + e.y) / 2};
  return {m.x + 0.2f * length * -uy, m.y + 0.2f * length * ux};
}

void update_drag_vector(ArrowObj& arrow, Point p) {
  const Point m{(arrow.start.x + arrow.end.x) / 2, (arrow.start.y + arrow.end.y) / 2};
  // A small dead zone lets a drag back to the chord straighten the arrow; a distance of exactly 2
  // still bends it.
  if (std::hypot(p.x - m.x, p.y - m.y) < 2.0f) {
    arrow.control.reset();
    return;
  }
  // A quadratic curve at its half lies midway between m and the control point, so the control
  // point must be twice as far out as p. With m = (50, 0) and p = (50, 20) it is (50, 40).
  arrow.control = Point{2 * p.x - m.x, 2 * p.y - m.y};
}

// The factors exceed 1, so for a box of positive size the point lies outside it: (10, 20) sized
// 100 x 50 gives (130, 100).
Point new_tail(const Rect& r) {
  return {r.x + 1.2f * r.w, r.y + 1.6f * r.h};
}

// A 200 x 50 image in a rectangle at (0, 0) sized 100 x 100 has its centre at (50, 50) and comes
// out at (-50, 25).
Rect original_size_rect(const Rect& r, std::uint32_t width, std::uint32_t height) {
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return {cx - w / 2, cy - h / 2, w, h};
}

std::uint8_t alpha_of_percent_slider(float percent) {
  const float v = percent / 100.0f * 255.0f;
  // Written as a negation so that NaN also ends here. Together with the upper limit below, it
  // keeps the cast in range, since converting an out-of-range float to an integer is undefined. 50
  // percent gives 127.5 and so 127.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::fmin(std::trunc(v), 255.0f));
}

void arrow_style_picker(ArrowStyle& style, bool& changed) {
  // The type is spelled out because template deduction does not look through the conversion from
  // std::array to Choices.
  row<ArrowStyle>(kArrowStyles, style, changed);
}

void arrow_head_combo(std::string_view label, ArrowHead& head, bool& changed) {
  // The label is part of the id, so combos with different labels can stand in one id scope without
  // sharing a popup; "##" keeps the id from being displayed.
  const std::string id = "##head-" + std::string(label);
  combo(label, id.c_str(), 100, arrow_head_choices(), head,
        [&] { arrow_head_list(head, changed); });
}

void arrow_dash_combo(DashStyle& dash, bool& changed) {
  combo("Dash", "##arrow-dash", 100, dash_choices(), dash, [&] { dash_list(dash, changed); });
}

void stroke_dash_combo(DashStyle& dash, bool& changed) {
  // The id lies under the enclosing row's id scope, so each stroke editor has its own popup.
  combo("Dash", "##stroke-dash", 100, dash_choices(), dash, [&] { dash_list(dash, changed); });
}

void optional_stroke_checkbox(std::string_view label, std::optional<Stroke>& stroke,
                              bool& changed) {
  // Checkbox needs a bool to write to, so presence is copied out and applied only after a click.
  // Unchecking discards the colour, width and dash, and checking again starts from the defaults.
  bool on = stroke.has_value();
  const std::string text(label);
  if (!ImGui::Checkbox(text.c_str(), &on)) return;
  if (on) {
    stroke = Stroke{kBlack, 2.0f, DashStyle::solid};
  } else {
    stroke.reset();
  }
  changed = true;
}

void shape_kind_combo(ShapeKind& shape, bool& changed) {
  combo("Shape", "##shape-kind", 150, shape_kind_choices(), shape,
        [&] { shape_kind_list(shape, changed); });
}

void callout_shape_combo(CalloutShape& shape, bool& changed) {
  combo("Shape", "##callout-shape", 150, callout_shape_choices(), shape,
        [&] { callout_shape_list(shape, changed); });
}

void callout_tail_buttons(CalloutObj& callout, bool& changed) {
  if (ImGui::Button("Add tail")) {
    callout.tails.push_back(new_tail(callout.rect));
    changed = true;
  }
  // Guards pop_back, which is undefined on an empty vector. Tails leave in reverse order of
  // adding, and a first tail added just above brings up the remove button in the same frame.
  if (callout.tails.empty()) return;
  ImGui::SameLine();
  if (ImGui::Button("Remove tail")) {
    callout.tails.pop_back();
    changed = true;
  }
}

void text_align_picker(TextAlign& align, bool& changed) {
  row<TextAlign>(kAligns, align, changed);
}

void text_valign_picker(VAlign& valign, bool& changed) {
  row<VAlign>(kVAligns, valign, changed);
}

void font_family_row(FontSpec& font, std::span<const std::string> families, bool& changed) {
  ImGui::SetNextItemWidth(150);
  // Applies to the next window, so it must come before BeginCombo. It limits the popup to a height
  // of 320 and leaves the width free; a longer list scrolls.
  ImGui::SetNextWindowSizeConstraints({0, 0}, {FLT_MAX, 320});
  if (ImGui::BeginCombo("##font-family", font.family.c_str(), ImGuiComboFlags_HeightLargest)) {
    font_family_list(font.family, families, changed);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70);
  // AlwaysClamp holds sizes typed in by keyboard to 6 to 400 as well; without it only dragging
  // would respect the limits.
  if (ImGui::DragFloat("##font-size", &font.size, 0.5f, 6.0f, 400.0f, "%.1f",
                       ImGuiSliderFlags_AlwaysClamp))
    changed = true;
}

void font_style_toggles(FontSpec& font, bool& changed) {
  const std::pair<const char*, bool*> toggles[] = {
      {"B", &font.bold}, {"I", &font.italic}, {"U", &font.underline}, {"S", &font.strikethrough}};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) ImGui::SameLine();
    auto [text, flag] = toggles[i];
    // Taken before the Selectable, which moves the cursor on; the strokes drawn afterwards need
    // the letter's own position.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text);
    if (ImGui::Selectable(text, *flag, 0, size)) {
      *flag = !*flag;
      changed = true;
    }
    // Each letter shows the style it toggles.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    // A second copy shifted by 0.6 thickens the letter without needing a bold font.
    if (i == 0) dl->AddText({pos.x + 0.6f, pos.y}, ink, text);
    if (i == 2) dl->AddLine({pos.x, pos.y + size.y - 1}, {pos.x + size.x, pos.y + size.y - 1}, ink);
    if (i == 3) dl->AddLine({pos.x, pos.y + size.y / 2}, {pos.x + size.x, pos.y + size.y / 2}, ink);
  }
}

// The flips toggle flags and the button replaces the rectangle; the pixels are not touched here.
void image_flip_row(ImageObj& image, bool& changed) {
  if (ImGui::Selectable("Flip H", image.flip_h, 0, ImGui::CalcTextSize("Flip H"))) {
    image.flip_h = !image.flip_h;
    changed = true;
  }
  ImGui::SameLine();
  if (ImGui::Selectable("Flip V", image.flip_v, 0, ImGui::CalcTextSize("Flip V"))) {
    image.flip_v = !image.flip_v;
    changed = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Original size")) {
    image.rect = original_size_rect(image.rect, image.image.width(), image.image.height());
    changed = true;
  }
}

void highlighter_mode_picker(HighlighterMode& mode, bool& changed) {
  row<HighlighterMode>(kModes, mode, changed);
}

void step_shape_combo(StepShape& shape, bool& changed) {
  combo("Shape", "##step-shape", 0, step_shape_choices(), shape,
        [&] { step_shape_list(shape, changed); });
}

void step_sequence_combo(StepSequence& sequence, bool& changed) {
  combo("Sequence", "##step-seq", 0, step_sequence_choices(), sequence,
        [&] { step_sequence_list(sequence, changed); });
}

// `row` demands a flag, so it gets a throwaway one. The caller can detect a choice by comparing
// the index before and after.
void blur_mode_picker(int& index) {
  bool ignored = false;
  row<int>(kBlurModes, index, ignored);
}

void area_shape_picker(AreaShape& shape, bool& changed) {
  row<AreaShape>(kAreas, shape, changed);
}

void simplify_kind_picker(SimplifyKind& kind, bool& changed) {
  row<SimplifyKind>(kSimplify, kind, changed);
}

// The list edits a local number, and the paint is rebuilt only after a choice. Converting in every
// frame would overwrite the user's own stops and angle.
void paint_kind_combo(std::string_view label, std::optional<Paint>& paint, bool& changed) {
  int kind = paint_kind_index(paint);
  const std::string id = "##paint-" + std::string(label);
  bool chosen = false;
  combo(label, id.c_str(), 90, paint_kind_choices(), kind, [&] { paint_kind_list(kind, chosen); });
  if (!chosen) return;
  paint = convert_paint(paint, kind);
  changed = true;
}

void shadow_editor(Shadow& shadow, std::span<const Color> palette, bool& changed) {
  color_button(changed, shadow.color, "Color", palette);
  // The slider stands left of `||` on purpose: the other way round, a flag already set would
  // short-circuit the call and the slider would vanish for that frame.
  changed = ImGui::SliderFloat("Offset X", &shadow.offset_x, -30, 30) || changed;
  changed = ImGui::SliderFloat("Offset Y", &shadow.offset_y, -30, 30) || changed;
  changed = ImGui::SliderFloat("Blur", &shadow.blur, 0, 40) || changed;
}

int blur_mode_index(const BlurMode& mode) {
  if (std::holds_alternative<blur_mode::Gaussian>(mode)) return 0;
  if (std::holds_alternative<blur_mode::Pixelate>(mode)) return 1;
  if (std::holds_alternative<blur_mode::Frosted>(mode)) return 2;
  return 3;
}

// Builds a fresh mode with default values, so storing the result while the index is unchanged
// would drop the current settings; a solid of another colour would turn black. Any index outside 0
// to 2 gives solid.
BlurMode blur_mode_of(int index) {
  switch (index) {
    case 0:
      return blur_mode::Gaussian{};
    case 1:
      return blur_mode::Pixelate{};
    case 2:
      return blur_mode::Frosted{};
    default:
      return blur_mode::Solid{kBlack};
  }
}

}  // namespace vantelorix::panels
