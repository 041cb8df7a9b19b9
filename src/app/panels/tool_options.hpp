#pragma once
// The "properties" side panel's content: the style of the current drawing tool or of the
// selected object (quick styles, the property editors, "Select all … objects" and one command
// per tool), or the options of a tool without a style with a hint.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels/gallery.hpp"
#include "app/panels/style_preview.hpp"
#include "core/document.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
struct Action;
}  // namespace vantelorix

namespace vantelorix::editor {
struct EditorTab;
}

namespace vantelorix::panels {

// Kept by the application between frames.
struct PanelState {
  std::size_t theme_row = 0;  // the theme the theme row shows
  // The "Change Properties" step of the edit under way is recorded; cleared on a frame with no
  // change and no pointer button held, so a slider drag is one undo step.
  bool change_undo_recorded = false;
  StampSectionState stamps;
  StylePreviews previews;  // the pictures of the quick-style and stamp tiles
  std::optional<std::vector<std::string>> font_families;  // fetched when first shown
};

// Edits the prototype in place with the palette colours, pushing commands it needs; whether
// it changed.
using PropertiesEditor =
    std::function<bool(vx_core::Object&, std::span<const vx_core::Color>, std::vector<Action>&)>;

// Edits a paint under a caption with the palette colours ("None" empties it); whether it changed.
using PaintEditor = std::function<bool(std::string_view, std::optional<vx_core::Paint>&,
                                       std::span<const vx_core::Color>)>;

struct StylePanelContext {
  settings::Settings& settings;
  vx_core::Tool current_tool;
  PanelState& state;
  std::vector<Action>& actions;
  editor::EditorTab* tab = nullptr;  // the active editor tab
  PropertiesEditor properties;       // the property editors of the object kinds
  SampleSource samples;              // rendered samples for the quick-style tiles
  PaintEditor paint = {};            // the Fill tool's paint; none: no paint row
};

// The tool an object is edited with, and its kind label ("Line" for an arrow without heads,
// "Cursor" for a cursor picture).
struct ObjectTool {
  vx_core::Tool tool;
  std::string_view label;
};
ObjectTool tool_of(const vx_core::Object& object);

// The 13 tools with a style prototype.
bool is_style_tool(vx_core::Tool tool);

// The object with the first selected id, when the tab has one.
std::optional<vx_core::Object> subject_of(const editor::EditorTab* tab);

// A quick style chosen for `tool`: it becomes the tool's current style, and with a subject the
// selected objects of its kind take its style under one "Apply Style" step.
void apply_quick_style(settings::Settings& settings, vx_core::Tool tool,
                       const vx_core::Object& proto, editor::EditorTab* tab, bool has_subject);

// The size label of the crop tool: the crop rectangle's rounded size while one is active, else
// the image's, as "{} × {} px".
std::string crop_size_label(const editor::EditorTab& tab);

void style_panel(StylePanelContext& ctx);

}  // namespace vantelorix::panels
