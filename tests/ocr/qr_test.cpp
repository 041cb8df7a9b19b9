/*
 * Paints QR codes at known places into plain RGBA images and checks the texts, the count and the
 * boxes that decode returns. The helper encode builds the module grid, draw paints it and returns
 * its side in pixels, and expect_box compares that side and the corner with the reported box.
 * Where decode itself cannot show which step did the work, the tests call decode_grey or
 * keep_distinct directly. The number of codes is asserted before the first one is read, so a
 * missed code ends the test instead of indexing an empty vector.
 */
#include "ocr/qr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <opencv2/imgproc.hpp>

namespace vx_ocr::qr {
namespace {

using vx_core::Rgba8;
using vx_core::RgbaImage;

constexpr Rgba8 kWhite{255, 255, 255, 255};
constexpr Rgba8 kBlack{0, 0, 0, 255};

// Margin 0 and a requested size of 0 by 0 give one matrix cell per module with no quiet zone. The
// light border a reader needs must therefore come from the image around the drawn code.
ZXing::BitMatrix encode(const std::wstring& text,
                        ZXing::CharacterSet charset = ZXing::CharacterSet::Unknown) {
  return ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
      .setMargin(0)
      .setEncoding(charset)
      .encode(text, 0, 0);
}

// Draws the code's modules, `module` pixels each, with its top-left corner at (x0, y0).
int draw(RgbaImage& img, const ZXing::BitMatrix& code, std::uint32_t x0, std::uint32_t y0,
         std::uint32_t module, Rgba8 dark = kBlack, Rgba8 light = kWhite) {
  for (int y = 0; y < code.height(); ++y) {
    for (int x = 0; x < code.width(); ++x) {
      for (std::uint32_t dy = 0; dy < module; ++dy) {
        for (std::uint32_t dx = 0; dx < module; ++dx) {
          img.set_pixel(x0 + x * module + dx, y0 + y * module + dy, code.get(x, y) ? dark : light);
        }
      }
    }
  }
  // The side in image pixels, which expect_box needs: 21 modules at 5 pixels give 105.
  return code.width() * static_cast<int>(module);
}

// Box edges within two modules of where the code was drawn.
void expect_box(const Rect& box, float x, float y, float size, float module) {
  const float tolerance = 2.0f * module;
  // Opposite edges are compared rather than width and height, so an error in position cannot hide
  // behind a correct size.
  EXPECT_NEAR(box.x, x, tolerance);
  EXPECT_NEAR(box.y, y, tolerance);
  EXPECT_NEAR(box.x + box.w, x + size, tolerance);
  EXPECT_NEAR(box.y + box.h, y + size, tolerance);
}

TEST(Qr, PlainCode) {
  RgbaImage img(320, 300, kWhite);
  const int size = draw(img, encode(L"https://example.com/a"), 50, 60, 4);
  const auto codes = decode(img);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].text, "https://example.com/a");
  expect_box(codes[0].box, 50, 60, size, 4);
}

TEST(Qr, Utf8TextComesBackAsItsBytes) {
  RgbaImage img(200, 200, kWhite);
  // The seven characters become eleven UTF-8 bytes: two each for the u-umlaut and the sharp s,
  // three for the euro sign.
  draw(img, encode(L"Gr\u00fc\u00dfe \u20ac", ZXing::CharacterSet::UTF8), 20, 20, 4);
  const auto codes = decode(img);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].text, "Gr\u00fc\u00dfe \u20ac");
}

TEST(Qr, InvertedCodeOnDarkBackground) {
  RgbaImage img(600, 500, kBlack);
  // The colours are swapped, so the black background serves as the quiet zone of the inverted
  // code.
  const int size = draw(img, encode(L"light"), 100, 120, 5, kWhite, kBlack);
  const auto codes = decode(img);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].text, "light");
  expect_box(codes[0].box, 100, 120, size, 5);
}

