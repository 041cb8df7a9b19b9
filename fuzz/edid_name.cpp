// The monitor name of an EDID block, as an X server hands an output's EDID property over: any
// bytes give a name or none, never a fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/x11/screen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto name = vx_platform::x11::edid_monitor_name(std::span<const std::uint8_t>(data, size));
  if (name && name->empty()) __builtin_trap();
  return 0;
}
