// The Xft.dpi value of a resource-manager text, which any client may set on the root window:
// any bytes give a number or none, never a fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/x11/screen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vx_platform::x11::xft_dpi(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
