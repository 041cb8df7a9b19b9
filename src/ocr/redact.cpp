/*
 * Finds sensitive text in recognised lines and gives each finding a box to cover. find_sensitive
 * takes one line at a time: scan_line runs the pattern detectors, whose candidates are checked
 * further where a pattern alone is too loose, and settle_overlaps reduces the overlapping results
 * to disjoint spans in start order. The categories asked for are filtered only after that, and
 * span_box turns each remaining span into a rectangle from the words it touches or, failing that,
 * from its share of the line's characters. Offsets are bytes of the line's UTF-8 text throughout,
 * and spans are half-open.
 */
#include "ocr/redact.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/utf8.hpp"
#include "ocr/redact/patterns.hpp"
#include "ocr/unicode.hpp"

namespace vx_ocr::redact {
namespace {

using patterns::Id;
using patterns::Span;

// Sizes the label and precedence tables and the wanted flags, all indexed by a category's numeric
// value, so a new category must extend them together.
constexpr std::size_t kCategories = 12;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_ascii_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::size_t count_ascii_digits(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(s, is_ascii_digit));
}

// The value of a group written in ASCII digits only; none for any other character.
std::optional<std::uint64_t> ascii_number(std::string_view s) {
  // With at most 18 digits the value stays below 10^18, so the 64-bit sum cannot wrap.
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// Dotted-decimal: four parts of 1 to 3 digits, each at most 255, no leading zero but "0".
bool ipv4_valid(std::string_view s) {
  std::size_t parts = 0;
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // A trailing dot leaves an empty last part, so "1.2.3.4." is refused here.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    const auto v = ascii_number(part);
    if (!v || *v > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// Colon-separated groups of 1 to 4 hex digits; the empty text has no groups.
std::optional<std::size_t> hex_groups(std::string_view s) {
  // Zero groups differs from nullopt, which means malformed: it lets ipv6_valid accept "::1",
  // whose head is empty.
  if (s.empty()) return 0;
  std::size_t groups = 0;
  while (true) {
    const std::size_t colon = s.find(':');
    const std::string_view g = s.substr(0, colon);
    if (g.empty() || g.size() > 4 || !std::ranges::all_of(g, is_hex)) return std::nullopt;
    ++groups;
    if (colon == std::string_view::npos) return groups;
    s.remove_prefix(colon + 1);
  }
}

// The standard text form: eight groups, or fewer with one "::" standing for at least one.
bool ipv6_valid(std::string_view s) {
  const std::size_t gap = s.find("::");
  if (gap == std::string_view::npos) return hex_groups(s) == 8u;
  const auto head = hex_groups(s.substr(0, gap));
  const auto tail = hex_groups(s.substr(gap + 2));
  // The gap must stand for at least one group, hence at most seven written ones. A second gap
  // fails by itself: in "1::2::3" the tail "2::3" contains an empty group.
  return head && tail && *head + *tail <= 7;
}

// Shannon entropy in bits per byte: "aabb" gives 1, and text of one repeated byte gives 0. Empty
// text also gives 0, since every count is skipped before the division.
double entropy(std::string_view s) {
  std::array<std::size_t, 256> counts{};
  for (const char c : s) ++counts[static_cast<unsigned char>(c)];
  const double n = static_cast<double>(s.size());
  double h = 0.0;
  for (const std::size_t c : counts) {
    if (c == 0) continue;
    const double p = static_cast<double>(c) / n;
    h -= p * std::log2(p);
  }
  return h;
}

// The end of the text with its last character removed.
std::size_t without_last_char(std::string_view text, std::size_t start, std::size_t end) {
  // Needs end > start. The loop then backs over UTF-8 continuation bytes to the lead byte, so a
  // three-byte dash is removed whole and the span never ends inside a character.
  --end;
  while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// Collects the findings of all detectors for one text into spans_. It holds only a view, so the
// text must outlive it; scan_line makes sure the text is valid UTF-8 first.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Detectors work independently, so findings may overlap or repeat, and they come in detector
  // order rather than by position. Call it once per Scanner, as the last step moves spans_ out.
  std::vector<SensitiveSpan> run() {
    for (const Span m : patterns::find_all(Id::EMAIL, text_)) add(m, RedactCategory::email);
    for (const Span m : patterns::find_all(Id::URL, text_)) add_url(m);
    for (const Span m : patterns::find_all(Id::DOMAIN, text_)) add_url(m);
    phones();
    cards();
    ssns();
    ip_addresses();
    for (const Span m : patterns::find_all(Id::IBAN, text_)) {
      if (iban_valid(slice(m))) add(m, RedactCategory::iban);
    }
    dates();
    for (const Id id : {Id::STREET, Id::PO_BOX, Id::CITY_STATE_ZIP}) {
      for (const Span m : patterns::find_all(id, text_)) add(m, RedactCategory::street_address);
    }
    secrets();
    for (const Id id : {Id::TITLED_NAME, Id::LABELLED_NAME}) {
      for (const auto& c : patterns::captures_all(id, text_)) {
        // Only the captured group is marked, not the rest of the match.
        if (c.groups[1]) add(*c.groups[1], RedactCategory::name);
      }
    }
    return std::move(spans_);
  }

 private:
  std::string_view slice(Span s) const { return text_.substr(s.start, s.end - s.start); }
  std::string_view group(const patterns::Captures& c, std::size_t g) const {
    return c.groups[g] ? slice(*c.groups[g]) : std::string_view{};
  }

  // Drops empty spans, so callers may trim a match down to nothing before passing it on.
  void add(Span s, RedactCategory category) {
    if (s.start < s.end) spans_.push_back({s.start, s.end, category});
  }

  void add_url(Span m) {
    static constexpr std::string_view kTrailing = ".,;:!?)]}'\"";
    while (m.end > m.start && kTrailing.find(text_[m.end - 1]) != std::string_view::npos) {
      // A closing bracket stays when the match also has an opening one: "x.com/a_(b)." loses only
      // its final dot.
      if (text_[m.end - 1] == ')' && slice(m).find('(') != std::string_view::npos) break;
      --m.end;
    }
    if (m.end - m.start >= 7) add(m, RedactCategory::url);
  }

  void phones() {
    for (const Span m : patterns::find_all(Id::PHONE_US, text_)) {
      const std::string_view s = slice(m);
      const std::size_t digits = count_ascii_digits(s);
      const std::size_t lead = s.find_first_not_of('+');
      // Eleven digits pass only when the first character after any leading plus signs is 1, the
      // North American country code.
      if (digits == 10 || (digits == 11 && lead != std::string_view::npos && s[lead] == '1')) {
        add(m, RedactCategory::phone);
      }
    }
    for (Span m : patterns::find_all(Id::PHONE_INTL, text_)) {
      // Trims whole characters until the match ends in a digit or a closing bracket, so trailing
      // separators are not covered.
      while (m.end > m.start && !is_ascii_digit(text_[m.end - 1]) && text_[m.end - 1] != ')') {
        m.end = without_last_char(text_, m.start, m.end);
      }
      const std::size_t digits = count_ascii_digits(slice(m));
      if (digits >= 8 && digits <= 15) add(m, RedactCategory::phone);
    }
    for (const Span m : patterns::find_all(Id::PHONE_LOCAL, text_)) {
      const std::size_t digits = count_ascii_digits(slice(m));
      if (digits >= 9 && digits <= 12) add(m, RedactCategory::phone);
    }
  }

  void cards() {
    for (const Span m : patterns::find_all(Id::CARD, text_)) {
      if (card_number_valid(slice(m))) {
        add(m, RedactCategory::credit_card);
        continue;
      }
      // The earliest start wins, and the longest stretch from it.
      const std::vector<Span> runs = patterns::find_all(Id::DIGITS, slice(m));
      const std::size_t n = runs.size();
      bool found = false;
      for (std::size_t i = 0; i < n && !found; ++i) {
        // j runs down from the last run to i, so for three runs the order is 0-1, 0-0, 1-2, 1-1,
        // 2-2, until one passes. The full stretch 0-2 is skipped because the whole match has
        // already failed.
        for (std::size_t j = n; j-- > i && !found;) {
          if (i == 0 && j == n - 1) continue;
          // The runs were found within the slice, so their offsets need m.start to become offsets
          // of the text.
          const Span stretch{m.start + runs[i].start, m.start + runs[j].end};
          if (card_number_valid(slice(stretch))) {
            add(stretch, RedactCategory::credit_card);
            found = true;
          }
        }
      }
    }
  }

  void ssns() {
    for (const auto& c : patterns::captures_all(Id::SSN, text_)) {
      const auto area = ascii_number(group(c, 1));
      // Social Security numbers are not issued with area 000, 666 or 900 and up, group 00 or
      // serial 0000, so such matches are dropped.
      if (group(c, 2) == group(c, 4) && area && *area >= 1 && *area <= 899 && *area != 666 &&
          group(c, 3) != "00" && group(c, 5) != "0000") {
        add(c.whole(), RedactCategory::ssn);
      }
    }
  }

  void ip_addresses() {
    for (const Span m : patterns::find_all(Id::IPV4, text_)) {
      const std::string_view s = slice(m);
      // What follows the first ':' or '/', such as a port or prefix length, is left out of the
      // check but stays in the marked span.
      const std::string_view address = s.substr(0, s.find_first_of(":/"));
      if (address.size() <= 15 && ipv4_valid(address)) add(m, RedactCategory::ip_address);
    }
    for (Span m : patterns::find_all(Id::IPV6, text_)) {
      std::string_view s = slice(m);
      // A single colon at either edge is treated as punctuation and cut off, while a double one
      // belongs to the address and stays.
      if (s.starts_with(':') && !s.starts_with("::")) ++m.start;
      if (s.ends_with(':') && !s.ends_with("::") && m.end > m.start) --m.end;
      s = slice(m);
      std::size_t groups = 0, colons = 0;
      std::size_t group_length = 0;
      for (const char c : s) {
        if (c == ':') {
          ++colons;
          if (group_length > 0) ++groups;
          group_length = 0;
        } else {
          ++group_length;
        }
      }
      if (group_length > 0) ++groups;
      // The minimum counts keep out short forms such as "::1". A time such as "12:30:45" meets
      // them, but ipv6_valid refuses it, as it has neither eight groups nor a gap.
      if (groups >= 3 && colons >= 2 && ipv6_valid(s)) add(m, RedactCategory::ip_address);
    }
  }

  void dates() {
    for (const auto& c : patterns::captures_all(Id::DATE_ISO, text_)) {
      const auto year = ascii_number(group(c, 1));
      const auto month = ascii_number(group(c, 2));
      const auto day = ascii_number(group(c, 3));
      if (year && month && day && *year >= 1000 && *year <= 2999 && *month >= 1 && *month <= 12 &&
          *day >= 1 && *day <= 31) {
        add(c.whole(), RedactCategory::date);
      }
    }
    for (const auto& c : patterns::captures_all(Id::DATE_NUMERIC, text_)) {
      const auto first = ascii_number(group(c, 1));
      const auto second = ascii_number(group(c, 3));
      if (group(c, 2) != group(c, 4) || !first || !second) continue;
      // Either order of day and month will do: 25/4 passes as day first and 4/25 as month first,
      // while 13/25 fits neither. Month lengths are not checked, so 31/2 passes.
      const bool day_month = *second <= 12;
      const bool month_day = *first <= 12 && *second <= 31;
      if (*first >= 1 && *first <= 31 && *second >= 1 && (day_month || month_day)) {
        add(c.whole(), RedactCategory::date);
      }
    }
    for (const Span m : patterns::find_all(Id::DATE_WRITTEN, text_)) {
      add(m, RedactCategory::date);
    }
  }

  void secrets() {
    for (const Span m : patterns::find_all(Id::API_KEY, text_)) add(m, RedactCategory::api_key);
    for (const auto& c : patterns::captures_all(Id::SECRET_VALUE, text_)) {
      if (c.groups[1]) add(*c.groups[1], RedactCategory::api_key);
    }
    for (const Span m : patterns::find_all(Id::LONG_TOKEN, text_)) {
      const std::string_view s = slice(m);
      // Entropy of 4 bits needs at least 16 distinct characters, which, with the mix of upper
      // case, lower case and digits, keeps out long plain words and numbers.
      if (std::ranges::any_of(s, is_ascii_upper) && std::ranges::any_of(s, is_ascii_lower) &&
          std::ranges::any_of(s, is_ascii_digit) && entropy(s) >= 4.0) {
        add(m, RedactCategory::api_key);
      }
    }
  }

  std::string_view text_;
  std::vector<SensitiveSpan> spans_;
};

// The spans that survive the overlaps, by start offset: higher precedence first, then
// longer, then earlier; a span overlapping one already kept is dropped.
std::vector<SensitiveSpan> settle_overlaps(std::vector<SensitiveSpan> spans) {
  // Precedence values are distinct, so length and start decide only between spans of one category.
  std::ranges::stable_sort(spans, [](const SensitiveSpan& a, const SensitiveSpan& b) {
    const int pa = precedence(a.category), pb = precedence(b.category);
    if (pa != pb) return pa > pb;
    const std::uint64_t la = a.end - a.start, lb = b.end - b.start;
    if (la != lb) return la > lb;
    return a.start < b.start;
  });
  // Kept spans are disjoint, so by start they also ascend by end: only the kept span with the
  // largest start before a candidate's end can overlap it.
  std::map<std::uint64_t, const SensitiveSpan*> kept;
  for (const SensitiveSpan& s : spans) {
    // With 0-5 and 10-20 kept, candidate 5-12 finds 10-20 just before its end and is dropped,
    // since 20 > 5. Candidate 5-10 finds 0-5 and is kept, as touching ends do not overlap.
    auto it = kept.lower_bound(s.end);
    if (it != kept.begin() && std::prev(it)->second->end > s.start) continue;
    // The map points into spans, which must stay unchanged until the result is copied out; its key
    // order gives the order by start.
    kept.emplace(s.start, &s);
  }
  std::vector<SensitiveSpan> result;
  result.reserve(kept.size());
  for (const auto& [start, span] : kept) result.push_back(*span);
  return result;
}

// Counts characters up to increasing byte offsets of one text.
class CharCounter {
 public:
  explicit CharCounter(std::string_view text) : text_(text) {}
  // Offsets must not decrease from call to call: the position never moves back, so a smaller
  // offset would return the count of the later one. In return, a whole line is decoded at most
  // once.
  std::size_t at(std::size_t offset) {
    while (pos_ < offset && pos_ < text_.size()) {
      pos_ += unicode::decode(text_.substr(pos_)).length;
      ++count_;
    }
    return count_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
};

// Joins the boxes of all words the span touches, even partly, so a finding inside a longer word
// covers that whole word. word_ranges runs parallel to line.words; words not located in the text
// have no range and are passed over.
Rect span_box(const OcrLine& line, const SensitiveSpan& span,
              std::span<const std::optional<Span>> word_ranges, CharCounter& chars,
              float char_count) {
  std::optional<Rect> box;
  float left = 0, top = 0, right = 0, bottom = 0;
  std::size_t words = 0;
  for (std::size_t k = 0; k < word_ranges.size(); ++k) {
    const auto& range = word_ranges[k];
    if (!range || !(range->start < span.end && span.start < range->end)) continue;
    const Rect& wb = line.words[k].box;
    if (words++ == 0) {
      box = wb;
      left = wb.x, top = wb.y, right = wb.x + wb.w, bottom = wb.y + wb.h;
    } else {
      left = std::fmin(left, wb.x);
      top = std::fmin(top, wb.y);
      right = std::fmax(right, wb.x + wb.w);
      bottom = std::fmax(bottom, wb.y + wb.h);
      box = Rect{left, top, right - left, bottom - top};
    }
  }
  if (box) return *box;
  // No word matched, so the position is estimated as if all characters were equally wide: in a
  // line box at x 100, 200 wide with 20 characters, characters 5 to 10 give x 150 and width 50.
  // The start must be counted before the end, as chars only moves forward.
  const float s = static_cast<float>(chars.at(span.start));
  const float e = static_cast<float>(chars.at(span.end));
  const Rect& lb = line.box;
  const float w = std::fmax(((e - s) * lb.w) / char_count, 1.0f);
  return {lb.x + (s * lb.w) / char_count, lb.y, w, lb.h};
}

}  // namespace

std::string_view label(RedactCategory category) {
  // The order must follow the numeric values of RedactCategory, and kPrecedence below uses the
  // same order.
  static constexpr std::array<std::string_view, kCategories> kLabels = {"Email addresses",
                                                                        "Phone numbers",
                                                                        "Credit card numbers",
                                                                        "Social Security numbers",
                                                                        "IP addresses",
                                                                        "URLs",
                                                                        "IBANs",
                                                                        "Dates",
                                                                        "Street addresses",
                                                                        "API keys & secrets",
                                                                        "Names",
                                                                        "Matching text"};
  return kLabels[static_cast<std::size_t>(category)];
}

int precedence(RedactCategory category) {
  // A higher number wins an overlap: digits that pass as both a card (11) and a phone number (4)
  // are settled as a card.
  static constexpr std::array<int, kCategories> kPrecedence = {8,  4, 11, 9,  6, 7,
                                                               10, 5, 3,  12, 2, 1};
  return kPrecedence[static_cast<std::size_t>(category)];
}

std::vector<SensitiveSpan> scan_line(std::string_view text) {
  // Text that is not UTF-8 cannot be matched; it yields no findings.
  if (!vx::utf8::valid(text)) return {};
  return Scanner(text).run();
}

std::vector<RedactMatch> find_sensitive(std::span<const OcrLine> lines,
                                        std::span<const RedactCategory> categories) {
  std::vector<RedactMatch> matches;
  if (categories.empty()) return matches;
  std::array<bool, kCategories> wanted{};
  for (const RedactCategory c : categories) {
    const auto i = static_cast<std::size_t>(c);
    if (i < kCategories) wanted[i] = true;
  }

  for (std::size_t li = 0; li < lines.size(); ++li) {
    const OcrLine& line = lines[li];
    const std::string_view text = line.text;
    // Overlaps are settled before the filter, so a span of a category not asked for still
    // displaces a lower-ranking one: a card number is not reported as a phone number when only
    // phones are wanted.
    std::vector<SensitiveSpan> spans = settle_overlaps(scan_line(text));
    std::erase_if(spans, [&](const SensitiveSpan& s) {
      return !wanted[static_cast<std::size_t>(s.category)];
    });
    if (spans.empty()) continue;

    std::vector<std::optional<Span>> word_ranges;
    word_ranges.reserve(line.words.size());
    std::size_t cursor = 0;
    for (const OcrWord& word : line.words) {
      // Searching from the end of the previous word ties repeated words to successive occurrences.
      // A word that is not found leaves the cursor in place, so later words can still be located.
      const std::size_t at =
          word.text.empty() ? std::string_view::npos : text.find(word.text, cursor);
      if (at == std::string_view::npos) {
        word_ranges.emplace_back();
        continue;
      }
      word_ranges.push_back(Span{at, at + word.text.size()});
      cursor = at + word.text.size();
    }

    // One counter serves the whole line, which works because the spans are disjoint and ascend by
    // start.
    CharCounter chars(text);
    const float char_count =
        static_cast<float>(std::max<std::size_t>(unicode::count_scalars(text), 1));
    for (const SensitiveSpan& span : spans) {
      matches.push_back({std::string(text.substr(span.start, span.end - span.start)),
                         span_box(line, span, word_ranges, chars, char_count), li, span.category});
    }
  }
  return matches;
}

// Ignores everything but ASCII digits, then requires 13 to 19 of them, a valid Luhn checksum and a
// known pairing of leading digits and length. The checksum alone would let about one in ten random
// numbers through.
bool card_number_valid(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (is_ascii_digit(c)) digits += c;
  }
  const std::size_t n = digits.size();
  if (n < 13 || n > 19) return false;
  int sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int d = digits[n - 1 - i] - '0';
    // Counting from the right, every second digit is doubled and the digits of the product are
    // added: 7 becomes 14, then 14 - 9 = 5.
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  if (sum % 10 != 0) return false;

  const auto prefix = [&](std::size_t k) {
    // The dereference holds because at least 13 characters remain and all are ASCII digits.
    return *ascii_number(std::string_view(digits).substr(0, k));
  };
  const std::uint64_t p1 = prefix(1), p2 = prefix(2), p3 = prefix(3), p4 = prefix(4);
  if (p1 == 4 && (n == 13 || n == 16 || n == 19)) return true;
  if (p2 >= 51 && p2 <= 55 && n == 16) return true;
  if (p4 >= 2221 && p4 <= 2720 && n == 16) return true;
  if ((p2 == 34 || p2 == 37) && n == 15) return true;
  if (((p3 >= 300 && p3 <= 305) || p2 == 36 || p2 == 38 || p2 == 39) && n >= 14) return true;
  if (p2 == 35 && n >= 16) return true;
  if (p1 == 6 && n >= 16) return true;
  return false;
}

// Compares the text without white space and in upper case, so grouped and lower-case forms pass
// too. After the checks on shape and country length, the ISO 7064 remainder modulo 97 must be 1.
bool iban_valid(std::string_view text) {
  std::string s;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text.substr(i));
    if (!vx::utf8::is_white_space(d.scalar)) {
      for (std::size_t k = 0; k < d.length; ++k) {
        const char c = text[i + k];
        s += is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
      }
    }
    i += d.length;
  }
  if (s.size() < 15 || s.size() > 34) return false;
  if (!is_ascii_upper(s[0]) || !is_ascii_upper(s[1]) || !is_ascii_digit(s[2]) ||
      !is_ascii_digit(s[3])) {
    return false;
  }
  if (!std::ranges::all_of(s, [](char c) { return is_ascii_upper(c) || is_ascii_digit(c); })) {
    return false;
  }

  // Built once, on first use. The keys are views into string literals, which last as long as the
  // program.
  static const std::unordered_map<std::string_view, std::size_t> kLengths = [] {
    static constexpr std::pair<std::size_t, std::string_view> kByLength[] = {
        {15, "NO"},
        {16, "BE"},
        {18, "DK FI FO GL NL"},
        {19, "MK SI"},
        {20, "AT BA EE KZ LT LU XK"},
        {21, "CH HR LI LV"},
        {22, "BG BH CR DE GB GE IE ME RS VA"},
        {23, "AE GI IL IQ TL"},
        {24, "AD CZ ES MD PK RO SA SE SK TN VG"},
        {25, "PT ST"},
        {26, "IS TR"},
        {27, "FR GR IT MC MR SM"},
        {28, "AL AZ BY CY DO GT HU LB PL SV"},
        {29, "BR EG PS QA UA"},
        {30, "JO KW MU"},
        {31, "MT SC"},
        {32, "LC"},
    };
    std::unordered_map<std::string_view, std::size_t> map;
    for (const auto& [length, codes] : kByLength) {
      // Each code takes two letters and a space, hence the step of 3; the last has no space after
      // it, which i + 2 allows for.
      for (std::size_t i = 0; i + 2 <= codes.size(); i += 3)
        map.emplace(codes.substr(i, 2), length);
    }
    return map;
  }();
  // A country missing from the table is not refused here; it is held only to the general 15 to 34
  // characters and the checksum.
  if (const auto it = kLengths.find(std::string_view(s).substr(0, 2));
      it != kLengths.end() && it->second != s.size()) {
    return false;
  }

  // The checksum is defined with the country code and check digits at the end. A letter counts as
  // two digits, A = 10 to Z = 35, hence the factor 100: remainder 5 followed by B gives 511 % 97 =
  // 26. Reducing at each step keeps the number small however long the IBAN is.
  std::rotate(s.begin(), s.begin() + 4, s.end());
  unsigned r = 0;
  for (const char c : s) {
    if (is_ascii_digit(c)) {
      r = (10 * r + static_cast<unsigned>(c - '0')) % 97;
    } else {
      r = (100 * r + static_cast<unsigned>(c - 'A' + 10)) % 97;
    }
  }
  return r == 1;
}

}  // namespace vx_ocr::redact
