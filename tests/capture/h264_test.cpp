#include "capture/video/h264.hpp"

#include <algorithm>
#include <cstring>
#include <random>
#include <tuple>

#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include "video_fixtures.hpp"

namespace vx_capture::video {
namespace {

using vx_core::Rgba8;
using vx_core::RgbaImage;

std::vector<std::uint8_t> i420(const RgbaImage& img) {
  std::vector<std::uint8_t> yuv(std::size_t{img.width()} * img.height() * 3 / 2, 0xEE);
  h264::rgba_to_i420(img, yuv);
  return yuv;
}

RgbaImage through_i420(const RgbaImage& img) {
  auto yuv = i420(img);
  std::size_t luma = std::size_t{img.width()} * img.height();
  DecodedPicture p{yuv.data(),  yuv.data() + luma, yuv.data() + luma * 5 / 4,
                   img.width(), img.width() / 2,   img.width(),
                   img.height()};
  return *h264::picture_to_rgba(p);
}

// The NAL unit types of a length-prefixed sample, or an empty list when it is malformed.
std::vector<int> nal_types(const std::vector<std::uint8_t>& data) {
  std::vector<int> types;
  std::size_t p = 0;
  while (p + 4 <= data.size()) {
    std::size_t len = std::size_t{data[p]} << 24 | std::size_t{data[p + 1]} << 16 |
                      std::size_t{data[p + 2]} << 8 | data[p + 3];
    if (len == 0 || p + 4 + len > data.size()) return {};
    types.push_back(data[p + 4] & 0x1f);
    p += 4 + len;
  }
  if (p != data.size()) return {};
  return types;
}

TEST(H264Encoder, RefusesOddOrZeroDimensions) {
  EXPECT_TRUE(H264Encoder::create(1366, 768, 30));
  struct Case {
    std::uint32_t w, h;
    const char* text;
  };
  for (Case c : {Case{1367, 768, "(1367x768)"}, Case{0, 480, "(0x480)"}, Case{640, 0, "(640x0)"},
                 Case{640, 481, "(640x481)"}}) {
    auto enc = H264Encoder::create(c.w, c.h, 30);
    ASSERT_FALSE(enc) << c.text;
    EXPECT_EQ(enc.error().message(),
              std::string("encoder dimensions must be even and non-zero ") + c.text);
  }
}

TEST(H264Encoder, SettingsFollowSizeRateAndProcessors) {
  struct Case {
    h264::EncoderPace pace;
    std::uint32_t w, h, fps;
    unsigned cpus;
    std::uint32_t fps_out;
    std::int32_t bitrate;
    bool large, camera, multi;
    std::uint16_t slices, threads;
    bool low_cost;
  };
  constexpr auto kFile = h264::EncoderPace::file;
  constexpr auto kLive = h264::EncoderPace::live;
  const Case cases[] = {
      // A file keeps screen content below the size rule and at most 4 slices, one thread each; a
      // picture rate above 2.4 MP at 30 fps gets the slices.
      {kFile, 1920, 1080, 30, 8, 30, 7'776'000, false, false, false, 4, 4, false},
      {kFile, 1920, 1080, 60, 8, 60, 7'776'000, false, false, true, 4, 4, false},
      {kFile, 1920, 1250, 31, 8, 31, 9'000'000, false, false, true, 4, 4, false},
      {kFile, 1920, 1250, 30, 8, 30, 9'000'000, false, false, false, 4, 4, false},
      {kFile, 1920, 1080, 60, 1, 60, 7'776'000, false, false, false, 1, 1, false},
      {kFile, 2560, 1440, 30, 32, 30, 13'824'000, true, true, true, 4, 4, false},
      {kFile, 2560, 1440, 30, 2, 30, 13'824'000, true, true, true, 2, 2, false},
      // A recording: up to four slices a thread, on at most four threads, as many as keep the
      // largest slice smallest (90 rows: 11 slices, ten of 8 and one of 10, where 16 would leave
      // the last one 30 rows); camera coding at low cost; screen content on one slice and thread.
      {kLive, 2560, 1440, 30, 8, 30, 13'824'000, true, true, true, 11, 4, true},
      {kLive, 2560, 1440, 30, 1, 30, 13'824'000, true, true, false, 1, 1, true},
      {kLive, 2560, 1440, 30, 2, 30, 13'824'000, true, true, true, 7, 2, true},
      {kLive, 2560, 1440, 30, 3, 30, 13'824'000, true, true, true, 11, 3, true},
      {kLive, 2560, 1440, 30, 32, 30, 13'824'000, true, true, true, 11, 4, true},
      {kLive, 640, 360, 30, 8, 30, 864'000, false, false, false, 1, 1, false},
      {kLive, 320, 240, 30, 8, 30, 500'000, false, false, false, 1, 1, false},
      {kLive, 1920, 1080, 0, 8, 1, 500'000, false, false, false, 1, 1,
       false},  // raised to the floor
      // Below the size rule, more than 1280 x 720 pixels 30 times a second is coded as camera
      // video on slices too.
      {kLive, 1280, 720, 30, 8, 30, 3'456'000, false, false, false, 1, 1, false},
      {kLive, 1280, 722, 30, 8, 30, 3'465'600, false, true, true, 11, 4, true},
      {kLive, 1280, 720, 60, 8, 60, 3'456'000, false, true, true, 11, 4, true},
      {kLive, 3840, 128, 60, 8, 60, 1'843'200, false, true, true, 2, 4, true},
      // Rows are counted rounded up (32 of 498 lines); camera video with room for one slice
      // only stays on it.
      {kLive, 1920, 498, 60, 8, 60, 3'585'600, false, true, true, 8, 4, true},
      {kLive, 3840, 112, 120, 8, 120, 1'612'800, false, true, false, 1, 1, true},
      {kLive, 1920, 1080, 13, 8, 13, 3'369'600, false, false, false, 1, 1, false},
      {kLive, 1920, 1080, 30, 8, 30, 7'776'000, false, true, true, 16, 4, true},
      {kLive, 1920, 1080, 60, 8, 60, 7'776'000, false, true, true, 16, 4, true},
      {kLive, 1920, 1080, 60, 1, 60, 7'776'000, false, true, false, 1, 1, true},
      {kLive, 1920, 1080, 240, 8, 120, 7'776'000, false, true, true, 16, 4, true},
      {kLive, 1920, 1250, 30, 8, 30, 9'000'000, false, true, true, 9, 4, true},  // 2,400,000 px
      {kLive, 3840, 2160, 60, 8, 60, 31'104'000, true, true, true, 16, 4, true},
      {kLive, 7680, 4320, 30, 8, 30, 40'000'000, true, true, true, 16, 4, true},
  };
  for (const Case& c : cases) {
    auto s = h264::encoder_settings(c.w, c.h, c.fps, c.cpus, c.pace);
    SCOPED_TRACE(testing::Message() << (c.pace == kLive ? "live " : "file ") << c.w << "x" << c.h
                                    << "@" << c.fps << " cpus " << c.cpus);
    EXPECT_EQ(s.fps, c.fps_out);
    EXPECT_EQ(s.bitrate, c.bitrate);
    EXPECT_EQ(s.large, c.large);
    EXPECT_EQ(s.camera, c.camera);
    EXPECT_EQ(s.multi_slice, c.multi);
    EXPECT_EQ(s.slice_count, c.slices);
    EXPECT_EQ(s.thread_count, c.threads);
    EXPECT_EQ(s.low_cost, c.low_cost);
    EXPECT_EQ(s.balance_slices, c.pace == kLive);
  }
}

TEST(H264Encoder, ParameterRecord) {
  // Recordings of a small picture at a low rate, one at a high rate (coded as camera video) and
  // a large one; and a large picture written to a file, which keeps the full-cost coding.
  enum Kind { kSmall, kFast, kLarge, kLargeFile };
  for (Kind kind : {kSmall, kFast, kLarge, kLargeFile}) {
    auto s = kind == kLargeFile ? h264::encoder_settings(2560, 1440, 0, 4, h264::EncoderPace::file)
             : kind == kLarge   ? h264::encoder_settings(2560, 1440, 0, 4, h264::EncoderPace::live)
             : kind == kFast    ? h264::encoder_settings(1920, 1080, 25, 4, h264::EncoderPace::live)
                             : h264::encoder_settings(1920, 1080, 12, 4, h264::EncoderPace::live);
    SEncParamExt p;
    std::memset(&p, 0x5A, sizeof p);
    h264::apply_settings(p, s);
    SCOPED_TRACE(kind);
    EXPECT_EQ(p.iUsageType, kind == kSmall ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME);
    const bool large = kind == kLarge || kind == kLargeFile;
    const bool low_cost = kind == kFast || kind == kLarge;
    EXPECT_EQ(p.iPicWidth, large ? 2560 : 1920);
    EXPECT_EQ(p.iTargetBitrate, s.bitrate);
    EXPECT_EQ(p.iRCMode, RC_QUALITY_MODE);
    EXPECT_EQ(p.fMaxFrameRate, large ? 1.0f : kind == kFast ? 25.0f : 12.0f);
    EXPECT_EQ(p.iTemporalLayerNum, 1);
    EXPECT_EQ(p.iSpatialLayerNum, 1);
    const auto& l = p.sSpatialLayers[0];
    EXPECT_EQ(l.iVideoHeight, large ? 1440 : 1080);
    EXPECT_EQ(l.iSpatialBitrate, s.bitrate);
    EXPECT_EQ(l.iMaxSpatialBitrate, s.bitrate);
    EXPECT_EQ(l.sSliceArgument.uiSliceMode, SM_SINGLE_SLICE);
    EXPECT_EQ(l.sSliceArgument.uiSliceNum, 1u);
    EXPECT_TRUE(l.bVideoSignalTypePresent);
    EXPECT_FALSE(l.bFullRange);
    EXPECT_TRUE(l.bColorDescriptionPresent);
    EXPECT_EQ(l.uiColorPrimaries, 6);
    EXPECT_EQ(l.uiTransferCharacteristics, 6);
    EXPECT_EQ(l.uiColorMatrix, 6);
    EXPECT_EQ(p.iComplexityMode, low_cost ? LOW_COMPLEXITY : MEDIUM_COMPLEXITY);
    EXPECT_EQ(p.uiIntraPeriod, large ? 2u : kind == kFast ? 50u : 24u);
    EXPECT_EQ(p.eSpsPpsIdStrategy, CONSTANT_ID);
    EXPECT_FALSE(p.bEnableFrameSkip);
    EXPECT_EQ(p.iMinQp, kind == kSmall ? 8 : 24);  // on slices from 24
    EXPECT_EQ(p.iMaxQp, 38);
    EXPECT_FALSE(p.bEnableLongTermReference);
    EXPECT_EQ(p.iLtrMarkPeriod, 30u);
    EXPECT_EQ(p.iMultipleThreadIdc, 1);
    EXPECT_EQ(p.iLoopFilterDisableIdc, 0);
    EXPECT_FALSE(p.bEnableDenoise);
    EXPECT_EQ(p.bEnableBackgroundDetection, kind == kLargeFile);
    EXPECT_EQ(p.bEnableAdaptiveQuant, kind == kLargeFile);
    EXPECT_EQ(p.bEnableSceneChangeDetect, !low_cost);
    EXPECT_EQ(p.bUseLoadBalancing, kind != kLargeFile);
  }
}

TEST(H264Convert, RgbaToI420Table) {
  struct Case {
    Rgba8 c;
    std::uint8_t y, u, v;
  };
  const Case cases[] = {
      {{255, 255, 255, 255}, 235, 128, 128}, {{0, 0, 0, 255}, 16, 128, 128},
      {{255, 0, 0, 255}, 81, 90, 239},       {{0, 255, 0, 0}, 144, 54, 34},
      {{0, 0, 255, 7}, 40, 239, 110},        {{128, 128, 128, 255}, 126, 128, 128},
  };
  for (const Case& c : cases) {
    auto yuv = i420(RgbaImage(2, 2, c.c));
    EXPECT_EQ(std::vector<std::uint8_t>(yuv.begin(), yuv.end()),
              (std::vector<std::uint8_t>{c.y, c.y, c.y, c.y, c.u, c.v}))
        << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
  }
}

// An image without pixels has nothing to convert: nothing is written, nothing is read.
TEST(H264Convert, RgbaToI420OfNoPixelsWritesNothing) {
  for (auto [w, h] : {std::pair{0u, 0u}, std::pair{0u, 4u}, std::pair{4u, 0u}}) {
    std::vector<std::uint8_t> yuv(6, 0xEE);
    h264::rgba_to_i420(RgbaImage(w, h), yuv);
    EXPECT_EQ(yuv, std::vector<std::uint8_t>(6, 0xEE)) << w << "x" << h;
  }
}

TEST(H264Convert, ChromaIsTheRoundedBlockMeanWithFlooringShifts) {
  // A 6 × 4 image: grey everywhere except the block at columns 2-3, rows 2-3.
  RgbaImage img(6, 4, {128, 128, 128, 255});
  img.set_pixel(2, 2, {10, 20, 30, 255});
  img.set_pixel(3, 2, {20, 30, 40, 255});
  img.set_pixel(2, 3, {30, 40, 50, 255});
  img.set_pixel(3, 3, {41, 50, 60, 255});
  auto yuv = i420(img);
  const std::uint8_t* u = yuv.data() + 24;
  const std::uint8_t* v = u + 6;
  // Mean (25, 35, 45): U = (1500 >> 8) + 128, V = (-1300 >> 8) + 128 = -6 + 128.
  EXPECT_EQ(u[4], 133);
  EXPECT_EQ(v[4], 122);
  for (int i : {0, 1, 2, 3, 5}) {
    EXPECT_EQ(u[i], 128) << i;
    EXPECT_EQ(v[i], 128) << i;
  }
  EXPECT_EQ(yuv[2 * 6 + 2], ((66 * 10 + 129 * 20 + 25 * 30) >> 8) + 16);
  EXPECT_EQ(yuv[3 * 6 + 3], ((66 * 41 + 129 * 50 + 25 * 60) >> 8) + 16);
}

TEST(H264Convert, LargeImagesMatchThePerPixelFormula) {
  // Odd multiples of the row split and widths that are no multiple of any vector width.
  for (auto [w, h] : {std::pair{1922u, 1082u}, std::pair{70u, 34u}}) {
    RgbaImage img(w, h);
    std::mt19937 rng(w);
    for (auto& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
    auto yuv = i420(img);
    const std::size_t luma = std::size_t{w} * h;
    bool ok = true;
    for (std::uint32_t y = 0; y < h && ok; ++y) {
      for (std::uint32_t x = 0; x < w && ok; ++x) {
        Rgba8 p = img.pixel(x, y);
        ok = yuv[y * w + x] == ((66 * p.r + 129 * p.g + 25 * p.b) >> 8) + 16;
        if (x % 2 == 0 && y % 2 == 0) {
          Rgba8 q[4] = {p, img.pixel(x + 1, y), img.pixel(x, y + 1), img.pixel(x + 1, y + 1)};
          int r = (q[0].r + q[1].r + q[2].r + q[3].r + 2) >> 2;
          int g = (q[0].g + q[1].g + q[2].g + q[3].g + 2) >> 2;
          int b = (q[0].b + q[1].b + q[2].b + q[3].b + 2) >> 2;
          std::size_t at = luma + (y / 2) * (w / 2) + x / 2;
          ok = ok && yuv[at] == ((-38 * r - 74 * g + 112 * b) >> 8) + 128 &&
               yuv[at + luma / 4] == ((112 * r - 94 * g - 18 * b) >> 8) + 128;
        }
        if (!ok) ADD_FAILURE() << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
}

// The X server's B,G,R,X rows, padded and with noise in the X bytes and the padding, give the
// bytes of the same pixels in RGBA: noise, and noise of the extremes only, at widths that are no
// multiple of the vector width.
TEST(H264Convert, BgrxToI420GivesTheBytesOfTheRgbaPixels) {
  for (auto [w, h] : {std::pair{2u, 2u}, std::pair{16u, 2u}, std::pair{18u, 4u}, std::pair{46u, 6u},
                      std::pair{70u, 34u}, std::pair{1922u, 1082u}}) {
    for (std::size_t pad : {std::size_t{0}, std::size_t{12}}) {
      for (bool extremes : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << w << "x" << h << " pad " << pad << " extremes " << extremes);
        std::mt19937 rng(w * 31 + h + pad);
        const std::size_t stride = std::size_t{w} * 4 + pad;
        std::vector<std::uint8_t> bgrx(stride * h);
        for (auto& b : bgrx) b = static_cast<std::uint8_t>(extremes ? (rng() & 1) * 255 : rng());
        RgbaImage rgba(w, h);
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = &bgrx[y * stride + std::size_t{x} * 4];
            rgba.set_pixel(x, y, {p[2], p[1], p[0], 255});
          }
        std::vector<std::uint8_t> direct(std::size_t{w} * h * 3 / 2, 0xEE);
        h264::bgrx_to_i420(bgrx.data(), stride, w, h, direct);
        EXPECT_EQ(direct, i420(rgba));
      }
    }
  }
}

// A picture of one luma and chroma value, with padded strides as the decoder hands them out.
struct Planes {
  std::vector<std::uint8_t> y, u, v;
  DecodedPicture pic;
  Planes(std::uint32_t w, std::uint32_t h, std::uint8_t yv, std::uint8_t uv, std::uint8_t vv) {
    std::size_t ys = w + 32, cs = (w + 1) / 2 + 16;
    y.assign(ys * h, yv);
    u.assign(cs * ((h + 1) / 2), uv);
    v.assign(cs * ((h + 1) / 2), vv);
    pic = {y.data(), u.data(), v.data(), ys, cs, w, h};
  }
};

TEST(H264Convert, PictureToRgbaTable) {
  struct Case {
    std::uint8_t y, u, v;
    Rgba8 rgba;
  };
  const Case cases[] = {
      {235, 128, 128, {255, 255, 255, 255}},
      {16, 128, 128, {0, 0, 0, 255}},
      // 252.84 and 0.33 truncate: rounding would give 253.
      {81, 90, 239, {252, 0, 0, 255}},
      {126, 128, 128, {128, 128, 128, 255}},
      {255, 255, 255, {255, 125, 255, 255}},
      {0, 0, 0, {0, 135, 0, 255}},
  };
  for (const Case& c : cases) {
    Planes p(4, 2, c.y, c.u, c.v);
    auto img = h264::picture_to_rgba(p.pic);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixel(3, 1), c.rgba) << int(c.y) << "," << int(c.u) << "," << int(c.v);
  }
}

// The inverse BT.601 limited-range rule of one pixel, in 32-bit floats, truncated.
Rgba8 float_rule(int y, int u, int v) {
  const auto c = [](float f) { return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 255.0f)); };
  const float l = (float(y) - 16.0f) * 1.1643835f;
  const float cb = float(u) - 128.0f, cr = float(v) - 128.0f;
  return Rgba8{c(l + 1.5960267f * cr), c(l - 0.39176223f * cb - 0.81296754f * cr),
               c(l + 2.017232f * cb), 255};
}

// Every (Y, U, V) triple comes out exactly as the float rule gives it, worked out here pixel by
// pixel: 64 pictures of 512 x 512 whose 2 x 2 blocks each hold four luma values under one of the
// 65536 chroma pairs; with each row kernel this processor runs.
void every_triple(h264::RowKernel kernel) {
  Planes p(512, 512, 0, 0, 0);
  for (std::size_t j = 0; j < 256; ++j) {
    for (std::size_t i = 0; i < 256; ++i) {
      p.u[j * p.pic.uv_stride + i] = static_cast<std::uint8_t>(j);
      p.v[j * p.pic.uv_stride + i] = static_cast<std::uint8_t>(i);
    }
  }
  std::size_t wrong = 0;
  for (int k = 0; k < 64; ++k) {
    for (std::size_t y = 0; y < 512; ++y) {
      for (std::size_t x = 0; x < 512; ++x) {
        p.y[y * p.pic.y_stride + x] = static_cast<std::uint8_t>(4 * k + (y % 2) * 2 + x % 2);
      }
    }
    const RgbaImage img = h264::picture_to_rgba(p.pic, kernel).value();
    for (std::uint32_t y = 0; y < 512; ++y) {
      for (std::uint32_t x = 0; x < 512; ++x) {
        const Rgba8 want = float_rule(4 * k + (y % 2) * 2 + x % 2, y / 2, x / 2);
        if (img.pixel(x, y) != want && wrong++ < 5) {
          ADD_FAILURE() << "Y " << 4 * k + (y % 2) * 2 + x % 2 << " U " << y / 2 << " V " << x / 2;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(H264Convert, PictureToRgbaIsTheFloatRuleForEveryTriple) {
  for (auto kernel : {h264::RowKernel::plain, h264::RowKernel::sse2, h264::RowKernel::avx2}) {
    if (kernel > h264::best_row_kernel()) continue;
    SCOPED_TRACE(static_cast<int>(kernel));
    every_triple(kernel);
  }
}

// Sizes whose rows end in a part of eight pixels, or are shorter than eight, and odd heights
// whose last chroma row serves one luma row: random planes, every pixel by the rule.
TEST(H264Convert, PictureToRgbaOddSizesFollowTheRuleToTheLastPixel) {
  for (auto [w, h] : {std::pair{1u, 1u}, std::pair{7u, 3u}, std::pair{9u, 5u}, std::pair{15u, 2u},
                      std::pair{17u, 9u}, std::pair{1921u, 3u}}) {
    Planes p(w, h, 0, 0, 0);
    std::mt19937 rng(w * 31 + h);
    for (auto* plane : {&p.y, &p.u, &p.v})
      for (auto& b : *plane) b = static_cast<std::uint8_t>(rng());
    const RgbaImage img = h264::picture_to_rgba(p.pic).value();
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t c = (y / 2) * p.pic.uv_stride + x / 2;
        if (img.pixel(x, y) != float_rule(p.y[y * p.pic.y_stride + x], p.u[c], p.v[c]) &&
            wrong++ < 3)
          ADD_FAILURE() << w << "x" << h << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0u) << w << "x" << h;
  }
}

TEST(H264Convert, PictureToRgbaHonoursStridesAndSharedChroma) {
  Planes p(6, 4, 16, 128, 128);
  // Chroma sample (1, 1) stands for pixels x 2-3, y 2-3; one padded luma column is junk.
  p.v[1 + p.pic.uv_stride * 1] = 255;
  p.y[6] = 235;
  auto img = h264::picture_to_rgba(p.pic);
  ASSERT_TRUE(img);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      bool tinted = x / 2 == 1 && y / 2 == 1;
      EXPECT_EQ(img->pixel(x, y).r, tinted ? 202 : 0) << x << "," << y;
    }
  }
  Planes empty(4, 2, 0, 0, 0);
  empty.pic.width = 0;
  EXPECT_EQ(h264::picture_to_rgba(empty.pic).error().message(),
            "decoder returned an empty picture");
  Planes narrow(8, 2, 0, 0, 0);
  narrow.pic.y_stride = 4;
  EXPECT_EQ(h264::picture_to_rgba(narrow.pic).error().message(), "bad decoded frame");
}

TEST(H264FitFrame, ScalesDownThenRepeatsTheLastRowAndColumn) {
  RgbaImage big(1000, 500);
  for (std::uint32_t y = 0; y < 500; ++y)
    for (std::uint32_t x = 0; x < 1000; ++x)
      big.set_pixel(x, y, {static_cast<std::uint8_t>(y < 250 ? 200 : 40), 0, 0, 255});
  auto fitted = h264::fit_frame(big, 640, 480);
  ASSERT_TRUE(fitted);
  ASSERT_EQ(fitted->width(), 640u);
  ASSERT_EQ(fitted->height(), 480u);
  // Scaled to 640 × 320; rows 320 ... 479 repeat row 319.
  EXPECT_EQ(fitted->pixel(10, 10).r, 200);
  EXPECT_EQ(fitted->pixel(10, 300).r, 40);
  for (std::uint32_t y : {320u, 400u, 479u})
    EXPECT_EQ(fitted->pixel(17, y), fitted->pixel(17, 319));

  RgbaImage small(3, 2);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x)
      small.set_pixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255});
  auto padded = h264::fit_frame(small, 6, 4);
  ASSERT_TRUE(padded);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      Rgba8 want = small.pixel(std::min(x, 2u), std::min(y, 1u));
      EXPECT_EQ(padded->pixel(x, y), want) << x << "," << y;
    }
  }
  // Wider but shorter: scaled to the width, never up, and padded below.
  auto wide = h264::fit_frame(RgbaImage(800, 100, {1, 2, 3, 255}), 400, 300);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->pixel(399, 299), (Rgba8{1, 2, 3, 255}));

  EXPECT_EQ(*h264::fit_frame(small, 3, 2), small);
  EXPECT_FALSE(h264::fit_frame(RgbaImage(), 6, 4));
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(H264Packing, AnnexBBecomesLengthPrefixedPictureUnits) {
  auto stream = bytes({0, 0, 0, 1,    0x09, 0x10,              // access unit delimiter
                       0, 0, 0, 1,    0x67, 0x42, 0xC0, 0x1F,  // SPS
                       0, 0, 1, 0x68, 0xCE,                    // PPS
                       0, 0, 1, 0x06, 0x05, 0x00,              // SEI, its zero dropped
                       0, 0, 0, 1,    0x65, 0x88, 0x00, 0x01,  // IDR slice, last unit kept whole
                       0, 0});
  std::vector<std::uint8_t> sps, pps;
  auto sample = h264::annexb_to_sample(stream, sps, pps);
  ASSERT_TRUE(sample);
  EXPECT_TRUE(sample->is_key);
  EXPECT_EQ(sps, bytes({0x67, 0x42, 0xC0, 0x1F}));
  EXPECT_EQ(pps, bytes({0x68, 0xCE}));
  EXPECT_EQ(sample->data,
            bytes({0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 6, 0x65, 0x88, 0x00, 0x01, 0, 0}));

  // Later parameter sets are dropped, a non-IDR slice is no key, empty units are skipped.
  auto next = h264::annexb_to_sample(
      bytes({0, 0, 1, 0x67, 0x4D, 0, 0, 1, 0, 0, 1, 0x68, 0x11, 0, 0, 1, 0x41, 0x9A}), sps, pps);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->is_key);
  EXPECT_EQ(next->data, bytes({0, 0, 0, 2, 0x41, 0x9A}));
  EXPECT_EQ(sps, bytes({0x67, 0x42, 0xC0, 0x1F}));
  EXPECT_EQ(pps, bytes({0x68, 0xCE}));

  // Without a slice nothing comes back.
  EXPECT_FALSE(h264::annexb_to_sample(bytes({0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x09, 0x10}), sps, pps));
}

