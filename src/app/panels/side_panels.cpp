#include "app/panels/side_panels.hpp"

#include <cmath>

#include "app/app.hpp"
#include "app/panels/effect_editor.hpp"
#include "app/panels/effects.hpp"
#include "app/panels/properties.hpp"
#include "app/panels/tool_options.hpp"
#include "app/ui/palette.hpp"

namespace vantelorix::panels {
namespace {

template <class Body>
void side_window(const char* id, ImVec2 pos, ImVec2 size, const Body& body) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0f, 10.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg,
                        ui::to_imgui(ui::panel_palette(ui::dark_mode()).slots[2]));
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  // The content scrolls vertically in a child of at least 64 x 64.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::BeginChild("scroll", {std::fmax(avail.x, 64.0f), std::fmax(avail.y, 64.0f)});
  body();
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace

float side_panels(App& app, std::vector<Action>& actions, ImVec2 pos, ImVec2 size) {
  editor::EditorTab* tab = app.show_library ? nullptr : app.active_editor();
  if (tab == nullptr) return 0;
  float right = pos.x + size.x;
  if (app.settings.show_properties) {
    right -= kPropertiesWidth;
    side_window("properties", {right, pos.y}, {kPropertiesWidth, size.y}, [&] {
      StylePanelContext ctx{app.settings, app.tool, app.panel_state, actions, tab, {}, {}};
      ctx.launcher = &app.services.launcher;
      ctx.samples = [&app](const vx_core::Object& object, ImVec2 size) {
        return style_preview_texture(app.services.textures, app.panel_state.previews, object,
                                     static_cast<std::uint32_t>(size.x), ImGui::GetFrameCount());
      };
      ctx.properties = [&app, samples = ctx.samples](vx_core::Object& object,
                                                     std::span<const vx_core::Color> colors,
                                                     std::vector<Action>& out) {
        return properties_panel(app.panel_state, object, colors, out, samples);
      };
      ctx.paint = [](std::string_view label, std::optional<vx_core::Paint>& paint,
                     std::span<const vx_core::Color> colors) {
        return paint_row(label, paint, colors);
      };
      style_panel(ctx);
    });
  }
  if (app.settings.show_effects_panel) {
    right -= kEffectsWidth;
    side_window("effects", {right, pos.y}, {kEffectsWidth, size.y},
                [&] { effects_panel(tab->document, app.settings.my_colors, effect_editor); });
  }
  return pos.x + size.x - right;
}

}  // namespace vantelorix::panels
