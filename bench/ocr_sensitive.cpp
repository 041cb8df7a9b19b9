// The sensitive-text finder over a full screen of recognised lines, and the QR reader over a
// 3840 x 2160 capture. Peers on the same input: the bare pattern matching the finder is built
// on (every pattern's find-all, no checks, no overlaps, no boxes), and one plain ZXing
// ReadBarcodes call on the capture. The ratios are printed after the run.

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include "core/image.hpp"
#include "ocr/layout.hpp"
#include "ocr/qr.hpp"
#include "ocr/redact.hpp"
#include "ocr/redact/patterns.hpp"

namespace {

using vx_ocr::OcrLine;
using vx_ocr::OcrWord;

const char* const kTemplates[] = {
    "Invoice 2024-03-15 for order 88123 shipped to 1600 Pennsylvania Avenue, Washington, DC 20500",
    "Contact jane.doe@example.com or call +1 (555) 123-4567 for support",
    "The quick brown fox jumps over the lazy dog while the build finishes",
    "Card 4111 1111 1111 1111 expires 12/27 and IBAN DE89 3704 0044 0532 0130 00",
    "Server 192.168.10.24:8443 replied in 35 ms; fallback fe80::1ff:fe23:4567",
    "password: Tr0ub4dor&3 token=ghp_abcdefghijklmnopqrstuvwxyz0123456789",
    "Dear Mr. John Smith, your appointment is on Friday, 1st March 2024",
    "See https://docs.example.org/guide/install.html (section 4.2) for details",
    "Total: 1,234.56 EUR  Tax: 234.56  Reference 7700 1234 5678",
    "Menu File Edit View Window Help  100%  Untitled - Notes",
};

std::vector<OcrLine> screen_lines(std::size_t count) {
  std::vector<OcrLine> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = kTemplates[i % std::size(kTemplates)];
    std::vector<OcrWord> words;
    float x = 10;
    const float y = 20.0f * static_cast<float>(i);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) {
        const float w = 8.0f * static_cast<float>(end - start);
        words.push_back({text.substr(start, end - start), {x, y, w, 16}});
        x += w + 8;
      }
      start = end + 1;
    }
    lines.push_back(vx_ocr::layout::line_from_words(std::move(words)));
  }
  return lines;
}

const std::vector<vx_ocr::RedactCategory> kCategories(std::begin(vx_ocr::kSearchCategories),
                                                      std::end(vx_ocr::kSearchCategories));

void BM_FindSensitive(benchmark::State& state) {
  const auto lines = screen_lines(static_cast<std::size_t>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto matches = vx_ocr::redact::find_sensitive(lines, kCategories);
    found = matches.size();
    benchmark::DoNotOptimize(matches.data());
  }
  state.counters["matches"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindSensitive)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_PatternsOnly(benchmark::State& state) {
  const auto lines = screen_lines(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t n = 0;
    for (const OcrLine& line : lines) {
      for (std::size_t id = 0; id < vx_ocr::redact::patterns::kCount; ++id) {
        n += vx_ocr::redact::patterns::find_all(static_cast<vx_ocr::redact::patterns::Id>(id),
                                                line.text)
                 .size();
      }
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PatternsOnly)->Arg(2000)->Unit(benchmark::kMillisecond);

constexpr std::uint32_t kWidth = 3840, kHeight = 2160;

// A light screen with rows of dark word-like bars and one QR code in the lower right part.
const vx_core::RgbaImage& capture() {
  static const vx_core::RgbaImage img = [] {
    vx_core::RgbaImage im(kWidth, kHeight, {245, 245, 245, 255});
    std::mt19937 rng(7);
    for (std::uint32_t y = 40; y + 20 < kHeight; y += 28) {
      std::uint32_t x = 30;
      while (x + 200 < 2600) {
        const std::uint32_t w = 20 + rng() % 120;
        for (std::uint32_t yy = y; yy < y + 14; ++yy) {
          for (std::uint32_t xx = x; xx < x + w; ++xx) im.set_pixel(xx, yy, {40, 40, 40, 255});
        }
        x += w + 10 + rng() % 20;
      }
    }
    const ZXing::BitMatrix code =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
            .setMargin(4)
            .encode(std::wstring(L"https://example.com/share/8f3a"), 0, 0);
    for (int y = 0; y < code.height(); ++y) {
      for (int x = 0; x < code.width(); ++x) {
        const vx_core::Rgba8 c =
            code.get(x, y) ? vx_core::Rgba8{0, 0, 0, 255} : vx_core::Rgba8{255, 255, 255, 255};
        for (std::uint32_t d = 0; d < 36; ++d) {
          im.set_pixel(3000 + x * 6 + d % 6, 1200 + y * 6 + d / 6, c);
        }
      }
    }
    return im;
  }();
  return img;
}

void BM_QrDecode(benchmark::State& state) {
  const auto& img = capture();
  std::size_t found = 0;
  for (auto _ : state) {
    const auto codes = vx_ocr::qr::decode(img);
    found = codes.size();
    benchmark::DoNotOptimize(codes.data());
  }
  if (found != 1) state.SkipWithError("the code was not found");
}
BENCHMARK(BM_QrDecode)->Unit(benchmark::kMillisecond);

void BM_ZXingReadBarcodes(benchmark::State& state) {
  const auto& img = capture();
  const ZXing::ImageView view(img.bytes().data(), kWidth, kHeight, ZXing::ImageFormat::RGBX);
  const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto results = ZXing::ReadBarcodes(view, hints);
    found = results.size();
    benchmark::DoNotOptimize(results.data());
  }
  if (found != 1) state.SkipWithError("the code was not found");
}
BENCHMARK(BM_ZXingReadBarcodes)->Unit(benchmark::kMillisecond);

// Remembers each run's time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio(const char* ours, const char* peer) const {
    const auto a = times_.find(ours), b = times_.find(peer);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("ratio %s / %s = %.2f\n", ours, peer, a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_FindSensitive/2000", "BM_PatternsOnly/2000");
  reporter.print_ratio("BM_FindSensitive/20000", "BM_FindSensitive/2000");
  reporter.print_ratio("BM_FindSensitive/2000", "BM_FindSensitive/200");
  reporter.print_ratio("BM_QrDecode", "BM_ZXingReadBarcodes");
  benchmark::Shutdown();
  return 0;
}