TEST(H264Packing, LengthPrefixedToAnnexB) {
  std::vector<std::uint8_t> out = {0xAA};
  ASSERT_TRUE(
      h264::avcc_to_annexb(bytes({0, 0, 0, 2, 0x65, 0x01, 0, 0, 0, 1, 0x41, 0x7F, 0x7F}), 4, out));
  EXPECT_EQ(out, bytes({0xAA, 0, 0, 0, 1, 0x65, 0x01, 0, 0, 0, 1, 0x41}));

  out.clear();
  ASSERT_TRUE(h264::avcc_to_annexb(bytes({0, 1, 0x09, 0x00, 0x02, 0x41, 0x42}), 2, out));
  EXPECT_EQ(out, bytes({0, 0, 0, 1, 0x09, 0, 0, 0, 1, 0x41, 0x42}));

  out.clear();
  ASSERT_TRUE(h264::avcc_to_annexb(bytes({0, 0}), 4, out));
  EXPECT_TRUE(out.empty());

  auto bad = h264::avcc_to_annexb(bytes({0, 0, 0, 1, 0x65, 0, 0, 0, 9, 0x41}), 4, out);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "corrupt H.264 sample (NAL length 9 exceeds sample)");
  auto huge = h264::avcc_to_annexb(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x65}), 4, out);
  EXPECT_EQ(huge.error().message(), "corrupt H.264 sample (NAL length 4294967295 exceeds sample)");
}

