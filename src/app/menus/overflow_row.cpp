/*
 * Draws a tool's icon and selectable name side by side and queues the tool's selection on a click.
 * The icon is painted straight into the window's draw list, over space that a dummy item reserves
 * in the layout.
 */
#include "app/menus/overflow_row.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/icons.hpp"
#include "app/ui/palette.hpp"

namespace vantelorix::toolbar {
namespace {

constexpr float kIconSide = 18.0f;

}  // namespace

void overflow_tool_row(vx_core::Tool tool, vx_core::Tool current, std::vector<Action>& actions) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kIconSide, kIconSide));
  const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const auto channel = [](float v) { return static_cast<std::uint8_t>(v * 255.0f + 0.5f); };
  // The colour is premultiplied by its alpha: white text at alpha 0.5 gives 0.5 * 255 + 0.5 = 128
  // in all four channels.
  const ui::Premul color{channel(text.x * text.w), channel(text.y * text.w),
                         channel(text.z * text.w), channel(text.w)};
  icons::paint_tool_icon(ImGui::GetWindowDrawList(),
                         ImRect(at, ImVec2(at.x + kIconSide, at.y + kIconSide)),
                         icons::tool_icon(tool), color);
  ImGui::SameLine();
  const std::string label(vx_core::tool::label(tool));
  // A click closes the overflow menu and every menu it was opened from.
  if (ImGui::Selectable(label.c_str(), tool == current))
    actions.emplace_back(action::SelectTool{tool});
}

}  // namespace vantelorix::toolbar
