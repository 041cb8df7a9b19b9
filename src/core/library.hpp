#pragma once
// The capture library: a root folder holding "Captures/<YYYY-MM>/" with one file per item (a
// project archive "<id>.vxproj", or a recording keeping its extension), ".thumbnails/<id>.png"
// and the index "library.json". The open Library keeps the index entries in memory, in index
// order, and knows whether the file on disk is out of date.
//
// Paths read from the index are outside input: an entry's file and thumbnail are opened or
// deleted only after they are found to lie inside the library (no absolute path, no "..", no
// symbolic link leading out of it). Every file the library writes (item, thumbnail, index) is
// refused in the same way where a symbolic link would lead it out; an add that is refused
// leaves the document with the caller and a recording at its source. An index that cannot be parsed
// is kept aside as "library.json.bad-<time>" and never overwritten.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/document/datetime.hpp"
#include "core/image.hpp"
#include "core/library/id_lookup.hpp"
#include "core/library/index.hpp"
#include "core/library/query.hpp"

namespace vx_core::library {

// The longest side of an item's thumbnail.
inline constexpr std::uint32_t kThumbnailSide = 320;
// Far above any real index (an entry takes about half a kilobyte).
inline constexpr std::uint64_t kMaxIndexBytes = std::uint64_t{1} << 30;

// Where the current local date-time comes from; tests pass a fixed one.
using Clock = std::function<DateTime()>;

struct MonthFolder {
  std::filesystem::path path;  // the root joined with `relative`
  std::string relative;        // "Captures/2026-03"
};

using IdSet = std::unordered_set<std::string_view>;

class Library {
 public:
  // Creates "Captures" and ".thumbnails" under the root, reads the index when there is one and
  // keeps the entries whose file exists inside the library (dirty when one is dropped).
  static vx::Result<Library> open(const std::filesystem::path& root,
                                  Clock clock = &DateTime::now_local);

  // One open library per root; a copy would answer queries with the other's entries.
  Library(Library&&) = default;
  Library& operator=(Library&&) = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::span<const LibraryItem> items() const { return items_; }
  // The entries differ from library.json on disk.
  bool dirty() const { return dirty_; }
  // Raised by every change of the entries.
  std::uint64_t revision() const { return revision_; }
  DateTime now() const { return clock_(); }

  // Writes library.json through a unique temporary sibling renamed over it; clears dirty.
  vx::Status save_index();

  // Stores the document as a new project archive with its thumbnail and entry, then writes
  // the index. Gives the new id. When only the index write fails, the entry stays (dirty).
  vx::Result<std::string> add_capture(const Document& document);
  // Moves (or, across file systems, copies) a finished recording into its month folder, writes
  // the frame as its thumbnail when there is one, adds its entry and writes the index. A length
  // that is not finite is stored as 0.
  vx::Result<std::string> add_video(const std::filesystem::path& source, ItemKind kind,
                                    const CaptureMetadata& meta, std::uint32_t width,
                                    std::uint32_t height, float duration_secs,
                                    const RgbaImage* frame);

  // Creates "Captures/<YYYY-MM>" of `created` (its own offset) under the root.
  static vx::Result<MonthFolder> month_folder(const std::filesystem::path& root,
                                              const DateTime& created);
  // root/.thumbnails/<id>.png; touches no file.
  std::filesystem::path thumbnail_path(std::string_view id) const;
  // The image reduced to fit within 320 x 320, as PNG at the id's thumbnail path. Failures
  // (also an id whose thumbnail would lie outside the library) are logged, not given back.
  void write_thumbnail(std::string_view id, const RgbaImage& image) const;

  // The first entry with exactly this id.
  const LibraryItem* find(std::string_view id) const;
  // The item's file, when it lies inside the library; otherwise none.
  std::optional<std::filesystem::path> item_path(const LibraryItem& item) const;
  // Changes the first entry with this id (trash, restore, pin, name, tags); marks the index out
  // of date. False when there is no such entry.
  template <typename F>
  bool update(std::string_view id, F&& change) {
    for (LibraryItem& item : items_) {
      if (item.id == id) {
        std::forward<F>(change)(item);
        changed();
        return true;
      }
    }
    return false;
  }

