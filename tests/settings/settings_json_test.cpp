/*
 * Checks the JSON form of the settings in both directions: records go through a json::Writer and
 * come back through the matching reader, and bad texts must fail with a fixed message. Whole
 * documents pass through parse_settings or settings_to_text, while smaller records go through
 * parse with a single reader, so their rules can be tested without a surrounding document. Errors
 * travel as results, which error_of turns into plain text. Tables that need only the wording cut
 * each error at " at line ", so their entries carry no columns.
 */
#include "settings/settings_json.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"

namespace vantelorix::settings_json {
namespace {

using settings::Settings;
using vx_core::Tool;

// Gives an empty string for a successful result. A text that parses when it should fail therefore
// shows up as a mismatch against the expected message.
template <typename T>
std::string error_of(const vx::Result<T>& result) {
  return result ? std::string() : result.error().message();
}

// Presets carry fresh ids: two default records are compared with the first one's ids.
Settings with_ids_of(Settings s, const Settings& from) {
  // The shorter list sets the bound, so a different number of presets is not hidden: both lists
  // keep their sizes and the later comparison fails. Only ids are copied; the other preset fields
  // still have to match.
  for (std::size_t i = 0; i < s.presets.size() && i < from.presets.size(); ++i) {
    s.presets[i].id = from.presets[i].id;
  }
  return s;
}

// Runs one reader, such as read_video or read_selection, over a complete text, so a nested record
// can be read as if it were the document.
template <typename F>
auto parse(std::string_view text, F read) {
  return json::parse_whole(text, read);
}

// Puts braces around a bare member list, so a test can extend a shared list with further members
// and close it only here. It serves tool settings and presets, not the whole settings record.
std::string settings_with(std::string_view members) {
  return "{" + std::string(members) + "}";
}

// Puts values into optional and list members so that the round trip covers them as well as the
// defaults, in both layouts.
TEST(SettingsJson, DefaultsReadBackInBothLayouts) {
  Settings s = Settings::defaults();
  // Relies on the defaults: at() throws if arrow has no quick styles, and front() needs that list
  // to be non-empty.
  s.favorites.push_back({Tool::arrow, s.quick_styles.at(Tool::arrow).front()});
  s.current_styles.emplace(Tool::pen, *vx_core::object_kind::default_for_tool(Tool::pen));
  s.last_region = settings::SavedRect{-5, -7, 300, 200};
  s.autodelete_days = 30;
  s.default_save_folder = "/home/u/Saved";
  s.recent_files = {"/a/b.png", "/c/d.vxp"};
  s.share_programs = {"/usr/bin/gimp"};
  s.tool_settings.crop_aspect = settings::SizePair{16, 9};
  s.presets[0].video.microphone_device = "hw:1";
  s.presets[0].video.max_duration_secs = 60;
  s.presets[0].delay.repeat_interval = 10;
  // One destination with a single member, one with two and one with none, so each of these shapes
  // is written and read.
  s.presets[0].share = {settings::share_destination::Program{"gimp"},
                        settings::share_destination::Ftp{"sftp://h/x", "me"},
                        settings::share_destination::Reveal{}};
  for (json::Layout layout : {json::Layout::pretty, json::Layout::compact}) {
    json::Writer w(layout);
    write_settings(w, s);
    // finish() is called on an rvalue, so the writer is spent here and each layout gets its own.
    // The result can carry an error and is checked before the text is used.
    auto text = std::move(w).finish();
    ASSERT_TRUE(text) << text.error().display();
    auto back = parse_settings(*text);
    ASSERT_TRUE(back) << back.error().display();
    // The ids need no adjusting here, because the text carries the ids of s itself and the reader
    // keeps them.
    EXPECT_EQ(*back, s);
  }
}

// Fixes the exact pretty text: two spaces per level, members in a set order, an unset crop_aspect
// as null, and a whole-number float as 20.0 while integers such as 24 have no decimal point. A
// change to a name, the order or a default has to be made in this string too.
TEST(SettingsJson, DefaultToolSettingsPrintAsShown) {
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("tool_settings");
  write_tool_settings(w, settings::ToolSettings{});
  // A member after the nested record shows that write_tool_settings closes its own object and
  // leaves the writer ready for the next key at the outer level, with comma and indentation right.
  w.key("next");
  w.null();
  w.end_object();
  auto text = std::move(w).finish();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"tool_settings\": {\n"
            "    \"fill_paint\": {\n"
            "      \"type\": \"solid\",\n"
            "      \"color\": \"#EF3B2D\"\n"
            "    },\n"
            "    \"fill_tolerance\": 24,\n"
            "    \"eraser_width\": 20.0,\n"
            "    \"eraser_square\": false,\n"
            "    \"cut_orientation\": \"vertical\",\n"
            "    \"cut_style\": \"straight\",\n"
            "    \"selection_shape\": \"rectangle\",\n"
            "    \"hole_fill\": \"Smart\",\n"
            "    \"wand_tolerance\": 24,\n"
            "    \"wand_contiguous\": true,\n"
            "    \"step_sequence_restart\": false,\n"
            "    \"stamp_id\": \"check\",\n"
            "    \"crop_aspect\": null,\n"
            "    \"select_after_draw\": true\n"
            "  },\n"
            "  \"next\": null\n"
            "}");
}

// Two separately built records, equal once the ids are aligned, must give the same bytes, so the
// output may not depend on how or when a record was built.
TEST(SettingsJson, EqualRecordsGiveIdenticalCompactText) {
  const Settings a = Settings::defaults();
  const Settings b = with_ids_of(Settings::defaults(), a);
  auto text = [](const Settings& s) {
    json::Writer w(json::Layout::compact);
    write_settings(w, s);
    return std::move(w).finish().value();
  };
  EXPECT_EQ(text(a), text(b));
  // JSON strings hold a line break as an escape, so a raw one could come only from the layout.
  EXPECT_EQ(text(a).find('\n'), std::string::npos);
}

// Fixes the exact compact text, with no space after a colon or comma. Unset members are written as
// null rather than left out, and webcam_size comes out as 0.22, not with the longer digits the
// float has when widened to double. Enum spellings differ by type, as fixed_region and BottomRight
// show, and the tables below refuse the other style.
TEST(SettingsJson, CompactSelectionAndVideoForTheCaptureHelper) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("selection");
  write_selection(w, settings::selection_kind::FixedRegion{1280, 720});
  w.key("video");
  write_video(w, settings::VideoOptions{});
  w.end_object();
  EXPECT_EQ(std::move(w).finish().value(),
            "{\"selection\":{\"kind\":\"fixed_region\",\"width\":1280,\"height\":720},"
            "\"video\":{\"fps\":30,\"record_cursor\":true,\"highlight_clicks\":true,"
            "\"microphone\":false,\"microphone_device\":null,\"system_audio\":false,"
            "\"webcam\":false,\"countdown\":true,\"max_duration_secs\":null,"
            "\"downsample_retina\":true,\"reduce_noise\":false,\"webcam_device\":0,"
            "\"webcam_corner\":\"BottomRight\",\"webcam_size\":0.22,\"webcam_circular\":true,"
            "\"webcam_border\":true}}");
}

