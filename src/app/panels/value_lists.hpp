#pragma once
// The drop-down lists of the object property editors: dash style, shape kind, callout shape,
// step shape, step sequence, arrow head, paint kind and font family. Each list draws one
// selectable label per line in its display order, the current value highlighted; a click
// stores the item's value and sets the host's change flag when the value differs.

#include <span>
#include <string>
#include <string_view>

#include "app/panels/pickers.hpp"
#include "core/document.hpp"

namespace vantelorix::panels {

Choices<vx_core::DashStyle> dash_choices();
Choices<vx_core::ShapeKind> shape_kind_choices();
Choices<vx_core::CalloutShape> callout_shape_choices();
Choices<vx_core::StepShape> step_shape_choices();
Choices<vx_core::StepSequence> step_sequence_choices();
Choices<vx_core::ArrowHead> arrow_head_choices();
// "None" 0, "Solid" 1, "Linear" 2, "Radial" 3: the index a host turns into a paint.
Choices<int> paint_kind_choices();

// The label of a value in a list (a combo box's closed face); empty when it is not listed.
template <class T>
std::string_view label_of(Choices<T> choices, T value) {
  for (const auto& [label, v] : choices) {
    if (v == value) return label;
  }
  return {};
}

// The body of a list: one selectable label per line.
template <class T>
void list_body(Choices<T> choices, T& field, bool& changed);

void dash_list(vx_core::DashStyle& dash, bool& changed);
void shape_kind_list(vx_core::ShapeKind& shape, bool& changed);
void callout_shape_list(vx_core::CalloutShape& shape, bool& changed);
void step_shape_list(vx_core::StepShape& shape, bool& changed);
void step_sequence_list(vx_core::StepSequence& sequence, bool& changed);
void arrow_head_list(vx_core::ArrowHead& head, bool& changed);
void paint_kind_list(int& kind, bool& changed);
// One item per family name in the order given; a click copies the name into `family`.
void font_family_list(std::string& family, std::span<const std::string> names, bool& changed);

}  // namespace vantelorix::panels
