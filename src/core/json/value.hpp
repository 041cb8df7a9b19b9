#pragma once
// The buffered value (a JSON value kept in parsed form for a second pass), the descriptions of
// records and tagged types that both reading paths share, the reading failure messages, and the
// readers that take their input from a buffered value (namespace `content`).
//
// Errors made here carry no position: the reader that buffered the outermost tagged value adds
// " at line L column C" for the place just after that value (see `read_tagged` in reader.hpp).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vx_core::json {

// A non-owning reference to a callable, for the callbacks of the record and list readers.
template <typename Sig>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
           !std::is_function_v<std::remove_reference_t<F>> && std::is_invocable_r_v<R, F&, Args...>)
      FunctionRef(F&& f)  // NOLINT: implicit by design, like std::function_ref
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](const FunctionRef& self, Args... args) -> R {
          return std::invoke(
              *static_cast<std::add_pointer_t<std::remove_reference_t<F>>>(self.object_),
              std::forward<Args>(args)...);
        }) {}

  FunctionRef(R (*function)(Args...))  // NOLINT: implicit by design
      : function_(function), call_([](const FunctionRef& self, Args... args) -> R {
          return self.function_(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(*this, std::forward<Args>(args)...); }

 private:
  void* object_ = nullptr;
  R (*function_)(Args...) = nullptr;
  R (*call_)(const FunctionRef&, Args...);
};

struct Member;

// A parsed JSON value. Numbers keep the class the text gave them: an integer without fraction
// or exponent is u64 when it fits, i64 when negative and it fits, and every other number is
// f64 ("-0" is the float -0.0). Objects keep their members in document order, repeated keys
// included. Strings hold their text with the escapes resolved (always valid UTF-8).
//
// A node is 16 bytes: strings of up to 8 bytes are held inline, longer strings, elements and
// members in one exact-size block each. Copies are deep; moves take the block over. A view
// (`borrow`) refers to the value it was taken from and must not outlive it; a copy of a view is
// again a deep copy of its own.
class Value {
 public:
  enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

  Value() noexcept : payload_{} {}
  ~Value() { release(); }
  Value(const Value& other);
  Value& operator=(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(Value&& other) noexcept;

  static Value from_bool(bool value);
  static Value from_u64(std::uint64_t value);
  static Value from_i64(std::int64_t value);
  // `nearest` is the nearest 32-bit float of the number's text (rounded once from the text).
  static Value from_f64(double value, float nearest);
  static Value from_string(std::string_view text);
  // Take the elements or members over (they are moved from).
  static Value from_items(std::span<Value> items);
  static Value from_members(std::span<Member> members);
  // A view of a range of elements of another value (which must outlive it).
  static Value view_of_items(std::span<const Value> items);

  Kind kind() const { return kind_; }
  bool is_number() const { return kind_ == Kind::u64 || kind_ == Kind::i64 || kind_ == Kind::f64; }
  bool boolean() const { return kind_ == Kind::boolean && payload_.boolean; }
  std::uint64_t u64() const { return kind_ == Kind::u64 ? payload_.u64 : 0; }
  std::int64_t i64() const { return kind_ == Kind::i64 ? payload_.i64 : 0; }
  double f64() const;
  // The nearest 32-bit float of a number of any class; 0 for anything else.
  float f32() const;
  std::string_view string() const;
  std::span<const Value> items() const;
  std::span<const Member> members() const;

  // A view of this value (shallow; it refers to this value's blocks).
  Value borrow() const;

 private:
  void release() noexcept;
  void copy_from(const Value& other);

  Kind kind_ = Kind::null;
  bool owned_ = true;       // the block is this node's own (false for a view)
  std::uint32_t size_ = 0;  // string bytes, elements, members; the f32 bits of an f64
  union Payload {
    bool boolean;
    std::uint64_t u64;
    std::int64_t i64;
    double f64;
    char small[8];
    char* text;
    Value* items;
    Member* members;
  } payload_;
};

struct Member {
  Value name;  // a string
  Value value;
  std::string_view key() const { return name.string(); }
};

inline std::span<const Value> Value::items() const {
  if (kind_ != Kind::array) return {};
  return {payload_.items, size_};
}

inline std::span<const Member> Value::members() const {
  if (kind_ != Kind::object) return {};
  return {payload_.members, size_};
}

// Names in declaration order; a name's position is its value.
using NameList = std::span<const std::string_view>;

// How an absent member is treated. `required`: the read fails. `defaulted`: the caller's
// preset value stays, in the object and the array form (this also covers optional members
// whose absent value is "none"). `optional`: may be left out of an object, but in the array
// form its position must be filled.
enum class Presence : std::uint8_t { required, defaulted, optional };

// Eight bytes of a key followed by its closing quote, from byte `from` on, as a little-endian
// word (`mask`: the bytes the key and the quote take of it).
static_assert(std::endian::native == std::endian::little, "the reader loads words this way");
constexpr std::uint64_t quoted_key_word(std::string_view key, std::size_t from, bool mask) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t at = from + i;
    std::uint64_t byte = 0;
    if (at < key.size()) {
      byte = mask ? 0xFF : static_cast<unsigned char>(key[at]);
    } else if (at == key.size()) {
      byte = mask ? 0xFF : '"';
    }
    word |= byte << (8 * i);
  }
  return word;
}

