// The ink checks of a recognised line (settle_marks, then fit_to_ink) on any pixels, any crop
// and any character columns, the picture's edges and one-row crops included: they end without a
// read outside the image, keep the characters, and change only a full stop into a comma or a
// colon into a semicolon, or back.
//
// Input: width (1 byte), channels (1 byte, odd for RGB, even for grey), the crop's x0, y0, x1,
// y1 (16-bit little-endian signed each), the number of characters (1 byte, at most 15), for
// each its character (1 byte, an index into ".,:;aj") and its left and right (16-bit each),
// then the pixels row by row; the height is what the bytes fill.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/inference.hpp"

namespace {

std::int32_t int16_at(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

// The marks that may be read as one another: 1 a full stop or comma, 2 a colon or semicolon.
int mark_pair(char32_t c) {
  if (c == U'.' || c == U',') return 1;
  return c == U':' || c == U';' ? 2 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  const int width = data[0];
  const int channels = data[1] % 2 == 1 ? 3 : 1;
  const std::int32_t x0 = int16_at(data + 2), y0 = int16_at(data + 4);
  const std::int32_t x1 = int16_at(data + 6), y1 = int16_at(data + 8);
  const std::size_t count = data[10] % 16;
  data += 11;
  size -= 11;
  if (width == 0 || size < count * 5) return 0;
  constexpr char32_t kChars[] = {U'.', U',', U':', U';', U'a', U'j'};
  std::vector<vx_ocr::RecognizedChar> chars;
  for (std::size_t i = 0; i < count; ++i, data += 5, size -= 5)
    chars.push_back(
        {kChars[data[0] % std::size(kChars)], int16_at(data + 1), y0, int16_at(data + 3), y1});
  const int height = static_cast<int>(size / (static_cast<std::size_t>(width) * channels));
  if (height == 0) return 0;
  std::vector<std::uint8_t> pixels(data, data + std::size_t{1} * width * height * channels);
  const cv::Mat image(height, width, channels == 3 ? CV_8UC3 : CV_8U, pixels.data());

  const auto read = chars;
  vx_ocr::inference::settle_marks(chars, image, x0, y0, x1, y1);
  if (chars.size() != read.size()) __builtin_trap();
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (chars[i].ch != read[i].ch &&
        (mark_pair(read[i].ch) == 0 || mark_pair(read[i].ch) != mark_pair(chars[i].ch)))
      __builtin_trap();
  vx_ocr::inference::fit_to_ink(chars, image, x0, y0, x1, y1);
  if (chars.size() != read.size()) __builtin_trap();
  return 0;
}