TEST(Qr, FirstPassWinsOverInvertedCodes) {
  RgbaImage img(700, 400, kWhite);
  draw(img, encode(L"dark"), 30, 30, 5);
  // The right half must turn black before the second code is drawn, or the fill would erase it.
  // That code is readable in itself, yet the result must hold just the one found in normal
  // polarity.
  for (std::uint32_t y = 0; y < 400; ++y) {
    for (std::uint32_t x = 350; x < 700; ++x) img.set_pixel(x, y, kBlack);
  }
  draw(img, encode(L"light"), 400, 30, 5, kWhite, kBlack);
  const auto codes = decode(img);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].text, "dark");
}

// A code of 1.2-pixel modules, area-averaged: too soft for the decoder until it is enlarged.
RgbaImage small_code_image(std::uint32_t width, std::uint32_t height) {
  const ZXing::BitMatrix code = encode(L"tiny");
  cv::Mat modules(code.height(), code.width(), CV_8UC1);
  for (int y = 0; y < code.height(); ++y) {
    for (int x = 0; x < code.width(); ++x)
      modules.at<std::uint8_t>(y, x) = code.get(x, y) ? 0 : 255;
  }
  cv::Mat soft;
  cv::resize(modules, soft, cv::Size(), 1.2, 1.2, cv::INTER_AREA);
  RgbaImage img(width, height, kWhite);
  for (int y = 0; y < soft.rows; ++y) {
    for (int x = 0; x < soft.cols; ++x) {
      const std::uint8_t v = soft.at<std::uint8_t>(y, x);
      img.set_pixel(40 + x, 40 + y, Rgba8{v, v, v, 255});
    }
  }
  return img;
}

TEST(Qr, SmallCodeNeedsTheEnlargedPass) {
  const RgbaImage img = small_code_image(300, 200);
  std::vector<std::uint8_t> grey(img.width() * img.height());
  // Red stands for grey because small_code_image writes equal channels; the step of 4 skips green,
  // blue and alpha.
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = img.bytes()[i * 4];
  // Proves that the plain pass finds nothing, so the success of decode below must come from a
  // further pass.
  ASSERT_TRUE(decode_grey(grey, img.width(), img.height(), 1.0f).empty());
  const auto codes = decode(img);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].text, "tiny");
  // The box is expected in pixels of the original image, not the enlarged one: 21 modules of 1.2
  // pixels span 25.2.
  expect_box(codes[0].box, 40, 40, 21 * 1.2f, 1.2f);
  // Not for images whose larger side is 400 or more.
  EXPECT_TRUE(decode(small_code_image(400, 100)).empty());
}

TEST(Qr, RotatedCode) {
  RgbaImage img(400, 400, kWhite);
  const int size = draw(img, encode(L"rotated"), 130, 130, 5);
  // Wraps the image's own bytes without copying them, so img must outlive mat.
  cv::Mat mat(400, 400, CV_8UC4, img.bytes().data());
  const cv::Point2f centre(130 + size / 2.0f, 130 + size / 2.0f);
  const cv::Mat turn = cv::getRotationMatrix2D(centre, 30.0, 1.0);
  cv::Mat turned;
  // The result goes to a separate matrix because warpAffine cannot work in place. The white border
  // value keeps the corners that turn into view from becoming black.
  cv::warpAffine(mat, turned, turn, mat.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(255, 255, 255, 255));
  // The copy relies on turned being freshly allocated, hence continuous, and of the same size and
  // type as img.
  std::memcpy(img.bytes().data(), turned.data, img.bytes().size());

  const auto codes = decode(img);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].text, "rotated");
  // The box holds the turned square: its half side is r * (cos 30 + sin 30).
  const float half = size / 2.0f * (std::cos(0.5236f) + std::sin(0.5236f));
  // With a side of 105, half is 52.5 * 1.366, about 71.7, so around the centre at 182.5 the box
  // runs from about 110.8 to 254.2.
  expect_box(codes[0].box, centre.x - half, centre.y - half, 2 * half, 5);
}

