/*
 * Turns library entries into the JSON array of the index and back. Writing runs from index_to_text
 * through write_index_json to LibraryItem::serialize, one object per entry. Reading runs from
 * parse_index to read_item_into, which LibraryItem::deserialize uses as well. The reading side
 * depends on the order of kItemFields, because the switch in read_item_into selects members by
 * position in that table.
 */
#include "core/library/index.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "core/json/datetime.hpp"
#include "core/json/document.hpp"
#include "core/json/styles.hpp"

namespace vx_core::library {

namespace {

constexpr auto R = json::Presence::required;
constexpr auto D = json::Presence::defaulted;

// The order is a contract with read_item_into: "capture_type" stands at position 5 and is read by
// case 5. A field inserted in the middle shifts all later positions, so the cases must be
// renumbered with it.
constexpr json::Field kItemFields[] = {
    {"id", R},           {"file", R},     {"kind", R},         {"created", R}, {"modified", R},
    {"capture_type", D}, {"app_name", D}, {"window_title", D}, {"url", D},     {"tags", D},
    {"flagged", D},      {"pinned", D},   {"width", R},        {"height", R},  {"duration_secs", D},
    {"trashed", D},      {"name", D}};
constexpr json::RecordInfo kItem{"struct LibraryItem", kItemFields};

// Listed in the order of the ItemKind values, since name uses the value as an index and
// deserialize casts the position back: "video" at position 1 stands for the kind with value 1. The
// cast in name is unchecked, so a kind must have a value from 0 to 2.
constexpr std::string_view kKindNames[] = {"image", "video", "gif"};

}  // namespace

namespace item_kind {

std::string_view name(ItemKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

void serialize(ItemKind kind, json::Writer& w) {
  w.string(name(kind));
}

vx::Result<ItemKind> deserialize(json::Reader& reader) {
  return static_cast<ItemKind>(VX_TRY(reader.read_name(kKindNames)));
}

}  // namespace item_kind

// The members pinned, duration_secs, trashed and name are not set here and keep their defaults, so
// the length of a recording has to be filled in by the caller afterwards.
LibraryItem LibraryItem::create(std::string id, std::string file, ItemKind kind,
                                const CaptureMetadata& meta, std::uint32_t width,
                                std::uint32_t height, const DateTime& modified) {
  LibraryItem item;
  item.id = std::move(id);
  item.file = std::move(file);
  item.kind = kind;
  item.created = meta.created;
  item.modified = modified;
  item.capture_type = meta.capture_type;
  item.app_name = meta.app_name;
  item.window_title = meta.window_title;
  item.url = meta.url;
  item.tags = meta.tags;
  item.flagged = meta.flagged;
  item.width = width;
  item.height = height;
  return item;
}

std::optional<std::size_t> LibraryItem::field_from_name(std::string_view key) {
  return json::match_field(kItemFields, key);
}

// The keys are spelled out again here and must match kItemFields letter for letter, or a written
// entry could not be read back into the same members.
void LibraryItem::serialize(json::Writer& w) const {
  w.begin_object();
  json::write_string_field(w, "id", id);
  json::write_string_field(w, "file", file);
  w.key("kind");
  item_kind::serialize(kind, w);
  json::write_datetime_field(w, "created", created);
  json::write_datetime_field(w, "modified", modified);
  json::write_capture_type_field(w, "capture_type", capture_type);
  json::write_opt_string_field(w, "app_name", app_name);
  json::write_opt_string_field(w, "window_title", window_title);
  json::write_opt_string_field(w, "url", url);
  json::write_string_list_field(w, "tags", tags);
  json::write_bool_field(w, "flagged", flagged);
  json::write_bool_field(w, "pinned", pinned);
  json::write_u32_field(w, "width", width);
  json::write_u32_field(w, "height", height);
  // JSON has no notation for NaN or infinity, so such a length is written as 0; the entry in
  // memory keeps its value.
  json::write_f32_field(w, "duration_secs", json::finite_or(duration_secs, 0.0f));
  json::write_opt_datetime_field(w, "trashed", trashed);
  json::write_opt_string_field(w, "name", name);
  w.end_object();
}

namespace {

// An entry read into `item`, a default one: the index reads its entries in place, without
// moving each one into the list.
vx::Status read_item_into(json::Reader& reader, LibraryItem& item) {
  auto field = [&](std::size_t i, json::Reader& r) -> vx::Status {
    using json::store;
    switch (i) {
      case 0:
        return r.read_string_into(item.id);
      case 1:
        return r.read_string_into(item.file);
      case 2:
        return store(item.kind, item_kind::deserialize(r));
      case 3:
        return store(item.created, json::read_datetime(r));
      case 4:
        return store(item.modified, json::read_datetime(r));
      case 5:
        return store(item.capture_type, json::read_capture_type(r));
      case 6:
        return r.read_opt_string_into(item.app_name);
      case 7:
        return r.read_opt_string_into(item.window_title);
      case 8:
        return r.read_opt_string_into(item.url);
      case 9:
        return json::read_string_list_into(r, item.tags);
      case 10:
        return store(item.flagged, r.read_bool());
      case 11:
        return store(item.pinned, r.read_bool());
      case 12:
        return store(item.width, r.read_u32());
      case 13:
        return store(item.height, r.read_u32());
      case 14:
        return store(item.duration_secs, r.read_f32());
      case 15:
        return store(item.trashed, json::read_opt_datetime(r));
      // Position 16, "name". A field appended to the table without a case of its own would also
      // land here and overwrite the name.
      default:
        return r.read_opt_string_into(item.name);
    }
  };
  // On failure the item may be partly filled; deserialize then drops its local item and
  // parse_index removes the entry.
  VX_TRY_VOID(json::read_record(reader, kItem, field));
  // The text may come from elsewhere than serialize, so the length is checked on reading too.
  item.duration_secs = json::finite_or(item.duration_secs, 0.0f);
  return {};
}

}  // namespace

vx::Result<LibraryItem> LibraryItem::deserialize(json::Reader& reader) {
  LibraryItem item;
  VX_TRY_VOID(read_item_into(reader, item));
  return item;
}

void write_index_json(std::span<const LibraryItem> items, json::Writer& w) {
  w.begin_array();
  for (const LibraryItem& item : items) item.serialize(w);
  w.end_array();
}

// The size passed to the writer is only an estimate: 100 entries start with 128 + 64000 = 64128
// bytes.
vx::Result<std::string> index_to_text(std::span<const LibraryItem> items) {
  // About what one entry takes, so that the text is rarely moved.
  json::Writer w(json::Layout::pretty, 128 + items.size() * 640);
  write_index_json(items, w);
  return std::move(w).finish();
}

vx::Result<std::vector<LibraryItem>> parse_index(std::string_view text) {
  // The list is built inside the callback, so a failure gives the caller the error and no partial
  // list.
  return json::parse_whole(text, [&](json::Reader& r) -> vx::Result<std::vector<LibraryItem>> {
    std::vector<LibraryItem> items;
    // A written entry takes about 540 bytes, so the list rarely has to move its entries; what
    // is reserved stays below the text's own size.
    items.reserve(text.size() / 480);
    VX_TRY_VOID(json::read_list(r, [&](json::Reader& er) -> vx::Status {
      // The entry is created in the list first and filled through the reference, which stays valid
      // because nothing else is added during the read. A failed entry is popped again, so the list
      // holds only entries that were read completely.
      auto status = read_item_into(er, items.emplace_back());
      if (!status) items.pop_back();
      return status;
    }));
    return items;
  });
}

}  // namespace vx_core::library
