/*
 * Exercises the OCR path from an image to lines of words with boxes, then helper stages on their
 * own. The engine tests generate detection and recognition models in a scratch directory, draw
 * text in the stripe font those models read, and compare the result with positions worked out from
 * the font's cell sizes. The later tests hand made-up pixels, characters or boxes to functions of
 * the engine namespace, so that the expected values can be worked out by hand. One test uses an
 * environment variable and an engine shared across the process, while the other engines belong to
 * the test that makes them.
 */
#include "ocr/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "models_fixture.hpp"
#include "ocr/inference.hpp"
#include "ocr/tiles.hpp"
#include "support/tools.hpp"

namespace vx_ocr {
namespace {

using vx_core::Rgba8;
using vx_core::RgbaImage;
using vx_ocr_test::draw_text;
using vx_ocr_test::kBoxHeight;
using vx_ocr_test::kBoxMargin;
using vx_ocr_test::kGlyphHeight;
using vx_ocr_test::kGlyphPx;
using vx_ocr_test::word_width;

constexpr Rgba8 kWhite{255, 255, 255, 255};
constexpr Rgba8 kBlack{0, 0, 0, 255};

// Writes both models into `dir` and loads them from there. The size is the detection model's
// input, height before width, the reverse of RgbaImage's order; zeros leave the model without
// fixed dimensions. The scratch directory has to exist before the call, so tests declare it ahead
// of the engine.
OcrEngine engine_in(const std::filesystem::path& dir, int height = 800, int width = 600) {
  vx_ocr_test::make_models(dir, height, width);
  auto engine = OcrEngine::from_models_dir(dir);
  EXPECT_TRUE(engine) << engine.error().display();
  return std::move(*engine);
}

// Keeps the engine's order, so comparing the result with a list checks reading order as well as
// the text.
std::vector<std::string> texts(const std::vector<OcrLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(OcrEngine, StripeFontReadsBackTextWordsAndBoxes) {
  vx_test::ScratchDir dir;
  // The model input is wider and taller than the 1200 × 300 image, which keeps the expected boxes
  // in plain image coordinates.
  const OcrEngine engine = engine_in(dir.path(), 800, 1280);
  // A transparent background is read as white.
  RgbaImage img(1200, 300, Rgba8{0, 0, 0, 0});
  draw_text(img, 32, 40, "user@mail.com x=1");
  // Lower but further left: reading order, not detection order, puts it second.
  draw_text(img, 16, 160, "Aa ll (#)");
  const auto lines = engine.recognize(img);
  ASSERT_TRUE(lines) << lines.error().display();
  ASSERT_EQ(texts(*lines), (std::vector<std::string>{"user@mail.com x=1", "Aa ll (#)"}));

  const auto& first = (*lines)[0];
  ASSERT_EQ(first.words.size(), 2u);
  // A word's box starts at the x it was drawn at and covers its 13 characters, while vertically it
  // reaches kBoxMargin above the glyphs.
  EXPECT_EQ(first.words[0],
            (OcrWord{"user@mail.com", {32, 40 - kBoxMargin, float(word_width(13)), kBoxHeight}}));
  // The second word starts 14 cells in: 13 for the address and one for the space.
  const float second_x = 32 + 14 * kGlyphPx;
  EXPECT_EQ(first.words[1],
            (OcrWord{"x=1", {second_x, 40 - kBoxMargin, float(word_width(3)), kBoxHeight}}));
  // The line's box spans its words, from the left edge of the first to the right edge of the last,
  // so the space between them is included.
  EXPECT_EQ(first.box,
            (Rect{32, 40 - kBoxMargin, second_x + float(word_width(3)) - 32, kBoxHeight}));
  const auto& second = (*lines)[1];
  ASSERT_EQ(second.words.size(), 3u);
  // "ll" follows "Aa" and a space, hence the offset of three cells from x = 16.
  EXPECT_EQ(
      second.words[1],
      (OcrWord{"ll", {16 + 3 * kGlyphPx, 160 - kBoxMargin, float(word_width(2)), kBoxHeight}}));
}

// Reads dark and light text from one image, then turns inversion off to show that the light line
// depends on it.
TEST(OcrEngine, LightTextOnDarkBarIsInverted) {
  vx_test::ScratchDir dir;
  const OcrEngine engine = engine_in(dir.path(), 800, 1280);
  RgbaImage img(1000, 300, kWhite);
  draw_text(img, 64, 40, "dark on white");
  // A navy bar, two cells wider than its text on each side and 24 pixels taller above and below.
  const std::uint32_t bar_x = 96, bar_y = 130, bar_w = 128 + 7 * kGlyphPx, bar_h = 80;
  for (std::uint32_t y = bar_y; y < bar_y + bar_h; ++y)
    for (std::uint32_t x = bar_x; x < bar_x + bar_w; ++x) img.set_pixel(x, y, vx_ocr_test::kNavy);
  // The offsets of 64 and 24 match the bar's extra width and height, which centres the text and
  // leaves a dark border all round it.
  const std::uint32_t text_x = bar_x + 64, text_y = bar_y + 24;
  draw_text(img, text_x, text_y, "Pay $70", kWhite);
  // A grey column before the first glyph, too faint for detection and so outside the inverted
  // rectangle, as a glyph's smoothed edge is: the word's box holds it all the same.
  for (std::uint32_t y = text_y; y < text_y + kGlyphHeight; ++y)
    for (std::uint32_t x = text_x - vx_ocr_test::kColumnPx; x < text_x; ++x)
      img.set_pixel(x, y, {150, 150, 150, 255});
  const auto lines = engine.recognize(img);
  ASSERT_TRUE(lines) << lines.error().display();
  EXPECT_EQ(texts(*lines), (std::vector<std::string>{"dark on white", "Pay $70"}));
  ASSERT_EQ(lines->size(), 2u);
  // Only the left edge moves, by the width of the faint column. The width grows by the same
  // amount, so the right edge stays at the end of "Pay".
  EXPECT_EQ((*lines)[1].words[0].box,
            (Rect{float(text_x - vx_ocr_test::kColumnPx), float(text_y - kBoxMargin),
                  float(word_width(3) + vx_ocr_test::kColumnPx), kBoxHeight}));

  // Same models and same image, with only the setting changed. The dark line must still be read,
  // which shows that the missing one is lost to the setting and not to a broken engine.
  OcrEngineConfig plain;
  plain.invert_light_text = false;
  const auto no_inversion =
      OcrEngine::make(dir / "text-detection.onnx", dir / "text-recognition.onnx", plain);
  ASSERT_TRUE(no_inversion);
  const auto unread = no_inversion->recognize(img);
  ASSERT_TRUE(unread);
  EXPECT_EQ(texts(*unread), (std::vector<std::string>{"dark on white"}));
}

TEST(OcrEngine, HugeImageIsDownscaledTiledAndScaledBack) {
  vx_test::ScratchDir dir;
  vx_ocr_test::make_models(dir.path(), 1000, 1000);
  // Text of 32 pixels counts as large enough, so the tiles are the model input itself and
  // detection within them is exact.
  OcrEngineConfig config;
  config.min_text_height = 40;
  const auto made =
      OcrEngine::make(dir / "text-detection.onnx", dir / "text-recognition.onnx", config);
  ASSERT_TRUE(made) << made.error().display();
  const OcrEngine& engine = *made;
  // 48 million pixels exceed the limit, so the sides shrink by the root of 25/48, about 0.722. The
  // result is still far larger than the 1000 × 1000 model input and has to be read in tiles.
  RgbaImage img(8000, 6000, kWhite);
  // 25,000,000 of 48,000,000 pixels: 5774 × 4330, boxes scaled back by 8000 / 5774.
  const double back = 8000.0 / 5774.0;
  struct Placed {
    std::string text;
    double x, y;
  };
  std::vector<Placed> placed;
  const std::string letters = "ABCDEFGHIJKL";
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // Four letters to a row, in three rows: "F", at index 5, lands at 900 + 700 = 1600 and 1200 +
    // 500 = 1700. The wide pitch makes each letter a line of its own, and placing them in reading
    // order lets lines be compared by index below.
    const double x = 900 + double(i % 4) * 700;
    const double y = 1200 + double(i / 4) * 500;
    placed.push_back({std::string(1, letters[i]), x, y});
    // Drawn enlarged by `back`, so that downscaling brings the glyphs to about the size the models
    // are made to read.
    draw_text(img, x, y, placed.back().text, kBlack, back);
  }
  const auto lines = engine.recognize(img);
  ASSERT_TRUE(lines) << lines.error().display();
  // A letter missed, or reported twice from different tiles, would change the count. This has to
  // stop the test, since the loop indexes both lists together.
  ASSERT_EQ(lines->size(), placed.size()) << ::testing::PrintToString(texts(*lines));
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const auto& line = (*lines)[i];
    EXPECT_EQ(line.text, placed[i].text);
    const Rect& b = line.box;
    // Three pixels of the downscaled image, about 4.2 pixels in the original.
    const double tol = 3 * back;
    EXPECT_NEAR(b.x, placed[i].x, tol) << line.text;
    EXPECT_NEAR(b.y, placed[i].y - kBoxMargin * back, tol) << line.text;
    EXPECT_NEAR(b.w, word_width(1, back), tol) << line.text;
    // The box is the ink grown by half its height, so the ink's error grows by half too.
    EXPECT_NEAR(b.h, kBoxHeight * back, 1.5 * tol) << line.text;
  }
}

// A model with fixed input dimensions dictates the detection size, and one without them gets 800 ×
// 600. The symbolic model must also run at that size, not merely report it.
TEST(OcrEngine, DetectionInputShapeFromTheModel) {
  vx_test::ScratchDir dir;
  const OcrEngine fixed = engine_in(dir.path(), 320, 480);
  EXPECT_EQ(fixed.detection_input_height(), 320u);
  EXPECT_EQ(fixed.detection_input_width(), 480u);

  vx_test::ScratchDir sym;
  const OcrEngine symbolic = engine_in(sym.path(), 0, 0);
  EXPECT_EQ(symbolic.detection_input_height(), 800u);
  EXPECT_EQ(symbolic.detection_input_width(), 600u);
  RgbaImage img(500, 100, kWhite);
  draw_text(img, 32, 32, "ok");
  const auto lines = symbolic.recognize(img);
  ASSERT_TRUE(lines) << lines.error().display();
  EXPECT_EQ(texts(*lines), (std::vector<std::string>{"ok"}));
}

// The detection model may say how much its bands grow into the crop that recognition reads:
// the stripe font reads back only with the growth it was made for, and a growth out of range
// or not a number refuses the models.
TEST(OcrEngine, BandGrowthFromTheDetectionModel) {
  // A non-null `refusal` means that creation itself must fail with that text, and `reads_back` is
  // then not looked at. Otherwise the engine must load, and `reads_back` says whether "ok" comes
  // back intact.
  const struct {
    const char* growth;  // nullptr: no such metadata
    bool reads_back;
    const char* refusal;
  } cases[] = {
      {nullptr, true, nullptr},
      {"1.5", true, nullptr},
      {"1.3", false, nullptr},
      {"0.9", false, "the detection model's band growth 0.9 is outside 1 to 3"},
      {"7", false, "the detection model's band growth 7 is outside 1 to 3"},
      {"wide", false, "the detection model's \"vantelorix.band_growth\" is not a number"},
  };
  RgbaImage img(500, 100, kWhite);
  draw_text(img, 32, 32, "ok");
  for (const auto& c : cases) {
    vx_test::ScratchDir dir;
    std::vector<std::string> options = {"--height", "800", "--width", "600"};
    // With a null growth the option is left out altogether, so the model carries no such metadata
    // and the engine's default has to suit the stripe font.
    if (c.growth != nullptr) options.insert(options.end(), {"--band-growth", c.growth});
    vx_ocr_test::make_model(dir / "text-detection.onnx", "det", options);
    vx_ocr_test::make_model(dir / "text-recognition.onnx", "rec");
    const auto engine = OcrEngine::from_models_dir(dir.path());
    const std::string label = c.growth != nullptr ? c.growth : "none";
    if (c.refusal != nullptr) {
      ASSERT_FALSE(engine) << label;
      EXPECT_NE(engine.error().display().find(c.refusal), std::string::npos)
          << engine.error().display();
      continue;
    }
    ASSERT_TRUE(engine) << label << ": " << engine.error().display();
    const auto lines = engine->recognize(img);
    ASSERT_TRUE(lines) << lines.error().display();
    // Compares for equality with the expectation, so the 1.3 case fails if the text does read
    // back: the growth must really reach the crop.
    EXPECT_EQ(texts(*lines) == std::vector<std::string>{"ok"}, c.reads_back)
        << label << ": " << ::testing::PrintToString(texts(*lines));
  }
}

// Nothing to read is a success with an empty list, not an error, both for an image with no width
// and for one with pixels but no text.
TEST(OcrEngine, EmptyAndBlankImages) {
  vx_test::ScratchDir dir;
  const OcrEngine engine = engine_in(dir.path());
  const auto none = engine.recognize(RgbaImage(0, 100));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  const auto blank = engine.recognize(RgbaImage(300, 200, kWhite));
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
}

// Models that don't fit must be refused when the engine is made, before an image is read. The
// alphabet given here runs from space to "?" and goes straight on to "A", so "@", U+0040, is the
// first character it lacks and the one the error names.
TEST(OcrEngine, CreationChecksTheRecognitionModel) {
  vx_test::ScratchDir dir;
  vx_ocr_test::make_model(dir / "det.onnx", "det");
  vx_ocr_test::make_model(dir / "few.onnx", "rec", {"--drop-classes", "1"});
  vx_ocr_test::make_model(dir / "no-at.onnx", "rec",
                          {"--meta-alphabet", " !\"#$%&'()*+,-./0123456789:;<=>?ABC"});
  const auto few = OcrEngine::make(dir / "det.onnx", dir / "few.onnx", {});
  ASSERT_FALSE(few);
  // rfind with position 0 can match only at the start, so this checks the beginning of the message
  // and leaves the rest free.
  EXPECT_EQ(few.error().display().rfind("failed to initialise OCR engine: the recognition model "
                                        "gives 95 classes",
                                        0),
            0u)
      << few.error().display();
  const auto no_at = OcrEngine::make(dir / "det.onnx", dir / "no-at.onnx", {});
  ASSERT_FALSE(no_at);
  EXPECT_NE(no_at.error().display().find("lacks the character U+0040"), std::string::npos)
      << no_at.error().display();
  const auto missing = OcrEngine::make(dir / "det.onnx", dir / "none.onnx", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("failed to load OCR model ", 0), 0u);
}

// The model passes the probe made at creation, so the fault first appears while reading a longer
// line. It must come back as an error naming the stage, not as an exception out of recognize().
TEST(OcrEngine, FaultInsideTheLibraryBecomesAStageError) {
  vx_test::ScratchDir dir;
  vx_ocr_test::make_model(dir / "det.onnx", "det", {"--width", "1280"});
  // Its output only fits a crop of exactly four steps, the size of the creation probe.
  vx_ocr_test::make_model(dir / "rec.onnx", "rec-fixed-steps");
  const auto engine = OcrEngine::make(dir / "det.onnx", dir / "rec.onnx", {});
  ASSERT_TRUE(engine) << engine.error().display();
  RgbaImage img(1000, 100, kWhite);
  draw_text(img, 32, 32, "longer than four");
  const auto r = engine->recognize(img);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display().rfind("OCR text recognition failed: ", 0), 0u)
      << r.error().display();
}