// JSON has no spelling for NaN or infinity, so the writer puts the member's default in their
// place: 20.0 for eraser_width and 0.22 for webcam_size. For a path that is not UTF-8 the place
// decides: in recent_files the entry is dropped and the others keep their order, but in
// library_root or default_save_folder it fails the whole write.
TEST(SettingsJson, NonFiniteFloatsWriteTheirDefaultAndPathsThatAreNotUtf8) {
  Settings s = Settings::defaults();
  s.tool_settings.eraser_width = std::numeric_limits<float>::quiet_NaN();
  s.presets[0].video.webcam_size = std::numeric_limits<float>::infinity();
  s.recent_files = {"/ok.png", std::string("/bad\xFF.png"), "/also-ok.png"};
  auto text = settings_to_text(s);
  ASSERT_TRUE(text) << text.error().display();
  auto back = parse_settings(*text).value();
  EXPECT_EQ(back.tool_settings.eraser_width, 20.0f);
  EXPECT_EQ(back.presets[0].video.webcam_size, 0.22f);
  EXPECT_EQ(back.recent_files, (std::vector<std::filesystem::path>{"/ok.png", "/also-ok.png"}));

  for (int which = 0; which < 2; ++which) {
    Settings bad = Settings::defaults();
    if (which == 0) {
      // C3 opens a two-byte sequence, and the string ends before the second byte.
      bad.library_root = std::string("/lib\xC3");
    } else {
      // FE cannot occur in UTF-8 at all, so the two rounds cover a cut-off sequence and an
      // impossible byte.
      bad.default_save_folder = std::string("/save\xFE");
    }
    EXPECT_EQ(error_of(settings_to_text(bad)), "path contains invalid UTF-8 characters");
  }
}

