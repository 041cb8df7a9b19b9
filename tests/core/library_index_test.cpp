// The index text: the exact pretty form of entries, defaults of absent keys, the array form and
// the errors that make the whole index unreadable.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "core/library/index.hpp"

namespace {

using namespace vx_core;
using namespace vx_core::library;

// Reading converts dates to the local zone: the tests fix it to one with summer time.
class LibraryIndex : public ::testing::Test {
 protected:
  // POSIX counts offsets west of Greenwich as positive, so CET-1 is one hour ahead of UTC. Summer
  // time starts on the last Sunday of March, so the sample dates of 5 March are at +01:00. tzset
  // makes the C library take up the changed variable.
  void SetUp() override {
    // The old value is copied into a string first, because setenv may change or free the storage
    // that getenv points to.
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // Empty when TZ was not set before the test, in which case TearDown removes the variable again
  // instead of setting it.
  std::optional<std::string> saved_tz_;
};

// Fills most fields with values other than their defaults and leaves window_title, url, flagged
// and name untouched, so both sides show up in the text. Dates are given as Unix seconds,
// nanoseconds and the offset from UTC in seconds; trashed is the same instant as created but at
// offset 0, which prints as 14:07:09Z.
LibraryItem sample() {
  LibraryItem item;
  item.id = "0123456789abcdef0123456789abcdef";
  item.file = "Captures/2026-03/0123456789abcdef0123456789abcdef.vxproj";
  item.kind = ItemKind::image;
  item.created = {1772719629, 0, 3600};  // 2026-03-05T15:07:09+01:00
  item.modified = {1772719629, 120'000'000, 3600};
  item.capture_type = CaptureType::window;
  item.app_name = "Code \"x\"";
  item.tags = {"Work", "a\\b"};
  item.pinned = true;
  item.width = 1920;
  item.height = 1080;
  item.duration_secs = 2.5f;
  item.trashed = DateTime{1772719629, 0, 0};
  return item;
}

// An empty result means the text was parsed; the expected errors are all non-empty, so an
// unexpected success fails the comparison.
std::string read_error(std::string_view text) {
  auto items = parse_index(text);
  return items ? "" : items.error().message();
}

// An entry in object form with every required key and the given extra members.
std::string entry(std::string_view extra = "") {
  // The extra text lands directly after the height, so it must bring its own leading comma, as in
  // ,"flagged":1. Doubled braces are literal ones to fmt, and the last three close the placeholder
  // and then the object.
  return fmt::format(
      R"({{"id":"a","file":"Captures/2026-03/a.vxproj","kind":"image",)"
      R"("created":"2026-03-05T15:07:09+01:00","modified":"2026-03-05T15:07:09+01:00",)"
      R"("width":4,"height":3{}}})",
      extra);
}

TEST_F(LibraryIndex, WritesTheExactForm) {
  // The second entry takes the opposite side of several fields: no tags, no trashed date, no app
  // name and a zero duration. Its name is present but empty, which must be written as "" and not
  // as null.
  LibraryItem plain = sample();
  plain.kind = ItemKind::gif;
  plain.tags.clear();
  plain.trashed.reset();
  plain.name = "";
  plain.app_name.reset();
  plain.duration_secs = 0.0f;
  const std::string expected = R"([
  {
    "id": "0123456789abcdef0123456789abcdef",
    "file": "Captures/2026-03/0123456789abcdef0123456789abcdef.vxproj",
    "kind": "image",
    "created": "2026-03-05T15:07:09+01:00",
    "modified": "2026-03-05T15:07:09.120+01:00",
    "capture_type": "window",
    "app_name": "Code \"x\"",
    "window_title": null,
    "url": null,
    "tags": [
      "Work",
      "a\\b"
    ],
    "flagged": false,
    "pinned": true,
    "width": 1920,
    "height": 1080,
    "duration_secs": 2.5,
    "trashed": "2026-03-05T14:07:09Z",
    "name": null
  },
  {
    "id": "0123456789abcdef0123456789abcdef",
    "file": "Captures/2026-03/0123456789abcdef0123456789abcdef.vxproj",
    "kind": "gif",
    "created": "2026-03-05T15:07:09+01:00",
    "modified": "2026-03-05T15:07:09.120+01:00",
    "capture_type": "window",
    "app_name": null,
    "window_title": null,
    "url": null,
    "tags": [],
    "flagged": false,
    "pinned": true,
    "width": 1920,
    "height": 1080,
    "duration_secs": 0.0,
    "trashed": null,
    "name": ""
  }
])";
  const std::vector<LibraryItem> items = {sample(), plain};
  EXPECT_EQ(index_to_text(items).value(), expected);
  EXPECT_EQ(index_to_text({}).value(), "[]");

