#pragma once
// The strict pull reader over JSON text in memory (RFC 8259 and nothing more), and the record,
// list and tagged-value readers built on it.
//
// Every error it gives is one message followed by " at line L column C": the line counted from
// 1, the column the bytes of that line read up to the point where reading stopped (an offending
// character counts as read). The first error ends the whole read. At most 127 arrays and
// objects may be open at once while a value is read or buffered; the 128th fails with
// "recursion limit exceeded". A skipped value does not count against that limit (it is read
// over iteratively), but it must be well-formed.
//
// A record reader (object or array form, defaults preset by the caller):
//
//   constexpr json::Field kShadowFields[] = {{"color"}, {"offset_x"}, {"offset_y"}, {"blur"}};
//   constexpr json::RecordInfo kShadow{"struct Shadow", kShadowFields};
//   vx::Result<Shadow> read_shadow(json::Reader& r) {
//     Shadow s;  // absent defaulted fields keep these values
//     VX_TRY_VOID(json::read_record(r, kShadow, [&](std::size_t i, json::Reader& r) -> vx::Status {
//       switch (i) {
//         case 0: s.color = VX_TRY(read_color(r)); break;
//         case 1: s.offset_x = VX_TRY(r.read_f32()); break;
//         ...
//       }
//       return {};
//     }));
//     return s;
//   }
//
// A check of the caller's own on the text path is positioned where reading stands:
//   if (!color) return std::unexpected(r.error(fmt::format("bad color {}", text)));
//
// A tagged union read from the text (tag anywhere; the other members buffered and read in a
// second pass by content readers, whose errors get the position just after the whole value):
//
//   constexpr std::string_view kKinds[] = {"arrow", "shape", ...};
//   constexpr json::TaggedInfo kKind{"ObjectKind", "type", kKinds};
//   vx::Result<ObjectKind> read_kind(json::Reader& r) {
//     return json::read_tagged<ObjectKind>(r, kKind,
//         [](std::size_t variant, const json::Value& rest) -> vx::Result<ObjectKind> {
//           switch (variant) {
//             case 0: return ObjectKind{VX_TRY(arrow_from_content(rest))};  // content::read_record
//             ...
//           }
//         });
//   }

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/document/datetime.hpp"
#include "core/json/value.hpp"

namespace vx_core::json {

// The nesting budget: 127 open arrays and objects are accepted, the 128th is refused.
inline constexpr int kMaxDepth = 128;

struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

// The kind of the next value, as its first character tells it.
enum class Type : std::uint8_t { null, boolean, number, string, array, object };

// An externally tagged enumeration head: the variant and whether it came as the one-member
// object {name: content} (the content is then next) or as a bare string.
struct EnumHead {
  std::size_t variant = 0;
  bool has_content = false;
};

class Reader {
 public:
  explicit Reader(std::string_view text);

  // Skips white space and tells what the next value is; fails at the end of the text with
  // "EOF while parsing a value", or at a character that starts no value with "expected value".
  vx::Result<Type> peek();

  // Containers. begin_* consumes the opening bracket (else the invalid-type error with
  // `expected`) and counts one nesting level. Then, in a loop: next_key() gives each member's key
  // (valid until the next call) or nullopt once the closing brace is consumed; next_element()
  // tells whether another element follows or consumes the closing bracket. The member's or
  // element's value must be read (or skipped) before the next call.
  vx::Status begin_object(std::string_view expected = "a map");
  vx::Result<std::optional<std::string_view>> next_key();
  // next_key without the colon, for a caller that judges the key first (as the record readers
  // do), so that an error about the key stands just after it; read_colon() then reads the colon.
  vx::Result<std::optional<std::string_view>> next_bare_key();
  vx::Status read_colon();
  vx::Status begin_array(std::string_view expected = "a sequence");
  vx::Result<bool> next_element();

  // Scalars. Wrong kinds fail with the invalid-type error ("a boolean", "a string", "f32",
  // "u8", "u32", "u64", "i32"); integers out of range with the invalid-value error; a float,
  // even 5.0, is the wrong kind for an integer. Any JSON number is taken as the nearest 32-bit
  // float (beyond its range an infinity of its sign).
  vx::Result<bool> read_bool();
  // Valid until the next call; `expected` names the string in the invalid-type error.
  vx::Result<std::string_view> read_str(std::string_view expected = "a string");
  vx::Result<std::string> read_string();
  vx::Result<std::optional<std::string>> read_opt_string();
  // read_string and read_opt_string into `out`, built in place.
  vx::Status read_string_into(std::string& out);
  vx::Status read_opt_string_into(std::optional<std::string>& out);
  vx::Result<float> read_f32();
  vx::Result<std::uint8_t> read_u8();
  vx::Result<std::uint32_t> read_u32();
  vx::Result<std::uint64_t> read_u64();
  vx::Result<std::int32_t> read_i32();
  // Consumes a null and gives true when one is next; otherwise consumes nothing.
  vx::Result<bool> consume_null();

