/*
 * Pins down the exact text the JSON writer produces and reads much of it back through json::Reader
 * as a second check. The float tests hold format_f32 against a fixed table, the reader and
 * std::to_chars, which serves as an independent source of shortest digits. The escape tests call
 * append_escaped directly and then compare it with what a Writer gives. The other tests drive a
 * Writer through its begin, key, value and end calls, then move it into finish, which yields
 * either the whole text or an error. Both random generators have fixed seeds, so a failing value
 * comes up again on the next run.
 */
#include "core/json/writer.hpp"

#include "base/utf8.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/reader.hpp"

namespace json = vx_core::json;

namespace {

std::string f32_text(float value) {
  return json::format_f32(value).value_or("<none>");
}

TEST(JsonWriter, FloatsTakeTheirShortestFormLaidOutAsFixed) {
  struct Case {
    float value;
    const char* text;
  };
  // The rows hold both ends of the positional layout: 1e12 is written out while 1e13 takes an
  // exponent, and 0.000001 stays positional while 0.0000001 becomes 1e-7. 4294967040 prints as
  // 4294967000.0 because floats just below 2^32 are 256 apart, so the seven digits 4294967 already
  // single it out and zeros fill the remaining places.
  const Case cases[] = {
      {1.0f, "1.0"},
      {100.0f, "100.0"},
      {24.0f, "24.0"},
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {12.25f, "12.25"},
      {16777216.0f, "16777216.0"},
      {16777215.0f, "16777215.0"},
      {-16777215.0f, "-16777215.0"},
      {16777218.0f, "16777218.0"},
      {8388607.5f, "8388607.5"},
      {10000000.0f, "10000000.0"},
      {-7.0f, "-7.0"},
      {4294967040.0f, "4294967000.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {1.5e13f, "1.5e+13"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {0.00000015f, "1.5e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-2.5f, "-2.5"},
      {-1e20f, "-1e+20"},
      {123456.79f, "123456.79"},
      {1.0000001f, "1.0000001"},
  };
  // Comparing text makes the sign of -0.0 count; as floats, -0.0f and 0.0f are equal.
  for (const Case& c : cases) EXPECT_EQ(f32_text(c.value), c.text) << c.text;
  // JSON has no number for NaN or the infinities, so the result is empty and the caller has to
  // decide what to write.
  EXPECT_FALSE(json::format_f32(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(json::format_f32(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(json::format_f32(-std::numeric_limits<float>::infinity()));
}

TEST(JsonWriter, FloatTextReadsBackToTheSameBitsAndIsShortest) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::uint32_t> bits;
  // The shift by 6 keeps the sign and leaves -33554432 to 33554431, so whole numbers fall on both
  // sides of 2^24, beyond which the cast to float may round.
  for (int i = 0; i < 200000; ++i) {
    // Every other value a whole number around the range where every integer is a float.
    const float value = i % 2 == 0 ? std::bit_cast<float>(bits(rng))
                                   : static_cast<float>(static_cast<std::int32_t>(bits(rng)) >> 6);
    // Random bit patterns with all exponent bits set are NaN or infinite and have no text to read
    // back.
    if (!std::isfinite(value)) continue;
    const std::string text = f32_text(value);
    json::Reader reader(text);
    auto back = reader.read_f32();
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value)) << text;
    // No float needs more than 9 significant digits.
    std::string digits;
    // Without an exponent, find gives npos and substr takes the whole text; with one, the
    // exponent's own digits stay out of the count.
    for (char c : text.substr(0, text.find('e'))) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    // Zeros at both ends only place the decimal point: 100.0 gives the digits 1000, so first and
    // last are both 0 and n is 1. For zero itself both searches give npos and n still comes out as
    // 1, which skips the shortness check.
    const std::size_t first = digits.find_first_not_of('0');
    const std::size_t last = digits.find_last_not_of('0');
    const std::size_t n = last - first + 1;
    ASSERT_LE(n, 9u) << text;
    // Shortest: the nearest text of one digit fewer reads back to another float.
    if (n > 1) {
      char buf[64];
      // Scientific form has one digit before the point, so a precision of n - 2 gives n - 1
      // significant digits. For 1.0000001, n is 8 and the text becomes 1.000000e+00, which reads
      // back as 1.0, a different float.
      auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                               static_cast<int>(n - 2))
                     .ptr;
      float shorter = 0;
      std::from_chars(buf, end, shorter);
      ASSERT_NE(std::bit_cast<std::uint32_t>(shorter), std::bit_cast<std::uint32_t>(value))
          << text << " vs " << std::string(buf, end);
    }
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
      // The exponent form carries no padding: 1e+20 passes, 1.0e+20 would fail here.
      ASSERT_NE(text[e - 1], '0') << text;
    }
  }
}

