#pragma once
// An editor tab: one open document with what the editor keeps beside it (its file or library
// item, the selections, the view) and the requests its canvas leaves for the central view.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/editor/interact.hpp"
#include "app/editor/text_edit.hpp"
#include "app/editor/tiles.hpp"
#include "app/editor/view.hpp"
#include "core/document.hpp"
#include "core/selection.hpp"

namespace vantelorix::editor {

// What the canvas asks the central view to do after its frame, in this order of tags.
namespace canvas_request {
struct GrabText {
  std::optional<vx_core::Rect> rect;  // image pixels; none: the whole image
};
struct EditTextAt {
  vx_core::Point point;
};
struct EditStepValue {
  std::uint64_t id = 0;
};
struct Toast {
  std::string text;
};
}  // namespace canvas_request
using CanvasRequest = std::variant<canvas_request::GrabText, canvas_request::EditTextAt,
                                   canvas_request::EditStepValue, canvas_request::Toast>;

struct EditorTab {
  vx_core::Document document;
  // Unique among the tabs of this run: background jobs name the tab they work for by it.
  std::uint64_t key = 0;
  std::optional<std::string> library_id;      // the library item shown
  std::optional<std::filesystem::path> path;  // the file outside the library
  std::uint64_t autosaved_revision = 0;       // the revision last written to the library
  // The library's last write of this capture failed, and none has succeeded since.
  bool library_write_failed = false;
  std::vector<std::uint64_t> selected;  // ids of the selected objects
  std::vector<vx_core::Point> polygon_points;
  std::optional<vx_core::Selection> pixel_selection;
  std::optional<vx_core::Rect> crop_rect;
  std::vector<CanvasRequest> requests;
  canvas::CanvasView view;
  std::optional<interact::DragState> drag;  // the gesture of the held primary button
  std::optional<canvas::TextEditState> text_edit;
  bool hover_valid = false;  // the pointer was over the canvas this frame, at hover_pos
  vx_core::Point hover_pos{};
  std::uint64_t selection_revision = 0;  // grows when the pixel selection is combined
  // The revision whose effects the effects tiles show, and the shift of the image's origin
  // the effects caused (image pixels).
  std::uint64_t effects_revision = 0;
  vx_core::Point effects_offset{};
  // The flat picture (base and objects) read while a colour pick is pending.
  std::optional<vx_core::RgbaImage> eyedropper_cache;
  tiles::TileCache tiles = tiles::TileCache::named("doc");
  tiles::TileCache effects_tiles = tiles::TileCache::named("fx");
  // The objects a move drag holds, drawn apart from the tiles while it lasts.
  std::optional<tiles::MovingLayer> moving;

  // A tab around the document: nothing selected, a fit of the view pending, autosaved at the
  // document's revision.
  static EditorTab create(vx_core::Document document);

  // Whether closing the program would lose changes: a changed document with a file of its own,
  // a library capture the library failed to write, and any document that has neither a file
  // nor a library item (nothing keeps it).
  bool unsaved() const;
  // A library capture with changes not yet autosaved.
  bool needs_autosave() const;

  // One step of the document's history; ids of objects that are gone leave the selection.
  bool undo();
  bool redo();

  // Moves the selected objects by (dx, dy) image pixels under the undo step "Move"; nothing
  // when none is selected.
  void move_selected(float dx, float dy);

  // Ends an open in-place text edit (a blank new Text box goes); nothing when none is open.
  void finish_text_edit();

  // Escape: clears the first of the crop rectangle, the polygon being clicked, the object
  // selection (when no pixels are selected) and the pixel selection. Whether anything changed.
  bool cancel_one();
};

}  // namespace vantelorix::editor
