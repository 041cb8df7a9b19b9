#pragma once
// PDF export: each picture on one page of its own size, or on Letter or A4 pages with margins,
// a tall picture cut into several pages at its quietest rows.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

namespace vx_core::export_ {

// The page layout byte of the export options: 0 the picture's own size at 0.75 point a pixel,
// 1 US Letter, 2 (and any other value) A4.
enum class PdfPage : std::uint8_t { image_size, letter, a4 };

// One document holding the pages of every image in order. Images without pixels give no page.
// Never fails; the result has the shape of the other encoders'.
vx::Result<std::vector<std::uint8_t>> write_pdf(std::span<const RgbaImage> images,
                                                std::uint8_t page);

// The cut rows of a picture `rows_per_page` rows a page: 0, each cut, and the height. Each cut
// lies within rows_per_page / 6 rows above the nominal one, at the lowest row_busyness, ties
// going to the row nearest the nominal cut.
std::vector<std::uint32_t> page_breaks(const RgbaImage& image, std::uint32_t rows_per_page);

// Low for a row of nearly one colour: the sum, over every second pixel, of its largest channel
// difference from the row's first pixel.
std::uint64_t row_busyness(const RgbaImage& image, std::uint32_t y);

}  // namespace vx_core::export_
