// Full stops and commas in small text, read by the bundled models: the two differ by a pixel or
// two of tail, which recognition alone misjudges at 9 px ("example.com" read as "example,com"
// hides an address from Smart Redact).

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "drawn_text.hpp"
#include "text_score.hpp"
#include "trained_engine.hpp"

namespace vx_ocr_test {
namespace {

// "a.b" over "a,b" in UI fonts at 9 to 12 px, dark on light and light on dark, at fractional
// positions: each line reads its own mark and not the other, whatever its letters read.
TEST(TrainedModels, FullStopsAndCommasAreToldApartByTheirInk) {
  const auto engine = trained_engine();
  for (const char* family : {"DejaVu Sans", "Inter", "DejaVu Sans Mono"})
    for (const float size : {9.0f, 10.0f, 11.0f, 12.0f})
      for (const bool light : {false, true})
        for (const float shift : {0.0f, 0.3f, 0.6f}) {
          const std::array<TextRun, 2> runs{
              TextRun{"a.b", 20.3f + shift, 20.0f + shift},
              TextRun{"a,b", 20.3f + shift, 20.0f + shift + 3 * size}};
          const vx_core::Rgba8 ground =
              light ? vx_core::Rgba8{32, 33, 36, 255} : vx_core::Rgba8{250, 250, 250, 255};
          const vx_core::Rgba8 ink =
              light ? vx_core::Rgba8{232, 234, 237, 255} : vx_core::Rgba8{32, 33, 36, 255};
          const auto drawn = draw_text(runs, {family, size}, 100, 40 + 6 * size, ground, ink);
          const auto lines = engine.recognize(drawn.image);
          ASSERT_TRUE(lines) << lines.error().display();
          const std::string where = std::string(family) + " " + std::to_string(int(size)) + " px " +
                                    (light ? "light" : "dark") + " shifted by " +
                                    std::to_string(shift) + ": read " +
                                    ::testing::PrintToString(line_texts(*lines));
          ASSERT_EQ(lines->size(), 2u) << where;
          EXPECT_TRUE((*lines)[0].text.find('.') != std::string::npos &&
                      (*lines)[0].text.find(',') == std::string::npos)
              << where;
          EXPECT_TRUE((*lines)[1].text.find(',') != std::string::npos &&
                      (*lines)[1].text.find('.') == std::string::npos)
              << where;
        }
}

}  // namespace
}  // namespace vx_ocr_test
