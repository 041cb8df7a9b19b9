/*
 * Holds a parsed JSON value in a small tagged node and turns it into typed results or worded
 * errors. The `from_` factories build nodes that own their blocks, while `view_of_items` and
 * `borrow` make nodes that only point into another value. The readers in `content` take such a
 * node: `read_record` and `read_list` walk it and hand the parts to callbacks, which can use the
 * leaf readers. `read_tagged` runs before them for tagged types, picking the variant and leaving
 * the other entries as `rest`. That `rest` still points into the source value, so the source has
 * to stay alive and unchanged until `rest` has been read.
 */
#include "core/json/value.hpp"

#include <algorithm>
#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace vx_core::json {

namespace {

// Width of the `seen` bitset in `read_record`, which refuses a record with more fields than this
// before using a field index as a bit position.
constexpr std::size_t kMaxFields = 64;

vx::Error make_error(std::string message) {
  return vx::Error(std::move(message));
}

// Narrows a buffered integer to `Int`. The kind decides the error: a number of an integer kind
// that does not fit is an invalid value, while a float, string or other kind is an invalid type.
// For `u8`, 255 passes and 256 is an invalid value.
template <typename Int>
vx::Result<Int> read_int(const Value& value, std::string_view expected) {
  using Limits = std::numeric_limits<Int>;
  switch (value.kind()) {
    case Value::Kind::u64:
      if (value.u64() > static_cast<std::uint64_t>(Limits::max())) {
        return std::unexpected(invalid_value(describe(value), expected));
      }
      return static_cast<Int>(value.u64());
    case Value::Kind::i64:
      // The i64 kind is meant for negative numbers, so only the lower bound is tested here, and an
      // unsigned `Int` skips the test and refuses the number. Callers of `from_i64` need to keep
      // to that.
      if constexpr (Limits::is_signed) {
        if (value.i64() >= static_cast<std::int64_t>(Limits::min())) {
          return static_cast<Int>(value.i64());
        }
      }
      return std::unexpected(invalid_value(describe(value), expected));
    default:
      return std::unexpected(invalid_type(describe(value), expected));
  }
}

// Returns raw storage with no objects in it; callers construct the elements themselves. The same
// `n` has to go back to `deallocate`, which is why blocks are allocated at exactly `size_`
// entries, with no spare capacity to track.
template <typename T>
T* allocate(std::size_t n) {
  return std::allocator<T>().allocate(n);
}

template <typename T>
void deallocate(T* p, std::size_t n) {
  std::allocator<T>().deallocate(p, n);
}

}  // namespace

Value::Value(const Value& other) : payload_{} {
  copy_from(other);
}

// Copies before touching the old content, because `other` may be an element inside this very
// value, and releasing first would destroy the source. If the copy throws, this value is
// unchanged.
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Takes the payload bits as they are, block pointer included, then turns `other` into null so that
// its destructor does not free the same block. `owned_` travels along, so a moved view is still a
// view.
Value::Value(Value&& other) noexcept
    : kind_(other.kind_), owned_(other.owned_), size_(other.size_), payload_(other.payload_) {
  other.kind_ = Kind::null;
  other.owned_ = true;
  other.size_ = 0;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    release();
    kind_ = other.kind_;
    owned_ = other.owned_;
    size_ = other.size_;
    payload_ = other.payload_;
    other.kind_ = Kind::null;
    other.owned_ = true;
    other.size_ = 0;
  }
  return *this;
}

// Frees the block if this node owns one and leaves a null value, so a second call does nothing.
// Destroying the elements runs their own `release`, so the recursion goes as deep as the nesting.
void Value::release() noexcept {
  if (owned_) {
    switch (kind_) {
      case Kind::string:
        // The size alone tells where the text lives: 8 bytes are inline with nothing to free, 9
        // bytes are in a block. `from_string`, `string` and `borrow` have to use the same limit.
        if (size_ > sizeof payload_.small) deallocate(payload_.text, size_);
        break;
      case Kind::array:
        std::destroy_n(payload_.items, size_);
        deallocate(payload_.items, size_);
        break;
      case Kind::object:
        std::destroy_n(payload_.members, size_);
        deallocate(payload_.members, size_);
        break;
      default:
        break;
    }
  }
  kind_ = Kind::null;
  owned_ = true;
  size_ = 0;
}

