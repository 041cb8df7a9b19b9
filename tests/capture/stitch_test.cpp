#include <gtest/gtest.h>

#include "capture/stitch.hpp"

#include <random>
#include <string>
#include <vector>

#include "stitch_page.hpp"

namespace vx_capture::stitch {

void PrintTo(const StitchOutcome& o, std::ostream* os) {
  static const char* const names[] = {"First",    "Appended", "Unchanged",
                                      "Backward", "NoMatch",  "SizeChanged"};
  *os << names[o.index()];
  if (const auto* a = std::get_if<Appended>(&o)) *os << "(" << a->rows << ")";
  if (const auto* b = std::get_if<Backward>(&o)) *os << "(" << b->rows << ")";
}

namespace {

using vx_core::Rgba8;
using vx_core::RgbaImage;
namespace page = vx_test::stitch_page;

RgbaImage noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  RgbaImage out(w, h);
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      out.set_pixel(x, y,
                    {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                     static_cast<std::uint8_t>(rng()), 255});
  return out;
}

RgbaImage rows_of(const RgbaImage& img, std::uint32_t y, std::uint32_t h) {
  return vx_core::image::sub_image(img, 0, y, img.width(), h);
}

// Everything a refused frame must leave as it was.
struct Snapshot {
  std::vector<std::uint8_t> strip;
  std::vector<std::uint32_t> votes;
  std::optional<RgbaImage> previous;
  std::optional<std::uint32_t> last_shift;
  std::uint64_t frames;
  std::uint32_t strip_rows, frame_rows_in_strip, vote_rounds;
  explicit Snapshot(const ScrollStitcher& s)
      : strip(s.strip),
        votes(s.column_votes),
        previous(s.previous),
        last_shift(s.last_shift),
        frames(s.frames),
        strip_rows(s.strip_rows),
        frame_rows_in_strip(s.frame_rows_in_strip),
        vote_rounds(s.vote_rounds) {}
  bool operator==(const Snapshot&) const = default;
};

// Offsets of successive views: varied steps, the last one showing the end of the page.
std::vector<std::uint32_t> offsets(std::uint32_t range) {
  const std::uint32_t steps[] = {37, 120, 64, 150, 15, 90, 131, 72, 101, 45};
  std::vector<std::uint32_t> out = {0};
  for (std::size_t i = 0; out.back() < range; ++i)
    out.push_back(std::min(range, out.back() + steps[i % std::size(steps)]));
  return out;
}

struct RoundTrip {
  bool horizontal;
  std::uint32_t bar;  // scrollbar columns at the trailing edge
  bool hint;
  bool numbers = false;  // a column of numbers at the left, the rest of the width blank
};

class StitchRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Views of a page with a fixed header and a sticky footer stitch back to the page, pixel for
// pixel, with the header and footer once and the scrollbar cut off; also when the content
// covers only a narrow strip of the width.
TEST_P(StitchRoundTrip, ScrolledViewsComposeToThePage) {
  const RoundTrip c = GetParam();
  page::Page pg = page::make(640, 2000, 30, 22);
  if (c.numbers) pg.content = page::numbers(640, 2000);
  const std::uint32_t band = 300;
  auto turn = [&](const RgbaImage& img) { return c.horizontal ? transpose(img) : img; };
  ScrollStitcher s = ScrollStitcher::create(c.horizontal);
  const auto list = offsets(pg.content.height() - band);
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::optional<std::int32_t> hint;
    if (c.hint && s.last_shift) hint = static_cast<std::int32_t>(*s.last_shift);
    StitchOutcome o = stitch_frames(s, turn(page::view(pg, list[i], band, c.bar)), hint);
    if (i == 0) {
      EXPECT_EQ(o, StitchOutcome(First{}));
    } else {
      ASSERT_TRUE(std::holds_alternative<Appended>(o))
          << "view " << i << ": " << testing::PrintToString(o);
      EXPECT_EQ(s.last_shift, list[i] - list[i - 1]);
    }
  }
  EXPECT_GE(s.last_top_static, 30u);
  EXPECT_EQ(moving_edge_columns(s), c.bar);
  const RgbaImage expected = turn(page::whole(pg, c.bar));
  const RgbaImage got = compose(s);
  ASSERT_EQ(got.width(), expected.width());
  ASSERT_EQ(got.height(), expected.height());
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(s.length(), pg.header.height() + pg.content.height() + pg.footer.height());
}

