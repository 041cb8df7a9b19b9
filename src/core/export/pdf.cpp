/*
 * Turns images into the bytes of one PDF in three passes. lay_out first decides which rows of
 * which image go on which page, and at what size and place; for fixed page sizes it asks
 * page_breaks, which scores candidate rows with row_busyness. compress then deflates the pixels of
 * each piece, in parallel. Last, write_pdf writes the objects one after another on the calling
 * thread. Pieces, compressed data and page numbers share one index, so the three lists must keep
 * the same order.
 */
#include "core/export/pdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/num.hpp"
#include "base/pool.hpp"
#include "core/pdf.hpp"

namespace vx_core::export_ {

namespace {

constexpr float kPointsPerPixel = 0.75f;
constexpr float kMargin = 36.0f;
constexpr int kDeflateLevel = 6;

// The part of one image shown on one page.
struct Piece {
  // Borrowed from the caller's span, so the images must outlive the pieces.
  const RgbaImage* image = nullptr;
  std::uint32_t start = 0;
  std::uint32_t rows = 0;
  float page_width = 0, page_height = 0;
  float drawn_width = 0, drawn_height = 0;
  // Lower left corner of the drawn picture; PDF measures y upwards from the bottom of the page.
  float x = 0, y = 0;
};

// The streams of one page, compressed.
struct PageData {
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> alpha;  // empty when the piece is opaque
};

std::vector<Piece> lay_out(std::span<const RgbaImage> images, std::uint8_t page) {
  std::vector<Piece> pieces;
  const bool own_size = page == static_cast<std::uint8_t>(PdfPage::image_size);
  const float pw = page == static_cast<std::uint8_t>(PdfPage::letter) ? 612.0f : 595.0f;
  const float ph = page == static_cast<std::uint8_t>(PdfPage::letter) ? 792.0f : 842.0f;
  for (const RgbaImage& image : images) {
    if (image.empty()) continue;
    const float w = static_cast<float>(image.width());
    if (own_size) {
      const float dw = w * kPointsPerPixel;
      const float dh = static_cast<float>(image.height()) * kPointsPerPixel;
      pieces.push_back({&image, 0, image.height(), dw, dh, dw, dh, 0.0f, 0.0f});
      continue;
    }
    // Wide pictures shrink to fit between the margins, and narrow ones are never drawn larger than
    // at own size. On Letter, a width of 1440 gives 540 / 1440 = 0.375 point a pixel, so 720 /
    // 0.375 = 1920 rows fit on a page.
    const float s = std::min((pw - 2 * kMargin) / w, kPointsPerPixel);
    const std::uint32_t n =
        std::max<std::uint32_t>(vx::sat_floor<std::uint32_t>((ph - 2 * kMargin) / s), 1);
    const std::vector<std::uint32_t> cuts = page_breaks(image, n);
    // Each neighbouring pair of cuts bounds one piece, the second cut being excluded.
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const std::uint32_t start = std::min(cuts[i], image.height());
      const std::uint32_t rows = std::min(image.height() - start, cuts[i + 1] - cuts[i]);
      const float dw = w * s;
      const float dh = static_cast<float>(rows) * s;
      // A short last piece hangs from the top margin: 480 rows at 0.375 are 180 points high, so on
      // Letter y is 792 - 36 - 180 = 576.
      pieces.push_back({&image, start, rows, pw, ph, dw, dh, (pw - dw) / 2, ph - kMargin - dh});
    }
  }
  return pieces;
}

// Row by row, so that no copy of the whole piece is made.
PageData compress(const Piece& piece) {
  const RgbaImage& image = *piece.image;
  // Opacity is judged for the piece alone, so one page of an image may need a mask while another
  // does without. The scan stops at the first pixel that isn't fully opaque.
  bool opaque = true;
  for (std::uint32_t y = piece.start; y < piece.start + piece.rows && opaque; ++y) {
    const std::span<const std::uint8_t> row = image.row(y);
    for (std::size_t i = 3; i < row.size() && opaque; i += 4) opaque = row[i] == 255;
  }
  pdf::Deflater rgb(kDeflateLevel);
  std::optional<pdf::Deflater> alpha;
  if (!opaque) alpha.emplace(kDeflateLevel);
  for (std::uint32_t y = piece.start; y < piece.start + piece.rows; ++y) {
    rgb.add(pdf::rgb_channels(image.row(y)));
    if (alpha) alpha->add(pdf::alpha_channel(image.row(y)));
  }
  PageData data;
  data.rgb = std::move(rgb).finish();
  if (alpha) data.alpha = std::move(*alpha).finish();
  return data;
}

std::string image_entries(std::uint32_t width, std::uint32_t height, std::string_view space) {
  return fmt::format(
      "/Type /XObject /Subtype /Image /Filter /FlateDecode /Width {} /Height {} /ColorSpace {} "
      "/BitsPerComponent 8",
      width, height, space);
}

}  // namespace

