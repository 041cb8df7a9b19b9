/*
 * Lays out the frames of the panels and calls the given bodies inside them with the palette of the
 * current mode. The sidebar stacks three filled child areas, while the toolbar and style bar group
 * their contents in the current window. An empty body is skipped but its frame remains.
 */
#include "app/ui/panels.hpp"

#include <cmath>

#include <imgui.h>

namespace vantelorix::ui {

namespace {

// A child area of `height` points (0: the rest) filled with `fill`, with an inner margin.
void section(const char* id, float height, ImVec2 margin, Premul fill, const PanelBody& body,
             const PanelPalette& palette) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imgui(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  if (ImGui::BeginChild(id, {0, height}, false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    // Popped before the body runs, so the fill and margins shape this child but not the widgets or
    // children inside it.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    if (body) body(palette);
  } else {
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
  }
  // ImGui requires this call even when BeginChild returned false.
  ImGui::EndChild();
}

}  // namespace

void sidebar_panel_layout(const PanelBody& header, const PanelBody& list, const PanelBody& footer) {
  const PanelPalette& palette = panel_palette(dark_mode());
  constexpr float kHeader = 56, kFooter = 40;
  // Without vertical spacing the three sections touch, and their heights add up to the panel's.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
  section("sidebar-header", kHeader, {12, 0}, palette.slots[2], header, palette);
  // With 600 points in all, 544 remain below the header and the list gets 504. The minimum of 1
  // matters because ImGui reads 0 as all the remaining height.
  const float rest = std::fmax(ImGui::GetContentRegionAvail().y - kFooter, 1.0f);
  section("sidebar-list", rest, ImGui::GetStyle().WindowPadding, palette.slots[2], list, palette);
  section("sidebar-footer", kFooter, {6, 6}, palette.slots[2], footer, palette);
  ImGui::PopStyleVar();
}

void toolbar_panel_layout(const PanelBody& toolbar) {
  const PanelPalette& palette = panel_palette(dark_mode());
  ImGui::BeginGroup();
  if (toolbar) toolbar(palette);
  ImGui::EndGroup();
}

void style_bar_panel_body(const PanelBody& contents) {
  const PanelPalette& palette = panel_palette(dark_mode());
  const float free = ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight();
  // Centres one row of widgets: 48 points with a frame height of 20 leave 28, so the row starts 14
  // lower.
  if (free > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::round(free * 0.5f));
  ImGui::BeginGroup();
  ImGui::AlignTextToFramePadding();
  if (contents) contents(palette);
  ImGui::EndGroup();
}

}  // namespace vantelorix::ui