  // Read back in the local zone (+01:00 in March), every field as written.
  auto back = parse_index(expected);
  ASSERT_TRUE(back) << back.error().message();
  std::vector<LibraryItem> want = items;
  // Reading moves a date to the local zone without changing the instant, so the trashed date
  // written with Z comes back at 3600 seconds. The other dates were already at that offset, and
  // the 120 milliseconds survive the trip.
  want[0].trashed->offset_seconds = 3600;
  EXPECT_EQ(*back, want);
}

TEST_F(LibraryIndex, NonFiniteDurationsNeverReachTheFile) {
  // A non-finite duration is replaced by 0 before writing, so one bad item does not stop the rest
  // of the index from being saved.
  for (const float bad : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
    LibraryItem item = sample();
    item.duration_secs = bad;
    const LibraryItem one[] = {item};
    auto text = index_to_text(one);
    ASSERT_TRUE(text) << text.error().message();
    // The comma in the search makes sure that 0.0 is the whole value.
    EXPECT_NE(text->find("\"duration_secs\": 0.0,"), std::string::npos);
    EXPECT_TRUE(parse_index(*text));
  }
  // A number beyond the 32-bit range would read as an infinity: it is kept as 0.
  auto items = parse_index("[" + entry(R"(,"duration_secs":1e39)") + "]");
  ASSERT_TRUE(items) << items.error().message();
  // The largest float is about 3.4e38, so 1e39 does not fit, yet the entry is still accepted.
  EXPECT_EQ(items->at(0).duration_secs, 0.0f);
}

TEST_F(LibraryIndex, AbsentKeysTakeTheirDefaults) {
  // Blanks, tabs and both line-end characters are allowed around and inside the empty array.
  for (const std::string_view text : {"[]", " [ \n\t ] \r\n", "[\n]"}) {
    auto items = parse_index(text);
    ASSERT_TRUE(items) << text;
    EXPECT_TRUE(items->empty());
  }
  // Unknown keys are skipped however deeply they nest; trashed null is the same as absent.
  for (const std::string_view extra :
       {"", R"(,"x":{"a":[1,{"b":null}],"c":"d"},"trashed":null)", R"(,"y":[[[]]],"z":-1.5e3)"}) {
    auto items = parse_index("[" + entry(extra) + "]");
    ASSERT_TRUE(items) << extra << ": " << items.error().message();
    ASSERT_EQ(items->size(), 1u);
    const LibraryItem& item = items->front();
    // Without a capture_type an entry counts as a region capture; the optional texts and the
    // trashed date stay unset, while tags are an empty list.
    EXPECT_EQ(item.capture_type, CaptureType::region);
    EXPECT_FALSE(item.app_name || item.window_title || item.url || item.name || item.trashed);
    EXPECT_TRUE(item.tags.empty());
    EXPECT_FALSE(item.flagged || item.pinned);
    EXPECT_EQ(item.duration_secs, 0.0f);
    EXPECT_EQ(item.width, 4u);
    EXPECT_EQ(item.height, 3u);
  }
}

