/*
 * Tests the JSON codec of the document model from both ends: values built in memory are written
 * and read back, and literal texts are read and compared with expected values, expected rewritten
 * text or exact error messages. Small helpers wrap the reader and writer for one object, kind or
 * effect, so a case is just a text and its outcome. The fixture document is the anchor: it is
 * paired with a stored JSON file and also supplies the effects and metadata for the list tests.
 * Error cases compare the whole message with its line and column, so they pin down when the reader
 * notices a fault as well as what it says. Local time is the one machine-dependent part of the
 * output, and the tests cut it out of the produced text instead of predicting it.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/fs.hpp"

#include "core/json/document.hpp"
#include "core/json/effects.hpp"
#include "core/json/objects.hpp"
#include "core/json/styles.hpp"

namespace json = vx_core::json;
using namespace vx_core;

namespace {

// Both ids are 32 hex digits. The first goes to the base image and the second to the stamp, image
// object and watermark, so a reader that mixed up the base and the other assets would show in the
// comparisons.
constexpr std::string_view kAssetA = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kAssetB = "fedcba9876543210fedcba9876543210";

// Gives a fixed text for a successful result, so a case that should have failed shows up as "(no
// error)" against the expected message and error() is not called on a success.
template <typename T>
std::string error_of(const vx::Result<T>& result) {
  return result ? std::string("(no error)") : result.error().message();
}

// Each field differs from what an absent member would read as, apart from two of the four font
// flags. Those flags alternate true, false, true, false, so a swap of neighbours is noticed, and
// the quotes inside the family name force escaping.
TextStyle sample_style() {
  TextStyle style;
  style.font = FontSpec{"DejaVu \"Sans\"", 18.5f, true, false, true, false};
  style.color = Color::hex(0x102030);
  style.align = TextAlign::center;
  style.valign = VAlign::bottom;
  style.outline = Stroke{Color::hex_alpha(0xFFFFFF80), 2.0f, DashStyle::dot};
  style.line_spacing = 1.25f;
  return style;
}

// One object of every kind, every paint, stamp source and blur mode, optional members both
// present and absent, and one effect of every variant with both watermark sources.
Document fixture() {
  Document doc;
  // A placeholder carries an asset id without the real picture. The JSON holds just that id, which
  // is why the comparison of two documents looks at base.asset and not at pixels.
  doc.base = ImageRef::placeholder(std::string(kAssetA));
  doc.canvas_color = Color::hex_alpha(0x11223344);
  // This lies above the ids 1 to 25 that the loop below leaves in place. The last object's id is
  // the largest 64-bit value and has no successor, yet the round trip expects 40 to come back
  // unchanged.
  doc.next_id = 40;
  const Stroke red{Color::hex(0xFF0000), 3.0f, DashStyle::solid};
  // 0.1 has no exact binary form, so the writer has to print the short digits that read back as
  // the same float, not the long expansion of the stored value.
  const Rect box{10.0f, 20.5f, 300.0f, 0.1f};
  // The second stop sits at 1.5 and has to come back as it is, so the codec must not clamp stop
  // positions to the range 0 to 1.
  const Paint linear =
      paint::Linear{{{0.0f, Color::hex(0x000000)}, {1.5f, Color::hex_alpha(0x0000FF7F)}}, 90.0f};
  // The stops run from 1.0 down to 0.0, so sorting them on the way through would break the round
  // trip.
  const Paint radial = paint::Radial{{{1.0f, kWhite}, {0.0f, kBlack}}};

  // The order must match the stored file, and the statements after the loop pick objects by index,
  // so a new kind inserted early shifts both. The values lean on edges: 1e13 and 1.5e-7 for number
  // printing, 4294967295 as the largest u32, empty point and tail lists, an empty string, and a
  // text mixing a tab, quotes, a backslash, a control character, non-ASCII letters and a line
  // break.
  std::vector<ObjectKind> kinds = {
      ArrowObj{{1, 2},
               {3, 4},
               Point{5, -6},
               red,
               ArrowHead::arrow,
               ArrowHead::bar,
               2.5f,
               ArrowStyle::tapered},
      ArrowObj{{0, 0}, {1e13f, 1.5e-7f}, std::nullopt, {kBlack, 1, DashStyle::long_dash}},
      ShapeObj{ShapeKind::cross, box, paint::Solid{Color::hex(0xABCDEF)}, red, 0.0f},
      ShapeObj{ShapeKind::heart, box, std::nullopt, std::nullopt, 12.0f},
      TextObj{box, "tab\there \"q\" \\ \x01 é 😀\nline", sample_style(), linear,
              Stroke{kBlack, 1, DashStyle::dash_dot}, 4.0f, 2.0f, false},
      TextObj{box, "", TextStyle{}, std::nullopt, std::nullopt, 6.0f, 0.0f, true},
      CalloutObj{CalloutShape::thought,
                 box,
                 {{1, 1}, {-2, 3}},
                 0.5f,
                 "hi",
                 sample_style(),
                 radial,
                 red,
                 8.0f,
                 3.0f},
      CalloutObj{CalloutShape::underline,
                 box,
                 {},
                 0.3f,
                 "",
                 TextStyle{},
                 std::nullopt,
                 std::nullopt,
                 6.0f,
                 12.0f},
      StampObj{box, stamp_source::Builtin{"check"}, Color::hex(0x00FF00)},
      StampObj{box, stamp_source::Svg{"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"}, std::nullopt},
      StampObj{box, stamp_source::Image{ImageRef::placeholder(std::string(kAssetB))}, std::nullopt},
      StampObj{box, stamp_source::Emoji{"👍"}, std::nullopt},
      ImageObj{box, ImageRef::placeholder(std::string(kAssetB)), ImageRole::template_slot, red,
               5.0f, true, false},
      PenObj{{{0, 0}, {1, 1}, {2, 0.25f}}, red, false},
      PenObj{{}, red, true},
      HighlighterObj{HighlighterMode::freehand, {{1, 2}}, Color::hex_alpha(0xFFFF0080), 12.0f},
      StepObj{{50, 60},
              32.0f,
              4294967295u,
              StepSequence::lower_roman,
              StepShape::pin,
              paint::Solid{kBlack},
              kWhite,
              red,
              std::string("Inter")},
      StepObj{{0, 0},
              24.0f,
              0,
              StepSequence::numbers,
              StepShape::circle,
              linear,
              kBlack,
              std::nullopt,
              std::nullopt},
      BlurObj{box, AreaShape::ellipse, blur_mode::Gaussian{}, 50.0f, true},
      BlurObj{box, AreaShape::rectangle, blur_mode::Pixelate{}, 10.0f, false},
      BlurObj{box, AreaShape::rounded_rectangle, blur_mode::Solid{Color::hex(0x333333)}, 1.0f,
              false},
      BlurObj{box, AreaShape::rectangle, blur_mode::Frosted{}, 100.0f, false},
      MagnifyObj{box, AreaShape::ellipse, 2.0f, red},
      MagnifyObj{box, AreaShape::rectangle, 0.5f, std::nullopt},
      SpotlightObj{box, AreaShape::rounded_rectangle, Color::hex_alpha(0x00000099), 4.0f, red},
      SimplifyObj{box, SimplifyKind::outline, Color::hex(0x808080)},
  };
  // Ids start at 1 and follow list order, so the 26 kinds get 1 to 26 before the last one is
  // overwritten below.
  std::uint64_t id = 1;
  for (auto& kind : kinds) {
    Object object;
    object.id = id++;
    object.kind = std::move(kind);
    doc.objects.push_back(std::move(object));
  }
  // Negative zero equals positive zero when floats are compared, so a lost sign would be noticed
  // by the text comparisons of the round trip and not by the value comparison.
  doc.objects[0].rotation = -0.0f;
  doc.objects[1].rotation = 1.5707964f;
  doc.objects[1].opacity = 0.3f;
  doc.objects[1].shadow = Shadow{Color::hex_alpha(0x00000080), 4.0f, -4.0f, 8.0f};
  doc.objects[2].locked = true;
  doc.objects[3].hidden = true;
  // 18446744073709551615 does not fit a double exactly, so this id survives only if the codec
  // keeps integers apart from floating-point numbers on both the write and the read path.
  doc.objects.back().id = std::numeric_limits<std::uint64_t>::max();

  // Sides takes its flags in the order top, right, bottom, left, so the third one is the bottom
  // edge.
  const Sides bottom{false, false, true, false};
  // One entry per effect variant, with Watermark twice because its source is itself a choice
  // between text and image. The list order must match the stored file. The seed is the largest
  // u32, and 0.000001 and -100 exercise small and negative numbers.
  doc.effects = {
      effect::Border{Color::hex(0x202020), 8.0f},
      effect::Shadow{Color::hex_alpha(0x00000040), 0.5f, 6.0f, 7.0f, 12.0f},
      effect::Edges{EdgeStyle::scallop, bottom, 9.0f, 4294967295u},
      effect::Perspective{-15.0f, 80.0f},
      effect::Reflection{0.35f, 0.6f, 0.0f},
      effect::Filter{FilterKind::black_and_white},
      effect::ColorAdjust{-100.0f, 25.0f, 0.000001f, 360.0f},
      effect::Fade{Sides{true, true, true, true}, 30.0f},
      effect::CaptureInfo{CaptureInfoFields{true, false, true, false, true, false, true},
                          CaptionPosition::bottom, kBlack, kWhite, 13.0f},
      effect::Watermark{watermark_source::Text{"© me", Color::hex(0xFFFFFF), 40.0f},
                        Anchor::bottom_right, 0.4f, true, false},
      effect::Watermark{watermark_source::Image{ImageRef::placeholder(std::string(kAssetB)), 0.5f},
                        Anchor::center, 1.0f, false, true},
      effect::PageCurl{PageCurlCorner::bottom_left, 64.0f},
      effect::RoundCorners{16.0f},
  };

  // Built in the local zone because reading a stamp converts it to the local offset, and the
  // metadata of both documents is compared whole. 1714557600 seconds is 2024-05-01 10:00:00 UTC,
  // and 123000000 nanoseconds give the .123 in the stored stamp.
  doc.meta.created = DateTime::in_local_zone(1714557600, 123000000);
  // The trailing underscore is there because template is a C++ keyword; the JSON name is plain
  // "template".
  doc.meta.capture_type = CaptureType::template_;
  doc.meta.app_name = "Firefox";
  doc.meta.window_title = std::nullopt;
  doc.meta.url = "https://example.org/?a=1&b=\"2\"";
  doc.meta.os = "Linux (x86_64)";
  doc.meta.user = std::nullopt;
  doc.meta.scale_factor = 1.25f;
  // The empty last tag has to stay an element of its own, and the order of the tags has to be
  // kept.
  doc.meta.tags = {"one", "two words", ""};
  doc.meta.flagged = true;
  return doc;
}

// Uses EXPECT checks, so one run reports each part that differs instead of stopping at the first.
// Revision, dirty state and undo steps are left out since the JSON does not carry them; the
// round-trip test checks separately what they are after reading.
void expect_same_document(const Document& a, const Document& b) {
  EXPECT_EQ(a.base.asset, b.base.asset);
  EXPECT_EQ(a.objects, b.objects);
  EXPECT_EQ(a.effects, b.effects);
  EXPECT_EQ(a.canvas_color, b.canvas_color);
  EXPECT_EQ(a.meta, b.meta);
  EXPECT_EQ(a.next_id, b.next_id);
}

// The text with every blank, tab and line break outside strings removed.
std::string without_white_space(std::string_view text) {
  // Walks the text once with a single flag telling whether the position is inside a string.
  // Strings are copied byte for byte, so blanks in them survive: {"a": "b c"} becomes {"a":"b c"}.
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // Copies the escaped character together with its backslash, so the quote in \" does not end
      // the string early. It relies on well-formed JSON, where a backslash inside a string is
      // followed by another character.
      if (c == '\\') {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      out += c;
    }
  }
  return out;
}

// The text of the first "created" member, which depends on the local offset of the machine.
std::string_view created_of(std::string_view text) {
  // The text must contain this member with a string value; neither search is checked for npos. The
  // returned view points into the argument, so the text has to outlive it.
  const std::size_t key = text.find("\"created\":");
  // The key with its quotes and colon is 10 characters long, so the search starts just past the
  // colon. That skips the blank of the pretty layout and finds the opening quote in the compact
  // one too.
  const std::size_t open = text.find('"', key + 10);
  const std::size_t close = text.find('"', open + 1);
  return text.substr(open + 1, close - open - 1);
}

// Reads a kind on its own, outside an object, so the columns in its error messages count from the
// first character of the kind.
vx::Result<ObjectKind> kind_of(std::string_view text) {
  return json::parse_whole(text, json::read_object_kind);
}

vx::Result<Effect> effect_of(std::string_view text) {
  return json::parse_whole(text, json::read_effect);
}

// Reads a full object with its id and kind. Compared with kind_of, this puts the kind one level
// deeper, which matters for the nesting limit.
vx::Result<Object> object_of(std::string_view text) {
  return json::parse_whole(text, json::read_object);
}

// Compact is the default here because the expected texts in the tables are single-line literals.
std::string kind_text(const ObjectKind& kind, json::Layout layout = json::Layout::compact) {
  json::Writer w(layout);
  json::write_object_kind(w, kind);
  // finish() is called on an rvalue, which marks the writer as used up. The result is unwrapped
  // directly, so callers hand in kinds that are expected to write without error.
  return std::move(w).finish().value();
}

std::string effect_text(const Effect& effect) {
  json::Writer w(json::Layout::compact);
  json::write_effect(w, effect);
  return std::move(w).finish().value();
}

// The committed fixture holds one object of every kind and one effect of every variant, checked
// by hand against the format; the in-memory fixture() is the document it stands for.
std::string fixture_text() {
  // The path is built on the VX_SOURCE_DIR macro, which the build has to define for this test.
  const auto bytes = vx::fs::read_file(
      std::string(VX_SOURCE_DIR) + "/tests/core/data/document_all_kinds.json", 1 << 20);
  // ASSERT macros return without a value and so cannot be used in a function that returns a
  // string. On failure the caller gets an empty text, and its own ASSERT on parsing then ends the
  // test.
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Goes from the stored text to a document, compares that with the in-memory fixture, and then
// writes both: the read document in the pretty layout and the fixture in the compact one. Either
// direction of the codec can thus be blamed without the other hiding the fault.
TEST(JsonCodec, FixtureRoundTripsToIdenticalTextInBothLayouts) {
  std::string stored = fixture_text();
  const auto read = json::parse_document(stored);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // good result. The same pattern is used throughout.
  ASSERT_TRUE(read) << read.error().message();
  const Document doc = fixture();
  expect_same_document(doc, *read);
  // These four are not part of the JSON, so a document that has just been read must start at
  // revision zero, with nothing unsaved and no history.
  EXPECT_EQ(read->revision, 0u);
  EXPECT_EQ(read->saved_revision, 0u);
  EXPECT_TRUE(std::holds_alternative<DirtyClean>(read->dirty));
  EXPECT_TRUE(read->undo_steps.empty());

  // Reading converts "created" to the local offset; the rest of the text comes back unchanged.
  const std::string stored_created = "2024-05-01T10:00:00.123Z";
  const auto pretty = json::document_to_text(*read, json::Layout::pretty);
  ASSERT_TRUE(pretty) << pretty.error().message();
  // Swaps the UTC stamp for the one just written, which names the same instant with the local
  // offset. The file has to contain exactly that stamp: otherwise find gives npos and replace
  // throws.
  stored.replace(stored.find(stored_created), stored_created.size(), created_of(*pretty));
  EXPECT_EQ(*pretty, stored);

  // Written from the fixture and not from the read document, so the writer is also tested on
  // values that never passed through the reader. The stored text already carries the local stamp
  // here, and both documents hold the same instant, so stripping its white space gives the
  // expected result.
  const auto compact = json::document_to_text(doc, json::Layout::compact);
  ASSERT_TRUE(compact) << compact.error().message();
  EXPECT_EQ(*compact, without_white_space(stored));
  const auto compact_read = json::parse_document(*compact);
  ASSERT_TRUE(compact_read) << compact_read.error().message();
  expect_same_document(doc, *compact_read);
  // Writing what was read must reproduce the same bytes, so repeated saving does not let the text
  // drift.
  EXPECT_EQ(json::document_to_text(*compact_read, json::Layout::compact).value(), *compact);
}

// Spells out the pretty layout in full: two blanks per level, members in a fixed order, whole
// numbers written with ".0", absent optionals as null, and an empty list as [] on one line.
TEST(JsonCodec, PrettyTextOfASmallDocument) {
  Document doc;
  doc.base = ImageRef::placeholder(std::string(kAssetA));
  Object arrow;
  arrow.id = 7;
  arrow.kind =
      ArrowObj{{1, 2}, {24, 0.3f}, std::nullopt, {Color::hex(0xFF0000), 2, DashStyle::dot}};
  doc.objects.push_back(arrow);
  // The seed is left to its default and must still be written, as 0.
  doc.effects.push_back(effect::Edges{EdgeStyle::wave, Sides{true, false, false, true}, 12.25f});
  // The epoch shown in local time differs between machines, so its text is not predicted here;
  // this test leaves the stamp itself unchecked.
  doc.meta.created = DateTime::in_local_zone(0, 0);
  doc.meta.user = "me";
  doc.next_id = 8;

  // No layout is passed, so this also fixes pretty as the default of document_to_text.
  const std::string text = json::document_to_text(doc).value();
  // Copied into a string of its own, then spliced between the two halves of the expected raw
  // literal.
  const std::string created(created_of(text));
  const std::string expected = R"({
  "base": {
    "asset": "0123456789abcdef0123456789abcdef"
  },
  "objects": [
    {
      "id": 7,
      "kind": {
        "type": "arrow",
        "start": {
          "x": 1.0,
          "y": 2.0
        },
        "end": {
          "x": 24.0,
          "y": 0.3
        },
        "control": null,
        "stroke": {
          "color": "#FF0000",
          "width": 2.0,
          "dash": "dot"
        },
        "start_head": "none",
        "end_head": "none",
        "head_scale": 3.0,
        "style": "uniform"
      },
      "rotation": 0.0,
      "opacity": 1.0,
      "shadow": null,
      "locked": false,
      "hidden": false
    }
  ],
  "effects": [
    {
      "effect": "edges",
      "style": "wave",
      "sides": {
        "top": true,
        "right": false,
        "bottom": false,
        "left": true
      },
      "size": 12.25,
      "seed": 0
    }
  ],
  "canvas_color": "#00000000",
  "meta": {
    "created": ")" + created + R"(",
    "capture_type": "region",
    "app_name": null,
    "window_title": null,
    "url": null,
    "os": "",
    "user": "me",
    "scale_factor": 1.0,
    "tags": [],
    "flagged": false
  },
  "next_id": 8
})";
  EXPECT_EQ(text, expected);
}

TEST(JsonCodec, AbsentMembersTakeTheirDefaults) {
  // The smallest document that reads: base, objects and the creation time. The unknown "extra"
  // inside base is skipped.
  const auto doc = json::parse_document(
      R"({"base":{"asset":"a","extra":1},"objects":[],"meta":{"created":"2024-05-01T10:00:00Z"}})");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->base.asset, "a");
  ASSERT_TRUE(doc->base.image);
  EXPECT_EQ(doc->base.width(), 1u);
  EXPECT_EQ(doc->base.image->pixel(0, 0), (Rgba8{0, 0, 0, 0}));
  EXPECT_TRUE(doc->effects.empty());
  EXPECT_EQ(doc->canvas_color, kTransparent);
  // With no objects there is no id to stay above, so an absent counter stays 0.
  EXPECT_EQ(doc->next_id, 0u);
  EXPECT_EQ(doc->meta.created.unix_seconds, 1714557600);
  EXPECT_EQ(doc->meta.capture_type, CaptureType::region);
  EXPECT_FALSE(doc->meta.app_name || doc->meta.window_title || doc->meta.url || doc->meta.user);
  EXPECT_EQ(doc->meta.os, "");
  EXPECT_EQ(doc->meta.scale_factor, 1.0f);
  EXPECT_TRUE(doc->meta.tags.empty());
  EXPECT_FALSE(doc->meta.flagged);

  // The kind comes before the id, as member order is free. The stroke is given as an array whose
  // values fill the members by position; the dash is missing from its end and takes the default,
  // solid. The colour "#f00" expands to FF0000.
  const auto object =
      object_of(R"({"kind":{"type":"pen","points":[],"stroke":["#f00",2]},"id":3})");
  ASSERT_TRUE(object) << object.error().message();
  EXPECT_EQ(object->id, 3u);
  EXPECT_EQ(object->rotation, 0.0f);
  EXPECT_EQ(object->opacity, 1.0f);
  EXPECT_FALSE(object->shadow);
  EXPECT_FALSE(object->locked || object->hidden);
  // The last member of the pen is absent in the input and reads as true.
  const ObjectKind pen = PenObj{{}, {Color::hex(0xFF0000), 2, DashStyle::solid}, true};
  EXPECT_EQ(object->kind, pen);

  // Minimal kinds, each written back with every member.
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  // The inputs use the looser forms the reader accepts: a struct as an array in member order, a
  // name as an object with null or {} as its value, and an inner tag as a position, where 2 picks
  // the image source of a stamp. Unknown members such as the callout's "auto_height" are dropped.
  // The writer knows one form, so the output has fixed member order, named tags, long colours and
  // each default spelled out.
  const Case cases[] = {
      {R"({"type":"arrow","start":{"x":0,"y":0},"end":{"x":1,"y":1},"stroke":{"width":2,"color":"#f80"}})",
       R"({"type":"arrow","start":{"x":0.0,"y":0.0},"end":{"x":1.0,"y":1.0},"control":null,"stroke":{"color":"#FF8800","width":2.0,"dash":"solid"},"start_head":"none","end_head":"none","head_scale":3.0,"style":"uniform"})"},
      {R"({"type":"shape","shape":"star","rect":[1,2,3,4],"fill":null})",
       R"({"type":"shape","shape":"star","rect":{"x":1.0,"y":2.0,"w":3.0,"h":4.0},"fill":null,"stroke":null,"corner_radius":12.0})"},
      {R"({"type":"text","rect":[0,0,1,1],"text":"","style":{"font":{"family":"","size":9},"color":"#000"}})",
       R"({"type":"text","rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"text":"","style":{"font":{"family":"","size":9.0,"bold":false,"italic":false,"underline":false,"strikethrough":false},"color":"#000000","align":"left","valign":"top","outline":null,"line_spacing":1.0},"background":null,"border":null,"padding":6.0,"corner_radius":0.0,"auto_height":true})"},
      {R"({"type":"callout","shape":"pill","rect":[0,0,1,1],"text":"x","text_style":[["F",1],"#fff"],"auto_height":false})",
       R"({"type":"callout","shape":"pill","rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"tails":[],"tail_width":0.3,"text":"x","text_style":{"font":{"family":"F","size":1.0,"bold":false,"italic":false,"underline":false,"strikethrough":false},"color":"#FFFFFF","align":"left","valign":"top","outline":null,"line_spacing":1.0},"fill":null,"stroke":null,"padding":6.0,"corner_radius":12.0})"},
      {R"({"type":"stamp","rect":[0,0,1,1],"source":{"id":"check","source":"builtin"},"tint":null})",
       R"({"type":"stamp","rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"source":{"source":"builtin","id":"check"},"tint":null})"},
      {R"({"type":"image","rect":[0,0,1,1],"image":["abc"]})",
       R"({"type":"image","rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"image":{"asset":"abc"},"role":"pasted","border":null,"corner_radius":0.0,"flip_h":false,"flip_v":false})"},
      {R"({"type":"step","center":[1,2],"size":3,"value":0,"sequence":"numbers","shape":{"circle":null},"fill":{"type":0,"color":"#000"},"text_color":"#fff"})",
       R"({"type":"step","center":{"x":1.0,"y":2.0},"size":3.0,"value":0,"sequence":"numbers","shape":"circle","fill":{"type":"solid","color":"#000000"},"text_color":"#FFFFFF","stroke":null,"font_family":null})"},
      {R"({"rect":[0,0,1,1],"shape":"ellipse","mode":{"color":"#123","mode":"frosted"},"intensity":5,"type":"blur"})",
       R"({"type":"blur","rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"shape":"ellipse","mode":{"mode":"frosted"},"intensity":5.0,"smart":false})"},
      {R"({"type":"magnify","rect":[0,0,1,1],"shape":{"ellipse":{}},"zoom":2,"zoom_extra":[[1]]})",
       R"({"type":"magnify","rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"shape":"ellipse","zoom":2.0,"stroke":null})"},
      {R"({"type":"spotlight","rect":[0,0,1,1],"shape":"rectangle","dim":"#00000080"})",
       R"({"type":"spotlight","rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"shape":"rectangle","dim":"#00000080","blur":0.0,"stroke":null})"},
      {R"(["highlighter","line",[[1,2]],"#ff0",4])",
       R"({"type":"highlighter","mode":"line","points":[{"x":1.0,"y":2.0}],"color":"#FFFF00","width":4.0})"},
      {R"(["stamp",[0,0,1,1],[2,{"asset":"z","x":1}]])",
       R"({"type":"stamp","rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"source":{"source":"image","image":{"asset":"z"}},"tint":null})"},
  };
  for (const auto& c : cases) {
    // Prints the input with a failure; without it a failing entry of the table could not be told
    // from the others.
    SCOPED_TRACE(c.input);
    const auto kind = kind_of(c.input);
    // An ASSERT because the result is dereferenced next; a failure here ends the test and skips
    // the remaining entries.
    ASSERT_TRUE(kind) << kind.error().message();
    EXPECT_EQ(kind_text(*kind), c.written);
  }

  // The same looser forms for effects. The first watermark is an array that stops after the
  // opacity, so underlay and tiled become false. The border case repeats "radius", which a border
  // does not have: repeating an unknown member is accepted, while repeating a known one is refused
  // in the error tests below.
  const Case effects[] = {
      {R"({"size":3,"sides":[false,false,true,false],"effect":"edges","style":{"wave":null}})",
       R"({"effect":"edges","style":"wave","sides":{"top":false,"right":false,"bottom":true,"left":false},"size":3.0,"seed":0})"},
      {R"(["watermark",{"text":"","size":9,"color":"#fff","kind":"text"},"top",0.5])",
       R"({"effect":"watermark","source":{"kind":"text","text":"","color":"#FFFFFF","size":9.0},"anchor":"top","opacity":0.5,"underlay":false,"tiled":false})"},
      {R"({"effect":"watermark","source":{"kind":1,"scale":2,"image":{"asset":"w"}},"anchor":"center","opacity":1,"underlay":true})",
       R"({"effect":"watermark","source":{"kind":"image","image":{"asset":"w"},"scale":2.0},"anchor":"center","opacity":1.0,"underlay":true,"tiled":false})"},
      {R"(["round_corners",16])", R"({"effect":"round_corners","radius":16.0})"},
      {R"({"effect":"border","radius":1,"radius":[2],"color":"#000","width":4})",
       R"({"effect":"border","color":"#000000","width":4.0})"},
  };
  for (const auto& c : effects) {
    SCOPED_TRACE(c.input);
    const auto effect = effect_of(c.input);
    ASSERT_TRUE(effect) << effect.error().message();
    EXPECT_EQ(effect_text(*effect), c.written);
  }
}

// Owns its strings because several inputs and messages are put together at run time from pieces.
// The message includes the position.
struct BadInput {
  std::string input;
  std::string message;
};

// The names appear in the order the reader lists them in its message. A new kind or a changed
// order has to be repeated here, or the unknown-variant case fails.
std::string kind_names() {
  return "one of `arrow`, `shape`, `text`, `callout`, `stamp`, `image`, `pen`, `highlighter`, "
         "`step`, `blur`, `magnify`, `spotlight`, `simplify`";
}

// The counterpart for effects, bound to the order in the reader's message in the same way.
std::string effect_names() {
  return "one of `border`, `shadow`, `edges`, `perspective`, `reflection`, `filter`, "
         "`color_adjust`, `fade`, `capture_info`, `watermark`, `page_curl`, `round_corners`";
}

TEST(JsonCodec, ATagFirstReadsAsTheSameValueWithTheTagLast) {
  // Read straight from the text when the tag comes first, through the kept form otherwise: both
  // must accept the same texts with the same values and refuse the same ones with one message.
  const std::string nested_deep = std::string(125, '[') + std::string(125, ']');
  // The two depths sit on either side of the limit. 125 arrays inside a rect inside the kind make
  // 125 + 2 = 127 levels, which read; 127 arrays directly inside the kind make 128, which do not.
  const std::string too_deep = std::string(127, '[') + std::string(127, ']');
  struct Case {
    std::string members;  // after the tag
    std::string message;  // "" when it reads
  };
  // Each entry holds members without the outer braces and without the final tag, so the loop can
  // put the tag at either end. The entry with nested_deep closes its own rect object; the loop
  // adds the brace of the kind.
  const Case cases[] = {
      {R"("shape":"cross","rect":[0,0,1,1],"fill":{"type":"solid","color":"#102030"})", ""},
      // Inside a tagged value a nested tag may be a variant position, a name an object with {}.
      {R"("shape":"cross","rect":[0,0,1,1],"fill":{"type":0,"color":"#102030"})", ""},
      {R"("shape":{"cross":{}},"rect":[0,0,1,1],"stroke":null)", ""},
      {R"("shape":"cross","rect":{"x":0,"y":0,"w":1,"h":1,"x2":)" + nested_deep + "}", ""},
      {R"("shape":"cross","rect":[0,0,1,1],"extra":)" + too_deep, "recursion limit exceeded"},
      {R"("shape":"cross","type":"shape","rect":[0,0,1,1])", "duplicate field `type`"},
      {R"("shape":"cross","rect":[0,0,1,1,1])",
       "invalid length 5, expected 4 elements in sequence"},
      {R"("shape":"cross","rect":[0,0,1,1],"fill":{"type":"solid"})", "missing field `color`"},
  };
  for (const Case& c : cases) {
    // Both texts consist of the same characters in a different order and so have the same length.
    // The tag comes first in one, which lets the reader pick the kind at once, and last in the
    // other, where the members have to be kept until it is known.
    const std::string first = R"({"type":"shape",)" + c.members + "}";
    const std::string last = "{" + c.members + R"(,"type":"shape"})";
    SCOPED_TRACE(first);
    const auto a = kind_of(first);
    const auto b = kind_of(last);
    if (c.message.empty()) {
      ASSERT_TRUE(a) << a.error().message();
      ASSERT_TRUE(b) << b.error().message();
      EXPECT_EQ(*a, *b);
      continue;
    }
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    // Only the start of the message is compared here, since a fault found while scanning sits at a
    // different column once the tag has moved.
    EXPECT_TRUE(a.error().message().starts_with(c.message + " at line 1 column "))
        << a.error().message();
    EXPECT_TRUE(b.error().message().starts_with(c.message + " at line 1 column "))
        << b.error().message();
    // Second-pass failures stand just after the whole value in both forms.
    if (c.message.starts_with("invalid length") || c.message.starts_with("missing")) {
      // As both texts are equally long, "just after the whole value" is the same column, and the
      // messages can be compared in full.
      EXPECT_EQ(a.error().message(), b.error().message());
    }
  }
}

// Two groups of columns show how a kind is read. A bad or repeated tag and too deep a nesting are
// reported where they occur: in {"type":"Arrow"} column 15 is the end of the name. Faults in the
// other members surface once the kind has been taken in, so {"type":"text","style":1} reports
// column 25, its full length, and not column 24 where the 1 stands.
TEST(JsonCodec, BadKindsGiveTheExactMessages) {
  const std::string rect = R"("rect":{"x":0,"y":0,"w":1,"h":1})";
  // A missing member is reported after the present ones have been checked, so a wrong value wins
  // over an absent one. For arrays, the length in the message is the index of the first required
  // member that is absent: ["arrow",[0,0],[1,1]] says 3 because the control point at index 2 may
  // be left out and the stroke at index 3 may not. Too many elements use a different wording that
  // names the exact number.
  const BadInput cases[] = {
      {R"({"type":"Arrow"})",
       "unknown variant `Arrow`, expected " + kind_names() + " at line 1 column 15"},
      {R"({"type":3})",
       "invalid type: integer `3`, expected variant identifier at line 1 column 9"},
      {R"({"type":"arrow","type":"arrow"})", "duplicate field `type` at line 1 column 22"},
      {R"("arrow")",
       "invalid type: string \"arrow\", expected internally tagged enum ObjectKind at line 1 "
       "column 7"},
      {R"({"start":{"x":1,"y":2}})", "missing field `type` at line 1 column 23"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"({"type":"arrow","start":{"x":0,"y":0},"end":{"x":1,"y":1}})",
       "missing field `stroke` at line 1 column 58"},
      {R"({"type":"text","style":1})",
       "invalid type: integer `1`, expected struct TextStyle at line 1 column 25"},
      {R"({"type":"text","texts":1})", "missing field `rect` at line 1 column 25"},
      {R"({"type":"highlighter","mode":"line","points":[],"color":"#000"})",
       "missing field `width` at line 1 column 63"},
      {R"({"type":"step","fill":null})",
       "invalid type: null, expected internally tagged enum Paint at line 1 column 27"},
      {R"({"type":"step","center":[0,0],"value":1})", "missing field `size` at line 1 column 40"},
      {R"({"type":"step","value":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 34"},
      {R"({"type":"step","value":2.5})",
       "invalid type: floating point `2.5`, expected u32 at line 1 column 27"},
      {R"({"type":"step","value":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 26"},
      {R"({"type":"shape","shape":"pill",)" + rect + "}",
       "unknown variant `pill`, expected one of `rectangle`, `rounded_rectangle`, `ellipse`, "
       "`triangle`, `right_triangle`, `diamond`, `pentagon`, `hexagon`, `octagon`, `star`, "
       "`heart`, `arrow_right`, `cross` at line 1 column 64"},
      {R"({"type":"blur","shape":2})",
       "invalid type: integer `2`, expected string or map at line 1 column 25"},
      {R"({"type":"blur","shape":{}})",
       "invalid value: map, expected map with a single key at line 1 column 26"},
      {R"({"type":"blur","shape":{"ellipse":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 37"},
      {R"({"type":"blur","shape":"Ellipse"})",
       "unknown variant `Ellipse`, expected one of `rectangle`, `rounded_rectangle`, `ellipse` at "
       "line 1 column 33"},
      {R"({"type":"blur","mode":{"mode":"solid"}})", "missing field `color` at line 1 column 39"},
      {R"({"type":"blur","mode":{"mode":4}})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4 at line 1 column 33"},
      {R"({"type":"blur","mode":["pixelate",1]})",
       "invalid length 1, expected 0 elements in sequence at line 1 column 37"},
      {R"({"type":"stamp","source":{"source":"builtin"}})",
       "missing field `id` at line 1 column 46"},
      {R"({"type":"stamp","source":"check"})",
       "invalid type: string \"check\", expected internally tagged enum StampSource at line 1 "
       "column 33"},
      {R"({"type":"image","image":{}})", "missing field `asset` at line 1 column 27"},
      {R"({"type":"image","image":[]})",
       "invalid length 0, expected struct ImageRefSer with 1 element at line 1 column 27"},
      {R"({"type":"simplify","rect":{"x":0,"y":0,"w":1}})",
       "missing field `h` at line 1 column 46"},
      {R"({"type":"simplify","rect":[0,0,1]})",
       "invalid length 3, expected struct Rect with 4 elements at line 1 column 34"},
      {R"({"type":"simplify","rect":[0,0,1,1,1]})",
       "invalid length 5, expected 4 elements in sequence at line 1 column 38"},
      {R"({"type":"simplify",)" + rect + "," + rect + "}",
       "duplicate field `rect` at line 1 column 85"},
      {R"({"type":"spotlight","dim":"#GG0000"})", "bad color #GG0000 at line 1 column 36"},
      {R"({"type":"spotlight","dim":5})",
       "invalid type: integer `5`, expected a string at line 1 column 28"},
      {R"({"type":"shape","fill":false})",
       "invalid type: boolean `false`, expected internally tagged enum Paint at line 1 column 29"},
      {R"({"type":"shape","fill":{"type":3}})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column 34"},
      {R"({"type":"shape","fill":{"type":"Solid"}})",
       "unknown variant `Solid`, expected one of `solid`, `linear`, `radial` at line 1 column 40"},
      {R"({"type":"shape","fill":{"type":"linear","stops":[]}})",
       "missing field `angle` at line 1 column 52"},
      {R"({"type":"shape","fill":{"type":"radial","stops":{}}})",
       "invalid type: map, expected a sequence at line 1 column 52"},
      {R"({"type":"pen","stroke":{"color":"#000","width":1,"dash":null}})",
       "invalid type: null, expected string or map at line 1 column 62"},
      {R"({"type":"pen","stroke":{"color":"#000","width":1,"dash":"Dot"}})",
       "unknown variant `Dot`, expected one of `solid`, `dash`, `dot`, `dash_dot`, `long_dash` at "
       "line 1 column 63"},
      {R"({"type":"pen","stroke":null})",
       "invalid type: null, expected struct Stroke at line 1 column 28"},
      {R"({"type":"pen","points":[{"x":1}]})", "missing field `y` at line 1 column 33"},
      {R"({"type":"text","padding":{"top":1}})",
       "invalid type: map, expected f32 at line 1 column 35"},
      {R"({"type":"text","auto_height":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 31"},
      {R"({"type":"text","style":{"font":{"size":1},"color":"#000"}})",
       "missing field `family` at line 1 column 58"},
      {R"(["highlighter","freehand",[],"#000"])",
       "invalid length 3, expected struct HighlighterObj with 4 elements at line 1 column 36"},
      {R"(["simplify",[0,0,1,1],"block","#000","extra"])",
       "invalid length 4, expected 3 elements in sequence at line 1 column 45"},
      {R"(["arrow",[0,0],[1,1]])",
       "invalid length 3, expected struct ArrowObj with 8 elements at line 1 column 21"},
      {"{\"type\":\"pen\",\"x\":" + std::string(130, '[') + std::string(130, ']') + "}",
       "recursion limit exceeded at line 1 column 145"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Comparing text and not just failure means an input that is accepted by mistake shows as "(no
    // error)" beside the message that was due.
    EXPECT_EQ(error_of(kind_of(c.input)), c.message);
  }
}

// Mirrors the kind test for effects, with the same split between faults at the tag and faults
// reported at the end of the value. With two choices the message reads "`top` or `bottom`"; longer
// lists begin with "one of".
TEST(JsonCodec, BadEffectsGiveTheExactMessages) {
  // The outer tag must be a name, so {"effect":0} is refused, while the watermark's inner "kind"
  // also takes a position and complains about 2 only because it is outside 0 to 1. Booleans are
  // strict: 1 and 0 do not count as true and false.
  const BadInput cases[] = {
      {R"({"effect":"Border"})",
       "unknown variant `Border`, expected " + effect_names() + " at line 1 column 18"},
      {R"({"effect":0})",
       "invalid type: integer `0`, expected variant identifier at line 1 column 11"},
      {R"({"effect":"border","effect":"border"})", "duplicate field `effect` at line 1 column 27"},
      {R"(null)", "invalid type: null, expected internally tagged enum Effect at line 1 column 4"},
      {R"({})", "missing field `effect` at line 1 column 2"},
      {R"({"effect":"shadow","blur":1})", "missing field `color` at line 1 column 28"},
      {R"({"effect":"shadow","color":"#000","color":"#000"})",
       "duplicate field `color` at line 1 column 49"},
      {R"({"effect":"border","color":"#000","width":null})",
       "invalid type: null, expected f32 at line 1 column 47"},
      {R"({"effect":"border","color":"#000","width":"4"})",
       "invalid type: string \"4\", expected f32 at line 1 column 46"},
      {R"({"effect":"edges","style":"wave","sides":[false,false,true,false],"size":3,"seed":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 85"},
      {R"({"effect":"edges","style":"wave","sides":[false,false,true,false],"size":3,"seed":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 86"},
      {R"({"effect":"edges","style":0})",
       "invalid type: integer `0`, expected string or map at line 1 column 28"},
      {R"({"effect":"fade","sides":{"top":true,"right":true,"bottom":true},"size":1})",
       "missing field `left` at line 1 column 74"},
      {R"({"effect":"fade","sides":[1,0,0,0],"size":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 44"},
      {R"({"effect":"capture_info","position":"top_left"})",
       "unknown variant `top_left`, expected `top` or `bottom` at line 1 column 47"},
      {R"({"effect":"watermark","source":{"text":"a"}})",
       "missing field `kind` at line 1 column 44"},
      {R"({"effect":"watermark","source":{"kind":"svg"}})",
       "unknown variant `svg`, expected `text` or `image` at line 1 column 46"},
      {R"({"effect":"watermark","source":{"kind":2}})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 42"},
      {R"({"effect":"watermark","underlay":null})",
       "invalid type: null, expected a boolean at line 1 column 38"},
      {R"(["border","#000"])",
       "invalid length 1, expected struct variant Effect::Border with 2 elements at line 1 column "
       "17"},
      {R"(["border","#000",1,2])",
       "invalid length 3, expected 2 elements in sequence at line 1 column 21"},
      {R"(["filter","sepia",1])",
       "invalid length 2, expected 1 element in sequence at line 1 column 20"},
      {R"(["watermark",["text","a","#fff"],"top",1])",
       "invalid length 2, expected struct variant WatermarkSource::Text with 3 elements at line 1 "
       "column 41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(error_of(effect_of(c.input)), c.message);
  }
}

// Objects and documents are read straight from the text, so a wrong value is reported where it
// ends: {"id":-1} fails at column 8, on the digit, not at the closing brace. Missing members are
// still found at the end of the object that lacks them.
TEST(JsonCodec, BadDocumentsAndObjectsGiveTheExactMessages) {
  // A valid kind of 66 characters, on which the columns below depend. With the 15 characters of
  // {"id":1,"kind": in front and the 16 of ,"rotation":null behind, the bad null ends at 15 + 66 +
  // 16 = 97.
  const std::string kind = R"({"type":"simplify","rect":[0,0,1,1],"kind":"block","color":"#000"})";
  // Member names are case-sensitive. "Locked" is an unknown name, so its 1 is skipped without
  // complaint and the error comes from "hidden".
  const BadInput objects[] = {
      {R"({"id":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"id":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 9"},
      {R"({"kind":)" + kind + "}", "missing field `id` at line 1 column 75"},
      {R"({"id":1,"kind":)" + kind + R"(,"rotation":null})",
       "invalid type: null, expected f32 at line 1 column 97"},
      {R"({"id":1,"kind":)" + kind + R"(,"shadow":{}})",
       "missing field `color` at line 1 column 93"},
      {R"({"id":1,"kind":)" + kind + R"(,"shadow":{"color":"#000","offset_x":1,"offset_y":1}})",
       "missing field `blur` at line 1 column 133"},
      {R"({"id":1,"kind":)" + kind + R"(,"Locked":1,"hidden":"no"})",
       "invalid type: string \"no\", expected a boolean at line 1 column 106"},
      {R"([1])", "invalid length 1, expected struct Object with 7 elements at line 1 column 3"},
      {R"(7)", "invalid type: integer `7`, expected struct Object at line 1 column 1"},
  };
  for (const auto& c : objects) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(error_of(object_of(c.input)), c.message);
  }

  const std::string base = R"("base":{"asset":"a"})";
  const std::string meta = R"("meta":{"created":"2024-05-01T10:00:00Z"})";
  const BadInput documents[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{" + base + R"(,"objects":[]})", "missing field `meta` at line 1 column 35"},
      {R"({"objects":[]})", "missing field `base` at line 1 column 14"},
      {"{" + base + R"(,"objects":[],"objects":[]})",
       "duplicate field `objects` at line 1 column 44"},
      {"{" + base + R"(,"canvas_color":"#GG0000"})", "bad color #GG0000 at line 1 column 46"},
      {"{" + base + R"(,"canvas_color":5})",
       "invalid type: integer `5`, expected a string at line 1 column 38"},
      {"{" + base + R"(,"effects":null})",
       "invalid type: null, expected a sequence at line 1 column 36"},
      {R"([{"asset":"a"},[]])",
       "invalid length 4, expected struct Document with 6 elements at line 1 column 18"},
      {"{" + base + R"(,"objects":[],)" + meta + "} x", "trailing characters at line 1 column 79"},
      {"{" + base + R"(,"meta":{"created":"2024-05-01T10:00:00Z","capture_type":"Region"}})",
       "unknown variant `Region`, expected one of `region`, `window`, `fullscreen`, `scrolling`, "
       "`panoramic`, `menu`, `clipboard`, `file`, `blank`, `template`, `webcam`, "
       "`step_capture`, `video`, `video_frame`, `combined` at line 1 column 86"},
      {"{" + base + R"(,"meta":{"created":"2024-05-01T10:00:00Z","capture_type":5}})",
       "expected value at line 1 column 79"},
      {"{" + base + R"(,"meta":{"created":"2024-05-01T10:00:00"}})",
       "premature end of input at line 1 column 61"},
      {"{" + base + R"(,"meta":{"created":5}})",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 "
       "column 41"},
      {"{" + base + R"(,"meta":{"created":"2024-05-01T10:00:00Z","os":null}})",
       "invalid type: null, expected a string at line 1 column 72"},
      {"{" + base + R"(,"meta":{"created":"2024-05-01T10:00:00Z","tags":[1]}})",
       "invalid type: integer `1`, expected a string at line 1 column 72"},
      {"{\n  \"base\": 5\n}",
       "invalid type: integer `5`, expected struct ImageRefSer at line 2 column 11"},
  };
  for (const auto& c : documents) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(error_of(json::parse_document(c.input)), c.message);
  }
}

// The counter has to stay above the ids in use, or a newly added object could receive the id of an
// existing one.
TEST(JsonCodec, NextIdIsRaisedAboveTheStoredIds) {
  const std::string kind = R"({"type":"simplify","rect":[0,0,1,1],"kind":"block","color":"#000"})";
  // The higher id comes first, so taking the last object's id would give 6; the result has to come
  // from the maximum, 9 + 1 = 10. The stored 3 is too low and is replaced. Objects and meta are
  // arrays here, cut off after their required members.
  const auto doc = json::parse_document(R"({"base":["a"],"objects":[[9,)" + kind + "],[5," + kind +
                                        R"(]],"meta":["2024-05-01T10:00:00Z"],"next_id":3})");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->next_id, 10u);
  // A counter already above the ids is kept: 30 stays 30 and is not lowered to 10.
  const auto ahead = json::parse_document(R"({"base":["a"],"objects":[[9,)" + kind +
                                          R"(]],"meta":["2024-05-01T10:00:00Z"],"next_id":30})");
  ASSERT_TRUE(ahead) << ahead.error().message();
  EXPECT_EQ(ahead->next_id, 30u);

  // A stored 0 with no objects stays 0 on reading and on writing back.
  const std::string empty =
      R"({"base":["a"],"objects":[],"meta":["2024-05-01T10:00:00Z"],"next_id":0})";
  auto zero = json::parse_document(empty);
  ASSERT_TRUE(zero) << zero.error().message();
  EXPECT_EQ(zero->next_id, 0u);
  const auto again = json::document_to_text(*zero, json::Layout::compact);
  ASSERT_TRUE(again);
  // The closing brace is part of the search text, which ties the match to a bare 0 at the very end
  // of the document.
  EXPECT_NE(again->find(R"("next_id":0})"), std::string::npos) << *again;
  // Even with a stored counter of 0 the first object gets id 1, so 0 is not handed out as an id.
  EXPECT_EQ(zero->add_object(Object{}), 1u);

  // An object at the top of the id range leaves no fresh id: adding refuses instead of wrapping.
  auto top = json::parse_document(R"({"base":["a"],"objects":[[18446744073709551614,)" + kind +
                                  R"(]],"meta":["2024-05-01T10:00:00Z"]})");
  ASSERT_TRUE(top) << top.error().message();
  // The stored id is 2^64 - 2, so the counter lands on 2^64 - 1. At that value add_object refuses
  // and the list keeps its single entry.
  EXPECT_EQ(top->next_id, UINT64_MAX);
  EXPECT_FALSE(top->add_object(Object{}));
  EXPECT_EQ(top->objects.size(), 1u);
}

TEST(JsonCodec, UnknownMembersAreSkippedAtEveryLevel) {
  // An unknown value is skipped without being judged: "#nope" is no colour, but a round_corners
  // effect has no colour member, so it does no harm. The repeated "extra" is accepted for the same
  // reason. Members known elsewhere, such as "angle" in a radial paint or "zoom" in a shape, count
  // as unknown here.
  const auto doc = json::parse_document(R"({
    "version": [1, {"deep": [[[]]]}],
    "base": {"asset": "a", "asset2": "b"},
    "objects": [{"id": 1, "Locked": true, "kind": {"type": "shape", "zoom": 2, "shape": "ellipse",
                 "rect": {"x": 1, "y": 2, "w": 3, "h": 4, "z": 9}, "fill": {"type": "radial",
                 "angle": 45, "stops": [{"pos": 0, "color": "#fff", "extra": null}]}}}],
    "effects": [{"effect": "round_corners", "color": "#nope", "radius": 3}],
    "meta": {"created": "2024-05-01 10:00:00z", "unknown": {}, "tags": ["a"]},
    "extra": "x", "extra": "y"
  })");
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->objects.size(), 1u);
  // Still false because "Locked" with a capital letter is a different name from "locked".
  EXPECT_FALSE(doc->objects[0].locked);
  const ObjectKind shape = ShapeObj{
      ShapeKind::ellipse, {1, 2, 3, 4}, paint::Radial{{{0.0f, kWhite}}}, std::nullopt, 12.0f};
  EXPECT_EQ(doc->objects[0].kind, shape);
  ASSERT_EQ(doc->effects.size(), 1u);
  EXPECT_EQ(doc->effects[0], Effect{effect::RoundCorners{3.0f}});
  // The stamp uses a blank in place of the T and a small z, and must give the same instant as the
  // usual form.
  EXPECT_EQ(doc->meta.created.unix_seconds, 1714557600);
  EXPECT_EQ(doc->meta.tags, std::vector<std::string>{"a"});
}

// Lists on both sides of the room the reader sets aside for them: point lists around the ones
// gathered before they are allocated, object lists whose first objects are smaller or larger
// than the rest (room judged too small or too large).
TEST(JsonCodec, ListsOfEveryLengthReadBackWhole) {
  const Stroke stroke{Color::hex(0x00FF00), 2.0f, DashStyle::dash};
  // 63, 64, 65 and 128, 129 step over the points where gathered items would be moved to allocated
  // storage; 0 and 1 are the smallest lists and 300 runs well past them.
  for (const std::size_t count : {0, 1, 63, 64, 65, 128, 129, 300}) {
    PenObj pen{{}, stroke, false};
    for (std::size_t i = 0; i < count; ++i) {
      pen.points.push_back({static_cast<float>(i) * 0.5f, -static_cast<float>(i)});
    }
    const ObjectKind kind = pen;
    const auto read = kind_of(kind_text(kind));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, kind) << count << " points";
    // An empty list is left out because the inserted text starts with a comma, which would give [,
    // and a syntax error in place of the one wanted.
    if (count > 0) {
      std::string bad = kind_text(kind);
      // The first closing bracket ends the point list, as the points are objects and the list
      // precedes the stroke. The added point lacks y and sits last, so the points before it have
      // been read when the fault is met.
      bad.insert(bad.find("]"), R"(,{"x":1})");
      // The fault lies inside a kind, so it is reported at the end of the whole kind, and the
      // expected column is simply the length of the text.
      EXPECT_EQ(error_of(kind_of(bad)),
                fmt::format("missing field `y` at line 1 column {}", bad.size()));
    }
  }
  for (const bool small_first : {true, false}) {
    // The lengths lie around eight, the number of objects read before room is judged: fewer,
    // exactly eight, one more, and much longer lists that depend on that judgement.
    for (const std::size_t count : {7, 8, 9, 17, 200}) {
      Document doc = fixture();
      doc.objects.clear();
      for (std::size_t i = 0; i < count; ++i) {
        PenObj pen{{}, stroke, true};
        // True for the first eight objects when small_first is set, and for the ones after them
        // when it is not. Small pens get 1 point and the others 40, so the first eight give a
        // wrong idea of the rest in either direction.
        const bool small = (i < 8) == small_first;
        for (std::size_t p = 0; p < (small ? 1u : 40u); ++p) {
          pen.points.push_back({static_cast<float>(p), static_cast<float>(i)});
        }
        Object object;
        object.id = i + 1;
        object.kind = std::move(pen);
        doc.objects.push_back(std::move(object));
      }
      doc.next_id = count + 1;
      for (const json::Layout layout : {json::Layout::compact, json::Layout::pretty}) {
        // The text is a temporary that is gone after this statement, so the document must own what
        // it has read by the time it is compared.
        const auto read = json::parse_document(json::document_to_text(doc, layout).value());
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->objects, doc.objects) << count << " objects";
      }
    }
  }
}

// The in-place paint readers replace what the target held, from the text and from a buffered
// value alike.
TEST(JsonCodec, PaintsReadInPlaceReplaceWhatTheTargetHeld) {
  // Given to both targets beforehand. A reader that left the target alone on null, or merged into
  // it, would leave this linear paint or parts of it behind.
  const Paint linear = paint::Linear{{{0.5f, kWhite}}, 45.0f};
  for (const std::string_view text : {"null", R"({"type":"solid","color":"#123456"})"}) {
    // The reference value comes from the reader that returns its result, so the two in-place
    // readers are checked against it for null, which must empty the target, and for a solid paint,
    // which must replace it.
    const std::optional<Paint> want = json::parse_whole(text, [](json::Reader& r) {
                                        return json::opt_paint_from_content(r);
                                      }).value();
    std::optional<Paint> from_text = linear;
    json::Reader r(text);
    ASSERT_TRUE(json::opt_paint_into(r, from_text));
    EXPECT_EQ(from_text, want) << text;

    // Holds the same text as a value kept for later reading, the route taken when a tag does not
    // come first, and feeds the second overload of opt_paint_into.
    const json::Value value =
        json::parse_whole(text, [](json::Reader& vr) { return vr.buffer_value(); }).value();
    std::optional<Paint> from_value = linear;
    ASSERT_TRUE(json::opt_paint_into(value, from_value));
    EXPECT_EQ(from_value, want) << text;
  }
}

// The room set aside for the object list is judged from the text left after its first objects;
// a long member after the list must not make the room for the rest larger than the text.
TEST(JsonCodec, RoomForObjectsStaysWithinTheText) {
  Document doc = fixture();
  doc.objects.clear();
  // Nine objects are the fewest that go beyond the eight read up front, so room is set aside for a
  // single remaining object.
  for (std::uint64_t i = 0; i < 9; ++i) {
    Object object;
    object.id = i + 1;
    object.kind = PenObj{{{1, 2}}, Stroke{Color::hex(0x00FF00), 2.0f, DashStyle::solid}, false};
    doc.objects.push_back(std::move(object));
  }
  doc.next_id = 10;
  std::string text = json::document_to_text(doc, json::Layout::compact).value();
  // Puts an unknown member of a little over one mebibyte after the list, just before the closing
  // brace of the document. Judged naively, all that text could be taken for further objects,
  // although just one more follows.
  text.insert(text.rfind('}'), R"(,"padding":")" + std::string(1 << 20, 'x') + "\"");
  const auto read = json::parse_document(text);
  ASSERT_TRUE(read) << read.error().message();
  // The contents are checked before the bound on capacity, which counts the memory for objects
  // beyond the first eight and allows no more than the size of the text.
  EXPECT_EQ(read->objects, doc.objects);
  // The first eight objects are read before the room is judged.
  EXPECT_LE((read->objects.capacity() - 8) * sizeof(Object), text.size());
}

// The limit applies where values are taken in as part of a kind, since an unknown member of the
// surrounding object is skipped with no such limit.
TEST(JsonCodec, DeepValuesAreRefusedInsideKindsButSkippedOutside) {
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  const std::string kind = R"({"type":"simplify","rect":[0,0,1,1],"kind":"block","color":"#000"})";
  const auto skipped = object_of(R"({"id":1,"x":)" + deep + R"(,"kind":)" + kind + "}");
  EXPECT_TRUE(skipped) << skipped.error().message();
  // The fault comes at the 126th bracket: the object and the kind are two levels, and 126 more
  // make the 128th. The text before the brackets is 20 characters long, hence column 146.
  const auto buffered = object_of(R"({"id":1,"kind":{"x":)" + deep + R"(,"type":"pen"}})");
  EXPECT_EQ(error_of(buffered), "recursion limit exceeded at line 1 column 146");
}

// The tag may still come last here, but a position in place of its name is refused. Inside a kind
// the same paint may use a position, so the two ways of reading a paint are not interchangeable.
TEST(JsonCodec, PaintsOutsideTaggedValuesTakeOnlyNamesAsTags) {
  const auto paint = json::parse_whole(R"({"color":"#0f0","type":"solid"})", json::read_paint);
  ASSERT_TRUE(paint) << paint.error().message();
  EXPECT_EQ(*paint, Paint{paint::Solid{Color::hex(0x00FF00)}});
  // Refused on the tag itself, at column 9, before the other members are read.
  EXPECT_EQ(error_of(json::parse_whole(R"({"type":1,"stops":[],"angle":0})", json::read_paint)),
            "invalid type: integer `1`, expected variant identifier at line 1 column 9");
}

TEST(JsonCodec, ColoursReadAsColorParseHexReadsThem) {
  // The written forms first (read in place), then the others parse_hex also takes or refuses.
  const std::string_view texts[] = {"#E53935",  "#ffeb3b80", "#00000000", "#FFFFFF",  "#aBcDeF12",
                                    "#12345G",  "#1234567",  "#1234567g", "#0f0",     "0f0",
                                    "##0f0",    " #0F0 ",    "#12 456",   "E53935",   "#E5393",
                                    "#E53935 ", "",          "#",         "#ffeb3b8", "#ffeb3b80a"};
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    // The samples contain no quotes or backslashes, so wrapping them in quotes is enough to make
    // valid JSON strings.
    const std::string quoted = fmt::format("\"{}\"", text);
    const auto read = json::parse_whole(quoted, json::read_color);
    // parse_hex decides what counts as a colour, so this table does not state which samples are
    // good. The test demands agreement: the reader must accept what parse_hex accepts, with the
    // same value, and refuse the rest.
    const auto expected = Color::parse_hex(text);
    if (expected) {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(*read, *expected);
    } else {
      // The message repeats the text unchanged, and its column is that of the closing quote, which
      // is the length of the quoted text.
      EXPECT_EQ(error_of(read), "bad color " + std::string(text) + " at line 1 column " +
                                    std::to_string(quoted.size()));
    }
  }
}

// JSON has no notation for NaN or infinity. The writer puts a finite number in their place, so the
// file stays readable: the default where the member has one, and 0 for members that have none,
// such as coordinates.
TEST(JsonCodec, NonFiniteNumbersAreWrittenAsTheFieldDefault) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Document doc;
  doc.base = ImageRef::placeholder("a");
  Object object;
  object.id = 1;
  object.rotation = nan;
  object.opacity = -inf;
  object.shadow = Shadow{kBlack, inf, 1.0f, nan};
  TextStyle style;
  style.font.size = inf;
  style.line_spacing = nan;
  object.kind = TextObj{{inf, 1, nan, 2}, "t", style, paint::Linear{{{nan, kBlack}}, inf},
                        std::nullopt,     nan, inf,   true};
  // The list takes a copy, so the same object can be reused for the arrow. The second entry
  // therefore has the same id, rotation, opacity and shadow as the first, and reading accepts the
  // repeated id.
  doc.objects.push_back(object);
  object.kind = ArrowObj{{nan, 0},        {0, 0}, Point{inf, 1}, {kBlack, nan}, ArrowHead::none,
                         ArrowHead::none, nan};
  doc.objects.push_back(object);
  doc.effects.push_back(effect::Shadow{kBlack, nan, inf, -inf, nan});
  doc.effects.push_back(effect::Watermark{watermark_source::Image{ImageRef::placeholder("w"), nan},
                                          Anchor::top, inf});
  doc.meta.scale_factor = nan;

  const auto text = json::document_to_text(doc);
  ASSERT_TRUE(text) << text.error().message();
  // The shadow is written just before "locked", at an indent of six blanks. Finding null there
  // would mean the whole shadow had been dropped because of its bad numbers.
  EXPECT_EQ(text->find("null,\n      \"locked\""), std::string::npos);
  const auto read = json::parse_document(*text);
  ASSERT_TRUE(read) << read.error().message();

  const Object& text_object = read->objects[0];
  EXPECT_EQ(text_object.rotation, 0.0f);
  EXPECT_EQ(text_object.opacity, 1.0f);
  // The finite offset 1.0 is kept while its neighbours become 0, so the replacement is made number
  // by number.
  EXPECT_EQ(text_object.shadow, (Shadow{kBlack, 0.0f, 1.0f, 0.0f}));
  TextStyle expected_style;
  // The font size falls back to 24 and not to 0, and the line spacing to 1.
  expected_style.font.size = 24.0f;
  expected_style.line_spacing = 1.0f;
  const ObjectKind text_kind =
      TextObj{{0, 1, 0, 2}, "t",  expected_style, paint::Linear{{{0.0f, kBlack}}, 0.0f},
              std::nullopt, 6.0f, 0.0f,           true};
  EXPECT_EQ(text_object.kind, text_kind);
  const ObjectKind arrow_kind = ArrowObj{{0, 0}, {0, 0}, Point{0, 1}, {kBlack, 0}};
  // The stroke width becomes 0, while the NaN head scale returns to the arrow's default, which the
  // expected value gets by leaving it out.
  EXPECT_EQ(read->objects[1].kind, arrow_kind);
  const Effect shadow = effect::Shadow{kBlack, 0, 0, 0, 0};
  EXPECT_EQ(read->effects[0], shadow);
  // Opacity falls back to 0 here, but to 1 for an object, so the replacement depends on the field
  // and not on its name.
  const Effect watermark = effect::Watermark{
      watermark_source::Image{ImageRef::placeholder("w"), 0.0f}, Anchor::top, 0.0f};
  EXPECT_EQ(read->effects[1], watermark);
  EXPECT_EQ(read->meta.scale_factor, 1.0f);

  // A number beyond the 32-bit range reads as an infinity and is written back as the default.
  const auto big = kind_of(R"({"type":"magnify","rect":[0,0,1,1],"shape":"ellipse","zoom":1e39})");
  ASSERT_TRUE(big) << big.error().message();
  // The largest float is about 3.4e38, so 1e39 is valid JSON but overflows on conversion. Reading
  // accepts it, and the repair happens on writing.
  EXPECT_TRUE(std::isinf(std::get<MagnifyObj>(*big).zoom));
  // Checks that the rewritten text reads again; the value it gets is not compared here.
  EXPECT_TRUE(kind_of(kind_text(*big)));
}

// The header is a small JSON object of its own with a reader and writer separate from the
// document's. It follows the same rules: pretty by default, arrays accepted by position, unknown
// members skipped.
TEST(JsonCodec, HeaderForms) {
  const json::Header header{"vantelorix-project", 1, "1.0.0"};
  json::Writer w;
  json::write_header(w, header);
  const std::string text = std::move(w).finish().value();
  EXPECT_EQ(text,
            "{\n  \"format\": \"vantelorix-project\",\n  \"version\": 1,\n  \"app_version\": "
            "\"1.0.0\"\n}");
  EXPECT_EQ(json::parse_header(text).value(), header);
  EXPECT_EQ(json::parse_header(R"(["x",0,"2"])").value(), (json::Header{"x", 0, "2"}));
  // "more" is skipped, so the complaint is about the absent app_version, placed at the closing
  // brace. There are no defaults for it to fall back on.
  EXPECT_EQ(error_of(json::parse_header(R"({"format":"x","version":1,"more":1})")),
            "missing field `app_version` at line 1 column 35");
  EXPECT_EQ(error_of(json::parse_header(R"({"format":"x","version":-1})")),
            "invalid value: integer `-1`, expected u32 at line 1 column 26");
}

}  // namespace
