#include "ocr/tiles.hpp"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <optional>
#include <vector>

#include "base/num.hpp"
#include "models_fixture.hpp"
#include "ocr/inference.hpp"
#include "support/log_file.hpp"
#include "support/tools.hpp"

namespace vx_ocr::engine {
namespace {

TEST(TileStarts, Table) {
  struct Case {
    std::uint32_t length, tile, overlap;
    std::vector<std::uint32_t> want;
  };
  const Case cases[] = {
      {1000, 600, 150, {0, 400}},
      {100, 100, 7, {0}},
      {100, 0, 7, {0}},
      {50, 100, 7, {0}},
      {4000, 1200, 600, {0, 560, 1120, 1680, 2240, 2800}},
      {3000, 1600, 800, {0, 700, 1400}},
      {1300, 600, 100, {0, 350, 700}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tile_starts(c.length, c.tile, c.overlap), c.want) << c.length << " " << c.tile;
  // An overlap as large as the tile makes the step 1.
  const auto fine = tile_starts(1001, 500, 600);
  ASSERT_EQ(fine.size(), 502u);
  for (std::uint32_t i = 0; i < fine.size(); ++i) EXPECT_EQ(fine[i], i);
}

TEST(PlanTiles, ScaleOverlapAndLimit) {
  // Text of 30 pixels: scale 2, tiles 1200 × 1600 overlapping by min(max(180, 64), 300).
  const auto p = plan_tiles(4000, 3000, 800, 600, 30.0f, 15.0f, 64);
  EXPECT_EQ(p.scale, 2.0f);
  const auto xs = tile_starts(4000, 1200, 180);
  const auto ys = tile_starts(3000, 1600, 180);
  ASSERT_EQ(p.tiles.size(), xs.size() * ys.size());
  EXPECT_EQ(p.tiles[0], (TileRect{0, 0, 1200, 1600}));
  EXPECT_EQ(p.tiles[1], (TileRect{xs[1], 0, 1200, 1600}));
  EXPECT_EQ(p.tiles[xs.size()], (TileRect{0, ys[1], 1200, 1600}));
  EXPECT_EQ(p.tiles.back(), (TileRect{2800, 1400, 1200, 1600}));

  // No estimate: scale 1 and an overlap of 96.
  const auto none = plan_tiles(4000, 3000, 800, 600, std::nullopt, 15.0f, 64);
  EXPECT_EQ(none.scale, 1.0f);
  EXPECT_EQ(none.tiles[1].x, tile_starts(4000, 600, 96)[1]);

  // Text of 5 pixels wants an overlap of 30; it is raised to 64.
  const auto small = plan_tiles(4000, 3000, 800, 600, 5.0f, 15.0f, 64);
  EXPECT_EQ(small.tiles[1].x, tile_starts(4000, 600, 64)[1]);

  // Too many tiles: the scale grows by 1.25 until at most 64 remain.
  const auto big = plan_tiles(20000, 20000, 800, 600, std::nullopt, 15.0f, 64);
  EXPECT_LE(big.tiles.size(), 64u);
  const float steps = std::log(big.scale) / std::log(1.25f);
  EXPECT_NEAR(steps, std::round(steps), 1e-3);
  EXPECT_GT(big.scale, 1.25f);
  EXPECT_GT(plan_tiles(20000, 20000, 800, 600, std::nullopt, 15.0f, 2000).tiles.size(),
            big.tiles.size());

  // The growth stops above 16, however many tiles that leaves.
  const auto capped = plan_tiles(5000, 5000, 10, 10, std::nullopt, 15.0f, 64);
  EXPECT_GT(capped.scale, 16.0f);
  EXPECT_LT(capped.scale, 16.0f * 1.25f);
  EXPECT_GT(capped.tiles.size(), 64u);
}

// A 1920 × 1080 screen of dark ground with light panels, tiled as text of 11 pixels tiles it:
// 600 × 800 tiles at x 0, 440, 880, 1320 and y 0, 280, overlapping by at least 66. A tile
// whose panels, grown by a reach of 82, lie in the parts of earlier tiles that their cuts leave
// alone (inset by 33, half the overlap) takes no pass.
TEST(CoveredTiles, InkSeenWholeByEarlierTilesSparesATile) {
  const std::uint32_t w = 1920, h = 1080;
  const auto plan = plan_tiles(w, h, 800, 600, 11.04f, 15.0f, 64);
  ASSERT_EQ(plan.tiles.size(), 8u);
  ASSERT_EQ(plan.tiles[5], (TileRect{440, 280, 600, 800}));
  ASSERT_EQ(plan.overlap, 66u);
  struct Case {
    const char* what;
    std::vector<cv::Rect> panels;
    std::vector<bool> covered;
  };
  // Tiles that no earlier inner part reaches (the first, the third) always run; the blank test
  // spares them the model when they hold ground alone.
  const Case cases[] = {
      {"a panel well inside the first tile spares the tiles below it and beside it",
       {{100, 100, 300, 300}},
       {false, true, false, true, true, true, true, true}},
      {"a panel within a reach of the first tile's bottom cut keeps the tile below it",
       {{100, 600, 300, 100}},
       {false, true, false, true, false, true, true, true}},
      {"a panel across the first cut is seen whole by the first two tiles together",
       {{450, 100, 110, 200}},
       {false, false, true, false, true, true, true, true}},
      {"a panel at the bottom keeps the tiles of the second row it lies in",
       {{1000, 900, 500, 100}},
       {false, true, false, true, true, false, false, false}},
      {"ground alone", {}, {false, true, false, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    cv::Mat screen(static_cast<int>(h), static_cast<int>(w), CV_8UC3, cv::Scalar(20, 24, 30));
    for (const cv::Rect& p : c.panels) screen(p).setTo(cv::Scalar(240, 240, 240));
    const RgbView view{{screen.data, screen.total() * 3}, w, h};
    EXPECT_EQ(covered_tiles(view, plan, 82), c.covered) << c.what;
  }
}

// Text 16.56 pixels high makes 662 × 883 tiles at odd origins (419, 197): the tile below the
// first samples the rows the first one skips. One-pixel rules on odd rows leave the first tile
// blank, so it takes no pass and sees nothing for the tile below, which does see them.
TEST(CoveredTiles, ABlankTileSparesNoTileAfterIt) {
  const std::uint32_t w = 1920, h = 1080;
  const auto plan = plan_tiles(w, h, 800, 600, 16.56f, 15.0f, 64);
  ASSERT_EQ(plan.tiles.size(), 8u);
  ASSERT_EQ(plan.tiles[4], (TileRect{0, 197, 662, 883}));
  cv::Mat screen(static_cast<int>(h), static_cast<int>(w), CV_8UC3, cv::Scalar(255, 255, 255));
  for (int y = 301; y < 333; y += 2) screen(cv::Rect(100, y, 200, 1)).setTo(cv::Scalar(0, 0, 0));
  const RgbView view{{screen.data, screen.total() * 3}, w, h};
  EXPECT_FALSE(covered_tiles(view, plan, 91)[4]);
}

OrientedRect upright(float x, float y, float w, float h) {
  return {x + w / 2, y + h / 2, 0, -1, w, h};
}

TEST(TextHeightEstimate, LowerQuartile) {
  EXPECT_EQ(
      text_height_estimate(std::vector<OrientedRect>{upright(0, 0, 5, 10), upright(0, 0, 5, 20)}),
      std::nullopt);
  const std::vector<OrientedRect> four = {upright(0, 0, 5, 40), upright(0, 0, 5, 10),
                                          upright(0, 0, 5, 30), upright(0, 0, 5, 20)};
  EXPECT_EQ(text_height_estimate(four), 20.0f);
  const std::vector<OrientedRect> flat = {upright(0, 0, 5, 0), upright(0, 0, 5, 0),
                                          upright(0, 0, 5, 9)};
  EXPECT_EQ(text_height_estimate(flat), std::nullopt);
}

TileWord word(std::uint64_t tile, OrientedRect r) {
  return {r.bounding_box(), tile, r};
}

TEST(MergeTileWords, DoublesAcrossTilesOnly) {
  // Two overlapping words of one tile stay two.
  const auto same =
      merge_tile_words({word(0, upright(0, 0, 100, 40)), word(0, upright(50, 0, 100, 40))});
  EXPECT_EQ(same.size(), 2u);

  // The larger box holds the smaller: the larger word's slanted rectangle stays.
  const OrientedRect slanted{50, 20, 0.1f, -0.995f, 100, 40};
  const auto inside = merge_tile_words({word(1, upright(20, 10, 50, 20)), word(0, slanted)});
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0], slanted);

  // Partly overlapping: the upright union box.
  const auto joined =
      merge_tile_words({word(0, upright(0, 0, 100, 40)), word(1, upright(60, 2, 100, 40))});
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0], upright(0, 0, 160, 42));

