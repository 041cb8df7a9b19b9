// The action dispatcher: every command of the program is carried out here, on the UI thread.

#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/dialogs/open.hpp"
#include "app/ui/input.hpp"
#include "app/workers/start.hpp"
#include "base/log.hpp"

namespace vantelorix {
namespace {

// Carries out one action at a time: handle_action logs it, closes an open text edit where the
// action calls for that, offers it to run_edit_command and, if that declines, visits the variant
// and runs the branch for its type. The branches share the state of App: the tabs and active_tab,
// the library flag, the settings and the capture state. Work for later goes into pending_actions
// or to the workers, and captures made from a preset go through start_capture. An action without a
// branch of its own ends in not_available.
constexpr std::string_view kLogTarget = "vantelorix::app_actions";

// Commands whose handlers are not part of this build yet.
void not_available(std::string_view name) {
  vx::log::info(kLogTarget, "{} is not available in this build", name);
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid.
const services::FileFilter& open_filter() {
  static const services::FileFilter filter{
      "Images & videos",
      {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "ico", "vxproj", "mp4", "mov"}};
  return filter;
}

}  // namespace

// One capture at a time: a preset that comes while another capture runs is dropped. Clipboard
// and webcam captures need no helper and become their commands in the next frame.
void App::start_capture(settings::CapturePreset preset) {
  if (capture_in_flight) return;
  // The text edit is finished before the kinds of preset part ways, so the clipboard and webcam
  // paths get it too.
  if (editor::EditorTab* tab = active_editor()) tab->finish_text_edit();
  if (std::holds_alternative<settings::selection_kind::Clipboard>(preset.selection)) {
    // These two paths return before the preset is remembered, so a later RepeatLastCapture still
    // repeats the last preset that reached request_capture.
    pending_actions.emplace_back(action::NewFromClipboard{});
    repaint_soon();
    return;
  }
  if (std::holds_alternative<settings::selection_kind::Webcam>(preset.selection)) {
    pending_actions.emplace_back(action::WebcamPhoto{});
    repaint_soon();
    return;
  }
  // The preset is copied here and read by arm_repeat before request_capture takes it by move;
  // moving it earlier would leave these two with an emptied value. The assignment below also
  // replaces whatever repeat an earlier capture had armed.
  last_capture_preset = preset;
  repeat_capture = workers::arm_repeat(preset, ui::input_time(ctx));
  capture::request_capture(capture, std::move(preset), settings);
}

// Takes the action by value because the branches move presets, documents and destinations out of
// it.
void App::handle_action(Action a) {
  const std::string_view name = action::name(a);
  vx::log::debug(kLogTarget, "action {}", name);
  if (editor::EditorTab* tab = active_editor(); tab != nullptr && action::ends_text_edit(a))
    tab->finish_text_edit();
  // True means the action was an editing command, even if it found nothing to work on. On false
  // its contents have not been moved from, so the visit below can still use them.
  if (run_edit_command(a)) return;
  std::visit(
      [&](auto& act) {
        using T = std::decay_t<decltype(act)>;
        editor::EditorTab* tab = active_editor();
        if constexpr (std::is_same_v<T, action::Capture>) {
          start_capture(std::move(*act.preset));
        } else if constexpr (std::is_same_v<T, action::CapturePresetById>) {
          const auto it = std::find_if(settings.presets.begin(), settings.presets.end(),
                                       [&](const auto& p) { return p.id == act.id; });
          // An id without a matching preset is ignored. The preset is passed by value, so the one
          // in the settings stays intact.
          if (it != settings.presets.end()) start_capture(*it);
        } else if constexpr (std::is_same_v<T, action::RepeatLastCapture>) {
          if (last_capture_preset) {
            // Passed as a copy, which matters because start_capture itself assigns to
            // last_capture_preset. With nothing remembered, the first preset of the settings
            // stands in, and with an empty list the first default one.
            start_capture(*last_capture_preset);
          } else if (!settings.presets.empty()) {
            start_capture(settings.presets.front());
          } else {
            start_capture(settings::default_presets().front());
          }
        } else if constexpr (std::is_same_v<T, action::ShowCaptureWindow>) {
          capture_window.open = true;
          // Already on screen: brought to the front.
          if (capture_native.shown && services.windows != nullptr)
            services.windows->show(*capture_native.id, true);
          capture::capture_window::sync(capture::capture_window::host_of(*this), true);
        } else if constexpr (std::is_same_v<T, action::Open>) {
          for (const std::filesystem::path& path : services.dialogs.open_files(open_filter()))
            open_file(path);
        } else if constexpr (std::is_same_v<T, action::OpenFile>) {
          open_file(act.path);
        } else if constexpr (std::is_same_v<T, action::Save>) {
          save_as(false);
        } else if constexpr (std::is_same_v<T, action::SaveAs>) {
          save_as(true);
        } else if constexpr (std::is_same_v<T, action::ExportGuide>) {
          export_guide();
        } else if constexpr (std::is_same_v<T, action::SaveAll>) {
          save_all();
        } else if constexpr (std::is_same_v<T, action::Share>) {
          share(std::move(act.destination));
        } else if constexpr (std::is_same_v<T, action::Print>) {
          // Printing is a share with a fixed destination and takes the same route as Share.
          share(settings::share_destination::Print{});
        } else if constexpr (std::is_same_v<T, action::AddCapture>) {
          // The document sits behind a pointer; an empty one adds nothing.
          if (act.document) add_capture(std::move(*act.document), true);
        } else if constexpr (std::is_same_v<T, action::NewFromClipboard>) {
          std::optional<vx_core::RgbaImage> image = services.clipboard.read_image();
          if (!image) {
            toast("The clipboard does not contain an image");
            return;
          }
          vx_core::Document doc = vx_core::Document::create(std::move(*image));
          // Has to be set before the next line, which moves the document away.
          doc.meta.capture_type = vx_core::CaptureType::clipboard;
          add_capture(std::move(doc), true);
        } else if constexpr (std::is_same_v<T, action::AnimatedGif>) {
          if (VideoTab* video = active_video()) video->gif_open = true;
        } else if constexpr (std::is_same_v<T, action::Close>) {
          close_tab(active_tab);
        } else if constexpr (std::is_same_v<T, action::CloseAll>) {
          // From the last: a tab that waits for the user's word stays where it is.
          for (std::size_t i = tabs.size(); i-- > 0;) close_tab(i);
          // Nor do the tabs of opens still under way come after it.
          opening_.clear();
        } else if constexpr (std::is_same_v<T, action::Quit>) {
          // Nothing is closed here: the request is noted and a frame is asked for. A hidden main
          // window is shown first if the unsaved check is on and something is unsaved, so that the
          // user can see what is at stake.
          quit_requested = true;
          if (main_hidden && settings.check_unsaved_on_quit && unsaved_count() > 0)
            show_main_window();
          ui::note_close_requested(ctx);
          repaint_soon();
        } else if constexpr (std::is_same_v<T, action::Undo>) {
          // A step of the history may change the image under the pixel selection.
          if (tab != nullptr) {
            // The selection is dropped just when undo reports that it did something; otherwise the
            // image is as it was and the selection still fits.
            if (tab->undo()) tab->pixel_selection.reset();
          } else if (VideoTab* video = active_video()) {
            video->undo();
          }
        } else if constexpr (std::is_same_v<T, action::Redo>) {
          if (tab != nullptr) {
            if (tab->redo()) tab->pixel_selection.reset();
          } else if (VideoTab* video = active_video()) {
            video->redo();
          }
        } else if constexpr (std::is_same_v<T, action::ActualSize>) {
          if (tab != nullptr) {
            tab->view.zoom = 1.0f;
            tab->view.pan = {};
          }
        } else if constexpr (std::is_same_v<T, action::ZoomToFit>) {
          // Sets a request and works out no zoom here.
          if (tab != nullptr) tab->view.fit_pending = true;
        } else if constexpr (std::is_same_v<T, action::ShowLibrary>) {
          // The edits of the tab being left are saved before the library takes its place.
          autosave_tab(active_tab);
          show_library = true;
        } else if constexpr (std::is_same_v<T, action::ShowEditor>) {
          show_library = false;
        } else if constexpr (std::is_same_v<T, action::ToggleProperties>) {
          settings.show_properties = !settings.show_properties;
        } else if constexpr (std::is_same_v<T, action::ToggleEffects>) {
          settings.show_effects_panel = !settings.show_effects_panel;
        } else if constexpr (std::is_same_v<T, action::ToggleSidebar>) {
          settings.show_tray = !settings.show_tray;
        } else if constexpr (std::is_same_v<T, action::NextCapture>) {
          // Wraps at the end: with 3 tabs, index 2 becomes (2 + 1) % 3 = 0. The empty check keeps
          // the modulo from dividing by zero.
          if (!tabs.empty()) active_tab = (active_tab + 1) % tabs.size();
        } else if constexpr (std::is_same_v<T, action::PreviousCapture>) {
          // The size is added first because the index is unsigned and must not go below zero: with
          // 3 tabs, index 0 becomes (0 + 3 - 1) % 3 = 2.
          if (!tabs.empty()) active_tab = (active_tab + tabs.size() - 1) % tabs.size();
        } else if constexpr (std::is_same_v<T, action::SelectTool>) {
          if (tab != nullptr) {
            // A crop frame outlives the choice of a tool just when that tool is crop; collected
            // polygon points are dropped even if the same tool is chosen again.
            if (act.tool != vx_core::Tool::crop) tab->crop_rect.reset();
            tab->polygon_points.clear();
          }
          tool = act.tool;
          show_library = false;
        } else if constexpr (std::is_same_v<T, action::GrabText>) {
          workers::grab_text(*this, std::nullopt);
        } else if constexpr (std::is_same_v<T, action::SmartRedact>) {
          workers::start_text_analysis(*this, workers::text_job::SmartRedact{});
        } else if constexpr (std::is_same_v<T, action::AutoSimplify>) {
          workers::start_text_analysis(*this, workers::text_job::AutoSimplify{});
        } else if constexpr (std::is_same_v<T, action::WebcamPhoto>) {
          // The camera comes from the capture window's working settings; the action carries no
          // device.
          workers::start_webcam_photo(*this, capture_window.working.video.webcam_device);
        } else if constexpr (std::is_same_v<T, action::CopyText>) {
          if (services.clipboard.copy_text(act.text)) toast("Copied text to the clipboard");
        } else if constexpr (std::is_same_v<T, action::OpenCapture>) {
          open_capture(act.id, true);
        } else if constexpr (std::is_same_v<T, action::CloseTabsFor>) {
          // The captures go to the Trash, where Restore brings them back: each tab's last edits
          // are written to its item before the tab is dropped, and nothing asks.
          for (std::size_t i = tabs.size(); i-- > 0;) {
            const std::optional<std::string>& id = library_id(tabs[i]);
            // A tab without a library id, or with one that is not listed, stays open.
            if (!id || std::find(act.ids.begin(), act.ids.end(), *id) == act.ids.end()) continue;
            autosave_tab(i);
            // Going from the last index down, an erase shifts just the tabs already looked at. If
            // tabs 1 and 3 of four are to go, 3 is erased first and 1 still means the same tab.
            tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(i));
          }
          // Nor do the tabs of those still opening come.
          std::erase_if(opening_, [&](const PendingOpen& p) {
            return p.library_id &&
                   std::find(act.ids.begin(), act.ids.end(), *p.library_id) != act.ids.end();
          });
          // Brings the index back into range: with active_tab 3 and two tabs left it becomes 1.
          // The empty case is split off because size() - 1 would wrap to a huge number.
          active_tab = std::min(active_tab, tabs.empty() ? std::size_t{0} : tabs.size() - 1);
        } else if constexpr (std::is_same_v<T, action::Help>) {
          help::open_help(help_state, act.article);
        } else if constexpr (dialogs::kOpensDialog<T>) {
          std::vector<std::string> said;
          // The dialog code gets the pieces of state it needs and a list for its messages, which
          // become toasts once it has returned. The selected captures are passed as a function, so
          // they are gathered on request.
          dialogs::open_for(
              {settings, active_editor(), [this] { return selected_captures(); }, modal, said},
              act);
          for (std::string& text : said) toast(std::move(text));
        } else {
          // Saving and exporting, editing commands, workers and recognition, the dialogs,
          // capture and video come with their own handlers.
          not_available(name);
        }
      },
      a);
}

}  // namespace vantelorix
