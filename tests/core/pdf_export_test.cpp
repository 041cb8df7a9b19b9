// PDF export: page layouts and object numbering as written, cut rows through the quietest rows,
// and files that qpdf checks clean and poppler renders back to the exported picture.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/export/images.hpp"
#include "core/export/pdf.hpp"
#include "core/pdf.hpp"
#include "core/png.hpp"
#include "support/tools.hpp"

namespace {

using namespace vx_core;
using namespace vx_core::export_;
using vx_test::run_on_path;

std::string pdf_text(const std::vector<RgbaImage>& images, std::uint8_t page) {
  auto bytes = write_pdf(images, page);
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The numbers of the objects in the order the file holds them.
std::vector<int> object_order(const std::string& pdf) {
  std::vector<int> out;
  for (std::size_t at = pdf.find(" 0 obj\n"); at != std::string::npos;
       at = pdf.find(" 0 obj\n", at + 1)) {
    std::size_t start = pdf.rfind('\n', at) + 1;
    out.push_back(std::stoi(pdf.substr(start, at - start)));
  }
  return out;
}

// Every row alike and busy: all rows score the same.
RgbaImage columns(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      img.set_pixel(x, y, Rgba8{static_cast<std::uint8_t>(x * 6), 100, 50, 255});
    }
  }
  return img;
}

