#include "ocr/inference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/png.hpp"
#include "ocr/convnet.hpp"
#include "ocr/models.hpp"

namespace vx_ocr::inference {
namespace {

TEST(CtcGreedy, RepeatsMergeUnlessABlankPartsThem) {
  // Best class per step: 1 1 0 1 2 2 0 0 2; class 2 ties class 1 at step 8 and the first wins.
  const std::vector<int> best = {1, 1, 0, 1, 2, 2, 0, 0, 2};
  const int classes = 3, steps = static_cast<int>(best.size());
  std::vector<float> scores(std::size_t(classes) * steps, 0.0f);
  for (int t = 0; t < steps; ++t) scores[std::size_t(best[t]) * steps + t] = 1.0f;
  scores[std::size_t(2) * steps + 8] = 1.0f;
  scores[std::size_t(1) * steps + 8] = 1.0f;
  EXPECT_EQ(ctc_greedy(scores, classes, steps),
            (std::vector<CtcRun>{{1, 0, 1}, {1, 3, 3}, {2, 4, 5}, {1, 8, 8}}));
  EXPECT_TRUE(ctc_greedy({}, classes, 0).empty());
}

OrientedRect upright(float x, float y, float w, float h) {
  return {x + w / 2, y + h / 2, 0, -1, w, h};
}

// The lines as the left edges of their rectangles.
std::vector<std::vector<float>> lefts(const std::vector<Line>& lines) {
  std::vector<std::vector<float>> out;
  for (const Line& line : lines) {
    out.emplace_back();
    for (const OrientedRect& r : line) out.back().push_back(r.bounding_box().x);
  }
  return out;
}

TEST(FindLines, WordGapsJoinGuttersAndWiderGapsSplit) {
  using Lefts = std::vector<std::vector<float>>;
  // Alone in their row, words 20 high join across a gap of up to 2.5 heights.
  EXPECT_EQ(lefts(Engine::find_lines(std::vector{upright(0, 0, 60, 20), upright(110, 0, 60, 20)})),
            (Lefts{{0, 110}}));
  EXPECT_EQ(lefts(Engine::find_lines(std::vector{upright(0, 0, 60, 20), upright(111, 0, 60, 20)})),
            (Lefts{{0}, {111}}));
  // Word 2 could continue both lines (word 1 sits too low to join word 0): the nearer one on
  // its left takes it.
  EXPECT_EQ(lefts(Engine::find_lines(std::vector{upright(0, 0, 40, 20), upright(45, 12, 30, 20),
                                                 upright(85, 6, 30, 20)})),
            (Lefts{{0}, {45, 85}}));

  // Two columns of four rows, 20 apart: a gutter, so each row of each column is a line.
  std::vector<OrientedRect> columns;
  for (int row = 0; row < 4; ++row)
    for (const float x : {0.0f, 70.0f, 150.0f, 220.0f})
      columns.push_back(upright(x, 24.0f * static_cast<float>(row), 60, 20));
  const auto split = Engine::find_lines(columns);
  EXPECT_EQ(
      lefts(split),
      (Lefts{{0, 70}, {0, 70}, {0, 70}, {0, 70}, {150, 220}, {150, 220}, {150, 220}, {150, 220}}));
  // A word of the second row reaching 10 into the gap leaves too little of it clear (10 of
  // 18): every row is one line.
  columns[4] = upright(0, 24, 140, 20);
  columns.erase(columns.begin() + 5);
  EXPECT_EQ(lefts(Engine::find_lines(columns)),
            (Lefts{{0, 70, 150, 220}, {0, 150, 220}, {0, 70, 150, 220}, {0, 70, 150, 220}}));

  EXPECT_TRUE(
      column_gutter(std::vector<Rect>{{0, 30, 50, 20}, {80, 30, 50, 20}}, 50, 70, 0, 20, 20));
  // No text beside the gap in the rows around: nothing shows a column.
  EXPECT_FALSE(column_gutter(std::vector<Rect>{{0, 30, 50, 20}}, 50, 70, 0, 20, 20));
  // Rows further than 3 heights away do not count.
  EXPECT_FALSE(
      column_gutter(std::vector<Rect>{{0, 81, 50, 20}, {80, 81, 50, 20}}, 50, 70, 0, 20, 20));
  // A heading above that spans the gap closes it, also when a shorter word below lies inside.
  EXPECT_FALSE(column_gutter(
      std::vector<Rect>{{0, -30, 150, 20}, {0, 30, 50, 20}, {55, 30, 10, 20}, {100, 30, 50, 20}},
      50, 100, 0, 20, 20));
  // Narrower than 0.9 heights.
  EXPECT_FALSE(
      column_gutter(std::vector<Rect>{{0, 30, 50, 20}, {80, 30, 50, 20}}, 50, 67.9f, 0, 20, 20));
}

// Word edges as [left, right) pairs, spaces left out.
std::vector<std::pair<int, int>> word_edges(const std::vector<RecognizedChar>& chars) {
  std::vector<std::pair<int, int>> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].ch == U' ') continue;
    if (i == 0 || chars[i - 1].ch == U' ') out.emplace_back(chars[i].left, chars[i].right);
    out.back().second = chars[i].right;
  }
  return out;
}