INSTANTIATE_TEST_SUITE_P(Cases, StitchRoundTrip,
                         testing::Values(RoundTrip{false, 0, false}, RoundTrip{true, 0, false},
                                         RoundTrip{false, 6, true}, RoundTrip{true, 6, false},
                                         RoundTrip{false, 0, false, true},
                                         RoundTrip{true, 6, false, true},
                                         RoundTrip{false, 6, true, true}));

// A footer that appears only with the second frame is taken off the strip before rows are
// added, and comes back once, from the latest frame, when composing.
TEST(Stitch, FooterFirstSeenOnTheSecondFrameIsCutOffTheStrip) {
  const page::Page pg = page::make(320, 600, 0, 0);
  const RgbaImage footer = page::bar(320, 20, 180, 3);
  auto frame = [&](std::uint32_t offset, bool with_footer) {
    RgbaImage f = rows_of(pg.content, offset, 200);
    if (with_footer) page::put_rows(f, 180, footer, 0, 20);
    return f;
  };
  ScrollStitcher s = ScrollStitcher::create(false);
  ASSERT_EQ(stitch_frames(s, frame(0, false), {}), StitchOutcome(First{}));
  // The footer appears: it moved in with the content, so the strip takes it as content.
  ASSERT_EQ(stitch_frames(s, frame(50, true), {}), StitchOutcome(Appended{50}));
  EXPECT_EQ(s.strip_rows, 250u);
  // Now it stays put: its 20 rows leave the strip before the new rows go on.
  ASSERT_EQ(stitch_frames(s, frame(100, true), {}), StitchOutcome(Appended{50}));
  EXPECT_EQ(s.last_bottom_static, 20u);
  EXPECT_EQ(s.strip_rows, 250u - 20 + 50);
  EXPECT_EQ(s.frame_rows_in_strip, 180u);
  RgbaImage expected(320, 300);
  page::put_rows(expected, 0, pg.content, 0, 280);
  page::put_rows(expected, 280, footer, 0, 20);
  EXPECT_TRUE(compose(s) == expected);
}

// A pager on a terminal: a column of numbers on a blank page and a prompt line below them that
// changes as the content scrolls (a file name at first, a colon after the first step, an end
// mark at the end). Each step is found, every line is in the result once, and the prompt is
// there once, as the latest frame shows it. The last step moves one line although the hint
// expects eleven: lines ten apart differ in one digit only, which must not pass for a match.
TEST(Stitch, PagerWhosePromptChangesAsItScrolls) {
  constexpr std::uint32_t kW = 320, kBand = 18 * 14, kLines = 63;
  const RgbaImage content = page::numbers(kW, 18 * kLines);
  auto prompt = [&](std::uint32_t inverse_width) {
    RgbaImage p(kW, 18, {12, 12, 16, 255});
    for (std::uint32_t y = 2; y < 16; ++y)
      for (std::uint32_t x = 0; x < inverse_width; ++x) p.set_pixel(x, y, {220, 220, 210, 255});
    return p;
  };
  const RgbaImage name = prompt(60), colon = prompt(8), end = prompt(30);
  auto view = [&](std::uint32_t offset, const RgbaImage& footer) {
    RgbaImage f(kW, kBand + 18);
    page::put_rows(f, 0, content, offset, kBand);
    page::put_rows(f, kBand, footer, 0, 18);
    return f;
  };
  const std::uint32_t last = content.height() - kBand;
  ScrollStitcher s = ScrollStitcher::create(false);
  ASSERT_EQ(stitch_frames(s, view(0, name), {}), StitchOutcome(First{}));
  for (std::uint32_t offset = 54; offset < last; offset += 54) {
    const StitchOutcome o = stitch_frames(s, view(offset, colon), {});
    ASSERT_TRUE(std::holds_alternative<Appended>(o))
        << "offset " << offset << ": " << testing::PrintToString(o);
  }
  const StitchOutcome o = stitch_frames(s, view(last, end), 18 * 11);
  ASSERT_TRUE(std::holds_alternative<Appended>(o)) << testing::PrintToString(o);
  EXPECT_EQ(s.last_shift, 18u);
  RgbaImage expected(kW, content.height() + 18);
  page::put_rows(expected, 0, content, 0, content.height());
  page::put_rows(expected, content.height(), end, 0, 18);
  const RgbaImage got = compose(s);
  ASSERT_EQ(got.height(), expected.height());
  EXPECT_TRUE(got == expected);
}

