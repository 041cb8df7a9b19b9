/*
 * Decodes BMP and icon files itself and passes the other image formats to their own decoders.
 * decode_bmp and decode_ico only find where a picture lies; both then use decode_dib, which reads
 * the header, masks and palette in file order, checks sizes, and turns the rows into RGBA. Whether
 * a pixel offset is passed tells it which of the two it is reading. An icon's picture may also be
 * a whole PNG, which goes to the PNG decoder.
 */
#include "core/export/decode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "core/export/jpeg.hpp"
#include "core/export/tiff.hpp"
#include "core/export/webp.hpp"
#include "core/gif.hpp"
#include "core/png.hpp"

namespace vx_core::export_ {

namespace {

// Reads little-endian and checks no bounds: callers must have made sure that at + 1 lies inside b,
// and at + 3 for u32.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// One channel of a bit-field pixel: its mask's bits, scaled to 0 ... 255.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  // The largest value the mask can hold, used as the divisor when scaling. Mask 0x7c00 gives shift
  // 10 and max 31, so a stored 16 becomes 16 * 255 / 31 = 131. It stays 0 for an empty mask, which
  // the call operator answers before dividing.
  std::uint32_t max = 0;
  explicit Field(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  std::uint8_t operator()(std::uint32_t px, std::uint8_t absent) const {
    if (mask == 0) return absent;
    return static_cast<std::uint8_t>(std::uint64_t{(px & mask) >> shift} * 255 / max);
  }
};

// Run-length coded palette indices (8 or 4 bits), rows bottom-up; pixels the runs skip keep
// index 0. Runs beyond a row's end are cut off.
std::vector<std::uint8_t> decode_rle(std::span<const std::uint8_t> data, std::uint32_t w,
                                     std::uint32_t h, bool four_bit) {
  // The caller has already bounded w and h with check_decode_size, so this allocation is limited.
  std::vector<std::uint8_t> index(std::size_t{w} * h, 0);
  std::uint64_t x = 0, y = 0;
  const auto put = [&](std::uint8_t v) {
    // The first coded row is the bottom one, hence h - 1 - y. A pixel outside the picture is
    // dropped, but x still advances so that later jumps count from the right column.
    if (x < w && y < h) index[(h - 1 - y) * std::size_t{w} + x] = v;
    ++x;
  };
  std::size_t pos = 0;
  while (pos + 1 < data.size() && y < h) {
    const std::uint8_t n = data[pos], v = data[pos + 1];
    pos += 2;
    if (n > 0) {
      for (unsigned i = 0; i < n; ++i) {
        // A 4-bit run alternates the two halves of its byte, high half first: count 3 with 0x5A
        // gives 5, 10, 5.
        put(four_bit ? static_cast<std::uint8_t>(i % 2 == 0 ? v >> 4 : v & 15) : v);
      }
    } else if (v == 0) {
      // A count of zero makes the second byte a command: 0 ends the row, 1 ends the picture, 2
      // jumps right and on by the next two bytes, and a larger number announces that many literal
      // pixels.
      x = 0;
      ++y;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (pos + 1 >= data.size()) break;
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      const std::size_t bytes = four_bit ? (v + 1u) / 2 : v;
      // pos is at most data.size() here, because the loop needed two bytes before stepping over
      // them, so the subtraction can't wrap.
      if (data.size() - pos < bytes) break;
      for (unsigned i = 0; i < v; ++i) {
        put(four_bit ? static_cast<std::uint8_t>(i % 2 == 0 ? data[pos + i / 2] >> 4
                                                            : data[pos + i / 2] & 15)
                     : data[pos + i]);
      }
      // Literal pixels are padded to an even number of bytes: five 4-bit pixels take 3 bytes and
      // advance by 4. The padding may carry pos one past the end, which the loop condition then
      // catches.
      pos += (bytes + 1) & ~std::size_t{1};
    }
  }
  return index;
}

// A BMP picture: the bitmap information header at `header`, the colours after it, the pixels at
// `pixels` (a file), or right after the colours followed by the 1-bit transparency mask (an icon,
// whose header counts both bitmaps in its height).
vx::Result<RgbaImage> decode_dib(std::span<const std::uint8_t> b, std::size_t header,
                                 std::optional<std::uint64_t> pixels) {
  const bool icon = !pixels;
  if (b.size() < header + 4) return vx::fail("BMP data cut short");
  const std::uint32_t header_size = u32(b, header);
  std::int64_t width = 0, height = 0;
  std::uint16_t bpp = 0;
  std::uint32_t compression = kBiRgb, colours_used = 0;
  std::array<std::uint32_t, 4> masks{};
  std::size_t palette_entry = 4;
  // The 12-byte core header has unsigned 16-bit sides, no compression field, and palette entries
  // of three bytes instead of four.
  if (header_size == 12) {
    if (b.size() < header + 12) return vx::fail("BMP data cut short");
    width = u16(b, header + 4);
    height = u16(b, header + 6);
    bpp = u16(b, header + 10);
    palette_entry = 3;
  } else if (header_size >= 40 && header_size <= 124) {
    if (b.size() < header + header_size) return vx::fail("BMP data cut short");
    // The sides are signed here; a negative height marks rows stored from the top down. They go
    // through int32 into 64 bits, so negating even the lowest height can't overflow.
    width = static_cast<std::int32_t>(u32(b, header + 4));
    height = static_cast<std::int32_t>(u32(b, header + 8));
    bpp = u16(b, header + 14);
    compression = u32(b, header + 16);
    colours_used = u32(b, header + 32);
  } else {
    return vx::fail("unknown BMP header of {} bytes", header_size);
  }
  std::size_t after_header = header + header_size;
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    const std::size_t count = compression == kBiAlphaBitfields ? 4 : 3;
    // Masks stand in the larger headers, or follow the 40-byte one.
    const std::size_t at = header_size >= 40 + 4 * count ? header + 40 : after_header;
    if (b.size() < at + 4 * count) return vx::fail("BMP data cut short");
    for (std::size_t i = 0; i < count; ++i) masks[i] = u32(b, at + 4 * i);
    // The larger headers have an alpha mask after the three colour masks, so it is read even when
    // the compression value promises only three.
    if (header_size >= 56) masks[3] = u32(b, header + 52);
    // Masks that follow the header push the palette and the pixels of an icon further back.
    if (at == after_header) after_header += 4 * count;
    if (bpp != 16 && bpp != 32) return vx::fail("BMP bit fields need 16 or 32 bits a pixel");
  } else if (compression == kBiRle8 || compression == kBiRle4) {
    if (icon || bpp != (compression == kBiRle8 ? 8 : 4)) {
      return vx::fail("BMP run-length coding of {} bits a pixel", bpp);
    }
  } else if (compression != kBiRgb) {
    return vx::fail("BMP compression {} is not supported", compression);
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return vx::fail("BMP images of {} bits a pixel are not supported", bpp);
  }
  const bool top_down = height < 0;
  if (top_down && icon) return vx::fail("icon picture with a negative height");
  std::uint64_t rows = static_cast<std::uint64_t>(top_down ? -height : height);
  // The header of an icon counts picture and mask together: a height of 64 means 32 rows.
  if (icon) rows /= 2;
  if (width <= 0 || rows == 0) return vx::fail("BMP image of {}x{} pixels", width, rows);
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (rle && top_down) return vx::fail("run-length coded BMP with a negative height");
  // Uncompressed pixels must all be present (checked exactly below), at most eight a byte; runs
  // cover at most 127 pixels a byte, but a jump or an early end leaves any number of pixels
  // unwritten, which is bounded by the allowance.
  VX_TRY_VOID(check_decode_size(static_cast<std::uint64_t>(width), rows, b.size(), rle ? 128 : 8));