  // Too little overlap for either test: two words.
  const auto apart =
      merge_tile_words({word(0, upright(0, 0, 100, 40)), word(1, upright(90, 0, 100, 40))});
  EXPECT_EQ(apart.size(), 2u);
  // Tall narrow words: the shared area alone matches (ix = 12 < 0.5 hm).
  const auto tall =
      merge_tile_words({word(0, upright(0, 0, 20, 100)), word(1, upright(8, 0, 20, 100))});
  EXPECT_EQ(tall.size(), 1u);
  // At the edge of the area rule: a shared area of 6 × 100 is 0.3 of 20 × 100, 5 × 100 is less.
  for (const auto& [shift, groups] : {std::pair{14.0f, 1u}, std::pair{15.0f, 2u}})
    EXPECT_EQ(
        merge_tile_words({word(0, upright(0, 0, 20, 100)), word(1, upright(shift, 0, 20, 100))})
            .size(),
        groups)
        << shift;
  // Overlap along a thin strip of the smaller word's height still matches (iy ≥ 0.6 hm, ix ≥
  // 0.5 hm).
  const auto strip =
      merge_tile_words({word(0, upright(0, 0, 400, 40)), word(1, upright(380, 0, 400, 40))});
  EXPECT_EQ(strip.size(), 1u);
}

TEST(ProbeTile, BusiestTileLaterOnTies) {
  const std::uint32_t w = 4000, h = 3000;
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 255);
  const RgbView view{rgb, w, h};
  EXPECT_EQ(pick_probe_tile(view, 800, 600), (TileRect{2800, 1400, 1200, 1600}));
  for (std::uint32_t y = 100; y < 500; ++y)
    for (std::uint32_t x = 100; x < 400; x += 8)
      for (int c = 0; c < 3; ++c) rgb[(std::size_t{y} * w + x) * 3 + c] = 0;
  EXPECT_EQ(pick_probe_tile(view, 800, 600), (TileRect{0, 0, 1200, 1600}));
}

