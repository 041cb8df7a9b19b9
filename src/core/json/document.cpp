/*
 * Writes and reads the top-level records of a project, the header and the document, together with
 * the objects and capture metadata inside the document. Writers put out members in a fixed order,
 * while a record reader hands read_record a table of member names and a callback that receives a
 * member's position in that table and stores its value. Table order and case order must therefore
 * agree. Reading a document descends through the object list to single objects, and an error at
 * any of these levels ends the read and is passed up. Object kinds, effects, colours and shadows
 * are left to helpers declared elsewhere.
 */
#include "core/json/document.hpp"

#include <utility>

#include "core/json/datetime.hpp"
#include "core/json/effects.hpp"
#include "core/json/objects.hpp"
#include "core/json/styles.hpp"

namespace vx_core::json {

namespace {

constexpr auto R = Presence::required;
constexpr auto D = Presence::defaulted;

// Positions here are the case numbers in read_header: 0 is format, 1 is version, and 2 reaches the
// default branch. Moving an entry without its case would send a value to the wrong member.
constexpr Field kHeaderFields[] = {{"format", R}, {"version", R}, {"app_version", R}};
constexpr RecordInfo kHeader{"struct Header", kHeaderFields};

// When effects, canvas_color or next_id is absent, the value of a default-constructed Document
// stays; a missing base, objects or meta fails the read.
constexpr Field kDocumentFields[] = {{"base", R},         {"objects", R}, {"effects", D},
                                     {"canvas_color", D}, {"meta", R},    {"next_id", D}};
constexpr RecordInfo kDocument{"struct Document", kDocumentFields};

constexpr Field kObjectFields[] = {{"id", R},     {"kind", R},   {"rotation", D}, {"opacity", D},
                                   {"shadow", D}, {"locked", D}, {"hidden", D}};
constexpr RecordInfo kObject{"struct Object", kObjectFields};

// Only the creation time is required. Positions count on across the rows, so scale_factor is 7 and
// must meet case 7 in read_capture_metadata.
constexpr Field kMetaFields[] = {
    {"created", R}, {"capture_type", D}, {"app_name", D},     {"window_title", D}, {"url", D},
    {"os", D},      {"user", D},         {"scale_factor", D}, {"tags", D},         {"flagged", D}};
constexpr RecordInfo kMeta{"struct CaptureMetadata", kMetaFields};

}  // namespace

void write_header(Writer& w, const Header& header) {
  w.begin_object();
  write_string_field(w, "format", header.format);
  write_u32_field(w, "version", header.version);
  write_string_field(w, "app_version", header.app_version);
  w.end_object();
}

vx::Result<Header> read_header(Reader& reader) {
  Header header;
  auto field = [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(header.format, r.read_string());
      case 1:
        return store(header.version, r.read_u32());
      // Stands for position 2. A fourth member needs a case of its own, or its value would be
      // stored as app_version.
      default:
        return store(header.app_version, r.read_string());
    }
  };
  VX_TRY_VOID(read_record(reader, kHeader, field));
  return header;
}

vx::Result<Header> parse_header(std::string_view text) {
  return parse_whole(text, read_header);
}

void write_document(Writer& w, const Document& document) {
  w.begin_object();
  write_image_ref_field(w, "base", document.base);
  // Written even when there are no objects, as an empty array, because the reader refuses a
  // document without this member.
  w.key("objects");
  w.begin_array();
  for (const Object& object : document.objects) write_object(w, object);
  w.end_array();
  w.key("effects");
  w.begin_array();
  for (const Effect& effect : document.effects) write_effect(w, effect);
  w.end_array();
  write_color_field(w, "canvas_color", document.canvas_color);
  w.key("meta");
  write_capture_metadata(w, document.meta);
  write_u64_field(w, "next_id", document.next_id);
  w.end_object();
}

vx::Result<std::string> document_to_text(const Document& document, Layout layout) {
  // A little more than an object takes in each layout (about 890 and 430 bytes), so that the
  // text is rarely moved; what is reserved but not written is never touched.
  const std::size_t per_object = layout == Layout::pretty ? 1024 : 512;
  // The 4096 bytes are added whatever the object count: ten objects reserve 4096 + 10 * 1024 =
  // 14336 bytes in the pretty layout and 9216 in the compact one.
  Writer w(layout, 4096 + document.objects.size() * per_object);
  write_document(w, document);
  return std::move(w).finish();
}

vx::Result<Document> read_document(Reader& reader) {
  Document document;
  auto field = [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(document.base, read_image_ref(r));
      case 1:
        return store(document.objects, read_object_list(r));
      case 2:
        return store(document.effects, read_effect_list(r));
      case 3:
        return store(document.canvas_color, read_color(r));
      case 4:
        return store(document.meta, read_capture_metadata(r));
      default:
        return store(document.next_id, r.read_u64());
    }
  };
  // Members may come in any order, so next_id can be read before the objects. Only once the whole
  // record is in can it be compared with the stored ids.
  VX_TRY_VOID(read_record(reader, kDocument, field));
  // A stored next_id may lag behind the stored ids (or be 0); raising it here keeps ids from
  // repeating however the document is changed next.
  document.repair_next_id();
  return document;
}

