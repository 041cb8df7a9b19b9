#pragma once
// Facts recorded when a capture was made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/datetime.hpp"

namespace vx_core {

// `template_` stands for the value spelled "template" (a C++ keyword).
enum class CaptureType : std::uint8_t {
  region,
  window,
  fullscreen,
  scrolling,
  panoramic,
  menu,
  clipboard,
  file,
  blank,
  template_,
  webcam,
  step_capture,
  video,
  video_frame,
  combined,
};

namespace capture_type {
// The display name used by the library and file-name patterns ("New Image" for blank).
std::string_view display_name(CaptureType t);
}  // namespace capture_type

struct CaptureMetadata {
  DateTime created;
  CaptureType capture_type = CaptureType::region;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  std::string os;
  std::optional<std::string> user;
  float scale_factor = 1.0f;
  std::vector<std::string> tags;
  bool flagged = false;

  // Metadata of a capture made now: local time, region, "Linux (<machine>)", the user from
  // USER else USERNAME.
  static CaptureMetadata create();

  friend bool operator==(const CaptureMetadata&, const CaptureMetadata&) = default;
};

}  // namespace vx_core
