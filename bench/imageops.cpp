// The image operations beside their nearest OpenCV peers on the same input: the push-pull hole
// fill against cv::inpaint (Telea, radius 3; it takes three channels, so it gets the image
// without alpha), rotation by 30 degrees against cv::warpAffine with bicubic sampling onto the
// same canvas, cropping against cloning a region of interest, and trimming a uniform frame
// against cv::inRange + cv::boundingRect + a clone.
//
// The first argument is 0 for one thread, 1 for the shared pool; the second picks the input:
// 2 is a 3840 × 2160 capture (the hole 1000 × 600), 1 and 0 have a tenth and a hundredth of its
// pixels, so that the cost per pixel can be compared. Every iteration times ours and the peer
// once each, each first in turn, and the repetitions of all benchmarks are interleaved at random;
// the counters give both medians in milliseconds and their ratio (ours / peer), and the last
// outputs of both are compared byte by byte within the tolerance each one states.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "base/pool.hpp"
#include "core/imageops.hpp"
#include "core/imageops/edits.hpp"
#include "core/render/image_cache.hpp"
#include "medians.hpp"
#include "opencv_side_by_side.hpp"
#include "same_output.hpp"

namespace {

using vx_core::Document;
using vx_core::GrayImage;
using vx_core::RgbaImage;

struct Input {
  std::uint32_t width, height;
  std::uint32_t hole_w, hole_h;
};

// 4K, and a tenth and a hundredth of its pixels (sides divided by √10 and 10).
constexpr Input kInputs[] = {{384, 216, 100, 60}, {1214, 683, 316, 190}, {3840, 2160, 1000, 600}};

// A capture-like picture: smooth gradients with noise, opaque.
RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto n = static_cast<std::uint8_t>(rng() & 15);
      img.set_pixel(
          x, y,
          {static_cast<std::uint8_t>(x * 255 / w + n / 2), static_cast<std::uint8_t>(y * 255 / h),
           static_cast<std::uint8_t>(n * 8), 255});
    }
  }
  return img;
}

cv::Mat as_mat(const RgbaImage& img) {
  return cv::Mat(static_cast<int>(img.height()), static_cast<int>(img.width()), CV_8UC4,
                 const_cast<std::uint8_t*>(img.bytes().data()));
}

// Ours against the peer, with our time per pixel of the input as well.
template <typename Prepare, typename Ours, typename Peer>
void side_by_side(benchmark::State& state, Prepare prepare, Ours ours, Peer peer) {
  const double ms = vx_bench::side_by_side(state, prepare, ours, peer);
  const Input& in = kInputs[state.range(1)];
  state.counters["ours_ns_per_px"] = ms * 1e6 / (static_cast<double>(in.width) * in.height);
}

// Our base image after the operation against the peer's RGBA output.
void check(benchmark::State& state, const char* name, const RgbaImage& ours, const cv::Mat& peer,
           vx_bench::Tolerance tol) {
  const Input& in = kInputs[state.range(1)];
  const cv::Mat whole = peer.isContinuous() ? peer : peer.clone();
  vx_bench::check_same_output(state, fmt::format("{} {}x{}", name, in.width, in.height),
                              ours.bytes(), {whole.data, whole.total() * whole.elemSize()}, tol);
}

void BM_HoleFill(benchmark::State& state) {
  const Input& in = kInputs[state.range(1)];
  const RgbaImage original = picture(in.width, in.height);
  GrayImage mask(in.width, in.height);
  const std::uint32_t hx = (in.width - in.hole_w) / 2;
  const std::uint32_t hy = (in.height - in.hole_h) / 2;
  for (std::uint32_t y = hy; y < hy + in.hole_h; ++y) {
    for (std::uint32_t x = hx; x < hx + in.hole_w; ++x) mask.set_pixel(x, y, 255);
  }
  RgbaImage img = original;
  cv::Mat rgb;
  cv::cvtColor(as_mat(original), rgb, cv::COLOR_RGBA2RGB);
  const cv::Mat cv_mask(static_cast<int>(in.height), static_cast<int>(in.width), CV_8UC1,
                        mask.bytes().data());
  cv::Mat out;
  side_by_side(
      state, [&] { img = original; }, [&] { vx_core::imageops::fill_holes(img, mask); },
      [&] {
        // A fresh output, as ours makes a new image.
        out = cv::Mat();
        cv::inpaint(rgb, cv_mask, out, 3.0, cv::INPAINT_TELEA);
      });
  img = original;
  vx_core::imageops::fill_holes(img, mask);
  // Outside the hole both keep every byte. Inside, push-pull and Telea are different fills of
  // the same gradient: three quarters of the hole's bytes stay within 24 levels of each other.
  cv::Mat rgba;
  cv::cvtColor(out, rgba, cv::COLOR_RGB2RGBA);
  const double hole_pct =
      100.0 * in.hole_w * in.hole_h / (static_cast<double>(in.width) * in.height);
  check(state, "hole fill", img, rgba, {24, hole_pct * 0.25});
}

