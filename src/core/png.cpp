#include "core/png.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <string>

#include <png.h>
#include <zlib.h>

#include "base/fs.hpp"
#include "base/pool.hpp"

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

// Owns the read structs of one run.
class Handles {
 public:
  explicit Handles(Io& io) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~Handles() {
    if (png_ != nullptr)
      png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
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

// Raw (filtered) bytes a band of rows holds, about: enough that a band's own deflate start and
// its flush cost little, few enough that a 4K picture makes work for every thread.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
// What deflate may look back on.
constexpr std::size_t kWindowBytes = 32768;

void put_be32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

void put_chunk(std::vector<std::uint8_t>& png, const char (&type)[5],
               std::span<const std::uint8_t> data) {
  std::uint8_t length[4];
  put_be32(length, static_cast<std::uint32_t>(data.size()));
  png.insert(png.end(), length, length + 4);
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  std::uint8_t crc[4];
  put_be32(crc, static_cast<std::uint32_t>(
                    crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
  png.insert(png.end(), crc, crc + 4);
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The byte a filter makes of x with a to its left, b above and c above-left.
std::uint8_t filtered(int filter, std::uint8_t x, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  switch (filter) {
    case 1:
      return static_cast<std::uint8_t>(x - a);
    case 2:
      return static_cast<std::uint8_t>(x - b);
    case 3:
      return static_cast<std::uint8_t>(x - ((a + b) >> 1));
    case 4:
      return static_cast<std::uint8_t>(x - paeth(a, b, c));
    default:
      return x;
  }
}

// Writes the row (`n` bytes, `prev` the row above or zeros) as its filter type byte and filtered
// bytes, with the filter whose bytes, read as signed, have the least sum of magnitudes: the
// adaptive choice that keeps the deflated size of every picture kind close to the usual encoders'.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                std::uint8_t* out) {
  std::uint64_t sums[5] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t a = i >= 4 ? row[i - 4] : 0;
    const std::uint8_t c = i >= 4 ? prev[i - 4] : 0;
    for (int f = 0; f < 5; ++f) {
      const std::uint8_t v = filtered(f, row[i], a, prev[i], c);
      sums[f] += v < 128 ? v : 256 - v;
    }
  }
  int best = 0;
  for (int f = 1; f < 5; ++f) {
    if (sums[f] < sums[best]) best = f;
  }
  out[0] = static_cast<std::uint8_t>(best);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t a = i >= 4 ? row[i - 4] : 0;
    const std::uint8_t c = i >= 4 ? prev[i - 4] : 0;
    out[i + 1] = filtered(best, row[i], a, prev[i], c);
  }
}

// One band of rows deflated on its own: raw deflate blocks that end on a full flush (the last
// band's with the final block instead), primed with the filtered bytes before the band so that
// joining the bands gives one stream about as small as deflating it whole.
struct Band {
  bool ok = false;
  std::string error;
  std::vector<std::uint8_t> bytes;
  uLong adler = 0;
  std::size_t raw = 0;
};

Band deflate_band(const RgbaImage& image, std::uint32_t first, std::uint32_t end, int level,
                  bool last) {
  Band band;
  const std::size_t n = std::size_t{image.width()} * 4;
  const std::size_t row_bytes = n + 1;
  const auto primer_rows = static_cast<std::uint32_t>(
      std::min<std::size_t>(first, (kWindowBytes + row_bytes - 1) / row_bytes));
  const std::uint32_t from = first - primer_rows;
  std::vector<std::uint8_t> raw;
  try {
    raw.resize(std::size_t{end - from} * row_bytes);
  } catch (const std::bad_alloc&) {
    band.error = "out of memory";
    return band;
  }
  const std::vector<std::uint8_t> zeros(n, 0);
  for (std::uint32_t y = from; y < end; ++y) {
    filter_row(image.row(y).data(), y == 0 ? zeros.data() : image.row(y - 1).data(), n,
               raw.data() + std::size_t{y - from} * row_bytes);
  }
  const std::size_t primer = std::size_t{primer_rows} * row_bytes;
  band.raw = raw.size() - primer;
  band.adler = adler32_z(adler32(0, nullptr, 0), raw.data() + primer, band.raw);

  z_stream z{};
  // The strategy for filtered picture data, as PNG encoders use it.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, level == 0 ? Z_DEFAULT_STRATEGY : Z_FILTERED) !=
      Z_OK) {
    band.error = "the compressor could not start";
    return band;
  }
  const std::size_t window = std::min(primer, kWindowBytes);
  if (window > 0) {
    deflateSetDictionary(&z, raw.data() + primer - window, static_cast<uInt>(window));
  }
  try {
    band.bytes.resize(deflateBound(&z, static_cast<uLong>(band.raw)) + 16);
  } catch (const std::bad_alloc&) {
    deflateEnd(&z);
    band.error = "out of memory";
    return band;
  }
  z.next_in = raw.data() + primer;
  z.avail_in = static_cast<uInt>(band.raw);
  z.next_out = band.bytes.data();
  z.avail_out = static_cast<uInt>(band.bytes.size());
  const int r = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  const bool done = last ? r == Z_STREAM_END : r == Z_OK && z.avail_in == 0 && z.avail_out > 0;
  band.bytes.resize(band.bytes.size() - z.avail_out);
  deflateEnd(&z);
  if (!done) {
    band.error = "the compressor failed";
    return band;
  }
  band.ok = true;
  return band;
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
  Handles h(io);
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
  const std::size_t row_bytes = std::size_t{image.width()} * 4 + 1;
  return encode_in_bands(
      image, compression_level,
      static_cast<std::uint32_t>(std::max<std::size_t>(1, kBandBytes / row_bytes)));
}

vx::Result<std::vector<std::uint8_t>> encode_in_bands(const RgbaImage& image, int compression_level,
                                                      std::uint32_t band_rows) {
  if (image.empty()) return vx::fail("cannot encode an empty image as PNG");
  const int level = std::clamp(compression_level, 0, 9);
  band_rows = std::max(band_rows, 1u);
  const std::uint32_t bands = (image.height() - 1) / band_rows + 1;
  std::vector<Band> out(bands);
  vx::pool::parallel_for(0, bands, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t b = lo; b < hi; ++b) {
      const auto first = static_cast<std::uint32_t>(b * band_rows);
      out[b] = deflate_band(image, first, std::min(image.height(), first + band_rows), level,
                            b + 1 == bands);
    }
  });
  std::size_t total = 8 + 25 + 12 + 6 + 12;
  uLong adler = adler32(0, nullptr, 0);
  for (const Band& band : out) {
    if (!band.ok) return vx::fail("encoding PNG: {}", band.error);
    total += band.bytes.size() + 12;
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw));
  }

  std::vector<std::uint8_t> png;
  try {
    png.reserve(total);
  } catch (const std::bad_alloc&) {
    return vx::fail("encoding PNG: out of memory");
  }
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.insert(png.end(), std::begin(kSignature), std::end(kSignature));
  std::uint8_t ihdr[13] = {};
  put_be32(ihdr, image.width());
  put_be32(ihdr + 4, image.height());
  ihdr[8] = 8;  // bits per channel
  ihdr[9] = 6;  // RGBA
  put_chunk(png, "IHDR", ihdr);
  // The zlib header, each band's blocks as one chunk, and the checksum of every filtered byte.
  const std::uint8_t flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  std::uint8_t head[2] = {0x78, static_cast<std::uint8_t>(flevel << 6)};
  head[1] = static_cast<std::uint8_t>(head[1] + 31 - (head[0] * 256 + head[1]) % 31);
  put_chunk(png, "IDAT", head);
  for (const Band& band : out) put_chunk(png, "IDAT", band.bytes);
  std::uint8_t tail[4];
  put_be32(tail, static_cast<std::uint32_t>(adler));
  put_chunk(png, "IDAT", tail);
  put_chunk(png, "IEND", {});
  return png;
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
