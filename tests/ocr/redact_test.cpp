#include "ocr/redact.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ocr/layout.hpp"

namespace vx_ocr::redact {
namespace {

using C = RedactCategory;

const std::vector<C> kAll = {C::email,          C::phone,   C::credit_card, C::ssn,
                             C::ip_address,     C::url,     C::iban,        C::date,
                             C::street_address, C::api_key, C::name};

// A line whose words are 10 pixels a character, one character apart.
OcrLine line_of(const std::string& text) {
  std::vector<OcrWord> words;
  float x = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      const float w = 10.0f * static_cast<float>(end - start);
      words.push_back({text.substr(start, end - start), {x, 0, w, 20}});
      x += w;
    }
    x += 10;
    start = end + 1;
  }
  OcrLine line = layout::line_from_words(std::move(words));
  line.text = text;
  return line;
}

struct Found {
  std::string text;
  C category;
  friend bool operator==(const Found&, const Found&) = default;
};
void PrintTo(const Found& f, std::ostream* os) {
  *os << "{" << f.text << ", " << static_cast<int>(f.category) << "}";
}

std::vector<Found> found(const std::string& text, const std::vector<C>& categories = kAll) {
  const std::vector<OcrLine> lines = {line_of(text)};
  std::vector<Found> out;
  for (const RedactMatch& m : find_sensitive(lines, categories))
    out.push_back({m.text, m.category});
  return out;
}

TEST(Redact, CategoriesAndPrecedence) {
  EXPECT_EQ(label(C::api_key), "API keys & secrets");
  EXPECT_EQ(label(C::matching_text), "Matching text");
  const std::vector<C> by_precedence = {
      C::api_key, C::credit_card,  C::iban, C::ssn,   C::email,
      C::url,     C::ip_address,   C::date, C::phone, C::street_address,
      C::name,    C::matching_text};
  for (std::size_t i = 1; i < by_precedence.size(); ++i) {
    EXPECT_GT(precedence(by_precedence[i - 1]), precedence(by_precedence[i]));
  }
}

struct FinderCase {
  std::string text;
  std::vector<Found> expected;
};

