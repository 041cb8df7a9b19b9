// What the recorder draws onto every frame: the screen-draw layer, a click ring, the cursor
// sprite and the webcam tile, beside OpenCV doing the same blends over the same regions
// (cv::blendLinear with per-pixel weights, which is straight-alpha blending, and cv::resize
// with bilinear sampling for the webcam picture). What the recorder caches between frames (the
// rendered marks layer, the cursor sprite, the peer's weight maps) is made before timing.
//
// The first argument is 0 for one thread, 1 for the shared pool; the second picks the frame:
// 2 is 3840 × 2160, 1 and 0 have a tenth and a hundredth of its pixels. The third picks the
// webcam tile: 0 is 320 × 240 from a 640 × 480 camera, 1 a quarter of the frame width from a
// 1280 × 720 camera. Counters: both medians in milliseconds per frame and their ratio
// (ours / peer); the budget at 60 frames a second is 16.7 ms.

#include <algorithm>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/video/marks.hpp"
#include "capture/video/overlay.hpp"
#include "opencv_side_by_side.hpp"

namespace {

using vx_capture::video::MarkKind;
using vx_capture::video::ScreenDrawStroke;
using vx_capture::video::WebcamOverlay;
using vx_core::RgbaImage;
namespace overlay = vx_capture::video::overlay;

struct Frame {
  std::uint32_t width, height;
};
constexpr Frame kFrames[] = {{384, 216}, {1214, 683}, {3840, 2160}};

RgbaImage picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
  RgbaImage img(w, h);
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto n = static_cast<std::uint8_t>(rng() & 15);
      img.set_pixel(
          x, y,
          {static_cast<std::uint8_t>(x * 255 / w + n / 2), static_cast<std::uint8_t>(y * 255 / h),
           static_cast<std::uint8_t>(90 + n), 255});
    }
  }
  return img;
}

// A session's worth of marks, in screen pixels of a 3840-wide region scaled to the frame: a
// long pen scribble, a highlighter sweep, an arrow and a rectangle.
std::vector<ScreenDrawStroke> strokes() {
  std::vector<ScreenDrawStroke> out;
  ScreenDrawStroke pen;
  pen.kind = MarkKind::pen;
  pen.color = vx_core::Color::rgb(230, 30, 30);
  pen.width = 6;
  for (int i = 0; i <= 200; ++i) {
    pen.points.push_back({400.0f + i * 10.0f, 600.0f + 150.0f * std::sin(i * 0.15f)});
  }
  out.push_back(pen);
  ScreenDrawStroke hl;
  hl.kind = MarkKind::highlighter;
  hl.color = vx_core::Color::rgb(255, 230, 0);
  hl.width = 12;
  hl.points = {{300, 1200}, {2600, 1220}};
  out.push_back(hl);
  ScreenDrawStroke arrow;
  arrow.kind = MarkKind::arrow;
  arrow.color = vx_core::Color::rgb(20, 120, 255);
  arrow.width = 8;
  arrow.points = {{3000, 1800}, {2400, 1400}};
  out.push_back(arrow);
  ScreenDrawStroke rect;
  rect.kind = MarkKind::rectangle;
  rect.color = vx_core::Color::rgb(20, 200, 80);
  rect.width = 5;
  rect.points = {{1000, 1500}, {1800, 1900}};
  out.push_back(rect);
  return out;
}

cv::Mat as_mat(RgbaImage& img) {
  return cv::Mat(static_cast<int>(img.height()), static_cast<int>(img.width()), CV_8UC4,
                 img.bytes().data());
}

// The peer's per-pixel weights of an image's alpha: a / 255 and 1 - a / 255.
struct Weights {
  cv::Mat over, under;
};
Weights weights_of(const RgbaImage& img) {
  Weights w;
  w.over.create(static_cast<int>(img.height()), static_cast<int>(img.width()), CV_32FC1);
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      w.over.at<float>(static_cast<int>(y), static_cast<int>(x)) = img.pixel(x, y).a / 255.0f;
    }
  }
  w.under = 1.0f - w.over;
  return w;
}