// A line crop of rows 10 to 30 (so blank runs of up to 2 columns count as letter spacing).
// Glyphs are dark blocks on white; the characters' columns are where CTC steps might put them.
TEST(FitToInk, WordsTakeTheirOwnGlyphsOnly) {
  struct Block {
    int x0, x1, y0, y1, grey;
  };
  struct Case {
    const char* what;
    std::vector<Block> ink;
    int crop_left;
    std::vector<RecognizedChar> chars;
    std::vector<std::pair<int, int>> want;
  };
  auto ch = [](char32_t c, int left, int right) { return RecognizedChar{c, left, 10, right, 30}; };
  // "ab cd" with a word space of two blank columns, no wider than the letter spacing, and the
  // CTC run of "b" reaching into "c".
  const std::vector<Block> tight = {
      {20, 26, 14, 27, 0}, {27, 33, 14, 27, 0}, {35, 41, 14, 27, 0}, {42, 48, 14, 27, 0}};
  const std::vector<RecognizedChar> reaching = {ch('a', 20, 24), ch('b', 27, 38), ch(' ', 38, 39),
                                                ch('c', 39, 41), ch('d', 43, 46)};
  std::vector<Block> underlined = tight;
  underlined.push_back({20, 48, 28, 29, 0});
  const Case cases[] = {
      {"tight spacing", tight, 20, reaching, {{20, 35}, {35, 48}}},
      // An underline leaves no blank column: the words part where only it is inked.
      {"underlined", underlined, 20, reaching, {{20, 35}, {35, 48}}},
      // A glyph of two strokes as far apart as the words: the run within the space that
      // recognition read parts them, not the one that merely touches it.
      {"tie",
       {{20, 26, 14, 27, 0}, {27, 30, 14, 27, 0}, {32, 35, 14, 27, 0}, {37, 43, 14, 27, 0}},
       20,
       {ch('a', 20, 24), ch('m', 27, 31), ch(' ', 32, 37), ch('c', 38, 41)},
       {{20, 35}, {37, 43}}},
      // A one-character word whose CTC run reaches into the wider space on its far side: the
      // words part at the space recognition read, not at the wider one, on either side.
      {"one character, wider space after",
       {{20, 33, 14, 27, 0}, {36, 38, 14, 27, 0}, {44, 50, 14, 27, 0}, {51, 57, 14, 27, 0}},
       20,
       {ch('a', 20, 26), ch('b', 27, 33), ch(' ', 33, 35), ch('I', 36, 42), ch(' ', 42, 43),
        ch('c', 44, 50), ch('d', 51, 56)},
       {{20, 33}, {36, 42}, {44, 57}}},
      {"one character, wider space before",
       {{20, 26, 14, 27, 0}, {31, 33, 14, 27, 0}, {36, 42, 14, 27, 0}, {43, 49, 14, 27, 0}},
       20,
       {ch('a', 20, 23), ch('b', 24, 25), ch(' ', 25, 26), ch('I', 26, 31), ch(' ', 31, 33),
        ch('c', 36, 40), ch('d', 43, 47)},
       {{20, 26}, {26, 33}, {36, 49}}},
      // A speck inside the space read: of the runs within it the widest parts the words.
      {"speck in the space",
       {{20, 33, 14, 27, 0}, {34, 35, 20, 21, 0}, {39, 45, 14, 27, 0}, {46, 52, 14, 27, 0}},
       20,
       {ch('a', 20, 24), ch('b', 27, 31), ch(' ', 33, 39), ch('c', 39, 43), ch('d', 44, 47)},
       {{20, 35}, {39, 52}}},
      // A mark set further from its word than letter spacing, that recognition left out, falls
      // to the word on its side of the parting run.
      {"stray mark after",
       {{20, 33, 14, 27, 0}, {36, 37, 24, 27, 0}, {43, 49, 14, 27, 0}},
       20,
       {ch('a', 20, 24), ch('b', 27, 31), ch(' ', 38, 41), ch('c', 43, 47)},
       {{20, 37}, {43, 49}}},
      {"stray mark before",
       {{20, 33, 14, 27, 0}, {38, 39, 14, 17, 0}, {42, 48, 14, 27, 0}},
       20,
       {ch('a', 20, 24), ch('b', 27, 31), ch(' ', 33, 36), ch('c', 44, 46), ch('d', 46, 47)},
       {{20, 33}, {38, 48}}},
      // The first glyph's faint left column and the last one's, beyond the CTC steps.
      {"faint ends",
       {{19, 20, 14, 27, 170}, {20, 26, 14, 27, 0}, {26, 27, 14, 27, 170}},
       20,
       {ch('a', 21, 24)},
       {{19, 27}}},
      // An icon that detection cut through (inked in every row) is taken whole...
      {"icon",
       {{4, 14, 11, 30, 60}, {17, 24, 14, 27, 0}},
       8,
       {ch('n', 8, 12), ch('o', 17, 23)},
       {{4, 24}}},
      // ... the edge of a panel that runs on past where the fit looks is not.
      {"panel", {{0, 14, 10, 30, 60}, {14, 20, 14, 27, 0}}, 14, {ch('o', 14, 19)}, {{14, 20}}},
  };
  for (const auto& c : cases) {
    cv::Mat grey(60, 80, CV_8U, cv::Scalar(255));
    for (const auto& b : c.ink)
      grey(cv::Rect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0)).setTo(cv::Scalar(b.grey));
    auto chars = c.chars;
    fit_to_ink(chars, grey, c.crop_left, 10, 50, 30);
    EXPECT_EQ(word_edges(chars), c.want) << c.what;
  }
}

