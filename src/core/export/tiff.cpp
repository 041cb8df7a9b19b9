#include "core/export/tiff.hpp"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace vx_core::export_::tiff {

namespace {

// Deflate, the strongest compression libtiff reads, stays below about 1032:1; four bytes a pixel
// of raw data gives a bound of 4096 pixels a byte with room to spare.
constexpr std::uint64_t kPixelsPerByte = 4096;
// The largest single allocation libtiff may make on its own (strip buffers, tag arrays).
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t{256} << 20;
constexpr std::uint32_t kRowsPerStrip = 64;

// The file in memory that libtiff reads or writes through the callbacks below, and the first
// error it reported.
struct MemFile {
  const std::uint8_t* data = nullptr;        // reading
  std::vector<std::uint8_t>* out = nullptr;  // writing
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  std::string error;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  MemFile* f = static_cast<MemFile*>(h);
  if (n < 0 || f->data == nullptr || f->pos >= f->size) return 0;
  const std::uint64_t count =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(n), f->size - f->pos);
  std::memcpy(buf, f->data + f->pos, count);
  f->pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
  MemFile* f = static_cast<MemFile*>(h);
  if (n < 0 || f->out == nullptr) return -1;
  const std::uint64_t end = f->pos + static_cast<std::uint64_t>(n);
  try {
    if (end > f->out->size()) f->out->resize(end);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(f->out->data() + f->pos, buf, static_cast<std::size_t>(n));
  f->pos = end;
  f->size = std::max<std::uint64_t>(f->size, end);
  return n;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  MemFile* f = static_cast<MemFile*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->size;
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  // Reading past the end is refused here; writing may leave a gap that the next write fills.
  if (f->out == nullptr && base + off > f->size) return static_cast<toff_t>(-1);
  f->pos = base + off;
  return f->pos;
}

int mem_close(thandle_t) {
  return 0;
}
toff_t mem_size(thandle_t h) {
  return static_cast<MemFile*>(h)->size;
}
int mem_map(thandle_t, void**, toff_t*) {
  return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  MemFile* f = static_cast<MemFile*>(user);
  if (f->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    f->error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;
struct OptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

TiffPtr open(MemFile& file, const char* mode) {
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &file);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAlloc);
  return TiffPtr(TIFFClientOpenExt("memory", mode, &file, mem_read, mem_write, mem_seek, mem_close,
                                   mem_size, mem_map, mem_unmap, options.get()));
}

vx::Error tiff_error(const MemFile& file, std::string_view fallback) {
  return vx::Error(file.error.empty() ? std::string(fallback) : file.error);
}

// Sample `i` of a packed row of `bits`-bit samples (MSB first), scaled to 0 ... 255.
std::uint8_t sample(const std::uint8_t* row, std::size_t i, std::uint16_t bits) {
  switch (bits) {
    case 8:
      return row[i];
    case 16: {
      std::uint16_t v;
      std::memcpy(&v, row + i * 2, 2);  // libtiff hands 16-bit samples over in host order
      return static_cast<std::uint8_t>(v >> 8);
    }
    default: {
      const std::size_t bit = i * bits;
      const unsigned v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      return static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
    }
  }
}

// The raw index of sample `i` (palette images).
unsigned index(const std::uint8_t* row, std::size_t i, std::uint16_t bits) {
  if (bits == 8) return row[i];
  const std::size_t bit = i * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
  if (a == 0) return 0;
  return static_cast<std::uint8_t>(std::min(255u, (unsigned{c} * 255 + a / 2) / a));
}

// Any layout libtiff can convert, through its RGBA reader: rows top-down, alpha (which it hands
// over premultiplied) made straight again.
vx::Result<RgbaImage> read_converted(TIFF* tif, const MemFile& file, std::uint32_t width,
                                     std::uint32_t height, bool has_alpha) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return vx::fail("{}", message);
  RgbaImage image(width, height);
  // The reader packs each pixel as R | G << 8 | B << 16 | A << 24, which on a little-endian
  // machine is R, G, B, A in memory.
  static_assert(std::endian::native == std::endian::little);
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
    return vx::fail(tiff_error(file, "reading the TIFF image failed"));
  }
  std::memcpy(image.bytes().data(), raster.data(), image.bytes().size());
  if (has_alpha) {
    for (std::size_t i = 0; i < image.bytes().size(); i += 4) {
      std::uint8_t* p = image.bytes().data() + i;
      for (int c = 0; c < 3; ++c) p[c] = unpremultiply(p[c], p[3]);
    }
  }
  return image;
}

}  // namespace

