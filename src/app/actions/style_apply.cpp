/*
 * Carries a style edit to the tool's stored style in the settings and to the selected objects of a
 * tab, marking the changed areas for redraw. The caller owns `edit_open`, and while it stays true
 * further edits join the undo step already recorded.
 */
#include "app/actions/style_apply.hpp"

#include <algorithm>
#include <vector>

#include <imgui.h>

#include "app/editor/tab.hpp"
#include "core/geom.hpp"

namespace vantelorix::panels {

void apply_style_change(bool& edit_open, editor::EditorTab* tab, settings::Settings& settings,
                        vx_core::Tool tool, bool apply_to_selection, const vx_core::Object& proto) {
  if (vx_core::tool::is_drawing(tool)) {
    vx_core::Object style = settings.current_style(tool).value_or(proto);
    style.apply_style(proto);
    settings.set_current_style(tool, std::move(style));
  }
  if (!apply_to_selection || tab == nullptr) return;
  vx_core::Document& doc = tab->document;
  if (!edit_open) {
    doc.push_undo("Change Properties");
    edit_open = true;
  }
  const std::vector<std::uint64_t> ids = tab->selected;
  for (std::uint64_t id : ids) {
    vx_core::Rect before;
    vx_core::Object after;
    const bool found = doc.update_object(id, [&](vx_core::Object& o) {
      // The old bounds must be read before the object changes, or the area it leaves could not be
      // redrawn.
      before = o.visual_bounds();
      if (id == ids.front()) {
        // The whole object is replaced, geometry included, so its id has to be put back.
        o = proto;
        o.id = id;
      } else if (o.kind.index() == proto.kind.index()) {
        o.apply_style(proto);
      }
      after = o;
    });
    if (!found) continue;
    if (std::holds_alternative<vx_core::SpotlightObj>(after.kind)) {
      doc.mark_all_dirty();
    } else {
      doc.mark_dirty(vx_core::geom::join(before, after.visual_bounds()));
    }
  }
}

bool pointer_button_held() {
  const ImGuiIO& io = ImGui::GetIO();
  return std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool b) { return b; });
}

}  // namespace vantelorix::panels
