// The automatic scrolling capture against a fake window whose page scrolls by a fixed number
// of pixels per wheel notch, on a clock whose pauses take no time.

#include <gtest/gtest.h>

#include <random>

#include "capture/scrolling.hpp"
#include "scrolling_fake.hpp"

namespace vx_capture::scrolling {
namespace {

using namespace std::chrono_literals;
using vx_core::RgbaImage;
namespace fake = vx_test::scrolling_fake;
namespace page = vx_test::stitch_page;

constexpr screen::Rect kWindow{100, 50, 0, 0};

using page::noise_page;

struct Worker {
  fake::Desktop desktop;
  fake::Clock clock;
  fake::Helper helper;
  Slot<RgbaImage> preview;
  Slot<HelperResponse> reply;
  std::atomic<bool> stop{false};
  bool sideways;
  bool input_fails = false;
  std::vector<screen::Point> moves;  // of the pointer

  Worker(page::Page p, std::uint32_t band, bool sideways_)
      : desktop(std::move(p), band, kWindow, sideways_), sideways(sideways_) {}

  // The window's rectangle on the desktop.
  screen::Rect window() const {
    const page::Page& p = desktop.page();
    const std::uint32_t h = p.header.height() + band_rows() + p.footer.height();
    return sideways ? screen::Rect{kWindow.x, kWindow.y, h, p.width()}
                    : screen::Rect{kWindow.x, kWindow.y, p.width(), h};
  }
  std::uint32_t band_rows() const { return desktop.page().content.height() - desktop.range(); }

