#pragma once
// Pixel-level steps of the editor canvas: applying the crop rectangle, lifting the element under
// the pointer into a movable image object (smart move), and turning a selection gesture into the
// tab's pixel selection.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/editor/interact.hpp"
#include "core/document.hpp"
#include "core/selection.hpp"
#include "settings/settings.hpp"

namespace vantelorix::interact {

// The toast text when smart move finds nothing to lift.
inline constexpr std::string_view kNoMovableElement = "No movable element found here";

// Takes the crop rectangle (none afterwards in every case) and crops the base image to the whole
// pixels it covers inside the image, with the undo step "Crop"; objects keep their place over
// the pixels. False, with no undo step, without a rectangle, when it misses the image or when it
// covers the whole image.
bool crop(vx_core::Document& doc, std::optional<vx_core::Rect>& crop_rect);

// Lifts the element of the base image under `p` (the pixels that differ from the surrounding
// background, reaching across gaps of up to 2 pixels) into a new image object with the undo step
// "Smart Move", selects it and starts moving it. A point outside the image does nothing. Returns
// the notice to show when nothing movable is there: a plain area, no background around the
// point, or an element larger than a third of the image.
std::optional<std::string_view> smart_move(vx_core::Document& doc,
                                           std::vector<std::uint64_t>& selected,
                                           std::optional<DragState>& drag, vx_core::Point p);

// Turns the points of a selection gesture into the pixel selection: a rectangle or ellipse
// spanned by the first and last point, or the polygon through all of them. It replaces the
// selection, or with Shift adds to it, or with Alt subtracts from it; an empty result removes
// it. A rectangle click (under 2 px both ways) removes the selection unless Shift is held.
// Advances `revision` whenever the selection was combined.
void finish_selection(const vx_core::Document& doc,
                      std::optional<vx_core::Selection>& pixel_selection, std::uint64_t& revision,
                      bool shift, bool alt, std::span<const vx_core::Point> points,
                      settings::SelectionShape shape);

}  // namespace vantelorix::interact
