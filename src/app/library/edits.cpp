/*
 * Passes each edit as a small function to the library's `update` or `update_each`, which look up
 * the ids. `flag_or_unflag` has to see all the items before it can decide, so it gathers pointers
 * first and writes through them afterwards. Saving is a separate step, so several edits can share
 * one write.
 */
#include "app/library/edits.hpp"

#include <algorithm>

namespace vantelorix::library_view {
namespace {

using vx_core::library::LibraryItem;

bool equal_ascii_case(std::string_view a, std::string_view b) {
  // 'T' (84) becomes 't' (116). Bytes outside A to Z must match exactly, so accented letters keep
  // their case.
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

void trash_items(Library& library, std::span<const std::string> ids) {
  // Read once, so that all items of one action get the same trash time.
  const vx_core::DateTime now = library.now();
  library.update_each(ids, [&](LibraryItem& item) {
    item.trashed = now;
    item.pinned = false;
  });
}

void restore_items(Library& library, std::span<const std::string> ids) {
  library.update_each(ids, [](LibraryItem& item) { item.trashed.reset(); });
}

void flag_or_unflag(Library& library, std::span<const std::string> ids) {
  // The ids are looked up once: the pass that finds the items gathers them, and they are set
  // once the value is known.
  std::vector<LibraryItem*> found;
  found.reserve(ids.size());
  const std::size_t missing =
      library.update_each(ids, [&](LibraryItem& item) { found.push_back(&item); });
  // With two flagged items and a third id that names none, `missing` is 1 and both stay flagged.
  const bool flagged =
      missing != 0 ||
      std::any_of(found.begin(), found.end(), [](const LibraryItem* i) { return !i->flagged; });
  for (LibraryItem* item : found) item->flagged = flagged;
}

void set_flagged(Library& library, std::span<const std::string> ids, bool flagged) {
  library.update_each(ids, [flagged](LibraryItem& item) { item.flagged = flagged; });
}

void invert_flag(Library& library, std::string_view id) {
  library.update(id, [](LibraryItem& item) { item.flagged = !item.flagged; });
}

void invert_pin(Library& library, std::string_view id) {
  library.update(id, [](LibraryItem& item) { item.pinned = !item.pinned; });
}

void apply_tag_edit(Library& library, std::span<const std::string> ids,
                    const std::vector<std::string>& before, const std::vector<std::string>& after) {
  // From {a, b} to {b, c}, a is removed and c is added, so another item with {a, d} ends as {d,
  // c}.
  std::vector<std::string> removed, added;
  for (const std::string& tag : before) {
    if (!contains(after, tag)) removed.push_back(tag);
  }
  for (const std::string& tag : after) {
    if (!contains(before, tag)) added.push_back(tag);
  }
  library.update_each(ids, [&](LibraryItem& item) {
    // Removal matches exactly and must come before adding. When "work" is changed to "Work", the
    // old tag would otherwise count as present, the new one would be skipped, and the item would
    // lose both.
    std::erase_if(item.tags, [&](const std::string& tag) { return contains(removed, tag); });
    for (const std::string& tag : added) {
      const bool present =
          std::any_of(item.tags.begin(), item.tags.end(),
                      [&](const std::string& t) { return equal_ascii_case(t, tag); });
      if (!present) item.tags.push_back(tag);
    }
  });
}

void rename_item(Library& library, std::string_view id, const std::string& text) {
  library.update(id, [&](LibraryItem& item) {
    if (text.empty()) {
      item.name.reset();
    } else {
      item.name = text;
    }
  });
}

void save_if_changed(Library& library) {
  if (library.dirty()) (void)library.save_index();
}

}  // namespace vantelorix::library_view
