#pragma once
// The selection overlay on screen: one borderless full-screen window per monitor over its
// frozen image, the start monitor's first, drawing the dim bands, outline, size label, handles,
// crosshairs, magnifier, help box and the all-in-one toolbar, and feeding pointer and keys to
// the overlay rules. Returns when a reply has been delivered or the windows are closed.

#include <string>

#include "app/capture/overlay.hpp"
#include "base/error.hpp"

struct ImGuiContext;

namespace vantelorix::capture::overlay {

vx::Status run_overlay(OverlayState& state);

// The hint of the help box for the selection kind, else the mode.
std::string_view help_hint(const OverlayState& state);

// "x, y   #RRGGBB" for the magnifier's label; the colour part is empty outside the image.
std::string magnifier_label(const vx_core::RgbaImage& image, std::int64_t px, std::int64_t py);

}  // namespace vantelorix::capture::overlay