// Shifts on a page of noise: forward is found exactly, backward stores nothing, a movement
// beyond span − margin is never found.
TEST(Stitch, OutcomeOfEachShift) {
  const RgbaImage tall = noise(200, 900, 11);
  struct Case {
    std::int32_t shift;
    StitchOutcome outcome;
  } cases[] = {{1, Appended{1}},  {57, Appended{57}},  {175, Appended{175}},
               {-1, Backward{1}}, {-90, Backward{90}}, {-175, Backward{175}},
               {176, NoMatch{}},  {-176, NoMatch{}}};  // span 200: margin 25, M 175
  for (const Case& c : cases) {
    ScrollStitcher s = ScrollStitcher::create(false);
    ASSERT_EQ(stitch_frames(s, rows_of(tall, 300, 200), {}), StitchOutcome(First{}));
    const Snapshot before(s);
    const StitchOutcome o = stitch_frames(s, rows_of(tall, 300 + c.shift, 200), {});
    EXPECT_EQ(o, c.outcome) << "shift " << c.shift;
    if (std::holds_alternative<Appended>(o)) {
      EXPECT_EQ(s.frames, 2u);
      EXPECT_EQ(s.last_shift, static_cast<std::uint32_t>(c.shift));
      EXPECT_TRUE(compose(s) == rows_of(tall, 300, 200 + c.shift));
    } else {
      EXPECT_TRUE(Snapshot(s) == before) << "shift " << c.shift;
    }
  }
}

TEST(Stitch, FramesThatCannotBeMatched) {
  const RgbaImage img = noise(64, 40, 5);
  {
    ScrollStitcher s = ScrollStitcher::create(false);
    EXPECT_EQ(stitch_frames(s, RgbaImage(0, 40), {}), StitchOutcome(SizeChanged{}));
    EXPECT_EQ(stitch_frames(s, RgbaImage(64, 0), {}), StitchOutcome(SizeChanged{}));
    EXPECT_FALSE(s.previous);
    EXPECT_TRUE(compose(s) == RgbaImage(1, 1, Rgba8{0, 0, 0, 0}));
    EXPECT_TRUE(preview(s, 480) == RgbaImage(1, 1, Rgba8{0, 0, 0, 0}));
  }
  {
    ScrollStitcher s = ScrollStitcher::create(false);
    ASSERT_EQ(stitch_frames(s, img, {}), StitchOutcome(First{}));
    const Snapshot before(s);
    EXPECT_EQ(stitch_frames(s, noise(64, 41, 6), {}), StitchOutcome(SizeChanged{}));
    EXPECT_EQ(stitch_frames(s, noise(63, 40, 6), {}), StitchOutcome(SizeChanged{}));
    EXPECT_TRUE(Snapshot(s) == before);
    // Identical: unchanged, and no accepted match.
    EXPECT_EQ(stitch_frames(s, img, {}), StitchOutcome(Unchanged{}));
    EXPECT_EQ(s.frames, 1u);
    // Unrelated content with a high baseline.
    EXPECT_EQ(stitch_frames(s, noise(64, 40, 9), {}), StitchOutcome(NoMatch{}));
    EXPECT_TRUE(Snapshot(s) == before);
  }
  {
    ScrollStitcher s = ScrollStitcher::create(false);
    ASSERT_EQ(stitch_frames(s, noise(64, 7, 1), {}), StitchOutcome(First{}));
    const Snapshot before(s);
    EXPECT_EQ(stitch_frames(s, noise(64, 7, 2), {}), StitchOutcome(NoMatch{}));
    EXPECT_TRUE(Snapshot(s) == before);
  }
}

