#pragma once
// The start panel shown when no tab is open, and the small bodies other parts of the UI hand
// to menus, dialogs and the Preferences window: menu item lists, the shortcut grid, the preset
// shortcut fields and one list-item row of a help article.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/ui/palette.hpp"
#include "settings/presets.hpp"

namespace vantelorix::ui {

struct StartColors {
  Premul title, hint, footnote, secondary_fill;
};
// Slots 5, 6, 7 and 12 of the palette.
StartColors start_colors(const PanelPalette& palette);

// What a start button asks for; the host queues the matching action.
enum class StartChoice { capture, open, new_image, paste };

struct StartButton {
  std::string_view label;
  Premul fill;
  StartChoice choice;
};
// "Capture", "Open…", "New Image…", "Paste", in that order.
std::array<StartButton, 4> start_buttons(const StartColors& colors);

// The space above the title in a central area `available_height` points high.
float start_top_space(float available_height);
// The width the button row takes with `spacing` points between buttons; the current context's
// fonts must be built.
float start_row_width(std::span<const StartButton> buttons, float spacing);

// Draws the panel; returns the button clicked in this frame, if any.
std::optional<StartChoice> start_panel(const StartColors& colors);
// The centred row of buttons.
std::optional<StartChoice> start_panel_buttons(std::span<const StartButton> buttons, float spacing,
                                               float estimated_width);

// One item of a menu; the menus fill these lists.
struct MenuItem {
  std::string_view label{};
  std::string_view shortcut{};  // empty: none
  bool enabled = true;
  std::optional<bool> checked{};  // none: not a check item
  bool separator_before = false;
};
// The items of an open menu; returns the index of the item chosen in this frame.
std::optional<std::size_t> menu_body(std::span<const MenuItem> items);

// One row of the keyboard shortcuts dialog.
struct ShortcutRow {
  std::string_view action;
  std::string_view keys;
};
void shortcuts_grid(std::span<const ShortcutRow> rows);

// A grid of preset names with a shortcut field each; a changed field sets the preset's
// `hotkey` to its trimmed text, or to none when nothing but blanks is left.
void preset_shortcuts_grid(std::span<settings::CapturePreset> presets);

// "•" for a bullet item, "3." for item number 3.
std::string list_marker(std::optional<unsigned> number);
// A help list item: the marker in a 20 x 18 point cell, then the item's rich text.
void list_item_row(std::string_view marker, std::string_view text, const PanelPalette& palette);

}  // namespace vantelorix::ui
