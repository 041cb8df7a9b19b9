#pragma once
// The hand-over of a colour picked from the image to the colour field that asked for it. The
// two sides meet only in the context's temporary memory: the field stores its request key
// under "vx-eyedropper-pending", the canvas delivers the pick, and the field takes the result
// whose key is its own.

#include <cstdint>
#include <optional>

#include <imgui.h>

#include "core/document/values.hpp"

namespace vantelorix::ui::eyedropper {

// Stores `key` as the pending request, replacing an earlier one.
void request(ImGuiContext* ctx, std::uint64_t key);
// The pending request key; a value of another type under that id counts as none.
std::optional<std::uint64_t> is_pending(ImGuiContext* ctx);
// Stores the colour for the pending key (when both exist) and ends the pending state; no
// colour cancels.
void deliver_pick(ImGuiContext* ctx, std::optional<vx_core::Color> color);
// The colour picked for `key`, once; a result for another key stays in place.
std::optional<vx_core::Color> take_result(ImGuiContext* ctx, std::uint64_t key);

}  // namespace vantelorix::ui::eyedropper
