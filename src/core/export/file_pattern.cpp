#include "core/export/file_pattern.hpp"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "core/document/values.hpp"
#include "core/json/datetime.hpp"

namespace vx_core::export_ {

namespace {

constexpr std::string_view kFallback = "Capture";

// The first `count` characters (an invalid byte counts as one).
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) {
    // Steps over whole characters, so a cut never splits one. An invalid byte has length 0 and
    // must still move end forward.
    const std::size_t length = vx::utf8::sequence_length(text.substr(end));
    end += length == 0 ? 1 : length;
  }
  return text.substr(0, end);
}

// Sanitised, trimmed and cut to the longest name.
std::string clean(std::string_view text) {
  std::string safe;
  sanitize_file_name(text, safe);
  return std::string(first_chars(trim_white_space(safe), kMaxNameChars));
}

std::string name_value(const Document* document,
                       std::optional<std::string> CaptureMetadata::*field) {
  // Only a missing value gives the fallback. A title of nothing but spaces is present and becomes
  // empty.
  if (document == nullptr || !(document->meta.*field)) return clean(kFallback);
  return clean(*(document->meta.*field));
}

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(token, from)) != std::string::npos;
       from = at + token.size()) {
    out.append(text, from, at - from);
    out.append(value);
  }
  // A match always moves from past the token, so 0 means there was none and text can stay as it
  // is. The search runs over the old text, so a value that contains its own token isn't expanded
  // again.
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

}  // namespace

void sanitize_file_name(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  // Going byte by byte is enough for UTF-8: the bytes of longer characters are all 0x80 or above
  // and match none of these cases.
  for (const char c : text) {
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        out.push_back('-');
        break;
      default:
        out.push_back(c);
    }
  }
}

std::string expand_file_pattern(std::string_view pattern, const Document* document,
                                std::uint32_t counter, const DateTime& now) {
  const CivilTime t = json::civil(document != nullptr ? document->meta.created : now);
  const std::string year =
      t.year >= 0 && t.year <= 9999 ? fmt::format("{:04}", t.year) : fmt::format("{}", t.year);
  const std::string date = fmt::format("{}-{:02}-{:02}", year, t.month, t.day);
  // Dots separate the parts because clean would turn colons into "-": 14:05:09 is written
  // 14.05.09.
  const std::string time = fmt::format("{:02}.{:02}.{:02}", t.hour, t.minute, t.second);
  const std::array<std::pair<std::string_view, std::string>, 9> tokens = {{
      {"{date}", date},
      {"{time}", time},
      {"{datetime}", fmt::format("{} at {}", date, time)},
      {"{app}", name_value(document, &CaptureMetadata::app_name)},
      {"{title}", name_value(document, &CaptureMetadata::window_title)},
      {"{type}", document != nullptr
                     ? std::string(capture_type::display_name(document->meta.capture_type))
                     : std::string(kFallback)},
      {"{counter}", fmt::format("{:03}", counter)},
      {"{width}", document != nullptr ? fmt::format("{}", document->base.width()) : ""},
      {"{height}", document != nullptr ? fmt::format("{}", document->base.height()) : ""},
  }};
  std::string text(pattern);
  // Each pass also sees what earlier ones inserted, so a window title containing "{counter}" gets
  // the number, while one containing "{app}" keeps it.
  for (const auto& [token, value] : tokens) replace_all(text, token, value);
  std::string name = clean(text);
  if (name.empty()) return std::string(kFallback);
  return name;
}

}  // namespace vx_core::export_
