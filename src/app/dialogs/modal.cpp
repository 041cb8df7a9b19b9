/*
 * Keeps one dialog at a time on screen, redrawn each frame from the state held in `app.modal`.
 * `show_layer` takes that state out of the App, sets up the popup and calls `show`, which picks
 * the `draw` overload for the dialog's type; that overload hands the dialog's body the parts of
 * the App it needs. Afterwards the state goes back unless the dialog closed or another one was put
 * in `app.modal` meanwhile. Small helpers for the bodies, such as the heading and the button row,
 * are here too.
 */
#include "app/dialogs/modal.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "app/app.hpp"
#include "app/dialogs/about.hpp"
#include "app/dialogs/combine.hpp"
#include "app/dialogs/convert.hpp"
#include "app/dialogs/from_images.hpp"
#include "app/dialogs/image_size.hpp"
#include "app/dialogs/quit.hpp"
#include "app/dialogs/rotate.hpp"
#include "app/dialogs/settings_window.hpp"
#include "app/dialogs/shortcuts.hpp"
#include "app/dialogs/text_result.hpp"
#include "app/dialogs/upload_dialog.hpp"
#include "app/menus/confirm_buttons.hpp"
#include "app/ui/input.hpp"
#include "app/ui/theme.hpp"
#include "app/workers/start.hpp"
#include "settings/settings.hpp"

