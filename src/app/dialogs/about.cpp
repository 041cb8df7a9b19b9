/*
 * Draws two read-only dialogs, which end by clearing `open`. Both wrap their text at the same
 * width, measured from the cursor.
 */
#include "app/dialogs/about.hpp"

#include <imgui.h>

namespace vantelorix::dialogs {
namespace {

constexpr float kWrap = 420.0f;

void weak_text(const char* text, float scale = 1.0f) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  ImGui::SetWindowFontScale(scale);
  // The wrap position is an x coordinate in the window, not a width, so the cursor's x is added to
  // it.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  // The font scale belongs to the window and has no stack, so it must be set back by hand or the
  // widgets that follow would keep it.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopStyleColor();
}

}  // namespace

void body(modal::About&, bool& open) {
  heading("Vantelorix");
  ImGui::TextUnformatted("Version 1.0.0");
  ImGui::TextUnformatted("Screen capture, annotation and screen recording.");
  weak_text("Linux (x86_64)");
  weak_text(
      "The interface font is Inter, copyright 2016\u20132022 The Inter Project Authors, used "
      "under the SIL Open Font License 1.1.",
      0.85f);
  if (ImGui::Button("Close")) open = false;
}

void body(modal::Message& dialog, bool& open) {
  heading(dialog.title);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrap);
  ImGui::TextUnformatted(dialog.text.c_str());
  ImGui::PopTextWrapPos();
  if (ImGui::Button("OK") || enter_event()) open = false;
}

}  // namespace vantelorix::dialogs
