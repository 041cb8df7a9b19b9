/*
 * Turns a finished picture into the bytes of an image file and writes them to disk. save_image
 * picks the format from the path, encode_image scales the picture and hands it to that format's
 * encoder, and only then is the target written. BMP and icon files are assembled here byte by
 * byte. Formats without alpha first have the picture laid over the background colour. unique_path
 * stands apart and finds an unused name.
 */
#include "core/export/images.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "base/fs.hpp"
#include "base/num.hpp"
#include "base/pool.hpp"
#include "core/export/jpeg.hpp"
#include "core/export/pdf.hpp"
#include "core/export/tiff.hpp"
#include "core/export/webp.hpp"
#include "core/gif.hpp"
#include "core/png.hpp"
#include "core/project.hpp"

namespace vx_core::export_ {

namespace {

// Scales closer to 1 than this keep the image as it is.
constexpr float kSameScale = 0.001f;

// Whether a scale leaves the size as it is; not-a-number does not (it gives 1 × 1).
bool keeps_size(float scale) {
  // A scale of 1.0005 counts as unchanged. A comparison with not-a-number is false, so such a
  // scale goes on to resizing.
  return std::fabs(scale - 1.0f) < kSameScale;
}

bool is_opaque(const RgbaImage& image) {
  const std::span<const std::uint8_t> bytes = image.bytes();
  // Alpha is the fourth byte of each pixel. An empty image counts as opaque.
  for (std::size_t i = 3; i < bytes.size(); i += 4) {
    if (bytes[i] != 255) return false;
  }
  return true;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 24-bit BMP: file header, BITMAPINFOHEADER, rows bottom-up in B,G,R, each padded to 4 bytes.
vx::Result<std::vector<std::uint8_t>> encode_bmp(const RgbImage& rgb) {
  // Each row is rounded up to a multiple of 4 bytes: 5 pixels are 15 bytes and take 16.
  const std::uint64_t row = (std::uint64_t{rgb.width} * 3 + 3) / 4 * 4;
  const std::uint64_t pixels = row * rgb.height;
  constexpr std::uint32_t kHeaders = 14 + 40;
  // The header stores the sides as signed 32-bit numbers and the file size as an unsigned one,
  // which sets these limits. Once both sides pass, the 64-bit product can't have wrapped, so the
  // size test can rely on it.
  if (rgb.width == 0 || rgb.height == 0 || rgb.width > 0x7fffffff || rgb.height > 0x7fffffff ||
      pixels + kHeaders > 0xffffffffu) {
    return vx::fail("a BMP image of {}x{} pixels is too large", rgb.width, rgb.height);
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(pixels + kHeaders));
  out.push_back('B');
  out.push_back('M');
  put_u32(out, static_cast<std::uint32_t>(pixels + kHeaders));
  put_u32(out, 0);
  put_u32(out, kHeaders);
  put_u32(out, 40);
  put_u32(out, rgb.width);
  put_u32(out, rgb.height);  // positive: bottom-up
  put_u16(out, 1);
  put_u16(out, 24);
  put_u32(out, 0);  // BI_RGB
  put_u32(out, static_cast<std::uint32_t>(pixels));
  put_u32(out, 2835);  // 72 dpi
  put_u32(out, 2835);
  put_u32(out, 0);
  put_u32(out, 0);
  const std::size_t padding = static_cast<std::size_t>(row - std::uint64_t{rgb.width} * 3);
  // Counts down from the last row; testing before the decrement lets the unsigned y reach 0 and
  // stop.
  for (std::uint32_t y = rgb.height; y-- > 0;) {
    const std::uint8_t* p = rgb.bytes.data() + std::size_t{y} * rgb.width * 3;
    for (std::uint32_t x = 0; x < rgb.width; ++x, p += 3) {
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
    out.insert(out.end(), padding, 0);
  }
  return out;
}

// An icon of one image held as PNG; pictures larger than 256 pixels a side are reduced to fit
// by area averaging first.
vx::Result<std::vector<std::uint8_t>> encode_ico(const RgbaImage& image) {
  RgbaImage fitted = image;
  if (image.width() > 256 || image.height() > 256) {
    // The longer side becomes 256 and the other follows: 1000x400 gives f = 0.256 and 256x102. For
    // 3000x5 the short side would round to 0, so side holds it at 1.
    const float f =
        std::min(1.0f, 256.0f / static_cast<float>(std::max({image.width(), image.height(), 1u})));
    const auto side = [&](std::uint32_t v) {
      return std::max<std::uint32_t>(vx::sat_round<std::uint32_t>(static_cast<float>(v) * f), 1);
    };
    fitted = VX_TRY(image::thumbnail(image, side(image.width()), side(image.height())));
  }
  const std::vector<std::uint8_t> png = VX_TRY(png::encode(fitted));
  std::vector<std::uint8_t> out;
  out.reserve(22 + png.size());
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // icon
  put_u16(out, 1);  // one image
  // One byte can't hold 256, so the format writes that side as 0; decode_ico reads it back the
  // same way.
  out.push_back(static_cast<std::uint8_t>(fitted.width() == 256 ? 0 : fitted.width()));
  out.push_back(static_cast<std::uint8_t>(fitted.height() == 256 ? 0 : fitted.height()));
  out.push_back(0);  // no palette
  out.push_back(0);
  put_u16(out, 1);   // planes
  put_u16(out, 32);  // bits per pixel
  put_u32(out, static_cast<std::uint32_t>(png.size()));
  // The PNG starts right after the 6-byte file header and the single 16-byte directory entry.
  put_u32(out, 22);
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

}  // namespace

RgbImage flatten_on_background(const RgbaImage& image, Color background) {
  RgbImage out{image.width(), image.height(), {}};
  // The buffer gets its full size before the parallel loop, where each task writes only the rows
  // of its own range and so needs no lock.
  out.bytes.resize(std::size_t{image.width()} * image.height() * 3);
  const std::uint8_t bg8[3] = {background.r, background.g, background.b};
  const float bg[3] = {static_cast<float>(background.r), static_cast<float>(background.g),
                       static_cast<float>(background.b)};
  const std::size_t w = image.width();
  vx::pool::parallel_for(0, image.height(), 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t y = lo; y < hi; ++y) {
      const std::uint8_t* in = image.row(static_cast<std::uint32_t>(y)).data();
      std::uint8_t* o = out.bytes.data() + y * w * 3;
      for (std::size_t x = 0; x < w; ++x, in += 4, o += 3) {
        // Opaque and clear pixels are exact without the arithmetic: C and B.
        if (in[3] == 255) {
          o[0] = in[0], o[1] = in[1], o[2] = in[2];
        } else if (in[3] == 0) {
          o[0] = bg8[0], o[1] = bg8[1], o[2] = bg8[2];
        } else {
          const float a = static_cast<float>(in[3]) / 255.0f;
          for (int c = 0; c < 3; ++c) {
            // The usual blend of straight alpha: 200 at alpha 128 over a background of 255 gives
            // about 127.0 + 100.4, stored as 227. Alpha itself is not kept.
            const float v = (1.0f - a) * bg[c] + static_cast<float>(in[c]) * a;
            o[c] = static_cast<std::uint8_t>(std::clamp(vx::sat_round<int>(v), 0, 255));
          }
        }
      }
    }
  });
  return out;
}

vx::Result<RgbaImage> scale_image(const RgbaImage& image, float scale) {
  if (keeps_size(scale)) return image;
  const auto side = [&](std::uint32_t v) {
    // Each side is scaled and rounded on its own, and held at 1 or more so that a tiny scale can't
    // ask for an empty image.
    return std::max<std::uint32_t>(vx::sat_round<std::uint32_t>(static_cast<float>(v) * scale), 1);
  };
  return image::resize(image, side(image.width()), side(image.height()), image::Filter::lanczos3);
}

vx::Result<std::vector<std::uint8_t>> encode_image(const RgbaImage& image, ExportFormat format,
                                                   const ExportOptions& options) {
  constexpr std::string_view kProjectRefused = "use project::save for project files";
  // Refused before scaling, so no resize is done for a format that can't be encoded here.
  if (format == ExportFormat::project) return vx::fail(std::string(kProjectRefused));
  // An unscaled export encodes the caller's pixels without copying them.
  std::optional<RgbaImage> resized;
  if (!keeps_size(options.scale)) {
    resized = VX_TRY(scale_image(image, options.scale));
  }
  // Refers either to the caller's image or to the local copy, so it must not outlive this call.
  const RgbaImage& scaled = resized ? *resized : image;
  switch (format) {
    case ExportFormat::png:
      return png::encode(scaled);
    case ExportFormat::jpeg: {
      // Flattening leaves opaque pixels as they are, so an opaque picture is encoded in place.
      if (is_opaque(scaled)) {
        // The rgbx packing reads four bytes a pixel and ignores the last, which is 255 throughout
        // here.
        return jpeg::encode(scaled.bytes(), jpeg::Packing::rgbx, scaled.width(), scaled.height(),
                            options.jpeg_quality);
      }
      const RgbImage rgb = flatten_on_background(scaled, options.background);
      return jpeg::encode(rgb.bytes, jpeg::Packing::rgb, rgb.width, rgb.height,
                          options.jpeg_quality);
    }
    case ExportFormat::gif:
      return gif::encode_still(scaled);
    case ExportFormat::bmp:
      // encode_bmp writes 24-bit pixels without alpha, so transparency has to be resolved against
      // the background first.
      return encode_bmp(flatten_on_background(scaled, options.background));
    case ExportFormat::tiff:
      return tiff::encode(scaled);
    case ExportFormat::webp:
      return webp::encode(scaled);
    case ExportFormat::ico:
      return encode_ico(scaled);
    case ExportFormat::pdf:
      return write_pdf(std::span(&scaled, 1), options.pdf_page);
    case ExportFormat::project:
      break;
  }
  return vx::fail(std::string(kProjectRefused));
}

vx::Status save_image(const RgbaImage& image, const std::filesystem::path& target,
                      const ExportOptions& options) {
  const std::optional<ExportFormat> format = format_from_path(target);
  if (!format) return vx::fail("unknown file type: {}", target.string());
  if (*format == ExportFormat::project) {
    // The picture becomes the base image of a new document and also serves as its rendered form.
    // The options, scale included, play no part here.
    return project::save(Document::create(image), image, target, nullptr, vx::fs::kSharedFileMode);
  }
  // Encoding finishes before the write begins, so a failure here leaves an existing target as it
  // was.
  const std::vector<std::uint8_t> bytes = VX_TRY(encode_image(image, *format, options));
  return vx::fs::write_atomic(target, bytes, vx::fs::kSharedFileMode);
}

std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view extension) {
  const auto exists = [](const std::filesystem::path& p) {
    struct stat st {};
    // lstat doesn't follow links, so a link whose target is gone still counts as a taken name.
    return ::lstat(p.c_str(), &st) == 0;
  };
  std::filesystem::path candidate = folder / fmt::format("{}.{}", stem, extension);
  // Numbering starts at 2: if "shot.png" exists, "shot 2.png" is tried, then "shot 3.png", until a
  // name is free.
  for (std::uint64_t n = 2; exists(candidate); ++n) {
    candidate = folder / fmt::format("{} {}.{}", stem, n, extension);
  }
  return candidate;
}

}  // namespace vx_core::export_
