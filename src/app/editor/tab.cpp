/*
 * Keeps a tab's selections, history and save state in step with its document. History steps go
 * through the document and then prune the selected ids, while the save checks only compare the
 * file, library and revision fields.
 */
#include "app/editor/tab.hpp"

#include <algorithm>
#include <atomic>

namespace vantelorix::editor {
namespace {

void drop_missing(EditorTab& tab) {
  std::erase_if(tab.selected,
                [&](std::uint64_t id) { return tab.document.find_object(id) == nullptr; });
}

}  // namespace

EditorTab EditorTab::create(vx_core::Document document) {
  static std::atomic<std::uint64_t> next_key{1};
  EditorTab tab;
  // Starts at 1, so a default key of 0 matches no created tab.
  tab.key = next_key.fetch_add(1, std::memory_order_relaxed);
  // Read before the document is moved from.
  tab.autosaved_revision = document.revision;
  tab.document = std::move(document);
  return tab;
}

bool EditorTab::unsaved() const {
  if (path) return document.has_unsaved_changes();
  return !library_id || library_write_failed;
}

bool EditorTab::needs_autosave() const {
  return library_id.has_value() && document.revision != autosaved_revision;
}

bool EditorTab::undo() {
  const bool changed = document.undo();
  // Runs even when nothing was undone; ids that still exist stay selected.
  drop_missing(*this);
  return changed;
}

bool EditorTab::redo() {
  const bool changed = document.redo();
  drop_missing(*this);
  return changed;
}

void EditorTab::move_selected(float dx, float dy) {
  if (selected.empty()) return;
  // One undo step covers the whole group.
  document.push_undo("Move");
  for (const std::uint64_t id : selected) {
    document.update_object(
        id, [&](vx_core::Object& object) { vx_core::object_kind::translate(object.kind, dx, dy); });
  }
}

void EditorTab::finish_text_edit() {
  canvas::finish_text_edit(document, selected, text_edit);
}

bool EditorTab::cancel_one() {
  if (crop_rect) {
    crop_rect.reset();
  } else if (!polygon_points.empty()) {
    polygon_points.clear();
  } else if (!pixel_selection) {
    if (selected.empty()) return false;
    selected.clear();
  } else {
    // With pixels and objects both selected, the first call clears the pixels and the next the
    // objects.
    pixel_selection.reset();
  }
  return true;
}

}  // namespace vantelorix::editor
