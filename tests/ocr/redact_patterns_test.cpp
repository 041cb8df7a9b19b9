#include "ocr/redact/patterns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/redact.hpp"

namespace vx_ocr::redact {
namespace {

using patterns::Id;

std::string first_match(Id id, const std::string& text) {
  const auto spans = patterns::find_all(id, text);
  if (spans.empty()) return "<none>";
  return text.substr(spans[0].start, spans[0].end - spans[0].start);
}

std::string first_group(Id id, const std::string& text, std::size_t group) {
  const auto all = patterns::captures_all(id, text);
  if (all.empty() || !all[0].groups[group]) return "<none>";
  const auto g = *all[0].groups[group];
  return text.substr(g.start, g.end - g.start);
}

struct PatternCase {
  Id id;
  std::string text;
  std::string expected;  // the first match, or "<none>"
};

TEST(RedactPatterns, MatchAndRefuse) {
  const std::string ghp = "ghp_" + std::string(36, 'a');
  const PatternCase cases[] = {
      {Id::EMAIL, "mail John.Doe+x@Mail.example.co.uk now", "John.Doe+x@Mail.example.co.uk"},
      {Id::EMAIL, "john@localhost and a@b.c", "<none>"},
      {Id::URL, "see HTTPS://ex.com/a?b=1 \"ok\"", "HTTPS://ex.com/a?b=1"},
      {Id::URL, "www.example.org/x<y", "www.example.org/x"},
      {Id::URL, "ftp:/x https//x", "<none>"},
      {Id::DOMAIN, "visit sub.example.com/path now", "sub.example.com/path"},
      {Id::DOMAIN, "example.zz report.pdf", "<none>"},
      {Id::PHONE_US, "call (555) 123-4567", "(555) 123-4567"},
      {Id::PHONE_US, "call +1 555.123.4567", "+1 555.123.4567"},
      {Id::PHONE_US, "call 555-1234", "<none>"},
      {Id::PHONE_INTL, "ring +44 20 7946 0958.", "+44 20 7946 0958"},
      {Id::PHONE_INTL, "ring 0049-(30)-123456", "0049-(30)-123456"},
      {Id::PHONE_INTL, "ring 44 20 7946", "<none>"},
      {Id::PHONE_LOCAL, "tel 01234 567890", "01234 567890"},
      {Id::PHONE_LOCAL, "tel x01234 567890", "<none>"},
      {Id::CARD, "pay 4111-1111-1111-1111 now", "4111-1111-1111-1111"},
      {Id::CARD, "pay 4111 1111 111", "<none>"},
      {Id::DIGITS, "ab12c345", "12"},
      {Id::DIGITS, "abc", "<none>"},
      {Id::SSN, "ssn 123-45-6789", "123-45-6789"},
      {Id::SSN, "ssn 123-456-789", "<none>"},
      {Id::IPV4, "host 192.168.0.1:8080 up", "192.168.0.1:8080"},
      {Id::IPV4, "net 10.0.0.0/8", "10.0.0.0/8"},
      {Id::IPV4, "bad 256.1.1.1", "<none>"},
      {Id::IPV6, "ip fe80::1ff:fe23 x", "fe80::1ff:fe23"},
      {Id::IPV6, "ab gh", "<none>"},
      {Id::IBAN, "DE89 3704 0044 0532 0130 00", "DE89 3704 0044 0532 0130 00"},
      {Id::IBAN, "de89 3704 0044 0532 0130 00", "<none>"},
      {Id::DATE_ISO, "at 2024-12-31T23:59:59 ok", "2024-12-31T23:59:59"},
      {Id::DATE_ISO, "at 24-12-31", "<none>"},
      {Id::DATE_NUMERIC, "on 31/12/2024", "31/12/2024"},
      {Id::DATE_NUMERIC, "on 31/12/202", "<none>"},
      {Id::DATE_WRITTEN, "Wednesday, 31st December 2025.", "Wednesday, 31st December 2025"},
      {Id::DATE_WRITTEN, "since march 2024", "march 2024"},
      {Id::DATE_WRITTEN, "on Dec. 25, 2024", "Dec. 25, 2024"},
      {Id::DATE_WRITTEN, "on December 25", "<none>"},
      {Id::STREET, "at 221B Baker Street, London", "221B Baker Street, London"},
      {Id::STREET, "at 12 N. Main St., Apt 4B, Springfield, IL 62704",
       "12 N. Main St., Apt 4B, Springfield, IL 62704"},
      {Id::STREET, "at Baker Street", "<none>"},
      {Id::PO_BOX, "send to po box 12", "po box 12"},
      {Id::PO_BOX, "PO Boxes", "<none>"},
      {Id::CITY_STATE_ZIP, "Springfield, IL 62704-1234", "Springfield, IL 62704-1234"},
      {Id::CITY_STATE_ZIP, "Springfield IL 62704", "<none>"},
      {Id::API_KEY, "key AKIAIOSFODNN7EXAMPLE done", "AKIAIOSFODNN7EXAMPLE"},
      {Id::API_KEY, "token " + ghp, ghp},
      {Id::API_KEY, "jwt eyJhbGciOiJI.eyJzdWIiOiIx.abcdefgh12",
       "eyJhbGciOiJI.eyJzdWIiOiIx.abcdefgh12"},
      {Id::API_KEY, "sk_live_abcdefghijklmnop1", "sk_live_abcdefghijklmnop1"},
      {Id::API_KEY, "AKIA1234 xoxq-1234567890 sk_live_short", "<none>"},
      {Id::LONG_TOKEN, std::string(32, 'a') + "==", std::string(32, 'a') + "=="},
      {Id::LONG_TOKEN, std::string(31, 'a'), "<none>"},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(first_match(c.id, c.text), c.expected) << patterns::source(c.id) << " on " << c.text;
  }
}

TEST(RedactPatterns, Groups) {
  EXPECT_EQ(first_group(Id::SECRET_VALUE, "Password: \"hunter22\"", 1), "hunter22");
  EXPECT_EQ(first_group(Id::SECRET_VALUE, "Authorization: Bearer abcdef123", 1), "abcdef123");
  EXPECT_EQ(first_group(Id::SECRET_VALUE, "password: abcde", 1), "<none>");
  EXPECT_EQ(first_group(Id::TITLED_NAME, "Mrs Mary-jane Smith called", 1), "Mary-jane Smith");
  EXPECT_EQ(first_group(Id::TITLED_NAME, "Dr jane", 1), "<none>");
  EXPECT_EQ(first_group(Id::LABELLED_NAME, "CARD HOLDER: JOHN A. SMITH", 1), "JOHN A. SMITH");
  EXPECT_EQ(first_group(Id::LABELLED_NAME, "dear Anna,", 1), "Anna");
  EXPECT_EQ(first_group(Id::LABELLED_NAME, "Name: john", 1), "<none>");
  EXPECT_EQ(first_group(Id::SSN, "id 123 45 6789", 2), " ");
  EXPECT_EQ(first_group(Id::DATE_ISO, "2024/2/30", 3), "30");
  EXPECT_EQ(first_group(Id::DATE_NUMERIC, "1.2.24", 5), "24");
}

TEST(RedactPatterns, UnicodeClasses) {
  // \d and \b are Unicode-aware: Arabic-Indic digits match, and a letter of another script
  // before a zero is a word character.
  EXPECT_EQ(first_match(Id::DIGITS, "n\u0661\u0662"), "\u0661\u0662");
  EXPECT_EQ(first_match(Id::PHONE_LOCAL, "\u00e901234 567890"), "<none>");
  // Case-insensitive with Unicode case folding: the Kelvin sign folds to k.
  EXPECT_EQ(first_group(Id::SECRET_VALUE, "API_\u212aEY=abcdefgh", 1), "abcdefgh");
  // Text that is not UTF-8 has no matches.
  EXPECT_TRUE(patterns::find_all(Id::DIGITS, "12\xff").empty());
}

TEST(RedactPatterns, SuccessiveMatches) {
  const auto spans = patterns::find_all(Id::DIGITS, "1 22 333");
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[2], (patterns::Span{5, 8}));
}

TEST(RedactValidators, CardNumbers) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"4111 1111 1111 1111", true},
      {"4111-1111-1111-1111", true},
      {"4111 1111 1111 1112", false},  // Luhn fails
      {"378282246310005", true},       // 15 digits from 37
      {"3782822463100052", false},     // Luhn works, but 37 takes only 15 digits
      {"5555555555554444", true},      // 55
      {"7000000000000005", false},     // Luhn works, 7 is no brand
      {"2221000000000009", true},      // 2221 to 2720
      {"2720000000000005", true},
      {"2721000000000004", false},      // Luhn works, 2721 is past 2720
      {"30569309025904", true},         // 305, 14 digits
      {"30600000000001", false},        // Luhn works, 306 is past 305
      {"3500000000000009", true},       // 35 takes 16 to 19 digits ...
      {"350000000000006", false},       // ... not 15
      {"6011000000000004", true},       // 6 takes 16 to 19 digits ...
      {"600000000000004", false},       // ... not 15
      {"3088000000000009", false},      // 308 is outside 300 to 305
      {"411111111117", false},          // 12 digits
      {"41111111111111111115", false},  // 20 digits, Luhn works
      {"4\u0661"
       "111 1111 1111 1111",
       true},  // other digits are ignored
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(card_number_valid(c.text), c.valid) << c.text;
}

TEST(RedactValidators, Ibans) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"DE89 3704 0044 0532 0130 00", true},
      {"de89370400440532013000", true},
      {"GB82 WEST 1234 5698 7654 32", true},
      {"DE89\u00a03704\u20030044 0532 0130 00", true},  // any Unicode white space
      {"DE89-3704-0044-0532-0130-00", false},
      {"DE89 3704 0044 0532 0130 01", false},   // check fails
      {"DE51 3704 0044 0532 0130 0", false},    // check works, one short for DE
      {"DE86 3704 0044 0532 0130 007", false},  // check works, one long for DE
      {"XY39 1234 5678 9012 34", true},         // unknown country: check sum alone
      {"XY38 1234 5678 9012 34", false},
      {"D189 3704 0044 0532 0130 00", false},
      {"DE8X 3704 0044 0532 0130 00", false},
      {"DE89 3704", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(iban_valid(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace vx_ocr::redact