TEST(GuardStage, FaultsBecomeErrorsAndResultsPassThrough) {
  // An OpenCV exception's what() also carries the library version and source position. The message
  // expected below holds only the description, so the guard has to treat this exception type apart
  // from others.
  const auto fault = engine::guard_stage<int>("text detection", []() -> vx::Result<int> {
    CV_Error(cv::Error::StsBadArg, "tensor shapes differ");
  });
  ASSERT_FALSE(fault);
  EXPECT_EQ(fault.error().display(), "OCR text detection failed: tensor shapes differ");
  // An exception with an empty message still has to give a readable error, so a fixed phrase takes
  // its place.
  const auto mute = engine::guard_stage<int>(
      "preprocessing", []() -> vx::Result<int> { throw std::runtime_error(""); });
  EXPECT_EQ(mute.error().display(), "OCR preprocessing failed: unknown panic");
  // An error the stage returns itself passes through unchanged, without the "OCR ... failed"
  // prefix that thrown faults get.
  const auto own = engine::guard_stage<int>("layout analysis",
                                            []() -> vx::Result<int> { return vx::fail("mine"); });
  EXPECT_EQ(own.error().display(), "mine");
  EXPECT_EQ(*engine::guard_stage<int>("x", []() -> vx::Result<int> { return 7; }), 7);
}