TEST(DetectTile, BlankTilesSkipTheModel) {
  vx_test::ScratchDir dir;
  vx_ocr_test::make_models(dir.path());
  const auto engine = OcrEngine::from_models_dir(dir.path());
  ASSERT_TRUE(engine) << engine.error().display();
  // Black everywhere, which the model reads as one huge word; a lighter band (luma 11
  // above black) is still blank, 12 is not.
  const std::uint32_t w = 400, h = 300;
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 0);
  const RgbView view{rgb, w, h};
  const auto blank = detect_tile(*engine, view, {0, 0, w, h});
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
  for (std::uint32_t x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c) rgb[(std::size_t{100} * w + x) * 3 + c] = 11;
  EXPECT_TRUE(detect_tile(*engine, view, {0, 0, w, h})->empty());
  for (std::uint32_t x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c) rgb[(std::size_t{100} * w + x) * 3 + c] = 12;
  const auto busy = detect_tile(*engine, view, {100, 50, 200, 200});
  ASSERT_TRUE(busy);
  ASSERT_FALSE(busy->empty());
  // In image pixels: the tile's offset is added back.
  const Rect b = (*busy)[0].bounding_box();
  EXPECT_NEAR(b.x, 100, 0.01);
  EXPECT_NEAR(b.w, 200, 0.01);
  EXPECT_TRUE(detect_tile(*engine, view, {0, 0, 0, h})->empty());
}

TEST(DetectWords, FarLargerImagesTakeTheTextHeightFromTheProbeTile) {
  vx_test::ScratchDir dir;
  vx_ocr_test::make_models(dir.path());
  const auto engine = OcrEngine::from_models_dir(dir.path());
  ASSERT_TRUE(engine) << engine.error().display();
  // 4000 × 3000 against an input of 600 × 800: the whole image would reach the model at 0.15,
  // so the busiest probe tile is detected for the estimate instead.
  vx_core::RgbaImage img(4000, 3000, {255, 255, 255, 255});
  for (int i = 0; i < 6; ++i)
    vx_ocr_test::draw_text(img, 100 + (i % 2) * 500, 100 + (i / 2) * 120, "Probe");
  const auto rgb = flatten_over_white(img.bytes());
  const RgbView view{rgb, img.width(), img.height()};
  const auto source = inference::ImageSource::from_bytes(rgb, view.width, view.height);
  ASSERT_TRUE(source);
  const auto prepared = inference::Engine::prepare(*source);
  const auto probe = detect_tile(*engine, view, pick_probe_tile(view, 800, 600));
  const auto whole = detect_whole_image(*engine, prepared);
  ASSERT_TRUE(probe && whole);
  const auto from_probe = text_height_estimate(*probe);
  ASSERT_TRUE(from_probe);
  ASSERT_NE(from_probe, text_height_estimate(*whole));
  vx_test::LogFile log;
  ASSERT_TRUE(engine->detect_words(prepared, view));
  EXPECT_NE(log.text().find(fmt::format("(text height estimate Some({}))", *from_probe)),
            std::string::npos)
      << log.text();
}