struct Field {
  std::string_view key;
  Presence presence = Presence::required;
  // The key and its closing quote as two words and their masks: a key of up to 15 bytes is
  // found in the text with two loads.
  std::uint64_t quoted[2] = {quoted_key_word(key, 0, false), quoted_key_word(key, 8, false)};
  std::uint64_t quoted_mask[2] = {quoted_key_word(key, 0, true), quoted_key_word(key, 8, true)};
};

// A record: its expected text ("struct Rect", "struct variant Paint::Linear") and its fields in
// declaration order (at most 64). The array text is the expected text followed by " with N
// elements" ("element" for one).
struct RecordInfo {
  std::string_view expected;
  std::span<const Field> fields;
};

// An internally tagged type: its name ("Paint" gives "internally tagged enum Paint"), its tag key
// and its variant names in declaration order.
struct TaggedInfo {
  std::string_view type_name;
  std::string_view tag_key;
  NameList variants;
};

// A tagged value after its first pass: the variant and the other entries, still unread; `rest`
// is an object (object form, members in document order) or an array (array form, the elements
// after the tag). From content::read_tagged, `rest` views the value it was read from.
struct Tagged {
  std::size_t variant = 0;
  Value rest;
};

// The position of `key` among `fields`, compared byte for byte, or nullopt for an unknown key.
std::optional<std::size_t> match_field(std::span<const Field> fields, std::string_view key);
// The position of `name` among `names`, or nullopt.
std::optional<std::size_t> match_name(NameList names, std::string_view name);

// The fixed reading failure messages, without position.
vx::Error missing_field(std::string_view key);    // missing field `key`
vx::Error duplicate_field(std::string_view key);  // duplicate field `key`
vx::Error invalid_length(std::size_t length, std::string_view expected);
vx::Error invalid_type(std::string_view found, std::string_view expected);
vx::Error invalid_value(std::string_view found, std::string_view expected);
vx::Error unknown_variant(std::string_view name, NameList names);
// "struct Rect with 4 elements"
std::string array_text(const RecordInfo& record);
// "4 elements in sequence", "1 element in sequence"
std::string sequence_text(std::size_t count);
// The found text of a value: null, boolean `true`, integer `-5`, floating point `1.5`,
// string "a\"b", sequence, map.
std::string describe(const Value& value);
// The found text of a float as the messages show it: shortest form, whole numbers with ".0".
std::string describe_f64(double value);

namespace content {

// Leaf readers. Expected texts: "a boolean", "a string", "f32", "u8", "u32", "u64", "i32",
// "a sequence". A float (even 5.0) for an integer field is an invalid type; an integer out of
// range (negative for an unsigned field) an invalid value.
vx::Result<bool> read_bool(const Value& value);
vx::Result<std::string> read_string(const Value& value);
vx::Result<std::optional<std::string>> read_opt_string(const Value& value);
vx::Result<float> read_f32(const Value& value);
vx::Result<std::uint8_t> read_u8(const Value& value);
vx::Result<std::uint32_t> read_u32(const Value& value);
vx::Result<std::uint64_t> read_u64(const Value& value);
vx::Result<std::int32_t> read_i32(const Value& value);
vx::Result<std::vector<std::string>> read_string_list(const Value& value);

// An enumeration value: a string holding a name, or an object with exactly one member whose
// key is a name and whose value is null or {}. Other shapes fail with "string or map" (invalid
// type), "map with a single key" (invalid value) or "unit" (invalid type of the payload).
vx::Result<std::size_t> read_name(const Value& value, NameList names);

// A record in object form (unknown keys dropped unread, a repeated field refused before its
// value is read, missing fields checked in declaration order) or array form (elements in
// declaration order; surplus elements refused after all fields were read with "invalid
// length N, expected M elements in sequence"). Any other value fails with the record's expected
// text. `read_field(index, value)` reads one field; it is called once per present field.
vx::Status read_record(const Value& value, const RecordInfo& record,
                       FunctionRef<vx::Status(std::size_t, const Value&)> read_field);

// A JSON array, each element handed to `read_element` in order; else "a sequence".
vx::Status read_list(const Value& value, FunctionRef<vx::Status(const Value&)> read_element);

// The first pass of a tagged value held in a buffered value: an object (tag anywhere, its value
// a variant name or a variant position as an unsigned integer) or an array (the tag first).
vx::Result<Tagged> read_tagged(const Value& value, const TaggedInfo& type);

// A variant without fields: an object rest is ignored whatever it holds; an array rest must be
// empty ("invalid length N, expected 0 elements in sequence").
vx::Status visit_unit(const Value& rest);

// null gives nullopt; anything else goes to `read`.
template <typename F>
auto read_opt(const Value& value, F&& read)
    -> vx::Result<std::optional<typename std::invoke_result_t<F&, const Value&>::value_type>> {
  using T = typename std::invoke_result_t<F&, const Value&>::value_type;
  if (value.kind() == Value::Kind::null) return std::optional<T>{};
  auto result = read(value);
  if (!result) return std::unexpected(std::move(result).error());
  return std::optional<T>{std::move(result).value()};
}

}  // namespace content

}  // namespace vx_core::json