  std::vector<Rgba8> palette;
  if (bpp <= 8) {
    // A count of zero means the full palette, and larger counts are held to what an index can
    // address, 256 at 8 bits.
    const std::uint64_t count =
        colours_used == 0 ? (1u << bpp) : std::min<std::uint64_t>(colours_used, 1u << bpp);
    if (b.size() < after_header + count * palette_entry)
      return vx::fail("BMP colour table cut short");
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::size_t at = after_header + i * palette_entry;
      // Colours are stored blue, green, red. The fourth byte of the longer entries is not read, so
      // palette colours are opaque.
      palette.push_back(Rgba8{b[at + 2], b[at + 1], b[at], 255});
    }
    after_header += count * palette_entry;
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(rows);
  if (rle) {
    // Run-length coding was refused for icons above, so pixels holds a value here.
    const std::uint64_t start = *pixels;
    if (start > b.size()) return vx::fail("BMP pixel data cut short");
    const std::vector<std::uint8_t> index =
        decode_rle(b.subspan(start), w, h, compression == kBiRle4);
    RgbaImage image(w, h);
    for (std::size_t i = 0; i < index.size(); ++i) {
      // An index past a short palette becomes opaque black instead of reading beyond the table.
      const Rgba8 px = index[i] < palette.size() ? palette[index[i]] : Rgba8{0, 0, 0, 255};
      image.set_pixel(static_cast<std::uint32_t>(i % w), static_cast<std::uint32_t>(i / w), px);
    }
    return image;
  }
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which rounds up to 16
  // bytes. The mask rows of an icon follow the same rule at one bit a pixel, so 33 pixels take 8
  // bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
  const std::uint64_t mask_stride = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
  const std::uint64_t start = pixels.value_or(after_header);
  const std::uint64_t need = start + stride * rows + (icon ? mask_stride * rows : 0);
  if (start > b.size() || need > b.size()) return vx::fail("BMP pixel data cut short");

