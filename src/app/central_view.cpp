/*
 * Picks one view for the central area in a fixed order of precedence, and returns as soon as it is
 * drawn. Choices made in the start panel are queued in `frame_actions` and not run here. The
 * canvas instead leaves requests in its tab, which are carried out right after it is drawn, since
 * some of them need the whole `App`.
 */
#include "app/central_view.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/dialogs/rotate.hpp"
#include "app/editor/canvas.hpp"
#include "app/library/view.hpp"
#include "app/ui/input.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/start_panel.hpp"
#include "app/video/view.hpp"
#include "app/workers/start.hpp"
#include "base/log.hpp"

namespace vantelorix::central_view {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app";

// The fill around the start panel and the video view.
ui::Premul surround(bool dark) {
  return dark ? ui::rgb(0x000000) : ui::rgb(0xD8D8DC);
}

void fill_surround() {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y),
                                            ui::to_imgui(surround(ui::dark_mode())));
}

Action start_action(ui::StartChoice choice) {
  switch (choice) {
    case ui::StartChoice::capture:
      return action::RepeatLastCapture{};
    case ui::StartChoice::open:
      return action::Open{};
    case ui::StartChoice::new_image:
      return action::NewImage{};
    case ui::StartChoice::paste:
      return action::NewFromClipboard{};
  }
  // Reached only by a value outside the enumerators, as the switch handles each choice by
  // returning.
  return action::Open{};
}

// Takes the list by value and visits each request as a mutable reference, so that a toast's text
// can be moved out. The branches are chosen at compile time by the request's type, and a type
// without a branch of its own ends in the log line.
void carry_out(App& app, std::vector<editor::CanvasRequest> requests) {
  for (editor::CanvasRequest& request : requests) {
    std::visit(
        [&](auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, editor::canvas_request::Toast>) {
            app.toast(std::move(r.text));
          } else if constexpr (std::is_same_v<T, editor::canvas_request::GrabText>) {
            workers::grab_text(app, r.rect);
          } else if constexpr (std::is_same_v<T, editor::canvas_request::EditTextAt>) {
            workers::start_text_analysis(app, workers::text_job::EditText{r.point});
          } else if constexpr (std::is_same_v<T, editor::canvas_request::EditStepValue>) {
            dialogs::open_step_value(app.active_editor(), app.modal, r.id);
          } else {
            // Text recognition and the step dialog come with their own commands.
            vx::log::info(kLogTarget, "canvas request {} is not available in this build",
                          request.index());
          }
        },
        request);
  }
}

}  // namespace

void show(App& app, std::vector<Action>& frame_actions) {
  if (app.show_library) {
    library_view::show(library_view::library_state(app), app.tabs, app.services.textures,
                       app.services.launcher, frame_actions);
    return;
  }
  // With no tabs, `active_tab` 0 meets a size of 0, so this one test covers both an empty list and
  // an index past its end. The code below relies on it to have an active tab.
  if (app.active_tab >= app.tabs.size()) {
    fill_surround();
    const ui::StartColors colors = ui::start_colors(ui::panel_palette(ui::dark_mode()));
    // The panel's child window has no background of its own, so the surround painted just before
    // shows through it.
    ImGui::BeginChild("start-panel", ImGui::GetContentRegionAvail(), false,
                      ImGuiWindowFlags_NoBackground);
    if (const std::optional<ui::StartChoice> choice = ui::start_panel(colors))
      frame_actions.push_back(start_action(*choice));
    ImGui::EndChild();
    return;
  }
  if (VideoTab* video = app.active_video()) {
    fill_surround();
    video::show({{app.services.dialogs, app.jobs, app.worker_tx, app.services.wake, app.settings,
                  [&app](std::string text) { app.toast(std::move(text)); }},
                 app.services.textures,
                 app.settings,
                 app.canvas_state.repaint,
                 ui::input_time(app.ctx)},
                *video, frame_actions);
    return;
  }
  // The library, the missing tab and the video tab have all returned by now, which is what allows
  // `active_editor` to be dereferenced without a test.
  editor::EditorTab& tab = *app.active_editor();
  canvas::show(tab,
               {app.settings, app.tool, app.canvas_state, app.services.textures, frame_actions});
  // The list is taken out of the tab before it is worked through, so each request runs once, and
  // one added to the tab meanwhile does not disturb the loop but stays for a later frame.
  carry_out(app, std::exchange(tab.requests, {}));
}

}  // namespace vantelorix::central_view
