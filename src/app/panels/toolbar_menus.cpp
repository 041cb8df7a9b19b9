/*
 * Draws the popup bodies opened from the toolbar and keeps the list rules behind them. Clicks on
 * tools, presets, favourites and the capture window entry queue Actions, while ticks, removals,
 * the reset and a favourite's style change the caller's settings at once. Plain ImGui buttons
 * leave a popup open, so a menu closes itself where a click ends the choice.
 */
#include "app/panels/toolbar_menus.hpp"

#include <algorithm>
#include <memory>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/menus/overflow_row.hpp"

namespace vantelorix::toolbar {
namespace {

bool on_list(std::span<const vx_core::Tool> list, vx_core::Tool tool) {
  return std::find(list.begin(), list.end(), tool) != list.end();
}

bool text_button(std::string_view text) {
  return ImGui::Button(std::string(text).c_str());
}

}  // namespace

std::vector<vx_core::Tool> more_tools(std::span<const vx_core::Tool> toolbar) {
  std::vector<vx_core::Tool> out;
  for (vx_core::Tool tool : vx_core::tool::all()) {
    if (tool != vx_core::Tool::pointer && !on_list(toolbar, tool)) out.push_back(tool);
  }
  return out;
}

// Ticking a tool already listed changes nothing, so it is not added twice. With [A, B, C],
// unticking A gives [B, C] and ticking it again gives [B, C, A]: its old place is not remembered.
void set_on_toolbar(std::vector<vx_core::Tool>& toolbar, vx_core::Tool tool, bool on) {
  if (on) {
    if (!on_list(toolbar, tool)) toolbar.push_back(tool);
  } else {
    std::erase(toolbar, tool);
  }
}

std::string favorite_label(const settings::Favorite& favorite) {
  return std::string(vx_core::tool::label(favorite.tool)) + " — " + favorite.style.name;
}

// The style is stored before the selection is queued, so it is in place when the Action is
// handled.
void apply_favorite(settings::Settings& settings, const settings::Favorite& favorite,
                    std::vector<Action>& actions) {
  settings.set_current_style(favorite.tool, favorite.style.proto);
  actions.emplace_back(action::SelectTool{favorite.tool});
}

void preset_menu(const settings::Settings& settings, std::vector<Action>& actions) {
  const std::vector<settings::CapturePreset> presets = settings.presets;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // The index keeps the ImGui ids of presets with equal names apart.
    ImGui::PushID(static_cast<int>(i));
    if (text_button(presets[i].name)) {
      // The Action owns its own copy, so later edits of the stored presets do not reach it.
      actions.emplace_back(action::Capture{std::make_unique<settings::CapturePreset>(presets[i])});
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
  ImGui::Separator();
  if (text_button("Capture Window…")) {
    actions.emplace_back(action::ShowCaptureWindow{});
    ImGui::CloseCurrentPopup();
  }
}

void favorites_menu(settings::Settings& settings, std::vector<Action>& actions) {
  const std::vector<settings::Favorite> favorites = settings.favorites;
  for (std::size_t i = 0; i < favorites.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (text_button(favorite_label(favorites[i]))) {
      apply_favorite(settings, favorites[i], actions);
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Row indices are those of the copy, which equals the stored list at the frame's start.
    if (text_button("\u00d7") && i < settings.favorites.size()) {
      // The popup stays open for further removals. Removing B from [A, B, C] leaves [A, C] stored,
      // yet C is still drawn at index 2 until the next frame; the size check keeps that index out
      // of the shorter list.
      settings.favorites.erase(settings.favorites.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ImGui::PopID();
  }
}

void more_menu(std::span<const vx_core::Tool> toolbar_copy, std::vector<vx_core::Tool>& toolbar,
               vx_core::Tool current, std::vector<Action>& actions) {
  // An empty item 220 wide gives the popup its least width.
  ImGui::Dummy({220, 0});
  for (vx_core::Tool tool : more_tools(toolbar_copy)) overflow_tool_row(tool, current, actions);
  ImGui::Separator();
  if (ImGui::BeginMenu("Customize Toolbar")) {
    customize_menu(toolbar);
    ImGui::EndMenu();
  }
}

void customize_menu(std::vector<vx_core::Tool>& toolbar) {
  for (vx_core::Tool tool : vx_core::tool::all()) {
    if (tool == vx_core::Tool::pointer) continue;
    bool ticked = on_list(toolbar, tool);
    const std::string label(vx_core::tool::label(tool));
    if (ImGui::Checkbox(label.c_str(), &ticked)) set_on_toolbar(toolbar, tool, ticked);
  }
  if (text_button("Reset to default")) toolbar = settings::default_toolbar();
}

}  // namespace vantelorix::toolbar