TEST(Redact, FinderTable) {
  const std::string token40 = "ABCDEFGHIJKLMNabcdefghijklmn0123456789XY";
  const FinderCase cases[] = {
      // The DOMAIN span after the at sign loses to the e-mail address.
      {"mail john.doe@example.com today", {{"john.doe@example.com", C::email}}},
      // Closing parenthesis: dropped unless the address holds an opening one; a trailing full
      // stop or comma never stays.
      {"(see https://example.com/a)", {{"https://example.com/a", C::url}}},
      {"see https://x.org/Foo_(bar).", {{"https://x.org/Foo_(bar)", C::url}}},
      {"at www.example.org, then", {{"www.example.org", C::url}}},
      {"go a.io or ab.de", {}},
      {"go abc.de or abcd.de", {{"abcd.de", C::url}}},
      // A date and a phone number that only touch both stay.
      {"2024-01-15+1-555-123-4567", {{"2024-01-15", C::date}, {"+1-555-123-4567", C::phone}}},
      // Passes 3 and 4 both find it; the equal second span overlaps the first.
      {"call +1 (555) 123-4567", {{"+1 (555) 123-4567", C::phone}}},
      {"call 0301 234567", {{"0301 234567", C::phone}}},
      {"call +49 30 1234 5678 901", {{"+49 30 1234 5678 901", C::phone}}},
      {"call +49 30 1234 5678 9013", {}},  // 16 digits
      {"call 0123 4567 8901", {{"0123 4567 8901", C::phone}}},
      {"call 0123 4567 89012", {}},  // 13 digits
      {"card 4111 1111 1111 1111 ok", {{"4111 1111 1111 1111", C::credit_card}}},
      {"card 4111 1111 1111 1112 ok", {}},
      // A failed whole match is searched for its earliest, longest valid stretch.
      {"n 9 4111 1111 1111 1111", {{"4111 1111 1111 1111", C::credit_card}}},
      // From the earliest start the longest valid stretch wins: 16 digits over the valid 13.
      {"n 4233 1929 8147 3 057 9", {{"4233 1929 8147 3 057", C::credit_card}}},
      {"ssn 123-45-6789", {{"123-45-6789", C::ssn}}},
      {"ssn 123-45 6789", {}},
      {"ssn 666-45-6789", {}},
      {"ssn 123-00-6789", {}},
      {"ssn 123-45-0000", {}},
      {"ssn 899-45-6789", {{"899-45-6789", C::ssn}}},
      {"ssn 900-45-6789", {}},
      {"server 10.1.2.3:8080 up", {{"10.1.2.3:8080", C::ip_address}}},
      {"server 10.01.2.3 up", {}},
      {"ip fe80::1ff:fe23 up", {{"fe80::1ff:fe23", C::ip_address}}},
      {"ip fe80::1 up", {}},
      {"ip 1:2:3:4:5:6:7:8:9 up", {}},
      {"ip 1:2:3:4::5:6:7:8 up", {}},
      // The longer span wins over an earlier, shorter one of the same precedence.
      {"5 March 2024-03-05T10:00:00", {{"2024-03-05T10:00:00", C::date}}},
      // The phone span from the third group loses to the IBAN; without the IBAN it stays.
      {"DE89 3704 0044 0532 0130 00", {{"DE89 3704 0044 0532 0130 00", C::iban}}},
      {"DE89 3704 0044 0532 0130 01", {{"0044 0532 0130 01", C::phone}}},
      {"due 31/12/2024", {{"31/12/2024", C::date}}},
      {"due 12/31/2024", {{"12/31/2024", C::date}}},
      {"due 13/13/2024", {}},
      {"due 31/12-2024", {}},
      {"due 2024-02-30", {{"2024-02-30", C::date}}},
      {"due 0999-02-03", {}},
      {"due 2999-12-31", {{"2999-12-31", C::date}}},
      {"due 3000-01-02", {}},
      {"due 2024-13-01", {}},
      {"due 32/12/2024", {}},
      {"due 12/32/2024", {}},
      {"on Friday, 1st March 2024", {{"Friday, 1st March 2024", C::date}}},
      {"at 221B Baker Street, London", {{"221B Baker Street, London", C::street_address}}},
      {"P.O. Box 42", {{"P.O. Box 42", C::street_address}}},
      {"password: hunter22", {{"hunter22", C::api_key}}},
      {"password: abcde", {}},
      {"key AKIAIOSFODNN7EXAMPLE", {{"AKIAIOSFODNN7EXAMPLE", C::api_key}}},
      {"t " + token40, {{token40, C::api_key}}},
      {"t " + std::string("0123456789abcdef0123456789abcdef01234567"), {}},
      {"t Aa1" + std::string(37, 'a'), {}},  // all three kinds, but little entropy
      // 16 characters twice each: exactly 4 bits; 12 characters thrice: log2 12, about 3.6.
      {"t Aa1Bb2Cc3Dd4Ee5FAa1Bb2Cc3Dd4Ee5F", {{"Aa1Bb2Cc3Dd4Ee5FAa1Bb2Cc3Dd4Ee5F", C::api_key}}},
      {"t Aa1Bb2Cc3Dd4Aa1Bb2Cc3Dd4Aa1Bb2Cc3Dd4", {}},
      {"Dear John Smith,", {{"John Smith", C::name}}},
      {"Mr. John Smith", {{"John Smith", C::name}}},
      {"Plain words only", {}},
  };
  for (const FinderCase& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(Redact, OrderAndCategoryFilter) {
  // Matches of a line come by start offset.
  EXPECT_EQ(found("ssn 123-45-6789 mail a@example.com"),
            (std::vector<Found>{{"123-45-6789", C::ssn}, {"a@example.com", C::email}}));
  // A span of a category not asked for still suppresses the spans it beat.
  EXPECT_TRUE(found("mail john@example.com", {C::url}).empty());
  EXPECT_TRUE(found("mail john@example.com", {}).empty());
  EXPECT_EQ(found("mail john@example.com", {C::email}).size(), 1u);
}

TEST(Redact, LinesAndBoxes) {
  std::vector<OcrLine> lines = {line_of("nothing here"), line_of("call +1 (555) 123-4567 now"),
                                line_of("mail a@example.com")};
  const std::vector<RedactMatch> matches = find_sensitive(lines, kAll);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].line, 1u);
  EXPECT_EQ(matches[1].line, 2u);
  // Words "+1" at 50, "(555)" and "123-4567" ending at 50 + 20 + 10 + 50 + 10 + 80 = 220.
  EXPECT_EQ(matches[0].box, (Rect{50, 0, 170, 20}));
  // One word: its box exactly.
  EXPECT_EQ(matches[1].box, lines[2].words[1].box);

  // Repeated words are located one after the other.
  OcrLine twice = line_of("a@example.com a@example.com");
  twice.box = {0, 0, 540, 20};  // so that a box by character position would differ
  const auto both = find_sensitive(std::span(&twice, 1), kAll);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].box, twice.words[1].box);

  // A NaN coordinate of a later word leaves the box built so far.
  lines[1].words[2].box.y = NAN;
  EXPECT_EQ(find_sensitive(lines, kAll)[0].box, (Rect{50, 0, 170, 20}));
}