TEST(Qr, SeveralCodesInOneImage) {
  RgbaImage img(800, 300, kWhite);
  const int a = draw(img, encode(L"first"), 20, 40, 4);
  const int b = draw(img, encode(L"second"), 300, 100, 4);
  const int c = draw(img, encode(L"third"), 560, 20, 6);
  auto codes = decode(img);
  ASSERT_EQ(codes.size(), 3u);
  // Sorting by left edge frees the checks from the order in which decode reports the codes.
  std::ranges::sort(codes, {}, [](const QrCode& q) { return q.box.x; });
  EXPECT_EQ(codes[0].text, "first");
  expect_box(codes[0].box, 20, 40, a, 4);
  EXPECT_EQ(codes[1].text, "second");
  expect_box(codes[1].box, 300, 100, b, 4);
  EXPECT_EQ(codes[2].text, "third");
  expect_box(codes[2].box, 560, 20, c, 6);
}

TEST(Qr, TransparentBackgroundIsWhite) {
  // Transparent black around the code: composited over white it reads as a plain code.
  RgbaImage img(300, 300, Rgba8{0, 0, 0, 0});
  // Dark and light modules share the same RGB and differ in alpha alone, so a reader that ignored
  // alpha would see solid black.
  draw(img, encode(L"over white"), 60, 60, 4, kBlack, Rgba8{0, 0, 0, 0});
  const auto codes = decode(img);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].text, "over white");
  EXPECT_TRUE(decode(RgbaImage(300, 300, Rgba8{0, 0, 0, 0})).empty());
}

TEST(Qr, CodesThatAreNotUtf8AreSkipped) {
  RgbaImage img(500, 250, kWhite);
  // In ISO 8859-1 the first two characters are the bytes FF and FE, which never occur in UTF-8.
  // Such a code is left out without losing its valid neighbour.
  draw(img, encode(L"\u00ff\u00fe latin", ZXing::CharacterSet::ISO8859_1), 20, 20, 5);
  draw(img, encode(L"fine"), 280, 20, 5);
  const auto codes = decode(img);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].text, "fine");
}

TEST(Qr, DegenerateSizes) {
  EXPECT_TRUE(decode(RgbaImage()).empty());
  EXPECT_TRUE(decode(RgbaImage(0, 100)).empty());
  EXPECT_TRUE(decode(RgbaImage(1, 1, kBlack)).empty());
  EXPECT_TRUE(decode(RgbaImage(20000, 20, kWhite)).empty());
  EXPECT_TRUE(decode_grey({}, 0, 0, 1.0f).empty());
  // A buffer shorter than the size it claims is refused rather than read past its end.
  const std::vector<std::uint8_t> short_buffer(10, 255);
  EXPECT_TRUE(decode_grey(short_buffer, 100, 100, 1.0f).empty());
}

TEST(Qr, DuplicatesAndClipping) {
  const auto keep = [](std::vector<QrCode> codes) {
    return keep_distinct(std::move(codes), 10, 10);
  };
  // Same text: an intersection over union of exactly 0.5 keeps both, above drops the second.
  EXPECT_EQ(keep({{"a", {0, 0, 10, 10}}, {"a", {0, 0, 10, 5}}}).size(), 2u);
  // The intersection is 60 and the union 100, so the ratio of 0.6 exceeds the limit.
  EXPECT_EQ(keep({{"a", {0, 0, 10, 10}}, {"a", {0, 0, 10, 6}}}).size(), 1u);
  // Different texts at the same place both stay.
  EXPECT_EQ(keep({{"a", {0, 0, 10, 10}}, {"b", {0, 0, 10, 10}}}).size(), 2u);
  // Boxes are clipped to the image, and the kept code is compared by its clipped box.
  const auto clipped = keep({{"a", {5, -2, 10, 10}}, {"a", {5, -2, 10, 10}}});
  // Both stay because the second box is still unclipped when compared: its area is 100, the kept
  // one's 40, the intersection 40 and the union 100, giving 0.4.
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_EQ(clipped[0].box, (Rect{5, 0, 5, 8}));
  // A box wholly outside is not dropped: it shrinks to zero width at the image's right edge.
  EXPECT_EQ(keep({{"a", {12, 3, 4, 4}}})[0].box, (Rect{10, 3, 0, 4}));
  // A union of zero is no duplicate.
  EXPECT_EQ(keep({{"a", {1, 1, 0, 0}}, {"a", {1, 1, 0, 0}}}).size(), 2u);
}

}  // namespace
}  // namespace vx_ocr::qr