// Each absent member takes its default except layout_version, which reads as 0. Loading depends on
// that: settings_test.cpp shows that a file without a version is migrated just like one with
// version 0.
TEST(SettingsJson, AbsentKeysTakeDefaultsAndLayoutVersionZero) {
  // The escaped code 0074 is the letter t, so the first key is read as theme: keys are decoded
  // before they are matched. Theme with a capital is another, unknown key, and its value 5 is
  // skipped. An unknown key may even appear twice, and blanks around the document are allowed.
  auto s = parse_settings(
               " {\"\\u0074heme\": \"Light\", \"Theme\": 5, \"foo\": [[[{}]]], \"foo\": 1} \n")
               .value();
  Settings d = with_ids_of(Settings::defaults(), s);
  d.theme = settings::ThemePreference::Light;
  d.layout_version = 0;
  EXPECT_EQ(s, d);

  // The array form fills members by position, theme first and show_capture_window_on_start second.
  // The settings record may stop early, and the members past the end read like absent keys.
  auto a = parse_settings("[\"System\", false]").value();
  EXPECT_EQ(a.theme, settings::ThemePreference::System);
  EXPECT_FALSE(a.show_capture_window_on_start);
  EXPECT_TRUE(a.check_unsaved_on_quit);
  EXPECT_EQ(a.layout_version, 0u);

  // Other accepted spellings in one text: an enum as an object with its name as key and null
  // inside, null for an unset number, and a rectangle with its keys in another order and an
  // unknown z among them. The 0 for jpeg_quality is kept, being within the range of u8.
  auto b = parse_settings(
               "{\"theme\": {\"Light\": null}, \"autodelete_days\": null, "
               "\"jpeg_quality\": 0, \"last_region\": {\"h\": 4, \"w\": 3, \"z\": "
               "[1], \"y\": -2, \"x\": -1}, \"canvas_color\": \"#abc\", "
               "\"toolbar\": [\"arrow\", \"arrow\"]}")
               .value();
  EXPECT_EQ(b.theme, settings::ThemePreference::Light);
  EXPECT_EQ(b.autodelete_days, std::nullopt);
  EXPECT_EQ(b.jpeg_quality, 0);
  EXPECT_EQ(b.last_region, (settings::SavedRect{-1, -2, 3, 4}));
  // Each digit of the short form counts twice: a, b and c become AA, BB and CC.
  EXPECT_EQ(b.canvas_color, vx_core::Color::hex(0xAABBCC));
  EXPECT_EQ(b.toolbar, (std::vector<Tool>{Tool::arrow, Tool::arrow}));

  // Maps keyed by tool: later duplicates win, written in tool order.
  auto m =
      parse_settings(
          "{\"quick_styles\": {\"pen\": [], \"fill\": [], \"arrow\": [], \"arrow\": "
          "[{\"name\": \"B\", \"proto\": {\"id\": 0, \"kind\": {\"type\": \"pen\", \"points\": "
          "[], \"stroke\": {\"color\": \"#FF0000\", \"width\": 2, \"dash\": \"solid\"}, "
          "\"smooth\": true}}}]}}")
          .value();
  // Four keys give three entries, because arrow stands twice and the later value replaces the
  // first, empty list. Had the first won, at(0) on the next line would throw.
  ASSERT_EQ(m.quick_styles.size(), 3u);
  EXPECT_EQ(m.quick_styles.at(Tool::arrow).at(0).name, "B");
  const std::string text = settings_to_text(m).value();
  // The text was read as pen, fill, arrow and is written as arrow, fill, pen, so the order comes
  // from the tools and not from the input.
  EXPECT_LT(text.find("\"arrow\": ["), text.find("\"fill\": []"));
  EXPECT_LT(text.find("\"fill\": []"), text.find("\"pen\": []"));
}

// One text and the error it must give. The text goes to the parser unchanged, so columns count
// from its first character as 1; an empty text gives column 0.
struct BadSettings {
  std::string text;
  std::string message;
};