TEST(Redact, BoxesByCharacterPosition) {
  // No words: the box is placed in the line box by character position, counting characters.
  const OcrLine l{"\u00e9\u00e9 a@example.com", {}, {100, 10, 160, 20}};
  const auto m = find_sensitive(std::span(&l, 1), kAll);
  ASSERT_EQ(m.size(), 1u);
  // 16 characters; the address runs from character 3 to 16.
  EXPECT_EQ(m[0].box, (Rect{130, 10, 130, 20}));
  // Never narrower than 1, and a NaN width becomes 1.
  const OcrLine narrow{"a@example.com", {}, {0, 0, 0.5f, 5}};
  EXPECT_EQ(find_sensitive(std::span(&narrow, 1), kAll)[0].box.w, 1.0f);
  const OcrLine nan{"a@example.com", {}, {0, 0, NAN, 5}};
  EXPECT_EQ(find_sensitive(std::span(&nan, 1), kAll)[0].box.w, 1.0f);
  // Words that do not occur in the text get no range.
  const OcrLine missing{"a@example.com", {{"zzz", {0, 0, 5, 5}}}, {0, 0, 130, 5}};
  EXPECT_EQ(find_sensitive(std::span(&missing, 1), kAll)[0].box, (Rect{0, 0, 130, 5}));
}

TEST(Redact, InvalidUtf8HasNoFindings) {
  EXPECT_TRUE(scan_line("mail a@example.com \xff").empty());
}

std::string repeat(const std::string& unit, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

// Megabyte lines of digits and separators (the shapes that make the phone, card and date
// patterns backtrack) and of domain labels finish, and an item in front of them is still found.
TEST(Redact, MegabyteLines) {
  const std::string head = "mail a@example.com ";
  // Runs of labels followed by a domain made the domain search quadratic.
  const std::string labels = repeat("a.", 4000) + " x.com ";
  for (const std::string unit :
       {"1", "1 ", "1-", "00 ", "12.", "0.0.", "+1 ", "1 A ", labels.c_str()}) {
    const std::string text = head + repeat(unit, 1 << 20);
    const std::vector<SensitiveSpan> spans = scan_line(text);
    ASSERT_FALSE(spans.empty()) << unit;
    EXPECT_EQ(spans.front(), (SensitiveSpan{5, 18, C::email})) << unit;
  }
}

}  // namespace
}  // namespace vx_ocr::redact
