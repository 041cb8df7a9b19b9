#pragma once
// Sensitive text in recognised lines (addresses, numbers, keys, names) with boxes in image
// pixels for covering it, and the check-digit tests its candidates go through.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/engine.hpp"

namespace vx_ocr {

enum class RedactCategory : std::uint8_t {
  email,
  phone,
  credit_card,
  ssn,
  ip_address,
  url,
  iban,
  date,
  street_address,
  api_key,
  name,
  matching_text,
};

// Every category a Smart Redact search looks for; matching text needs a text of its own.
inline constexpr RedactCategory kSearchCategories[] = {
    RedactCategory::email,   RedactCategory::phone,      RedactCategory::credit_card,
    RedactCategory::ssn,     RedactCategory::ip_address, RedactCategory::url,
    RedactCategory::iban,    RedactCategory::date,       RedactCategory::street_address,
    RedactCategory::api_key, RedactCategory::name};

// One accepted candidate: bytes [start, end) of the line text.
struct SensitiveSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  RedactCategory category = RedactCategory::email;
  friend bool operator==(const SensitiveSpan&, const SensitiveSpan&) = default;
};

struct RedactMatch {
  std::string text;
  Rect box;
  std::uint64_t line = 0;
  RedactCategory category = RedactCategory::email;
  friend bool operator==(const RedactMatch&, const RedactMatch&) = default;
};

}  // namespace vx_ocr

namespace vx_ocr::redact {

// The label the application shows for the category.
std::string_view label(RedactCategory category);
// Which category wins where two findings overlap: the higher value.
int precedence(RedactCategory category);

// The findings of the detection passes over one line's text, in the order the passes make
// them; they may overlap.
std::vector<SensitiveSpan> scan_line(std::string_view text);

// The findings of the asked-for categories in every line, line by line and, within a line, by
// start offset. Overlaps are settled by precedence before the categories are filtered.
std::vector<RedactMatch> find_sensitive(std::span<const OcrLine> lines,
                                        std::span<const RedactCategory> categories);

// Whether the ASCII digits of the text form a payment-card number: 13 to 19 digits, a
// working Luhn check, and a count that fits the brand of its leading digits.
bool card_number_valid(std::string_view text);

// Whether the text, white space removed and letters upper-cased, is an IBAN: the country's
// length where it is known, and the MOD 97-10 check.
bool iban_valid(std::string_view text);

}  // namespace vx_ocr::redact