// Changes that are no movement: three adjacent rows (a band of 4 rows or fewer never counts),
// and two rows far apart whose band scores a low baseline.
TEST(Stitch, SmallChangesAreNoMovement) {
  const RgbaImage first = noise(200, 300, 21);
  auto with_changed_rows = [&](std::vector<std::uint32_t> rows) {
    RgbaImage f = first;
    for (std::uint32_t y : rows)
      for (std::uint32_t x = 0; x < 200; ++x) {
        Rgba8 p = f.pixel(x, y);
        f.set_pixel(x, y, {static_cast<std::uint8_t>(p.r ^ 0x80), p.g, p.b, 255});
      }
    return f;
  };
  for (const auto& rows :
       {std::vector<std::uint32_t>{140, 141, 142}, std::vector<std::uint32_t>{40, 260}}) {
    ScrollStitcher s = ScrollStitcher::create(false);
    ASSERT_EQ(stitch_frames(s, first, {}), StitchOutcome(First{}));
    const RgbaImage changed = with_changed_rows(rows);
    EXPECT_EQ(stitch_frames(s, changed, {}), StitchOutcome(Unchanged{})) << rows.size();
    EXPECT_TRUE(s.previous == changed);  // the frame replaced `previous`
    EXPECT_EQ(s.frames, 1u);
    EXPECT_EQ(s.strip, std::vector<std::uint8_t>(first.bytes().begin(), first.bytes().end()));
  }
}

// A match must also beat a quarter of the unmoved difference: with most of the frame flat,
// a shift that still leaves 6 % of the pixels different is no match; on content that differs
// everywhere when unmoved, the same shift is.
TEST(Stitch, AMatchMustBeatAQuarterOfTheBaseline) {
  for (std::uint32_t moving_columns : {48u, 256u}) {
    const RgbaImage tall = noise(256, 400, 8);
    auto frame = [&](std::uint32_t offset, bool sprinkle) {
      RgbaImage f(256, 200, Rgba8{128, 128, 128, 255});
      std::mt19937 rng(offset);
      for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) {
          Rgba8 c = x < moving_columns ? tall.pixel(x, y + offset) : f.pixel(x, y);
          if (sprinkle && rng() % 100 < 6) c.r ^= 0x80;
          f.set_pixel(x, y, c);
        }
      return f;
    };
    ScrollStitcher s = ScrollStitcher::create(false);
    ASSERT_EQ(stitch_frames(s, frame(0, false), {}), StitchOutcome(First{}));
    const StitchOutcome o = stitch_frames(s, frame(20, true), {});
    EXPECT_EQ(o, moving_columns == 48 ? StitchOutcome(NoMatch{}) : StitchOutcome(Appended{20}));
  }
}

// On content that repeats every 50 rows several shifts match equally well: without a hint the
// smallest wins, with one the candidate nearest it.
TEST(Stitch, HintPicksAmongEqualMatches) {
  const RgbaImage tile = noise(160, 50, 3);
  RgbaImage tall(160, 700);
  for (std::uint32_t y = 0; y < 700; ++y) page::put_rows(tall, y, tile, y % 50, 1);
  struct Case {
    std::optional<std::int32_t> hint;
    StitchOutcome outcome;
  } cases[] = {
      {std::nullopt, Appended{20}}, {70, Appended{70}}, {118, Appended{120}}, {-28, Backward{30}}};
  for (const Case& c : cases) {
    ScrollStitcher s = ScrollStitcher::create(false);
    ASSERT_EQ(stitch_frames(s, rows_of(tall, 200, 300), {}), StitchOutcome(First{}));
    EXPECT_EQ(stitch_frames(s, rows_of(tall, 270, 300), c.hint), c.outcome)
        << (c.hint ? *c.hint : 0);
  }
}