TEST(H264Packing, IdrSlicesAreFoundBehindOtherUnits) {
  const struct {
    std::vector<std::uint8_t> sample;
    unsigned nal_size;
    bool idr;
  } cases[] = {
      {bytes({0, 0, 0, 2, 0x65, 0x88}), 4, true},
      {bytes({0, 0, 0, 1, 0x06, 0, 0, 0, 2, 0x25, 0x88}), 4, true},  // SEI, then IDR (ref 1)
      {bytes({0, 0, 0, 2, 0x41, 0x9A}), 4, false},
      {bytes({0, 2, 0x61, 0x9A, 0, 1, 0x65}), 2, true},
      {bytes({0, 0, 0, 0, 0, 0, 0, 1, 0x45}), 4, true},   // an empty unit first
      {bytes({0, 0, 0, 9, 0x65, 0x88}), 4, false},        // length past the sample
      {bytes({0, 0, 0, 2, 0x41, 0x9A, 0x65}), 4, false},  // trailing byte is not a unit
      {bytes({}), 4, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h264::holds_idr_slice(c.sample, c.nal_size), c.idr)
        << testing::PrintToString(c.sample);
}

// The synthetic frames (moving gradients under sharp dark bars) lose about 29 dB to the
// 4:2:0 conversion alone; the codec may cost a few dB more, a swapped plane or a wrong matrix
// far more.
void expect_close(const RgbaImage& decoded, const RgbaImage& source, std::size_t frame) {
  EXPECT_GT(fixtures::psnr(decoded, source), 22.0) << "frame " << frame;
  EXPECT_GT(fixtures::psnr(decoded, through_i420(source)), 26.0) << "frame " << frame;
}

struct Decoded {
  std::vector<RgbaImage> frames;
};

// Decodes length-prefixed samples, parameter sets first, and drains the decoder at the end.
Decoded decode_all(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps,
                   const std::vector<EncodedSample>& samples) {
  Decoded d;
  auto dec = H264Decoder::create();
  EXPECT_TRUE(dec) << dec.error().display();
  if (!dec) return d;
  std::vector<std::uint8_t> annexb;
  for (std::span<const std::uint8_t> set : {sps, pps}) {
    annexb.insert(annexb.end(), {0, 0, 0, 1});
    annexb.insert(annexb.end(), set.begin(), set.end());
  }
  EXPECT_TRUE(dec->decode(annexb));
  for (const auto& s : samples) {
    annexb.clear();
    EXPECT_TRUE(h264::avcc_to_annexb(s.data, 4, annexb));
    auto pic = dec->decode(annexb);
    EXPECT_TRUE(pic) << pic.error().display();
    if (pic && *pic) d.frames.push_back(*h264::picture_to_rgba(**pic));
  }
  auto rest = dec->flush();
  EXPECT_TRUE(rest);
  if (rest) std::move(rest->begin(), rest->end(), std::back_inserter(d.frames));
  return d;
}

TEST(H264RoundTrip, EncodesAndDecodesWithinPsnr) {
  auto enc = H264Encoder::create(320, 240, 30);
  ASSERT_TRUE(enc);
  std::vector<RgbaImage> sources;
  std::vector<EncodedSample> samples;
  for (int i = 0; i < 12; ++i) {
    sources.push_back(fixtures::synthetic_frame(320, 240, i));
    auto s = enc->encode(sources.back(), static_cast<std::uint64_t>(i) * 33);
    ASSERT_TRUE(s) << s.error().display();
    ASSERT_TRUE(*s);
    auto types = nal_types((*s)->data);
    ASSERT_FALSE(types.empty());
    for (int t : types) EXPECT_TRUE(t != 7 && t != 8 && t != 9) << t;
    EXPECT_EQ((*s)->is_key, std::find(types.begin(), types.end(), 5) != types.end());
    samples.push_back(std::move(**s));
    if (i == 0) {
      ASSERT_FALSE(enc->sps().empty());
      ASSERT_FALSE(enc->pps().empty());
    }
  }
  EXPECT_TRUE(samples[0].is_key);
  EXPECT_FALSE(samples[1].is_key);
  EXPECT_EQ(enc->sps()[0] & 0x1f, 7);
  EXPECT_EQ(enc->pps()[0] & 0x1f, 8);

  // A forced IDR frame; the parameter sets stay as first seen.
  std::vector<std::uint8_t> sps(enc->sps().begin(), enc->sps().end());
  enc->force_intra_frame();
  auto forced = enc->encode(fixtures::synthetic_frame(320, 240, 12), 400);
  ASSERT_TRUE(forced && *forced);
  EXPECT_TRUE((*forced)->is_key);
  EXPECT_EQ(std::vector<std::uint8_t>(enc->sps().begin(), enc->sps().end()), sps);

  Decoded d = decode_all(enc->sps(), enc->pps(), samples);
  ASSERT_EQ(d.frames.size(), sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) expect_close(d.frames[i], sources[i], i);
}

// A recording coded at the low-cost live settings keeps close to the quality of the same moving
// frames written to a file at the same bit rate (measured 0.13 dB below it at 1080p60, 0.2 dB
// above at 1440p30).
TEST(H264RoundTrip, LiveCodingStaysNearTheFileQuality) {
  constexpr std::uint32_t kW = 960, kH = 540, kFps = 60;
  auto mean_psnr = [](h264::EncoderPace pace) {
    auto enc = H264Encoder::create(kW, kH, kFps, pace);
    EXPECT_TRUE(enc);
    if (!enc) return 0.0;
    EXPECT_EQ(enc->settings().low_cost, pace == h264::EncoderPace::live);
    std::vector<RgbaImage> sources;
    std::vector<EncodedSample> samples;
    for (int i = 0; i < 6; ++i) {
      sources.push_back(fixtures::synthetic_frame(kW, kH, i));
      auto s = enc->encode(sources.back(), static_cast<std::uint64_t>(i) * 1000 / kFps);
      EXPECT_TRUE(s && *s);
      if (s && *s) samples.push_back(std::move(**s));
    }
    Decoded d = decode_all(enc->sps(), enc->pps(), samples);
    EXPECT_EQ(d.frames.size(), sources.size());
    double sum = 0;
    for (std::size_t i = 0; i < d.frames.size(); ++i)
      sum += fixtures::psnr(d.frames[i], through_i420(sources[i]));
    return d.frames.empty() ? 0.0 : sum / static_cast<double>(d.frames.size());
  };
  const double file = mean_psnr(h264::EncoderPace::file);
  const double live = mean_psnr(h264::EncoderPace::live);
  EXPECT_GT(live, file - 1.5) << "file " << file << " dB";
}

// A file on slices comes out the same however the threads ran: the slice borders stay put.
TEST(H264RoundTrip, FileOnSlicesGivesTheSameBytesEachTime) {
  auto encode = [] {
    std::vector<std::uint8_t> bytes;
    auto enc = H264Encoder::create(2560, 1440, 30, h264::EncoderPace::file);
    EXPECT_TRUE(enc);
    if (!enc) return bytes;
    for (int i = 0; i < 6; ++i) {
      auto s =
          enc->encode(fixtures::synthetic_frame(2560, 1440, i), static_cast<std::uint64_t>(i) * 33);
      EXPECT_TRUE(s && *s);
      if (s && *s) bytes.insert(bytes.end(), (*s)->data.begin(), (*s)->data.end());
    }
    return bytes;
  };
  auto first = encode();
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(first == encode());
}

TEST(H264RoundTrip, OtherFrameSizesAreFittedAndEmptyFramesRefused) {
  auto enc = H264Encoder::create(320, 240, 30);
  ASSERT_TRUE(enc);
  std::vector<EncodedSample> samples;
  // Larger, odd-sized and smaller frames all come out at the encoder size.
  for (auto [w, h] : {std::pair{641u, 481u}, std::pair{333u, 201u}, std::pair{17u, 9u}}) {
    auto s = enc->encode(fixtures::synthetic_frame(w, h, 1), 0);
    ASSERT_TRUE(s && *s);
    samples.push_back(std::move(**s));
  }
  auto empty = enc->encode(RgbaImage(), 0);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "fitting the frame: empty frame (0x0)");
  Decoded d = decode_all(enc->sps(), enc->pps(), samples);
  ASSERT_EQ(d.frames.size(), 3u);
  for (const auto& f : d.frames) {
    EXPECT_EQ(f.width(), 320u);
    EXPECT_EQ(f.height(), 240u);
  }
  // The 641 × 481 frame was scaled to 320 × 240 exactly.
  expect_close(d.frames[0], *h264::fit_frame(fixtures::synthetic_frame(641, 481, 1), 320, 240), 0);
}