// Fractions from 0.001 up to 2^24 are written positionally; their digits must be the ones of
// the general shortest-digits search, which std::to_chars gives in fixed form. The cases sit
// where a short path goes wrong: powers of two (whose gap below is half the gap above), the
// neighbours of short decimals, the ends of the range and floats of one binary decimal.
TEST(JsonWriter, FixedFractionsHaveTheDigitsOfTheShortestSearch) {
  std::vector<float> values = {0.001f,      0.0010000001f, 0.1f,        0.2f,        0.3f,
                               1.1f,        2.675f,        8388607.5f,  4194303.75f, 16777215.5f,
                               0.00099999f, 1234.5677f,    0.33333334f, 123456.79f,  9.999999f};
  // 2^-9 is the lowest power of two above 0.001 and 2^23 the highest below 2^24. From 2^0 up the
  // power itself is whole and is skipped further down, but its lower neighbour still has a
  // fraction, such as 8388607.5 below 2^23.
  for (int e = -9; e < 24; ++e) {
    const float power = std::ldexp(1.0f, e);
    values.insert(values.end(),
                  {power, std::nextafter(power, 0.0f), std::nextafter(power, 1e9f), power * 1.5f});
  }
  // A product such as 8 * 0.1 lies at or beside a short decimal, while the floats next to it may
  // need many more digits.
  for (float step : {0.1f, 0.01f, 0.001f, 0.37f, 1.25f}) {
    for (int i = 1; i < 2000; i += 7) {
      const float v = static_cast<float>(i) * step;
      values.insert(values.end(), {v, std::nextafter(v, 0.0f), std::nextafter(v, 1e9f)});
    }
  }
  std::mt19937 rng(20261216);
  // Positive floats sort in the same order as their bit patterns, so a draw between the two
  // patterns stays inside the range and reaches small and large exponents alike. Both bounds are
  // inclusive, so 2^24 itself can come up.
  std::uniform_int_distribution<std::uint32_t> bits(std::bit_cast<std::uint32_t>(0.001f),
                                                    std::bit_cast<std::uint32_t>(16777216.0f));
  for (int i = 0; i < 100000; ++i) values.push_back(std::bit_cast<float>(bits(rng)));
  for (const float v : values) {
    // Whole values are left out because std::to_chars writes 2 where format_f32 writes 2.0. The
    // range test drops list entries such as 0.00099999.
    if (v < 0.001f || v >= 16777216.0f || v == std::trunc(v)) continue;
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
    // The hexfloat output shows the exact value of a failing float, which a rounded decimal could
    // hide.
    ASSERT_EQ(f32_text(v), std::string(buf, end)) << std::hexfloat << v;
    ASSERT_EQ(f32_text(-v), fmt::format("-{}", std::string_view(buf, end))) << std::hexfloat << v;
  }
}

TEST(JsonWriter, NonFiniteFloatsRefuseTheTextInsteadOfWritingNull) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    json::Writer w(json::Layout::compact);
    w.begin_object();
    // The bad value marks the writer as failed; closing the object afterwards is still allowed and
    // does not clear the failure.
    json::write_f32_field(w, "rotation", bad);
    w.end_object();
    EXPECT_TRUE(w.failed());
    auto text = std::move(w).finish();
    ASSERT_FALSE(text);
    // The message must name the key, so that a failure deep in a large document can be traced to
    // its field.
    EXPECT_NE(text.error().message().find("`rotation`"), std::string::npos)
        << text.error().message();
  }
  // finite_or lets a caller choose a substitute beforehand; a finite value passes through
  // unchanged.
  EXPECT_EQ(json::finite_or(std::numeric_limits<float>::quiet_NaN(), 1.0f), 1.0f);
  EXPECT_EQ(json::finite_or(2.0f, 1.0f), 2.0f);
}

