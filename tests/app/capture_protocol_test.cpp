/*
 * Checks the JSON messages of a capture helper: requests go through HelperRequest, responses
 * through HelperResponse, and a `VXRESULT:` line carries a response within a process's output. Two
 * sample messages with their exact text anchor the format, and round trips extend the check to
 * further variants. The refusal tests then separate text of the wrong shape or type from
 * well-formed values outside their range. Exact texts and reader messages are compared, so a
 * change in key order, number format or wording shows up here. reply_line writes the line that
 * last_reply looks for, and each is tested against literal text.
 */
#include "app/capture/protocol.hpp"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vantelorix::capture {
namespace {

// Compared byte for byte, so key order and the absence of spaces count. In these raw strings `\\`
// is two characters, the JSON escape for a single backslash.
constexpr std::string_view kSelectExample =
    R"({"Select":{"mode":"image","selection":{"kind":"region"},"delay_secs":0,)"
    R"("show_magnifier":true,"show_crosshairs":true,"show_help":true,"capture_cursor":true,)"
    R"("previous_region":{"x":-1280,"y":0,"w":640,"h":480},)"
    R"("output_dir":"C:\\Temp\\vantelorix","exclude_pid":4242}})";
// Shows how the optional parts are written: an unset app_name appears as null instead of being
// left out, and the cursor is an array of two numbers that keeps the `.0` of 312.0.
constexpr std::string_view kImageExample =
    R"({"Image":{"path":"C:\\Temp\\vantelorix\\shot.png",)"
    R"("region":{"x":-1280,"y":0,"w":640,"h":480},"scale":1.5,"capture_type":"region",)"
    R"("app_name":null,"window_title":"Report","cursor":[312.0,207.5]}})";

// Sets only part of the request. The delay of 0 and the three `show_` flags come from
// SelectRequest's own defaults, so changing one of those defaults breaks the match with
// kSelectExample.
HelperRequest example_select() {
  SelectRequest s;
  s.mode = settings::CaptureMode::image;
  s.selection = settings::selection_kind::Region{};
  s.capture_cursor = true;
  s.previous_region = GRect{-1280, 0, 640, 480};
  s.output_dir = "C:\\Temp\\vantelorix";
  s.exclude_pid = 4242;
  return HelperRequest{request::Select{s}};
}

// capture_type and app_name stay at their defaults, which must be written as "region" and null to
// match kImageExample.
ImageResult example_image() {
  ImageResult m;
  m.path = "C:\\Temp\\vantelorix\\shot.png";
  m.region = GRect{-1280, 0, 640, 480};
  m.scale = 1.5f;
  m.window_title = "Report";
  m.cursor = vx_core::Point{312.0f, 207.5f};
  return m;
}

TEST(CaptureProtocol, WorkedExampleByteForByte) {
  // Writing and reading are checked separately against the literal text; a round trip alone would
  // still pass if both sides changed the format together.
  EXPECT_EQ(example_select().serialize().value(), kSelectExample);
  EXPECT_EQ(HelperRequest::deserialize(kSelectExample).value(), example_select());
  const HelperResponse image{response::Image{example_image()}};
  EXPECT_EQ(reply_line(image), "VXRESULT:" + std::string(kImageExample) + "\n");
  EXPECT_EQ(HelperResponse::deserialize(kImageExample).value(), image);
  // A variant without data is written as a bare JSON string, not as an object.
  EXPECT_EQ(reply_line(HelperResponse{response::Done{}}), "VXRESULT:\"Done\"\n");
  EXPECT_EQ(reply_line(HelperResponse{response::Cancelled{}}), "VXRESULT:\"Cancelled\"\n");
}

// Writes each value, reads the text back and compares the values. The text itself is only printed
// on failure, so this test holds the reader and writer to each other and not to a fixed format.
TEST(CaptureProtocol, EveryVariantReadsBackAsWritten) {
  settings::VideoOptions video;
  video.fps = 24;
  video.microphone_device = "mic";
  // The quotes in the title need escaping, and the app name is empty, which must come back as an
  // empty string. Both click coordinates are exact in binary, so the comparison after the round
  // trip has no rounding to allow for.
  settings::StepItem step{"/tmp/s 1.png", {3.5f, 4.0f}, "Title \"x\"", ""};
  const HelperRequest requests[] = {
      example_select(),
      {request::Record{{GRect{1, 2, 3, 4}, video, "/tmp/out.mp4", true, false}}},
      {request::Panoramic{GRect{0, 0, 10, 10}, "/tmp/p.png"}},
      {request::Scrolling{GRect{-5, -6, 7, 8}, "/tmp/s.png", true}},
      {request::StepCapture{"/tmp/steps"}},
      {request::Countdown{3}},
  };
  for (const HelperRequest& req : requests) {
    const std::string text = req.serialize().value();
    EXPECT_EQ(HelperRequest::deserialize(text).value(), req) << text;
  }
  // Covers an optional value both ways, with Video carrying its options and without them, and an
  // Error whose text holds a backslash and a newline. Text carries a default ImageResult, so the
  // defaults have to be values that the reader accepts.
  const HelperResponse responses[] = {
      {response::Cancelled{}},
      {response::Image{example_image()}},
      {response::StartVideo{GRect{1, 2, 3, 4}}},
      {response::StartPanoramic{GRect{5, 6, 7, 8}}},
      {response::StartScrolling{GRect{9, 10, 11, 12}, true}},
      {response::Text{ImageResult{}}},
      {response::Video{"/tmp/v.mp4", 1920, 1080, 2.5f, true, video}},
      {response::Video{"/tmp/v.mp4", 1, 1, 0.0f, false, std::nullopt}},
      {response::Steps{{step, step}}},
      {response::Done{}},
      {response::Error{"it \\ failed\n"}},
  };
  for (const HelperResponse& res : responses) {
    const std::string text = res.serialize().value();
    EXPECT_EQ(HelperResponse::deserialize(text).value(), res) << text;
  }
}

// Replies that read, each with what it reads as.
TEST(CaptureProtocol, ReplyFormsThatRead) {
  // The three trailing empty values are the optional app name, window title and cursor. Texts that
  // leave them out and a text that gives the cursor as null must both read as this same value.
  const ImageResult bare{"/p.png", GRect{0, 0, 1, 1}, 2.0f, vx_core::CaptureType::window, {}, {},
                         {}};
  // A variant without data reads from its name alone or from an object that maps the name to null,
  // with whitespace around the tokens allowed. Unknown members are skipped whatever they hold,
  // even when repeated, as `extra` is; a repeated known member is refused in the next test.
  const struct {
    std::string_view text;
    HelperResponse expected;
  } cases[] = {
      {R"("Cancelled")", {response::Cancelled{}}},
      {R"({"Cancelled":null})", {response::Cancelled{}}},
      {R"({"Done":null})", {response::Done{}}},
      {" \t\r\n\"Done\" \r\n", {response::Done{}}},
      // Absent optional fields read as none; an integer scale reads as a float.
      {R"({"Image":{"path":"/p.png","region":{"x":0,"y":0,"w":1,"h":1},"scale":2,)"
       R"("capture_type":"window"}})",
       {response::Image{bare}}},
      {R"({"Image":{"path":"/p.png","region":{"x":0,"y":0,"w":1,"h":1},"scale":2,)"
       R"("capture_type":"window","cursor":null,"extra":{"a":[1,2]},"extra":3}})",
       {response::Image{bare}}},
      {"{ \"Error\" :\n \"x\" }", {response::Error{"x"}}},
  };
  for (const auto& c : cases) {
    auto got = HelperResponse::deserialize(c.text);
    // Stops the test here on a failure, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

// Replies and requests that do not read, each with a part of the reader's message.
TEST(CaptureProtocol, FormsThatDoNotRead) {
  // Ends after capture_type, with no scale and with both objects still open. Each case that uses
  // it appends its own members and the closing `}}`, so `}}` alone gives the missing scale.
  const std::string image_head =
      R"({"Image":{"path":"/p.png","region":{"x":0,"y":0,"w":1,"h":1},"capture_type":"region")";
  // A message is one variant and nothing else: a second key beside "Done" fails, as does text
  // after the end. "Select" is a request, so the response reader does not know it. The cursor must
  // hold exactly two numbers; one is too few, and a third counts as trailing characters.
  const struct {
    std::string text;
    std::string_view message;
  } replies[] = {
      {R"({"Cancelled":{}})", "unit"},
      {R"("Image")", "ImageResult"},
      {R"("Select")", "unknown variant `Select`"},
      {R"({"Done":null,"x":1})", "expected value"},
      {image_head + "}}", "missing field `scale`"},
      {image_head + R"(,"scale":1,"cursor":[10.0]}})", "tuple of size 2"},
      {image_head + R"(,"scale":1,"cursor":[1,2,3]}})", "trailing characters"},
      {image_head + R"(,"scale":null}})", "f32"},
      {image_head + R"(,"scale":1,"region":{"x":0,"y":0,"w":1,"h":1}}})",
       "duplicate field `region`"},
      {R"({"StartScrolling":{"region":{"x":0,"y":0,"w":1,"h":1}}})", "missing field `horizontal`"},
      {R"({"Steps":{"items":[{"path":"/a","click":null,"title":"","app":""}]}})", "null"},
      {R"({"StartVideo":{"region":{"x":0,"y":0,"w":-1,"h":1}}})", "u32"},
      {R"("Done" x)", "trailing characters"},
      {R"({"Error":5})", "a string"},
  };
  for (const auto& c : replies) {
    auto got = HelperResponse::deserialize(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.error().message().find(c.message), std::string::npos)
        << c.text << ": " << got.error().message();
    // Beyond the expected part, each of these messages must also say where in the text reading
    // stopped.
    EXPECT_NE(got.error().message().find(" at line "), std::string::npos);
  }

  // Places one member, with its trailing comma, into a request that is otherwise complete. An
  // empty argument leaves delay_secs out altogether.
  auto select_with = [](std::string_view member) {
    return std::string(R"({"Select":{"mode":"image","selection":{"kind":"region"},)") +
           std::string(member) +
           R"("show_magnifier":true,"show_crosshairs":true,"show_help":true,)"
           R"("capture_cursor":false,"output_dir":"/tmp"}})";
  };
  // The delay must be written as an unsigned 32-bit integer: 5.0 is refused although it is whole,
  // and 4294967296 is 2^32, one more than the type can hold. A bare "Countdown" is refused because
  // that variant needs its data.
  const struct {
    std::string text;
    std::string_view message;
  } requests[] = {
      {select_with(R"("delay_secs":5.0,)"), "u32"},
      {select_with(R"("delay_secs":-1,)"), "u32"},
      {select_with(R"("delay_secs":"5",)"), "u32"},
      {select_with(R"("delay_secs":4294967296,)"), "u32"},
      {select_with(""), "missing field `delay_secs`"},
      {R"({"Select":{"mode":"image","selection":{"kind":"region"},"delay_secs":0,)"
       R"("show_magnifier":true,"show_crosshairs":true,"show_help":true,"capture_cursor":false}})",
       "missing field `output_dir`"},
      {R"("Countdown")", "HelperRequest::Countdown"},
      {R"({"Countdown":{"secs":3},"Done":null})", "expected value"},
      {std::string(kSelectExample) + "\n}", "trailing characters"},
      {"[", "expected value"},
  };
  for (const auto& c : requests) {
    auto got = HelperRequest::deserialize(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.error().message().find(c.message), std::string::npos)
        << c.text << ": " << got.error().message();
  }
}

// Values a well-formed message may carry but nothing can act on soundly, each refused with the
// invalid-value error just after the value; the edges of each range read.
TEST(CaptureProtocol, ValuesOutsideTheirRangesAreRefused) {
  // The builders vary one or two values inside fixed text, which fixes the column in the error.
  // Here 21 characters precede the value, so the ten digits of 4294967295 end at column 31 and the
  // eight of 16777217 at column 29.
  const auto countdown = [](std::string_view secs) {
    return HelperRequest::deserialize(R"({"Countdown":{"secs":)" + std::string(secs) + "}}");
  };
  // 69 characters precede the delay, so an eight-digit value ends at column 77. The region comes
  // later in the text, so those cases pass a delay of 0 to get past the first check.
  const auto select = [](std::string_view delay, std::string_view region) {
    return HelperRequest::deserialize(
        R"({"Select":{"mode":"image","selection":{"kind":"region"},"delay_secs":)" +
        std::string(delay) +
        R"(,"show_magnifier":true,"show_crosshairs":true,"show_help":true,)"
        R"("capture_cursor":false,"previous_region":)" +
        std::string(region) + R"(,"output_dir":"/tmp"}})");
  };
  // Numbers are judged after conversion to float. 1e39 is beyond float's largest value, about
  // 3.4e38, so it arrives as infinity and the message says `inf`; the integer -1 is reported as
  // `-1.0`. Negative zero is not below 0 and reads.
  const auto video = [](std::string_view width, std::string_view duration) {
    return HelperResponse::deserialize(R"({"Video":{"path":"/v.mp4","width":)" +
                                       std::string(width) + R"(,"height":1,"duration_secs":)" +
                                       std::string(duration) + R"(,"has_audio":false}})");
  };
  // The scale must be above 0, while cursor coordinates need only be finite, so -5 and 1e6 read.
  // The error points at the bad coordinate and not at the end of the array: `[1e39,0]` gives
  // column 109, just after the first number, and `[0,-1e39]` gives 112, after the second.
  const auto image = [](std::string_view scale, std::string_view cursor) {
    return HelperResponse::deserialize(
        R"({"Image":{"path":"/p.png","region":{"x":0,"y":0,"w":1,"h":1},"scale":)" +
        std::string(scale) + R"(,"capture_type":"region","cursor":)" + std::string(cursor) + "}}");
  };
  // 4294967295 as a width and 2147483647 as a coordinate fit their 32-bit types, so it is the
  // range check that refuses them and not the type check seen in the test above. A width of 0
  // reads, which is why the last refused rectangle fails at its height.
  const auto region = [](std::string_view rect) {
    return HelperResponse::deserialize(R"({"StartVideo":{"region":)" + std::string(rect) + "}}");
  };
  const auto steps = [](std::string_view click) {
    return HelperResponse::deserialize(R"({"Steps":{"items":[{"path":"/a","click":)" +
                                       std::string(click) + R"(,"title":"","app":""}]}})");
  };
  const std::string_view kRect = R"({"x":0,"y":0,"w":1,"h":1})";
  // Turns a result into text so that one table can hold accepted and refused values: an empty
  // string means it read. The generic parameter lets it take request and response results alike.
  const auto message = [](const auto& result) {
    return result ? std::string() : result.error().message();
  };
  // The texts are parsed while the table is being built; the loop below only compares the strings.
  // The whole message is compared, position included.
  const struct {
    std::string got;
    std::string_view expected;  // "" when it reads
  } cases[] = {
      {message(countdown("4294967295")),
       "invalid value: integer `4294967295`, expected a countdown in seconds from 0 to 16777216 "
       "at line 1 column 31"},
      {message(countdown("16777217")),
       "invalid value: integer `16777217`, expected a countdown in seconds "
       "from 0 to 16777216 at line 1 column 29"},
      {message(countdown("0")), ""},   // the countdown window answers Done at once
      {message(countdown("61")), ""},  // a settings file may hold more than the options offer
      {message(countdown("16777216")), ""},
      {message(select("16777217", "null")),
       "invalid value: integer `16777217`, expected a delay in seconds from 0 to 16777216 at line "
       "1 column 77"},
      {message(select("16777216", "null")), ""},
      {message(select("0", R"({"x":-65536,"y":0,"w":1,"h":1})")),
       "invalid value: integer `-65536`, expected a coordinate from -65535 to 65535 at line 1 "
       "column 185"},
      {message(select("0", R"({"x":-65535,"y":65535,"w":65535,"h":65535})")), ""},
      {message(region(R"({"x":0,"y":2147483647,"w":1,"h":1})")),
       "invalid value: integer `2147483647`, expected a coordinate from -65535 to 65535 at line 1 "
       "column 45"},
      {message(region(R"({"x":0,"y":0,"w":4294967295,"h":1})")),
       "invalid value: integer `4294967295`, expected a width from 0 to 65535 at line 1 column 51"},
      {message(region(R"({"x":0,"y":0,"w":0,"h":65536})")),
       "invalid value: integer `65536`, expected a height from 0 to 65535 at line 1 column 52"},
      {message(video("1", "-1")),
       "invalid value: floating point `-1.0`, expected a finite duration of 0 seconds or more at "
       "line 1 column 65"},
      {message(video("1", "1e39")),
       "invalid value: floating point `inf`, expected a finite duration of 0 seconds or more at "
       "line 1 column 67"},
      {message(video("1", "-0.0")), ""},
      {message(video("65536", "1")),
       "invalid value: integer `65536`, expected a width from 0 to 65535 at line 1 column 39"},
      {message(image("0", "null")),
       "invalid value: floating point `0.0`, expected a finite scale above 0 at line 1 column 70"},
      {message(image("-2", "null")),
       "invalid value: floating point `-2.0`, expected a finite "
       "scale above 0 at line 1 column 71"},
      {message(image("3.4e39", "null")),
       "invalid value: floating point `inf`, expected a finite "
       "scale above 0 at line 1 column 75"},
      {message(image("1", "[1e39,0]")),
       "invalid value: floating point `inf`, expected a finite position at line 1 column 109"},
      {message(image("1", "[0,-1e39]")),
       "invalid value: floating point `-inf`, expected a finite position at line 1 column 112"},
      {message(image("1", "[-5,1e6]")), ""},
      {message(steps("[1e39,0]")),
       "invalid value: floating point `inf`, expected a finite position at line 1 column 70"},
      {message(steps("[1,2]")), ""},
      {message(region(kRect)), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(CaptureProtocol, SelectDefaultsAndNumberForms) {
  auto got = HelperRequest::deserialize(
      R"({"Select":{"mode":"all_in_one","selection":{"kind":"fixed_region","width":1280,)"
      R"("height":720},"delay_secs":5,"show_magnifier":false,"show_crosshairs":true,)"
      R"("show_help":true,"capture_cursor":false,"previous_region":null,"output_dir":"/t"}})");
  ASSERT_TRUE(got) << got.error().message();
  // A reference into `got`, which has to stay alive and unchanged while `s` is in use. std::get
  // throws if the message read as some other variant.
  const SelectRequest& s = std::get<request::Select>(got->value).select;
  // A missing exclude_pid reads as 0, and a previous_region given as null reads as none.
  EXPECT_EQ(s.exclude_pid, 0u);
  EXPECT_EQ(s.previous_region, std::nullopt);
  EXPECT_EQ(s.delay_secs, 5u);
  EXPECT_EQ(s.selection,
            (settings::SelectionKind{settings::selection_kind::FixedRegion{1280, 720}}));

  ImageResult m = example_image();
  m.scale = 1.25f;
  // The comma in the pattern marks the end of the number, so 1.25 written with extra digits would
  // not match. The 1.0 below likewise has to keep its decimal point.
  EXPECT_NE(HelperResponse{response::Image{m}}.serialize()->find(R"("scale":1.25,)"),
            std::string::npos);
  m.scale = 1.0f;
  EXPECT_NE(HelperResponse{response::Image{m}}.serialize()->find(R"("scale":1.0,)"),
            std::string::npos);
}

TEST(CaptureProtocol, UnwritableValuesFailTheWholeMessage) {
  ImageResult m = example_image();
  // The byte 0xFF cannot occur in UTF-8, so this path cannot be put into a JSON string; writing
  // fails instead of replacing the byte.
  m.path = std::string("/tmp/\xff.png");
  auto bad_path = HelperResponse{response::Image{m}}.serialize();
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error().message(), "path contains invalid UTF-8 characters");
  // The helper still prints one reply line, an Error with the writer's message.
  EXPECT_EQ(reply_line(HelperResponse{response::Image{m}}),
            "VXRESULT:{\"Error\":\"path contains invalid UTF-8 characters\"}\n");

  // Starts again from a valid message, so that the path above cannot be the cause of the failure.
  m = example_image();
  // JSON has no way to write NaN or infinity, so the writer must report failure for them.
  m.scale = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(HelperResponse{response::Image{m}}.serialize());
  EXPECT_FALSE((HelperResponse{
      response::Video{"/v.mp4", 1, 1, std::numeric_limits<float>::infinity(), false, std::nullopt}}
                    .serialize()));

  HelperRequest req = example_select();
  // 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte, so a sequence cut short
  // is refused as well as an impossible byte.
  std::get<request::Select>(req.value).select.output_dir = std::string("/\xc3");
  EXPECT_EQ(req.serialize().error().message(), "path contains invalid UTF-8 characters");
}

TEST(CaptureProtocol, LastReplyLineOfTheOutputCounts) {
  // The marker counts only at the start of a line and in this exact case, so `noise VXRESULT:x` is
  // passed over and not parsed. The last line may end in `\n`, in `\r\n` or in nothing.
  const struct {
    std::string_view output;
    std::optional<HelperResponse> expected;
  } cases[] = {
      {"", std::nullopt},
      {"log line\nanother\n", std::nullopt},
      {"VXRESULT:\"Done\"\n", HelperResponse{response::Done{}}},
      {"VXRESULT:\"Done\"\r\n", HelperResponse{response::Done{}}},
      {"VXRESULT:\"Done\"", HelperResponse{response::Done{}}},
      {"VXRESULT:\"Done\"\nnoise VXRESULT:x\nVXRESULT:\"Cancelled\"\n",
       HelperResponse{response::Cancelled{}}},
      {"vxresult:\"Done\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    // The result has two layers: an error means that the output could not be read, while success
    // with nullopt means that it holds no reply line.
    auto got = last_reply(c.output);
    ASSERT_TRUE(got) << c.output << ": " << got.error().message();
    EXPECT_EQ(*got, c.expected) << c.output;
  }
  // A bad reply line fails the output even after a good one.
  auto bad = last_reply("VXRESULT:\"Done\"\nVXRESULT:not json\n");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("expected value"), std::string::npos);
  // The bad byte stands on a line of its own after a good reply and still fails the call, so the
  // check covers more than the reply line.
  EXPECT_EQ(last_reply("VXRESULT:\"Done\"\n\xff\n").error().message(),
            "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace vantelorix::capture
