#pragma once
// The changes the library view makes to the items of the open library: trash, restore, flag,
// pin, tags and name. Each finds items by id (ids with no item are skipped) and marks the index
// out of date; the callers write it once a click has changed something.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/library.hpp"

namespace vantelorix::library_view {

using vx_core::library::Library;

// Into the trash at the library's current time, unpinned.
void trash_items(Library& library, std::span<const std::string> ids);
void restore_items(Library& library, std::span<const std::string> ids);
// "Flag / unflag": unflags the items when every id names one and all are flagged, else flags
// them all.
void flag_or_unflag(Library& library, std::span<const std::string> ids);
void set_flagged(Library& library, std::span<const std::string> ids, bool flagged);
void invert_flag(Library& library, std::string_view id);
void invert_pin(Library& library, std::string_view id);

// A tag edit of the shown item, from `before` to `after`, carried to every id: the tags that
// were removed go from each item and the added ones join its list (unless it has them, letter
// case aside), so each item keeps its own other tags.
void apply_tag_edit(Library& library, std::span<const std::string> ids,
                    const std::vector<std::string>& before, const std::vector<std::string>& after);

// An empty text takes the name away.
void rename_item(Library& library, std::string_view id, const std::string& text);

// Writes the index when it is out of date; a failure is left to the periodic save.
void save_if_changed(Library& library);

}  // namespace vantelorix::library_view
