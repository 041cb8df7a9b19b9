#pragma once
// The "effects" side panel: the document's whole-image effects in the order they apply, a
// button per ready-made effect, a collapsible section per effect with its editor, and the
// commands that remove and reorder them, each with its undo step.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/document.hpp"

namespace vantelorix::panels {

// Edits one effect in place with the palette colours; whether it changed.
using EffectEditor = std::function<bool(vx_core::Effect&, std::span<const vx_core::Color>)>;

// "Border", "Color Filter", "Corner Rounding"...: the label of an effect's kind.
std::string_view effect_label(const vx_core::Effect& effect);

// A ready-made effect: it replaces the first effect of its kind in place, or goes to the end,
// under the undo step "Add Effect".
void add_effect(vx_core::Document& doc, vx_core::Effect effect);

// What the sections asked for in one frame, over the copy of the list they edited.
struct ListEdit {
  std::vector<vx_core::Effect> effects{};  // the edited copy
  bool changed = false;                    // an editor reported a change
  std::optional<std::size_t> remove{};
  std::optional<std::size_t> move_up{};
};

// Applies a frame's edit: a removal, then a move up (entries i and i - 1 swap), each change
// under the undo step "Edit Effect". A gesture with a pointer button held (a slider dragged)
// records its step at its first change only; `gesture_recorded` remembers that between frames
// and is cleared on a frame with no change and no button held.
void apply_list_edit(vx_core::Document& doc, ListEdit edit, bool pointer_held,
                     bool& gesture_recorded);

// Empties the list under the undo step "Remove Effects".
void remove_all_effects(vx_core::Document& doc);

// The panel's content, drawn into the current window. `editor` is the effect editor of each
// section; without one the sections hold only their buttons.
void effects_panel(vx_core::Document& doc, std::span<const vx_core::Color> my_colors,
                   const EffectEditor& editor);

// The row of add buttons, wrapping to the available width.
void add_effect_buttons(vx_core::Document& doc);

// The "Remove" and, past the first section, "Move up" buttons of section `index`.
void effect_row_buttons(std::size_t index, std::optional<std::size_t>& remove,
                        std::optional<std::size_t>& move_up);

}  // namespace vantelorix::panels
