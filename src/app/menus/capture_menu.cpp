/*
 * Draws the fixed capture commands and then the presets; a click only appends to the caller's
 * action list.
 */
#include "app/menus/capture_menu.hpp"

#include <imgui.h>

#include <memory>

#include "app/menus/item.hpp"

namespace vantelorix::menu {

void capture_menu(std::vector<Action>& actions,
                  const std::vector<settings::CapturePreset>& presets) {
  item("Capture Window…", "", actions, action::ShowCaptureWindow{});
  item("Repeat Last Capture", "", actions, action::RepeatLastCapture{});
  item("Webcam Photo", "", actions, action::WebcamPhoto{});
  ImGui::Separator();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const settings::CapturePreset& preset = presets[i];
    // The index keeps presets with equal names apart for ImGui.
    ImGui::PushID(static_cast<int>(i));
    // The hotkey is shown as stored: it is already in its display form.
    if (entry(preset.name, preset.hotkey.value_or(""))) {
      // The action owns its copy, so it stays valid if the preset list changes before the action
      // is carried out.
      actions.emplace_back(action::Capture{std::make_unique<settings::CapturePreset>(preset)});
    }
    ImGui::PopID();
  }
}

}  // namespace vantelorix::menu
