#pragma once
// The pointer cursor over the canvas: chosen by the handle under the pointer or by the tool,
// and handed to the window host by name, since the toolkit's own set lacks the crosshair, the
// alias arrow, the cell and the two hands.

#include <optional>
#include <string_view>

#include <imgui.h>

#include "app/editor/tab.hpp"
#include "app/editor/view.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix::canvas {

enum class CanvasCursor : std::uint8_t {
  arrow,
  text,
  move,
  resize_ns,
  resize_ew,
  resize_nesw,
  resize_nwse,
  crosshair,
  alias,
  cell,
  grab,
  grabbing,
  none,
};

// The X cursor name of a cursor; none for the hidden one.
std::optional<std::string_view> cursor_name(CanvasCursor cursor);

// The cursor over the canvas at image point `p`: the handle of a selected object within
// 1.3 × the hit tolerance, else by tool.
CanvasCursor cursor_for(const editor::EditorTab& tab, vx_core::Tool tool, vx_core::Point p,
                        const ViewTransform& view);

// Asks for the cursor this frame: the toolkit's nearest own shape, and the named cursor kept
// for the window host (`wanted_cursor`).
void set_cursor(CanvasCursor cursor);
// The cursor the canvas asked for in the current frame, if any.
std::optional<CanvasCursor> wanted_cursor(ImGuiContext* ctx);

}  // namespace vantelorix::canvas