void BM_FrameOverlays(benchmark::State& state) {
  const Frame f = kFrames[state.range(1)];
  const bool big_tile = state.range(2) == 1;
  const float scale = static_cast<float>(f.width) / 3840.0f;
  const RgbaImage original = picture(f.width, f.height, 7);
  RgbaImage camera = big_tile ? picture(1280, 720, 9) : picture(640, 480, 9);
  WebcamOverlay cam;
  cam.size = big_tile ? 0.25f : 320.0f / 3840.0f;
  cam.circular = big_tile;
  cam.border = true;

  const auto marks = strokes();
  const auto layer = vx_capture::video::marks::render_marks(marks, f.width, f.height, scale);
  if (!layer) {
    state.SkipWithError("no marks layer");
    return;
  }
  const auto sprite = overlay::cursor_sprite(std::max(scale, 1.0f));
  const float px = f.width * 0.45f, py = f.height * 0.4f;
  const float radius = vx_capture::video::kClickRadius * scale;
  const auto tile = overlay::webcam_tile(f.width, f.height, camera, cam).value();

  // The peer's inputs for the same regions: the marks layer and the sprite as straight RGBA,
  // a ring the size of ours, and the tile's mask.
  RgbaImage marks_img = vx_core::raster::pixmap_to_image(layer->pixmap);
  const auto& d = layer->dirty;
  const cv::Rect marks_roi(static_cast<int>(d.x0), static_cast<int>(d.y0),
                           static_cast<int>(d.x1 - d.x0), static_cast<int>(d.y1 - d.y0));
  const Weights marks_w = weights_of(marks_img);
  RgbaImage sprite_img = sprite.image;
  const Weights sprite_w = weights_of(sprite_img);
  RgbaImage ring(static_cast<std::uint32_t>(2 * radius + 3),
                 static_cast<std::uint32_t>(2 * radius + 3));
  overlay::draw_click_highlight(ring, ring.width() / 2.0f, ring.height() / 2.0f, radius,
                                vx_capture::video::kPrimaryClickColor, 1.0f, false);
  const Weights ring_w = weights_of(ring);
  RgbaImage tile_img = tile.image;
  const Weights tile_w = weights_of(tile_img);
  const cv::Mat camera_mat = as_mat(camera);
  cv::Mat resized;

  RgbaImage frame = original;
  cv::Mat frame_mat;
  const auto blend = [&](cv::Mat& dst, int x, int y, const cv::Mat& src, const Weights& w) {
    const cv::Rect roi = cv::Rect(x, y, src.cols, src.rows) & cv::Rect(0, 0, dst.cols, dst.rows);
    if (roi.empty()) return;
    const cv::Rect in(roi.x - x, roi.y - y, roi.width, roi.height);
    cv::Mat target = dst(roi);
    cv::blendLinear(src(in), target, w.over(in), w.under(in), target);
  };
  vx_bench::side_by_side(
      state,
      [&] {
        frame = original;
        frame_mat = as_mat(frame);
      },
      [&] {
        layer->composite(frame);
        overlay::draw_click_highlight(frame, px, py, radius, vx_capture::video::kPrimaryClickColor,
                                      1.0f, false);
        overlay::blend_image(frame, sprite.image, static_cast<std::int32_t>(px) - sprite.hotspot_x,
                             static_cast<std::int32_t>(py) - sprite.hotspot_y);
        overlay::draw_webcam(frame, camera, cam);
      },
      [&] {
        blend(frame_mat, marks_roi.x, marks_roi.y, as_mat(marks_img)(marks_roi),
              {marks_w.over(marks_roi), marks_w.under(marks_roi)});
        blend(frame_mat, static_cast<int>(px - ring.width() / 2.0f),
              static_cast<int>(py - ring.height() / 2.0f), as_mat(ring), ring_w);
        blend(frame_mat, static_cast<int>(px) - sprite.hotspot_x,
              static_cast<int>(py) - sprite.hotspot_y, as_mat(sprite_img), sprite_w);
        cv::resize(camera_mat, resized, cv::Size(tile_img.width(), tile_img.height()), 0, 0,
                   cv::INTER_LINEAR);
        blend(frame_mat, tile.x, tile.y, resized, tile_w);
      });
  benchmark::DoNotOptimize(frame.bytes().data());
}

BENCHMARK(BM_FrameOverlays)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Rendering the marks layer, which the recorder does only when the marks change.
void BM_RenderMarks(benchmark::State& state) {
  const Frame f = kFrames[state.range(0)];
  const auto marks = strokes();
  for (auto _ : state) {
    auto layer =
        vx_capture::video::marks::render_marks(marks, f.width, f.height, f.width / 3840.0f);
    benchmark::DoNotOptimize(layer);
  }
}
BENCHMARK(BM_RenderMarks)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