// A complete but wrong value is reported at its last character: in the jpeg_quality case the
// digits of 256 fill columns 18 to 20, so 20 is given. A missing member is noticed at the closing
// brace, column 40 for h. The array [800, 600, 1] fails at column 30, the blank after the second
// comma, just before the 1 in column 31.
TEST(SettingsJson, BadSettingsGiveTheExactMessage) {
  // Starts with a comma because it follows the quoted name in the message. The toolbar case below
  // spells out the same list, so a new tool name has to go into both.
  const std::string unknown_tool =
      ", expected one of `pointer`, `arrow`, `line`, `text`, `callout`, `shape`, `stamp`, "
      "`fill`, `move`, `selection`, `magic_wand`, `blur`, `simplify`, `step`, `magnify`, "
      "`spotlight`, `pen`, `highlighter`, `crop`, `cut_out`, `eraser`, `grab_text`, `edit_text`";
  const BadSettings cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"theme\": \"light\"}",
       "unknown variant `light`, expected one of `Dark`, `Light`, `System` at line 1 column 17"},
      {"{\"editor_zoom_on_open\": \"fit\"}",
       "unknown variant `fit`, expected `FitIfLarger` or `ActualSize` at line 1 column 29"},
      {"{\"show_tray\": true, \"show_tray\": true}", "duplicate field `show_tray`"},
      {"{\"jpeg_quality\": 256}", "invalid value: integer `256`, expected u8 at line 1 column 20"},
      {"{\"jpeg_quality\": 90.0}",
       "invalid type: floating point `90.0`, expected u8 at line 1 column 21"},
      {"{\"autodelete_days\": -1}",
       "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {"{\"autodelete_days\": 2.5}",
       "invalid type: floating point `2.5`, expected u32 at line 1 column 23"},
      {"{\"ftp_url\": null}", "invalid type: null, expected a string at line 1 column 16"},
      {"{\"library_root\": 5}",
       "invalid type: integer `5`, expected path string at line 1 column 18"},
      {"{\"new_image_size\": [800]}",
       "invalid length 1, expected a tuple of size 2 at line 1 column 24"},
      {"{\"new_image_size\": [800, 600, 1]}", "trailing characters at line 1 column 30"},
      {"{\"canvas_color\": \"#GG0000\"}", "bad color #GG0000 at line 1 column 26"},
      {"{\"toolbar\": [\"Arrow\"]}",
       "unknown variant `Arrow`, expected one of `pointer`, `arrow`, `line`, `text`, `callout`, "
       "`shape`, `stamp`, `fill`, `move`, `selection`, `magic_wand`, `blur`, `simplify`, "
       "`step`, `magnify`, `spotlight`, `pen`, `highlighter`, `crop`, `cut_out`, `eraser`, "
       "`grab_text`, `edit_text` at line 1 column 20"},
      // A map's tool key is judged where it ends, before the colon, as a record's keys are.
      {"{\"current_styles\": {\"Arrow\": 1}}",
       "unknown variant `Arrow`" + unknown_tool + " at line 1 column 27"},
      {"{\"quick_styles\": {\"nope\"  \n : []}}",
       "unknown variant `nope`" + unknown_tool + " at line 1 column 24"},
      {"{\"quick_styles\": {\"nope\"}}",
       "unknown variant `nope`" + unknown_tool + " at line 1 column 24"},
      {"{\"quick_styles\": {\"pen\" []}}", "expected `:` at line 1 column 25"},
      {"{\"last_region\": {\"x\": 1, \"y\": 2, \"w\": 3}}",
       "missing field `h` at line 1 column 40"},
      {"{\"last_region\": [1, 2, 3]}",
       "invalid length 3, expected struct SavedRect with 4 elements at line 1 column 25"},
      {"{\"last_region\": {\"x\": 1, \"y\": 2, \"w\": -3, \"h\": 1}}",
       "invalid value: integer `-3`, expected u32 at line 1 column 40"},
      {"{\"favorites\": [{\"tool\": \"pen\"}]}", "missing field `style` at line 1 column 30"},
      {"{\"default_format\": \"jpg\"}",
       "unknown variant `jpg`, expected one of `png`, `jpeg`, `gif`, `bmp`, `tiff`, `webp`, "
       "`ico`, `pdf`, `project` at line 1 column 24"},
  };
  // Where the message is given without a position, only the message is compared.
  for (const auto& c : cases) {
    const std::string error = error_of(parse_settings(c.text));
    const bool positioned = c.message.find(" at line ") != std::string::npos;
    // For an error that has no position find gives npos, and substr then keeps the whole text, so
    // that form compares as well.
    EXPECT_EQ(positioned ? error : error.substr(0, error.find(" at line ")), c.message) << c.text;
  }
}