TEST(H264RoundTrip, SizesAboveTheLimitFailAtTheFirstFrame) {
  auto enc = H264Encoder::create(4096, 2160, 30);
  ASSERT_TRUE(enc);
  auto s = enc->encode(RgbaImage(4096, 2160), 0);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "H.264 encoding failed: Encoder max resolution 3840x2160 horizontal or 2160x3840 "
            "vertical");
  EXPECT_TRUE(H264Encoder::create(2160, 3840, 30));
}

TEST(H264RoundTrip, MultiSliceSwitchAfterTheFirstFrame) {
  auto enc = H264Encoder::create(2560, 1440, 30);
  ASSERT_TRUE(enc);
  if (!enc->settings().multi_slice) GTEST_SKIP() << "one logical processor: no multi-slice";
  EXPECT_TRUE(enc->multi_slice_pending());
  std::vector<RgbaImage> sources;
  std::vector<EncodedSample> samples;
  for (int i = 0; i < 2; ++i) {
    sources.push_back(fixtures::synthetic_frame(2560, 1440, i));
    auto s = enc->encode(sources.back(), static_cast<std::uint64_t>(i) * 33);
    ASSERT_TRUE(s && *s);
    samples.push_back(std::move(**s));
    EXPECT_FALSE(enc->multi_slice_pending());
  }
  auto slices = [](const EncodedSample& s) {
    auto t = nal_types(s.data);
    return std::count_if(t.begin(), t.end(), [](int v) { return v == 1 || v == 5; });
  };
  EXPECT_EQ(slices(samples[0]), 1);
  EXPECT_EQ(slices(samples[1]), enc->settings().slice_count);
  // The switch restarts the library's encoder: frame 1 is an IDR picture again.
  EXPECT_TRUE(samples[1].is_key);
  Decoded d = decode_all(enc->sps(), enc->pps(), samples);
  ASSERT_EQ(d.frames.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) expect_close(d.frames[i], sources[i], i);
}

