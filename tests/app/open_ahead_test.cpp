// Pictures decoded ahead while the program starts: the tab gets the same document, or the same
// error, as opening the file then would give, once, and only for the files started.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/open_ahead.hpp"
#include "core/export/document.hpp"
#include "core/png.hpp"
#include "support/tools.hpp"

namespace {

namespace open_ahead = vantelorix::open_ahead;

TEST(OpenAhead, GivesEachStartedFileOnceWithItsDocumentOrError) {
  const vx_test::ScratchDir dir;
  const std::filesystem::path good = dir / "blue.png";
  const std::filesystem::path bad = dir / "broken.png";
  const std::filesystem::path video = dir / "clip.MP4";
  ASSERT_TRUE(vx_core::png::write_file(good, vx_core::RgbaImage(7, 5, {10, 20, 200, 255})));
  std::ofstream(bad) << "not a picture";
  std::ofstream(video) << "not decoded ahead";
  open_ahead::start({good, bad, video});

  std::optional<vx::Result<vx_core::Document>> document = open_ahead::take(good);
  ASSERT_TRUE(document.has_value());
  ASSERT_TRUE(*document) << document->error().display();
  const vx::Result<vx_core::Document> direct = vx_core::export_::open_document(good);
  ASSERT_TRUE(direct);
  ASSERT_EQ((*document)->base.width(), 7u);
  EXPECT_TRUE(std::ranges::equal((*document)->base.image->bytes(), direct->base.image->bytes()));
  EXPECT_EQ((*document)->meta.window_title, direct->meta.window_title);
  EXPECT_FALSE(open_ahead::take(good).has_value()) << "taken twice";

  std::optional<vx::Result<vx_core::Document>> broken = open_ahead::take(bad);
  ASSERT_TRUE(broken.has_value());
  ASSERT_FALSE(*broken);
  EXPECT_EQ(broken->error().display(), vx_core::export_::open_document(bad).error().display());

  EXPECT_FALSE(open_ahead::take(video).has_value());
  EXPECT_FALSE(open_ahead::take(dir / "never.png").has_value());
  EXPECT_TRUE(open_ahead::is_video(video));
  EXPECT_FALSE(open_ahead::is_video(good));
}

// Taking without waiting gives the document once its decoding has ended, and only once.
TEST(OpenAhead, TakenWithoutWaitingOnceDecoded) {
  const vx_test::ScratchDir dir;
  const std::filesystem::path file = dir / "ready.png";
  ASSERT_TRUE(vx_core::png::write_file(file, vx_core::RgbaImage(7, 5, {10, 20, 200, 255})));
  open_ahead::start({file});
  std::optional<vx::Result<vx_core::Document>> document;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !document && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    document = open_ahead::take_ready(file);
  ASSERT_TRUE(document.has_value()) << "never ready within 5 s";
  ASSERT_TRUE(*document) << document->error().display();
  EXPECT_EQ((*document)->base.width(), 7u);
  EXPECT_FALSE(open_ahead::take_ready(file).has_value());
  EXPECT_FALSE(open_ahead::take(file).has_value()) << "taken twice";
}

// A file written after its decoding started is not given from that decoding: opened anew, the
// tab shows the file as it is then.
TEST(OpenAhead, ForgetsAFileWrittenSinceItsDecodingStarted) {
  const vx_test::ScratchDir dir;
  const std::filesystem::path file = dir / "edited.png";
  ASSERT_TRUE(vx_core::png::write_file(file, vx_core::RgbaImage(7, 5, {10, 20, 200, 255})));
  open_ahead::start({file});
  ASSERT_TRUE(vx_core::png::write_file(file, vx_core::RgbaImage(3, 3, {200, 20, 10, 255})));
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
  EXPECT_FALSE(open_ahead::take(file).has_value()) << "gave the picture as it was";
}

}  // namespace