// Tool settings are stricter about gaps than the settings record: without select_after_draw the
// read fails, while an absent crop_aspect reads as unset. The accepted text also shows that a
// paint's type may follow its color, that an enum may be an object holding null, and that a float
// member takes the integer 20.
TEST(SettingsJson, ToolSettingsRules) {
  // Leaves out crop_aspect and select_after_draw and ends with a comma and a blank, so a test can
  // append the members it wants. Used alone, it must lose those last two characters, as in the
  // first bad case.
  const std::string all =
      "\"fill_paint\": {\"color\": \"#00FF00\", \"type\": \"solid\"}, \"fill_tolerance\": 255, "
      "\"eraser_width\": 20, \"eraser_square\": true, \"cut_orientation\": {\"horizontal\": "
      "null}, \"cut_style\": \"torn\", \"selection_shape\": {\"ellipse\": null}, \"hole_fill\": "
      "\"Canvas\", \"wand_tolerance\": 0, \"wand_contiguous\": false, \"step_sequence_restart\": "
      "true, \"stamp_id\": \"star\", ";
  auto t = parse(settings_with(all + "\"select_after_draw\": false"), read_tool_settings).value();
  EXPECT_EQ(t.fill_paint, vx_core::Paint(vx_core::paint::Solid{vx_core::Color::hex(0x00FF00)}));
  EXPECT_EQ(t.fill_tolerance, 255);
  EXPECT_EQ(t.eraser_width, 20.0f);
  EXPECT_EQ(t.cut_orientation, settings::CutOrientation::horizontal);
  EXPECT_EQ(t.selection_shape, settings::SelectionShape::ellipse);
  EXPECT_EQ(t.hole_fill, settings::HoleFill::canvas);
  EXPECT_EQ(t.crop_aspect, std::nullopt);
  auto aspect = parse(settings_with(all + "\"crop_aspect\": [16, 9], \"select_after_draw\": true"),
                      read_tool_settings)
                    .value();
  EXPECT_EQ(aspect.crop_aspect, (settings::SizePair{16, 9}));

  // The messages show the order of the checks. A repeated key is refused before its value is
  // looked at: the second hole_fill holds smart, itself a wrong name, yet the duplicate is
  // reported. A wrong value is refused before missing members are, so most entries need only one
  // member. The number 24.0 is refused for an integer member although it is whole.
  const std::pair<std::string, std::string> bad[] = {
      {settings_with(all.substr(0, all.size() - 2)), "missing field `select_after_draw`"},
      {settings_with(all + "\"select_after_draw\": true, \"hole_fill\": \"smart\""),
       "duplicate field `hole_fill`"},
      {settings_with("\"hole_fill\": \"smart\""),
       "unknown variant `smart`, expected one of `Transparent`, `Canvas`, `Smart`"},
      {settings_with("\"cut_orientation\": \"diagonal\""),
       "unknown variant `diagonal`, expected `vertical` or `horizontal`"},
      {settings_with("\"cut_orientation\": 1"), "expected value"},
      {settings_with("\"cut_orientation\": {\"horizontal\": 0}"),
       "invalid type: integer `0`, expected unit"},
      {settings_with("\"cut_style\": \"Straight\""),
       "unknown variant `Straight`, expected one of `straight`, `sawtooth`, `wave`, `torn`"},
      {settings_with("\"fill_tolerance\": 256"), "invalid value: integer `256`, expected u8"},
      {settings_with("\"fill_tolerance\": -1"), "invalid value: integer `-1`, expected u8"},
      {settings_with("\"fill_tolerance\": 24.0"),
       "invalid type: floating point `24.0`, expected u8"},
      {settings_with("\"eraser_width\": \"20\""), "invalid type: string \"20\", expected f32"},
      {settings_with("\"crop_aspect\": [16]"), "invalid length 1, expected a tuple of size 2"},
      {settings_with("\"crop_aspect\": [16, 9, 1]"), "trailing characters"},
      {settings_with("\"crop_aspect\": [1.5, 1]"),
       "invalid type: floating point `1.5`, expected u32"},
      {"null", "invalid type: null, expected struct ToolSettings"},
  };
  for (const auto& [text, message] : bad) {
    const std::string error = error_of(parse(text, read_tool_settings));
    EXPECT_EQ(error.substr(0, error.find(" at line ")), message) << text;
  }
}

