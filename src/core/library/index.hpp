#pragma once
// The entries of library.json and its exact text: one JSON array of LibraryItem records, pretty
// with a two-blank indent, every key always written in declaration order. Reading takes any
// valid JSON layout, each entry as an object (keys in any order, unknown ones skipped) or as an
// array of the values in declaration order; the first bad entry fails the whole index.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/document/datetime.hpp"
#include "core/document/metadata.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace vx_core::library {

// What an item's stored file is: a project archive, a recording, or a recording stored as GIF.
enum class ItemKind : std::uint8_t { image, video, gif };

namespace item_kind {
// "image", "video", "gif".
std::string_view name(ItemKind kind);
void serialize(ItemKind kind, json::Writer& w);
// The string form or {name: null}.
vx::Result<ItemKind> deserialize(json::Reader& reader);
}  // namespace item_kind

struct LibraryItem {
  std::string id;
  std::string file;  // relative to the library root, parts joined by "/"
  ItemKind kind = ItemKind::image;
  DateTime created;
  DateTime modified;
  CaptureType capture_type = CaptureType::region;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::vector<std::string> tags;
  bool flagged = false;
  bool pinned = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float duration_secs = 0.0f;
  std::optional<DateTime> trashed;  // in the trash exactly when set
  std::optional<std::string> name;  // the user's name for the item

  // A new entry: created, capture type, names, address, tags and flag from the metadata;
  // modified `modified`; not pinned, duration 0, not in the trash, no name.
  static LibraryItem create(std::string id, std::string file, ItemKind kind,
                            const CaptureMetadata& meta, std::uint32_t width, std::uint32_t height,
                            const DateTime& modified);

  // The field number of a key (0 to 16), or nullopt for a key of no field.
  static std::optional<std::size_t> field_from_name(std::string_view key);

  // The entry as an object, fields in declaration order. A duration that is not finite is
  // written as 0.0, so that the index always reads back.
  void serialize(json::Writer& w) const;
  static vx::Result<LibraryItem> deserialize(json::Reader& reader);

  bool in_trash() const { return trashed.has_value(); }

  friend bool operator==(const LibraryItem&, const LibraryItem&) = default;
};

// Appends the array of entries ("[]" when there are none).
void write_index_json(std::span<const LibraryItem> items, json::Writer& w);
// The whole text of library.json.
vx::Result<std::string> index_to_text(std::span<const LibraryItem> items);
// The entries of a whole library.json, or the first reading error with its position. A
// duration read as an infinity (a number beyond the 32-bit range) is kept as 0.
vx::Result<std::vector<LibraryItem>> parse_index(std::string_view text);

}  // namespace vx_core::library
