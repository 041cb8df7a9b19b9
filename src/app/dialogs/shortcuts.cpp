/*
 * Builds the list of keyboard shortcuts and shows it as a scrolling two-column table.
 * `shortcut_rows` passes specs such as "cmd+shift+S" through `hotkeys::shortcut_text` to get their
 * display text, and `body` rebuilds and draws the rows on each frame. The rows are only text and
 * bind no keys, so when a binding changes, its row here must be changed as well.
 */
#include "app/dialogs/shortcuts.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <initializer_list>
#include <string_view>

#include "app/hotkeys.hpp"
#include "app/ui/input.hpp"
#include "app/ui/theme.hpp"

namespace vantelorix::dialogs {
namespace {

// Adds the separator only once `out` holds something, so none leads or trails: three specs get two
// separators, and an empty list gives an empty string.
std::string joined(std::initializer_list<std::string_view> specs, std::string_view separator) {
  std::string out;
  for (std::string_view spec : specs) {
    if (!out.empty()) out += separator;
    out += hotkeys::shortcut_text(spec);
  }
  return out;
}

// Editor commands join with " / ", tool letters with ", ".
std::string commands(std::initializer_list<std::string_view> specs) {
  return joined(specs, " / ");
}
std::string tools(std::initializer_list<std::string_view> specs) {
  return joined(specs, ", ");
}

}  // namespace

std::vector<ShortcutRow> shortcut_rows() {
  using hotkeys::shortcut_text;
  // The rows appear in this order. Mouse gestures and plain keys such as F1 are written out as
  // they stand. In "cmd++" the first plus joins and the second is the key itself. The zoom row is
  // formatted by hand because its last two keys are set apart by a space, not by " / ".
  return {
      {"All-in-One capture", shortcut_text("ctrl+shift+C")},
      {"Image capture", shortcut_text("ctrl+shift+S")},
      {"Video capture", shortcut_text("ctrl+shift+V")},
      {"Window capture", shortcut_text("ctrl+shift+W")},
      {"Menu (delayed) capture", shortcut_text("ctrl+shift+E")},
      {"Grab Text", shortcut_text("ctrl+shift+T")},
      {"\u2014 during selection: fullscreen / magnifier / help", "F / M / H"},
      {"\u2014 during selection: capture / clear or cancel", "Enter / Esc"},
      {"\u2014 during selection: move / resize, square", "Arrows / Shift+Arrows, Shift+drag"},
      {"Help", "F1"},
      {"New / Open / Save / Save As", commands({"cmd+N", "cmd+O", "cmd+S", "cmd+shift+S"})},
      {"Undo / Redo", commands({"cmd+Z", "cmd+shift+Z"})},
      {"Copy All (flattened)", shortcut_text("cmd+alt+C")},
      {"Duplicate", shortcut_text("cmd+shift+D")},
      {"Crop / Trim / Flatten", commands({"cmd+K", "cmd+shift+X", "cmd+shift+T"})},
      {"Resize / Rotate", commands({"cmd+shift+R", "cmd+R"})},
      {"Actual size / Fit / Zoom",
       fmt::format("{} / {} / {} {}", shortcut_text("cmd+0"), shortcut_text("cmd+shift+0"),
                   shortcut_text("cmd++"), shortcut_text("cmd+-"))},
      {"Library / Effects / Properties", commands({"cmd+1", "cmd+2", "cmd+3"})},
      {"Show/Hide Sidebar", shortcut_text("cmd+alt+T")},
      {"Next / previous capture", commands({"cmd+]", "cmd+["})},
      {"Arrow, Text, Callout, Shape", tools({"tool+A", "tool+T", "tool+D", "tool+U"})},
      {"Fill, Stamp, Crop, Selection", tools({"tool+F", "tool+I", "tool+C", "tool+L"})},
      {"Magic Wand, Cut Out, Pen, Highlighter", tools({"tool+W", "tool+X", "tool+P", "tool+H"})},
      {"Step, Eraser, Blur, Move, Magnify",
       tools({"tool+S", "tool+E", "tool+B", "tool+V", "tool+M"})},
      {"Simplify, Spotlight, Line, Grab Text", tools({"tool+Y", "tool+O", "tool+N", "tool+G"})},
      {"Perfect square / straight line", "Shift + drag"},
      {"Resize from center", "Alt + drag"},
      {"Nudge object", "Arrows (Shift = 10 px)"},
      {"Pan", "Space + drag / scroll"},
  };
}

void body(ImGuiContext* ctx, modal::KeyboardShortcuts&, std::vector<Action>&, bool& open) {
  heading("Keyboard Shortcuts");
  // Applies to the next window begun, so it must stand before BeginChild. Rows beyond the height
  // of 420 scroll inside the child, while the heading and the Close button stay in view.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 420.0f));
  ImGui::BeginChild("sc-scroll", ImVec2(520.0f, 420.0f), false);
  if (ImGui::BeginTable("sc", 2, ImGuiTableFlags_RowBg)) {
    for (const ShortcutRow& row : shortcut_rows()) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.description.c_str());
      ImGui::TableNextColumn();
      // Pushed for the keys alone and popped within the row, so the descriptions keep the dialog's
      // font.
      ImGui::PushFont(ui::font(ui::Family::monospace, 13.5f));
      ImGui::TextUnformatted(row.keys.c_str());
      ImGui::PopFont();
    }
    ImGui::EndTable();
  }
  // Outside the table's branch, because EndChild must be called even when the table is not drawn.
  ImGui::EndChild();
  // This dialog has no `button_row` to report Escape, so it asks for the key itself. The button
  // stands first so that it is drawn on each frame; the key is looked up only when it was not
  // clicked.
  if (ImGui::Button("Close") || ui::escape_pressed(ctx)) open = false;
}

}  // namespace vantelorix::dialogs