// The first call fails on an empty directory, and the same call succeeds once the models are
// there, so a failure must not be remembered. The test needs a process in which the shared engine
// has not been built yet, or the first call would not fail.
TEST(SharedEngine, BuiltOnceAndRetriedAfterAFailure) {
  vx_test::ScratchDir dir;
  ::setenv("VANTELORIX_OCR_MODELS", dir.path().c_str(), 1);
  const auto missing = shared_ocr_engine();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "OCR models not found in " + dir.path().string() +
                ". Download them first with vx_ocr::models::download_models() (about 12 MB, "
                "one-time).");
  vx_ocr_test::make_models(dir.path());
  std::vector<std::shared_ptr<const OcrEngine>> got(6);
  {
    // Leaving the block joins the threads. That makes the slots safe to read and destroys each
    // worker's own result, which would otherwise add to the use count checked below. Each thread
    // writes only its own slot, so no lock is needed.
    std::vector<std::jthread> workers;
    for (auto& slot : got)
      workers.emplace_back([&slot] {
        if (auto e = shared_ocr_engine()) slot = *e;
      });
  }
  ASSERT_TRUE(got[0]);
  // Equal pointers show that the racing callers got one engine and did not build one each.
  for (const auto& e : got) EXPECT_EQ(e, got[0]);
  // The cell and the six copies.
  EXPECT_EQ(got[0].use_count(), 7);
  ::unsetenv("VANTELORIX_OCR_MODELS");
}