TEST(ImageSource, SizesAndChannels) {
  const std::vector<std::uint8_t> six(6);
  EXPECT_EQ(ImageSource::from_bytes(six, 3, 2)->mat().channels(), 1);
  EXPECT_EQ(ImageSource::from_bytes(six, 2, 1)->mat().channels(), 3);
  EXPECT_FALSE(ImageSource::from_bytes(six, 4, 1));
  EXPECT_FALSE(ImageSource::from_bytes(six, 0, 6));
}

// The engine of the bundled models on an 800 x 600 detection canvas.
vx::Result<std::unique_ptr<Engine>> bundled_engine() {
  const auto detection =
      VX_TRY(models::load_model(VX_SOURCE_DIR "/resources/ocr-models/text-detection.onnx"));
  const auto recognition =
      VX_TRY(models::load_model(VX_SOURCE_DIR "/resources/ocr-models/text-recognition.onnx"));
  return Engine::create(detection, recognition, 800, 600);
}

// Detection on an image of one colour but for a block of text gives the words it gives when
// two barely different pixels in opposite corners make it run on the whole canvas, wherever the
// block lies (cut edges on every side of it, or the canvas's own edges), on white or dark
// ground, with or without the canvas's white padding beside the image.
TEST(DetectWords, InkWindowMatchesTheWholeCanvas) {
  auto engine = bundled_engine();
  ASSERT_TRUE(engine) << engine.error().display();
  const auto screen =
      vx_core::png::read_file(VX_SOURCE_DIR "/tests/ocr/realscreens/side-by-side.png");
  ASSERT_TRUE(screen) << screen.error().display();
  // A dialog's corner beside the dark desktop.
  const cv::Rect block(200, 200, 300, 260);
  struct Case {
    std::uint8_t ground;
    cv::Size image;
    cv::Point at;
  };
  const Case cases[] = {
      {255, {600, 800}, {0, 0}},   {255, {600, 800}, {170, 290}}, {255, {600, 800}, {300, 540}},
      {255, {600, 800}, {8, 500}}, {0, {600, 800}, {150, 270}},   {0, {560, 720}, {160, 300}},
      {0, {560, 720}, {260, 460}},
  };
  for (const Case& c : cases) {
    cv::Mat image(c.image, CV_8UC3, cv::Scalar::all(c.ground));
    for (int y = 0; y < block.height; ++y)
      for (int x = 0; x < block.width; ++x) {
        const std::uint8_t* p = screen->bytes().data() +
                                std::size_t(block.y + y) * screen->stride() + (block.x + x) * 4;
        image.at<cv::Vec3b>(c.at.y + y, c.at.x + x) = {p[0], p[1], p[2]};
      }
    const auto detect = [&](const cv::Mat& m) {
      auto source = ImageSource::from_bytes({m.data, m.total() * 3}, m.cols, m.rows);
      EXPECT_TRUE(source);
      return (*engine)->detect_words(Engine::prepare(*source));
    };
    const auto windowed = detect(image);
    const std::uint8_t off = c.ground == 255 ? 254 : 1;
    image.at<cv::Vec3b>(0, 0) =
        image.at<cv::Vec3b>(image.rows - 1, image.cols - 1) = {off, off, off};
    const auto whole = detect(image);
    ASSERT_TRUE(windowed && whole);
    EXPECT_GT(windowed->size(), 3u) << c.at;
    EXPECT_EQ(*windowed, *whole) << c.at << " on " << int{c.ground};
  }
}