TEST_F(LibraryIndex, KindsInBothForms) {
  // A kind is either a plain string or an object with one known key whose value is null. Names are
  // case-sensitive, and a row with no wanted kind expects the parse to fail, as with a second key
  // or a value other than null.
  const struct {
    std::string_view kind;
    std::optional<ItemKind> want;
  } cases[] = {
      {R"("image")", ItemKind::image},
      {R"("video")", ItemKind::video},
      {R"({"gif": null})", ItemKind::gif},
      {R"({ "video" : null })", ItemKind::video},
      {R"("Gif")", std::nullopt},
      {"null", std::nullopt},
      {"2", std::nullopt},
      {R"(["gif"])", std::nullopt},
      {R"({"gif": 1})", std::nullopt},
      {R"({"gif": null, "video": null})", std::nullopt},
      {R"({"mov": null})", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string text =
        fmt::format(R"([{{"id":"a","file":"f","kind":{},"created":"2026-03-05T15:07:09Z",)"
                    R"("modified":"2026-03-05T15:07:09Z","width":1,"height":1}}])",
                    c.kind);
    auto items = parse_index(text);
    if (c.want) {
      ASSERT_TRUE(items) << c.kind << ": " << items.error().message();
      EXPECT_EQ(items->at(0).kind, *c.want) << c.kind;
    } else {
      EXPECT_FALSE(items) << c.kind;
    }
  }
  // The column is that of the closing quote of "Gif", the 14th character. The unknown kind is
  // reported as soon as it is read, ahead of the required keys that this entry also lacks.
  EXPECT_EQ(read_error(R"([{"kind":"Gif"}])"),
            "unknown variant `Gif`, expected one of `image`, `video`, `gif` at line 1 column 14");
}

TEST_F(LibraryIndex, OneBadEntryFailsTheWholeIndex) {
  // Nulls are treated by field: a null name is accepted but still counts as seen, so a second one
  // is a duplicate, whereas a null duration is an error. 4294967296 is 2^32, one more than a u32
  // can hold. With several required keys absent, the first in field order is named, here file.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[" + entry() + ",1]", "invalid type: integer `1`, expected struct LibraryItem"},
      {"[" + entry(R"(,"name":null,"name":null)") + "]", "duplicate field `name`"},
      {"[" + entry(R"(,"id":"b")") + "]", "duplicate field `id`"},
      {R"([{"id":"a"}])", "missing field `file`"},
      {R"([{"id":"a","file":"f","kind":"image","created":"2026-03-05T15:07:09Z",)"
       R"("modified":"2026-03-05T15:07:09Z","height":1}])",
       "missing field `width`"},
      {R"([{"id":"a","file":"f","kind":"image","created":"2026-03-05T15:07:09Z",)"
       R"("modified":"2026-03-05T15:07:09Z","width":-1,"height":1}])",
       "invalid value: integer `-1`, expected u32"},
      {R"([{"id":"a","file":"f","kind":"image","created":"2026-03-05T15:07:09Z",)"
       R"("modified":"2026-03-05T15:07:09Z","width":4294967296,"height":1}])",
       "invalid value: integer `4294967296`, expected u32"},
      {"[" + entry(R"(,"duration_secs":null)") + "]", "invalid type: null, expected f32"},
      {"[" + entry(R"(,"tags":["a",1])") + "]", "invalid type: integer `1`, expected a string"},
      {"[" + entry(R"(,"flagged":1)") + "]", "invalid type: integer `1`, expected a boolean"},
      {"[" + entry(R"(,"trashed":"yesterday")") + "]", "input contains invalid characters"},
      {R"([{"id":1}])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string got = read_error(c.text);
    // Only the beginning is compared, so most rows can leave out the position; the next check
    // makes sure that one is given.
    EXPECT_TRUE(got.starts_with(c.error)) << c.text << "\n got: " << got;
    EXPECT_NE(got.find(" at line "), std::string::npos) << got;
  }
}

TEST_F(LibraryIndex, ArrayFormEntries) {
  // The values stand in the order in which the keys are written, from id to name, so position
  // decides the field. There are 17 fields, and the 18th value is there to overrun them.
  const std::string values[] = {R"("a")",
                                R"("Captures/2026-03/a.mp4")",
                                R"("video")",
                                R"("2026-03-05T15:07:09+01:00")",
                                R"("2026-03-05T15:07:09+01:00")",
                                R"("fullscreen")",
                                R"("Term")",
                                "null",
                                R"("https://example.com/")",
                                R"(["t"])",
                                "true",
                                "false",
                                "640",
                                "480",
                                "1.5",
                                "null",
                                R"("clip")",
                                "0"};
  auto array_of = [&](std::size_t n) {
    std::string text = "[[";
    // Two values give [["a","Captures/2026-03/a.mp4"]]: the outer brackets are the index, the
    // inner ones a single entry.
    for (std::size_t i = 0; i < n; ++i) text += (i > 0 ? "," : "") + values[i];
    return text + "]]";
  };
  // Fourteen values end with the height, the last required field, so duration, trashed and name
  // take their defaults.
  auto fourteen = parse_index(array_of(14));
  ASSERT_TRUE(fourteen) << fourteen.error().message();
  EXPECT_EQ(fourteen->at(0).height, 480u);
  EXPECT_EQ(fourteen->at(0).capture_type, CaptureType::fullscreen);
  EXPECT_EQ(fourteen->at(0).tags, std::vector<std::string>{"t"});
  EXPECT_EQ(fourteen->at(0).duration_secs, 0.0f);
  EXPECT_FALSE(fourteen->at(0).name);
  auto seventeen = parse_index(array_of(17));
  ASSERT_TRUE(seventeen) << seventeen.error().message();
  EXPECT_EQ(seventeen->at(0).name, "clip");
  EXPECT_EQ(seventeen->at(0).duration_secs, 1.5f);

  // The length in the message is the position of the first absent field without a default, not
  // always the number of values given. With 5 or 7 values, the fields from capture_type or
  // window_title up to pinned fall back to defaults, and reading stops at width, position 12. With
  // 3 values it stops at once at created.
  const struct {
    std::size_t count;
    std::string error;
  } short_cases[] = {
      {13, "invalid length 13, expected struct LibraryItem with 17 elements"},
      {7, "invalid length 12, expected struct LibraryItem with 17 elements"},
      {5, "invalid length 12, expected struct LibraryItem with 17 elements"},
      {3, "invalid length 3, expected struct LibraryItem with 17 elements"},
      {0, "invalid length 0, expected struct LibraryItem with 17 elements"},
      {18, "trailing characters"},
  };
  for (const auto& c : short_cases) {
    const std::string got = read_error(array_of(c.count));
    // The texts contain no line breaks, so the line is 1 in each case, while the column is left
    // open.
    EXPECT_TRUE(got.starts_with(c.error + " at line 1 column ")) << c.count << ": " << got;
  }
}

}  // namespace
