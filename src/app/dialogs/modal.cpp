#include "app/dialogs/modal.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/app.hpp"
#include "app/ui/input.hpp"

namespace vantelorix::dialogs {
namespace {

constexpr const char* kModalId = "vx-modal";
constexpr float kMinWidth = 360.0f;
const ImVec4 kBackdrop{0.0f, 0.0f, 0.0f, 100.0f / 255.0f};

// A key press of `key` among this frame's events, whatever the modifiers and the focus.
bool key_event(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::GetIO().KeysDownDuration[index] == 0.0f;
}

void unsaved_changes(App& app, const modal::UnsavedChanges& dialog,
                     std::vector<Action>& frame_actions, bool& open) {
  ImGui::TextUnformatted("Unsaved Changes");
  ImGui::Separator();
  const std::string text = std::to_string(dialog.count) +
                           " file(s) have unsaved changes. Captures are always kept in the "
                           "Library, but changes to opened files will be lost.";
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kMinWidth);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::Button("Save All & Quit")) {
    frame_actions.emplace_back(action::SaveAll{});
    app.quit_confirmed = true;
    ui::note_close_requested(app.ctx);
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Quit Without Saving")) {
    app.quit_confirmed = true;
    ui::note_close_requested(app.ctx);
    open = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) open = false;
}

}  // namespace

ButtonRow button_row(std::string_view primary) {
  ButtonRow row;
  ImGui::Dummy(ImVec2(0, 8.0f));
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string label(primary);
  const ImVec2 text = ImGui::CalcTextSize(label.c_str());
  const float primary_w = std::max(80.0f, text.x + style.FramePadding.x * 2);
  const float cancel_w = ImGui::CalcTextSize("Cancel").x + style.FramePadding.x * 2;
  const float height = std::max(26.0f, text.y + style.FramePadding.y * 2);
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosX(right - primary_w - style.ItemSpacing.x - cancel_w);
  row.cancel = ImGui::Button("Cancel", ImVec2(cancel_w, height));
  ImGui::SameLine();
  row.confirm = ImGui::Button(label.c_str(), ImVec2(primary_w, height));
  row.confirm = row.confirm || key_event(ImGuiKey_Enter) || key_event(ImGuiKey_KeyPadEnter);
  row.cancel = row.cancel || key_event(ImGuiKey_Escape);
  return row;
}

void show(App& app, Modal& modal, std::vector<Action>& frame_actions, bool& open) {
  std::visit(
      [&](auto& dialog) {
        using T = std::decay_t<decltype(dialog)>;
        if constexpr (std::is_same_v<T, modal::UnsavedChanges>) {
          unsaved_changes(app, dialog, frame_actions, open);
        } else if constexpr (std::is_same_v<T, modal::TextRecognitionSetup>) {
          workers::show_setup_dialog(app, dialog, frame_actions, open);
        }
      },
      modal);
}

void show_layer(App& app, std::vector<Action>& frame_actions) {
  if (!app.modal) return;
  Modal taken = std::move(*app.modal);
  app.modal.reset();
  bool open = true;

  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = kBackdrop;
  if (!ImGui::IsPopupOpen(kModalId)) ImGui::OpenPopup(kModalId);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginPopupModal(kModalId, nullptr, kFlags)) {
    ImGui::Dummy(ImVec2(kMinWidth, 0));
    show(app, taken, frame_actions, open);
    // A click on the backdrop, or Escape with no menu open above the dialog.
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    const bool menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !box.Contains(ImGui::GetIO().MousePos))
      open = false;
    if (!menu_open && ui::escape_pressed(app.ctx)) open = false;
    if (!open || app.modal) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (open && !app.modal) app.modal = std::move(taken);
}

}  // namespace vantelorix::dialogs
