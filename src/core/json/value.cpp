#include "core/json/value.hpp"

#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace vx_core::json {

namespace {

constexpr std::size_t kMaxFields = 64;

vx::Error make_error(std::string message) {
  return vx::Error(std::move(message));
}

template <typename Int>
vx::Result<Int> read_int(const Value& value, std::string_view expected) {
  using Limits = std::numeric_limits<Int>;
  switch (value.kind) {
    case Value::Kind::u64:
      if (value.u64 > static_cast<std::uint64_t>(Limits::max())) {
        return std::unexpected(invalid_value(describe(value), expected));
      }
      return static_cast<Int>(value.u64);
    case Value::Kind::i64:
      if constexpr (Limits::is_signed) {
        if (value.i64 >= static_cast<std::int64_t>(Limits::min())) {
          return static_cast<Int>(value.i64);
        }
      }
      return std::unexpected(invalid_value(describe(value), expected));
    default:
      return std::unexpected(invalid_type(describe(value), expected));
  }
}

}  // namespace

std::optional<std::size_t> match_field(std::span<const Field> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key.size() == key.size() && fields[i].key == key) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> match_name(NameList names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == name.size() && names[i] == name) return i;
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
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value < 0 ? "floating point `-inf`" : "floating point `inf`";
  // The shortest digits that read back, then placed positionally (no exponent).
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, ec == std::errc{} ? end : buf);
  const std::size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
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
  if (point <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  } else if (point >= static_cast<long long>(digits.size())) {
    text += digits;
    text.append(static_cast<std::size_t>(point) - digits.size(), '0');
    text += ".0";
  } else {
    text.append(digits, 0, static_cast<std::size_t>(point));
    text.push_back('.');
    text.append(digits, static_cast<std::size_t>(point));
  }
  return fmt::format("floating point `{}`", text);
}

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return fmt::format("boolean `{}`", value.boolean);
    case Value::Kind::u64:
      return fmt::format("integer `{}`", value.u64);
    case Value::Kind::i64:
      return fmt::format("integer `{}`", value.i64);
    case Value::Kind::f64:
      return describe_f64(value.f64);
    case Value::Kind::string: {
      std::string text = "string ";
      append_escaped(text, value.string);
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
  if (value.kind != Value::Kind::boolean) {
    return std::unexpected(invalid_type(describe(value), "a boolean"));
  }
  return value.boolean;
}

vx::Result<std::string> read_string(const Value& value) {
  if (value.kind != Value::Kind::string) {
    return std::unexpected(invalid_type(describe(value), "a string"));
  }
  return value.string;
}

vx::Result<std::optional<std::string>> read_opt_string(const Value& value) {
  return read_opt(value, read_string);
}

vx::Result<float> read_f32(const Value& value) {
  if (!value.is_number()) return std::unexpected(invalid_type(describe(value), "f32"));
  return value.f32;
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

vx::Result<std::vector<std::string>> read_string_list(const Value& value) {
  std::vector<std::string> list;
  VX_TRY_VOID(read_list(value, [&](const Value& element) -> vx::Status {
    list.push_back(VX_TRY(read_string(element)));
    return {};
  }));
  return list;
}

vx::Result<std::size_t> read_name(const Value& value, NameList names) {
  const Value* payload = nullptr;
  std::string_view name;
  if (value.kind == Value::Kind::string) {
    name = value.string;
  } else if (value.kind == Value::Kind::object) {
    if (value.members.size() != 1) {
      return std::unexpected(invalid_value("map", "map with a single key"));
    }
    name = value.members[0].key;
    payload = &value.members[0].value;
  } else {
    return std::unexpected(invalid_type(describe(value), "string or map"));
  }
  auto index = match_name(names, name);
  if (!index) return std::unexpected(unknown_variant(name, names));
  if (payload != nullptr && payload->kind != Value::Kind::null &&
      !(payload->kind == Value::Kind::object && payload->members.empty())) {
    return std::unexpected(invalid_type(describe(*payload), "unit"));
  }
  return *index;
}

vx::Status read_record(const Value& value, const RecordInfo& record,
                       FunctionRef<vx::Status(std::size_t, const Value&)> read_field) {
  const auto& fields = record.fields;
  if (fields.size() > kMaxFields) {
    return vx::fail("{} has too many fields", record.expected);
  }
  if (value.kind == Value::Kind::object) {
    std::bitset<kMaxFields> seen;
    for (const Member& member : value.members) {
      auto index = match_field(fields, member.key);
      if (!index) continue;
      if (seen[*index]) return std::unexpected(duplicate_field(fields[*index].key));
      seen[*index] = true;
      VX_TRY_VOID(read_field(*index, member.value));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == Presence::required) {
        return std::unexpected(missing_field(fields[i].key));
      }
    }
    return {};
  }
  if (value.kind == Value::Kind::array) {
    const std::size_t given = value.items.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < given) {
        VX_TRY_VOID(read_field(i, value.items[i]));
      } else if (fields[i].presence != Presence::defaulted) {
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
  if (value.kind != Value::Kind::array) {
    return std::unexpected(invalid_type(describe(value), "a sequence"));
  }
  for (const Value& element : value.items) VX_TRY_VOID(read_element(element));
  return {};
}

namespace {

// A nested tag: a variant name, or a variant position as an unsigned integer.
vx::Result<std::size_t> read_tag(const Value& tag, const TaggedInfo& type) {
  if (tag.kind == Value::Kind::string) {
    auto index = match_name(type.variants, tag.string);
    if (!index) return std::unexpected(unknown_variant(tag.string, type.variants));
    return *index;
  }
  if (tag.kind == Value::Kind::u64) {
    if (tag.u64 >= type.variants.size()) {
      return std::unexpected(invalid_value(
          describe(tag), fmt::format("variant index 0 <= i < {}", type.variants.size())));
    }
    return static_cast<std::size_t>(tag.u64);
  }
  return std::unexpected(invalid_type(describe(tag), "variant identifier"));
}

}  // namespace

vx::Result<Tagged> read_tagged(const Value& value, const TaggedInfo& type) {
  Tagged tagged;
  if (value.kind == Value::Kind::object) {
    tagged.rest.kind = Value::Kind::object;
    std::optional<std::size_t> variant;
    for (const Member& member : value.members) {
      if (member.key != type.tag_key) {
        tagged.rest.members.push_back(member);
        continue;
      }
      if (variant) return std::unexpected(duplicate_field(type.tag_key));
      variant = VX_TRY(read_tag(member.value, type));
    }
    if (!variant) return std::unexpected(missing_field(type.tag_key));
    tagged.variant = *variant;
    return tagged;
  }
  if (value.kind == Value::Kind::array) {
    if (value.items.empty()) return std::unexpected(missing_field(type.tag_key));
    tagged.variant = VX_TRY(read_tag(value.items[0], type));
    tagged.rest.kind = Value::Kind::array;
    tagged.rest.items.assign(value.items.begin() + 1, value.items.end());
    return tagged;
  }
  return std::unexpected(
      invalid_type(describe(value), fmt::format("internally tagged enum {}", type.type_name)));
}

vx::Status visit_unit(const Value& rest) {
  if (rest.kind == Value::Kind::array && !rest.items.empty()) {
    return std::unexpected(invalid_length(rest.items.size(), sequence_text(0)));
  }
  return {};
}

}  // namespace content

}  // namespace vx_core::json