  HelperResponse go(std::optional<screen::Rect> region = std::nullopt) {
    AutoScrollEnvironment env;
    env.facility = std::shared_ptr<screen::Facility>(&desktop, [](screen::Facility*) {});
    env.open_input = [this]() -> vx::Result<std::unique_ptr<SyntheticInput>> {
      if (input_fails) return vx::fail("the X server has no XTEST");
      return std::unique_ptr<SyntheticInput>(
          std::make_unique<fake::Input>(desktop, sideways, moves));
    };
    env.helper = &helper;
    env.timing = clock.timing();
    auto_scroll_capture(region.value_or(window()), sideways, "/out/shot.png", stop, preview, reply,
                        env);
    auto r = reply.copy();
    EXPECT_TRUE(r.has_value());
    return r.value_or(Cancelled{});
  }
};

std::string error_of(const HelperResponse& r) {
  const auto* e = std::get_if<ErrorReply>(&r);
  return e ? e->text : "(no error)";
}

TEST(ScrollingCapture, ScrollsThroughTheWholePage) {
  // The third run shows a column of numbers on an otherwise blank page.
  for (const auto& [sideways, numbers] : {std::pair{false, false}, {true, false}, {false, true}}) {
    page::Page pg = page::make(480, 1500, 24, 18);
    if (numbers) pg.content = page::numbers(480, 1500);
    Worker run(std::move(pg), 260, sideways);
    const HelperResponse r = run.go();
    ASSERT_TRUE(std::holds_alternative<ImageReply>(r)) << error_of(r);
    const ImageResult& result = std::get<ImageReply>(r).result;
    EXPECT_EQ(result.path, "/out/shot.png");
    EXPECT_EQ(result.region, run.window());
    EXPECT_EQ(result.capture_type, vx_core::CaptureType::scrolling);
    RgbaImage expected = page::whole(run.desktop.page());
    if (sideways) expected = stitch::transpose(expected);
    ASSERT_TRUE(run.helper.saved);
    EXPECT_EQ(run.helper.saved->width(), expected.width());
    EXPECT_EQ(run.helper.saved->height(), expected.height());
    EXPECT_TRUE(*run.helper.saved == expected) << sideways;
    // The pointer went to the centre of the window.
    const screen::Rect w = run.window();
    ASSERT_EQ(run.moves.size(), 1u);
    EXPECT_EQ(run.moves[0], (screen::Point{w.x + static_cast<std::int32_t>(w.width / 2),
                                           w.y + static_cast<std::int32_t>(w.height / 2)}));
    auto shown = run.preview.copy();
    ASSERT_TRUE(shown);
    // 24 + 1500 strip rows and 18 footer rows at 480 / 1542, each part rounded on its own.
    EXPECT_EQ(sideways ? shown->height() : shown->width(), 149u);
    EXPECT_EQ(sideways ? shown->width() : shown->height(), 474u + 6u);
    // It ends on two still outcomes, each looked at twice.
    EXPECT_EQ(run.desktop.offset(), run.desktop.range());
  }
}

// The wheel steps: 3 notches first, then half the moving band at the measured notch size, the
// band never counted below 16 rows; a first step backwards reverses the direction.
TEST(ScrollingCapture, StepsFollowTheMeasuredNotch) {
  struct Case {
    const char* what;
    std::uint32_t header, band, footer;
    int pixels_per_notch;
    std::uint32_t start;
    std::vector<std::int32_t> wheel;  // the first turns
  } cases[] = {
      {"band 300 at 10 px", 30, 300, 20, 10, 0, {3, 15, 15}},
      {"band 300 at 4 px", 30, 300, 20, 4, 0, {3, 25, 25}},
      {"band 12 counts as 16", 30, 12, 20, 2, 0, {3, 4, 4}},
      {"reversed", 30, 300, 20, -10, 600, {3, -3, -3, -15, -15}},
      {"miss, then half a step", 0, 200, 0, 70, 0, {3, -3, 1, 1}},
  };
  for (const Case& c : cases) {
    Worker run(noise_page(200, 2400, c.header, c.footer), c.band, false);
    run.desktop.pixels_per_notch = c.pixels_per_notch;
    run.desktop.set_offset(c.start);
    const HelperResponse r = run.go();
    ASSERT_TRUE(std::holds_alternative<ImageReply>(r)) << c.what << ": " << error_of(r);
    ASSERT_GE(run.desktop.wheel_log.size(), c.wheel.size()) << c.what;
    EXPECT_EQ(std::vector<std::int32_t>(run.desktop.wheel_log.begin(),
                                        run.desktop.wheel_log.begin() + c.wheel.size()),
              c.wheel)
        << c.what;
    if (c.pixels_per_notch < 0) {
      // The wrong-way step is scrolled back before the next round's step.
      const std::vector<std::uint32_t> begin = {600, 600, 570, 570, 630, 630};
      ASSERT_GE(run.desktop.grab_offsets.size(), begin.size());
      EXPECT_EQ(std::vector<std::uint32_t>(run.desktop.grab_offsets.begin(),
                                           run.desktop.grab_offsets.begin() + begin.size()),
                begin);
    }
    // Whatever the steps, the saved image is the page from the starting offset on.
    const page::Page& p = run.desktop.page();
    RgbaImage expected = page::whole(p);
    expected = vx_core::image::sub_image(expected, 0, c.start, expected.width(),
                                         expected.height() - c.start);
    page::put_rows(expected, 0, p.header, 0, c.header);
    EXPECT_TRUE(*run.helper.saved == expected) << c.what;
  }
}

// Runs that end early keep what was stitched: a window that cannot scroll gives its first
// frame after two still rounds, also after a step that did not match. Two misses at one notch
// end the loop; when no frame ever matched, that is an error, not the first screen passed off
// as the capture.
TEST(ScrollingCapture, EndsWithWhatWasStitched) {
  {
    Worker run(noise_page(200, 300, 20, 20), 300, false);
    const HelperResponse r = run.go();
    ASSERT_TRUE(std::holds_alternative<ImageReply>(r)) << error_of(r);
    EXPECT_EQ(run.desktop.wheel_log, (std::vector<std::int32_t>{3, 3}));
    EXPECT_TRUE(*run.helper.saved == page::whole(run.desktop.page()));
  }
  {
    Worker run(noise_page(200, 2000, 0, 0), 200, false);
    run.desktop.pixels_per_notch = 400;
    EXPECT_EQ(error_of(run.go()), "the scrolled content could not be stitched");
    EXPECT_EQ(run.desktop.wheel_log, (std::vector<std::int32_t>{3, -3, 1}));
    EXPECT_FALSE(run.helper.saved);
  }
  {
    // The first step jumps past the overlap and is undone; then the window scrolls no more.
    // Two still rounds say it cannot scroll, so its first frame is the capture.
    Worker run(noise_page(200, 2000, 0, 0), 200, false);
    run.desktop.pixels_per_notch = 400;
    run.clock.on_sleep = [&](std::size_t, std::chrono::milliseconds) {
      if (run.desktop.wheel_log.size() >= 2) run.desktop.pixels_per_notch = 0;
    };
    const HelperResponse r = run.go();
    ASSERT_TRUE(std::holds_alternative<ImageReply>(r)) << error_of(r);
    EXPECT_EQ(run.desktop.wheel_log, (std::vector<std::int32_t>{3, -3, 1, 1}));
    EXPECT_EQ(run.helper.saved->height(), 200u);
  }
}

// A page longer than the limit: the loop stops at 30000 rows and the image is cut to exactly
// 30000.
TEST(ScrollingCapture, StopsAtTheLengthLimit) {
  Worker run(noise_page(24, 32000, 0, 0), 400, false);
  run.desktop.pixels_per_notch = 20;
  const HelperResponse r = run.go();
  ASSERT_TRUE(std::holds_alternative<ImageReply>(r)) << error_of(r);
  ASSERT_EQ(run.helper.saved->height(), 30000u);
  EXPECT_TRUE(*run.helper.saved ==
              vx_core::image::sub_image(run.desktop.page().content, 0, 0, 24, 30000));
  EXPECT_LT(run.desktop.offset(), run.desktop.range());
}

TEST(ScrollingCapture, Failures) {
  {
    Worker run(noise_page(200, 900, 0, 0), 200, false);
    run.desktop.resize_after = 8;
    EXPECT_EQ(error_of(run.go()), "the captured region changed size");
  }
  {
    Worker run(noise_page(200, 900, 0, 0), 200, false);
    run.input_fails = true;
    EXPECT_EQ(error_of(run.go()),
              "cannot simulate mouse input (on macOS grant Accessibility permission): the X "
              "server has no XTEST");
  }
  {
    Worker run(noise_page(200, 900, 0, 0), 200, false);
    run.desktop.fail_grabs = true;
    EXPECT_EQ(error_of(run.go()), "screen capture failed: device lost");
  }
  {
    Worker run(noise_page(200, 900, 0, 0), 200, false);
    EXPECT_EQ(error_of(run.go(screen::Rect{9000, 9000, 10, 10})),
              "region Rect { x: 9000, y: 9000, width: 10, height: 10 } is not on any monitor");
  }
}

// Stop keeps what was stitched up to that moment, the start of the page; a run that failed has
// nothing to keep and is cancelled.
TEST(ScrollingCapture, StopKeepsWhatWasStitched) {
  const std::pair<std::size_t, bool> cases[] = {{1, false},  {3, false}, {9, false},
                                                {30, false}, {1, true},  {2, true}};
  for (const auto& [after, failing] : cases) {
    Worker run(noise_page(200, 3000, 0, 0), 200, false);
    run.desktop.fail_grabs = failing;
    run.clock.on_sleep = [&run, after](std::size_t n, std::chrono::milliseconds) {
      if (n == after) run.stop = true;
    };
    const HelperResponse r = run.go();
    if (failing) {
      EXPECT_EQ(r, HelperResponse(Cancelled{})) << after;
      EXPECT_FALSE(run.helper.saved);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ImageReply>(r)) << after << " " << error_of(r);
    ASSERT_TRUE(run.helper.saved);
    EXPECT_LT(run.desktop.offset(), run.desktop.range()) << after;
    const RgbaImage& saved = *run.helper.saved;
    ASSERT_GE(saved.height(), 200u);
    EXPECT_TRUE(saved ==
                vx_core::image::sub_image(run.desktop.page().content, 0, 0, 200, saved.height()))
        << after << ": " << saved.height() << " rows";
  }
}

// Content that looks moved back whichever way the wheel turns: the direction turns once, then
// the run ends instead of scrolling to and fro.
TEST(ScrollingCapture, TurnsAroundOnce) {
  Worker run(noise_page(200, 2000, 0, 0), 200, false);
  run.desktop.set_offset(run.desktop.range());
  run.desktop.always_back = true;
  const HelperResponse r = run.go();
  ASSERT_TRUE(std::holds_alternative<ImageReply>(r)) << error_of(r);
  EXPECT_EQ(run.desktop.wheel_log, (std::vector<std::int32_t>{3, -3, -3, -3}));
  EXPECT_EQ(run.helper.saved->height(), 200u);
}

// The pauses of a run that cannot scroll: 400 ms, 150 ms, then each round a scroll pause, a
// settled grab, a second look.
TEST(ScrollingCapture, Pauses) {
  Worker run(noise_page(200, 300, 0, 0), 300, false);
  run.go();
  const std::vector<std::chrono::milliseconds> round = {180ms, 60ms, 180ms, 60ms};
  std::vector<std::chrono::milliseconds> expected = {400ms, 150ms, 60ms};
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), round.begin(), round.end());
  EXPECT_EQ(run.clock.sleeps, expected);
}

}  // namespace
}  // namespace vx_capture::scrolling
