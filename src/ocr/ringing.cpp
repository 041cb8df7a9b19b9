#include "ocr/ringing.hpp"

#include <algorithm>
#include <array>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vx_ocr::ringing {
namespace {

constexpr int kBlock = 8;
// A block whose grey spans more than this is not flat: rounding alone moves a level.
constexpr int kFlatSpan = 1;
constexpr int kRippleMost = 6;
constexpr int kInkLeast = 24;
// Too few blocks with ink to tell a grid from chance.
constexpr std::uint64_t kLeastBlocks = 64;
constexpr float kMostGridShare = 0.9f;
constexpr float kLeastRipplesPerInk = 0.75f;
// The edge-keeping filter: ripples of up to a few tens of levels are flattened, glyph edges
// of any contrast the faint screens have are kept.
constexpr int kFilterDiameter = 5;
constexpr double kFilterColour = 80.0;
constexpr double kFilterSpace = 3.0;

cv::Mat grey_of(RgbView rgb) {
  const cv::Mat in(static_cast<int>(rgb.height), static_cast<int>(rgb.width), CV_8UC3,
                   const_cast<std::uint8_t*>(rgb.bytes.data()));
  cv::Mat grey;
  cv::cvtColor(in, grey, cv::COLOR_RGB2GRAY);
  return grey;
}

}  // namespace

BlockMarks block_marks(RgbView rgb) {
  BlockMarks marks;
  if (rgb.width < 2 * kBlock || rgb.height < 2 * kBlock ||
      rgb.bytes.size() < std::size_t{rgb.width} * rgb.height * 3)
    return marks;
  const cv::Mat grey = grey_of(rgb);
  // The span of every 8 × 8 window, by its top left pixel.
  cv::Mat high, low;
  const cv::Mat window = cv::Mat::ones(kBlock, kBlock, CV_8U);
  cv::dilate(grey, high, window, cv::Point(0, 0), 1, cv::BORDER_REPLICATE);
  cv::erode(grey, low, window, cv::Point(0, 0), 1, cv::BORDER_REPLICATE);
  std::array<std::uint64_t, kBlock * kBlock> busy{};
  const int last_x = grey.cols - kBlock, last_y = grey.rows - kBlock;
  for (int y = 0; y <= last_y; ++y) {
    const std::uint8_t* hi = high.ptr(y);
    const std::uint8_t* lo = low.ptr(y);
    std::uint64_t* row = &busy[static_cast<std::size_t>(y % kBlock) * kBlock];
    for (int x0 = 0; x0 <= last_x; x0 += kBlock)
      for (int k = 0; k < kBlock && x0 + k <= last_x; ++k)
        row[k] += hi[x0 + k] - lo[x0 + k] > kFlatSpan;
  }
  const auto fewest = std::ranges::min_element(busy);
  if (*fewest < kLeastBlocks) return marks;
  std::array<std::uint64_t, kBlock* kBlock> sorted = busy;
  std::ranges::nth_element(sorted, sorted.begin() + sorted.size() / 2);
  marks.grid_share = static_cast<float>(*fewest) / static_cast<float>(sorted[sorted.size() / 2]);
  // No grid of its own: the ripple count, dearest on photos and grain, would not change that.
  if (marks.grid_share > kMostGridShare) return marks;

  const auto grid = static_cast<int>(fewest - busy.begin());
  const int gx = grid % kBlock, gy = grid / kBlock;
  std::uint64_t ripples = 0, ink = 0;
  std::array<std::uint8_t, kBlock * kBlock> block{};
  for (int y = gy; y <= last_y; y += kBlock)
    for (int x = gx; x <= last_x; x += kBlock) {
      if (high.at<std::uint8_t>(y, x) - low.at<std::uint8_t>(y, x) <= kFlatSpan) continue;
      for (int r = 0; r < kBlock; ++r)
        std::copy_n(grey.ptr(y + r) + x, kBlock, block.begin() + r * kBlock);
      std::array<std::uint8_t, kBlock* kBlock> order = block;
      std::ranges::nth_element(order, order.begin() + order.size() / 2);
      const int median = order[order.size() / 2];
      for (const std::uint8_t v : block) {
        const int off = std::abs(v - median);
        ripples += off >= 1 && off <= kRippleMost;
        ink += off >= kInkLeast;
      }
    }
  if (ink > 0) marks.ripples_per_ink = static_cast<float>(ripples) / static_cast<float>(ink);
  return marks;
}

bool block_compressed(const BlockMarks& marks) {
  return marks.grid_share <= kMostGridShare && marks.ripples_per_ink >= kLeastRipplesPerInk;
}

std::vector<std::uint8_t> smooth_block_ringing(std::span<std::uint8_t> rgb, std::uint32_t width,
                                               std::uint32_t height) {
  if (!block_compressed(block_marks({rgb, width, height}))) return {};
  std::vector<std::uint8_t> drawn(rgb.begin(), rgb.end());
  const cv::Mat in(static_cast<int>(height), static_cast<int>(width), CV_8UC3, drawn.data());
  cv::Mat out(static_cast<int>(height), static_cast<int>(width), CV_8UC3, rgb.data());
  cv::bilateralFilter(in, out, kFilterDiameter, kFilterColour, kFilterSpace,
                      cv::BORDER_REFLECT_101);
  return drawn;
}

}  // namespace vx_ocr::ringing
