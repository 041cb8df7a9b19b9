#pragma once
// The style bar, the strip between the toolbar and the canvas: at its right end the image
// size and zoom (opening the zoom menu) and the two panel toggles; in the rest of the width
// the library's status, the video's facts, a compact editor of the selected object or the
// current tool's style (title, colour, one value slider, one kind picker, a shadow switch),
// or the options of a tool without a style. A slider drag is one undo step.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/actions/action.hpp"
#include "app/library/counts.hpp"
#include "app/panels/style_bar_widgets.hpp"
#include "app/panels/style_rows.hpp"
#include "app/tabs.hpp"
#include "core/document.hpp"
#include "core/library.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
struct App;
struct FrameRequests;
}  // namespace vantelorix

namespace vantelorix::editor {
struct EditorTab;
}
namespace vantelorix::canvas {
struct CanvasView;
}

namespace vantelorix::style_bar {

// The bar's colours and what its widgets report beyond their own result.
struct Bar {
  BarPalette palette;
  bool animating = false;  // a switch still glides: the host asks for another frame
  // The line the items are centred on: its top edge on the screen, whether an item stands on
  // it yet, and the space before the next row.
  float top = 0;
  bool started = false;
  float row_gap = 18;
};

inline constexpr float kPanelHeight = 48.0f;

// The application state the bar shows and edits.
struct StyleBarState {
  settings::Settings& settings;
  std::vector<Tab>& tabs;
  const std::size_t& active_tab;
  const bool& show_library;
  const vx_core::Tool& tool;  // the current tool
  // The bar's edit gesture has recorded its undo step; cleared on a frame with no change and
  // no pointer button held.
  bool& style_edit_open;
  const std::optional<vx_core::library::Library>& library;
  library_view::ViewCache& library_cache;
};

// The App's, built in app_frame.cpp: this module does not see the App.
StyleBarState style_bar_state(App& app);

// "2880 × 1800 @2x · 50%": the size, the capture scale above 1.01 as a whole number, and the
// zoom in whole percent.
std::string zoom_text(std::uint32_t width, std::uint32_t height, float scale_factor, float zoom);
// A value row's read-out: "40%", "2.5×", "12 pt".
std::string value_text(float value, std::string_view unit);
// The title: the tool's label, with the number of selected objects from two on ("Text (3)").
std::string title_text(vx_core::Tool tool, std::size_t selected);

// The row editors; each reports whether the user changed its value.
bool value_row(Bar& bar, std::string_view label, float lo, float hi, std::string_view unit,
               float& value);
bool tolerance_row(Bar& bar, std::uint8_t& tolerance);
bool contiguous_row(Bar& bar, bool& contiguous);
bool eraser_size_row(Bar& bar, float& width);
bool eraser_square_row(Bar& bar, bool& square);
// Switching on gives black at alpha 110, offset (3, 3), blur 6; off removes the shadow.
bool shadow_row(Bar& bar, std::optional<vx_core::Shadow>& shadow);
void crop_buttons(Bar& bar, std::vector<Action>& actions, std::optional<vx_core::Rect>& crop_rect);

// The compact editor of an object; whether any row changed it.
bool object_editor(Bar& bar, vx_core::Object& object, bool selected,
                   std::span<const vx_core::Color> colors);

// The options of a tool without a style object.
void show(Bar& bar, vx_core::Tool tool, editor::EditorTab& tab, settings::ToolSettings& tools,
          std::span<const vx_core::Color> colors, std::vector<Action>& actions);

// The zoom menu's body: the zoom in percent, then the four zoom commands, each closing it.
void zoom_menu(canvas::CanvasView& view, std::vector<Action>& actions);
// The chip with `zoom_text` opening the zoom menu and the two panel toggles, for an image tab.
void zoom_controls(Bar& bar, const StyleBarState& state, std::vector<Action>& actions);
// The width `zoom_controls` takes this frame; 0 when it draws nothing.
float zoom_controls_width(const StyleBarState& state);

// Everything left of the zoom controls.
void bar_contents(Bar& bar, const StyleBarState& state, std::vector<Action>& actions);

// The panel "style-bar" along the bottom of the area at `pos` of `size`: 48 high, inner margin
// 14 left and right, filled with the bar colour. Returns the height it took.
float style_bar_panel(const StyleBarState& state, std::vector<Action>& actions, ImVec2 pos,
                      ImVec2 size, FrameRequests& frame);

}  // namespace vantelorix::style_bar
