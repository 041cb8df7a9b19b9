/*
 * Draws rows and lists of labelled choices and writes a clicked value straight into the caller's
 * field. Constant tables pair each label with its value; the choice functions expose them as
 * spans, and most pickers pass such a span to row, which draws it and stores through choose. Sides
 * are independent checkboxes, and the anchor list is laid out one entry per line for a popup.
 * selection_buttons stores no value: it appends an action to the caller's list for each button
 * clicked.
 */
#include "app/panels/pickers.hpp"

#include <array>
#include <string>

#include <imgui.h>

namespace vantelorix::panels {
namespace {

using vx_core::Anchor;

// Table order is drawing order here and in the tables below. They have static storage, so the
// spans and labels handed out stay valid for the whole run.
constexpr std::array<std::pair<std::string_view, vx_core::EdgeStyle>, 4> kEdgeStyles{{
    {"Torn", vx_core::EdgeStyle::torn},
    {"Wave", vx_core::EdgeStyle::wave},
    {"Sawtooth", vx_core::EdgeStyle::sawtooth},
    {"Scallop", vx_core::EdgeStyle::scallop},
}};
// A filter missing from this table cannot be picked, and a stored value without an entry leaves no
// label highlighted.
constexpr std::array<std::pair<std::string_view, vx_core::FilterKind>, 6> kFilters{{
    {"Grayscale", vx_core::FilterKind::grayscale},
    {"Sepia Tone", vx_core::FilterKind::sepia},
    {"Invert", vx_core::FilterKind::invert},
    {"Black & White", vx_core::FilterKind::black_and_white},
    {"Blueprint", vx_core::FilterKind::blueprint},
    {"Vintage", vx_core::FilterKind::vintage},
}};
constexpr std::array<std::pair<std::string_view, vx_core::PageCurlCorner>, 4> kCorners{{
    {"TL", vx_core::PageCurlCorner::top_left},
    {"TR", vx_core::PageCurlCorner::top_right},
    {"BL", vx_core::PageCurlCorner::bottom_left},
    {"BR", vx_core::PageCurlCorner::bottom_right},
}};
constexpr std::array<std::pair<std::string_view, vx_core::CaptionPosition>, 2> kPositions{{
    {"Top", vx_core::CaptionPosition::top},
    {"Bottom", vx_core::CaptionPosition::bottom},
}};
constexpr std::array<std::pair<std::string_view, Anchor>, 9> kAnchors{{
    {"Top Left", Anchor::top_left},
    {"Top", Anchor::top},
    {"Top Right", Anchor::top_right},
    {"Left", Anchor::left},
    {"Center", Anchor::center},
    {"Right", Anchor::right},
    {"Bottom Left", Anchor::bottom_left},
    {"Bottom", Anchor::bottom},
    {"Bottom Right", Anchor::bottom_right},
}};
constexpr std::array<std::pair<std::string_view, settings::HoleFill>, 3> kHoleFills{{
    {"Auto-fill", settings::HoleFill::smart},
    {"Canvas", settings::HoleFill::canvas},
    {"Transparent", settings::HoleFill::transparent},
}};

// Copies the label because ImGui wants a terminated string, which a string_view does not promise.
// The text's own size keeps several labels on one row, and the flag keeps a popup around the row
// open after a click.
bool selectable(std::string_view label, bool selected) {
  const std::string text(label);
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  return ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_DontClosePopups, size);
}

// One selectable label per choice in one row; a click stores its value.
template <class T>
void row(Choices<T> choices, T& field, bool& changed) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // Clicking the label that is already highlighted reaches choose too, which then leaves the
    // flag as it was.
    if (selectable(choices[i].first, field == choices[i].second))
      choose(field, choices[i].second, changed);
  }
}

}  // namespace