  // Changes the first entry of each id in one pass over the entries, however many ids there
  // are; ids with no entry are skipped. Marks the index out of date when an entry changed.
  // Gives how many of the ids (a repeat counting once) have no entry.
  template <typename F>
  std::size_t update_each(std::span<const std::string> ids, F&& change) {
    IdLookup pending(ids);
    bool any = false;
    for (LibraryItem& item : items_) {
      if (pending.left() == 0) break;
      if (!pending.take(item.id)) continue;
      change(item);
      any = true;
    }
    if (any) changed();
    return pending.left();
  }

  // Delete the chosen entries with their files and thumbnails; always mark the index out of
  // date. delete_older_than chooses what collect_expired does for now minus `days` x 24 hours
  // and gives how many it chose.
  void remove_items(std::span<const std::string> ids);
  void empty_trash();
  std::size_t delete_older_than(std::uint32_t days);

  // The entries passing the filter in the chosen order. The result is kept until the entries
  // change or another filter, order or (for date buckets) day is asked for; the reference is
  // valid until the next call or change.
  const std::vector<const LibraryItem*>& query(const LibraryFilter& filter, LibrarySort sort);

  Counts app_names() const { return library::app_names(items_); }
  Counts sites() const { return library::sites(items_); }
  Counts tag_counts() const { return library::tag_counts(items_); }
  std::vector<std::pair<YearMonth, std::size_t>> months() const { return library::months(items_); }

 private:
  struct QueryCache {
    std::uint64_t revision = 0;
    LibraryFilter filter;
    LibrarySort sort = LibrarySort::newest_first;
    std::pair<std::int64_t, std::uint32_t> clock_key;
    std::vector<const LibraryItem*> result;
  };

  Library(std::filesystem::path root, std::filesystem::path real_root, Clock clock)
      : root_(std::move(root)), real_root_(std::move(real_root)), clock_(std::move(clock)) {}
  void changed();
  std::string new_id() const;
  // root/relative for a write, refused when a symbolic link on the way leads out of the library:
  // the file would land outside, and the next opening would drop its entry.
  vx::Result<std::filesystem::path> write_path(std::string_view relative) const;
  void remove_chosen(const IdSet& ids);

  std::filesystem::path root_;
  std::filesystem::path real_root_;  // the root with every symbolic link resolved
  Clock clock_;
  std::vector<LibraryItem> items_;
  bool dirty_ = false;
  std::uint64_t revision_ = 1;
  // Lower-cased search texts of the entries, for `search_revision_`.
  std::vector<std::string> search_texts_;
  std::uint64_t search_revision_ = 0;
  std::optional<QueryCache> query_cache_;
};

// The default library root: "Vantelorix" in the user's Pictures folder, else in the Documents
// folder, else in the home folder, else in our private temporary folder (empty when none can be
// had). Looked up afresh at each call; not created.
std::filesystem::path default_root();

// root joined with `relative` when it lies below `real_root` (the root, links resolved): a
// relative path of non-empty parts other than "." and "..", whose resolved form (symbolic links
// followed, also those whose target does not exist yet) stays inside. Otherwise none.
std::optional<std::filesystem::path> inside_path(const std::filesystem::path& root,
                                                 const std::filesystem::path& real_root,
                                                 std::string_view relative);

// The deleting step: an item whose id is in `ids` loses its file and thumbnail (where they lie
// inside the library; failures ignored) and does not stay. Gives whether the item stays.
bool delete_item_files(const IdSet& ids, const std::filesystem::path& root,
                       const std::filesystem::path& real_root, const LibraryItem& item);
// Ids of the items in the trash, in item order.
std::vector<std::string> collect_trashed_ids(std::span<const LibraryItem> items);
// Ids of the items created strictly before `cutoff` that are neither flagged nor pinned (trashed
// ones included), in item order.
std::vector<std::string> collect_expired(std::span<const LibraryItem> items,
                                         const DateTime& cutoff);
// The pinned items outside the trash, in item order.
std::vector<const LibraryItem*> collect_pinned(std::span<const LibraryItem> items);

}  // namespace vx_core::library