// The trailing band that kept moving: cut when 4 to 24 columns wide and starting within the
// last four columns.
TEST(Stitch, MovingEdgeColumns) {
  struct Case {
    std::vector<std::uint32_t> moving;  // columns from the trailing edge
    std::uint32_t rounds;
    std::uint32_t votes;
    std::uint32_t cut;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5}, 3, 2, 6},  // two thirds of the rounds
      {{0, 1, 2, 3, 4, 5}, 3, 1, 0},  // a third is not enough
      {{0, 1, 2, 3, 4, 5}, 4, 2, 0},  // nor is half
      {{0, 1, 2, 3, 4, 5}, 4, 3, 6},
      {{0, 1, 2}, 3, 3, 0},           // 3 columns are kept
      {{3, 4, 5, 6}, 3, 3, 7},        // starts at the fourth column
      {{4, 5, 6, 7, 8}, 3, 3, 0},     // starts too far in
      {{0, 1, 5, 6, 7, 8}, 3, 3, 9},  // a gap of three is bridged
      {{0, 1, 6, 7, 8}, 3, 3, 0},     // a gap of four ends the band at 2 columns
      {{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, 3, 3, 24},
      {{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
       3,
       3,
       0},  // its far side is 25 columns from the edge
  };
  for (const Case& c : cases) {
    ScrollStitcher s = ScrollStitcher::create(false);
    s.width = 200;
    s.frame_height = 10;
    s.strip_rows = s.frame_rows_in_strip = 10;
    s.strip.assign(200 * 10 * 4, 7);
    s.previous = RgbaImage(200, 10);
    s.column_votes.assign(32, 0);
    for (std::uint32_t i : c.moving) s.column_votes[i] = c.votes;
    s.vote_rounds = c.rounds;
    EXPECT_EQ(moving_edge_columns(s), c.cut) << c.moving.size() << " " << c.votes;
    EXPECT_EQ(compose(s).width(), 200 - c.cut);
  }
}

// One voting round: a trailing column moves when more than 1.5 % of the compared rows, and at
// least 2 of them, differ there although the content matched.
TEST(Stitch, EdgeColumnVoteOfOneRound) {
  const RgbaImage tall = noise(200, 400, 9);
  struct Case {
    std::uint32_t height, shift, spoiled;  // compared rows: height - shift
    std::uint32_t votes;
  } cases[] = {{80, 20, 1, 0}, {80, 20, 2, 1}, {240, 40, 3, 0}, {240, 40, 4, 1}};
  for (const Case& c : cases) {
    ScrollStitcher s = ScrollStitcher::create(false);
    ASSERT_EQ(stitch_frames(s, rows_of(tall, 0, c.height), {}), StitchOutcome(First{}));
    RgbaImage f = rows_of(tall, c.shift, c.height);
    for (std::uint32_t k = 0; k < c.spoiled; ++k) {
      const std::uint32_t y = k * 11;
      const Rgba8 px = f.pixel(199, y);
      f.set_pixel(199, y,
                  {static_cast<std::uint8_t>(px.r ^ 0x80), static_cast<std::uint8_t>(px.g ^ 0x80),
                   px.b, px.a});
    }
    ASSERT_EQ(stitch_frames(s, f, {}), StitchOutcome(Appended{c.shift})) << c.height;
    EXPECT_EQ(s.vote_rounds, 1u);
    ASSERT_EQ(s.column_votes.size(), 32u);
    EXPECT_EQ(s.column_votes[0], c.votes) << c.height << " " << c.spoiled;
    EXPECT_EQ(s.column_votes[1], 0u);
  }
}

// A stitcher of `rows` rows filled with a pattern of the row number, built field by field.
ScrollStitcher filled(std::uint32_t width, std::uint32_t rows, std::uint32_t footer,
                      bool horizontal) {
  ScrollStitcher s = ScrollStitcher::create(horizontal);
  s.width = width;
  s.frame_height = 100;
  s.strip_rows = rows;
  s.frame_rows_in_strip = 100 - footer;
  s.strip.resize(std::size_t{width} * rows * 4);
  for (std::uint32_t y = 0; y < rows; ++y)
    std::fill_n(&s.strip[std::size_t{y} * width * 4], width * 4, static_cast<std::uint8_t>(y));
  s.previous = RgbaImage(width, 100, Rgba8{200, 100, 50, 255});
  s.frames = 5;
  return s;
}