// Both types are tagged by kind, and the tag may come after the members it governs, as width does
// before it in the first text. The reader must therefore hold members until the kind is known, and
// it drops those the kind does not have: a region ignores width, even with a list as its value. In
// the array form the tag comes first.
TEST(SettingsJson, SelectionKindsAndShareDestinations) {
  using namespace settings;
  EXPECT_EQ(parse("{\"width\": 800, \"kind\": \"fixed_region\", \"height\": 600}", read_selection)
                .value(),
            SelectionKind(selection_kind::FixedRegion{800, 600}));
  EXPECT_EQ(parse("{\"kind\": \"region\", \"width\": [1]}", read_selection).value(),
            SelectionKind(selection_kind::Region{}));
  EXPECT_EQ(parse("[\"webcam\"]", read_selection).value(), SelectionKind(selection_kind::Webcam{}));
  // The first member of File is absent from the text and reads as unset, while ask may not be left
  // out, as bad_share shows.
  EXPECT_EQ(parse("{\"kind\": \"file\", \"pattern\": \"p\", \"format\": \"jpeg\", \"ask\": true}",
                  read_share)
                .value(),
            ShareDestination(
                share_destination::File{std::nullopt, "p", vx_core::ExportFormat::jpeg, true}));
  EXPECT_EQ(parse("[\"print\"]", read_share).value(), ShareDestination(share_destination::Print{}));

  // A bare string is refused here, although plain enums accept one, because the kind has to sit
  // inside an object or array.
  const std::pair<std::string, std::string> bad_selection[] = {
      {"{\"kind\": \"fixed_region\", \"width\": 1}", "missing field `height`"},
      {"{\"kind\": \"fixed_region\", \"width\": 1280.0, \"height\": 1}",
       "invalid type: floating point `1280.0`, expected u32"},
      {"{\"kind\": \"fixed_region\", \"width\": -1, \"height\": 1}",
       "invalid value: integer `-1`, expected u32"},
      {"{\"kind\": \"Region\"}",
       "unknown variant `Region`, expected one of `region`, `window`, `fullscreen`, "
       "`all_screens`, `scrolling_window`, `panoramic`, `menu`, `fixed_region`, "
       "`previous_region`, `clipboard`, `grab_text`, `step_capture`, `webcam`"},
      {"{\"width\": 1}", "missing field `kind`"},
      {"\"region\"",
       "invalid type: string \"region\", expected internally tagged enum "
       "SelectionKind"},
  };
  for (const auto& [text, message] : bad_selection) {
    const std::string error = error_of(parse(text, read_selection));
    EXPECT_EQ(error.substr(0, error.find(" at line ")), message) << text;
  }
  // The lengths reported for arrays do not count the tag: print with one extra element gives
  // length 1 where 0 are expected, and program alone gives 0 where 1 is expected.
  const std::pair<std::string, std::string> bad_share[] = {
      {"{\"kind\": \"file\", \"pattern\": \"p\", \"format\": \"png\"}", "missing field `ask`"},
      {"{\"kind\": \"file\", \"pattern\": \"p\", \"format\": \"png\", \"ask\": 0}",
       "invalid type: integer `0`, expected a boolean"},
      {"{\"kind\": \"file\", \"pattern\": \"p\", \"format\": \"jpg\", \"ask\": true}",
       "unknown variant `jpg`, expected one of `png`, `jpeg`, `gif`, `bmp`, `tiff`, `webp`, "
       "`ico`, `pdf`, `project`"},
      {"{\"kind\": \"ftp\", \"url\": \"u\"}", "missing field `user`"},
      {"[\"print\", 1]", "invalid length 1, expected 0 elements in sequence"},
      {"[\"program\"]",
       "invalid length 0, expected struct variant ShareDestination::Program with 1 element"},
  };
  for (const auto& [text, message] : bad_share) {
    const std::string error = error_of(parse(text, read_share));
    EXPECT_EQ(error.substr(0, error.find(" at line ")), message) << text;
  }
}