  // A plain enumeration: a string holding a name, or {name: null}. Another value inside the
  // object fails with the invalid-type error "unit", a second member with "expected value", any
  // other shape with "expected value"; an unknown name with the unknown-variant error.
  vx::Result<std::size_t> read_name(NameList names);
  // A tag: only a string holding a variant name (else the invalid-type error "variant
  // identifier").
  vx::Result<std::size_t> read_variant_name(NameList names);
  // An externally tagged enumeration (the capture-helper messages): a bare string or an object
  // whose first key is a name. With has_content the caller reads the content and then calls
  // end_enum_object(), which requires the closing brace ("expected value" otherwise).
  vx::Result<EnumHead> read_enum_head(NameList names);
  vx::Status end_enum_object();

  // Reads over one well-formed value of any depth and keeps nothing.
  vx::Status skip_value();
  // Reads one value into memory (counts against the nesting budget).
  vx::Result<Value> buffer_value();
  // Only white space may remain ("trailing characters").
  vx::Status finish();

  // Consumes the head of the next value (a scalar whole, an array or object only its opening
  // bracket) and gives the invalid-type error naming it with `expected`.
  vx::Error invalid_type(std::string_view expected);
  // `message` with the position where reading stands.
  vx::Error error(std::string_view message) const;
  // An error of a content reader, moved to where reading stands.
  vx::Error locate(const vx::Error& error) const;
  Position position() const;
  // The byte offset where reading stands.
  std::size_t offset() const { return pos_; }
  // How many elements a list whose first `count` elements took the bytes from `start` on will
  // hold, taking the rest of the text to hold elements of their average size: room to reserve
  // once, so that a long list of like elements is not moved again and again as it grows. The
  // room for the rest takes at most as many bytes, at `element_size` each, as the text left.
  std::size_t expected_elements(std::size_t start, std::size_t count,
                                std::size_t element_size) const;

  // The local zone's offsets for the date-times of this read (the zone stays the same
  // meanwhile).
  LocalOffsets& local_offsets() { return local_offsets_; }