// The detection mask of a window around the ink equals the whole canvas's byte for byte, on
// images whose ink box is the glyphs themselves, so that a window cut too close to them (or
// off the model's grid) shows: dark text on white and on a plain colour, in the middle and
// near each edge of the canvas, with and without the canvas's white padding beside the image.
TEST(DetectWords, InkWindowMaskMatchesTheWholeCanvasByteForByte) {
  auto engine = bundled_engine();
  ASSERT_TRUE(engine) << engine.error().display();
  enum Place { middle, left, right, top, bottom };
  struct Case {
    cv::Vec3b ground;
    cv::Size image;
    Place place;
  };
  const cv::Vec3b white(255, 255, 255), sand(236, 222, 190);
  const Case cases[] = {
      {white, {600, 800}, middle}, {white, {600, 800}, left},   {white, {600, 800}, right},
      {white, {600, 800}, top},    {white, {600, 800}, bottom}, {sand, {600, 800}, middle},
      {sand, {600, 800}, left},    {sand, {600, 800}, bottom},  {sand, {550, 730}, right},
      {white, {550, 730}, bottom},
  };
  const std::string text = "Invoice 4471 due";
  const int font = cv::FONT_HERSHEY_SIMPLEX, thickness = 2;
  const double scale = 0.9;
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
  for (const Case& c : cases) {
    cv::Mat image(c.image, CV_8UC3, cv::Scalar(c.ground));
    // Off the model's grid of 8 pixels, two pixels from the edge it is near.
    cv::Point at(c.image.width / 3 + 3, c.image.height / 2 + 5);
    if (c.place == left) at.x = 2;
    if (c.place == right) at.x = c.image.width - size.width - 2;
    if (c.place == top) at.y = size.height + 2;
    if (c.place == bottom) at.y = c.image.height - baseline - 2;
    cv::putText(image, text, at, font, scale, cv::Scalar(30, 30, 40), thickness, cv::LINE_AA);
    cv::putText(image, text, at + cv::Point(0, c.place == bottom ? -40 : 40), font, scale,
                cv::Scalar(20, 40, 90), thickness, cv::LINE_AA);
    auto source = ImageSource::from_bytes({image.data, image.total() * 3}, image.cols, image.rows);
    ASSERT_TRUE(source);
    const PreparedInput input = Engine::prepare(*source);
    const auto windowed = (*engine)->detection_mask(input, Engine::Window::around_ink);
    const auto whole = (*engine)->detection_mask(input, Engine::Window::whole_canvas);
    ASSERT_TRUE(windowed && whole);
    ASSERT_EQ(windowed->size(), whole->size());
    EXPECT_GT(cv::countNonZero(*whole), 0) << c.place << " on " << c.ground;
    EXPECT_EQ(cv::countNonZero(*windowed != *whole), 0) << c.place << " on " << c.ground;
  }
}