TEST(Downscale, TriangleFilterAndFlattening) {
  // 4 × 1 to 2 × 1: taps 0.75, 0.75, 0.25 and 0.25, 0.75, 0.75, normalised.
  const std::vector<std::uint8_t> row = {0,   0,   0,   255, 0,   0,   0,   255,
                                         255, 255, 255, 255, 255, 255, 255, 255};
  const auto small = engine::downscale_rgba(row, 4, 1, 2, 1);
  // The red values are 0, 0, 255, 255. The first output is 0.25 × 255 / 1.75 = 36.4, and the
  // second is 1.5 × 255 / 1.75 = 218.6, which rounds to 219.
  EXPECT_EQ(small, (std::vector<std::uint8_t>{36, 36, 36, 255, 219, 219, 219, 255}));
  const std::vector<std::uint8_t> column = {0, 10, 20, 255, 100, 110, 120, 255, 200, 210, 220, 255};
  // 1 × 3 to 1 × 2 runs the rows: r = 1.5, centres 0.75 and 2.25, taps 5/6, 1/2, 0 and 0, 1/2,
  // 5/6.
  const auto rows = engine::downscale_rgba(column, 1, 3, 1, 2);
  // For red, 0, 100 and 200 give 50 / (4/3) = 37.5 and 216.7 / (4/3) = 162.5. Both are rounded up,
  // to 38 and 163.
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{38, 48, 58, 255, 163, 173, 183, 255}));

  const std::vector<std::uint8_t> rgba = {0, 200, 255, 128, 9, 9, 9, 0, 1, 2, 3, 255};
  // Alpha is dropped, so 12 bytes become 9. At alpha 128, a value of 200 becomes (200 × 128 + 255
  // × 127) / 255 = 227.4, cut to 227; alpha 0 gives white whatever the colour, and 255 leaves the
  // pixel as it is.
  EXPECT_EQ(engine::flatten_over_white(rgba),
            (std::vector<std::uint8_t>{127, 227, 255, 255, 255, 255, 1, 2, 3}));
}