 private:
  friend struct ReaderAccess;

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_left_ = kMaxDepth;
  bool container_fresh_ = false;   // just after an opening bracket: no comma before the next item
  std::string scratch_;            // unescaped text of the last string read
  std::vector<Value> item_stack_;  // elements of the arrays being buffered
  std::vector<Member> member_stack_;  // members of the objects being buffered
  int direct_ = 0;  // tagged values being read straight from the text: skips count nesting
  LocalOffsets local_offsets_;
};

// A record in object form (unknown members skipped, a repeated field refused before its value
// is read, missing fields checked in declaration order after the closing brace) or array form
// (elements in declaration order; an element beyond the last field gives "trailing
// characters"). Any other value fails with the record's expected text.
vx::Status read_record(Reader& reader, const RecordInfo& record,
                       FunctionRef<vx::Status(std::size_t, Reader&)> read_field);

// A JSON array, each element read by `read_element`; else the invalid-type error "a sequence".
vx::Status read_list(Reader& reader, FunctionRef<vx::Status(Reader&)> read_element);
vx::Result<std::vector<std::string>> read_string_list(Reader& reader);
// read_string_list into `list`, each string built in place at its end.
vx::Status read_string_list_into(Reader& reader, std::vector<std::string>& list);

// The first pass of a tagged value read from the text: an object whose tag member (a variant
// name string) may stand anywhere, every other member buffered in order; or an array whose first
// element is the tag and whose other elements are buffered. Errors carry their own positions.
vx::Result<Tagged> read_tagged_parts(Reader& reader, const TaggedInfo& type);

// Both passes: `read_variant(variant, rest)` reads the variant from the buffered rest; its
// error gets the position just after the whole tagged value.
template <typename T, typename F>
vx::Result<T> read_tagged(Reader& reader, const TaggedInfo& type, F&& read_variant) {
  auto parts = read_tagged_parts(reader, type);
  if (!parts) return std::unexpected(std::move(parts).error());
  vx::Result<T> result = read_variant(parts->variant, std::as_const(parts->rest));
  if (!result) return std::unexpected(reader.locate(result.error()));
  return result;
}

// The members of a tagged object after its leading tag, being read straight from the text.
struct TaggedRest {
  Reader& reader;
  std::string_view tag_key;
};

namespace detail {
// Reads a tagged value: straight from the text when its tag comes first (`direct`), else, or
// when that fails, by the buffered path (`buffered`), which gives every failure its message and
// position. `nested`: the value stands inside another tagged value, whose rules it follows.
vx::Status read_tagged_either(Reader& reader, const TaggedInfo& type, bool nested,
                              FunctionRef<vx::Status(std::size_t, TaggedRest&)> direct,
                              FunctionRef<vx::Status(std::size_t, const Value&)> buffered);

template <typename T, typename F>
vx::Result<T> read_tagged_either(Reader& reader, const TaggedInfo& type, bool nested,
                                 F&& read_variant) {
  std::optional<T> out;
  auto keep = [&](auto&& result) -> vx::Status {
    if (!result) return std::unexpected(std::move(result).error());
    out.emplace(std::move(result).value());
    return {};
  };
  VX_TRY_VOID(read_tagged_either(
      reader, type, nested,
      [&](std::size_t variant, TaggedRest& rest) { return keep(read_variant(variant, rest)); },
      [&](std::size_t variant, const Value& rest) {
        return keep(read_variant(variant, std::as_const(rest)));
      }));
  return std::move(*out);
}
}  // namespace detail

// As read_tagged, but when the tag comes first (as in every text we write) the rest is read
// straight from the text without keeping it: `read_variant(variant, rest)` is called with a
// TaggedRest& then, and with the buffered `const Value&` rest otherwise. Reading straight from
// the text accepts a part of what the buffered path accepts, with the same values; where it
// fails, the value is read again by the buffered path, so that messages and positions are the
// buffered path's.
template <typename T, typename F>
vx::Result<T> read_tagged_direct(Reader& reader, const TaggedInfo& type, F&& read_variant) {
  return detail::read_tagged_either<T>(reader, type, false, std::forward<F>(read_variant));
}

// The content readers over the text, for what stands inside a tagged value read straight from
// the text. Each accepts a part of what its buffered namesake accepts and gives the same value.
namespace content {
inline vx::Result<bool> read_bool(Reader& r) {
  return r.read_bool();
}
inline vx::Result<std::string> read_string(Reader& r) {
  return r.read_string();
}
inline vx::Result<std::optional<std::string>> read_opt_string(Reader& r) {
  return r.read_opt_string();
}
inline vx::Result<float> read_f32(Reader& r) {
  return r.read_f32();
}
inline vx::Result<std::uint8_t> read_u8(Reader& r) {
  return r.read_u8();
}
inline vx::Result<std::uint32_t> read_u32(Reader& r) {
  return r.read_u32();
}
inline vx::Result<std::uint64_t> read_u64(Reader& r) {
  return r.read_u64();
}
inline vx::Result<std::int32_t> read_i32(Reader& r) {
  return r.read_i32();
}
inline vx::Result<std::size_t> read_name(Reader& r, NameList names) {
  return r.read_name(names);
}
inline vx::Status read_record(Reader& r, const RecordInfo& record,
                              FunctionRef<vx::Status(std::size_t, Reader&)> read_field) {
  return json::read_record(r, record, read_field);
}
inline vx::Status read_list(Reader& r, FunctionRef<vx::Status(Reader&)> read_element) {
  return json::read_list(r, read_element);
}
// The variant's record from the members after the tag (the tag may not come again).
vx::Status read_record(TaggedRest& rest, const RecordInfo& record,
                       FunctionRef<vx::Status(std::size_t, Reader&)> read_field);
// A variant without fields: the other members are read over.
vx::Status visit_unit(TaggedRest& rest);

// A tagged value inside another one (its tag may also be a variant position).
template <typename T, typename F>
vx::Result<T> read_tagged_direct(Reader& reader, const TaggedInfo& type, F&& read_variant) {
  return detail::read_tagged_either<T>(reader, type, true, std::forward<F>(read_variant));
}
}  // namespace content

// A value read by `read` from an optional null.
template <typename F>
auto read_opt(Reader& reader, F&& read)
    -> vx::Result<std::optional<typename std::invoke_result_t<F&, Reader&>::value_type>> {
  using T = typename std::invoke_result_t<F&, Reader&>::value_type;
  auto null = reader.consume_null();
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) return std::optional<T>{};
  auto result = read(reader);
  if (!result) return std::unexpected(std::move(result).error());
  return std::optional<T>{std::move(result).value()};
}

namespace content {
template <typename F>
auto read_opt(Reader& reader, F&& read) {
  return json::read_opt(reader, std::forward<F>(read));
}
}  // namespace content

// Reads a whole buffer: one value by `read`, then nothing but white space.
template <typename F>
auto parse_whole(std::string_view text, F&& read) -> std::invoke_result_t<F&, Reader&> {
  Reader reader(text);
  auto result = read(reader);
  if (!result) return result;
  auto end = reader.finish();
  if (!end) return std::unexpected(std::move(end).error());
  return result;
}

}  // namespace vx_core::json