// On the bundled models: a screen of dark ground with one panel in the first row of tiles and
// one in the second gives the words of every tile merged, though the tile below the first
// panel and the empty ones take no pass. The first panel ends on the last row that still spares
// that tile (found from the plan, which its text height sets), so its lowest words lie just
// above where the rule decides. Where that tile's own cut met a word, the merge grew its box a
// little: boxes agree to 80 % of their area.
TEST(DetectWords, TilesThatOthersSeeWholeLoseNoWord) {
  auto engine = OcrEngine::from_models_dir(VX_SOURCE_DIR "/resources/ocr-models");
  ASSERT_TRUE(engine) << engine.error().display();
  const auto reach = engine->inference().reach();
  ASSERT_TRUE(reach);
  const int w = 1920, h = 1080;
  cv::Mat screen(h, w, CV_8UC3, cv::Scalar(20, 24, 30));
  auto panel = [&](const cv::Rect& p) {
    screen(p).setTo(cv::Scalar(245, 245, 245));
    for (int y = p.y + 30; y + 10 < p.y + p.height; y += 40)
      cv::putText(screen, "Invoice 2041 paid", {p.x + 12, y}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                  cv::Scalar(30, 30, 40), 1, cv::LINE_AA);
  };
  const RgbView view{{screen.data, screen.total() * 3}, w, h};
  auto plan_of_screen = [&] {
    const auto probe = detect_tile(*engine, view, pick_probe_tile(view, 800, 600));
    EXPECT_TRUE(probe);
    return plan_tiles(w, h, 800, 600, probe ? text_height_estimate(*probe) : std::nullopt, 15.0f,
                      64);
  };
  panel({1000, 900, 600, 160});
  panel({30, 40, 380, 500});
  const auto first = plan_of_screen();
  // In image pixels, as detect_words takes it: the tiles may be a little larger than the input.
  const auto margin = vx::sat_ceil<std::uint32_t>(static_cast<float>(reach->radius) * first.scale);
  const auto band =
      static_cast<int>(first.tiles.at(0).h - std::min(margin, first.overlap / 2) - margin);
  panel({30, 40, 380, band - 40});
  const auto plan = plan_of_screen();
  ASSERT_EQ(plan.tiles, first.tiles);
  ASSERT_EQ(plan.tiles.size(), 8u);

  const auto source = inference::ImageSource::from_bytes(view.bytes, w, h);
  ASSERT_TRUE(source);
  const auto words = engine->detect_words(inference::Engine::prepare(*source), view);
  ASSERT_TRUE(words) << words.error().display();
  const auto covered = covered_tiles(view, plan, margin);
  EXPECT_EQ(covered, (std::vector<bool>{false, true, false, true, true, false, false, false}));
  cv::Mat lower = screen.clone();
  lower(cv::Rect(30, band, 380, 1)).setTo(cv::Scalar(245, 245, 245));
  EXPECT_FALSE(covered_tiles({{lower.data, lower.total() * 3}, w, h}, plan, margin)[4]);
  std::vector<TileWord> all;
  for (std::size_t i = 0; i < plan.tiles.size(); ++i) {
    const auto found = detect_tile(*engine, view, plan.tiles[i]);
    ASSERT_TRUE(found);
    for (const auto& r : *found) all.push_back({r.bounding_box(), i, r});
  }
  const auto every = merge_tile_words(std::move(all));
  ASSERT_EQ(words->size(), every.size());
  for (const auto& want : every) {
    const Rect a = want.bounding_box();
    const bool seen = std::ranges::any_of(*words, [&](const OrientedRect& got) {
      const Rect b = got.bounding_box();
      const float ix = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
      const float iy = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
      return ix > 0 && iy > 0 && ix * iy >= 0.8f * std::max(a.w * a.h, b.w * b.h);
    });
    EXPECT_TRUE(seen) << a.x << "," << a.y << " " << a.w << "x" << a.h;
  }
}

TEST(OpenCvSerial, OverlappingScopesRestoreTheSettingOnce) {
  const int original = cv::getNumThreads();
  cv::setNumThreads(3);
  {
    std::optional<OpenCvSerial> first, second;
    first.emplace();
    second.emplace();
    EXPECT_EQ(cv::getNumThreads(), 1);
    // The first scope ends while the second still runs its tiles.
    first.reset();
    EXPECT_EQ(cv::getNumThreads(), 1);
    second.reset();
  }
  EXPECT_EQ(cv::getNumThreads(), 3);
  cv::setNumThreads(original);
}

}  // namespace
}  // namespace vx_ocr::engine
