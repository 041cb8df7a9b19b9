#include "core/png.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include <png.h>

#include "base/fs.hpp"

namespace vx_core::png {

namespace {

// Deflate cannot expand data by more than about 1032:1; a header promising more raw bytes
// than that is a lie, and its pixels are not allocated.
constexpr std::uint64_t kMaxInflateRatio = 1040;
constexpr std::uint64_t kInflateSlack = 1 << 16;

// What the libpng callbacks share with the calling code. Plain data only: a longjmp passes
// over nothing that needs destroying.
struct Io {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  std::vector<std::uint8_t>* out = nullptr;
  char message[256] = {};
};

void on_error(png_structp png, png_const_charp msg) {
  Io* io = static_cast<Io*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", msg != nullptr ? msg : "libpng error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep dest, png_size_t length) {
  Io* io = static_cast<Io*>(png_get_io_ptr(png));
  if (io->size - io->pos < length) png_error(png, "PNG data ends early");
  std::memcpy(dest, io->data + io->pos, length);
  io->pos += length;
}

void on_write(png_structp png, png_bytep src, png_size_t length) {
  Io* io = static_cast<Io*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    io->out->insert(io->out->end(), src, src + length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// The header's image size, before any transformation.
struct Header {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
};

// Reads the chunks up to the image data. Returns false on a libpng error (message in io).
bool read_info(png_structp png, png_infop info, Header& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h.width, &h.height, &h.bit_depth, &h.color_type, &h.interlace, nullptr,
               nullptr);
  return true;
}

// Sets the transformations to RGBA8; libpng sets up its row buffers here, so the header has
// passed the size rule before. Returns false on a libpng error (message in io).
bool set_rgba8(png_structp png, png_infop info, const Header& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (h.bit_depth == 16) png_set_strip_16(png);
  if (h.color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (h.color_type == PNG_COLOR_TYPE_GRAY && h.bit_depth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (h.color_type == PNG_COLOR_TYPE_GRAY || h.color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool read_pixels(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

bool write_png(png_structp png, png_infop info, const RgbaImage& image, int level,
               png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// Owns the read or write structs of one run.
class Handles {
 public:
  Handles(bool reading, Io& io) : reading_(reading) {
    png_ = reading ? png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning)
                   : png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~Handles() {
    if (png_ == nullptr) return;
    png_infop* info = info_ != nullptr ? &info_ : nullptr;
    if (reading_) {
      png_destroy_read_struct(&png_, info, nullptr);
    } else {
      png_destroy_write_struct(&png_, info);
    }
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  bool reading_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The fewest raw (filtered, uncompressed) bytes the header's image needs.
std::uint64_t raw_size(const Header& h) {
  const int channels = h.color_type == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                       : h.color_type == PNG_COLOR_TYPE_RGB        ? 3
                       : h.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
  const std::uint64_t bits = std::uint64_t{h.width} * static_cast<std::uint64_t>(channels) *
                             static_cast<std::uint64_t>(h.bit_depth);
  return std::uint64_t{h.height} * (1 + (bits + 7) / 8);
}

// The pixel count every decoded image is held to.
vx::Status check_pixels(const Header& h) {
  const std::uint64_t pixels = std::uint64_t{h.width} * h.height;
  if (pixels == 0 || pixels > kMaxImagePixels) {
    return vx::fail("PNG image of {}x{} pixels is too large", h.width, h.height);
  }
  return {};
}

// The most bytes the decoder lets an ancillary chunk take, inflated or not: libpng's own
// default, and never more than what the file's bytes could inflate to.
std::size_t chunk_limit(std::size_t file_bytes) {
  constexpr std::uint64_t kMaxChunkBytes = 8'000'000;
  return static_cast<std::size_t>(
      std::min(kMaxChunkBytes, std::uint64_t{file_bytes} * kMaxInflateRatio + kInflateSlack));
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

}  // namespace

vx::Result<std::uint64_t> largest_file_bytes(std::span<const std::uint8_t> head) {
  static constexpr std::uint8_t kIhdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (head.size() < kHeaderBytes || png_sig_cmp(head.data(), 0, 8) != 0 ||
      !std::equal(std::begin(kIhdr), std::end(kIhdr), head.begin() + 8)) {
    return vx::fail("not a PNG image");
  }
  Header h;
  h.width = be32(head, 16);
  h.height = be32(head, 20);
  h.bit_depth = head[24];
  h.color_type = head[25];
  VX_TRY_VOID(check_pixels(h));
  // Interlacing adds at most one filter byte per row of each of its seven passes.
  const std::uint64_t rows = raw_size(h) + (head[28] != 0 ? 7 * std::uint64_t{h.height} : 0);
  return rows + rows / 64 + kAncillaryBytes;
}

vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return vx::fail("not a PNG image");
  }
  Io io;
  io.data = bytes.data();
  io.size = bytes.size();
  Handles h(true, io);
  if (!h.ok()) return vx::fail("out of memory for the PNG decoder");
  png_set_read_fn(h.png(), &io, on_read);
  // No side may exceed the pixel limit, and no chunk what the file could hold: libpng refuses
  // such a header or chunk before allocating for it.
  png_set_user_limits(h.png(), static_cast<png_uint_32>(kMaxImagePixels),
                      static_cast<png_uint_32>(kMaxImagePixels));
  png_set_chunk_malloc_max(h.png(), chunk_limit(bytes.size()));
  Header hdr;
  if (!read_info(h.png(), h.info(), hdr)) return vx::fail("invalid PNG: {}", io.message);
  VX_TRY_VOID(check_pixels(hdr));
  if (raw_size(hdr) > std::uint64_t{bytes.size()} * kMaxInflateRatio + kInflateSlack) {
    return vx::fail("invalid PNG: {}x{} pixels cannot fit in {} bytes", hdr.width, hdr.height,
                    bytes.size());
  }
  if (!set_rgba8(h.png(), h.info(), hdr)) return vx::fail("invalid PNG: {}", io.message);
  const std::uint64_t pixels = std::uint64_t{hdr.width} * hdr.height;
  if (png_get_rowbytes(h.png(), h.info()) != std::size_t{hdr.width} * 4) {
    return vx::fail("invalid PNG: unsupported pixel layout");
  }
  std::vector<std::uint8_t> data;
  std::vector<png_bytep> rows;
  try {
    data.resize(pixels * 4);
    rows.resize(hdr.height);
  } catch (const std::bad_alloc&) {
    return vx::fail("out of memory for a {}x{} PNG image", hdr.width, hdr.height);
  }
  for (png_uint_32 y = 0; y < hdr.height; ++y)
    rows[y] = data.data() + std::size_t{y} * hdr.width * 4;
  if (!read_pixels(h.png(), h.info(), rows.data())) {
    return vx::fail("invalid PNG: {}", io.message);
  }
  return RgbaImage::from_bytes(hdr.width, hdr.height, std::move(data));
}

vx::Result<std::vector<std::uint8_t>> encode(const RgbaImage& image, int compression_level) {
  if (image.empty()) return vx::fail("cannot encode an empty image as PNG");
  std::vector<std::uint8_t> out;
  Io io;
  io.out = &out;
  Handles h(false, io);
  if (!h.ok()) return vx::fail("out of memory for the PNG encoder");
  png_set_write_fn(h.png(), &io, on_write, on_flush);
  std::vector<png_bytep> rows(image.height());
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    // libpng takes non-const row pointers but only reads them when writing.
    rows[y] = const_cast<png_bytep>(image.row(y).data());
  }
  if (!write_png(h.png(), h.info(), image, std::clamp(compression_level, 0, 9), rows.data())) {
    return vx::fail("encoding PNG: {}", io.message);
  }
  return out;
}

vx::Result<RgbaImage> read_file(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes =
      VX_TRY(vx::context(vx::fs::read_file(path, kMaxFileBytes), "reading {}", path.string()));
  return vx::context(decode(bytes), "reading {}", path.string());
}

vx::Status write_file(const std::filesystem::path& path, const RgbaImage& image) {
  const std::vector<std::uint8_t> bytes =
      VX_TRY(vx::context(encode(image), "writing {}", path.string()));
  return vx::context(vx::fs::write_atomic(path, bytes, vx::fs::kSharedFileMode), "writing {}",
                     path.string());
}

}  // namespace vx_core::png