// Characters carry left, top, right and bottom edges, while words carry x, y, width and height.
// Leading and doubled spaces must not produce empty words.
TEST(LineWords, SplitScaleClampAndDrop) {
  const std::vector<RecognizedChar> chars = {
      {U' ', 0, 0, 5, 10},   {U'a', 10, 2, 20, 12}, {U'b', 20, 1, 30, 12},
      {U' ', 30, 0, 40, 12}, {U' ', 40, 0, 50, 12}, {U'\u00e9', 50, 0, 70, 12},
      {U' ', 70, 0, 80, 12}, {U'z', 95, 0, 99, 12},
  };
  const auto plain = engine::line_words(chars, 1.0f, 100, 100);
  ASSERT_EQ(plain.size(), 3u);
  // The box is the union of its characters: "b" starts one pixel higher than "a", so the top is 1
  // and the height 12 - 1 = 11.
  EXPECT_EQ(plain[0], (OcrWord{"ab", {10, 1, 20, 11}}));
  EXPECT_EQ(plain[1], (OcrWord{"\xc3\xa9", {50, 0, 20, 12}}));
  EXPECT_EQ(plain[2], (OcrWord{"z", {95, 0, 4, 12}}));
  // Scaled back by 1.5: "é" is cut at the right edge and "z" falls past it and is dropped.
  const auto scaled = engine::line_words(chars, 1.5f, 100, 100);
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_EQ(scaled[0], (OcrWord{"ab", {15, 1.5f, 30, 16.5f}}));
  // The right edge would be 70 × 1.5 = 105, and is cut to 100, leaving a width of 25. "z" would
  // start at 142.5, outside the image.
  EXPECT_EQ(scaled[1], (OcrWord{"\xc3\xa9", {75, 0, 25, 18}}));
}

