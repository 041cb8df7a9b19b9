/*
 * Holds the fixed label and value tables of the property drop-downs and draws them as rows. Each
 * typed list function fetches its table through the matching choices function and hands it to
 * list_body, which passes a clicked row's value to choose together with the edited field and the
 * change flag. Row order in a table is display order. Font names come from the caller, so they
 * have a loop of their own.
 */
#include "app/panels/value_lists.hpp"

#include <array>

#include <imgui.h>

namespace vantelorix::panels {
namespace {

using namespace vx_core;

// The row count is part of the type, here and in the tables below. A row added without raising it
// does not compile; a count raised without a row leaves an entry with an empty label and a zero
// value, which would show up as a blank line.
constexpr std::array<std::pair<std::string_view, DashStyle>, 5> kDashes{{
    {"Solid", DashStyle::solid},
    {"Dash", DashStyle::dash},
    {"Dot", DashStyle::dot},
    {"Dash Dot", DashStyle::dash_dot},
    {"Long Dash", DashStyle::long_dash},
}};
constexpr std::array<std::pair<std::string_view, ShapeKind>, 13> kShapes{{
    {"Rectangle", ShapeKind::rectangle},
    {"Rounded Rectangle", ShapeKind::rounded_rectangle},
    {"Ellipse", ShapeKind::ellipse},
    {"Triangle", ShapeKind::triangle},
    {"Right Triangle", ShapeKind::right_triangle},
    {"Diamond", ShapeKind::diamond},
    {"Pentagon", ShapeKind::pentagon},
    {"Hexagon", ShapeKind::hexagon},
    {"Octagon", ShapeKind::octagon},
    {"Star", ShapeKind::star},
    {"Heart", ShapeKind::heart},
    {"Block Arrow", ShapeKind::arrow_right},
    {"Cross", ShapeKind::cross},
}};
constexpr std::array<std::pair<std::string_view, CalloutShape>, 8> kCallouts{{
    {"Rounded Rectangle", CalloutShape::rounded_rectangle},
    {"Rectangle", CalloutShape::rectangle},
    {"Oval", CalloutShape::ellipse},
    {"Cloud", CalloutShape::cloud},
    {"Thought", CalloutShape::thought},
    {"Arrow Box", CalloutShape::arrow_box},
    {"Pill", CalloutShape::pill},
    {"Underline", CalloutShape::underline},
}};
constexpr std::array<std::pair<std::string_view, StepShape>, 5> kStepShapes{{
    {"Circle", StepShape::circle},
    {"Square", StepShape::square},
    {"Rounded Square", StepShape::rounded_square},
    {"Diamond", StepShape::diamond},
    {"Pin", StepShape::pin},
}};
constexpr std::array<std::pair<std::string_view, StepSequence>, 5> kSequences{{
    {"1, 2, 3", StepSequence::numbers},
    {"A, B, C", StepSequence::upper_letters},
    {"a, b, c", StepSequence::lower_letters},
    {"I, II, III", StepSequence::upper_roman},
    {"i, ii, iii", StepSequence::lower_roman},
}};
constexpr std::array<std::pair<std::string_view, ArrowHead>, 8> kHeads{{
    {"None", ArrowHead::none},
    {"Arrow", ArrowHead::arrow},
    {"Swept", ArrowHead::swept},
    {"Open", ArrowHead::open},
    {"Circle", ArrowHead::circle},
    {"Square", ArrowHead::square},
    {"Diamond", ArrowHead::diamond},
    {"Bar", ArrowHead::bar},
}};
// Rows are matched by the number, not by position: a kind of 2 highlights "Linear", and a click on
// "Radial" hands 3 to choose. Moving a row only changes the display, while changing a number
// changes what hosts receive.
constexpr std::array<std::pair<std::string_view, int>, 4> kPaintKinds{{
    {"None", 0},
    {"Solid", 1},
    {"Linear", 2},
    {"Radial", 3},
}};

}  // namespace

Choices<DashStyle> dash_choices() {
  return kDashes;
}
Choices<ShapeKind> shape_kind_choices() {
  return kShapes;
}
Choices<CalloutShape> callout_shape_choices() {
  return kCallouts;
}
Choices<StepShape> step_shape_choices() {
  return kStepShapes;
}
Choices<StepSequence> step_sequence_choices() {
  return kSequences;
}
Choices<ArrowHead> arrow_head_choices() {
  return kHeads;
}
Choices<int> paint_kind_choices() {
  return kPaintKinds;
}

// The highlight is worked out anew from the field on every draw, so nothing is remembered between
// frames. A field value that is not in the table highlights no row and stays as it is until a row
// is clicked.
template <class T>
void list_body(Choices<T> choices, T& field, bool& changed) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // ImGui needs a null-terminated string, which a string_view does not promise.
    const std::string label(choices[i].first);
    // A clicked Selectable closes its popup by default, so there is no close call here.
    if (ImGui::Selectable(label.c_str(), field == choices[i].second))
      choose(field, choices[i].second, changed);
    ImGui::PopID();
  }
}

// The template body is visible only in this file, so other files can link only against the types
// instantiated here. A list with a new value type needs its own line, or its callers fail to link.
template void list_body(Choices<DashStyle>, DashStyle&, bool&);
template void list_body(Choices<ShapeKind>, ShapeKind&, bool&);
template void list_body(Choices<CalloutShape>, CalloutShape&, bool&);
template void list_body(Choices<StepShape>, StepShape&, bool&);
template void list_body(Choices<StepSequence>, StepSequence&, bool&);
template void list_body(Choices<ArrowHead>, ArrowHead&, bool&);
template void list_body(Choices<int>, int&, bool&);

void dash_list(DashStyle& dash, bool& changed) {
  list_body(dash_choices(), dash, changed);
}
void shape_kind_list(ShapeKind& shape, bool& changed) {
  list_body(shape_kind_choices(), shape, changed);
}
void callout_shape_list(CalloutShape& shape, bool& changed) {
  list_body(callout_shape_choices(), shape, changed);
}
void step_shape_list(StepShape& shape, bool& changed) {
  list_body(step_shape_choices(), shape, changed);
}
void step_sequence_list(StepSequence& sequence, bool& changed) {
  list_body(step_sequence_choices(), sequence, changed);
}
void arrow_head_list(ArrowHead& head, bool& changed) {
  list_body(arrow_head_choices(), head, changed);
}
void paint_kind_list(int& kind, bool& changed) {
  list_body(paint_kind_choices(), kind, changed);
}

// Compares by name, so a family missing from the names highlights nothing and a name listed twice
// is highlighted twice; the index still gives both rows their own ImGui id. Empty names draw no
// rows.
void font_family_list(std::string& family, std::span<const std::string> names, bool& changed) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(names[i].c_str(), names[i] == family)) choose(family, names[i], changed);
    ImGui::PopID();
  }
}

}  // namespace vantelorix::panels
