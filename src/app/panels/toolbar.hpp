#pragma once
// The main toolbar between the menu bar and the style bar: the Capture button with its preset
// menu, the favourites, the tool buttons in groups, the More button, and at the right end
// Share, Copy All and the spinners of running work. It is rebuilt every frame from the
// application state and only pushes Actions (its menus also write the toolbar list, the
// favourites and the current styles of the settings).

#include <cstddef>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/actions/action.hpp"
#include "app/menus/share_menu.hpp"
#include "app/tabs.hpp"
#include "app/ui/palette.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
struct App;
struct FrameRequests;
}  // namespace vantelorix

namespace vantelorix::toolbar {

// The toolbar panel's height and its fill by mode.
inline constexpr float kPanelHeight = 56.0f;
ui::Premul panel_fill(bool dark);

// The application state the toolbar shows; its menus write the settings.
struct ToolbarState {
  settings::Settings& settings;
  const std::vector<Tab>& tabs;
  const std::size_t& active_tab;
  const bool& show_library;
  const vx_core::Tool& tool;  // the current tool
  const bool& capture_in_flight;
  const std::string& status_line;   // what a running background job is doing
  menu::ShareMenuState share_menu;  // what the Share popup reads and changes
};

// The App's, built in app_frame.cpp: this module does not see the App.
ToolbarState toolbar_state(App& app);

// What the toolbar is handed each frame.
struct ToolbarContext {
  bool no_document = false;  // no tab open and the library view not shown
  std::vector<Action>& actions;
  const ToolbarState& state;
  ui::Premul secondary_text;
  ui::Premul text;
  ui::Premul hover_fill;
  ui::Premul control_fill;
};

// The context with the colours of a mode.
ToolbarContext make_context(const ToolbarState& state, std::vector<Action>& actions,
                            bool no_document, bool dark);

// The group of a tool (0 to 3); the toolbar puts a gap wherever the group changes.
int group(vx_core::Tool tool);

// The state the toolbar's layout follows.
struct LayoutInputs {
  bool no_document = false;
  bool image_tab = false;  // the library view is not shown and the active tab is an image tab
  bool has_favorites = false;
  std::vector<vx_core::Tool> toolbar;
  vx_core::Tool current = vx_core::Tool::pointer;
  bool capture_in_flight = false;
  std::string status_line;  // empty: no background text job
};

enum class ItemKind : std::uint8_t {
  capture,
  favorites,
  select,
  tool,
  more,
  share,
  copy_all,
  capturing,  // spinner with "Capturing…"
  status,     // spinner with the status line
};

struct Item {
  ItemKind kind = ItemKind::tool;
  vx_core::Tool tool = vx_core::Tool::pointer;  // the icon of select, tool and more buttons
  bool more_icon = false;                       // the More button shows icon 57
  bool selected = false;
  bool enabled = true;
  float gap = 0;  // extra space before the item, on top of the row's spacing
  std::string tooltip{};
  std::string text{};  // the label of pills and spinners
};

struct Layout {
  std::vector<Item> left;   // from the left edge
  std::vector<Item> right;  // from the right edge towards the left
};

// Which controls the toolbar shows, in which order, with which gaps, for a state.
Layout layout(const LayoutInputs& in);
LayoutInputs inputs_of(const ToolbarState& state, bool no_document);

// Draws the toolbar into the row the host opened and returns the rectangle of every item of
// `layout(inputs_of(...))`, left ones first. Pushes the Actions of clicked controls.
std::vector<ImRect> show(ToolbarContext& ctx);

// The host: a top panel "toolbar" over the viewport's work area, 56 high, inner margin 12 left
// and right, filled by mode, with the toolbar in it. Returns the height it took. Asks for
// repaints while a spinner turns.
float toolbar_panel(const ToolbarState& state, std::vector<Action>& actions, ImVec2 pos,
                    float width, FrameRequests& frame);

}  // namespace vantelorix::toolbar