// Expects a freshly constructed target, since the old payload is overwritten without a release.
// `owned_` is not taken from `other`: it keeps its initial true, which is how copying a view
// yields a value with blocks of its own.
void Value::copy_from(const Value& other) {
  switch (other.kind_) {
    case Kind::string:
      *this = from_string(other.string());
      return;
    case Kind::array: {
      const auto items = other.items();
      Value* block = allocate<Value>(items.size());
      // Runs the copy constructor of the elements, which comes back here for nested arrays and
      // objects; this is what makes the copy deep.
      std::uninitialized_copy(items.begin(), items.end(), block);
      kind_ = Kind::array;
      size_ = static_cast<std::uint32_t>(items.size());
      payload_.items = block;
      return;
    }
    case Kind::object: {
      const auto members = other.members();
      Member* block = allocate<Member>(members.size());
      std::uninitialized_copy(members.begin(), members.end(), block);
      kind_ = Kind::object;
      size_ = static_cast<std::uint32_t>(members.size());
      payload_.members = block;
      return;
    }
    default:
      // For an f64 `size_` carries the float bits, so it has to be copied together with the
      // payload.
      kind_ = other.kind_;
      size_ = other.size_;
      payload_ = other.payload_;
      return;
  }
}

Value Value::from_bool(bool value) {
  Value v;
  v.kind_ = Kind::boolean;
  v.payload_.boolean = value;
  return v;
}

Value Value::from_u64(std::uint64_t value) {
  Value v;
  v.kind_ = Kind::u64;
  v.payload_.u64 = value;
  return v;
}

Value Value::from_i64(std::int64_t value) {
  Value v;
  v.kind_ = Kind::i64;
  v.payload_.i64 = value;
  return v;
}

// Keeps both roundings of the number. Going from text to double and then to float rounds twice and
// can land on a neighbouring float, so the float is stored beside the double for `f32` to return.
Value Value::from_f64(double value, float nearest) {
  Value v;
  v.kind_ = Kind::f64;
  v.payload_.f64 = value;
  // An f64 has no length, so the field is free to hold the bits: 1.5f is stored as 0x3FC00000.
  v.size_ = std::bit_cast<std::uint32_t>(nearest);
  return v;
}

Value Value::from_string(std::string_view text) {
  Value v;
  v.kind_ = Kind::string;
  v.size_ = static_cast<std::uint32_t>(text.size());
  if (text.size() <= sizeof v.payload_.small) {
    std::copy(text.begin(), text.end(), v.payload_.small);
  } else {
    v.payload_.text = allocate<char>(text.size());
    std::copy(text.begin(), text.end(), v.payload_.text);
  }
  return v;
}

// The caller's elements are left as null values that the caller still destroys; only their
// contents move into the new block. An empty span goes through the same allocation with a count of
// 0.
Value Value::from_items(std::span<Value> items) {
  Value v;
  v.kind_ = Kind::array;
  v.size_ = static_cast<std::uint32_t>(items.size());
  v.payload_.items = allocate<Value>(items.size());
  std::uninitialized_move(items.begin(), items.end(), v.payload_.items);
  return v;
}

Value Value::from_members(std::span<Member> members) {
  Value v;
  v.kind_ = Kind::object;
  v.size_ = static_cast<std::uint32_t>(members.size());
  v.payload_.members = allocate<Member>(members.size());
  std::uninitialized_move(members.begin(), members.end(), v.payload_.members);
  return v;
}

Value Value::view_of_items(std::span<const Value> items) {
  Value v;
  v.kind_ = Kind::array;
  v.owned_ = false;
  v.size_ = static_cast<std::uint32_t>(items.size());
  // The cast only fits the pointer into the shared payload field. With `owned_` false `release`
  // leaves the elements alone, and `items` hands them out as const again.
  v.payload_.items = const_cast<Value*>(items.data());
  return v;
}