// The start-up done ahead leaves the recording's first frame an IDR picture with the slices
// already in place and the parameter sets of the stream that follows.
TEST(H264RoundTrip, WarmUpMakesTheSwitchBeforeTheFirstFrame) {
  // Camera coding below the size rule, a large picture on more slices than threads, and
  // screen content on one slice.
  for (auto [w, h, fps] : {std::tuple{1280u, 720u, 60u}, std::tuple{1920u, 1080u, 60u},
                           std::tuple{2560u, 1440u, 30u}, std::tuple{320u, 240u, 30u}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << "@" << fps);
    auto enc = H264Encoder::create(w, h, fps, h264::EncoderPace::live);
    ASSERT_TRUE(enc);
    const bool multi = enc->settings().multi_slice;
    ASSERT_TRUE(enc->warm_up());
    EXPECT_FALSE(enc->multi_slice_pending());
    EXPECT_TRUE(enc->sps().empty());
    std::vector<RgbaImage> sources;
    std::vector<EncodedSample> samples;
    for (int i = 0; i < 3; ++i) {
      sources.push_back(fixtures::synthetic_frame(w, h, i));
      auto s = enc->encode(sources.back(), static_cast<std::uint64_t>(i) * 1000 / fps);
      ASSERT_TRUE(s && *s);
      auto t = nal_types((*s)->data);
      EXPECT_EQ(std::count_if(t.begin(), t.end(), [](int v) { return v == 1 || v == 5; }),
                multi ? enc->settings().slice_count : 1);
      samples.push_back(std::move(**s));
    }
    EXPECT_TRUE(samples[0].is_key);
    EXPECT_FALSE(samples[1].is_key);
    Decoded d = decode_all(enc->sps(), enc->pps(), samples);
    ASSERT_EQ(d.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) expect_close(d.frames[i], sources[i], i);
  }
}