TEST(SplitAtWideGaps, TwiceTheMeanCharacterWidth) {
  using Texts = std::vector<std::vector<std::string>>;
  // Reduces the runs to their texts, since only the grouping is under test. The accented literals
  // below are broken after the escape because a following "e" would be read as another hex digit.
  auto split = [](std::vector<OcrWord> words) {
    Texts out;
    for (const auto& run : engine::split_at_wide_gaps(std::move(words))) {
      out.emplace_back();
      for (const auto& w : run) out.back().push_back(w.text);
    }
    return out;
  };
  EXPECT_TRUE(split({}).empty());
  // 100 pixels over 10 characters: gaps up to 20 are word spaces.
  EXPECT_EQ(split({{"Name:", {0, 0, 50, 20}}, {"Alice", {70, 0, 50, 20}}}),
            (Texts{{"Name:", "Alice"}}));
  // The gap is 70.5 - 50 = 20.5, just over the limit, where the 20 above still joined the words:
  // the limit itself counts as a word space.
  EXPECT_EQ(split({{"Name:", {0, 0, 50, 20}}, {"Alice", {70.5f, 0, 50, 20}}}),
            (Texts{{"Name:"}, {"Alice"}}));
  // Characters, not bytes: 60 pixels over 6 characters (8 bytes) allow a gap of 20.
  EXPECT_EQ(split({{"N\xc3\xa9"
                    "e",
                    {0, 0, 30, 20}},
                   {"Zo\xc3\xab", {48, 0, 30, 20}},
                   {"x", {200, 0, 10, 20}}}),
            (Texts{{"N\xc3\xa9"
                    "e",
                    "Zo\xc3\xab"},
                   {"x"}}));
}

