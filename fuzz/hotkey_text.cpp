// Hotkey texts come from the presets file, which the user or another program may edit: any
// text parses to a hotkey or an error, never a fault, and a parsed hotkey has a key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/x11/hotkeys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto hotkey =
      vx_platform::x11::parse_hotkey(std::string_view(reinterpret_cast<const char*>(data), size));
  if (hotkey && (hotkey->keysym == 0 || hotkey->modifiers > 15)) std::abort();
  return 0;
}