TEST(PdfExportTest, LayoutsAndNumbering) {
  struct Case {
    const char* what;
    std::uint32_t w, h;
    std::uint8_t page;
    bool alpha;
    std::vector<std::string> fragments;
    std::vector<int> objects;
  };
  const Case cases[] = {
      {"own size",
       100,
       50,
       0,
       false,
       {"/MediaBox [0 0 75 37.5]", "\nq\n75 0 0 37.5 0 0 cm\n/Im1 Do\nQ\n", "/Kids [3 0 R]",
        "/Count 1", "/Contents 6 0 R", "/Im1 4 0 R", "/ColorSpace /DeviceRGB"},
       {1, 2, 3, 4, 6}},
      {"own size with alpha",
       100,
       50,
       0,
       true,
       {"/SMask 5 0 R", "/ColorSpace /DeviceGray"},
       {1, 2, 3, 4, 5, 6}},
      {"letter",
       1920,
       1080,
       1,
       false,
       {"/MediaBox [0 0 612 792]", "540 0 0 303.75 36 452.25 cm"},
       {1, 2, 3, 4, 6}},
      {"a4",
       400,
       300,
       2,
       false,
       {"/MediaBox [0 0 595 842]", "300 0 0 225 147.5 581 cm"},
       {1, 2, 3, 4, 6}},
      {"any other value is a4", 400, 300, 7, false, {"/MediaBox [0 0 595 842]"}, {1, 2, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    RgbaImage img(c.w, c.h, Rgba8{9, 9, 9, 255});
    if (c.alpha) img.set_pixel(c.w - 1, c.h - 1, Rgba8{9, 9, 9, 254});
    const std::string pdf = pdf_text({img}, c.page);
    EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%")) << c.what;
    for (const std::string& f : c.fragments)
      EXPECT_NE(pdf.find(f), std::string::npos) << c.what << ": " << f;
    if (!c.alpha) {
      EXPECT_EQ(pdf.find("/SMask"), std::string::npos) << c.what;
    }
    EXPECT_EQ(object_order(pdf), c.objects) << c.what;
  }

  // A 500 x 4000 picture of one colour on A4: 1026 rows a page, cut exactly at every nominal row.
  const std::string tall = pdf_text({RgbaImage(500, 4000, Rgba8{1, 2, 3, 255})}, 2);
  EXPECT_NE(tall.find("/Count 4"), std::string::npos);
  EXPECT_NE(tall.find("/Kids [3 0 R 4 0 R 5 0 R 6 0 R]"), std::string::npos);
  EXPECT_NE(tall.find("375 0 0 769.5 110 36.5 cm"), std::string::npos);
  // The last piece, 4000 - 3 * 1026 = 922 rows, keeps its top 36 points below the page's top.
  EXPECT_NE(tall.find("375 0 0 691.5 110 114.5 cm"), std::string::npos);
  EXPECT_NE(tall.find("/Height 922"), std::string::npos);
  EXPECT_EQ(object_order(tall), (std::vector<int>{1, 2, 3, 7, 9, 4, 10, 12, 5, 13, 15, 6, 16, 18}));

  // No images, or only empty ones, give a document without pages.
  EXPECT_NE(pdf_text({}, 0).find("/Kids [] /Count 0"), std::string::npos);
  EXPECT_NE(pdf_text({RgbaImage()}, 1).find("/Count 0"), std::string::npos);
}

TEST(PdfExportTest, CutsRunThroughQuietRows) {
  RgbaImage row_test(5, 1);
  const Rgba8 pixels[] = {
      {0, 0, 0, 255}, {90, 0, 0, 255}, {0, 50, 0, 255}, {0, 0, 0, 0}, {7, 3, 2, 250}};
  for (std::uint32_t x = 0; x < 5; ++x) row_test.set_pixel(x, 0, pixels[x]);
  // Pixels 0, 2 and 4 count: 0 + 50 + 7.
  EXPECT_EQ(row_busyness(row_test, 0), 57u);

  // Busy rows everywhere but the quiet rows listed; 60 rows a page give a window of 10.
  struct Case {
    const char* what;
    std::uint32_t height;
    std::vector<std::uint32_t> quiet;
    std::vector<std::uint32_t> cuts;
  };
  const Case cases[] = {
      {"no quiet row: the nominal rows", 130, {}, {0, 60, 120, 130}},
      {"a quiet row in each window", 130, {55, 108}, {0, 55, 108, 130}},
      {"a quiet row above the window is not reached", 130, {49}, {0, 60, 120, 130}},
      {"the window's top row is reached", 130, {50}, {0, 50, 110, 130}},
      {"two quiet rows: the lower one wins", 130, {52, 57}, {0, 57, 117, 130}},
      {"fits on one page", 60, {30}, {0, 60}},
  };
  for (const Case& c : cases) {
    RgbaImage img = columns(40, c.height);
    for (std::uint32_t y : c.quiet) {
      for (std::uint32_t x = 0; x < 40; ++x) img.set_pixel(x, y, Rgba8{200, 200, 200, 255});
    }
    EXPECT_EQ(page_breaks(img, 60), c.cuts) << c.what;
  }
  EXPECT_EQ(page_breaks(RgbaImage(), 60), std::vector<std::uint32_t>{0});
  // Zero rows a page count as one; the window is then one row.
  EXPECT_EQ(page_breaks(RgbaImage(3, 3), 0), (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(PdfExportTest, PeersCheckAndRenderThePages) {
  vx_test::ScratchDir dir;
  // Smooth, so that the renderer's resampling moves no edge; alpha falls from left to right.
  RgbaImage img(120, 80);
  for (std::uint32_t y = 0; y < 80; ++y) {
    for (std::uint32_t x = 0; x < 120; ++x) {
      img.set_pixel(x, y,
                    Rgba8{static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 3), 128,
                          static_cast<std::uint8_t>(255 - x)});
    }
  }
  ExportOptions options;
  ASSERT_TRUE(save_image(img, dir / "own.pdf", options));
  options.pdf_page = 2;
  ASSERT_TRUE(save_image(columns(300, 3000), dir / "tall.pdf", options));

  for (const char* name : {"own.pdf", "tall.pdf"}) {
    const auto check = run_on_path("qpdf", {"--check", (dir / name).string()});
    EXPECT_EQ(check.exit_code, 0) << name << ": " << check.all();
    EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos)
        << check.all();
  }
  const auto info = run_on_path("pdfinfo", {(dir / "tall.pdf").string()});
  const std::size_t pages = info.out.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.all();
  EXPECT_EQ(std::stoi(info.out.substr(pages + 6)), 3) << info.all();
  EXPECT_NE(info.out.find("595 x 842 pts (A4)"), std::string::npos) << info.all();

  // At 96 dots an inch a pixel is one dot: the page comes back as the picture over white.
  const auto render = run_on_path(
      "pdftoppm",
      {"-r", "96", "-png", "-singlefile", (dir / "own.pdf").string(), (dir / "page").string()});
  ASSERT_EQ(render.exit_code, 0) << render.all();
  auto page = png::read_file(dir / "page.png");
  ASSERT_TRUE(page) << page.error().display();
  ASSERT_EQ(page->width(), img.width());
  ASSERT_EQ(page->height(), img.height());
  const RgbImage flat = flatten_on_background(img, Color{255, 255, 255, 255});
  int worst = 0;
  double total = 0;
  for (std::size_t i = 0; i < flat.bytes.size(); ++i) {
    const int d = std::abs(int{page->bytes()[i / 3 * 4 + i % 3]} - int{flat.bytes[i]});
    total += d;
    worst = std::max(worst, d);
  }
  EXPECT_LE(worst, 6);
  EXPECT_LE(total / static_cast<double>(flat.bytes.size()), 1.5);
}

}  // namespace