  // Without bit fields, 16-bit pixels are 5-5-5. At 32 bits the top byte counts as alpha for icons
  // only; for a BMP file the empty mask makes Field answer 255.
  if (compression == kBiRgb && bpp == 16) masks = {0x7c00, 0x03e0, 0x001f, 0};
  if (compression == kBiRgb && bpp == 32)
    masks = {0xff0000, 0x00ff00, 0x0000ff, icon ? 0xff000000u : 0};
  const Field red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);

  RgbaImage image(w, h);
  bool any_alpha = false;
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint8_t* in = b.data() + start + r * stride;
    const std::uint32_t y = top_down ? r : h - 1 - r;
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgba8 px;
      if (bpp <= 8) {
        const std::size_t bit = std::size_t{x} * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and takes the
        // high half, x = 1 shifts by 0 and takes the low half.
        const unsigned i = (in[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        px = i < palette.size() ? palette[i] : Rgba8{0, 0, 0, 255};
      } else if (bpp == 24) {
        px = Rgba8{in[x * 3 + 2], in[x * 3 + 1], in[x * 3], 255};
      } else {
        const std::uint32_t v =
            bpp == 16 ? u16(b, start + r * stride + x * 2) : u32(b, start + r * stride + x * 4);
        px = Rgba8{red(v, 0), green(v, 0), blue(v, 0), alpha(v, 255)};
      }
      any_alpha = any_alpha || px.a != 0;
      image.set_pixel(x, y, px);
    }
  }
  // An icon without alpha of its own takes its transparency from the mask, as does a 32-bit one
  // whose alpha is zero throughout (written before icons had alpha).
  if (icon && (bpp != 32 || !any_alpha)) {
    const std::uint8_t* mask = b.data() + start + stride * rows;
    for (std::uint32_t r = 0; r < h; ++r) {
      const std::uint32_t y = h - 1 - r;
      for (std::uint32_t x = 0; x < w; ++x) {
        // A set mask bit means transparent. Mask rows run bottom-up like the picture, with the
        // leftmost pixel in the top bit.
        const bool clear = (mask[r * mask_stride + x / 8] >> (7 - x % 8)) & 1;
        Rgba8 px = image.pixel(x, y);
        px.a = clear ? 0 : 255;
        image.set_pixel(x, y, px);
      }
    }
  }
  return image;
}

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

vx::Result<RgbaImage> decode_bmp(std::span<const std::uint8_t> bytes) {
  // The 14 bytes are the file header; its last four hold the offset of the pixels, so a shorter
  // file can't be read even that far.
  if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') return vx::fail("not a BMP file");
  return decode_dib(bytes, 14, u32(bytes, 10));
}

vx::Result<RgbaImage> decode_ico(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6 || u16(bytes, 0) != 0 || (u16(bytes, 2) != 1 && u16(bytes, 2) != 2)) {
    return vx::fail("not an icon file");
  }
  const std::uint16_t count = u16(bytes, 4);
  if (count == 0) return vx::fail("icon file without images");
  if (bytes.size() < 6 + std::size_t{count} * 16) return vx::fail("icon directory cut short");
  // The largest picture, the one with more bits a pixel among equals.
  std::size_t best = 0;
  std::uint64_t best_key = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * 16;
    const std::uint64_t w = bytes[at] == 0 ? 256 : bytes[at];
    const std::uint64_t h = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
    // Area above, bits a pixel below: 32x32 at 32 bits gives 1024 << 16 | 32, which beats the same
    // size at 8 bits. A stored side of 0 stands for 256, so no key is 0 and the first entry always
    // replaces the initial best. On a full tie the earlier entry stays.
    const std::uint64_t key = (w * h) << 16 | u16(bytes, at + 6);
    if (key > best_key) {
      best = at;
      best_key = key;
    }
  }
  const std::uint64_t size = u32(bytes, best + 8);
  const std::uint64_t offset = u32(bytes, best + 12);
  // The offset is tested first so that the subtraction can't wrap.
  if (offset > bytes.size() || size > bytes.size() - offset)
    return vx::fail("icon image cut short");
  const std::span<const std::uint8_t> data = bytes.subspan(offset, size);
  if (data.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin())) {
    return png::decode(data);
  }
  // Without a file header the picture starts at byte 0, and the missing pixel offset tells
  // decode_dib to expect a mask.
  return decode_dib(data, 0, std::nullopt);
}

vx::Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes, ExportFormat format) {
  switch (format) {
    case ExportFormat::png:
      return png::decode(bytes);
    case ExportFormat::jpeg:
      return jpeg::decode(bytes);
    case ExportFormat::gif:
      return gif::decode_first_frame(bytes);
    case ExportFormat::bmp:
      return decode_bmp(bytes);
    case ExportFormat::tiff:
      return tiff::decode(bytes);
    case ExportFormat::webp:
      return webp::decode(bytes);
    case ExportFormat::ico:
      return decode_ico(bytes);
    case ExportFormat::pdf:
    case ExportFormat::project:
      break;
  }
  return vx::fail("{} files are not images", format_name(format));
}

}  // namespace vx_core::export_