TEST(Stitch, ComposeLimitedKeepsTheStart) {
  for (bool horizontal : {false, true}) {
    const ScrollStitcher s = filled(3, 40000, 0, horizontal);
    const RgbaImage limited = compose_limited(s, 30000);
    const RgbaImage all = compose_limited(s, 0);
    EXPECT_EQ(horizontal ? limited.width() : limited.height(), 30000u);
    EXPECT_EQ(horizontal ? all.width() : all.height(), 40000u);
    const RgbaImage back = horizontal ? transpose(limited) : limited;
    EXPECT_EQ(back.pixel(1, 29999).r, static_cast<std::uint8_t>(29999));
    EXPECT_TRUE(compose_limited(s, 40000) == all);
  }
}

TEST(Stitch, PreviewSizes) {
  const RgbaImage tall = preview(filled(250, 30000, 0, false), 480);
  EXPECT_EQ(tall.width(), 4u);
  EXPECT_EQ(tall.height(), 480u);
  const RgbaImage wide = preview(filled(250, 7500, 0, true), 120);
  EXPECT_EQ(wide.width(), 120u);
  EXPECT_EQ(wide.height(), 4u);
  // Small enough: the composed image as it is, footer included.
  const ScrollStitcher small = filled(100, 200, 40, false);
  EXPECT_TRUE(preview(small, 480) == compose(small));
  // Halved: 120 strip rows become 60 averaged pairs, the 40 footer rows 20.
  const RgbaImage half = preview(filled(100, 120, 40, false), 80);
  ASSERT_EQ(half.width(), 50u);
  ASSERT_EQ(half.height(), 80u);
  EXPECT_EQ(half.pixel(10, 7).r, 15u);  // mean of rows 14 and 15, rounded half up
  EXPECT_EQ(half.pixel(10, 70), (Rgba8{200, 100, 50, 255}));
  // The strip and the footer are rounded apart, so the longer side can come out one above
  // max_side: 11 and 9 rows at half size round to 6 and 5.
  const RgbaImage rounded = preview(filled(4, 11, 9, false), 10);
  EXPECT_EQ(rounded.width(), 2u);
  EXPECT_EQ(rounded.height(), 11u);
}

TEST(Stitch, Transpose) {
  const RgbaImage img = noise(70, 45, 4);
  const RgbaImage t = transpose(img);
  ASSERT_EQ(t.width(), 45u);
  ASSERT_EQ(t.height(), 70u);
  for (std::uint32_t y = 0; y < 45; ++y)
    for (std::uint32_t x = 0; x < 70; ++x) ASSERT_EQ(t.pixel(y, x), img.pixel(x, y));
}

// The worst of the 16 column bins is left out of the pixel score.
TEST(Stitch, MatchScoreLeavesOutTheWorstBin) {
  const RgbaImage p = noise(160, 20, 1);
  RgbaImage f = p;
  auto spoil = [&](std::uint32_t x, std::uint32_t y) {
    Rgba8 c = f.pixel(x, y);
    f.set_pixel(x, y, {static_cast<std::uint8_t>(c.r ^ 0x80), c.g, c.b, c.a});
  };
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) spoil(x, y);
  for (std::uint32_t y = 0; y < 20; y += 2) spoil(100, y);
  EXPECT_FLOAT_EQ(match_score(p, f, 0, 20, 0), 10.0f / (20 * 150));
  EXPECT_FLOAT_EQ(match_score(p, p, 0, 20, 0), 0.0f);
  // Of two equally bad bins the later one is left out: 13 columns fall into the first bin of
  // a 200-wide image, 12 into the last.
  const RgbaImage q = noise(200, 10, 2);
  RgbaImage g = q;
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) {
      if (x > 12 && x < 188) continue;
      Rgba8 c = g.pixel(x, y);
      g.set_pixel(x, y, {static_cast<std::uint8_t>(c.r ^ 0x80), c.g, c.b, c.a});
    }
  EXPECT_FLOAT_EQ(match_score(q, g, 0, 10, 0), 130.0f / 1880);
  EXPECT_FLOAT_EQ(match_score(p, f, 5, 5, 0), 1.0f);
  // Narrower than 128 there are no bins to leave out, and the blank columns count too.
  RgbaImage half(100, 20, Rgba8{250, 250, 246, 255});
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 50; ++x) half.set_pixel(x, y, p.pixel(x, y));
  RgbaImage spoiled = half;
  for (std::uint32_t y = 0; y < 10; ++y) spoiled.set_pixel(7, y, {0, 0, 0, 255});
  EXPECT_FLOAT_EQ(match_score(half, spoiled, 0, 20, 0), 10.0f / (20 * 100));
}