Value Value::borrow() const {
  Value v;
  v.kind_ = kind_;
  v.size_ = size_;
  v.payload_ = payload_;
  // Scalars and inline strings sit entirely in the copied payload, so they are marked as owned and
  // do not depend on the source. Only nodes that point to a block become views.
  v.owned_ = !(kind_ == Kind::array || kind_ == Kind::object ||
               (kind_ == Kind::string && size_ > sizeof payload_.small));
  return v;
}

// Unlike `f32`, this does not convert the integer kinds: a u64 of 5 gives 0.0 here and 5.0f there.
double Value::f64() const {
  return kind_ == Kind::f64 ? payload_.f64 : 0.0;
}

float Value::f32() const {
  switch (kind_) {
    case Kind::u64:
      return static_cast<float>(payload_.u64);
    case Kind::i64:
      return static_cast<float>(payload_.i64);
    case Kind::f64:
      return std::bit_cast<float>(size_);
    default:
      return 0.0f;
  }
}

// For an inline string the result points into this node itself, so moving, assigning or destroying
// the node invalidates it, even where a longer text's block would merely have changed hands.
std::string_view Value::string() const {
  if (kind_ != Kind::string) return {};
  if (size_ <= sizeof payload_.small) return {payload_.small, size_};
  return {payload_.text, size_};
}

namespace {

// Byte-for-byte equality of short names, without a library call.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::size_t> match_field(std::span<const Field> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (same_text(fields[i].key, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> match_name(NameList names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (same_text(names[i], name)) return i;
  }
  return std::nullopt;
}

vx::Error missing_field(std::string_view key) {
  return make_error(fmt::format("missing field `{}`", key));
}

vx::Error duplicate_field(std::string_view key) {
  return make_error(fmt::format("duplicate field `{}`", key));
}

vx::Error invalid_length(std::size_t length, std::string_view expected) {
  return make_error(fmt::format("invalid length {}, expected {}", length, expected));
}

vx::Error invalid_type(std::string_view found, std::string_view expected) {
  return make_error(fmt::format("invalid type: {}, expected {}", found, expected));
}

vx::Error invalid_value(std::string_view found, std::string_view expected) {
  return make_error(fmt::format("invalid value: {}, expected {}", found, expected));
}

// Words the list by its length: `A` for one name, `A` or `B` for two, and one of `A`, `B`, `C` for
// three.
vx::Error unknown_variant(std::string_view name, NameList names) {
  std::string list;
  if (names.size() == 1) {
    list = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    list = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", names[i]);
    }
  }
  return make_error(fmt::format("unknown variant `{}`, expected {}", name, list));
}

std::string array_text(const RecordInfo& record) {
  return fmt::format("{} with {} element{}", record.expected, record.fields.size(),
                     record.fields.size() == 1 ? "" : "s");
}

std::string sequence_text(std::size_t count) {
  return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

std::string describe_f64(double value) {
  // Non-finite values leave first because their text has no exponent, and the parsing below relies
  // on finding an `e`.
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value < 0 ? "floating point `-inf`" : "floating point `inf`";
  // The shortest digits that read back, then placed positionally (no exponent).
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, ec == std::errc{} ? end : buf);
  const std::size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  // `from_chars` reads a minus sign but rejects a plus, so the plus of a text like 1.5e+03 is
  // stepped over.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  std::string text;
  if (!mantissa.empty() && mantissa.front() == '-') {
    text.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // digits d0 d1 d2 ... stand for d0.d1d2... x 10^exponent.
  const long long point = 1 + static_cast<long long>(exponent);
  // `point` is the number of digits before the decimal point. At zero or below, zeros are filled
  // in after it: 0.05 is 5e-02, so `point` is -1 and the text becomes 0. then one 0 then 5.
  if (point <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  } else if (point >= static_cast<long long>(digits.size())) {
    // The digits run out at or before the point, so zeros pad the whole part: 1500 is 1.5e+03 with
    // digits 15 and `point` 4, which gives 1500.0. Zero has the single digit 0 and `point` 1,
    // giving 0.0.
    text += digits;
    text.append(static_cast<std::size_t>(point) - digits.size(), '0');
    text += ".0";
  } else {
    // The point falls inside the digits: 12.5 is 1.25e+01 with digits 125 and `point` 2, split
    // into 12 and 5.
    text.append(digits, 0, static_cast<std::size_t>(point));
    text.push_back('.');
    text.append(digits, static_cast<std::size_t>(point));
  }
  return fmt::format("floating point `{}`", text);
}

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return fmt::format("boolean `{}`", value.boolean());
    case Value::Kind::u64:
      return fmt::format("integer `{}`", value.u64());
    case Value::Kind::i64:
      return fmt::format("integer `{}`", value.i64());
    case Value::Kind::f64:
      return describe_f64(value.f64());
    case Value::Kind::string: {
      std::string text = "string ";
      append_escaped(text, value.string());
      return text;
    }
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  return "null";
}

