/*
 * Collects what the clock, the system and the environment tell about a new capture, and names
 * capture types for display.
 */
#include "core/document/metadata.hpp"

#include "base/utf8.hpp"

#include <sys/utsname.h>

#include <array>
#include <cstdlib>

namespace vx_core {

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  // Text that is not valid UTF-8 counts as unset, so create() then tries USERNAME too.
  if (v == nullptr || !vx::utf8::valid(v)) return std::nullopt;
  return std::string(v);
}

std::string os_name() {
  utsname u{};
  if (uname(&u) != 0) return "Linux";
  return std::string("Linux (") + u.machine + ")";
}

}  // namespace

namespace capture_type {
std::string_view display_name(CaptureType t) {
  // Indexed by the enumerator's value, so the names must keep the order of CaptureType and a new
  // type needs its entry here.
  static constexpr std::array<std::string_view, 15> kNames = {
      "Region", "Window",       "Fullscreen", "Scrolling",   "Panoramic",
      "Menu",   "Clipboard",    "File",       "New Image",   "Template",
      "Webcam", "Step Capture", "Video",      "Video Frame", "Combined"};
  return kNames[static_cast<std::size_t>(t)];
}
}  // namespace capture_type

CaptureMetadata CaptureMetadata::create() {
  CaptureMetadata m;
  m.created = DateTime::now_local();
  m.os = os_name();
  m.user = env_text("USER");
  if (!m.user) m.user = env_text("USERNAME");
  return m;
}

}  // namespace vx_core
