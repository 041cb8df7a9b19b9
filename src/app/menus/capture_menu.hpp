#pragma once
// The Capture menu: the capture window, repeating the last capture, a webcam photo, then one
// entry per capture preset, each carrying a copy of its preset.

#include <vector>

#include "app/actions/action.hpp"
#include "settings/presets.hpp"

namespace vantelorix::menu {

void capture_menu(std::vector<Action>& actions,
                  const std::vector<settings::CapturePreset>& presets);

}  // namespace vantelorix::menu