namespace content {

vx::Result<bool> read_bool(const Value& value) {
  if (value.kind() != Value::Kind::boolean) {
    return std::unexpected(invalid_type(describe(value), "a boolean"));
  }
  return value.boolean();
}

vx::Result<std::string> read_string(const Value& value) {
  if (value.kind() != Value::Kind::string) {
    return std::unexpected(invalid_type(describe(value), "a string"));
  }
  return std::string(value.string());
}

vx::Result<std::optional<std::string>> read_opt_string(const Value& value) {
  return read_opt(value, read_string);
}

// Accepts the integer kinds as well as floats, so a 5 in the text reads as 5.0f.
vx::Result<float> read_f32(const Value& value) {
  if (!value.is_number()) return std::unexpected(invalid_type(describe(value), "f32"));
  return value.f32();
}

vx::Result<std::uint8_t> read_u8(const Value& value) {
  return read_int<std::uint8_t>(value, "u8");
}

vx::Result<std::uint32_t> read_u32(const Value& value) {
  return read_int<std::uint32_t>(value, "u32");
}

vx::Result<std::uint64_t> read_u64(const Value& value) {
  return read_int<std::uint64_t>(value, "u64");
}

vx::Result<std::int32_t> read_i32(const Value& value) {
  return read_int<std::int32_t>(value, "i32");
}

// The first element that is not a string ends the read with its error, and the strings gathered so
// far are dropped. A null element counts as such a failure.
vx::Result<std::vector<std::string>> read_string_list(const Value& value) {
  std::vector<std::string> list;
  VX_TRY_VOID(read_list(value, [&](const Value& element) -> vx::Status {
    list.push_back(VX_TRY(read_string(element)));
    return {};
  }));
  return list;
}

vx::Result<std::size_t> read_name(const Value& value, NameList names) {
  // Stays null for the plain string form, which has no payload to check.
  const Value* payload = nullptr;
  std::string_view name;
  if (value.kind() == Value::Kind::string) {
    name = value.string();
  } else if (value.kind() == Value::Kind::object) {
    if (value.members().size() != 1) {
      return std::unexpected(invalid_value("map", "map with a single key"));
    }
    name = value.members()[0].key();
    payload = &value.members()[0].value;
  } else {
    return std::unexpected(invalid_type(describe(value), "string or map"));
  }
  // The name is looked up before the payload is judged, so an object with an unknown key reports
  // the unknown variant even if its value is wrong too.
  auto index = match_name(names, name);
  if (!index) return std::unexpected(unknown_variant(name, names));
  if (payload != nullptr && payload->kind() != Value::Kind::null &&
      !(payload->kind() == Value::Kind::object && payload->members().empty())) {
    return std::unexpected(invalid_type(describe(*payload), "unit"));
  }
  return *index;
}

// Fields reach the caller one by one as they are read, so after a failure some may already have
// been stored. Absent fields never trigger a call, which is how a preset value survives.
vx::Status read_record(const Value& value, const RecordInfo& record,
                       FunctionRef<vx::Status(std::size_t, const Value&)> read_field) {
  const auto& fields = record.fields;
  if (fields.size() > kMaxFields) {
    return vx::fail("{} has too many fields", record.expected);
  }
  if (value.kind() == Value::Kind::object) {
    std::bitset<kMaxFields> seen;
    for (const Member& member : value.members()) {
      auto index = match_field(fields, member.key());
      if (!index) continue;
      if (seen[*index]) return std::unexpected(duplicate_field(fields[*index].key));
      seen[*index] = true;
      VX_TRY_VOID(read_field(*index, member.value));
    }
    // Runs only after the whole object has been walked, so a repeated field or a bad value is
    // reported ahead of a missing one.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == Presence::required) {
        return std::unexpected(missing_field(fields[i].key));
      }
    }
    return {};
  }
  if (value.kind() == Value::Kind::array) {
    const std::size_t given = value.items().size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < given) {
        VX_TRY_VOID(read_field(i, value.items()[i]));
      } else if (fields[i].presence != Presence::defaulted) {
        // Reports the position of the unfilled field, which can exceed the number of elements:
        // with one element and a defaulted second field, a required third field reports length 2.
        return std::unexpected(invalid_length(i, array_text(record)));
      }
    }
    if (given > fields.size()) {
      return std::unexpected(invalid_length(given, sequence_text(fields.size())));
    }
    return {};
  }
  return std::unexpected(invalid_type(describe(value), record.expected));
}

