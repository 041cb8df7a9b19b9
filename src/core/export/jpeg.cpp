#include "core/export/jpeg.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace vx_core::export_::jpeg {

namespace {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;
struct TjBuffer {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Every 8 × 8 block of a component costs at least one bit (its DC code), so a file holds at
// most 512 pixels a byte; the bound leaves twice that.
constexpr std::uint64_t kPixelsPerByte = 1024;

// Four-colour JPEG files store their inks inverted (255 is no ink), so each colour is the
// stored value times the stored black, over 255.
void cmyk_to_rgba(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned k = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * k + 127) / 255);
    }
    pixels[i + 3] = 255;
  }
}

}  // namespace

vx::Result<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> pixels, Packing packing,
                                             std::uint32_t width, std::uint32_t height,
                                             std::uint8_t quality) {
  const int q = std::clamp<int>(quality, 1, 100);
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    return vx::fail("JPEG images are 1 to 65535 pixels a side, not {}x{}", width, height);
  }
  TjHandle handle(tjInitCompress());
  if (!handle) return vx::fail("{}", tjGetErrorStr2(nullptr));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc =
      tjCompress2(handle.get(), pixels.data(), static_cast<int>(width), 0, static_cast<int>(height),
                  packing == Packing::rgb ? TJPF_RGB : TJPF_RGBX, &out, &size, TJSAMP_444, q, 0);
  std::unique_ptr<unsigned char, TjBuffer> owned(out);
  if (rc != 0) return vx::fail("{}", tjGetErrorStr2(handle.get()));
  return std::vector<std::uint8_t>(out, out + size);
}

vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return vx::fail("{}", tjGetErrorStr2(nullptr));
  if (bytes.size() > 0xffffffffu) return vx::fail("JPEG file too large");
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                          &width, &height, &subsampling, &colorspace) != 0) {
    return vx::fail("{}", tjGetErrorStr2(handle.get()));
  }
  VX_TRY_VOID(check_decode_size(static_cast<std::uint32_t>(width),
                                static_cast<std::uint32_t>(height), bytes.size(), kPixelsPerByte));
  RgbaImage image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  // Four-colour files give their inks, which no RGB conversion of TurboJPEG takes; they are
  // decoded into the same four bytes a pixel and turned into RGB in place.
  const bool inks = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                    image.bytes().data(), width, 0, height, inks ? TJPF_CMYK : TJPF_RGBA, 0) != 0) {
    return vx::fail("{}", tjGetErrorStr2(handle.get()));
  }
  if (inks) cmyk_to_rgba(image.bytes());
  return image;
}

}  // namespace vx_core::export_::jpeg
