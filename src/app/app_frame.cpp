// The frame hooks of the application object: the logic hook before the UI, the UI hook, the
// periodic save hook and the exit hook.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/capture/window_host.hpp"
#include "app/central_view.hpp"
#include "app/library/sidebar.hpp"
#include "app/library/view.hpp"
#include "app/menus/menu_bar.hpp"
#include "app/menus/share_menu.hpp"
#include "app/menus/shortcuts.hpp"
#include "app/panels/side_panels.hpp"
#include "app/panels/style_bar.hpp"
#include "app/panels/toolbar.hpp"
#include "app/ui/eyedropper.hpp"
#include "app/ui/input.hpp"
#include "app/ui/keys.hpp"
#include "app/ui/theme.hpp"
#include "app/video/view.hpp"
#include "app/workers/results.hpp"
#include "base/log.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"

namespace vantelorix {
namespace {

constexpr std::chrono::milliseconds kAutosaveFirstCheck{2100};
constexpr std::chrono::milliseconds kAutosaveRecheck{500};

// Writes the index when it changed; a failure is logged and given back.
vx::Status save_library_index(std::optional<vx_core::library::Library>& library) {
  if (!library || !library->dirty()) return {};
  vx::Status saved = library->save_index();
  if (!saved) vx::log::error("vantelorix::app", "library index: {}", saved.error());
  return saved;
}

// The toolkit lays out what appeared over the next frames: a window or popup is measured
// hidden in its first frame, a popup opened late in a frame is begun only in the next, and a
// dialog's backdrop fades in.
bool toolkit_settling(ImGuiContext* ctx) {
  const ImGuiContext& g = *ctx;
  for (const ImGuiWindow* w : g.Windows) {
    // A child window out of sight stays hidden frame after frame: only top windows count.
    if (!w->Active || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup)) ==
                          ImGuiWindowFlags_ChildWindow)
      continue;
    if (w->Appearing || w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0 ||
        w->HiddenFramesForRenderOnly > 0 || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0)
      return true;
  }
  for (const ImGuiPopupData& popup : g.OpenPopupStack) {
    if (popup.OpenFrameCount == g.FrameCount) return true;
  }
  // The backdrop of a dialog darkens, and lightens after it, over a fifth of a second.
  return ImGui::GetTopMostPopupModal() != nullptr ? g.DimBgRatio < 1.0f : g.DimBgRatio > 0.0f;
}

// What the user sees of the application's state, to tell a frame that changed it.
struct Seen {
  std::size_t modal = 0;  // the open dialog's alternative + 1, 0 without one
  std::size_t toasts = 0;
  std::size_t tabs = 0;
  std::size_t active_tab = 0;
  bool show_library = false;
  friend bool operator==(const Seen&, const Seen&) = default;
};
Seen seen(const App& app) {
  return {app.modal ? app.modal->index() + 1 : 0, app.toasts.size(), app.tabs.size(),
          app.active_tab, app.show_library};
}

bool pointer_held(ImGuiContext* ctx) {
  const ui::PointerState pointer = ui::input_snapshot(ctx);
  return std::any_of(pointer.down.begin(), pointer.down.end(), [](bool b) { return b; });
}

}  // namespace

// The parts of the application each view is handed.
capture::capture_window::Host capture::capture_window::host_of(App& app) {
  return {app.services,        app.settings,
          app.capture_window,  app.capture_native,
          app.pending_actions, app.capture.in_flight,
          app.main_hidden,     app.hidden_for_capture,
          app.show_deadline,   [&app] { return app.closing(); }};
}

library_view::LibraryState library_view::library_state(App& app) {
  return {app.library,      app.library_selection,  app.library_filter,
          app.library_sort, app.library_thumb_size, app.library_thumbnails,
          app.library_cache};
}

sidebar::SidebarState sidebar::sidebar_state(App& app) {
  return {app.settings,
          app.tabs,
          app.active_tab,
          app.show_library,
          library_view::library_state(app),
          app.sidebar_cards,
          app.services.textures,
          app.services.launcher,
          [&app](VideoTab& tab) { return app.video_poster(tab); },
          [&app](std::size_t index) { app.close_tab(index); }};
}

toolbar::ToolbarState toolbar::toolbar_state(App& app) {
  return {app.settings,
          app.tabs,
          app.active_tab,
          app.show_library,
          app.tool,
          app.capture_in_flight,
          app.status_line,
          {app.settings, app.services.dialogs, app.modal, app.active_video() != nullptr}};
}

