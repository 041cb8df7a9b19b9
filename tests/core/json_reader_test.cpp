/*
 * Feeds small JSON texts, and a few generated large ones, to the JSON reader and checks the
 * values, the exact error messages and the positions that come back. Short helpers wrap each
 * reading call in parse_whole or turn its result into plain text, so most tests are tables of
 * input and expected message. The same input is often sent down two paths, such as skipping and
 * buffering, the plain and the general record reader, or text and buffered content, and the tests
 * pin down where those paths must agree and where they differ. Sample, the Shape names and the
 * capture names are fixtures shared by the record, tagged and enumeration tests, and their order
 * matters because fields and variants are reported by index.
 */
#include "core/json/plain_records.hpp"
#include "core/json/reader.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <malloc.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace json = vx_core::json;

namespace {

// The error text of a result, or "" when it succeeded.
template <typename T>
std::string error_of(const vx::Result<T>& result) {
  // An unexpected success yields the empty string, so a test that waits for a message fails with a
  // readable difference instead of touching a missing error.
  return result ? std::string() : result.error().message();
}

// Drops the value and keeps only success or the error, so that readers with different value types
// can share one signature in the tables of scalar cases.
template <typename T>
vx::Status status_of(const vx::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// Runs the path that checks the text without keeping it. Going through parse_whole also makes
// anything but blanks after the value an error, which the "trailing characters" cases depend on.
vx::Status skip_whole(std::string_view text) {
  return json::parse_whole(text, [](json::Reader& r) { return r.skip_value(); });
}

// Runs the path that keeps the value in memory. It is the counterpart of skip_whole, and the
// malformed inputs must give the same message through both.
vx::Result<json::Value> buffer_whole(std::string_view text) {
  return json::parse_whole(text, [](json::Reader& r) { return r.buffer_value(); });
}

// Builds balanced empty arrays: depth 2 gives "[[]]". The n-th opening bracket stands in column n,
// which makes the position of a nesting error easy to predict.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// One row of a failure table: the input and the full error text, position included. The comparison
// is for equality, so a change of wording or of column breaks the row.
struct BadInput {
  std::string text;
  std::string message;
};

TEST(JsonReader, MalformedTextGivesTheExactMessageAndPosition) {
  const BadInput cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1, \n ", "EOF while parsing a value at line 2 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[\n  1,\n  ]", "trailing comma at line 3 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"ok\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[1]]", "trailing characters at line 1 column 4"},
  };
  // Each row runs through both paths, since skipping a value must be as strict about the text as
  // keeping it.
  for (const BadInput& c : cases) {
    // The trailing text names the path, because the same input appears in two expectations and the
    // message alone would not tell which one failed.
    EXPECT_EQ(error_of(skip_whole(c.text)), c.message) << "skipping " << c.text;
    EXPECT_EQ(error_of(buffer_whole(c.text)), c.message) << "buffering " << c.text;
  }
}

// The limit belongs to buffering, where level 127 is the last one accepted; skipping has no such
// limit. The error stands at the bracket or brace that opens the level too many.
TEST(JsonReader, NestingOf127IsReadAndThe128thLevelFails) {
  EXPECT_TRUE(buffer_whole(nested_arrays(127)));
  EXPECT_EQ(error_of(buffer_whole(nested_arrays(128))),
            "recursion limit exceeded at line 1 column 128");
  // Each opening piece is five bytes long, so the 128th brace stands in column 127 * 5 + 1 = 636.
  // This shows that objects count as levels just as arrays do.
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "{\"a\":";
    return s + "1" + std::string(128, '}');
  }();
  EXPECT_EQ(error_of(buffer_whole(objects)), "recursion limit exceeded at line 1 column 636");
  // Skipping reads over any depth, but still checks the text.
  EXPECT_TRUE(skip_whole(nested_arrays(5000)));
  // One closing bracket is missing, at a depth where buffering would already have given up. The
  // end is noticed after 300 + 299 = 599 bytes, so skipping does keep track of the open lists.
  EXPECT_EQ(error_of(skip_whole(std::string(300, '[') + std::string(299, ']'))),
            "EOF while parsing a list at line 1 column 599");
}

// The nearest float of the text itself, as the reference for read_f32.
float nearest_float(const std::string& text) {
  // from_chars leaves this untouched when the number is out of range, so the branch below has to
  // choose the result itself.
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code does not say whether the number was too large or too small. JSON reading turns
  // the first into infinity and the second into zero, each with the sign of the text.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = text.front() == '-';
    // Tells overflow from underflow by the spelling of the exponent, which works only for the
    // inputs used here: a number too large for a float has an exponent written e3x, while one too
    // small is written with "e-". A new overflowing input with another exponent, or with none,
    // would wrongly be expected as zero.
    const bool huge = text.find("e3") != std::string::npos || text.find("e4") != std::string::npos;
    value = huge ? std::numeric_limits<float>::infinity() : 0.0f;
    if (negative) value = -value;
  }
  return value;
}

// Compares bit patterns against from_chars working straight on the text. The fixed list aims at
// rounding boundaries, and the generated numbers cover ordinary shapes of digits, point and
// exponent.
TEST(JsonReader, FloatsAreTheNearestFloatOfTheTextRoundedOnce) {
  std::vector<std::string> texts = {
      "0.1", "-0.0", "123.25", "1e-45", "1.4e-45", "3.4028235e38", "3.4028236e38", "1e39", "-1e39",
      "16777217", "16777217.0", "0.000001", "1e22", "1e23", "123456789012345",
      "1234567890123456789",
      // Around the one-step conversion's limits: 2^53 and its neighbours with and without a
      // fraction, mantissas of 15 to 17 digits, powers of ten of 22 and 23.
      "9007199254740991.0", "9007199254740992.0", "9007199254740993.0", "9007199254740993",
      "90071992547409931e-1", "9007199254740991e-5", "9007199254740993e-1", "9007199254740995e-3",
      "123456789012345e7", "123456789012345.6e7", "1e-22", "1e-23", "4.35e-23",
      "999999999999999e22", "0.000000000000000000001",
      // Twenty digits: the mantissa passes 2^64, and wrapped it would slip under 2^53.
      "18446744073.709551617e-3", "184467440737095516.17",
      // Halfway between 1 and the float above it, exactly, just above and just below: text to
      // double to float would round all three alike.
      "1.000000059604644775390625", "1.000000059604644775390625000000001",
      "1.000000059604644775390624999999999", "1.00000005960464477539062500000000000000001"};
  // The seed is fixed, so every run tests the same numbers and a failure can be repeated. It must
  // not be zero, because the shifts and exclusive-ors below would then give zero for ever.
  std::uint64_t state = 88172645463325252ULL;
  // A xorshift generator. It changes the captured state on each call, so adding or removing a call
  // anywhere in the loop changes all the texts that follow.
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Each round makes a number of up to eight digits, perhaps puts a point in it and perhaps adds
  // an exponent. For example 1234 with point 1 and exponent -7 becomes "1.234e-7".
  for (int i = 0; i < 20'000; ++i) {
    std::string text = std::to_string(next() % 100'000'000);
    // The range includes the length itself, and that value stands for "no point", so whole numbers
    // stay in the mix.
    const std::size_t point = next() % (text.size() + 1);
    if (point < text.size()) text.insert(point, 1, '.');
    // JSON wants a digit before the point, so a point placed at the front, as in ".57", becomes
    // "0.57".
    if (text.front() == '.') text.insert(0, 1, '0');
    if (text.back() == '.') text += "5";
    // About one text in four gets an exponent from -40 to 39. With up to eight digits in front,
    // this reaches both ends of the float range.
    if (next() % 4 == 0) text += fmt::format("e{}", static_cast<int>(next() % 80) - 40);
    texts.push_back(text);
  }
  // Every text is read twice, once directly as a float and once through a kept value, and both
  // must give the same bits.
  for (const std::string& text : texts) {
    json::Reader reader(text);
    const auto direct = reader.read_f32();
    ASSERT_TRUE(direct) << text << ": " << direct.error().message();
    const float expected = nearest_float(text);
    // Bits are compared instead of values because -0.0 equals 0.0 as a float, and a lost sign
    // would go unnoticed.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*direct), std::bit_cast<std::uint32_t>(expected))
        << text;
    const auto kept = buffer_whole(text);
    ASSERT_TRUE(kept) << text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kept->f32()), std::bit_cast<std::uint32_t>(expected))
        << text;
    // The double kept for messages is the nearest double of the text.
    double exact = 0.0;
    // A text kept as an integer holds no double, so this check applies to the f64 kind alone, and
    // only where from_chars itself finds a double.
    if (kept->kind() == json::Value::Kind::f64 &&
        std::from_chars(text.data(), text.data() + text.size(), exact).ec == std::errc{}) {
      EXPECT_EQ(kept->f64(), exact) << text;
    }
  }
}

