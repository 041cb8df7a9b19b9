#include "app/editor/canvas.hpp"

#include <imgui.h>

#include "app/ui/palette.hpp"
#include "base/log.hpp"
#include "core/render/render.hpp"

namespace vantelorix::canvas {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::editor::canvas";

void refresh_picture(editor::EditorTab& tab, services::Textures& textures) {
  if (tab.picture && tab.picture->revision == tab.document.revision) return;
  tab.picture.emplace();
  tab.picture->revision = tab.document.revision;
  vx::Result<vx_core::RgbaImage> rendered = vx_core::render::render_document(tab.document);
  if (!rendered) {
    vx::log::error(kLogTarget, "rendering the document: {}", rendered.error());
    return;
  }
  vx::Result<std::unique_ptr<services::Texture>> texture = textures.upload(*rendered);
  if (!texture) {
    vx::log::error(kLogTarget, "showing the document: {}", texture.error());
    return;
  }
  tab.picture->texture = std::move(*texture);
}

}  // namespace

void show(editor::EditorTab& tab, services::Textures& textures) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const bool dark = ui::dark_mode();
  draw->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y),
                      ui::to_imgui(dark ? ui::rgb(0x1C1C1E) : ui::rgb(0xE5E5EA)));
  refresh_picture(tab, textures);
  const std::uint32_t w = tab.document.base.width(), h = tab.document.base.height();
  if (!tab.picture || !tab.picture->texture || w == 0 || h == 0) return;
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
  resolve_fit(tab.view, size.x, size.y, w, h, ppp, true);
  const ViewTransform t =
      transform_for(tab.view, {p.x + size.x * 0.5f, p.y + size.y * 0.5f}, w, h, ppp);
  const vx_core::Point end = t.to_screen({static_cast<float>(w), static_cast<float>(h)});
  draw->PushClipRect(p, ImVec2(p.x + size.x, p.y + size.y), true);
  draw->AddImage(tab.picture->texture->id(), ImVec2(t.origin.x, t.origin.y), ImVec2(end.x, end.y));
  draw->PopClipRect();
}

}  // namespace vantelorix::canvas
