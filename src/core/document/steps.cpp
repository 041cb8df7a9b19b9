// Step labels, reading typed labels back, and numbering of step markers.

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string>

#include "core/document.hpp"

namespace vx_core {

namespace {

// Must stay in descending order with the subtractive pairs in between, since roman() takes the
// first value that fits: 1994 becomes M, CM, XC, IV.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 13> kRoman = {{
    {1000, "M"},
    {900, "CM"},
    {500, "D"},
    {400, "CD"},
    {100, "C"},
    {90, "XC"},
    {50, "L"},
    {40, "XL"},
    {10, "X"},
    {9, "IX"},
    {5, "V"},
    {4, "IV"},
    {1, "I"},
}};

// These limits apply to typed labels only; format() does not check them.
constexpr std::uint32_t kMaxNumber = 9999;
constexpr std::uint32_t kMaxLetters = 12'356'630;  // ZZZZZ
constexpr std::uint32_t kMaxRoman = 3999;

// Base 26 without a zero digit, hence the 1 taken off before each division. 28 gives B, then 1
// gives A, and the reversal makes AB. Zero would give an empty label, which format() prevents.
std::string letters(std::uint32_t v, char first) {
  std::string out;
  while (v > 0) {
    const std::uint32_t d = (v - 1) % 26;
    out.push_back(static_cast<char>(first + d));
    v = (v - 1) / 26;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Above 3999 the M is simply repeated, so 4000 gives MMMM.
std::string roman(std::uint32_t v, bool lower) {
  std::string out;
  for (const auto& [value, text] : kRoman) {
    while (v >= value) {
      out += text;
      v -= value;
    }
  }
  if (lower) {
    for (char& c : out) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Accepts one leading plus and leading zeros, so "+07" gives 7.
std::optional<std::uint32_t> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Stopping inside the loop keeps a long run of digits from overflowing the 64-bit total.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  if (v < 1 || v > kMaxNumber) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// The inverse of letters(), in either case: "ab" gives 1 * 26 + 2 = 28. Empty text would give 0,
// but parse() has already refused it.
std::optional<std::uint32_t> parse_letters(std::string_view s) {
  std::uint64_t v = 0;
  for (char c : s) {
    const char u = ascii_upper(c);
    if (u < 'A' || u > 'Z') return std::nullopt;
    v = v * 26 + static_cast<std::uint64_t>(u - 'A' + 1);
    if (v > kMaxLetters) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Compares the text with the label roman() makes for each value, so only that exact spelling
// passes: IV gives 4 and IIII is refused.
std::optional<std::uint32_t> parse_roman(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) c = ascii_upper(c);
  // Refuses other characters at once, which saves trying all 3999 values.
  if (upper.find_first_not_of("IVXLCDM") != std::string::npos) return std::nullopt;
  for (std::uint32_t v = 1; v <= kMaxRoman; ++v) {
    if (roman(v, false) == upper) return v;
  }
  return std::nullopt;
}

}  // namespace

namespace step_sequence {

std::string format(StepSequence s, std::uint32_t value) {
  const std::uint32_t v = std::max(value, 1u);
  switch (s) {
    case StepSequence::numbers:
      return std::to_string(v);
    case StepSequence::upper_letters:
      return letters(v, 'A');
    case StepSequence::lower_letters:
      return letters(v, 'a');
    case StepSequence::upper_roman:
      return roman(v, false);
    case StepSequence::lower_roman:
      return roman(v, true);
  }
  return std::to_string(v);
}

std::optional<std::uint32_t> parse(StepSequence s, std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  switch (s) {
    case StepSequence::numbers:
      return parse_number(text);
    case StepSequence::upper_letters:
    case StepSequence::lower_letters:
      return parse_letters(text);
    case StepSequence::upper_roman:
    case StepSequence::lower_roman:
      return parse_roman(text);
  }
  return std::nullopt;
}

}  // namespace step_sequence

// Looks from the object with this id to the end, or through all objects when the id is absent or
// not found. The largest value counts, not the last: 1, 5, 3 gives 6.
std::uint32_t Document::next_step_value(StepSequence sequence,
                                        std::optional<std::uint64_t> id) const {
  std::size_t first = 0;
  if (id) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i].id == *id) {
        first = i;
        break;
      }
    }
  }
  std::optional<std::uint32_t> largest;
  for (std::size_t i = first; i < objects.size(); ++i) {
    const auto* s = std::get_if<StepObj>(&objects[i].kind);
    if (s != nullptr && s->sequence == sequence) largest = std::max(largest.value_or(0), s->value);
  }
  if (!largest) return 1;
  // The largest value stays the largest rather than wrapping round to 0.
  return *largest == std::numeric_limits<std::uint32_t>::max() ? *largest : *largest + 1;
}

// Numbers the steps in object order, with a count of its own for each sequence: a number, a letter
// and another number become 1, 1 and 2.
void Document::renumber_steps() {
  // One counter for each StepSequence value, used as the index; a new sequence needs a larger
  // array.
  std::array<std::uint32_t, 5> counters{};
  bool changed = false;
  for (Object& o : objects) {
    auto* s = std::get_if<StepObj>(&o.kind);
    if (s == nullptr) continue;
    const std::uint32_t v = ++counters[static_cast<std::size_t>(s->sequence)];
    if (s->value != v) {
      s->value = v;
      changed = true;
    }
  }
  // When every step already has its number, nothing is marked.
  if (changed) mark_all_dirty();
}

}  // namespace vx_core