// The window's ground may show at any corner of the image: a panel over the top left corner
// leaves the window around the panel on the dark ground, cut to the model's grid, and the mask
// stays the whole canvas's.
TEST(DetectWords, InkWindowTakesTheGroundOfAnyCorner) {
  const onnx::Reach reach{82, 8};
  const cv::Vec3b white(255, 255, 255), dark(20, 24, 30), sand(236, 222, 190);
  struct Case {
    cv::Size image;
    cv::Vec3b ground;
    std::vector<cv::Rect> panels;
    cv::Rect window;
  };
  const Case cases[] = {
      // The panel's far edges grown by two reaches (164) and rounded up to the grid of 8.
      {{600, 800}, dark, {{0, 0, 200, 150}}, {0, 0, 368, 320}},
      // A panel at the bottom right: the window starts two reaches before it, rounded down.
      {{600, 800}, dark, {{401, 650, 199, 150}}, {232, 480, 368, 320}},
      // Panels over both top corners: the ground shows only at the bottom ones.
      {{600, 800}, dark, {{0, 0, 200, 150}, {400, 0, 200, 150}}, {0, 0, 600, 320}},
      // The image smaller than the canvas: its own corners count, not the white padding.
      {{550, 730}, sand, {{0, 0, 200, 150}}, {0, 0, 368, 320}},
      // Nothing but ground: no window at all.
      {{600, 800}, dark, {}, {}},
  };
  for (const Case& c : cases) {
    cv::Mat canvas(800, 600, CV_8UC3, cv::Scalar(255, 255, 255));
    canvas(cv::Rect({0, 0}, c.image)).setTo(cv::Scalar(c.ground));
    for (const cv::Rect& panel : c.panels) canvas(panel).setTo(cv::Scalar(white));
    const auto [window, ground] = ink_window(canvas, c.image, reach);
    EXPECT_EQ(window, c.window) << c.panels.size() << " panels, " << c.image;
    EXPECT_EQ(ground, c.ground) << c.panels.size() << " panels, " << c.image;
  }
  // Two halves leave windows of one size: the top left corner's colour wins the tie.
  cv::Mat halves(800, 600, CV_8UC3, cv::Scalar(sand));
  halves(cv::Rect(300, 0, 300, 800)).setTo(cv::Scalar(dark));
  const InkWindow tie = ink_window(halves, halves.size(), reach);
  EXPECT_EQ(tie.ground, sand);
  EXPECT_EQ(tie.window, cv::Rect(136, 0, 464, 800));

  auto engine = bundled_engine();
  ASSERT_TRUE(engine) << engine.error().display();
  cv::Mat image(800, 600, CV_8UC3, cv::Scalar(dark));
  image(cv::Rect(0, 0, 320, 200)).setTo(cv::Scalar(white));
  cv::putText(image, "Account settings", {12, 60}, cv::FONT_HERSHEY_SIMPLEX, 0.8,
              cv::Scalar(30, 30, 40), 2, cv::LINE_AA);
  cv::putText(image, "Invoice 2041", {12, 250}, cv::FONT_HERSHEY_SIMPLEX, 0.8,
              cv::Scalar(220, 220, 220), 2, cv::LINE_AA);
  auto source = ImageSource::from_bytes({image.data, image.total() * 3}, image.cols, image.rows);
  ASSERT_TRUE(source);
  EXPECT_EQ(ink_window(image, image.size(), reach).ground, dark);
  const PreparedInput input = Engine::prepare(*source);
  const auto windowed = (*engine)->detection_mask(input, Engine::Window::around_ink);
  const auto whole = (*engine)->detection_mask(input, Engine::Window::whole_canvas);
  ASSERT_TRUE(windowed && whole);
  EXPECT_GT(cv::countNonZero(*whole), 0);
  EXPECT_EQ(cv::countNonZero(*windowed != *whole), 0);
}