// Numbers of every length of whole and fraction part, past 15 and 19 digits where the
// mantissa no longer holds them exactly, inside a list so that a comma, a bracket or a blank
// follows each, read as the text's own nearest float and integer.
TEST(JsonReader, LongAndShortDigitRunsReadAsTheirText) {
  // The same texts serve twice: as floats inside one long list, and, for those without a point, as
  // 64-bit integers in lists of their own.
  std::vector<std::string> texts;
  const std::string digits = "98765432109876543210";
  // Covers whole parts of 1 to 20 digits. With whole 3 and fraction 4 the loop adds "987",
  // "987.3210" and "0.0000987", so that long runs occur before the point, after it, and behind
  // leading zeros.
  for (std::size_t whole = 1; whole <= 20; ++whole) {
    texts.push_back(digits.substr(0, whole));
    for (std::size_t fraction = 1; fraction <= 20; fraction += 3) {
      texts.push_back(digits.substr(0, whole) + "." + digits.substr(20 - fraction));
      texts.push_back("0." + std::string(fraction, '0') + digits.substr(0, whole));
    }
  }
  texts.push_back("12345678");
  texts.push_back("1234567.8");
  std::string list = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Every third number is followed by a blank and a line break around the comma, the others by a
    // bare comma, and the last by the bracket. The byte that ends a run of digits therefore
    // varies.
    list += (i == 0 ? "" : i % 3 == 0 ? " ,\n " : ",") + texts[i];
  }
  list += "]";
  json::Reader reader(list);
  // Follows the list in step with the callback, so that each value is compared with its own text.
  // It moves on only after a successful read.
  std::size_t i = 0;
  ASSERT_TRUE(json::read_list(reader, [&](json::Reader& r) -> vx::Status {
    const auto value = r.read_f32();
    if (!value) return std::unexpected(value.error());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*value),
              std::bit_cast<std::uint32_t>(nearest_float(texts[i])))
        << texts[i];
    ++i;
    return {};
  }));
  // Without this check a list that ended early would pass, since the callback would simply not run
  // for the rest.
  EXPECT_EQ(i, texts.size());
  for (const std::string& text : texts) {
    // Texts with a point are not integers and read_u64 refuses them by type, so they are left out
    // here.
    if (text.find('.') != std::string::npos) continue;
    const std::string one = "[" + text + "]";
    json::Reader whole(one);
    const auto read = json::read_list(whole, [&](json::Reader& r) -> vx::Status {
      const auto value = r.read_u64();
      std::uint64_t expected = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
      // Only the 20-digit run ends here: 98765432109876543210 is above the largest 64-bit value,
      // 18446744073709551615. The read must fail instead of wrapping round, yet the callback
      // reports success, because the digits have been consumed and the list can still be closed.
      if (ec != std::errc{}) {
        EXPECT_FALSE(value) << text;
        return {};
      }
      EXPECT_EQ(value.value_or(0), expected) << text;
      return {};
    });
    EXPECT_TRUE(read) << text;
  }
}