// The start-up ahead on the screen's picture codes it and drops it: the recording's first frame
// is an IDR picture with the parameter sets of the stream that follows, every frame decodes to
// its source, and the first frames take no more bits than on a new encoder, as the rate control
// has seen content like theirs (a blank picture let its QP fall, and the frames after it grew).
TEST(H264RoundTrip, WarmUpOnTheScreenLeavesNoPictureAndKeepsTheRateControl) {
  for (auto [w, h, fps] : {std::tuple{1280u, 720u, 60u}, std::tuple{320u, 240u, 30u}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << "@" << fps);
    std::vector<RgbaImage> sources;
    for (int i = 0; i < 4; ++i) sources.push_back(fixtures::synthetic_frame(w, h, i));
    auto code = [&](bool warm) {
      auto enc = H264Encoder::create(w, h, fps, h264::EncoderPace::live);
      EXPECT_TRUE(enc);
      std::vector<std::uint8_t> screen(enc->i420_size());
      EXPECT_TRUE(enc->convert(sources[0], screen));
      EXPECT_TRUE(enc->warm_up(warm ? screen : std::span<const std::uint8_t>{}));
      EXPECT_TRUE(enc->sps().empty());
      std::vector<EncodedSample> samples;
      for (std::size_t i = 0; i < sources.size(); ++i) {
        auto s = enc->encode(sources[i], i * 1000 / fps);
        EXPECT_TRUE(s && *s);
        if (s && *s) samples.push_back(std::move(**s));
      }
      EXPECT_EQ(samples.size(), sources.size());
      EXPECT_TRUE(!samples.empty() && samples[0].is_key);
      Decoded d = decode_all(enc->sps(), enc->pps(), samples);
      EXPECT_EQ(d.frames.size(), sources.size());
      for (std::size_t i = 0; i < d.frames.size() && i < sources.size(); ++i)
        expect_close(d.frames[i], sources[i], i);
      return samples;
    };
    auto bytes = [](const std::vector<EncodedSample>& samples) {
      std::size_t n = 0;
      for (const EncodedSample& s : samples) n += s.data.size();
      return n;
    };
    // After a mid-grey picture the four frames at 720p took 355 KB, 1.9 times as many.
    const std::size_t fresh = bytes(code(false)), warmed = bytes(code(true));
    EXPECT_LE(warmed, fresh * 5 / 4) << "a new encoder took " << fresh;
  }
}