void BM_Rotate(benchmark::State& state) {
  const Input& in = kInputs[state.range(1)];
  const Document source = Document::create(picture(in.width, in.height));
  // The editor has drawn the base before it is turned, so its drawing copy exists.
  benchmark::DoNotOptimize(vx_core::render::image_pixmap(source.base));
  Document doc = source;
  const float degrees = 30.0f;
  const double t = degrees * 0.017453292;
  const double w = in.width, h = in.height;
  const int nw = static_cast<int>(std::ceil(w * std::cos(t) + h * std::sin(t)));
  const int nh = static_cast<int>(std::ceil(w * std::sin(t) + h * std::cos(t)));
  // Pixel centres onto pixel centres: the centre of the source's pixel grid, (w - 1) / 2, lands
  // on that of the canvas.
  cv::Mat m = cv::getRotationMatrix2D(
      cv::Point2f(static_cast<float>((w - 1) / 2), static_cast<float>((h - 1) / 2)), -degrees, 1.0);
  m.at<double>(0, 2) += (nw - w) / 2.0;
  m.at<double>(1, 2) += (nh - h) / 2.0;
  const cv::Mat src = as_mat(*source.base.image);
  cv::Mat out;
  side_by_side(
      state, [&] { doc = source; },
      [&] {
        benchmark::DoNotOptimize(vx_core::imageops::rotate_image(doc, degrees, vx_core::kWhite));
      },
      [&] {
        out = cv::Mat();
        cv::warpAffine(src, out, m, cv::Size(nw, nh), cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                       cv::Scalar(255, 255, 255, 255));
      });
  benchmark::DoNotOptimize(out.data);
  doc = source;
  if (!vx_core::imageops::rotate_image(doc, degrees, vx_core::kWhite)) return;
  // The two cubic kernels differ a little, and the blend with the background along the turned
  // outline differs more: up to two pixels for every pixel of the outline's length.
  const double outline_pct = 100.0 * 2 * (nw + nh) * 2 / (static_cast<double>(nw) * nh);
  check(state, "rotate 30", *doc.base.image, out, {16, outline_pct});
}

void BM_Crop(benchmark::State& state) {
  const Input& in = kInputs[state.range(1)];
  const Document source = Document::create(picture(in.width, in.height));
  Document doc = source;
  const vx_core::PixelRect keep{static_cast<std::int32_t>(in.width / 8),
                                static_cast<std::int32_t>(in.height / 8), in.width * 3 / 4,
                                in.height * 3 / 4};
  const cv::Mat src = as_mat(*source.base.image);
  cv::Mat out;
  // Both start without a previous result to free: ours drops it with the copied document,
  // the peer's clone is released here.
  side_by_side(
      state,
      [&] {
        doc = source;
        out.release();
      },
      [&] { benchmark::DoNotOptimize(vx_core::imageops::crop(doc, keep)); },
      [&] {
        out = src(cv::Rect(keep.x, keep.y, static_cast<int>(keep.w), static_cast<int>(keep.h)))
                  .clone();
      });
  benchmark::DoNotOptimize(out.data);
  doc = source;
  vx_core::imageops::crop(doc, keep);
  check(state, "crop", *doc.base.image, out, {});
}

void BM_Trim(benchmark::State& state) {
  const Input& in = kInputs[state.range(1)];
  // The picture inside a white frame a tenth of the short side wide.
  const std::uint32_t frame = in.height / 10;
  RgbaImage img(in.width, in.height, {255, 255, 255, 255});
  vx_core::image::replace(img, picture(in.width - 2 * frame, in.height - 2 * frame), frame, frame);
  const Document source = Document::create(std::move(img));
  Document doc = source;
  const cv::Mat src = as_mat(*source.base.image);
  cv::Mat out;
  side_by_side(
      state, [&] { doc = source; },
      [&] { benchmark::DoNotOptimize(vx_core::imageops::trim(doc, 8)); },
      [&] {
        const cv::Vec4b ref = src.at<cv::Vec4b>(0, 0);
        const cv::Scalar lo(ref[0] - 8, ref[1] - 8, ref[2] - 8, ref[3] - 8);
        const cv::Scalar hi(ref[0] + 8, ref[1] + 8, ref[2] + 8, ref[3] + 8);
        cv::Mat same;
        cv::inRange(src, lo, hi, same);
        cv::bitwise_not(same, same);
        out = src(cv::boundingRect(same)).clone();
      });
  benchmark::DoNotOptimize(out.data);
  doc = source;
  vx_core::imageops::trim(doc, 8);
  check(state, "trim", *doc.base.image, out, {});
}

}  // namespace

BENCHMARK(BM_HoleFill)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
// Crops and trims of the small inputs take microseconds: they run as many iterations as fill
// the minimum time, so that their medians are not those of a few turns of the scheduler.
BENCHMARK(BM_Crop)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trim)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  vx_bench::RatioReporter reporter("opencv/", "OpenCV");
  return vx_bench::run_with_medians(argc, argv, 5, reporter);
}
