/*
 * Chooses the cursor for a point on the canvas and publishes it for the current frame. The choice
 * looks at handles first, then at the tool and what lies under the point, and changes nothing.
 * Publishing sets the toolkit's own cursor and also writes the choice with a frame number into the
 * context's temporary memory, where the reader accepts it only if that number is still current.
 * The setter therefore has to run in each frame that wants a cursor, before anything reads it
 * back.
 */
#include "app/editor/cursors.hpp"

#include "app/editor/interact.hpp"
#include "app/ui/temp.hpp"

namespace vantelorix::canvas {
namespace {

// The cursor asked for, and the frame it was asked for in, in the context's temporary memory.
constexpr std::string_view kCursorKey = "vx-canvas-cursor";
// The cursor value outlives its frame in the temporary memory; this separate stamp is what tells a
// fresh value from a stale one.
constexpr std::string_view kFrameKey = "vx-canvas-cursor-frame";

// The shapes the toolkit has no cursor of its own for: the window host shows them by X name.
bool named_only(CanvasCursor c) {
  // A shape listed here must also have a name in cursor_name, because set_cursor dereferences that
  // result without a test. The hidden cursor has none and so cannot be added.
  switch (c) {
    case CanvasCursor::crosshair:
    case CanvasCursor::alias:
    case CanvasCursor::cell:
    case CanvasCursor::grab:
    case CanvasCursor::grabbing:
      return true;
    default:
      return false;
  }
}

// The nearest toolkit shape: both hands share one, and shapes without a counterpart, such as the
// crosshair, fall back to the arrow.
ImGuiMouseCursor toolkit_cursor(CanvasCursor c) {
  switch (c) {
    case CanvasCursor::text:
      return ImGuiMouseCursor_TextInput;
    case CanvasCursor::move:
      return ImGuiMouseCursor_ResizeAll;
    case CanvasCursor::resize_ns:
      return ImGuiMouseCursor_ResizeNS;
    case CanvasCursor::resize_ew:
      return ImGuiMouseCursor_ResizeEW;
    case CanvasCursor::resize_nesw:
      return ImGuiMouseCursor_ResizeNESW;
    case CanvasCursor::resize_nwse:
      return ImGuiMouseCursor_ResizeNWSE;
    case CanvasCursor::grab:
    case CanvasCursor::grabbing:
      return ImGuiMouseCursor_Hand;
    case CanvasCursor::none:
      return ImGuiMouseCursor_None;
    default:
      return ImGuiMouseCursor_Arrow;
  }
}

// Opposite box handles share a shape, since they resize along the same line: 0 is the top-left
// corner and 4 the bottom-right. Ids outside the box and rotate handles, such as arrow ends and
// callout tails, get the crosshair.
CanvasCursor handle_cursor(std::uint8_t handle) {
  switch (handle) {
    case 0:
    case 4:
      return CanvasCursor::resize_nwse;
    case 1:
    case 5:
      return CanvasCursor::resize_ns;
    case 2:
    case 6:
      return CanvasCursor::resize_nesw;
    case 3:
    case 7:
      return CanvasCursor::resize_ew;
    case interact::kHandleRotate:
      return CanvasCursor::alias;
    default:
      return CanvasCursor::crosshair;
  }
}

}  // namespace

std::optional<std::string_view> cursor_name(CanvasCursor cursor) {
  switch (cursor) {
    case CanvasCursor::arrow:
      return "default";
    case CanvasCursor::text:
      return "text";
    case CanvasCursor::move:
      return "move";
    case CanvasCursor::resize_ns:
      return "ns-resize";
    case CanvasCursor::resize_ew:
      return "ew-resize";
    case CanvasCursor::resize_nesw:
      return "nesw-resize";
    case CanvasCursor::resize_nwse:
      return "nwse-resize";
    case CanvasCursor::crosshair:
      return "crosshair";
    case CanvasCursor::alias:
      return "alias";
    case CanvasCursor::cell:
      return "cell";
    case CanvasCursor::grab:
      return "grab";
    case CanvasCursor::grabbing:
      return "grabbing";
    case CanvasCursor::none:
      return std::nullopt;
  }
  // Reached only by a value that is no enumerator. The switch has no default, so a compiler can
  // warn when a new cursor is left out.
  return std::nullopt;
}

CanvasCursor cursor_for(const editor::EditorTab& tab, vx_core::Tool tool, vx_core::Point p,
                        const ViewTransform& view) {
  // Handles come before everything else, so one that lies over an object's body still shows its
  // own cursor, whatever the tool.
  if (const auto hit = interact::hit_handle(tab.document, tab.selected, p, view.hit_tolerance(),
                                            view.screen_point()))
    return handle_cursor(hit->second.id);
  const bool over_object = tab.document.hit_test(p, view.hit_tolerance()).has_value();
  using vx_core::Tool;
  switch (tool) {
    case Tool::pointer:
      return over_object ? CanvasCursor::move : CanvasCursor::arrow;
    case Tool::text:
    case Tool::edit_text:
      return CanvasCursor::text;
    case Tool::fill:
    case Tool::magic_wand:
      return CanvasCursor::cell;
    case Tool::move:
      return CanvasCursor::grab;
    case Tool::selection:
      // Inside the existing pixel selection the cursor announces a move, outside it a new
      // selection.
      return tab.pixel_selection && tab.pixel_selection->contains(p) ? CanvasCursor::move
                                                                     : CanvasCursor::crosshair;
    case Tool::pen:
    case Tool::highlighter:
    case Tool::eraser:
      return CanvasCursor::none;
    case Tool::crop:
    case Tool::cut_out:
    case Tool::grab_text:
      return CanvasCursor::crosshair;
    default:
      // The tools not named above show the move cursor over an existing object and the crosshair
      // elsewhere.
      return over_object ? CanvasCursor::move : CanvasCursor::crosshair;
  }
}

void set_cursor(CanvasCursor cursor) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // ImGui goes back to the arrow at the start of each frame, so a single call does not last.
  ImGui::SetMouseCursor(toolkit_cursor(cursor));
  auto& values = ui::temp_memory(ctx).values;
  values.insert_or_assign(ui::temp_id(kCursorKey),
                          ui::TempValue{static_cast<std::uint64_t>(cursor)});
  values.insert_or_assign(ui::temp_id(kFrameKey),
                          ui::TempValue{ui::FrameFlag{ui::frame_number(ctx)}});
  if (named_only(cursor)) {
    // Only these shapes fill the named-cursor entry; for the others the toolkit cursor set above
    // is enough.
    values.insert_or_assign(ui::temp_id(ui::kNamedCursorKey),
                            ui::TempValue{std::string(*cursor_name(cursor))});
    values.insert_or_assign(ui::temp_id(ui::kNamedCursorFrameKey),
                            ui::TempValue{ui::FrameFlag{ui::frame_number(ctx)}});
  }
}

std::optional<CanvasCursor> wanted_cursor(ImGuiContext* ctx) {
  // Without a stamp from this frame the stored cursor is left over from an earlier one and is
  // ignored.
  if (ui::this_frame_value<ui::FrameFlag>(ctx, ui::temp_id(kFrameKey)) == nullptr)
    return std::nullopt;
  const auto& values = ui::temp_memory(ctx).values;
  const auto it = values.find(ui::temp_id(kCursorKey));
  // get_if yields null when the entry holds another type, which is treated like a missing entry.
  const auto* c = it == values.end() ? nullptr : std::get_if<std::uint64_t>(&it->second);
  if (c == nullptr) return std::nullopt;
  return static_cast<CanvasCursor>(*c);
}

}  // namespace vantelorix::canvas
