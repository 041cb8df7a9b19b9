/*
 * Turns an RGBA image into lossless WebP bytes and back through libwebp. Encoding settles the
 * configuration and the size limits first, then fills a library-owned picture and lets libwebp
 * append its output to a memory writer, whose bytes are copied out at the end. Decoding reads just
 * the header at first, so animation and size are judged before the pixel buffer is allocated.
 * Where libwebp reports a code, it is turned into a short text for the caller.
 */
#include "core/export/webp.hpp"

#include <webp/decode.h>
#include <webp/encode.h>

#include <array>
#include <string_view>

namespace vx_core::export_::webp {

namespace {

// A lossless file of one colour costs almost nothing however large it is, so no ratio holds for
// WebP: a file beyond the free allowance must still give one byte for every 4096 pixels.
constexpr std::uint64_t kPixelsPerByte = 4096;

// The picture and the memory writer, freed together.
struct Encoding {
  WebPPicture picture{};
  WebPMemoryWriter writer{};
  // Both structs are initialised here, so the destructor may run even when no pixels were ever
  // imported.
  Encoding() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&writer);
  }
  ~Encoding() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;
};

std::string_view encode_error(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "WebP images are 1 to 16383 pixels a side";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the WebP file would be too large";
    default:
      return "WebP encoding failed";
  }
}

std::string_view decode_error(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported WebP feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "WebP data cut short";
    default:
      return "not a valid WebP file";
  }
}

}  // namespace

vx::Result<std::vector<std::uint8_t>> encode(const RgbaImage& image) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return vx::fail("WebP library version mismatch");
  config.lossless = 1;
  // Without exact, libwebp may change the colours under fully transparent pixels to compress
  // better.
  config.exact = 1;
  config.thread_level = 1;
  if (!WebPValidateConfig(&config)) return vx::fail("bad WebP settings");
  if (image.empty() || image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION) {
    return vx::fail("WebP images are 1 to {} pixels a side, not {}x{}", WEBP_MAX_DIMENSION,
                    image.width(), image.height());
  }
  Encoding enc;
  // use_argb and both sides must be set before the import, which reads them to allocate and fill
  // the picture. The YUV form would not keep the pixels exactly.
  enc.picture.use_argb = 1;
  enc.picture.width = static_cast<int>(image.width());
  enc.picture.height = static_cast<int>(image.height());
  if (!WebPPictureImportRGBA(&enc.picture, image.bytes().data(),
                             static_cast<int>(image.stride()))) {
    return vx::fail("out of memory");
  }
  enc.picture.writer = WebPMemoryWrite;
  enc.picture.custom_ptr = &enc.writer;
  if (!WebPEncode(&config, &enc.picture))
    return vx::fail("{}", encode_error(enc.picture.error_code));
  // The result is a copy, because the writer's buffer is freed when enc goes out of scope.
  return std::vector<std::uint8_t>(enc.writer.mem, enc.writer.mem + enc.writer.size);
}

vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return vx::fail("{}", decode_error(status));
  if (features.has_animation) return vx::fail("animated WebP files are not supported");
  // Beyond the free allowance, a 4096x4096 picture has 16,777,216 pixels and so needs a file of at
  // least 4096 bytes.
  VX_TRY_VOID(check_decode_size(static_cast<std::uint32_t>(features.width),
                                static_cast<std::uint32_t>(features.height), bytes.size(),
                                kPixelsPerByte));
  RgbaImage image(static_cast<std::uint32_t>(features.width),
                  static_cast<std::uint32_t>(features.height));
  // On failure this call gives a null pointer and no status, so one message covers every cause.
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.bytes().data(), image.bytes().size(),
                         static_cast<int>(image.stride())) == nullptr) {
    return vx::fail("WebP data is corrupt or cut short");
  }
  return image;
}

}  // namespace vx_core::export_::webp