TEST(JsonWriter, UnbalancedOrRefusedTextIsNeverHandedOut) {
  json::Writer open(json::Layout::pretty);
  open.begin_object();
  EXPECT_FALSE(std::move(open).finish());

  // The second end_array has no array left to close, and finish reports that even though nothing
  // remains open.
  json::Writer closed(json::Layout::pretty);
  closed.begin_array();
  closed.end_array();
  closed.end_array();
  EXPECT_FALSE(std::move(closed).finish());

  json::Writer refused(json::Layout::compact);
  refused.begin_object();
  // The nesting here is balanced, so the refusal alone makes finish fail, and it hands back the
  // caller's message unchanged.
  refused.refuse(vx::Error("path contains invalid UTF-8 characters"));
  refused.end_object();
  auto text = std::move(refused).finish();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "path contains invalid UTF-8 characters");
}

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a\"b\\c\td\x01\xc3\xa9", R"("a\"b\\c\td\u0001é")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"\x1f\x7f/", "\"\\u001f\x7f/\""},
      {std::string("\0", 1), R"("\u0000")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      // Invalid UTF-8 becomes U+FFFD, so the text stays readable.
      {"a\xffz", "\"a\xef\xbf\xbdz\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    std::string out;
    json::append_escaped(out, c.in);
    EXPECT_EQ(out, c.out);
    json::Reader reader(out);
    auto back = reader.read_string();
    ASSERT_TRUE(back) << back.error().message();
    // Replaced bytes cannot be recovered, so only valid input has to read back to itself.
    if (vx::utf8::valid(c.in)) {
      EXPECT_EQ(*back, c.in);
    }
  }
  // c0 af is an overlong encoding of the slash, which UTF-8 forbids; e2 82 ac is the shortest form
  // of the euro sign.
  EXPECT_FALSE(vx::utf8::valid("\xc0\xaf"));
  EXPECT_TRUE(vx::utf8::valid("\xe2\x82\xac"));
}

// Long strings are escaped in pieces: the text is the same as escaping them character by
// character, with a four-byte character and escapes across every piece boundary, a piece that
// escapes all of its bytes, and an escape at each byte of an eight-byte word.
TEST(JsonWriter, LongStringsEscapeAsTheirCharactersDo) {
  std::vector<std::string> texts;
  // With 4093 the four-byte character fills bytes 4093 to 4096 and straddles offset 4096; with
  // 4096 it starts right there, and with 8190 it straddles 8192.
  for (std::size_t at : {4093u, 4094u, 4095u, 4096u, 8190u}) {
    std::string t(at, 'a');
    t += "\xf0\x9f\x98\x80\x01\"" + std::string(5000, 'b');
    texts.push_back(t);
  }
  texts.push_back(std::string(9000, '\x01'));
  for (std::size_t k = 0; k < 8; ++k)
    texts.push_back(std::string(k, 'c') + '\n' + std::string(20, 'c'));
  for (const std::string& text : texts) {
    std::string want = "\"";
    for (std::size_t i = 0; i < text.size();) {
      // Stepping by 4 or 1 is enough because these texts hold only ASCII and one four-byte
      // character; a two- or three-byte character would be cut apart and replaced.
      const std::size_t n = static_cast<unsigned char>(text[i]) >= 0xf0 ? 4 : 1;
      std::string one;
      json::append_escaped(one, std::string_view(text).substr(i, n));
      // Each small result brings its own pair of quotes, which are cut off before joining.
      want += one.substr(1, one.size() - 2);
      i += n;
    }
    want += '"';
    std::string out;
    json::append_escaped(out, text);
    EXPECT_EQ(out, want) << text.size();
    json::Writer w(json::Layout::compact);
    w.string(text);
    auto written = std::move(w).finish();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, want) << text.size();
  }
}

// Deep nesting: the indentation and separators stay right past the levels that one constant
// run of blanks covers.
TEST(JsonWriter, PrettyLayoutIndentsEveryLevelOfDeepNesting) {
  for (const std::size_t depth : {std::size_t{3}, std::size_t{127}, std::size_t{200}}) {
    json::Writer w(json::Layout::pretty);
    for (std::size_t k = 0; k < depth; ++k) {
      w.begin_array();
      w.u64(k);
    }
    for (std::size_t k = 0; k < depth; ++k) w.end_array();
    std::string want;
    // Each level holds its number and then the next array, so a depth of 2 gives "[\n  0,\n  [\n
    // 1\n  ]\n]". The closing loop runs from the innermost level outwards, with an empty string
    // padded to 2 * k blanks.
    for (std::size_t k = 0; k < depth; ++k) {
      if (k > 0) want += ",\n" + std::string(2 * k, ' ');
      want += "[\n" + std::string(2 * (k + 1), ' ') + std::to_string(k);
    }
    for (std::size_t k = depth; k-- > 0;) want += fmt::format("\n{:{}}]", "", 2 * k);
    auto text = std::move(w).finish();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, want) << depth;
  }
}

