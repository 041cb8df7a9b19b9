/*
 * Lays out the panel seen with no tab open, from the top down at the ImGui cursor, and supplies
 * small bodies for menus, shortcut tables and help list items. ImGui places items as they are
 * submitted, so the button row is measured by start_row_width before start_panel_buttons draws it
 * centred. That estimate has to agree with the sizes pill_button really uses. No state is kept
 * here between frames: clicks come back as return values, and an edited hotkey goes straight into
 * the caller's preset.
 */
#include "app/ui/start_panel.hpp"

#include <charconv>
#include <cmath>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/ui/widgets.hpp"

namespace vantelorix::ui {

namespace {

constexpr float kButtonHeight = 28.0f;
constexpr float kSpacing = 8.0f;

// Snaps to steps of 1/32 point: 10.02 becomes 321/32 = 10.03125.
float round_32nd(float v) {
  return std::round(v * 32.0f) / 32.0f;
}

void space(float h) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h);
}

// A label centred in the available width.
void centred_label(std::string_view text, FontId font, Premul color) {
  const TextLayout layout = layout_text(ImGui::GetCurrentContext(), text, font, color);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Text wider than the panel starts at the left edge, since the lead is held at zero or more.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::fmax((avail - layout.size.x) * 0.5f, 0.0f));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The position is read before Dummy, which claims the space and moves the cursor on; paint_text
  // only adds to the draw list and would leave the next item on top of the label.
  ImGui::Dummy(layout.size);
  paint_text(ImGui::GetWindowDrawList(), pos, layout);
}

// The result is a view into the argument, so the string behind it must outlive it; text of nothing
// but blanks gives an empty view.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

StartColors start_colors(const PanelPalette& palette) {
  return {palette.slots[5], palette.slots[6], palette.slots[7], palette.slots[12]};
}

std::array<StartButton, 4> start_buttons(const StartColors& colors) {
  return {{{"Capture", kAccentRed, StartChoice::capture},
           {"Open…", colors.secondary_fill, StartChoice::open},
           {"New Image…", colors.secondary_fill, StartChoice::new_image},
           {"Paste", colors.secondary_fill, StartChoice::paste}}};
}

float start_top_space(float available_height) {
  // A height of 600 gives 300 - 80 = 220; from 184 downwards the minimum of 12 applies.
  return round_32nd(std::fmax(available_height * 0.5f - 80.0f, 12.0f));
}

float start_row_width(std::span<const StartButton> buttons, float spacing) {
  float width = 0;
  for (const StartButton& b : buttons) {
    // The fill picks the font and the padding exactly as in pill_button (28 for red, 32
    // otherwise). Change both together, or the row is no longer centred.
    const bool red = b.fill == kAccentRed;
    const TextLayout t = layout_text(ImGui::GetCurrentContext(), b.label,
                                     {red ? Family::bold : Family::proportional, 13.0f}, b.fill);
    width += t.size.x + (red ? 28.0f : 32.0f);
  }
  // Without the test for an empty span, size() - 1 would wrap round to a huge number. Four buttons
  // at a spacing of 8 add 24.
  if (!buttons.empty()) width += spacing * static_cast<float>(buttons.size() - 1);
  return width;
}

std::optional<StartChoice> start_panel(const StartColors& colors) {
  space(start_top_space(ImGui::GetContentRegionAvail().y));
  centred_label("No capture open", {Family::proportional, 20.0f}, colors.title);
  space(2);
  centred_label("Take a capture, open an image, or drop files here.", {Family::proportional, 13.0f},
                colors.hint);
  space(14);
  const auto buttons = start_buttons(colors);
  // The choice is held until the footnote is drawn, so the panel stays complete in the frame of a
  // click.
  const std::optional<StartChoice> choice =
      start_panel_buttons(buttons, kSpacing, start_row_width(buttons, kSpacing));
  space(10);
  centred_label("Recent captures are in the sidebar · double-click to reopen",
                {Family::proportional, 12.0f}, colors.footnote);
  return choice;
}

std::optional<StartChoice> start_panel_buttons(std::span<const StartButton> buttons, float spacing,
                                               float estimated_width) {
  const float lead =
      round_32nd(std::fmax((ImGui::GetContentRegionAvail().x - estimated_width) * 0.5f, 0.0f));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + lead);
  std::optional<StartChoice> choice;
  bool first = true;
  for (const StartButton& b : buttons) {
    // Called before the first button, SameLine would pull it up onto the line of the item above.
    if (!first) ImGui::SameLine(0.0f, spacing);
    first = false;
    // pill_button stands first in the condition so that the buttons after a clicked one are still
    // drawn; the first click wins.
    if (pill_button(b.label, b.fill, kButtonHeight, true).clicked && !choice) choice = b.choice;
  }
  return choice;
}

std::optional<std::size_t> menu_body(std::span<const MenuItem> items) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    if (item.separator_before) ImGui::Separator();
    // ImGui wants terminated strings, which a string_view does not promise, hence the copies.
    const std::string label(item.label);
    const std::string shortcut(item.shortcut);
    // The index as an id keeps two items with the same label apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                        item.checked.value_or(false), item.enabled)) {
      chosen = i;
    }
    ImGui::PopID();
  }
  return chosen;
}

void shortcuts_grid(std::span<const ShortcutRow> rows) {
  // EndTable may be called only when BeginTable returned true, so a clipped table leaves here.
  if (!ImGui::BeginTable("shortcuts-grid", 2)) return;
  for (const ShortcutRow& row : rows) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(row.action.data(), row.action.data() + row.action.size());
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(row.keys.data(), row.keys.data() + row.keys.size());
  }
  ImGui::EndTable();
}

void preset_shortcuts_grid(std::span<settings::CapturePreset> presets) {
  if (!ImGui::BeginTable("preset-shortcuts", 2)) return;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    settings::CapturePreset& preset = presets[i];
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(preset.name.c_str());
    ImGui::TableSetColumnIndex(1);
    // A fresh copy each frame. While the field is being edited ImGui works on its own buffer, so
    // storing the trimmed text does not disturb the typing.
    std::string text = preset.hotkey.value_or(std::string());
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::InputText("##hotkey", &text)) {
      const std::string_view trimmed = trim(text);
      if (trimmed.empty()) {
        preset.hotkey.reset();
      } else {
        preset.hotkey = std::string(trimmed);
      }
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

std::string list_marker(std::optional<unsigned> number) {
  if (!number) return "•";
  // A 32-bit number has at most 10 digits, so the buffer suffices. to_chars writes no terminator;
  // the string is built from the range up to r.ptr.
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, *number);
  std::string out(buf, r.ptr);
  out.push_back('.');
  return out;
}

void list_item_row(std::string_view marker, std::string_view text, const PanelPalette& palette) {
  const ImVec2 cell{20.0f, 18.0f};
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(cell);
  const TextLayout m = layout_text(ImGui::GetCurrentContext(), marker,
                                   {Family::proportional, 13.5f}, palette.slots[6]);
  paint_text(ImGui::GetWindowDrawList(),
             {origin.x + (cell.x - m.size.x) * 0.5f, origin.y + (cell.y - m.size.y) * 0.5f}, m);
  // Puts the text beside the cell, so text_job_label wraps within the width that is left.
  ImGui::SameLine();
  text_job_label(rich_text_line(text, palette.slots[5], palette.slots[12]));
}

}  // namespace vantelorix::ui