// Views grabbed while a text view is scrolled by hand, in wheel notches of 40 rows, where a
// busy machine grabs late: up to eight notches pass between two grabs, past what the overlap
// can match. The stitch follows while it can and otherwise refuses; what it composes is always
// the top of the page, and all of it when no step outran the overlap.
TEST(Stitch, LateGrabsOfAPageScrolledByHandNeverComposeAWrongPage) {
  constexpr std::uint32_t kW = 400, kH = 300, kPage = 2000, kNotch = 40;
  const RgbaImage tall = page::text(kW, kPage, 11);
  for (std::uint32_t seed = 0; seed < 60; ++seed) {
    std::mt19937 rng(seed);
    ScrollStitcher s = ScrollStitcher::create(false);
    ASSERT_EQ(stitch_frames(s, rows_of(tall, 0, kH), {}), StitchOutcome(First{}));
    std::uint32_t shown = 0, stitched = 0, widest = 0;
    while (shown < kPage - kH) {
      shown = std::min(kPage - kH, shown + kNotch * static_cast<std::uint32_t>(rng() % 9));
      std::optional<std::int32_t> hint;
      if (s.last_shift) hint = static_cast<std::int32_t>(*s.last_shift);
      const StitchOutcome o = stitch_frames(s, rows_of(tall, shown, kH), hint);
      widest = std::max(widest, shown - stitched);
      if (std::holds_alternative<Appended>(o) || std::holds_alternative<Unchanged>(o))
        stitched = shown;
    }
    const RgbaImage got = compose(s);
    ASSERT_EQ(got.height(), stitched + kH) << "seed " << seed;
    EXPECT_TRUE(got == rows_of(tall, 0, got.height())) << "seed " << seed;
    if (widest <= kH - kH / 8) {
      EXPECT_EQ(got.height(), kPage) << "seed " << seed;
    }
  }
}

// A view grabbed while the window repaints: its top rows already show the next notch, the rows
// below the tear still the view before, with the clean views on either side grabbed too.
// Whether the stitch refuses the torn view or joins it, it composes the whole page once.
TEST(Stitch, AViewTornByARepaintBetweenCleanViewsComposesNoRowTwice) {
  constexpr std::uint32_t kW = 400, kH = 300, kPage = 2000, kNotch = 40;
  const RgbaImage tall = page::text(kW, kPage, 11);
  for (const std::uint32_t tear : {40u, 100u, 163u, 200u, 260u}) {
    for (const std::uint32_t at : {360u, 400u}) {
      ScrollStitcher s = ScrollStitcher::create(false);
      const auto add = [&](std::uint32_t y, std::uint32_t torn_rows) {
        RgbaImage frame = rows_of(tall, y, kH);
        for (std::uint32_t r = 0; r < torn_rows; ++r)
          for (std::uint32_t x = 0; x < kW; ++x)
            frame.set_pixel(x, r, tall.pixel(x, y + kNotch + r));
        std::optional<std::int32_t> hint;
        if (s.last_shift) hint = static_cast<std::int32_t>(*s.last_shift);
        return stitch_frames(s, frame, hint);
      };
      for (std::uint32_t y = 0; y <= at; y += kNotch) add(y, 0);
      const StitchOutcome o = add(at, tear);
      // The last notch is clamped to the end of the page, as the window clamps it.
      for (std::uint32_t y = at + kNotch; y < kPage - kH + kNotch; y += kNotch)
        add(std::min(y, kPage - kH), 0);
      const RgbaImage got = compose(s);
      const std::string where = "tear " + std::to_string(tear) + " at " + std::to_string(at) +
                                ", torn view gave " + ::testing::PrintToString(o);
      EXPECT_EQ(got.height(), kPage) << where;
      EXPECT_TRUE(got == rows_of(tall, 0, std::min(got.height(), kPage))) << where;
    }
  }
}

}  // namespace
}  // namespace vx_capture::stitch
