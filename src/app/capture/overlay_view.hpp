#pragma once
// The selection overlay on screen: one borderless full-screen window per monitor over its
// frozen image, the start monitor's first, drawing the dim bands, outline, size label, handles,
// crosshairs, magnifier, help box and the all-in-one toolbar, and feeding pointer and keys to
// the overlay rules. Returns when a reply has been delivered or the windows are closed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/capture/overlay.hpp"
#include "app/shell.hpp"
#include "base/error.hpp"

struct ImGuiContext;

namespace vantelorix::capture::overlay {

// The host the overlay's windows open in, with the labels' fonts (built while it starts). It
// depends on nothing of a request, so a helper may set it up before its request comes.
vx::Result<shell::Host> overlay_host();

// One frame of the overlay's kinds of drawing (a texture, translucent fills, text) in a window
// that is never shown, so that the fonts' upload and the software renderer's shader builds are
// done before the overlay's first frame. Worth it only ahead of a request: on the way to the
// overlay it costs more than it saves.
vx::Status warm_up(shell::Host& host);

vx::Status run_overlay(OverlayState& state, shell::Host host);

// The hint of the help box for the selection kind, else the mode.
std::string_view help_hint(const OverlayState& state);

// The all-in-one toolbar's row: five buttons choosing what becomes of the selection (image,
// video, panoramic, scrolling, text), then "Redo selection", which drops the selection, and
// "Cancel (Esc)", which sets `cancel`.
void mode_bar(std::optional<Action>& chosen, bool& has_selection, bool& picked_window,
              bool& cancel);

// The magnifier's top-left corner for the pointer at `p` (points) on a viewport ending at
// `r_max`: 24 to the right of and below the pointer, or left of and above it where the
// magnifier and its label would cross the right or bottom edge.
ImVec2 magnifier_origin(ImVec2 p, ImVec2 r_max);

// The all-in-one toolbar's top-left corner (taken as 330 x 46) for a selection from `a` to `b`
// (points): centred under it and kept inside `r`, else above it, else inside along its bottom.
ImVec2 toolbar_position(ImVec2 a, ImVec2 b, ImVec2 r_min, ImVec2 r_max);

// "x, y   #RRGGBB" for the magnifier's label; the colour part is empty outside the image.
std::string magnifier_label(const vx_core::RgbaImage& image, std::int64_t px, std::int64_t py);

}  // namespace vantelorix::capture::overlay