vx::Result<std::vector<std::uint8_t>> encode(const RgbaImage& image) {
  if (image.empty()) return vx::fail("a TIFF image needs at least one pixel");
  std::vector<std::uint8_t> out;
  MemFile file;
  file.out = &out;
  TiffPtr tif = open(file, "w");
  if (!tif) return vx::fail(tiff_error(file, "cannot start a TIFF file"));
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, image.width());
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, image.height());
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
  // The predictor rewrites the row it is given, so each row goes through a scratch copy.
  std::vector<std::uint8_t> row(image.stride());
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    const std::span<const std::uint8_t> src = image.row(y);
    std::copy(src.begin(), src.end(), row.begin());
    if (TIFFWriteScanline(tif.get(), row.data(), y, 0) < 0) {
      return vx::fail(tiff_error(file, "writing a TIFF row failed"));
    }
  }
  if (!TIFFWriteDirectory(tif.get())) return vx::fail(tiff_error(file, "writing the TIFF failed"));
  tif.reset();
  if (!file.error.empty()) return vx::fail(file.error);
  return out;
}

vx::Result<RgbaImage> decode(std::span<const std::uint8_t> bytes) {
  MemFile file;
  file.data = bytes.data();
  file.size = bytes.size();
  TiffPtr tif = open(file, "r");
  if (!tif) return vx::fail(tiff_error(file, "not a TIFF file"));
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    return vx::fail("TIFF image without a size");
  }
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
    return vx::fail("TIFF image without a colour interpretation");
  }
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sample_format);
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);

  std::uint16_t colours = 0;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      if (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) colours = 1;
      break;
    case PHOTOMETRIC_PALETTE:
      if ((bits == 1 || bits == 2 || bits == 4 || bits == 8) && samples == 1) colours = 1;
      break;
    case PHOTOMETRIC_RGB:
      if (bits == 8 || bits == 16) colours = 3;
      break;
    default:
      break;
  }
  // Floating-point samples have no integer reading here; libtiff's own reader refuses them with
  // its message, whatever their width.
  if (sample_format == SAMPLEFORMAT_IEEEFP) colours = 0;
  // The first extra sample is alpha when it says so; other extra samples are skipped.
  const bool has_alpha = samples > colours && extra_count > 0 && extra != nullptr &&
                         (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  // The common forms are read row by row here, exactly; tiles, separate planes and other colour
  // models go through libtiff's own conversion.
  const bool by_scanline = !TIFFIsTiled(tif.get()) && colours != 0 && samples >= colours &&
                           (planar == PLANARCONFIG_CONTIG || samples == 1) &&
                           (bits >= 8 || samples == 1);
  if (!by_scanline) {
    VX_TRY_VOID(check_decode_size(width, height, bytes.size(), kPixelsPerByte));
    return read_converted(tif.get(), file, width, height, has_alpha);
  }
  const bool associated = has_alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;

  std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (photometric == PHOTOMETRIC_PALETTE &&
      !TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &red, &green, &blue)) {
    return vx::fail("TIFF palette image without a colour map");
  }
  VX_TRY_VOID(check_decode_size(width, height, bytes.size(), kPixelsPerByte));

  const tmsize_t line = TIFFScanlineSize(tif.get());
  if (line <= 0 || static_cast<std::uint64_t>(line) * 8 < std::uint64_t{width} * samples * bits) {
    return vx::fail(tiff_error(file, "bad TIFF row size"));
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(line));
  RgbaImage image(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif.get(), buffer.data(), y, 0) < 0) {
      return vx::fail(tiff_error(file, "reading a TIFF row failed"));
    }
    std::uint8_t* out = image.row(y).data();
    const std::uint8_t* in = buffer.data();
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      const std::size_t first = std::size_t{x} * samples;
      std::uint8_t a = has_alpha ? sample(in, first + colours, bits) : 255;
      if (photometric == PHOTOMETRIC_PALETTE) {
        const unsigned i = index(in, first, bits);
        out[0] = static_cast<std::uint8_t>(red[i] >> 8);
        out[1] = static_cast<std::uint8_t>(green[i] >> 8);
        out[2] = static_cast<std::uint8_t>(blue[i] >> 8);
      } else if (colours == 1) {
        std::uint8_t v = sample(in, first, bits);
        if (photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<std::uint8_t>(255 - v);
        out[0] = out[1] = out[2] = v;
      } else {
        for (int c = 0; c < 3; ++c) out[c] = sample(in, first + c, bits);
      }
      if (associated) {
        for (int c = 0; c < 3; ++c) out[c] = unpremultiply(out[c], a);
      }
      out[3] = a;
    }
  }
  return image;
}

}  // namespace vx_core::export_::tiff