// A number is kept as u64, i64 or f64 depending on how it is written and whether it fits. Those
// one step beyond either integer range become doubles, as does anything with a point or an
// exponent, even a whole number such as 2e3.
TEST(JsonReader, NumbersKeepTheirClass) {
  auto v = buffer_whole(
      "[0, 18446744073709551615, 18446744073709551616, -1, "
      "-9223372036854775808, -9223372036854775809, -0, 1.5, 2e3, 1e-400]");
  ASSERT_TRUE(v) << v.error().message();
  const auto items = v->items();
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].kind(), json::Value::Kind::u64);
  EXPECT_EQ(items[1].kind(), json::Value::Kind::u64);
  EXPECT_EQ(items[1].u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(items[2].kind(), json::Value::Kind::f64);
  EXPECT_EQ(items[2].f64(), 18446744073709551616.0);
  EXPECT_EQ(items[3].kind(), json::Value::Kind::i64);
  EXPECT_EQ(items[3].i64(), -1);
  EXPECT_EQ(items[4].kind(), json::Value::Kind::i64);
  EXPECT_EQ(items[4].i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(items[5].kind(), json::Value::Kind::f64);
  // An integer has no negative zero, so "-0" is kept as a double in order not to lose the sign.
  EXPECT_EQ(items[6].kind(), json::Value::Kind::f64);
  EXPECT_TRUE(std::signbit(items[6].f64()));
  EXPECT_EQ(items[7].f64(), 1.5);
  EXPECT_EQ(items[8].kind(), json::Value::Kind::f64);
  EXPECT_EQ(items[8].f64(), 2000.0);
  // Too small for a double, 1e-400 becomes zero without an error, whereas the too large 1e400 is
  // refused in the table of malformed texts.
  EXPECT_EQ(items[9].f64(), 0.0);
}

TEST(JsonReader, NumbersBecomeTheNearest32BitFloat) {
  // Reads through parse_whole, so each number must also be the entire text.
  auto read = [](std::string_view text) {
    return json::parse_whole(text, [](json::Reader& r) { return r.read_f32(); });
  };
  EXPECT_EQ(*read("7"), 7.0f);
  EXPECT_EQ(*read("-3"), -3.0f);
  EXPECT_EQ(*read("0.1"), 0.1f);
  // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218, and the tie goes to
  // the one with the even mantissa.
  EXPECT_EQ(*read("16777217"), 16777216.0f);
  // Beyond the float range but within that of a double, the result is infinity and not an error.
  EXPECT_EQ(*read("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*read("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(*read("1e-50"), 0.0f);
  EXPECT_EQ(*read("1.4e-45"), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(*read("3.4028235e38"), std::numeric_limits<float>::max());
  // Rounded once from the text, not through a double: this decimal lies just above the midpoint
  // of two floats, and a double rounds it onto the midpoint.
  EXPECT_EQ(*read("1.000000059604644775390625000000000001"), std::nextafter(1.0f, 2.0f));
}

struct ScalarCase {
  std::string text;
  std::string message;
};

// Checks how refusals are worded. A wrong kind, including any number written with a point or an
// exponent, is an "invalid type"; an integer that merely does not fit is an "invalid value".
TEST(JsonReader, ScalarReadersRefuseWrongKindsAndRanges) {
  using Read = vx::Status (*)(json::Reader&);
  // Takes a plain function pointer, to which the lambdas below convert because they capture
  // nothing. The reader is used directly instead of through parse_whole, so the text after the
  // value plays no part in the result.
  auto check = [](Read read, std::initializer_list<ScalarCase> cases) {
    for (const ScalarCase& c : cases) {
      json::Reader r(c.text);
      EXPECT_EQ(error_of(read(r)), c.message) << c.text;
    }
  };
  // The position is the last byte read before the refusal. A scalar is read in full, so "7.0"
  // fails at column 3, while a list or a map is refused at its opening bracket, at column 1.
  check([](json::Reader& r) -> vx::Status { return status_of(r.read_u32()); },
        {{"7.0", "invalid type: floating point `7.0`, expected u32 at line 1 column 3"},
         {"5e0", "invalid type: floating point `5.0`, expected u32 at line 1 column 3"},
         {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
         {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
         {"\"7\"", "invalid type: string \"7\", expected u32 at line 1 column 3"},
         {"true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
         {"[1]", "invalid type: sequence, expected u32 at line 1 column 1"},
         {"{}", "invalid type: map, expected u32 at line 1 column 1"}});
  // "-0" counts as floating point here, in line with how it is kept when buffered, so it is a
  // wrong type and not a value below range.
  check([](json::Reader& r) -> vx::Status { return status_of(r.read_u64()); },
        {{"1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
         {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
         {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
         {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"}});
  check([](json::Reader& r) -> vx::Status { return status_of(r.read_u8()); },
        {{"256", "invalid value: integer `256`, expected u8 at line 1 column 3"}});
  // Each number is one step beyond an end of the 32-bit range; both ends themselves are accepted
  // further down.
  check([](json::Reader& r) -> vx::Status { return status_of(r.read_i32()); },
        {{"-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
         {"2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"}});
  check([](json::Reader& r) -> vx::Status { return status_of(r.read_f32()); },
        {{"null", "invalid type: null, expected f32 at line 1 column 4"},
         {"\"7\"", "invalid type: string \"7\", expected f32 at line 1 column 3"}});
  // Floats show the shortest digits that read back, positionally, with ".0" when whole.
  check(
      [](json::Reader& r) -> vx::Status { return status_of(r.read_u32()); },
      {{"1e20",
        "invalid type: floating point `100000000000000000000.0`, expected u32 at line "
        "1 column 4"},
       {"1e39",
        "invalid type: floating point `1000000000000000000000000000000000000000.0`, expected "
        "u32 at line 1 column 4"},
       {"-1.25e-7", "invalid type: floating point `-0.000000125`, expected u32 at line 1 column 8"},
       {"123.456e1", "invalid type: floating point `1234.56`, expected u32 at line 1 column 9"},
       {"0.1", "invalid type: floating point `0.1`, expected u32 at line 1 column 3"},
       {"18446744073709551616",
        "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column "
        "20"}});
  // Once the first letter has chosen a word, each following byte is compared, and a mismatch is
  // reported at its own column: 4 for "truE", 5 for "falsE". Running out of text is a different
  // error from a wrong letter.
  check([](json::Reader& r) -> vx::Status { return status_of(r.read_bool()); },
        {{"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
         {"\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
         {"truE", "expected ident at line 1 column 4"},
         {"falsE", "expected ident at line 1 column 5"},
         {"tru", "EOF while parsing a value at line 1 column 3"}});
  // A word cut by the end of the text is not read on past it, though the bytes there complete it.
  const std::string word = "truex";
  EXPECT_EQ(
      status_of(json::Reader(std::string_view(word).substr(0, 3)).read_bool()).error().display(),
      "EOF while parsing a value at line 1 column 3");
  // Blanks before the word are skipped but still count, so " nul" ends at column 4.
  check([](json::Reader& r) -> vx::Status { return status_of(r.consume_null()); },
        {{"nulL", "expected ident at line 1 column 4"},
         {" nul", "EOF while parsing a value at line 1 column 4"}});
  check([](json::Reader& r) -> vx::Status { return status_of(r.read_string()); },
        {{"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
         {"null", "invalid type: null, expected a string at line 1 column 4"}});
  // The lowest i32 and the highest u64 must pass, which guards the range checks against being one
  // step too strict.
  EXPECT_EQ(*json::Reader("-2147483648").read_i32(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(*json::Reader("18446744073709551615").read_u64(),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(JsonReader, FoundTextEscapesTheStringItShows) {
  // The reader decodes the string first and the message escapes it again. The column still counts
  // the bytes as written: quotes and escapes included, the text is 15 bytes long.
  json::Reader r(R"("a\"b\\c\u0001")");
  EXPECT_EQ(error_of(r.read_u32()),
            R"(invalid type: string "a\"b\\c\u0001", expected u32 at line 1 column 15)");
}

// A named function with the signature of an element callback, used to show that read_list accepts
// one as well as a lambda.
vx::Status read_one_u32(json::Reader& r) {
  return status_of(r.read_u32());
}

// An error from the callback ends the list and comes out unchanged, with the element's own
// position: the -3 ends at column 9.
TEST(JsonReader, ListsTakeLambdasAndFunctions) {
  json::Reader r("[1, 2, -3]");
  EXPECT_EQ(error_of(json::read_list(r, read_one_u32)),
            "invalid value: integer `-3`, expected u32 at line 1 column 9");
  int count = 0;
  json::Reader ok("[1, 2]");
  EXPECT_TRUE(json::read_list(ok, [&](json::Reader& e) {
    ++count;
    return read_one_u32(e);
  }));
  EXPECT_EQ(count, 2);
  json::Reader map("{}");
  EXPECT_EQ(error_of(json::read_list(map, read_one_u32)),
            "invalid type: map, expected a sequence at line 1 column 1");
}

TEST(JsonReader, StringsResolveEveryEscape) {
  json::Reader r(R"(["\" \\ \/ \b \f \n \r \t", "\u00e9\u20AC\ud83d\ude00\u0000", "é€😀"])");
  auto list = json::read_string_list(r);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], "\" \\ / \b \f \n \r \t");
  // The length is given explicitly because the string ends in a zero byte, which would otherwise
  // be taken for the terminator: 2 + 3 + 4 bytes for the three characters and 1 for the zero make
  // 10.
  EXPECT_EQ((*list)[1], std::string("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\0", 10));
  EXPECT_EQ((*list)[2], "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_TRUE(r.finish());
}

// A record with the four presence rules: x and y required, z defaulted, w optional.
constexpr json::Field kSampleFields[] = {{"x", json::Presence::required},
                                         {"y", json::Presence::required},
                                         {"z", json::Presence::defaulted},
                                         {"w", json::Presence::optional}};
// The text "struct Sample" is what error messages put after "expected". A field's place in the
// table is the index passed to the callback and also its place in the array form, so reordering
// the table means changing the switch in read_sample too.
constexpr json::RecordInfo kSample{"struct Sample", kSampleFields};

// z starts at 9, a value the inputs do not use for it, so a test can tell the default from a
// number that was read.
struct Sample {
  float x = 0, y = 0, z = 9;
  std::optional<std::string> w;
};

// Fills the record as the fields arrive, in whatever order the text gives them. When z is missing,
// nothing assigns it and the 9 set by the struct remains.
vx::Result<Sample> read_sample(json::Reader& reader) {
  Sample s;
  VX_TRY_VOID(json::read_record(reader, kSample, [&](std::size_t i, json::Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        s.x = VX_TRY(r.read_f32());
        break;
      case 1:
        s.y = VX_TRY(r.read_f32());
        break;
      case 2:
        s.z = VX_TRY(r.read_f32());
        break;
      default:
        // Index 3, the field w. An explicit null is accepted and leaves it empty, whereas z,
        // though it may be left out, refuses null.
        s.w = VX_TRY(r.read_opt_string());
    }
    return {};
  }));
  return s;
}

// Reads one Sample as the entire text. The tests of record reading, of its failures and of deep
// unknown members all go through here.
vx::Result<Sample> parse_sample(std::string_view text) {
  return json::parse_whole(text, read_sample);
}

TEST(JsonReader, EveryByteAtEveryPlaceOfAWordEndsOrContinuesAStringAsItShould) {
  // Strings are scanned sixteen or eight bytes at a time: one byte of each value at each place
  // within and across two steps of sixteen and a tail, among plain letters.
  constexpr std::size_t kLength = 34;
  // All 256 byte values at 34 places each. The length is two steps of sixteen plus two, so every
  // position in a step and in the tail is reached.
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    for (std::size_t at = 0; at < kLength; ++at) {
      const std::string before(at, 'a');
      const std::string text = "\"" + before + byte + std::string(kLength - 1 - at, 'a') + "\"";
      SCOPED_TRACE(testing::Message() << "byte " << b << " at " << at);
      json::Reader r(text);
      const auto read = r.read_str();
      // The column of the tested byte: one for the opening quote and one because columns start at
      // 1. At place 0 the byte stands in column 2.
      const std::string column = std::to_string(at + 2);
      // Plain bytes run from the blank up to 0x7f, which JSON does not count as a control
      // character, so all 34 must come back unchanged.
      if (b >= 0x20 && b < 0x80 && byte != '"' && byte != '\\') {
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, text.substr(1, kLength));
      } else if (byte == '"') {
        // The tested quote closes the string early. Only the letters before it are returned, and
        // the reader must stop just behind that quote even if it had already looked at a larger
        // block.
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, before);
        EXPECT_EQ(r.position().column, at + 2);
      } else if (byte == '\\') {
        // The last one escapes the closing quote.
        EXPECT_EQ(error_of(read),
                  at == kLength - 1
                      ? "EOF while parsing a string at line 1 column " + std::to_string(kLength + 2)
                      : "invalid escape at line 1 column " + std::to_string(at + 3));
      } else if (b < 0x20) {
        EXPECT_EQ(error_of(read),
                  "control character (\\u0000-\\u001F) found while parsing a string at line " +
                      (byte == '\n' ? std::string("2 column 0") : "1 column " + column));
      } else {
        // A single byte from 0x80 up is followed here by a letter or by the closing quote, so it
        // cannot form valid UTF-8. The error points at that byte even when it could have begun a
        // longer sequence.
        EXPECT_EQ(error_of(read), "invalid unicode code point at line 1 column " + column);
      }
    }
  }
}

// Runs of blanks of every length up to past two steps of the blank skipping, alone or broken
// by a tab or a line break, before a value and before the end of the text.
TEST(JsonReader, BlankRunsOfEveryLengthEndWhereTheyShould) {
  // Each length is combined with four endings, so a tab or a line break falls at every offset
  // within a step.
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string blanks(n, ' ');
    for (const std::string_view tail : {"", "\t", "\n", "\t   "}) {
      const std::string lead = blanks + std::string(tail);
      const std::size_t line = tail.find('\n') == std::string_view::npos ? 1 : 2;
      // The number of bytes since the last line break, which is the column reached once the blanks
      // are skipped. With five blanks and the ending of a tab and three blanks it is 9; with a
      // line break at the end it is 0.
      const std::size_t column = line == 1 ? lead.size() : lead.size() - lead.find('\n') - 1;

      // The same blanks stand on both sides, so this covers skipping before a value and, through
      // finish, skipping up to the end of the text.
      const std::string value = lead + "7" + lead;
      json::Reader r(value);
      const auto read = r.read_u32();
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(*read, 7u);
      EXPECT_TRUE(r.finish()) << n;

      // A byte that begins no value shows exactly where the skipping stopped: it must be reported
      // one column after the last blank.
      const std::string wrong = lead + "x";
      json::Reader w(wrong);
      EXPECT_EQ(error_of(w.peek()),
                fmt::format("expected value at line {} column {}", line, column + 1));

      // With nothing but blanks the end is reported at the last byte read, so the column is not
      // raised by one as it is above.
      json::Reader e(lead);
      EXPECT_EQ(error_of(e.peek()),
                fmt::format("EOF while parsing a value at line {} column {}", line, column));
    }
  }
}

// String lists on both sides of the strings gathered before the list is allocated, with
// escaped and long strings among them; an element of the wrong kind fails where it stands.
TEST(JsonReader, StringListsOfEveryLengthReadWhole) {
  // The lengths sit on, just below and just above 8 and 16, with the empty list and a clearly
  // longer one at the ends.
  for (const std::size_t count : {0, 1, 7, 8, 9, 16, 17, 40}) {
    std::vector<std::string> want;
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
      // Holds the decoded form, while the text built beside it holds the written form. Every third
      // string needs its quote escaped, and the others are 29 characters long.
      want.push_back(i % 3 == 0 ? fmt::format("q\"{}", i) : fmt::format("item {:024}", i));
      text += fmt::format("{}{}", i == 0 ? "" : ", ",
                          i % 3 == 0 ? fmt::format(R"("q\"{}")", i) : '"' + want.back() + '"');
    }
    // The text is a temporary that is gone after this statement, so the comparison below relies on
    // the list owning its strings.
    const auto read = json::parse_whole(text + "]", json::read_string_list);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, want) << count;

    // Puts a number in the last place. It stands just before the closing bracket, so its column is
    // the length less one: for the count 0 the text is "[5]" and the column 2.
    const std::string bad = text + (count == 0 ? "" : ", ") + "5]";
    EXPECT_EQ(error_of(json::parse_whole(bad, json::read_string_list)),
              fmt::format("invalid type: integer `5`, expected a string at line 1 column {}",
                          bad.size() - 1));
  }
}

TEST(JsonReader, LongFieldKeysMatchOnlyWhenEveryByteDoes) {
  // A key that differs from a field's in any one byte, or is one byte longer or shorter, is
  // another key (skipped, so the field is missing); near the end of the text and with room
  // after it.
  enum class Found { field, other, error };
  // Lengths around 8 and 16, where a comparison of several bytes at once changes over to another
  // step.
  for (const std::string_view name : {"a", "ab", "abcdefg", "abcdefgh", "abcdefghi",
                                      "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq"}) {
    // The field is defaulted so that a key that does not match still leaves a valid record. With a
    // required field the result would be an error and would say nothing about the match.
    const json::Field fields[] = {{name, json::Presence::defaulted}};
    const json::RecordInfo record{"struct Long", fields};
    for (const std::string_view after : {"", "                                "}) {
      // Reads a record holding just this key and tells the outcomes apart by whether the field
      // callback ran. An unknown key is skipped without calling it.
      const auto read = [&](const std::string& key) {
        const std::string text = "{\"" + key + "\": 1}" + std::string(after);
        json::Reader r(text);
        bool seen = false;
        auto status =
            json::read_record(r, record, [&](std::size_t, json::Reader& fr) -> vx::Status {
              seen = true;
              return fr.skip_value();
            });
        if (!status) return Found::error;
        return seen ? Found::field : Found::other;
      };
      EXPECT_EQ(read(std::string(name)), Found::field) << name;
      for (std::size_t i = 0; i < name.size(); ++i) {
        std::string other(name);
        // No name contains a capital letter, so the changed key differs from the name whichever
        // byte is replaced.
        other[i] = 'Z';
        EXPECT_EQ(read(other), Found::other) << other;
      }
      EXPECT_EQ(read(std::string(name) + "q"), Found::other) << name;
      // For the one-letter name this gives the empty key, which must not match either.
      EXPECT_EQ(read(std::string(name.substr(0, name.size() - 1))), Found::other) << name;
    }
  }
}

TEST(JsonReader, RecordsReadInAnyOrderWithUnknownMembersSkipped) {
  auto s = parse_sample(R"({"w": "hi", "extra": [1, {"a": [2]}], "y": 2, "\u0078": 1,
                            "X": 5, "extra": null})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->x, 1.0f);
  EXPECT_EQ(s->y, 2.0f);
  EXPECT_EQ(s->z, 9.0f);
  EXPECT_EQ(s->w, "hi");

  // Unknown keys that begin with the field expected next are not taken for it.
  auto prefixed = parse_sample(R"({"xy": 7, "x": 1, "yz": [3], "y": 2, "zz": 4})");
  ASSERT_TRUE(prefixed) << prefixed.error().message();
  EXPECT_EQ(prefixed->x, 1.0f);
  EXPECT_EQ(prefixed->y, 2.0f);
  EXPECT_EQ(prefixed->z, 9.0f);

  // In the array form the values belong to the fields by position, and the null in the last place
  // leaves w empty.
  auto a = parse_sample("[1, 2, 3, null]");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->z, 3.0f);
  EXPECT_FALSE(a->w);
}

// A missing field is reported at the closing brace, since only there is it certain. In the array
// form the count includes fields that took their default: "[1, 2]" gives x and y, z is filled in,
// and the length reported is 3.
TEST(JsonReader, RecordFailuresGiveTheExactMessages) {
  const BadInput cases[] = {
      {R"({"y": 2})", "missing field `x` at line 1 column 8"},
      {"{\n  \"x\": 1\n}", "missing field `y` at line 3 column 1"},
      // Refused at the closing quote of the repeated key, before its colon and value.
      {R"({"x": 1, "x": "a", "y": 2})", "duplicate field `x` at line 1 column 12"},
      {R"({"x": 1, "x")", "duplicate field `x` at line 1 column 12"},
      {R"({"x": 1, "x" 5})", "duplicate field `x` at line 1 column 12"},
      {R"({"x": 1, "y": 2, "z": null})", "invalid type: null, expected f32 at line 1 column 26"},
      {R"({"x": 1, "y": 2, "w": 5})",
       "invalid type: integer `5`, expected a string at line 1 "
       "column 23"},
      {"[1]", "invalid length 1, expected struct Sample with 4 elements at line 1 column 3"},
      // z takes its default, w must be given in the array form.
      {"[1, 2]", "invalid length 3, expected struct Sample with 4 elements at line 1 column 6"},
      {"[1, 2, 3, null, 5]", "trailing characters at line 1 column 16"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {R"({"x": 1, "y": 2, "extra": [1,]})", "trailing comma at line 1 column 30"},
  };
  for (const BadInput& c : cases) EXPECT_EQ(error_of(parse_sample(c.text)), c.message) << c.text;
}

// read_plain_f32_record takes only the written form: the fields in their order, each a plain
// number. Otherwise it declines without consuming anything, and the caller falls back on the
// general reader. Both must agree wherever the plain reader accepts.
TEST(JsonReader, PlainNumberRecordsReadAsTheGeneralRecordReader) {
  static constexpr json::Field kFields[] = {{"x"}, {"y"}, {"w"}, {"h"}};
  static constexpr json::RecordInfo kRecord{"struct Rect", kFields};
  struct Case {
    std::string text;
    bool plain;  // the written form, which the plain reader takes
  };
  // A declined text need not be wrong. Reordered fields, an extra member, an escaped key or the
  // array form are left to the general reader, which reads them, while the broken texts are left
  // to it for their error message.
  const Case cases[] = {
      {R"({"x": 1, "y": 2.5, "w": -3e2, "h": 0.1})", true},
      {R"({"x":1,"y":2,"w":3,"h":4} )", true},
      {"{\n  \"x\": 12.75,\n  \"y\": -0.5,\n  \"w\": 1E3,\n  \"h\": 7\n}", true},
      {R"({"y": 2, "x": 1, "w": 3, "h": 4})", false},
      {R"({"x": 1, "y": 2, "w": 3})", false},
      {R"({"xw": 1, "y": 2, "w": 3, "h": 4})", false},
      {R"({"x": 1, "y": 2, "w": 3, "h": 4, "extra": 5})", false},
      {R"({"x": 1, "x": 2, "w": 3, "h": 4})", false},
      {R"({"x": 1, "y": -0, "w": 3, "h": 4})", false},
      {R"({"x": 1e39, "y": 1e-50, "w": 3.4028235677973366e38, "h": 123456789012345678901})", false},
      {R"({"x": 1, "y": "2", "w": 3, "h": 4})", false},
      {R"({"\u0078": 1, "y": 2, "w": 3, "h": 4})", false},
      {R"({"x": 1, "y": 2, "w": 3, "h": 4)", false},
      {R"({"x": 1 "y": 2, "w": 3, "h": 4})", false},
      {R"({"x": 1.5x, "y": 2, "w": 3, "h": 4})", false},
      {R"({"x": 01, "y": 2, "w": 3, "h": 4})", false},
      {"[1, 2, 3, 4]", false},
      {R"(  {"x": 1, "y": 2, "w": 3, "h": 4,})", false},
  };
  // The values of both readers, bit for bit, or the general reader's error.
  const auto general = [&](json::Reader& r) -> vx::Result<std::vector<std::uint32_t>> {
    // Starting from NaN makes a field that was not stored stand out, since no JSON number reads as
    // NaN.
    float v[4] = {NAN, NAN, NAN, NAN};
    auto status = json::read_record(r, kRecord, [&](std::size_t i, json::Reader& fr) -> vx::Status {
      v[i] = VX_TRY(fr.read_f32());
      return {};
    });
    if (!status) return std::unexpected(status.error());
    std::vector<std::uint32_t> bits;
    for (float f : v) bits.push_back(std::bit_cast<std::uint32_t>(f));
    return bits;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Two separate readers on the same text, so that consuming with one does not move the other.
    json::Reader slow(c.text);
    const auto expected = general(slow);
    json::Reader fast(c.text);
    float v[4] = {NAN, NAN, NAN, NAN};
    // One target per field, in the order of the record's table; the plain reader stores through
    // these pointers.
    float* const slots[] = {&v[0], &v[1], &v[2], &v[3]};
    ASSERT_EQ(json::read_plain_f32_record(fast, kRecord, slots), c.plain);
    if (c.plain) {
      ASSERT_TRUE(expected) << expected.error().message();
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v[i]), (*expected)[i]) << i;
      }
      // The end position must agree too, because whatever follows the record is read from there.
      EXPECT_EQ(fast.position().column, slow.position().column);
      EXPECT_EQ(fast.position().line, slow.position().line);
      continue;
    }
    // Declined: nothing consumed or stored, and the general reader then gives its own answer.
    EXPECT_EQ(fast.position().column, 0u);
    for (float f : v) EXPECT_TRUE(std::isnan(f));
    // Continues with the very reader that was declined. If the attempt had moved it or changed its
    // state, the value or the error would differ from that of the fresh reader.
    const auto after = general(fast);
    EXPECT_EQ(error_of(after), error_of(expected));
    // The errors have been compared already, so the values are looked at only when both reads
    // succeeded.
    if (after && expected) {
      EXPECT_EQ(*after, *expected);
    }
  }
  // The record counts as a nesting level: inside 126 arrays it is read, inside 127 refused.
  for (const int depth : {126, 127}) {
    const std::string text = std::string(static_cast<std::size_t>(depth), '[') +
                             R"({"x": 1, "y": 2, "w": 3, "h": 4})" +
                             std::string(static_cast<std::size_t>(depth), ']');
    json::Reader slow(text);
    json::Reader fast(text);
    // Opens the surrounding arrays by hand to use up nesting levels. At depth 126 the record is
    // level 127, the last allowed; at depth 127 it would be level 128.
    for (int i = 0; i < depth; ++i) {
      ASSERT_TRUE(slow.begin_array());
      ASSERT_TRUE(fast.begin_array());
    }
    const auto expected = general(slow);
    float v[4] = {};
    float* const slots[] = {&v[0], &v[1], &v[2], &v[3]};
    // The plain reader does not report the limit itself. It declines, and the general reader gives
    // the error at the brace in column 128.
    EXPECT_EQ(json::read_plain_f32_record(fast, kRecord, slots), depth == 126);
    EXPECT_EQ(error_of(expected),
              depth == 126 ? "" : "recursion limit exceeded at line 1 column 128");
  }
}

// The member goes past the limit of 127 levels, but it is unknown and therefore skipped, and the
// field after it must still be read.
TEST(JsonReader, AValueNested200DeepInAnUnknownMemberIsSkipped) {
  const std::string deep = std::string(200, '[') + "{\"k\": [1, 2]}" + std::string(200, ']');
  auto s = parse_sample(R"({"x": 1, "unknown": )" + deep + R"(, "y": 2})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->y, 2.0f);
}

// The position of a name is the variant number that read_shape branches on: 0 for circle, 1 for
// square, 2 for star.
constexpr std::string_view kShapeNames[] = {"circle", "square", "star"};
constexpr json::TaggedInfo kShape{"Shape", "type", kShapeNames};
// A field given by name alone is required, as the "missing field `size`" case shows.
constexpr json::Field kSizeFields[] = {{"size"}};
constexpr json::RecordInfo kCircle{"struct variant Shape::Circle", kSizeFields};

// circle: {size}; square: {size}; star: no fields.
vx::Result<float> read_shape(json::Reader& reader) {
  // The value is read through once to find the tag, which may come last, and the other members are
  // kept. The callback then gets the variant number and those members without the tag.
  return json::read_tagged<float>(
      reader, kShape, [](std::size_t variant, const json::Value& rest) -> vx::Result<float> {
        // The variant without fields. As visit_unit is used here, members of an object are ignored
        // whatever they hold, but surplus elements of an array are an error.
        if (variant == 2) {
          VX_TRY_VOID(json::content::visit_unit(rest));
          return -1.0f;
        }
        float size = 0;
        VX_TRY_VOID(json::content::read_record(
            rest, kCircle, [&](std::size_t, const json::Value& v) -> vx::Status {
              size = VX_TRY(json::content::read_f32(v));
              return {};
            }));
        // A square returns ten times its size, so that a test can see from the number alone which
        // variant was taken: size 2 gives 2 for a circle and 20 for a square.
        return variant == 0 ? size : size * 10;
      });
}

vx::Result<float> parse_shape(std::string_view text) {
  return json::parse_whole(text, read_shape);
}

// The tag may stand first, last, or as the first element of an array, and its key may be written
// with escapes. "Type" with a capital is just another unknown member.
TEST(JsonReader, TaggedValuesTakeTheTagAnywhere) {
  EXPECT_EQ(*parse_shape(R"({"type": "circle", "size": 2})"), 2.0f);
  EXPECT_EQ(*parse_shape(R"({"size": 2, "other": {"x": [1]}, "type": "square"})"), 20.0f);
  EXPECT_EQ(*parse_shape(R"(["square", 3])"), 30.0f);
  EXPECT_EQ(*parse_shape(R"({"type": "star", "size": "ignored", "more": [[]]})"), -1.0f);
  EXPECT_EQ(*parse_shape(R"(["star"])"), -1.0f);
  EXPECT_EQ(*parse_shape(R"({"Type": "x", "\u0074ype": "circle", "size": 1})"), 1.0f);
}

// In the array form the length counts only the elements after the tag: ["circle"] has length 0 and
// ["star", 1] has length 1. A repeated tag is refused at the closing quote of its key, before the
// value is looked at.
TEST(JsonReader, TaggedValueFailuresGiveTheExactMessages) {
  const BadInput cases[] = {
      {R"({"size": 2})", "missing field `type` at line 1 column 11"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"type": "circle", "type": "circle"})", "duplicate field `type` at line 1 column 25"},
      {R"({"type": "circle", "type")", "duplicate field `type` at line 1 column 25"},
      {R"({"type": 1, "size": 2})",
       "invalid type: integer `1`, expected variant identifier at "
       "line 1 column 10"},
      {R"({"type": "Circle"})",
       "unknown variant `Circle`, expected one of `circle`, `square`, "
       "`star` at line 1 column 17"},
      {R"("circle")",
       "invalid type: string \"circle\", expected internally tagged enum Shape at "
       "line 1 column 8"},
      // Second-pass errors stand just after the whole value, whatever member holds them.
      {R"({"size": "big", "type": "circle"})",
       "invalid type: string \"big\", expected f32 at "
       "line 1 column 33"},
      {"{\"type\": \"circle\"\n}", "missing field `size` at line 2 column 1"},
      {R"({"type": "circle", "size": 1, "size": 2})",
       "duplicate field `size` at line 1 column "
       "40"},
      {R"(["circle"])",
       "invalid length 0, expected struct variant Shape::Circle with 1 element "
       "at line 1 column 10"},
      {R"(["circle", 1, 2])",
       "invalid length 2, expected 1 element in sequence at line 1 column "
       "16"},
      {R"(["star", 1])", "invalid length 1, expected 0 elements in sequence at line 1 column 11"},
      // Broken text among the kept members fails in the first pass, where it stands.
      {R"({"size": [1,], "type": "circle"})", "trailing comma at line 1 column 13"},
  };
  for (const BadInput& c : cases) EXPECT_EQ(error_of(parse_shape(c.text)), c.message) << c.text;
}

// A tagged value has to keep its other members, so their depth counts. The text before the arrays
// is 25 bytes long and the object is level 1, so the 127th bracket, at column 25 + 127 = 152,
// opens level 128. The record below skips the same arrays as an unknown member and succeeds.
TEST(JsonReader, KeptMembersCountAgainstTheNestingBudgetButSkippedOnesDoNot) {
  const std::string deep = nested_arrays(130);
  EXPECT_EQ(error_of(parse_shape(R"({"type": "star", "deep": )" + deep + "}")),
            "recursion limit exceeded at line 1 column 152");
  EXPECT_TRUE(parse_sample(R"({"x": 1, "y": 2, "deep": )" + deep + "}"));
}

constexpr std::string_view kCaptureNames[] = {"region", "window", "fullscreen"};

// Returns the position of the name in kCaptureNames, so "window" gives 1.
vx::Result<std::size_t> parse_name(std::string_view text) {
  return json::parse_whole(text, [](json::Reader& r) { return r.read_name(kCaptureNames); });
}

// A name may be a bare string or the only key of an object whose value is null. An unknown name is
// refused at the closing quote of the key, and a second member at the comma before it.
TEST(JsonReader, EnumerationsReadFromTheText) {
  EXPECT_EQ(*parse_name(R"("window")"), 1u);
  EXPECT_EQ(*parse_name(R"({"window": null})"), 1u);
  EXPECT_EQ(*parse_name(R"( { "fullscreen" : null } )"), 2u);
  const BadInput cases[] = {
      {R"("Region")",
       "unknown variant `Region`, expected one of `region`, `window`, "
       "`fullscreen` at line 1 column 8"},
      {R"({"window": {}})", "invalid type: map, expected unit at line 1 column 12"},
      {R"({"window": null, "region": null})", "expected value at line 1 column 16"},
      {R"({"window": null)", "EOF while parsing an object at line 1 column 15"},
      {R"({"nope": null})",
       "unknown variant `nope`, expected one of `region`, `window`, "
       "`fullscreen` at line 1 column 7"},
      {"5", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"[\"region\"]", "expected value at line 1 column 1"},
      {"{}", "expected value at line 1 column 2"},
  };
  for (const BadInput& c : cases) EXPECT_EQ(error_of(parse_name(c.text)), c.message) << c.text;
}

// The calls must come in this order: read_enum_head stops in front of the content, the caller
// reads the content, and end_enum_object then takes the closing brace.
TEST(JsonReader, ExternallyTaggedMessagesLeaveTheContentToTheCaller) {
  constexpr std::string_view kReplies[] = {"Cancelled", "Error"};
  json::Reader r(R"({"Error": "no screen"})");
  auto head = r.read_enum_head(kReplies);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->variant, 1u);
  EXPECT_TRUE(head->has_content);
  EXPECT_EQ(*r.read_string(), "no screen");
  EXPECT_TRUE(r.end_enum_object());
  EXPECT_TRUE(r.finish());

  // A bare string has no content and no object to close, so has_content tells the caller to leave
  // out both of those steps.
  json::Reader bare(R"("Cancelled")");
  auto unit = bare.read_enum_head(kReplies);
  ASSERT_TRUE(unit);
  EXPECT_FALSE(unit->has_content);

  // Only a closing brace may follow the content, so a second member fails at its comma, in column
  // 14.
  json::Reader extra(R"({"Error": "x", "Error": "y"})");
  ASSERT_TRUE(extra.read_enum_head(kReplies));
  ASSERT_TRUE(extra.read_string());
  EXPECT_EQ(error_of(extra.end_enum_object()), "expected value at line 1 column 14");
}

// These readers work on a kept value and no longer know the text, so their messages carry no
// position. Their rules also differ in places from those for reading the text directly.
TEST(JsonReader, ContentReadersFollowTheBufferedRules) {
  auto value = [](std::string_view text) { return *buffer_whole(text); };
  constexpr std::string_view kAlign[] = {"top", "middle", "bottom"};
  EXPECT_EQ(*json::content::read_name(value(R"("middle")"), kAlign), 1u);
  EXPECT_EQ(*json::content::read_name(value(R"({"middle": null})"), kAlign), 1u);
  // An empty object passes as the unit content here, while read_name on the text refuses the same
  // form with "invalid type: map, expected unit".
  EXPECT_EQ(*json::content::read_name(value(R"({"middle": {}})"), kAlign), 1u);
  EXPECT_EQ(error_of(json::content::read_name(value("{}"), kAlign)),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of(json::content::read_name(value(R"({"top": null, "middle": null})"), kAlign)),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of(json::content::read_name(value("1"), kAlign)),
            "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(error_of(json::content::read_name(value(R"({"center": 1})"), kAlign)),
            "unknown variant `center`, expected one of `top`, `middle`, `bottom`");
  EXPECT_EQ(error_of(json::content::read_name(value(R"({"top": 1})"), kAlign)),
            "invalid type: integer `1`, expected unit");
  // With two names the message joins them with "or"; with three it lists them after "one of".
  constexpr std::string_view kTwo[] = {"text", "image"};
  EXPECT_EQ(error_of(json::content::read_name(value(R"("x")"), kTwo)),
            "unknown variant `x`, expected `text` or `image`");

  EXPECT_EQ(*json::content::read_u32(value("7")), 7u);
  EXPECT_EQ(error_of(json::content::read_u32(value("7.0"))),
            "invalid type: floating point `7.0`, expected u32");
  EXPECT_EQ(error_of(json::content::read_u32(value("-1"))),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(error_of(json::content::read_u32(value("4294967296"))),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(*json::content::read_f32(value("7")), 7.0f);
  EXPECT_EQ(error_of(json::content::read_bool(value("1"))),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(error_of(json::content::read_string_list(value("{}"))),
            "invalid type: map, expected a sequence");
}

// Buffered tags may be given as a variant number, which read_tagged on the text refuses. The
// number must be a non-negative integer: 3 is out of range for three names, while -1 and 1.0 are
// not accepted as identifiers at all.
TEST(JsonReader, NestedTagsMayGiveTheVariantPosition) {
  auto tagged = [](std::string_view text) {
    return json::content::read_tagged(*buffer_whole(text), kShape);
  };
  EXPECT_EQ(tagged(R"({"size": 1, "type": 1})")->variant, 1u);
  EXPECT_EQ(tagged(R"([2])")->variant, 2u);
  EXPECT_EQ(error_of(tagged(R"({"type": 3})")),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  EXPECT_EQ(error_of(tagged(R"({"type": -1})")),
            "invalid type: integer `-1`, expected variant identifier");
  EXPECT_EQ(error_of(tagged(R"({"type": 1.0})")),
            "invalid type: floating point `1.0`, expected variant identifier");
  EXPECT_EQ(error_of(tagged(R"({"type": "star", "type": "star"})")), "duplicate field `type`");
  EXPECT_EQ(error_of(tagged("[]")), "missing field `type`");
  EXPECT_EQ(error_of(tagged("false")),
            "invalid type: boolean `false`, expected internally "
            "tagged enum Shape");
  // The tag stands between two members, to show that it is taken out and the others keep their
  // order.
  auto rest = tagged(R"({"a": 1, "type": "circle", "b": [2]})");
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->rest.members().size(), 2u);
  EXPECT_EQ(rest->rest.members()[0].key(), "a");
  EXPECT_EQ(rest->rest.members()[1].key(), "b");
}

// Bytes the heap holds now (small blocks and mapped ones).
std::size_t heap_in_use() {
  // mallinfo2 belongs to glibc and counts for the whole process, so only the difference between
  // two readings taken close together means anything.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Limits the memory that buffering may use by measuring the heap before and after. The text is
// built before the first reading and so is not part of the difference.
TEST(JsonReader, KeptValuesCostASmallMultipleOfTheirText) {
  // A pen of 100,000 points and an unknown member of 200,000 numbers, compact as written.
  std::string pen = R"({"type":"circle","points":[)";
  for (int i = 0; i < 100'000; ++i) {
    // Doubled braces print as one, so the second point, with i at 1, is written
    // ,{"x":1.25,"y":1.5}. No blanks are added, which keeps the text short and makes the bound
    // tighter.
    pen += fmt::format(R"({}{{"x":{}.25,"y":{}.5}})", i ? "," : "", i % 997, i % 89);
  }
  pen += R"(],"extra":[)";
  for (int i = 0; i < 200'000; ++i) pen += fmt::format("{}{}.5", i ? "," : "", i % 1000);
  pen += "]}";

  const std::size_t before = heap_in_use();
  // The reader lives only inside this lambda, so whatever memory it may hold is released before
  // the second reading and only the result is counted.
  auto tagged = [&] {
    json::Reader reader(pen);
    return json::read_tagged_parts(reader, kShape);
  }();
  ASSERT_TRUE(tagged) << tagged.error().message();
  const std::size_t kept = heap_in_use() - before;
  EXPECT_LT(kept, 5 * pen.size()) << kept << " bytes kept for " << pen.size() << " bytes of text";
  ASSERT_EQ(tagged->rest.members().size(), 2u);
  EXPECT_EQ(tagged->rest.members()[0].value.items().size(), 100'000u);

  // A nested tagged value (here the same text kept whole) views the members it came from
  // instead of copying them.
  json::Reader again(pen);
  const auto whole = again.buffer_value();
  ASSERT_TRUE(whole) << whole.error().message();
  // Taken after the value has been buffered, so that the next difference holds only what
  // read_tagged itself adds.
  const std::size_t held = heap_in_use();
  const auto nested = json::content::read_tagged(*whole, kShape);
  ASSERT_TRUE(nested) << nested.error().message();
  // The text is over two million bytes long, so copying the members would go far beyond this small
  // allowance.
  EXPECT_LT(heap_in_use() - held, 4096u);
  EXPECT_EQ(nested->rest.members()[1].value.items().size(), 200'000u);
}

// Reading the text stops at the comma before a surplus element with "trailing characters". Here
// the full length is known and is reported, but only after the fields have been read, so the wrong
// kind of the fourth element is reported ahead of the fifth being too many.
TEST(JsonReader, BufferedRecordsReportSurplusElementsAfterReadingAllFields) {
  static constexpr json::Field kRect[] = {{"x"}, {"y"}, {"w"}, {"h"}};
  static constexpr json::RecordInfo kRectInfo{"struct Rect", kRect};
  // Adds the fields up so that a single number shows that each was read once: 1 + 2 + 30 + 40 =
  // 73, in either form and any order. The unknown "X" must not add its 5.
  auto read_rect = [&](std::string_view text) {
    float sum = 0;
    auto status = json::content::read_record(*buffer_whole(text), kRectInfo,
                                             [&](std::size_t, const json::Value& v) -> vx::Status {
                                               sum += VX_TRY(json::content::read_f32(v));
                                               return {};
                                             });
    return status ? vx::Result<float>(sum) : std::unexpected(status.error());
  };
  EXPECT_EQ(*read_rect("[1, 2, 30, 40]"), 73.0f);
  EXPECT_EQ(*read_rect(R"({"h": 40, "x": 1, "X": 5, "y": 2, "w": 30})"), 73.0f);
  EXPECT_EQ(error_of(read_rect("[1, 2, 3]")),
            "invalid length 3, expected struct Rect with 4 elements");
  EXPECT_EQ(error_of(read_rect("[1, 2, 3, 4, 5]")),
            "invalid length 5, expected 4 elements in sequence");
  EXPECT_EQ(error_of(read_rect("[1, 2, 3, \"a\", 5]")), "invalid type: string \"a\", expected f32");
  EXPECT_EQ(error_of(read_rect(R"({"w": 30, "h": 40})")), "missing field `x`");
  // The repeated key is refused before its value is read, otherwise the message would complain
  // about the string "a".
  EXPECT_EQ(error_of(read_rect(R"({"x": 1, "x": "a", "y": 2, "w": 3, "h": 4})")),
            "duplicate field `x`");
  EXPECT_EQ(error_of(read_rect(R"("rect")")),
            "invalid type: string \"rect\", expected struct Rect");
}

}  // namespace
