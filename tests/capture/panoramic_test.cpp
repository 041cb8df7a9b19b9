// The panoramic session against a fake window that the test scrolls "by hand" between the
// capture thread's grabs, on a clock whose pauses take no time.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/log.hpp"
#include "capture/scrolling.hpp"
#include "scrolling_fake.hpp"
#include "support/tools.hpp"

namespace vx_capture::scrolling {
namespace {

using namespace std::chrono_literals;
using vx_core::RgbaImage;
namespace fake = vx_test::scrolling_fake;
namespace page = vx_test::stitch_page;

constexpr screen::Rect kWindow{40, 30, 0, 0};

struct Session {
  fake::Desktop desktop;
  fake::Clock clock;
  bool sideways;

  Session(page::Page p, std::uint32_t band, bool sideways_)
      : desktop(std::move(p), band, kWindow, sideways_), sideways(sideways_) {
    clock.yield = true;
  }
  screen::Rect window() const {
    const page::Page& p = desktop.page();
    const std::uint32_t h =
        p.header.height() + p.content.height() - desktop.range() + p.footer.height();
    return sideways ? screen::Rect{kWindow.x, kWindow.y, h, p.width()}
                    : screen::Rect{kWindow.x, kWindow.y, p.width(), h};
  }
  vx::Result<PanoramicCapture> start(std::optional<screen::Rect> region = std::nullopt) {
    return PanoramicCapture::start(
        std::shared_ptr<screen::Facility>(&desktop, [](screen::Facility*) {}),
        region.value_or(window()), sideways, clock.timing());
  }
};

// Waits, in real time, until `done` holds; false after 10 s.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(PanoramicCapture, ScrolledByHandComposesThePage) {
  for (bool sideways : {false, true}) {
    Session s(page::make(400, 1200, 20, 16), 240, sideways);
    // The user turns the wheel between two rounds of the capture loop.
    s.clock.on_sleep = [&](std::size_t, std::chrono::milliseconds d) {
      if (d == 100ms) s.desktop.set_offset(s.desktop.offset() + 70);
    };
    auto session = s.start();
    ASSERT_TRUE(session) << session.error().display();
    const RgbaImage whole = page::whole(s.desktop.page());
    ASSERT_TRUE(eventually([&] { return session->captured_length() == whole.height(); }))
        << session->captured_length();
    auto shown = session->preview();
    ASSERT_TRUE(shown);
    EXPECT_EQ(sideways ? shown->width() : shown->height(), 480u);
    auto result = session->finish();
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(*result == (sideways ? stitch::transpose(whole) : whole)) << sideways;
    EXPECT_TRUE(session->preview());  // finish keeps the last preview
    auto again = session->finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "panoramic capture already stopped");
  }
}

TEST(PanoramicCapture, FinishAtOnceGivesTheFirstFrame) {
  Session s(page::make(300, 900, 20, 16), 200, false);
  auto session = s.start();
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(session->captured_length(), 236u);
  auto result = session->finish();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(*result == page::view(s.desktop.page(), 0, 200));
}

TEST(PanoramicCapture, StopDiscards) {
  Session s(page::make(300, 900, 20, 16), 200, false);
  auto session = s.start();
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_TRUE(session->preview());
  session->stop();
  EXPECT_FALSE(session->preview());
  EXPECT_EQ(session->captured_length(), 0u);
  auto result = session->finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "panoramic capture already stopped");
}

TEST(PanoramicCapture, RegionOnNoMonitorFailsToStart) {
  Session s(page::make(300, 900, 0, 0), 200, false);
  auto session = s.start(screen::Rect{5000, 5000, 100, 100});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().display(),
            "region Rect { x: 5000, y: 5000, width: 100, height: 100 } is not on any monitor");
  EXPECT_EQ(s.desktop.grabs(), 0);
}

// Content that never settles is retried without pause and never stitched; the first frame is
// the one grabbed after the first attempt failed to settle.
TEST(PanoramicCapture, ContentThatNeverSettlesIsNotStitched) {
  Session s(page::make(300, 900, 0, 0), 200, false);
  s.desktop.changing = true;
  auto session = s.start();
  ASSERT_TRUE(session) << session.error().display();
  ASSERT_TRUE(eventually([&] { return s.desktop.grabs() > 40; }));
  auto result = session->finish();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->height(), 200u);
  EXPECT_EQ(result->pixel(0, 0).r, 5u);
  // No pause of the loop was ever taken.
  for (auto d : s.clock.sleeps) EXPECT_EQ(d, 8ms);
}