// Returning a span is also what lets row work out T; it could not be deduced from the array
// itself.
Choices<vx_core::EdgeStyle> edge_style_choices() {
  return kEdgeStyles;
}
Choices<vx_core::FilterKind> filter_kind_choices() {
  return kFilters;
}
Choices<vx_core::PageCurlCorner> curl_corner_choices() {
  return kCorners;
}
Choices<vx_core::CaptionPosition> info_position_choices() {
  return kPositions;
}
Choices<Anchor> anchor_choices() {
  return kAnchors;
}
Choices<settings::HoleFill> hole_fill_choices() {
  return kHoleFills;
}

std::string_view anchor_label(Anchor anchor) {
  for (const auto& [label, value] : kAnchors) {
    if (value == anchor) return label;
  }
  // Reached only by a value that has no entry in the table; the caller gets an empty label.
  return {};
}

void edge_style_picker(vx_core::EdgeStyle& style, bool& changed) {
  row(edge_style_choices(), style, changed);
}

void sides_toggles(vx_core::Sides& sides, bool& changed) {
  // Each entry points at a member of `sides`, so the checkbox flips the caller's flag itself. A
  // click on a checkbox always alters its value, which is why no comparison is needed.
  const std::pair<const char*, bool*> toggles[] = {{"Top", &sides.top},
                                                   {"Right", &sides.right},
                                                   {"Bottom", &sides.bottom},
                                                   {"Left", &sides.left}};
  bool first = true;
  for (const auto& [label, flag] : toggles) {
    if (!first) ImGui::SameLine();
    first = false;
    if (ImGui::Checkbox(label, flag)) changed = true;
  }
}

void filter_kind_picker(vx_core::FilterKind& filter, bool& changed) {
  row(filter_kind_choices(), filter, changed);
}

void curl_corner_picker(vx_core::PageCurlCorner& corner, bool& changed) {
  row(curl_corner_choices(), corner, changed);
}

void info_position_picker(vx_core::CaptionPosition& position, bool& changed) {
  row(info_position_choices(), position, changed);
}

void anchor_list(Anchor& anchor, bool& changed) {
  for (const auto& [label, value] : kAnchors) {
    const std::string text(label);
    // Uses the plain Selectable and not the helper above: each entry takes the full width, and a
    // click closes the popup.
    if (ImGui::Selectable(text.c_str(), anchor == value)) choose(anchor, value, changed);
  }
}

void fill_hole_picker(settings::HoleFill& hole_fill) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Fill hole");
  ImGui::SameLine();
  // row needs a flag to set, but this one is dropped on return. The host sees the new choice only
  // in `hole_fill`.
  bool changed = false;
  row(hole_fill_choices(), hole_fill, changed);
}

void selection_buttons(std::vector<Action>& actions) {
  // Lambdas without captures convert to plain function pointers, so one array can hold them all,
  // and an action is built only when its button is clicked.
  const std::pair<const char*, Action (*)()> buttons[] = {
      {"Crop", [] { return Action{action::CropToSelection{}}; }},
      {"Delete", [] { return Action{action::DeletePixels{}}; }},
      {"Fill", [] { return Action{action::FillSelection{}}; }},
      {"Blur", [] { return Action{action::BlurSelection{}}; }},
      {"Invert", [] { return Action{action::InvertSelection{}}; }},
      {"Copy", [] { return Action{action::Copy{}}; }},
  };
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const ImGuiStyle& style = ImGui::GetStyle();
  bool first = true;
  for (const auto& [label, make] : buttons) {
    if (!first) {
      ImGui::SameLine();
      // Must match the size ImGui gives a button by default: the text plus the frame padding on
      // both sides. A text of 30 with padding 4 needs 38, so at x = 170 with the edge at 200 it
      // reaches 208 and moves to the next line.
      const float width = ImGui::CalcTextSize(label).x + style.FramePadding.x * 2;
      if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }
    first = false;
    if (ImGui::Button(label)) actions.push_back(make());
  }
}

}  // namespace vantelorix::panels
