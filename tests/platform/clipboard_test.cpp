/*
 * Checks that repack turns rows of 3 or 4 bytes per pixel, laid out at a given stride, into
 * gapless RGBA, and that it refuses sizes that do not fit together. Its arguments run data, size,
 * width, height, stride, channels.
 */
#include "platform/clipboard.hpp"

#include <gtest/gtest.h>

namespace {

using vx_platform::clipboard::repack;

// Rows of 2 RGB pixels padded to 8 bytes, the last row unpadded: GTK's layout of odd widths.
TEST(ClipboardRepack, PaddedRgbRowsBecomeTightRgba) {
  const std::vector<std::uint8_t> rows = {1, 2, 3, 4,  5,  6, 0xEE, 0xEE,  //
                                          7, 8, 9, 10, 11, 12};
  auto image = repack(rows.data(), rows.size(), 2, 2, 8, 3);
  ASSERT_TRUE(image) << image.error().display();
  EXPECT_EQ(image->rgba,
            (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

TEST(ClipboardRepack, PaddedRgbaRowsDropThePadding) {
  std::vector<std::uint8_t> rows(3 * 12, 0xEE);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 8; ++i) rows[y * 12 + i] = static_cast<std::uint8_t>(y * 8 + i);
  // Two pixels take 8 of the 12 bytes of a row; a padding byte let through would break the run 0
  // to 23.
  auto image = repack(rows.data(), rows.size(), 2, 3, 12, 4);
  ASSERT_TRUE(image) << image.error().display();
  ASSERT_EQ(image->rgba.size(), 24u);
  for (std::uint8_t i = 0; i < 24; ++i) EXPECT_EQ(image->rgba[i], i);
}

TEST(ClipboardRepack, RefusesShortBuffersAndImpossibleLayouts) {
  const std::vector<std::uint8_t> rows(15, 0);
  // The least size is one full stride and one bare row: 8 + 2 * 3 = 14.
  EXPECT_TRUE(repack(rows.data(), 14, 2, 2, 8, 3));
  EXPECT_FALSE(repack(rows.data(), 13, 2, 2, 8, 3));
  EXPECT_FALSE(repack(rows.data(), rows.size(), 2, 2, 5, 3));  // stride below a row
  EXPECT_FALSE(repack(rows.data(), rows.size(), 2, 2, 8, 2));
  EXPECT_FALSE(repack(rows.data(), rows.size(), 0, 2, 8, 3));
  // Stride times height overflows std::size_t here, so a size check that wrapped could pass.
  EXPECT_FALSE(repack(rows.data(), rows.size(), 0xFFFFFFFFu, 0xFFFFFFFFu, SIZE_MAX / 2, 4));
}

}  // namespace