vx::Status read_list(const Value& value, FunctionRef<vx::Status(const Value&)> read_element) {
  if (value.kind() != Value::Kind::array) {
    return std::unexpected(invalid_type(describe(value), "a sequence"));
  }
  for (const Value& element : value.items()) VX_TRY_VOID(read_element(element));
  return {};
}

namespace {

// A nested tag: a variant name, or a variant position as an unsigned integer.
vx::Result<std::size_t> read_tag(const Value& tag, const TaggedInfo& type) {
  if (tag.kind() == Value::Kind::string) {
    auto index = match_name(type.variants, tag.string());
    if (!index) return std::unexpected(unknown_variant(tag.string(), type.variants));
    return *index;
  }
  // The index has to be below the variant count: with three variants 2 passes and 3 is an invalid
  // value. A negative number has the i64 kind, so it falls through to the invalid type below.
  if (tag.kind() == Value::Kind::u64) {
    if (tag.u64() >= type.variants.size()) {
      return std::unexpected(invalid_value(
          describe(tag), fmt::format("variant index 0 <= i < {}", type.variants.size())));
    }
    return static_cast<std::size_t>(tag.u64());
  }
  return std::unexpected(invalid_type(describe(tag), "variant identifier"));
}

}  // namespace

// Splits off the tag without reading the other entries. In object form the tag may come last, so
// nothing can be dispatched until the loop has seen the members.
vx::Result<Tagged> read_tagged(const Value& value, const TaggedInfo& type) {
  Tagged tagged;
  if (value.kind() == Value::Kind::object) {
    // The rest views the members of `value`: nothing below this level is copied.
    std::vector<Member> rest;
    rest.reserve(value.members().size());
    std::optional<std::size_t> variant;
    for (const Member& member : value.members()) {
      if (member.key() != type.tag_key) {
        // Both halves are borrowed, so a large nested value costs one node here, however much it
        // holds.
        rest.push_back(Member{member.name.borrow(), member.value.borrow()});
        continue;
      }
      if (variant) return std::unexpected(duplicate_field(type.tag_key));
      variant = VX_TRY(read_tag(member.value, type));
    }
    // Checked after the loop, so an invalid or repeated tag is reported by its own error.
    if (!variant) return std::unexpected(missing_field(type.tag_key));
    tagged.variant = *variant;
    // Moves the borrowed members into a block that `rest` owns, so it outlives the local vector;
    // the nested blocks still belong to `value`.
    tagged.rest = Value::from_members(rest);
    return tagged;
  }
  if (value.kind() == Value::Kind::array) {
    // Has to come before the first element is taken and before `subspan(1)`, which needs at least
    // one element. A lone tag gives an empty array as `rest`, which `visit_unit` accepts.
    if (value.items().empty()) return std::unexpected(missing_field(type.tag_key));
    tagged.variant = VX_TRY(read_tag(value.items()[0], type));
    tagged.rest = Value::view_of_items(value.items().subspan(1));
    return tagged;
  }
  return std::unexpected(
      invalid_type(describe(value), fmt::format("internally tagged enum {}", type.type_name)));
}

vx::Status visit_unit(const Value& rest) {
  if (rest.kind() == Value::Kind::array && !rest.items().empty()) {
    return std::unexpected(invalid_length(rest.items().size(), sequence_text(0)));
  }
  return {};
}

}  // namespace content

}  // namespace vx_core::json
