// Full stops and commas in small text, read by the bundled models: the two differ by a pixel or
// two of tail, which recognition alone misjudges at 9 px ("example.com" read as "example,com"
// hides an address from Smart Redact).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "drawn_text.hpp"
#include "ocr/inference.hpp"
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
          const auto drawn = draw_text(runs, {family, size}, 100,
                                       static_cast<std::uint32_t>(40 + 6 * size), ground, ink);
          const auto lines = engine.recognize(drawn.image);
          ASSERT_TRUE(lines) << lines.error().display();
          const std::string where =
              std::string(family) + " " + std::to_string(static_cast<int>(size)) + " px " +
              (light ? "light" : "dark") + " shifted by " + std::to_string(shift) + ": read " +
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

// The rule on drawn blocks: an "a" and a "b" standing on row 17, a mark between them read as a
// full stop or a comma. The mark's ink decides where it tells; a tall crop is left as read. A
// colon's or semicolon's upper dot is no mark: its ink does not reach the baseline.
TEST(SettleMarks, ReadsTheMarkFromItsInk) {
  struct Case {
    const char* what;
    bool tail;      // the mark's ink runs two rows below the baseline
    bool under;     // ink of the next line stands under the mark, below the crop
    bool upper;     // a dot above the mark, as a colon or a semicolon has
    char32_t read;  // what recognition read
    int crop_bottom;
    char32_t want;
  };
  const Case cases[] = {
      {"a full stop read as a comma", false, false, false, U',', 20, U'.'},
      {"a comma read as a full stop", true, false, false, U'.', 20, U','},
      {"a full stop read right", false, false, false, U'.', 20, U'.'},
      {"a comma read right", true, false, false, U',', 20, U','},
      {"a colon read as a semicolon", false, false, true, U';', 20, U':'},
      {"a semicolon read as a colon", true, false, true, U':', 20, U';'},
      {"a full stop over the next line's ink", false, true, false, U',', 20, U'.'},
      {"large text is left as read", false, false, false, U',', 30, U','},
  };
  for (const Case& c : cases) {
    cv::Mat grey(40, 60, CV_8U, cv::Scalar(250));
    grey(cv::Range(12, 18), cv::Range(10, 15)).setTo(30);  // a
    grey(cv::Range(9, 18), cv::Range(22, 27)).setTo(30);   // b
    grey(cv::Range(16, 18), cv::Range(17, 19)).setTo(30);  // the mark's dot
    if (c.tail) grey(cv::Range(18, 20), cv::Range(17, 18)).setTo(30);
    if (c.under) grey(cv::Range(22, 24), cv::Range(16, 19)).setTo(30);
    if (c.upper) grey(cv::Range(13, 15), cv::Range(17, 19)).setTo(30);
    std::vector<vx_ocr::RecognizedChar> chars{{U'a', 10, 8, 15, c.crop_bottom},
                                              {c.read, 16, 8, 19, c.crop_bottom},
                                              {U'b', 22, 8, 27, c.crop_bottom}};
    vx_ocr::inference::settle_marks(chars, grey, 8, 8, 30, c.crop_bottom);
    EXPECT_EQ(chars[1].ch, c.want) << c.what;
  }
}

}  // namespace
}  // namespace vx_ocr_test
