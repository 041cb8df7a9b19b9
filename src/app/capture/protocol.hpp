#pragma once
// The two messages of one capture-helper run: the request the application writes to a file
// before it starts the helper, and the reply the helper prints as one "VXRESULT:" line just
// before it exits. Both are compact JSON in the external tagged form ("Done", {"Image":{...}}),
// written and read through the shared JSON writer and strict reader.
//
// A non-finite float is never written: serialising refuses the whole message instead (the
// writer's error), so every message we write reads back.
//
// Reading refuses values outside sound ranges with the invalid-value error, placed just after
// the value: coordinates beyond +-65535 and sides or frame sizes beyond 65535, a delay or a
// countdown beyond 2^24 seconds, a scale that is not finite and above 0, a
// duration that is not finite and at least 0, and positions (cursor, clicks) that are not finite.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "core/document/metadata.hpp"
#include "core/document/values.hpp"
#include "settings/presets.hpp"

namespace vantelorix::capture {

// A rectangle of the virtual screen (all monitors), whose x and y may be negative.
struct GRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  friend bool operator==(const GRect&, const GRect&) = default;
};

// The largest coordinate and side a message carries: what a virtual screen spans, so that an
// edge (x + w) or a pixel count never overflows.
inline constexpr std::int64_t kMaxCoordinate = 65535;
inline constexpr std::int64_t kMaxSide = 65535;

struct SelectRequest {
  settings::CaptureMode mode = settings::CaptureMode::image;
  settings::SelectionKind selection;
  std::uint32_t delay_secs = 0;
  bool show_magnifier = true;
  bool show_crosshairs = true;
  bool show_help = true;
  bool capture_cursor = false;
  std::optional<GRect> previous_region;
  std::filesystem::path output_dir;
  std::uint32_t exclude_pid = 0;  // 0: only the helper's own windows are left out
  friend bool operator==(const SelectRequest&, const SelectRequest&) = default;
};

struct RecordRequest {
  GRect region;
  settings::VideoOptions video;
  std::filesystem::path output;
  bool countdown = false;
  bool auto_start = false;
  friend bool operator==(const RecordRequest&, const RecordRequest&) = default;
};

namespace request {
struct Select {
  SelectRequest select;
  friend bool operator==(const Select&, const Select&) = default;
};
struct Record {
  RecordRequest record;
  friend bool operator==(const Record&, const Record&) = default;
};
struct Panoramic {
  GRect region;
  std::filesystem::path output;
  friend bool operator==(const Panoramic&, const Panoramic&) = default;
};
struct Scrolling {
  GRect region;
  std::filesystem::path output;
  bool horizontal = false;
  friend bool operator==(const Scrolling&, const Scrolling&) = default;
};
struct StepCapture {
  std::filesystem::path output_dir;
  friend bool operator==(const StepCapture&, const StepCapture&) = default;
};
struct Countdown {
  std::uint32_t secs = 0;
  friend bool operator==(const Countdown&, const Countdown&) = default;
};
}  // namespace request

struct HelperRequest {
  std::variant<request::Select, request::Record, request::Panoramic, request::Scrolling,
               request::StepCapture, request::Countdown>
      value;

  // Compact JSON; the only failure is a path that is not valid UTF-8 ("path contains invalid
  // UTF-8 characters").
  vx::Result<std::string> serialize() const;
  // The whole content of a request file; the JSON reader's error otherwise.
  static vx::Result<HelperRequest> deserialize(std::string_view bytes);
  friend bool operator==(const HelperRequest&, const HelperRequest&) = default;
};

struct ImageResult {
  std::filesystem::path path;  // the PNG the helper wrote; the application reads and deletes it
  GRect region;
  float scale = 1.0f;
  vx_core::CaptureType capture_type = vx_core::CaptureType::region;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<vx_core::Point> cursor;  // in the image's pixels
  friend bool operator==(const ImageResult&, const ImageResult&) = default;
};

namespace response {
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct Image {
  ImageResult image;
  friend bool operator==(const Image&, const Image&) = default;
};
struct StartVideo {
  GRect region;
  friend bool operator==(const StartVideo&, const StartVideo&) = default;
};
struct StartPanoramic {
  GRect region;
  friend bool operator==(const StartPanoramic&, const StartPanoramic&) = default;
};
struct StartScrolling {
  GRect region;
  bool horizontal = false;
  friend bool operator==(const StartScrolling&, const StartScrolling&) = default;
};
struct Text {
  ImageResult image;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Video {
  std::filesystem::path path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float duration_secs = 0.0f;
  bool has_audio = false;
  std::optional<settings::VideoOptions> video;  // the options as the recording ended
  friend bool operator==(const Video&, const Video&) = default;
};
struct Steps {
  std::vector<settings::StepItem> items;  // in the order of the clicks
  friend bool operator==(const Steps&, const Steps&) = default;
};
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};
struct Error {
  std::string message;  // for the user
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace response

struct HelperResponse {
  std::variant<response::Cancelled, response::Image, response::StartVideo, response::StartPanoramic,
               response::StartScrolling, response::Text, response::Video, response::Steps,
               response::Done, response::Error>
      value;

  vx::Result<std::string> serialize() const;
  // The text of a reply line after the marker, without its line end.
  static vx::Result<HelperResponse> deserialize(std::string_view text);
  friend bool operator==(const HelperResponse&, const HelperResponse&) = default;
};

inline constexpr std::string_view kReplyMarker = "VXRESULT:";

// In place of the request file's path after "--capture-helper": a helper started ahead of its
// request, which sets itself up and then reads the file's path as one line on its standard
// input.
inline constexpr std::string_view kRequestOnInput = "-";

// The one line the helper prints: the marker, the reply's JSON and a line feed. A reply that
// cannot be written becomes an Error reply carrying the writer's message.
std::string reply_line(const HelperResponse& response);

// The replies in a helper's standard output: every line is stripped of one line feed and one
// carriage return before it; lines beginning with the marker carry a reply, the last one
// counts, other lines are ignored. None: no reply line. A reply line that does not read fails
// the whole output with the reader's error, whatever came before it. Output that is not
// valid UTF-8 fails with "stream did not contain valid UTF-8".
vx::Result<std::optional<HelperResponse>> last_reply(std::string_view output);

}  // namespace vantelorix::capture