// Scrolled past every overlap, no frame joins the first: finish says so instead of returning
// the first screen.
TEST(PanoramicCapture, FramesThatNeverMatchAreAnError) {
  Session s(page::noise_page(300, 3000, 0, 0), 200, false);
  s.clock.on_sleep = [&](std::size_t, std::chrono::milliseconds d) {
    if (d == 100ms) s.desktop.set_offset(s.desktop.offset() + 250);
  };
  auto session = s.start();
  ASSERT_TRUE(session) << session.error().display();
  ASSERT_TRUE(eventually([&] { return s.desktop.offset() >= 1000; }));
  auto result = session->finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "the scrolled content could not be stitched");
  EXPECT_EQ(session->captured_length(), 200u);
}

// Scrolled past the overlap once and back to the start: the view joins the first frame again,
// so finish returns that frame.
TEST(PanoramicCapture, AViewBackAtTheStartIsNoError) {
  Session s(page::noise_page(300, 3000, 0, 0), 200, false);
  std::atomic<int> pauses{0};
  s.clock.on_sleep = [&](std::size_t, std::chrono::milliseconds d) {
    if (d == 100ms) s.desktop.set_offset(++pauses == 1 ? 250 : 0);
  };
  auto session = s.start();
  ASSERT_TRUE(session) << session.error().display();
  ASSERT_TRUE(eventually([&] { return pauses > 4; }));
  auto result = session->finish();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->height(), 200u);
}

// After 31 failed grabs in a row the thread ends by itself; finish still returns what was
// stitched.
TEST(PanoramicCapture, EndsAfterThirtyOneFailedGrabs) {
  Session s(page::make(300, 900, 0, 0), 200, false);
  auto session = s.start();
  ASSERT_TRUE(session) << session.error().display();
  s.desktop.fail_grabs = true;
  ASSERT_TRUE(eventually([&] { return s.desktop.failed_grabs >= 31; }));
  std::this_thread::sleep_for(50ms);
  vx_test::ScratchDir dir;
  vx::log::install(vx::log::Filter::parse("warn"), vx::log::ColorChoice::never,
                   vx::UniqueFd(::open((dir / "log").c_str(), O_WRONLY | O_CREAT, 0600)));
  auto result = session->finish();
  vx::log::install(vx::log::Filter::default_filter(), vx::log::ColorChoice::never, std::nullopt);
  EXPECT_NE(vx_test::read_text(dir / "log").find("panoramic capture ended with an error: "),
            std::string::npos);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(s.desktop.failed_grabs, 31);
  EXPECT_TRUE(*result == page::view(s.desktop.page(), 0, 200));
}

// Once 100000 rows are stitched, further scrolling changes neither the preview nor the result.
TEST(PanoramicCapture, StitchesNothingPastTheLengthLimit) {
  Session s(page::noise_page(16, 101000, 0, 0), 400, false);
  std::atomic<bool> past{false};
  s.clock.on_sleep = [&](std::size_t, std::chrono::milliseconds d) {
    if (d == 100ms && !past) s.desktop.set_offset(s.desktop.offset() + 200);
  };
  auto session = s.start();
  ASSERT_TRUE(session) << session.error().display();
  ASSERT_TRUE(eventually([&] { return session->captured_length() >= 100000; }));
  // The preview of the last stitched frame is stored after the stitcher is released: wait for
  // the grabs of a later round before taking it.
  const std::size_t reached = static_cast<std::size_t>(s.desktop.grabs());
  ASSERT_TRUE(
      eventually([&] { return static_cast<std::size_t>(s.desktop.grabs()) > reached + 2; }));
  const std::uint32_t length = session->captured_length();
  EXPECT_LT(length, 100200u);
  const auto shown = session->preview();
  // Scroll on to the end of the page: nothing more is stitched.
  past = true;
  const std::size_t grabs = static_cast<std::size_t>(s.desktop.grabs());
  s.desktop.set_offset(s.desktop.range());
  ASSERT_TRUE(eventually([&] { return static_cast<std::size_t>(s.desktop.grabs()) > grabs + 8; }));
  EXPECT_EQ(session->captured_length(), length);
  EXPECT_TRUE(session->preview() == shown);
  auto result = session->finish();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->height(), length);
  EXPECT_TRUE(*result == vx_core::image::sub_image(s.desktop.page().content, 0, 0, 16, length));
}

}  // namespace
}  // namespace vx_capture::scrolling