std::uint64_t row_busyness(const RgbaImage& image, std::uint32_t y) {
  const std::span<const std::uint8_t> row = image.row(y);
  std::uint64_t sum = 0;
  // Alpha counts like a colour channel. If the first pixel is 255, 255, 255, 255, a sampled 250,
  // 255, 240, 255 adds 15, its largest difference.
  for (std::size_t x = 0; x < image.width(); x += 2) {
    int largest = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      largest = std::max(largest, std::abs(int{row[x * 4 + c]} - int{row[c]}));
    }
    sum += static_cast<std::uint64_t>(largest);
  }
  return sum;
}

std::vector<std::uint32_t> page_breaks(const RgbaImage& image, std::uint32_t rows_per_page) {
  if (image.empty()) return {0};
  const std::uint64_t n = std::max<std::uint32_t>(rows_per_page, 1);
  const std::uint64_t window = std::max<std::uint64_t>(1, n / 6);
  const std::uint64_t height = image.height();
  std::vector<std::uint32_t> cuts{0};
  std::uint64_t p = 0;
  // With 60 rows a page and a height of 150, the first nominal cut is 60 and rows 59 down to 50
  // compete with it. If 55 wins, the next nominal cut is 115; if that one stays, the remaining 35
  // rows fit and the cuts are 0, 55, 115, 150.
  while (p + n < height) {
    const std::uint64_t nominal = p + n;
    // Staying above p makes every page hold at least one row, so the loop ends even at one row a
    // page.
    const std::uint64_t low = std::max(nominal > window ? nominal - window : 0, p + 1);
    std::uint64_t best = nominal;
    std::uint64_t best_score = row_busyness(image, static_cast<std::uint32_t>(nominal));
    for (std::uint64_t row = nominal; row-- > low;) {
      const std::uint64_t score = row_busyness(image, static_cast<std::uint32_t>(row));
      // Strictly less, so that of equal rows the one met first, nearest the nominal cut, is kept.
      if (score < best_score) {
        best = row;
        best_score = score;
      }
    }
    cuts.push_back(static_cast<std::uint32_t>(best));
    p = best;
  }
  cuts.push_back(image.height());
  return cuts;
}

vx::Result<std::vector<std::uint8_t>> write_pdf(std::span<const RgbaImage> images,
                                                std::uint8_t page) {
  const std::vector<Piece> pieces = lay_out(images, page);
  // Each page's pixels are compressed once, the pages side by side on the pool.
  std::vector<PageData> data(pieces.size());
  // Each index writes only its own slot of the vector sized beforehand, so the tasks need no lock.
  vx::pool::parallel_for(0, pieces.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) data[i] = compress(pieces[i]);
  });

  pdf::Writer writer;
  pdf::ObjectCounter counter;
  // The page numbers are reserved before any object is written, because the page tree lists them
  // all.
  const std::vector<std::uint32_t> pages = pdf::page_refs(pieces.size(), counter);
  writer.object(1, fmt::format("<< /Type /Catalog /Pages {} >>", pdf::ref(2)));
  std::string kids;
  for (const std::uint32_t p : pages) {
    if (!kids.empty()) kids += ' ';
    kids += pdf::ref(p);
  }
  writer.object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    // Taken before the page object, which already refers to the image and the content. The mask
    // takes a number even on opaque pages, so the numbering doesn't depend on the pixels.
    const std::uint32_t image = counter.take();
    const std::uint32_t mask = counter.take();
    const std::uint32_t content = counter.take();
    writer.object(pages[i],
                  fmt::format("<< /Type /Page /MediaBox [0 0 {} {}] /Parent {} "
                              "/Contents {} /Resources << /XObject << /Im1 {} >> >> >>",
                              pdf::number(piece.page_width), pdf::number(piece.page_height),
                              pdf::ref(2), pdf::ref(content), pdf::ref(image)));
    const bool opaque = data[i].alpha.empty();
    // The height is that of the piece, not of the image, since the stream holds just those rows.
    std::string entries = image_entries(piece.image->width(), piece.rows, "/DeviceRGB");
    if (!opaque) entries += fmt::format(" /SMask {}", pdf::ref(mask));
    writer.stream(image, entries, data[i].rgb);
    if (!opaque) {
      writer.stream(mask, image_entries(piece.image->width(), piece.rows, "/DeviceGray"),
                    data[i].alpha);
    }
    // PDF draws an image into a unit square, so the matrix stretches it to the drawn size and
    // moves it to x, y; q and Q keep that change local.
    const std::string ops =
        fmt::format("q\n{} 0 0 {} {} {} cm\n/Im1 Do\nQ\n", pdf::number(piece.drawn_width),
                    pdf::number(piece.drawn_height), pdf::number(piece.x), pdf::number(piece.y));
    writer.stream(content, "",
                  std::span(reinterpret_cast<const std::uint8_t*>(ops.data()), ops.size()));
  }
  // 1 is the number the catalogue was written under.
  return std::move(writer).finish(1);
}

}  // namespace vx_core::export_
