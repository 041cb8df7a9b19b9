#include "app/panels/side_panels.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <imgui_internal.h>

#include "app/editor/tab.hpp"
#include "app/panels/effect_editor.hpp"
#include "app/panels/effects.hpp"
#include "app/panels/properties.hpp"
#include "app/panels/tool_options.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/saved_widths.hpp"

namespace vantelorix::panels {

float clamp_panel_width(float width, float min_width, float available) {
  if (!std::isfinite(width)) width = min_width;
  return std::fmax(std::fmin(std::fmax(width, min_width), available), 0.0f);
}

float dragged_panel_width(float pointer_x, float outer_x, float min_width, float available) {
  return clamp_panel_width(outer_x - pointer_x, min_width, available);
}

namespace {

// Whether the pointer is over the panel's own window (not a popup, menu, tooltip or dialog
// above it) and no other widget holds it.
bool pointer_free(const SidePanelSpec& spec, ImGuiID id) {
  const ImGuiContext& g = *GImGui;
  if (g.ActiveId != 0 && g.ActiveId != id) return false;
  const ImGuiWindow* panel = ImGui::FindWindowByName(spec.id);
  return panel != nullptr && g.HoveredWindow != nullptr && g.HoveredWindow->RootWindow == panel;
}

enum class EdgeState { idle, hovered, dragged };

// The inner edge of a panel at `edge_x`, grabbable on the kEdgeGrabWidth points inside it (the
// central view beside it takes its own presses): a press there holds the pointer until the
// release, and every frame in between sets `width` from the pointer. Runs before the panel's window
// begins, so the new width shows at once.
EdgeState edge_drag(const SidePanelSpec& spec, float edge_x, float outer_x, float top, float bottom,
                    float available, float& width) {
  ImGuiContext& g = *GImGui;
  const ImGuiID id = ImHashStr(spec.id) ^ ImHashStr("vx-side-panel-edge");
  const ImVec2 mouse = g.IO.MousePos;
  if (g.ActiveId == id) {
    ImGui::KeepAliveID(id);
    if (!g.IO.MouseDown[ImGuiMouseButton_Left]) {
      ImGui::ClearActiveID();
      return EdgeState::idle;
    }
    // The edge keeps its distance from the pointer that it had at the press.
    width =
        dragged_panel_width(mouse.x - g.ActiveIdClickOffset.x, outer_x, spec.min_width, available);
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    return EdgeState::dragged;
  }
  const bool over = mouse.x >= edge_x && mouse.x < edge_x + kEdgeGrabWidth && mouse.y >= top &&
                    mouse.y < bottom && pointer_free(spec, id);
  if (!over) return EdgeState::idle;
  ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    ImGui::SetActiveID(id, ImGui::FindWindowByName(spec.id));
    g.ActiveIdClickOffset = {mouse.x - edge_x, 0.0f};
    return EdgeState::dragged;
  }
  return EdgeState::hovered;
}

// One resizable panel at the right end of the area that ends at `right`; returns its width.
template <class Body>
float side_window(const SidePanelSpec& spec, float right, float top, float height, float available,
                  const Body& body) {
  float width =
      clamp_panel_width(ui::saved_width(spec.id, spec.default_width), spec.min_width, available);
  const EdgeState edge = edge_drag(spec, right - width, right, top, top + height, available, width);
  if (edge == EdgeState::dragged) ui::save_width(spec.id, width);
  const float left = right - width;
  ImGui::SetNextWindowPos({left, top});
  ImGui::SetNextWindowSize({width, height});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0f, 10.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {0.0f, 0.0f});
  ImGui::PushStyleColor(ImGuiCol_WindowBg,
                        ui::to_imgui(ui::panel_palette(ui::dark_mode()).slots[2]));
  ImGui::Begin(spec.id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (edge != EdgeState::idle) {
    const ImU32 lit = ImGui::GetColorU32(edge == EdgeState::dragged ? ImGuiCol_SeparatorActive
                                                                    : ImGuiCol_SeparatorHovered);
    ImGui::GetWindowDrawList()->AddLine({left + 1.0f, top}, {left + 1.0f, top + height}, lit, 2.0f);
  }
  // The content scrolls vertically in a child of at least 64 x 64.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::BeginChild("scroll", {std::fmax(avail.x, 64.0f), std::fmax(avail.y, 64.0f)});
  body();
  ImGui::EndChild();
  ImGui::End();
  return width;
}

}  // namespace

float side_panels(const SidePanelsContext& in, std::vector<Action>& actions, ImVec2 pos,
                  ImVec2 size) {
  editor::EditorTab* tab = in.tab;
  if (tab == nullptr) return 0;
  float right = pos.x + size.x;
  const auto available = [&] { return std::fmax(right - pos.x, 0.0f); };
  if (in.settings.show_effects_panel) {
    right -= side_window(kEffectsPanel, right, pos.y, size.y, available(), [&] {
      effects_panel(tab->document, in.settings.my_colors, effect_editor);
    });
  }
  if (in.settings.show_properties) {
    right -= side_window(kPropertiesPanel, right, pos.y, size.y, available(), [&] {
      StylePanelContext ctx{in.settings, in.tool, in.state, actions, tab, {}, {}};
      ctx.samples = [&in](const vx_core::Object& object, ImVec2 size) {
        return style_preview_texture(in.textures, in.state.previews, object,
                                     static_cast<std::uint32_t>(size.x), ImGui::GetFrameCount());
      };
      ctx.properties = [&in, samples = ctx.samples](vx_core::Object& object,
                                                    std::span<const vx_core::Color> colors,
                                                    std::vector<Action>& out) {
        return properties_panel(in.state, object, colors, out, samples);
      };
      ctx.paint = [](std::string_view label, std::optional<vx_core::Paint>& paint,
                     std::span<const vx_core::Color> colors) {
        return paint_row(label, paint, colors);
      };
      style_panel(ctx);
    });
  }
  return pos.x + size.x - right;
}

}  // namespace vantelorix::panels