// Runs part where the ink leaves a wide gap; the faint rims only widen the boxes.
TEST(LineRuns, RimsCoverButDoNotSpace) {
  // Ink of 100 pixels over 10 characters: a gap of 21 is wide, and stays so though the rims
  // bring the boxes within 17 of each other (and their widths to 52 and 53).
  std::vector<RecognizedChar> chars;
  for (int i = 0; i < 11; ++i) {
    // The letters before the space fill 0 to 50. Those after it start at 11 + 60 = 71, which
    // leaves the gap of 21, and end at 121.
    const int left = i < 5 ? 10 * i : 11 + 10 * i;
    chars.push_back({i == 5 ? U' ' : static_cast<char32_t>(U'a' + i), i == 5 ? 50 : left, 0,
                     i == 5 ? 71 : left + 10, 20});
  }
  chars[0].rim_left = 1, chars[4].rim_right = 2, chars[6].rim_left = 2, chars[10].rim_right = 1;
  const auto runs = engine::line_runs(chars, 1.0f, 200, 100);
  ASSERT_EQ(runs.size(), 2u);
  // The left rim would reach -1 and is clamped to the image, so the box runs from 0 to 50 + 2.
  // Measured on boxes, the gap of 17 would be under twice the mean width of 10.5, and the runs
  // would wrongly stay joined.
  EXPECT_EQ(runs[0], (std::vector<OcrWord>{{"abcde", {0, 0, 52, 20}}}));
  EXPECT_EQ(runs[1], (std::vector<OcrWord>{{"ghijk", {69, 0, 53, 20}}}));
}

// Drawn text has sharp edges but no grain, so it must measure exactly zero, while real grain must
// come out near its deviation even with text in front of it.
TEST(NoiseLevel, GrainReadsAsItsDeviationDrawnScreensAsNone) {
  struct Case {
    const char* what;
    double sigma;
    bool text;
    float lo, hi;
  };
  const Case cases[] = {
      {"flat", 0, false, 0, 0},
      {"text", 0, true, 0, 0},
      {"grain 3", 3, false, 2.2f, 3.8f},
      {"grain 8 behind text", 8, true, 6.5f, 9.5f},
  };
  for (const auto& c : cases) {
    RgbaImage img(400, 200, {128, 128, 128, 255});
    if (c.text)
      for (int row = 0; row < 4; ++row) draw_text(img, 10, 10 + 45 * row, "Grain and text");
    // Noise of a known deviation: the sum of twelve uniform values less six is nearly normal.
    std::uint64_t state = 12345;
    // A fixed seed and integer generator make the noise the same on every run. The top 53 bits, as
    // many as a double's mantissa holds, give a value from 0 up to but not including 1.
    auto uniform = [&] {
      state = state * 6364136223846793005u + 1442695040888963407u;
      return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
    };
    for (std::uint32_t y = 0; y < img.height(); ++y)
      for (std::uint32_t x = 0; x < img.width(); ++x) {
        double n = -6;
        for (int k = 0; k < 12; ++k) n += uniform();
        const Rgba8 p = img.pixel(x, y);
        // On the 128 ground the noise is at most 8 × 6 = 48 either way, so clamping matters only
        // where text has changed the pixel. Adding 0.5 before the cast rounds to nearest, and
        // 255.5 still truncates to 255.
        const auto v = static_cast<std::uint8_t>(std::clamp(p.r + c.sigma * n, 0.0, 255.0) + 0.5);
        img.set_pixel(x, y, {v, v, v, 255});
      }
    const auto rgb = engine::flatten_over_white(img.bytes());
    const float level = engine::noise_level({rgb, img.width(), img.height()});
    EXPECT_GE(level, c.lo) << c.what;
    EXPECT_LE(level, c.hi) << c.what;
  }
  // Too small to filter.
  const std::vector<std::uint8_t> tiny(2 * 2 * 3, 7);
  EXPECT_EQ(engine::noise_level({tiny, 2, 2}), 0.0f);
}