// Our own evaluation of both networks, on every kernel this processor runs, gives OpenCV's
// words, characters and boxes on a real screen and a generated page. Each evaluation has an
// engine of its own, so none reuses what another found of a tile's ground.
TEST(OwnEvaluation, GivesOpenCvsWordsCharactersAndBoxes) {
  auto engine = bundled_engine();
  ASSERT_TRUE(engine) << engine.error().display();
  if (!(*engine)->own_detection() || !(*engine)->own_recognition())
    GTEST_SKIP() << "this processor runs both networks on OpenCV";
  for (const char* file :
       {"/tests/ocr/realscreens/side-by-side.png", "/tests/ocr/heldout/page-03.png"}) {
    const auto png = vx_core::png::read_file(std::string(VX_SOURCE_DIR) + file);
    ASSERT_TRUE(png) << png.error().display();
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < png->bytes().size(); i += 4)
      rgb.insert(rgb.end(), png->bytes().begin() + i, png->bytes().begin() + i + 3);
    auto source = ImageSource::from_bytes(rgb, png->width(), png->height());
    ASSERT_TRUE(source);
    const PreparedInput input = Engine::prepare(*source);
    const auto cv =
        (*engine)->detect_words(input, Engine::Window::around_ink, Engine::Evaluator::opencv);
    ASSERT_TRUE(cv);
    EXPECT_GT(cv->size(), 10u) << file;
    const auto lines = Engine::find_lines(*cv);
    const auto b = (*engine)->recognize_lines(input, lines, nullptr, Engine::Evaluator::opencv);
    ASSERT_TRUE(b);
    for (const convnet::Kernel kernel : convnet::kernels()) {
      SCOPED_TRACE(kernel == convnet::Kernel::avx2 ? "AVX2" : "AVX-512");
      const auto ev =
          kernel == convnet::Kernel::avx2 ? Engine::Evaluator::own_avx2 : Engine::Evaluator::own;
      auto fresh = bundled_engine();
      ASSERT_TRUE(fresh) << fresh.error().display();
      const auto own = (*fresh)->detect_words(input, Engine::Window::around_ink, ev);
      ASSERT_TRUE(own);
      EXPECT_EQ(*own, *cv) << file;
      const auto a = (*fresh)->recognize_lines(input, lines, nullptr, ev);
      ASSERT_TRUE(a);
      ASSERT_EQ(a->size(), b->size());
      std::size_t chars = 0;
      for (std::size_t i = 0; i < a->size(); ++i) {
        ASSERT_EQ((*a)[i].has_value(), (*b)[i].has_value());
        if (!(*a)[i]) continue;
        const auto& x = *(*a)[i];
        const auto& y = *(*b)[i];
        ASSERT_EQ(x.size(), y.size()) << file << " line " << i;
        for (std::size_t j = 0; j < x.size(); ++j) {
          EXPECT_EQ(x[j].ch, y[j].ch);
          EXPECT_EQ(std::tie(x[j].left, x[j].top, x[j].right, x[j].bottom),
                    std::tie(y[j].left, y[j].top, y[j].right, y[j].bottom));
        }
        chars += x.size();
      }
      EXPECT_GT(chars, 100u) << file;
    }
  }
}

}  // namespace
}  // namespace vx_ocr::inference
