#include "core/document/metadata.hpp"

#include <sys/utsname.h>

#include <array>
#include <cstdlib>

namespace vx_core {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !valid_utf8(v)) return std::nullopt;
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
