// Stitching a scrolled page, frame by frame: our overlap search and append against OpenCV's
// matchTemplate running the same search (the leading and the trailing `margin` rows of each
// new frame located in the previous one, on grey frames), on one thread (first argument 0) and
// on the shared pool. Frames are cut from a tall text-like page moving 100 rows per frame;
// only the per-frame work is timed. Arguments: threads, frames, frame width, frame height.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "base/pool.hpp"
#include "capture/stitch.hpp"
#include "core/image.hpp"
#include "timing.hpp"

namespace {

using vx_core::RgbaImage;
namespace stitch = vx_capture::stitch;

constexpr std::uint32_t kShift = 100;

// Lines of glyph runs on a light background, 18 rows apart.
std::vector<std::uint8_t> text_page(std::uint32_t width, std::uint32_t rows) {
  std::vector<std::uint8_t> out(std::size_t{width} * rows * 4, 248);
  std::mt19937 rng(5);
  for (std::uint32_t line = 0; line * 18 + 15 < rows; ++line) {
    const std::uint32_t end = width / 3 + rng() % (width - width / 3);
    for (std::uint32_t x = 10; x + 12 < end;) {
      const std::uint32_t glyph = 3 + rng() % 7;
      const std::uint8_t ink[3] = {static_cast<std::uint8_t>(rng() % 90),
                                   static_cast<std::uint8_t>(rng() % 90),
                                   static_cast<std::uint8_t>(rng() % 160)};
      const std::uint32_t bits = rng();
      for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t gx = 0; gx < glyph; ++gx)
          if ((bits >> ((y * 3 + gx) % 32)) & 1)
            std::copy_n(ink, 3, &out[((std::size_t{line} * 18 + 3 + y) * width + x + gx) * 4]);
      x += glyph + 2 + (rng() % 5 == 0 ? 6 : 0);
    }
  }
  return out;
}

RgbaImage frame_of(const std::vector<std::uint8_t>& page, std::uint32_t width, std::uint32_t height,
                   std::uint32_t offset) {
  const std::size_t stride = std::size_t{width} * 4;
  std::vector<std::uint8_t> bytes(
      page.begin() + static_cast<std::ptrdiff_t>(offset * stride),
      page.begin() + static_cast<std::ptrdiff_t>((offset + height) * stride));
  return RgbaImage::from_bytes(width, height, std::move(bytes));
}

// The shift the peer finds between two grey frames, searching forward and backward with
// templates of `margin` rows as our search keeps at least that much overlap.
int peer_shift(const cv::Mat& prev, const cv::Mat& next, int margin) {
  cv::Mat result;
  double forward_score = 0, backward_score = 0;
  cv::Point forward, backward;
  cv::matchTemplate(prev, next.rowRange(0, margin), result, cv::TM_SQDIFF);
  cv::minMaxLoc(result, &forward_score, nullptr, &forward, nullptr);
  cv::matchTemplate(prev, next.rowRange(next.rows - margin, next.rows), result, cv::TM_SQDIFF);
  cv::minMaxLoc(result, &backward_score, nullptr, &backward, nullptr);
  return forward_score <= backward_score ? forward.y : backward.y - (next.rows - margin);
}

void BM_Stitch(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(1));
  const auto width = static_cast<std::uint32_t>(state.range(2));
  const auto height = static_cast<std::uint32_t>(state.range(3));
  const std::vector<std::uint8_t> page = text_page(width, height + (frames - 1) * kShift);
  std::optional<vx::pool::SerialScope> serial;
  const int threads = cv::getNumThreads();
  if (state.range(0) == 0) {
    serial.emplace();
    cv::setNumThreads(1);
  }
  std::vector<double> ours, peer;
  std::uint32_t length = 0;
  int found = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    stitch::ScrollStitcher s = stitch::ScrollStitcher::create(false);
    cv::Mat prev_grey, grey;
    found = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
      const RgbaImage f = frame_of(page, width, height, i * kShift);
      const auto hint = s.last_shift ? std::optional<std::int32_t>(*s.last_shift) : std::nullopt;
      a += vx_bench::time_ms([&] { benchmark::DoNotOptimize(stitch::stitch_frames(s, f, hint)); });
      const cv::Mat rgba(static_cast<int>(height), static_cast<int>(width), CV_8UC4,
                         const_cast<std::uint8_t*>(f.bytes().data()));
      b += vx_bench::time_ms([&] {
        cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
        if (i > 0 &&
            peer_shift(prev_grey, grey, static_cast<int>(height / 8)) == static_cast<int>(kShift))
          ++found;
      });
      std::swap(prev_grey, grey);
    }
    length = s.length();
    ours.push_back(a);
    peer.push_back(b);
    state.SetIterationTime((a + b) / 1000.0);
  }
  cv::setNumThreads(threads);
  const double ma = vx_bench::median(ours), mb = vx_bench::median(peer);
  state.counters["ours_ms"] = ma;
  state.counters["peer_ms"] = mb;
  state.counters["ratio"] = ma / mb;
  state.counters["ours_ms_per_frame"] = ma / frames;
  // Both must have followed the page: our length, and the peer's count of right shifts.
  state.counters["length_ok"] = length == height + (frames - 1) * kShift ? 1 : 0;
  state.counters["peer_found"] = found;
}

BENCHMARK(BM_Stitch)
    ->ArgNames({"threads", "frames", "w", "h"})
    ->Args({0, 40, 1920, 1080})
    ->Args({1, 40, 1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Ten times the input: ten times the frames, and frames of ten times the pixels.
BENCHMARK(BM_Stitch)
    ->ArgNames({"threads", "frames", "w", "h"})
    ->Args({1, 400, 1920, 1080})
    ->Args({1, 4, 1920, 1080})
    ->Args({1, 4, 19200, 1080})
    ->Args({1, 4, 1920, 10800})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
