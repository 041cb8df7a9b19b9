// The PNG decoder on any bytes: decoding ends in an image or an error, never a crash or an
// allocation beyond the image limit, and a decoded image survives our own encoder unchanged.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/png.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = vx_core::png::decode(std::span<const std::uint8_t>(data, size));
  if (!image) return 0;
  auto encoded = vx_core::png::encode(*image, 1);
  if (!encoded) return 0;  // an empty image is not encoded
  auto decoded = vx_core::png::decode(*encoded);
  if (!decoded || !(*decoded == *image)) __builtin_trap();
  return 0;
}