// A warm-up picture of another size is refused before the library starts.
TEST(H264Encoder, WarmUpRefusesAPictureOfAnotherSize) {
  auto enc = H264Encoder::create(64, 48, 30, h264::EncoderPace::live);
  ASSERT_TRUE(enc);
  const std::vector<std::uint8_t> small(enc->i420_size() - 2, 16);
  auto s = enc->warm_up(small);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().display().find("an I420 buffer of"), std::string::npos)
      << s.error().display();
  EXPECT_TRUE(enc->warm_up());
}

// Random bytes in every plane of an I420 picture, a different picture for each seed.
std::vector<std::uint8_t> noise_i420(const H264Encoder& enc, std::uint32_t seed) {
  std::vector<std::uint8_t> yuv(enc.i420_size());
  std::mt19937 random(seed);
  for (std::size_t i = 0; i + 4 <= yuv.size(); i += 4) {
    const std::uint32_t v = random();
    std::memcpy(&yuv[i], &v, 4);
  }
  return yuv;
}

// Detailed content takes far more bits a picture than the bit rate asks for. Every frame still
// comes out and the stream decodes with its first parameter sets: on the slices of each size,
// after the start-up ahead, and after still pictures, which let the rate control fall to its
// lowest QP, where random pixels overflow a single slice's buffer: the encoder then starts anew
// and codes the picture again as an IDR picture.
TEST(H264RoundTrip, NoiseIsEncodedAtEverySize) {
  struct Case {
    std::uint32_t w, h, fps;
    bool warm;
    int still;
  };
  for (const Case c : {Case{2560, 1440, 30, false, 0}, Case{2560, 1440, 30, true, 0},
                       Case{3840, 2160, 60, true, 0}, Case{1920, 1080, 60, true, 0},
                       Case{1920, 1080, 60, true, 10}, Case{2560, 1440, 30, false, 10},
                       Case{1280, 720, 30, false, 10}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.fps
                                    << (c.warm ? " warmed" : "") << " still " << c.still);
    auto enc = H264Encoder::create(c.w, c.h, c.fps, h264::EncoderPace::live);
    ASSERT_TRUE(enc);
    if (c.warm) {
      ASSERT_TRUE(enc->warm_up());
    }
    const std::vector<std::uint8_t> still(enc->i420_size(), 128);
    std::vector<EncodedSample> samples;
    for (int i = 0; i < c.still + 2; ++i) {
      const bool noise = i >= c.still;
      auto s = enc->encode_i420(noise ? noise_i420(*enc, std::uint32_t(i)) : still,
                                std::uint64_t(i) * 1000 / c.fps);
      ASSERT_TRUE(s) << "frame " << i << ": " << s.error().display();
      ASSERT_TRUE(*s) << "frame " << i;
      samples.push_back(std::move(**s));
    }
    EXPECT_TRUE(samples[0].is_key);
    // On one slice the overflow is an error and a new encoder codes the picture again; slices
    // start at a QP where it fits.
    if (c.still > 0) {
      EXPECT_EQ(samples[std::size_t(c.still)].is_key, !enc->settings().multi_slice);
    }
    // The library's decoder takes access units of up to 7 MB, less than 4K noise takes.
    if (c.w * c.h > 2560 * 1440) continue;
    Decoded d = decode_all(enc->sps(), enc->pps(), samples);
    EXPECT_EQ(d.frames.size(), samples.size());
  }
}