// Video options may be left out in part or in full, so an empty object and an empty array both
// give the defaults. A delay and a preset have required members and fail without them.
TEST(SettingsJson, PresetDelayAndVideoRules) {
  const settings::VideoOptions defaults;
  EXPECT_EQ(parse("{}", read_video).value(), defaults);
  EXPECT_EQ(parse("[]", read_video).value(), defaults);
  auto sixty = parse("[60]", read_video).value();
  EXPECT_EQ(sixty.fps, 60u);
  // FPS in capitals is an unknown key, so it neither sets fps nor causes an error.
  EXPECT_EQ(parse("{\"webcam_corner\": {\"TopLeft\": null}, \"FPS\": 1}", read_video)
                .value()
                .webcam_corner,
            settings::WebcamCorner::TopLeft);
  auto delay = parse("{\"enabled\": true, \"seconds\": 3}", read_delay).value();
  // The two members after seconds are not in the text and read as unset and 0.
  EXPECT_EQ(delay, (settings::DelayOptions{true, 3, std::nullopt, 0}));

  // Index 12 needs at least 13 built-in presets. The element is copied, so p outlives the returned
  // list.
  settings::CapturePreset p = settings::default_presets()[12];
  p.hotkey = std::nullopt;
  json::Writer w(json::Layout::pretty);
  write_preset(w, p);
  const std::string text = std::move(w).finish().value();
  EXPECT_NE(text.find("\"hotkey\": null"), std::string::npos);
  EXPECT_EQ(parse(text, read_preset).value(), p);
  std::string without_flag = text;
  // Erases from the comma before copy_text_only to the end of the text, closing brace included,
  // which works only while this is the last member written. The next line puts the brace back.
  without_flag.erase(without_flag.find(",\n  \"copy_text_only\""));
  without_flag += "\n}";
  // An absent copy_text_only has to read as the value p already holds for this to match.
  EXPECT_EQ(parse(without_flag, read_preset).value(), p);

  // Members shared by the object cases, with name and video left out so that each case can add,
  // omit or repeat them.
  const std::string head =
      "\"id\": \"x\", \"mode\": \"image\", \"selection\": {\"kind\": \"region\"}, "
      "\"capture_cursor\": false, \"copy_to_clipboard\": true, \"open_in\": \"editor\", "
      "\"delay\": {\"enabled\": false, \"seconds\": 5}, \"effects\": [], \"share\": []";
  // With both name and video absent, name is the one reported. The array has 10 elements where 13
  // are needed: unlike video options, a preset cannot stop early. Errors inside video keep their
  // own wording and do not name the enclosing member.
  const std::pair<std::string, std::string> bad[] = {
      {settings_with(head), "missing field `name`"},
      {settings_with(head + ", \"name\": \"n\""), "missing field `video`"},
      {settings_with(head + ", \"name\": \"n\", \"name\": \"m\""), "duplicate field `name`"},
      {"[\"a\", \"b\", \"image\", [\"region\"], false, true, \"editor\", [false, 5], [], []]",
       "invalid length 10, expected struct CapturePreset with 13 elements"},
      {"\"preset\"", "invalid type: string \"preset\", expected struct CapturePreset"},
      {settings_with(head + ", \"name\": \"n\", \"video\": {\"webcam_corner\": \"bottom_right\"}"),
       "unknown variant `bottom_right`, expected one of `TopLeft`, `TopRight`, `BottomLeft`, "
       "`BottomRight`"},
      {settings_with(head + ", \"name\": \"n\", \"video\": {\"webcam_device\": null}"),
       "invalid type: null, expected u32"},
      {settings_with(head + ", \"name\": \"n\", \"video\": {\"fps\": 1.5}"),
       "invalid type: floating point `1.5`, expected u32"},
      {settings_with(head + ", \"name\": \"n\", \"video\": {}, \"mode\": \"Image\""),
       "duplicate field `mode`"},
      {settings_with(head + ", \"name\": \"n\", \"video\": {}, \"effects\": []"),
       "duplicate field `effects`"},
  };
  for (const auto& [text, message] : bad) {
    const std::string error = error_of(parse(text, read_preset));
    EXPECT_EQ(error.substr(0, error.find(" at line ")), message) << text;
  }
  EXPECT_EQ(error_of(parse("{\"seconds\": 1}", read_delay)).substr(0, 23),
            "missing field `enabled`");
  // The same head with name and video added is accepted, even with an unknown key, so the failures
  // above come from what each case changed.
  EXPECT_TRUE(
      parse(settings_with(head + ", \"name\": \"n\", \"video\": {}, \"x\": [[1]]"), read_preset));
}

