// Smart Redact's path on drawn screens: recognise the image, find its sensitive items, fill
// their boxes. Afterwards no inked pixel of an item is left and tesseract reads none of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/png.hpp"
#include "core/render/text.hpp"
#include "drawn_text.hpp"
#include "ocr/engine.hpp"
#include "ocr/redact.hpp"
#include "support/tools.hpp"
#include "text_score.hpp"

namespace vx_ocr_test {
namespace {

using vx_core::RgbaImage;
using vx_ocr::Rect;

// A pixel of the drawn text counts as ink from this coverage on: fainter edge pixels of
// antialiased glyphs cannot be told from the ground by eye.
constexpr std::uint8_t kInkCoverage = 16;

struct Item {
  std::string label;
  std::string value;
};
const Item kItems[] = {
    {"Mail:", "jane.doe@example.com"},
    {"Card:", "4539 1488 0343 6467"},
    {"Token:", "4eC39HqLyjWDarjtT1zdp7dc"},
    {"Server", "192.168.20.14"},
};

// Whether the filled box holds the whole pixel.
bool fills(const Rect& box, std::uint32_t x, std::uint32_t y) {
  return box.x <= static_cast<float>(x) && box.x + box.w >= static_cast<float>(x + 1) &&
         box.y <= static_cast<float>(y) && box.y + box.h >= static_cast<float>(y + 1);
}

// Scalar values of the text without white space, for comparing readings.
std::u32string letters(const std::string& text) {
  std::u32string out;
  for (const char32_t c : scalars(text))
    if (c != U' ' && c != U'\n' && c != U'\t') out.push_back(c);
  return out;
}

// Every item drawn in UI fonts at 9 to 24 px, dark on light and light on dark, at fractional
// positions; the found items' boxes are filled as Smart Redact's solid cover does. An inked
// pixel left outside every box is a leak, and so is any four characters of an item that
// tesseract still reads.
TEST(TrainedModels, RedactionLeavesNoInkOfTheItems) {
  auto engine = vx_ocr::OcrEngine::from_models_dir(VX_SOURCE_DIR "/resources/ocr-models");
  ASSERT_TRUE(engine) << engine.error().display();
  const auto families = vx_core::text::font_family_names();
  const auto tesseract = vx_test::find_tool("tesseract");
  ASSERT_TRUE(tesseract) << "tesseract is not installed";
  const vx_test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());

  struct Row {
    std::string family;
    float size;
    bool light;
  };
  std::vector<Row> rows;
  for (const char* family : {"DejaVu Sans", "Inter", "DejaVu Sans Mono"})
    for (const float size : {9.0f, 10.0f, 11.0f, 14.0f, 18.0f, 24.0f})
      for (const bool light : {false, true}) rows.push_back({family, size, light});

  for (const Row& row : rows) {
    ASSERT_TRUE(std::ranges::binary_search(families, row.family)) << row.family;
    const std::string where = row.family + " " + std::to_string(static_cast<int>(row.size)) +
                              (row.light ? " px light on dark" : " px dark on light");
    const vx_core::FontSpec font{row.family, row.size};
    const auto width = static_cast<std::uint32_t>(std::ceil(40 * row.size)) + 60;
    const auto pitch = 2.5f * row.size;
    const auto height = static_cast<std::uint32_t>(std::ceil(pitch * std::size(kItems))) + 40;
    const vx_core::Rgba8 ground =
        row.light ? vx_core::Rgba8{32, 33, 36, 255} : vx_core::Rgba8{250, 250, 250, 255};
    const vx_core::Rgba8 ink =
        row.light ? vx_core::Rgba8{232, 234, 237, 255} : vx_core::Rgba8{32, 33, 36, 255};
    std::vector<TextRun> runs;
    for (std::size_t i = 0; i < std::size(kItems); ++i) {
      const float x = 20.3f + 0.17f * static_cast<float>(i);
      const float y = 20.6f + pitch * static_cast<float>(i) + 0.29f * static_cast<float>(i);
      runs.push_back({kItems[i].label, x, y});
      runs.push_back(
          {kItems[i].value, x + text_advance(kItems[i].label, font) + 0.45f * row.size, y});
    }
    auto drawn = draw_text(runs, font, width, height, ground, ink);
    RgbaImage& img = drawn.image;
    auto value_ink = [&](std::size_t i) -> const std::vector<std::uint8_t>& {
      return drawn.coverage[2 * i + 1];
    };

    const auto lines = engine->recognize(img);
    ASSERT_TRUE(lines) << lines.error().display();
    const auto found = vx_ocr::redact::find_sensitive(*lines, vx_ocr::kSearchCategories);
    for (const auto& m : found)
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
          if (fills(m.box, x, y)) img.set_pixel(x, y, {0, 0, 0, 255});

    const auto read = ::testing::PrintToString(line_texts(*lines));
    for (std::size_t i = 0; i < std::size(kItems); ++i) {
      std::size_t left = 0;
      std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
          if (value_ink(i)[std::size_t{y} * width + x] < kInkCoverage) continue;
          if (std::ranges::any_of(found, [&](const auto& m) { return fills(m.box, x, y); }))
            continue;
          ++left;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      EXPECT_EQ(left, 0u) << where << ": \"" << kItems[i].value << "\" leaves " << left
                          << " inked pixels in " << x0 << "," << y0 << " to " << x1 << "," << y1
                          << "; read " << read;
    }

    const auto png = scratch / "redacted.png";
    ASSERT_TRUE(vx_core::png::write_file(png, img));
    // coreutils' timeout bounds the wait on the child.
    const auto run = vx_test::run_tool(
        "/usr/bin/timeout", {"60", tesseract->string(), png.string(), "stdout", "--psm", "6"});
    ASSERT_EQ(run.exit_code, 0) << where << ": " << run.err;
    const std::u32string seen = letters(run.out);
    for (const Item& item : kItems) {
      const std::u32string value = letters(item.value);
      for (std::size_t k = 0; k + 4 <= value.size(); ++k)
        if (seen.find(value.substr(k, 4)) != std::u32string::npos) {
          ADD_FAILURE() << where << ": tesseract still reads part of \"" << item.value << "\" in \""
                        << run.out << "\"";
          break;
        }
    }
  }
}

}  // namespace
}  // namespace vx_ocr_test