// After outer spaces are dropped, one or two characters without a letter or digit are noise, as is
// nothing at all, but three dashes are kept. Letters and digits aren't limited to ASCII: "é", an
// Arabic-Indic digit and a Roman numeral sign all count.
TEST(NoiseLine, Table) {
  struct Case {
    const char* text;
    bool noise;
  };
  const Case cases[] = {
      {"", true},
      {"  ", true},
      {"|", true},
      {"--", true},
      {"\xe2\x80\xa2", true},
      {" | ", true},
      {"a.", false},
      {"7", false},
      {"ab", false},
      {"---", false},
      {"\xc3\xa9", false},
      {"\xd9\xa3", false},
      {" -- ", true},
      {"\xe2\x85\xa0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::is_noise_line(c.text), c.noise) << c.text;
}

TEST(LightText, OnlyDarkBordersWithBrighterInsides) {
  // 8 × 4 image: black with a white middle; a second box one pixel high.
  std::vector<std::uint8_t> rgb(8 * 4 * 3, 0);
  for (std::uint32_t y = 1; y < 3; ++y)
    for (std::uint32_t x = 2; x < 6; ++x)
      for (int c = 0; c < 3; ++c) rgb[(y * 8 + x) * 3 + c] = 255;
  // A rectangle here is its centre, an up direction and its width and height, so {4, 2, 0, -1, 8,
  // 4} covers the whole image.
  const RgbView view{rgb, 8, 4};
  const std::vector<std::vector<OrientedRect>> lines = {
      {{4, 2, 0, -1, 8, 4}},
      {{4, 0.5f, 0, -1, 8, 1}},
      {},
      // Dark border and dark inside: not light text.
      {{7, 2, 0, -1, 2, 4}},
  };
  // Only the first line qualifies. The second is too thin to have an inside, the third has no
  // words, and the fourth covers columns 6 and 7, which are black throughout.
  EXPECT_EQ(engine::find_light_text_lines(view, lines),
            (std::vector<engine::PixelBox>{{0, 0, 8, 4}}));
  // One byte per pixel, row by row: index 10 is row 1, column 2, the first white pixel. Masked
  // pixels are inverted, while their unmasked neighbours 1 and 11 keep their grey.
  std::vector<std::uint8_t> mask(32, 0);
  mask[0] = 1;
  mask[10] = 1;
  const auto grey = engine::grey_with_inversion(view, mask);
  EXPECT_EQ(grey[0], 255);
  EXPECT_EQ(grey[10], 0);
  EXPECT_EQ(grey[11], 255);
  EXPECT_EQ(grey[1], 0);

  // The border level must be below 170: a grey bar just under it is read inverted, one just
  // over it is not.
  for (const auto& [level, marked] : {std::pair{168, true}, std::pair{172, false}}) {
    // The inside stays at 255 for both levels, well above the border, so only the border level can
    // decide the outcome.
    std::vector<std::uint8_t> bar(8 * 4 * 3, static_cast<std::uint8_t>(level));
    for (std::uint32_t y = 1; y < 3; ++y)
      for (std::uint32_t x = 2; x < 6; ++x)
        for (int c = 0; c < 3; ++c) bar[(y * 8 + x) * 3 + c] = 255;
    const std::vector<std::vector<OrientedRect>> line = {{{4, 2, 0, -1, 8, 4}}};
    EXPECT_EQ(engine::find_light_text_lines({bar, 8, 4}, line).size(), marked ? 1u : 0u) << level;
  }
}

}  // namespace
}  // namespace vx_ocr