// The library codes the slices of a picture into buffers of their own and then copies them all
// into one buffer for the picture, about the raw picture's size, without checking that they fit:
// random pixels after still pictures, at the QP the rate control falls to, wrote past it with no
// error. Every picture coded on slices, recorded or written to a file, stays well below it.
TEST(H264RoundTrip, NoiseOnSlicesStaysBelowThePictureBuffer) {
  struct Case {
    h264::EncoderPace pace;
    std::uint32_t w, h, fps;
  };
  constexpr auto kFile = h264::EncoderPace::file;
  constexpr auto kLive = h264::EncoderPace::live;
  for (const Case c :
       {Case{kLive, 1366, 768, 60}, Case{kLive, 1600, 900, 30}, Case{kLive, 1920, 1080, 60},
        Case{kLive, 2560, 1440, 30}, Case{kLive, 1080, 1920, 60}, Case{kFile, 1920, 1080, 60},
        Case{kFile, 2560, 1440, 30}}) {
    SCOPED_TRACE(testing::Message()
                 << (c.pace == kLive ? "live " : "file ") << c.w << "x" << c.h << "@" << c.fps);
    auto enc = H264Encoder::create(c.w, c.h, c.fps, c.pace);
    ASSERT_TRUE(enc);
    ASSERT_TRUE(enc->settings().multi_slice);
    const std::vector<std::uint8_t> still(enc->i420_size(), 128);
    for (int i = 0; i < 14; ++i) {
      auto s = enc->encode_i420(i < 8 || i % 2 == 1 ? still : noise_i420(*enc, std::uint32_t(i)),
                                std::uint64_t(i) * 1000 / c.fps);
      ASSERT_TRUE(s) << "frame " << i << ": " << s.error().display();
      ASSERT_TRUE(*s) << "frame " << i;
      EXPECT_LT(double((*s)->data.size()), 0.85 * double(enc->i420_size())) << "frame " << i;
    }
  }
}

TEST(H264Decoder, RefusesGarbage) {
  auto dec = H264Decoder::create();
  ASSERT_TRUE(dec);
  auto r = dec->decode(bytes({0, 0, 0, 1, 0x65, 0xFF, 0x00, 0x13, 0x37}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("H.264 decoding failed: ")) << r.error().message();
}

}  // namespace
}  // namespace vx_capture::video