style_bar::StyleBarState style_bar::style_bar_state(App& app) {
  return {app.settings,        app.tabs,    app.active_tab,   app.show_library, app.tool,
          app.style_edit_open, app.library, app.library_cache};
}

void App::run(std::vector<Action> actions) {
  for (Action& a : actions) handle_action(std::move(a));
}

void App::logic(FrameRequests& frame) {
  if (applied_theme != settings.theme) {
    ui::apply_theme(ctx, settings.theme);
    applied_theme = settings.theme;
  }
  const Seen before = seen(*this);
  poll_background();
  if (!pending_actions.empty()) note_change();
  run(std::exchange(pending_actions, {}));
  // The files decoded since the last frame get their tabs.
  settle_opens();
  if (seen(*this) != before) note_change();

  const double now = ui::input_time(ctx);
  const bool unsaved = std::any_of(tabs.begin(), tabs.end(), [](Tab& tab) {
    const editor::EditorTab* editor = as_editor(tab);
    return editor != nullptr && editor->needs_autosave();
  });
  if (!unsaved) {
    autosave_due.reset();
  } else if (!autosave_due) {
    autosave_due = now + kAutosaveDelay;
    frame.repaint_after(kAutosaveFirstCheck);
  } else if (pointer_held(ctx) || now < *autosave_due) {
    frame.repaint_after(kAutosaveRecheck);
  } else {
    autosave_due.reset();
    for (std::size_t i = 0; i < tabs.size(); ++i) autosave_tab(i);
  }
  if (!pending_actions.empty()) repaint_soon();
  if (requests_.repaint) frame.repaint_after(*std::exchange(requests_.repaint, std::nullopt));
}

