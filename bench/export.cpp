// Encoding a 3840x2160 screen-like picture with our exporters, each beside the codec library
// used plainly on the same pixels (libpng's simple writer, TurboJPEG, libwebp's simple lossless
// call, libtiff writing the same strips), and PDF files of 10 and 100 pages beside deflating
// the same pixel bytes on one thread. The counters give our time over the peer's, measured
// alternately, and for PNG the size over the peer's and whether the pixels decode unchanged.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <zlib.h>

#include "core/export/images.hpp"
#include "core/export/pdf.hpp"
#include "core/png.hpp"

namespace {

using namespace vx_core;
using namespace vx_core::export_;

// Draws a synthetic screen by formula and has the registered benchmarks run an exporter and a
// plain library encoder over the same pixels. The four image benchmarks share encode_beside_peer
// and differ in the format and peer function they pass; a peer returns its encoded size, or 0 to
// leave the size comparison out. BM_Pdf draws smaller pages of its own and times its peer once,
// after the loop. The ratios come from seconds(), apart from the benchmark library's own timing.
RgbaImage screen(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h, Rgba8{240, 240, 240, 255});
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (y < 80) img.set_pixel(x, y, Rgba8{30, 30, static_cast<std::uint8_t>(x / 16), 255});
      if ((x * 7 + y * 13) % 97 < 3 && x > 400) img.set_pixel(x, y, Rgba8{20, 20, 20, 255});
    }
  }
  return img;
}

// Built on the first call and kept; encode_beside_peer asks for it before its loop, so drawing the
// 8.3 million pixels stays out of the measurements.
const RgbaImage& picture() {
  static const RgbaImage img = screen(3840, 2160);
  return img;
}

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t peer_png(const RgbaImage& img) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width();
  image.height = img.height();
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng stores nothing and sets size to the memory needed; the second call
  // fills a buffer of that length. A row stride of 0 stands for rows packed without gaps.
  png_image_write_to_memory(&image, nullptr, &size, 0, img.bytes().data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, img.bytes().data(), 0, nullptr);
  benchmark::DoNotOptimize(out);
  return size;
}

std::size_t peer_jpeg(const RgbaImage& img) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Because out is null, TurboJPEG allocates the result itself, and tjFree has to release it. The
  // pitch of 0 means tightly packed rows.
  tjCompress2(tj, img.bytes().data(), static_cast<int>(img.width()), 0,
              static_cast<int>(img.height()), TJPF_RGBA, &out, &size, TJSAMP_444, 90, 0);
  tjFree(out);
  tjDestroy(tj);
  return size;
}

std::size_t peer_webp(const RgbaImage& img) {
  std::uint8_t* out = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(img.bytes().data(), static_cast<int>(img.width()),
                             static_cast<int>(img.height()), static_cast<int>(img.stride()), &out);
  WebPFree(out);
  return size;
}

std::size_t peer_tiff(const RgbaImage& img) {
  std::string path = (std::filesystem::temp_directory_path() / "vx-bench-tiff-XXXXXX").string();
  // mkstemp replaces the X's in place, so path must be writable. Once the name is unlinked the
  // open descriptor alone keeps the file, and closing it frees the disk space.
  const int fd = ::mkstemp(path.data());
  ::unlink(path.c_str());
  TIFF* tif = TIFFFdOpen(fd, "peer.tif", "w");
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, img.width());
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, img.height());
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // The predictor tag belongs to the deflate codec, so the compression has to be set before it.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
  std::vector<std::uint8_t> row(img.stride());
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    // libtiff may apply the predictor inside the buffer it is given, so each row goes through a
    // copy and the shared picture stays intact for later runs.
    std::copy(img.row(y).begin(), img.row(y).end(), row.begin());
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);  // closes the descriptor too
  return 0;
}

// Ours and the peer alternately, so that a busy machine slows both alike. For PNG the decoded
// pixels are checked against the picture and the sizes compared.
void encode_beside_peer(benchmark::State& state, ExportFormat format,
                        std::size_t (*peer)(const RgbaImage&)) {
  const RgbaImage& img = picture();
  double ours = 0, theirs = 0;
  std::size_t bytes = 0, peer_bytes = 0;
  std::vector<std::uint8_t> last;
  for (auto _ : state) {
    ours += seconds([&] {
      auto out = encode_image(img, format, {});
      if (!out) state.SkipWithError("encode");
      bytes = out ? out->size() : 0;
      if (out) last = std::move(*out);
    });
    state.PauseTiming();
    theirs += seconds([&] { peer_bytes = peer(img); });
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ratio_to_peer"] = ours / theirs;
  // peer_tiff returns 0, so TIFF gets no size ratio and nothing is divided by zero.
  if (peer_bytes > 0) {
    state.counters["size_to_peer"] = static_cast<double>(bytes) / static_cast<double>(peer_bytes);
  }
  if (format == ExportFormat::png) {
    const vx::Result<RgbaImage> back = png::decode(last);
    state.counters["same_pixels"] = back && *back == img ? 1 : 0;
  }
}

void BM_Png(benchmark::State& state) {
  encode_beside_peer(state, ExportFormat::png, peer_png);
}
void BM_Jpeg(benchmark::State& state) {
  encode_beside_peer(state, ExportFormat::jpeg, peer_jpeg);
}
void BM_Webp(benchmark::State& state) {
  encode_beside_peer(state, ExportFormat::webp, peer_webp);
}
void BM_Tiff(benchmark::State& state) {
  encode_beside_peer(state, ExportFormat::tiff, peer_tiff);
}

void BM_Pdf(benchmark::State& state) {
  // screen() runs once and the vector copies its result. A page takes about 3.5 MiB, so 100 pages
  // hold about 352 MiB.
  const std::vector<RgbaImage> pages(static_cast<std::size_t>(state.range(0)), screen(1280, 720));
  double ours = 0;
  for (auto _ : state) {
    ours += seconds([&] { benchmark::DoNotOptimize(write_pdf(pages, 0)); });
  }
  const double theirs = seconds([&] {
    for (const RgbaImage& page : pages) {
      // compressBound gives the worst-case length, so even pixels that don't compress fit;
      // compress2 then sets size to the length used.
      uLongf size = compressBound(static_cast<uLong>(page.bytes().size()));
      std::vector<Bytef> out(size);
      compress2(out.data(), &size, page.bytes().data(), static_cast<uLong>(page.bytes().size()), 6);
    }
  });
  // The loop sums our time over its iterations while the peer ran once, so the sum is averaged
  // first: 6 s over 3 iterations against a 4 s peer gives 0.5.
  state.counters["ratio_to_serial_deflate"] =
      ours / static_cast<double>(state.iterations()) / theirs;
}

BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Webp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Tiff)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Pdf)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