TEST(JsonWriter, TextGrowingFarPastItsReserveKeepsEveryByte) {
  // About 12 MB: the buffer doubles many times from one byte and passes the size from which it
  // asks for huge pages; a writer that reserved it all gives the same text.
  constexpr int kCount = 400'000;
  std::string want = "[";
  for (int i = 0; i < kCount; ++i) {
    want += fmt::format("{}\n  {{\n    \"name\": \"entry \\\"{}\\\"\",\n    \"size\": {}.5\n  }}",
                        i > 0 ? "," : "", i, i % 1000);
  }
  want += "\n]";
  for (const std::size_t reserve : {std::size_t{1}, want.size() + 1}) {
    json::Writer w(json::Layout::pretty, reserve);
    w.begin_array();
    for (int i = 0; i < kCount; ++i) {
      w.begin_object();
      json::write_string_field(w, "name", fmt::format("entry \"{}\"", i));
      // Halves up to 999.5 are exact in a float, so the expected text can simply append .5 to the
      // whole number.
      json::write_f32_field(w, "size", static_cast<float>(i % 1000) + 0.5f);
      w.end_object();
    }
    w.end_array();
    const auto text = std::move(w).finish();
    ASSERT_TRUE(text) << reserve;
    // Checking the size first and comparing inside EXPECT_TRUE keeps a failure from printing both
    // huge strings.
    ASSERT_EQ(text->size(), want.size()) << reserve;
    EXPECT_TRUE(*text == want) << reserve;
  }
}

TEST(JsonWriter, PrettyLayoutMatchesTheSettingsExample) {
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("themes");
  w.begin_array();
  w.begin_object();
  json::write_string_field(w, "name", "Basic");
  const std::string colors[] = {"#EF3B2D", "#FFE12B"};
  json::write_string_list_field(w, "colors", colors);
  w.end_object();
  w.end_array();
  // Empty containers stay on one line as [] and {}, with no line break between the brackets.
  w.key("favorites");
  w.begin_array();
  w.end_array();
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(*std::move(w).finish(),
            "{\n"
            "  \"themes\": [\n"
            "    {\n"
            "      \"name\": \"Basic\",\n"
            "      \"colors\": [\n"
            "        \"#EF3B2D\",\n"
            "        \"#FFE12B\"\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"favorites\": [],\n"
            "  \"empty\": {}\n"
            "}");
}

void write_sample(json::Writer& w) {
  w.begin_object();
  json::write_tag_field(w, "type", "solid");
  json::write_string_field(w, "color", "#FFFFFF");
  json::write_u64_field(w, "id", std::numeric_limits<std::uint64_t>::max());
  json::write_i32_field(w, "x", -5);
  json::write_u32_field(w, "n", 0);
  json::write_bool_field(w, "on", true);
  // An absent optional is written as null, so the key stays in the text.
  json::write_opt_string_field(w, "url", std::nullopt);
  json::write_f32_field(w, "w", 3.0f);
  w.key("pts");
  w.begin_array();
  w.f32(0.1f);
  w.begin_array();
  w.end_array();
  w.null();
  w.end_array();
  w.end_object();
}

TEST(JsonWriter, CompactLayoutHasNoBlanksAndBothLayoutsReadTheSame) {
  json::Writer compact(json::Layout::compact);
  write_sample(compact);
  const std::string text = *std::move(compact).finish();
  EXPECT_EQ(text, R"({"type":"solid","color":"#FFFFFF","id":18446744073709551615,"x":-5,"n":0,)"
                  R"("on":true,"url":null,"w":3.0,"pts":[0.1,[],null]})");

  json::Writer pretty(json::Layout::pretty);
  write_sample(pretty);
  const std::string pretty_text = *std::move(pretty).finish();
  std::string stripped;
  bool in_string = false;
  for (char c : pretty_text) {
    // Flipping at each quote works because the sample has no escaped quotes; a string containing
    // one would throw the state off. Blanks inside strings are kept.
    if (c == '"') in_string = !in_string;
    if (in_string || (c != ' ' && c != '\n')) stripped.push_back(c);
  }
  EXPECT_EQ(stripped, text);
  EXPECT_EQ(pretty_text.back(), '}');
  EXPECT_EQ(pretty_text.find('\r'), std::string::npos);
  EXPECT_EQ(pretty_text.find(" \n"), std::string::npos);

  auto value = json::parse_whole(pretty_text, [](json::Reader& r) { return r.buffer_value(); });
  ASSERT_TRUE(value) << value.error().message();
  // Members are looked up by position, so write_sample must keep id third and x fourth. The
  // largest 64-bit value would round to 2^64 if it passed through a double.
  EXPECT_EQ(value->members()[2].value.u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(value->members()[3].value.i64(), -5);
}

}  // namespace