// A step item is an object with its keys in any order, or an array in the order path, click,
// title, app. Click coordinates may be fractional or negative, and an empty title is accepted
// whereas a missing app is an error.
TEST(SettingsJson, StepItemsOfTheCaptureHelper) {
  const auto items = parse(
      "[{\"app\": \"Files\", \"title\": \"\", \"click\": [10, 20.5], \"path\": "
      "\"/tmp/s/1.png\", \"later\": {\"x\": [1]}}, [\"/tmp/s/2.png\", [-1, 0], \"t\", \"a\"]]",
      read_step_items);
  ASSERT_TRUE(items) << items.error().display();
  EXPECT_EQ(*items, (std::vector<settings::StepItem>{{"/tmp/s/1.png", {10.0f, 20.5f}, "", "Files"},
                                                     {"/tmp/s/2.png", {-1.0f, 0.0f}, "t", "a"}}));

  // Positions are compared here too, and raw strings let a column be counted straight off the
  // text: in the first entry the click list opens at column 24 and closes at 27, where its length
  // is judged.
  const std::pair<std::string, std::string> bad[] = {
      {R"({"path": "p", "click": [10], "title": "", "app": ""})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 27"},
      {R"({"path": "p", "click": [1, 2, 3], "title": "", "app": ""})",
       "trailing characters at line 1 column 30"},
      {R"({"path": "p", "click": [1, "2"], "title": "", "app": ""})",
       "invalid type: string \"2\", expected f32 at line 1 column 30"},
      {R"({"path": "p", "click": [1, 2], "title": ""})", "missing field `app` at line 1 column 43"},
      {R"({"path": 5, "click": [1, 2], "title": "", "app": ""})",
       "invalid type: integer `5`, expected path string at line 1 column 10"},
      {R"(["p", [1, 2], "t"])",
       "invalid length 3, expected struct StepItem with 4 elements at line 1 column 18"},
      {R"("p")", "invalid type: string \"p\", expected struct StepItem at line 1 column 3"},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_EQ(error_of(parse(text, read_step_item)), message) << text;
  }
  EXPECT_EQ(error_of(parse(R"({"path": "p", "path": "q"})", read_step_item)).substr(0, 22),
            "duplicate field `path`");
}

// An unknown key directly in the settings is skipped without a depth limit, so 200 levels pass. A
// selection holds its members until the kind is known, and there even unknown ones count towards
// the limit.
TEST(SettingsJson, NestingLimitAndSkippedDepth) {
  // Gives empty lists nested to the depth asked for, so nest(2) is [[]].
  auto nest = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // The settings object, the presets list, the preset and its selection are four levels: 123
  // more fit inside the selection, the 124th is the 128th level.
  auto in_selection = [&](int depth) {
    return parse_settings(
        "{\"presets\": [{\"selection\": {\"kind\": \"region\", \"x\": " + nest(depth) + "}}]}");
  };
  // This error means the nesting was accepted: the selection was read to its end, and only then
  // did the preset turn out to lack an id.
  EXPECT_EQ(error_of(in_selection(123)).substr(0, 21), "missing field `id` at");
  EXPECT_EQ(error_of(in_selection(124)).substr(0, 24), "recursion limit exceeded");
  EXPECT_TRUE(parse_settings("{\"unknown\": " + nest(200) + "}"));
  // Read on its own, the selection is the first level: 126 lists make 127 levels and pass, while
  // 127 lists make 128 and fail.
  const std::string deep_effect = "{\"kind\": \"region\", \"x\": " + nest(126) + "}";
  EXPECT_TRUE(parse(deep_effect, read_selection)) << error_of(parse(deep_effect, read_selection));
  const std::string too_deep = "{\"kind\": \"region\", \"x\": " + nest(127) + "}";
  EXPECT_EQ(error_of(parse(too_deep, read_selection)).substr(0, 24), "recursion limit exceeded");
}

}  // namespace
}  // namespace vantelorix::settings_json
