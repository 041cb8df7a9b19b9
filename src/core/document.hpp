#pragma once
// The editable document: a base image, annotation objects over it, whole-image effects, a canvas
// colour and capture facts, with its run-time undo history, change counter and repaint region.
// This is the one header that brings in every record type of the document model.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "core/document/datetime.hpp"
#include "core/document/effects.hpp"
#include "core/document/image_ref.hpp"
#include "core/document/metadata.hpp"
#include "core/document/objects.hpp"
#include "core/document/values.hpp"
#include "core/image.hpp"

namespace vx_core {

// One undo or redo step: the action's label and the state before it. Pixels are shared.
struct HistoryEntry {
  std::string label;
  ImageRef base;
  std::vector<Object> objects;
  std::vector<Effect> effects;
  Color canvas_color;
};

// What the editor must draw again: everything, an integer pixel rectangle, or nothing.
struct DirtyAll {
  friend bool operator==(const DirtyAll&, const DirtyAll&) = default;
};
struct DirtyClean {
  friend bool operator==(const DirtyClean&, const DirtyClean&) = default;
};
using DirtyRegion = std::variant<DirtyAll, PixelRect, DirtyClean>;

// Joins integer rectangles: an empty one (width or height 0) contributes nothing; when both are
// empty the second is the result.
PixelRect join_pixel_rects(PixelRect a, PixelRect b);

// The most undo steps a document keeps.
inline constexpr std::size_t kUndoLimit = 200;

struct Document {
  // Persisted, in JSON key order.
  ImageRef base;
  std::vector<Object> objects;  // bottom first
  std::vector<Effect> effects;  // applied in list order after the objects
  Color canvas_color;
  CaptureMetadata meta;
  std::uint64_t next_id = 0;

  // Run-time. A default-constructed document is in the state of one just read from a file.
  std::deque<HistoryEntry> undo_steps;  // oldest first, at most kUndoLimit
  std::deque<HistoryEntry> redo_steps;  // oldest first
  std::uint64_t revision = 0;
  std::uint64_t saved_revision = 0;
  DirtyRegion dirty = DirtyClean{};

  // A new capture document around the image: next_id 1, revision 1 (unsaved), all dirty.
  static Document create(RgbaImage image);
  // A blank document of one colour (sizes below 1 become 1); canvas colour and capture type set.
  static Document new_blank(std::uint32_t width, std::uint32_t height, Color color);

  bool has_unsaved_changes() const { return revision != saved_revision; }

  // Images held beyond the base: image objects and image stamps in object order, then image
  // watermarks in effect order.
  std::vector<ImageRef> embedded_images() const;

  // Raises next_id above every id in the list but the largest possible one (which is never
  // handed out fresh), so that fresh ids never repeat one a stored document already uses; it is
  // not changed otherwise (a 0 with no objects stays 0). Returns next_id.
  std::uint64_t repair_next_id();

  // Object list. None of these records undo; the caller pushes a step first.
  // Adds the object and gives the id it ends up with: its own when that is free (and not the
  // largest value), else a fresh one. Fails, adding nothing, when no fresh id is left.
  vx::Result<std::uint64_t> add_object(Object object);
  std::vector<Object> remove_objects(std::span<const std::uint64_t> ids);
  void bring_to_front(std::span<const std::uint64_t> ids);
  void send_to_back(std::span<const std::uint64_t> ids);
  void bring_forward(std::span<const std::uint64_t> ids);
  void send_backward(std::span<const std::uint64_t> ids);
  std::vector<std::uint64_t> objects_in_rect(Rect marquee) const;
  std::optional<std::uint64_t> hit_test(Point p, float tolerance) const;
  bool update_object(std::uint64_t id, const std::function<void(Object&)>& change);
  std::vector<Object> clone_objects_by_id(std::span<const std::uint64_t> ids) const;
  const Object* find_object(std::uint64_t id) const;

  bool set_locked(std::uint64_t id, bool locked);
  bool set_step_value(std::uint64_t id, std::uint32_t value);
  bool place_callout(std::uint64_t id, Point click);
  bool normalize_rect(std::uint64_t id);
  bool place_text(std::uint64_t id, Point click, float height);

  // Undo history and change tracking.
  HistoryEntry snapshot(std::string label) const;
  // Puts the entry's state back and raises the revision by one. Over the same base, effects and
  // canvas colour only what differs is marked dirty (objects added, removed, changed or restacked);
  // otherwise, or when a spotlight is among them, the whole canvas.
  void restore(HistoryEntry entry);
  void push_undo(std::string label);
  void pop_undo();
  bool undo();
  bool redo();
  void mark_dirty(Rect area);
  // Makes the whole canvas dirty and raises the revision.
  void mark_all_dirty();

  // Whole-document transforms.
  void replace_base(RgbaImage image, PixelRect changed);
  void replace_base_shifted(RgbaImage image, float dx, float dy);
  void flip(bool horizontal);
  void rotate_quarter(bool clockwise);
  void rotate_half();

  // Step numbering.
  std::uint32_t next_step_value(StepSequence sequence,
                                std::optional<std::uint64_t> id = std::nullopt) const;
  void renumber_steps();
};

}  // namespace vx_core