vx::Result<Document> parse_document(std::string_view text) {
  return parse_whole(text, read_document);
}

void write_object(Writer& w, const Object& object) {
  // Supplies the rotation and opacity to write when the object's own are not finite, as JSON has
  // no form for NaN or infinity.
  const Object d{};
  w.begin_object();
  write_u64_field(w, "id", object.id);
  w.key("kind");
  write_object_kind(w, object.kind);
  write_num_field(w, "rotation", object.rotation, d.rotation);
  write_num_field(w, "opacity", object.opacity, d.opacity);
  write_opt_shadow_field(w, "shadow", object.shadow);
  write_bool_field(w, "locked", object.locked);
  write_bool_field(w, "hidden", object.hidden);
  w.end_object();
}

namespace {

// An object read into `object`, a default one: the list reads its objects in place, without
// moving each one into it.
vx::Status read_object_into(Reader& reader, Object& object) {
  auto field = [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(object.id, r.read_u64());
      case 1:
        // The kind is filled in place and the call already gives a status, so no store is needed
        // here.
        return read_object_kind_into(r, object.kind);
      case 2:
        return store(object.rotation, r.read_f32());
      case 3:
        return store(object.opacity, r.read_f32());
      case 4:
        return store(object.shadow, read_opt_shadow(r));
      case 5:
        return store(object.locked, r.read_bool());
      default:
        return store(object.hidden, r.read_bool());
    }
  };
  return read_record(reader, kObject, field);
}

}  // namespace

vx::Result<Object> read_object(Reader& reader) {
  // Has to start as a default object, since members absent from the text are left as they are.
  Object object;
  VX_TRY_VOID(read_object_into(reader, object));
  return object;
}

vx::Result<std::vector<Object>> read_object_list(Reader& reader) {
  // After the first few objects, room for as many as the rest of the text would hold at their
  // average size, so that a long list is not moved at every doubling.
  constexpr std::size_t kJudgedAfter = 8;
  std::vector<Object> objects;
  // Taken before the list is opened, so that the distance from here to the reader's later position
  // covers the first eight objects and gives their average size.
  const std::size_t start = reader.offset();
  auto element = [&](Reader& r) -> vx::Status {
    // Tested before an object is added, so it holds once, on reaching the ninth; a list of eight
    // or fewer reserves nothing here.
    if (objects.size() == kJudgedAfter)
      objects.reserve(r.expected_elements(start, kJudgedAfter, sizeof(Object)));
    // The reference stays valid during the read because nothing else is added to the vector until
    // this object is finished.
    auto status = read_object_into(r, objects.emplace_back());
    // Takes back the partly read object, so that the vector holds only complete ones; the status
    // still ends the list.
    if (!status) objects.pop_back();
    return status;
  };
  VX_TRY_VOID(read_list(reader, element));
  return objects;
}

void write_capture_metadata(Writer& w, const CaptureMetadata& meta) {
  w.begin_object();
  write_datetime_field(w, "created", meta.created);
  write_capture_type_field(w, "capture_type", meta.capture_type);
  write_opt_string_field(w, "app_name", meta.app_name);
  write_opt_string_field(w, "window_title", meta.window_title);
  write_opt_string_field(w, "url", meta.url);
  write_string_field(w, "os", meta.os);
  write_opt_string_field(w, "user", meta.user);
  write_num_field(w, "scale_factor", meta.scale_factor, CaptureMetadata{}.scale_factor);
  write_string_list_field(w, "tags", meta.tags);
  write_bool_field(w, "flagged", meta.flagged);
  w.end_object();
}

vx::Result<CaptureMetadata> read_capture_metadata(Reader& reader) {
  CaptureMetadata meta;
  auto field = [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        // The time is converted to the local offset, so writing the metadata again may show
        // another offset for the same instant.
        return store(meta.created, read_datetime(r));
      case 1:
        return store(meta.capture_type, read_capture_type(r));
      case 2:
        return store(meta.app_name, r.read_opt_string());
      case 3:
        return store(meta.window_title, r.read_opt_string());
      case 4:
        return store(meta.url, r.read_opt_string());
      case 5:
        return store(meta.os, r.read_string());
      case 6:
        return store(meta.user, r.read_opt_string());
      case 7:
        return store(meta.scale_factor, r.read_f32());
      case 8:
        return store(meta.tags, read_string_list(r));
      default:
        return store(meta.flagged, r.read_bool());
    }
  };
  VX_TRY_VOID(read_record(reader, kMeta, field));
  return meta;
}

void write_capture_type_field(Writer& w, std::string_view key, CaptureType type) {
  write_enum_field(w, key, type);
}

vx::Result<CaptureType> read_capture_type(Reader& reader) {
  // The position of the name found becomes the enumerator's value, so kCaptureTypeNames must list
  // the spellings in the order of CaptureType. A name that is not found returns its error before
  // the cast.
  auto index = VX_TRY(reader.read_name(kCaptureTypeNames));
  return static_cast<CaptureType>(index);
}

}  // namespace vx_core::json
