#pragma once
// Small pickers of enumerated values: those of an image effect (edge style, sides, filter,
// page-curl corner, caption position, watermark anchor), the selection tool's hole fill, and
// the row of commands on a pixel selection. A picker sets the host's change flag only when a
// stored value really changed (a side toggle on every click), and never clears it.

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/action.hpp"
#include "core/document.hpp"
#include "settings/settings.hpp"

namespace vantelorix::panels {

// The labels and values a picker offers, in the order it draws them.
template <class T>
using Choices = std::span<const std::pair<std::string_view, T>>;

Choices<vx_core::EdgeStyle> edge_style_choices();
Choices<vx_core::FilterKind> filter_kind_choices();
Choices<vx_core::PageCurlCorner> curl_corner_choices();
Choices<vx_core::CaptionPosition> info_position_choices();
Choices<vx_core::Anchor> anchor_choices();
Choices<settings::HoleFill> hole_fill_choices();

// The label of a stored anchor ("Bottom Right"), the face of the "wm-anchor" combo box.
std::string_view anchor_label(vx_core::Anchor anchor);

// Stores `value` into `field`; sets `changed` when it differs.
template <class T>
void choose(T& field, T value, bool& changed) {
  if (field == value) return;
  field = value;
  changed = true;
}

void edge_style_picker(vx_core::EdgeStyle& style, bool& changed);
// "Top", "Right", "Bottom", "Left"; every click sets the flag.
void sides_toggles(vx_core::Sides& sides, bool& changed);
void filter_kind_picker(vx_core::FilterKind& filter, bool& changed);
void curl_corner_picker(vx_core::PageCurlCorner& corner, bool& changed);
void info_position_picker(vx_core::CaptionPosition& position, bool& changed);
// The popup list of the "wm-anchor" combo box.
void anchor_list(vx_core::Anchor& anchor, bool& changed);

// "Fill hole" and its three choices.
void fill_hole_picker(settings::HoleFill& hole_fill);
// "Crop", "Delete", "Fill", "Blur", "Invert", "Copy", wrapping to the available width.
void selection_buttons(std::vector<Action>& actions);

}  // namespace vantelorix::panels