namespace vantelorix::dialogs {
namespace {

constexpr const char* kModalId = "vx-modal";
constexpr float kMinWidth = 360.0f;
const ImVec4 kBackdrop{0.0f, 0.0f, 0.0f, 100.0f / 255.0f};
const ImVec2 kPreferencesSize{620.0f, 460.0f};

// A key press of `key` among this frame's events, whatever the modifiers and the focus.
bool key_event(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  // The duration is exactly zero just in the frame the key goes down, so holding it counts once.
  // The index is checked first because a key without a mapping gives a negative one.
  return index >= 0 && ImGui::GetIO().KeysDownDuration[index] == 0.0f;
}

// The Preferences window: floating, closed only by its close button, which saves the settings.
void preferences_window(App& app, modal::Preferences& prefs, bool& open) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 centre(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                      viewport->WorkPos.y + viewport->WorkSize.y * 0.5f);
  // Size and place are set just when the window appears, so moving or resizing it lasts while it
  // stays open.
  ImGui::SetNextWindowSize(kPreferencesSize, ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(
      ImVec2(centre.x - kPreferencesSize.x * 0.5f, centre.y - kPreferencesSize.y * 0.5f),
      ImGuiCond_Appearing);
  bool window_open = true;
  if (ImGui::Begin("Preferences", &window_open,
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
    settings_window::show(app.settings, app.services.dialogs, app.library, prefs.tab);
  }
  ImGui::End();
  if (!window_open) {
    settings::save(app.settings);
    open = false;
  }
}

// One frame of a dialog's body: the App it is drawn for and what the body hands back, which
// `show` passes on to the App after the body.
struct BodyFrame {
  App& app;
  std::vector<Action>& actions;
  bool& open;
  std::vector<std::string> toasts;
};

// One overload per dialog type: `show` visits the variant with `draw`, so a type added without one
// stops the build.
void draw(BodyFrame& f, modal::NewImage& dialog) {
  body(f.app.settings, dialog, f.actions, f.toasts, f.open);
}
void draw(BodyFrame& f, modal::ResizeImage& dialog) {
  body(f.app.active_editor(), dialog, f.toasts, f.open);
}
void draw(BodyFrame& f, modal::CanvasSize& dialog) {
  body(f.app.active_editor(), f.app.settings.my_colors, dialog, f.toasts, f.open);
}
void draw(BodyFrame& f, modal::RotateImage& dialog) {
  body(f.app.active_editor(), f.app.settings.canvas_color, dialog, f.toasts, f.open);
}
void draw(BodyFrame& f, modal::StepValue& dialog) {
  body(f.app.active_editor(), dialog, f.open);
}
void draw(BodyFrame& f, modal::TextResult& dialog) {
  body(f.app.ctx, dialog, f.actions, f.open);
}
void draw(BodyFrame& f, modal::TextRecognitionSetup& dialog) {
  workers::show_setup_dialog(f.app, dialog, f.actions, f.open);
}
void draw(BodyFrame& f, modal::SmartRedact& dialog) {
  body(f.app.active_editor(), f.app.settings.my_colors, dialog, f.toasts, f.open);
}
void draw(BodyFrame& f, modal::CreateFromTemplate& dialog) {
  body(dialog, f.actions, f.open);
}
void draw(BodyFrame& f, modal::CombineImages& dialog) {
  body(f.app.settings.my_colors, dialog, f.actions, f.toasts, f.open);
}
// The slideshow runs as a background job, which sets the status line.
void draw(BodyFrame& f, modal::CreateVideoFromImages& dialog) {
  if (std::optional<workers::VideoFromImagesJob> job = body(dialog, f.open))
    workers::start_video_from_images(f.app, std::move(*job));
}
void draw(BodyFrame& f, modal::BatchConvert& dialog) {
  if (std::optional<workers::BatchConvertJob> job =
          body(f.app.services.dialogs, f.app.active_editor(), f.app.settings, dialog, f.open))
    workers::start_batch_convert(f.app, std::move(*job));
}
void draw(BodyFrame& f, modal::Export& dialog) {
  body(f.app.services.dialogs, f.app.active_editor(), f.app.settings, dialog, f.toasts, f.open);
}
void draw(BodyFrame& f, modal::UnsavedChanges& dialog) {
  // The answer is kept until the body has finished with `app.tabs`, then acted on; `dialog.tab`
  // must be set whenever an answer is given.
  std::optional<CloseAnswer> answer;
  body(f.app.tabs, {f.app.ctx, f.app.quit_requested, f.app.quit_confirmed}, dialog, f.actions,
       answer, f.open);
  if (answer) f.app.answer_close(*dialog.tab, *answer);
}
// Drawn as a window of its own by `show_layer`.
void draw(BodyFrame&, modal::Preferences&) {}
void draw(BodyFrame& f, modal::KeyboardShortcuts& dialog) {
  body(f.app.ctx, dialog, f.actions, f.open);
}
void draw(BodyFrame& f, modal::About& dialog) {
  body(dialog, f.open);
}
void draw(BodyFrame& f, modal::Message& dialog) {
  body(dialog, f.open);
}
void draw(BodyFrame& f, modal::AllowScreenRecording& dialog) {
  body({f.app.ctx, f.app.quit_requested, f.app.quit_confirmed}, dialog, f.open);
}
void draw(BodyFrame& f, modal::FtpUpload& dialog) {
  body(f.app.settings, dialog, f.actions, f.open);
}

}  // namespace

Modal::Modal(Modal&& other) noexcept = default;
// The move constructor is declared noexcept, so a throwing move in some dialog state would end the
// program; this makes it a build error instead.
static_assert(std::is_nothrow_move_constructible_v<ModalVariant>);
Modal& Modal::operator=(Modal&& other) noexcept {
  return replace_by_move(*this, std::move(other));
}
Modal::~Modal() = default;

bool enter_event() {
  return key_event(ImGuiKey_Enter) || key_event(ImGuiKey_KeyPadEnter);
}

void heading(std::string_view title) {
  // The view need not end in a null character, which `c_str()` provides.
  const std::string text(title);
  ImGui::PushFont(ui::bold_font(18.0f));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopFont();
  ImGui::Spacing();
}

// Selection and crop are measured on the old pixels and could point at the wrong place, or
// outside, on the new image.
void reset_after_geometry(editor::EditorTab& tab) {
  tab.pixel_selection.reset();
  tab.crop_rect.reset();
  tab.view.fit_pending = true;
}

ButtonRow button_row(std::string_view primary) {
  ButtonRow row;
  ImGui::Dummy(ImVec2(0, 8.0f));
  dialog::confirm_buttons(primary, row.confirm, row.cancel);
  return row;
}

void show(App& app, Modal& modal, std::vector<Action>& frame_actions, bool& open) {
  BodyFrame frame{app, frame_actions, open, {}};
  std::visit([&](auto& dialog) { draw(frame, dialog); }, modal);
  for (std::string& text : frame.toasts) app.toast(std::move(text));
}

void show_layer(App& app, std::vector<Action>& frame_actions) {
  if (!app.modal) return;
  Modal taken = std::move(*app.modal);
  // Moving out leaves the optional engaged, so it has to be reset: from here on, a value in
  // `app.modal` means that something run while drawing asked for another dialog.
  app.modal.reset();
  bool open = true;

  // Preferences is an ordinary window, so it returns before the backdrop and popup setup, and the
  // Escape and outside-click rules below do not apply to it.
  if (auto* prefs = std::get_if<modal::Preferences>(&taken)) {
    preferences_window(app, *prefs, open);
    if (open && !app.modal) app.modal = std::move(taken);
    return;
  }

  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = kBackdrop;
  if (!ImGui::IsPopupOpen(kModalId)) ImGui::OpenPopup(kModalId);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Set each frame with a centre pivot because the window resizes itself to its content.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginPopupModal(kModalId, nullptr, kFlags)) {
    ImGui::Dummy(ImVec2(kMinWidth, 0));
    show(app, taken, frame_actions, open);
    // A click on the backdrop (no window of the dialog under the pointer: the toolkit keeps
    // everything below the modal from being hovered), or Escape with no popup of the dialog
    // open above it.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // With the dialog alone the stacks hold, say, 1 and 1; a list or colour popup open above it
    // makes that 2 and 1, and Escape then leaves the dialog open.
    const bool popup_above = g.OpenPopupStack.Size > g.BeginPopupStack.Size;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && g.HoveredWindow == nullptr) open = false;
    if (!popup_above && ui::escape_pressed(app.ctx)) open = false;
    // A replaced dialog closes the popup too, so the next one opens it afresh in a later frame
    // under the same id.
    if (!open || app.modal) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // When the popup was not drawn this frame, `open` is still true and the dialog is kept. When
  // another dialog was set, the old state is dropped with `taken`.
  if (open && !app.modal) app.modal = std::move(taken);
}

}  // namespace vantelorix::dialogs