void App::update(FrameRequests& frame) {
  const Seen before = seen(*this);
  const bool focused = ui::keyboard_focused(ctx);
  std::vector<Action> frame_actions;
  // The clipboard keys, the shortcut table and Alt with a tool's letter.
  shortcuts::step(ctx, frame_actions);
  // Before any other panel: the bar takes the top edge of the window.
  menu::menu_bar_panel({settings, services.dialogs, modal, tool, active_video() != nullptr},
                       frame_actions);

  // Keys reach the editor only while no text field and no dialog has them.
  if (!focused && !modal && !show_library) {
    const ui::EditKeys keys = ui::edit_keys(ctx);
    if (editor::EditorTab* tab = active_editor()) {
      if (keys.delete_or_backspace) {
        if (tab->pixel_selection && tab->selected.empty()) {
          frame_actions.emplace_back(action::DeletePixels{});
        } else {
          frame_actions.emplace_back(action::Delete{});
        }
      }
      if (keys.escape) tab->cancel_one();
      if (keys.enter && (tool == vx_core::Tool::crop || tab->crop_rect))
        frame_actions.emplace_back(action::Crop{});
      const float step = keys.shift ? 10.0f : 1.0f;
      if (keys.left) tab->move_selected(-step, 0);
      if (keys.right) tab->move_selected(step, 0);
      if (keys.up) tab->move_selected(0, -step);
      if (keys.down) tab->move_selected(0, step);
    }
    if (VideoTab* video = active_video()) {
      // Every press steps, also those that a busy frame folds into one held state.
      const auto presses = [&](bool held, SDL_Keycode key) {
        return std::max<std::size_t>(ui::plain_presses(ctx, key), held ? 1 : 0);
      };
      video::apply_keys(*video, ui::space_pressed(ctx), presses(keys.left, SDLK_LEFT),
                        presses(keys.right, SDLK_RIGHT));
    }
  }
  for (std::string& path : ui::dropped_files(ctx)) {
    if (!path.empty()) frame_actions.emplace_back(action::OpenFile{std::move(path)});
  }

  // The panels take their edges of the window's work area; the central area has the rest.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImVec2 area_pos = viewport->WorkPos;
  ImVec2 area_size = viewport->WorkSize;
  const float sidebar_width =
      sidebar::show(sidebar::sidebar_state(*this), frame_actions, area_pos, area_size);
  area_pos.x += sidebar_width;
  area_size.x = std::max(area_size.x - sidebar_width, 1.0f);
  const float toolbar_height = toolbar::toolbar_panel(toolbar::toolbar_state(*this), frame_actions,
                                                      area_pos, area_size.x, frame);
  area_pos.y += toolbar_height;
  area_size.y = std::max(area_size.y - toolbar_height, 1.0f);
  const float style_bar_height = style_bar::style_bar_panel(
      style_bar::style_bar_state(*this), frame_actions, area_pos, area_size, frame);
  area_size.y = std::max(area_size.y - style_bar_height, 1.0f);
  area_size.x =
      std::max(area_size.x - panels::side_panels({show_library ? nullptr : active_editor(),
                                                  settings, tool, panel_state, services.textures},
                                                 frame_actions, area_pos, area_size),
               1.0f);
  ImGui::SetNextWindowPos(area_pos);
  ImGui::SetNextWindowSize(area_size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("central-area", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(3);
  const bool picking = ui::eyedropper::is_pending(ctx).has_value();
  central_view::show(*this, frame_actions);
  // A colour picked in this frame reaches the colour field that asked for it in the next.
  if (picking && !ui::eyedropper::is_pending(ctx))
    frame.repaint_after(std::chrono::milliseconds(0));
  if (canvas_state.repaint) frame.repaint_after(*std::exchange(canvas_state.repaint, std::nullopt));
  ImGui::End();
  dialogs::show_layer(*this, frame_actions);
  help::help_window(help_state);
  if (toasts::show(toasts, ui::input_time(ctx))) frame.repaint_after(toasts::kRepaintWithin);

  if (!frame_actions.empty()) note_change();
  run(std::move(frame_actions));
  settle_closing();
  handle_close_request();
  const capture::capture_window::Host capture_host = capture::capture_window::host_of(*this);
  capture::capture_window::sync(capture_host);
  if (const auto left = capture::capture_window::wait_left(capture_host))
    frame.repaint_after(*left);
  if (seen(*this) != before) note_change();
  // After a change, frames follow without input until the toolkit has shown it.
  if (settle_frames_ > 0) {
    --settle_frames_;
    repaint_soon();
  }
  if (toolkit_settling(ctx)) repaint_soon();
  if (!pending_actions.empty()) repaint_soon();
  if (requests_.repaint) frame.repaint_after(*std::exchange(requests_.repaint, std::nullopt));
}

void App::handle_close_request() {
  if (!ui::viewport_flag(ctx)) return;
  if (quit_confirmed) {
    closing_ = true;
    return;
  }
  settings::save(settings);
  (void)save_library_index(library);
  const std::size_t count = unsaved_count();
  if (!quit_requested &&
      background::keep_running_after_close(settings.run_in_background, tray.has_value())) {
    services.window.hide();
    main_hidden = true;
    return;
  }
  if (count > 0 && settings.check_unsaved_on_quit) {
    quit_requested = false;
    modal = dialogs::modal::UnsavedChanges{count};
    repaint_soon();
    return;
  }
  closing_ = true;
}

void App::save() {
  settings::save(settings);
  // Captures listed since the last write are missing from the Library after a restart. Told
  // once, not at every periodic retry.
  if (vx::Status saved = save_library_index(library); saved) {
    index_write_failed_ = false;
  } else if (!std::exchange(index_write_failed_, true)) {
    toast(fmt::format("The Library could not save its list of captures: {}",
                      saved.error().display()));
  }
}

void App::on_exit() {
  capture::remove_unfinished_runs();
  // Every autosave already started ends first, and its outcome counts below; downloads and
  // recognitions are not waited for.
  jobs_left_running = jobs.leave_running();
  for (workers::WorkerResult& result : worker_rx.drain())
    workers::apply_result(*this, std::move(result));
  if (!library) {
    settings::save(settings);
    return;
  }
  for (Tab& tab : tabs) {
    editor::EditorTab* editor = as_editor(tab);
    if (editor == nullptr || !editor->needs_autosave()) continue;
    const vx_core::library::LibraryItem* item = library->find(*editor->library_id);
    if (item == nullptr) continue;
    const std::optional<std::filesystem::path> path = library->item_path(*item);
    vx::Result<vx_core::RgbaImage> rendered = vx_core::render::render_document(editor->document);
    if (path && rendered) {
      if (vx::Status saved = vx_core::project::save(editor->document, *rendered, *path); !saved)
        vx::log::error("vantelorix::app", "save {}: {}", path->string(), saved.error());
      const vx_core::RgbaImage thumbnail =
          vx_core::project::render_thumbnail(*rendered, vx_core::library::kThumbnailSide);
      (void)vx_core::png::write_file(library->thumbnail_path(*editor->library_id), thumbnail);
    }
    editor->autosaved_revision = editor->document.revision;
  }
  settings::save(settings);
  (void)save_library_index(library);
}

}  // namespace vantelorix
