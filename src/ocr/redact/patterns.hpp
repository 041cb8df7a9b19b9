#pragma once
// The regular expressions of sensitive-text detection, each compiled once per process on its
// first use (UTF and Unicode properties, JIT where available) and shared read-only by all
// threads. Searching keeps its scratch memory per call.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx_ocr::redact::patterns {

enum class Id {
  EMAIL,
  URL,
  DOMAIN,
  PHONE_US,
  PHONE_INTL,
  PHONE_LOCAL,
  CARD,
  DIGITS,
  SSN,
  IPV4,
  IPV6,
  IBAN,
  DATE_ISO,
  DATE_NUMERIC,
  DATE_WRITTEN,
  STREET,
  PO_BOX,
  CITY_STATE_ZIP,
  API_KEY,
  SECRET_VALUE,
  LONG_TOKEN,
  TITLED_NAME,
  LABELLED_NAME,
};
inline constexpr std::size_t kCount = 23;

// Byte offsets [start, end) in the searched text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// One match with its capture groups: groups[0] is the whole match, groups[k] group k, empty
// when the group took no part.
struct Captures {
  std::vector<std::optional<Span>> groups;
  Span whole() const { return *groups[0]; }
};

// The pattern text as the engine receives it (the assembled one for the built patterns).
std::string source(Id id);

// All successive non-overlapping matches, left to right, each search resuming at the end of
// the previous match. Text that is not valid UTF-8 has none. A search that runs into the
// engine's match limit or stack limit ends the list there.
std::vector<Span> find_all(Id id, std::string_view text);
std::vector<Captures> captures_all(Id id, std::string_view text);

}  // namespace vx_ocr::redact::patterns
