// Every image decoder on any bytes: each ends in an image or an error, never a crash or an
// allocation beyond the size rule, and a decoded image survives the lossless TIFF and WebP
// encoders unchanged.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/export/decode.hpp"
#include "core/export/tiff.hpp"
#include "core/export/webp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vx_core::ExportFormat;
  namespace ex = vx_core::export_;
  const std::span<const std::uint8_t> bytes(data, size);
  for (ExportFormat format : {ExportFormat::png, ExportFormat::jpeg, ExportFormat::bmp,
                              ExportFormat::tiff, ExportFormat::webp, ExportFormat::ico}) {
    auto image = ex::decode_image(bytes, format);
    if (!image) continue;
    if (image->empty()) __builtin_trap();
    if (auto tiff = ex::tiff::encode(*image)) {
      auto back = ex::tiff::decode(*tiff);
      if (!back || !(*back == *image)) __builtin_trap();
    }
    if (auto webp = ex::webp::encode(*image)) {
      auto back = ex::webp::decode(*webp);
      if (!back || !(*back == *image)) __builtin_trap();
    }
  }
  return 0;
}
