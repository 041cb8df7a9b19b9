// The step window's rules: where it goes, the area whose clicks are no steps, and what Finish
// and Cancel reply, including a step file that cannot be written, which keeps every step.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>

#include "app/capture/step_window.hpp"
#include "core/png.hpp"
#include "support/tools.hpp"

namespace {

namespace sessions = vantelorix::capture::sessions;
namespace response = vantelorix::capture::response;
namespace screen = vx_capture::screen;
using vantelorix::capture::HelperResponse;
using vantelorix::capture::ResponseSlot;
namespace fs = std::filesystem;

TEST(StepWindow, PlacementAndIgnoredArea) {
  struct Case {
    const char* what;
    std::vector<screen::MonitorInfo> monitors;
    std::pair<int, int> at;
  };
  // The window sits 354 left of the primary monitor's right edge and 48 below its top, so −200 +
  // 48 = −152. Without a primary the position is that of a 1920 wide monitor at the origin, 1920 −
  // 354 = 1566, even when a wider one is listed.
  const std::vector<Case> cases = {
      {"no monitors", {}, {1566, 48}},
      {"none primary", {{1, "a", 0, 0, 2560, 1440, 1.0f, false}}, {1566, 48}},
      {"primary second",
       {{1, "a", 0, 0, 1920, 1080, 1.0f, false}, {2, "b", 1920, -200, 1280, 1024, 1.0f, true}},
       {1920 + 1280 - 354, -152}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sessions::step_window_position(c.monitors), c.at) << c.what;
  }
  // The area starts 4 left of the window and 40 above it: 1566 − 4 = 1562 and 48 − 40 = 8. Its far
  // edges are exclusive, so 8 + 140 = 148 is the first row outside.
  const screen::Rect r = sessions::step_ignore_rect(1566, 48);
  EXPECT_EQ(r.x, 1562);
  EXPECT_EQ(r.y, 8);
  EXPECT_EQ(r.width, 338u);
  EXPECT_EQ(r.height, 140u);
  // The window's own corners and the margin round it are inside; one point further is not.
  EXPECT_TRUE(r.contains(1566, 48));
  EXPECT_TRUE(r.contains(1566 + 329, 48 + 91));
  EXPECT_TRUE(r.contains(1562, 8));
  EXPECT_FALSE(r.contains(1561, 48));
  EXPECT_FALSE(r.contains(1566, 148));
}

// The red channel carries the shade, which lets a test tell from a PNG read back which step it
// belongs to.
vx_core::RgbaImage shot(std::uint8_t shade) {
  vx_core::RgbaImage image(4, 3);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) image.set_pixel(x, y, {shade, 0, 0, 255});
  return image;
}

// Holds three unwritten steps whose index, shade, click and title all differ, so a mixed-up order
// shows. The window and the fixture share one reply slot, through which the tests see whether
// Finish or Cancel has answered.
class StepFiles : public ::testing::Test {
 protected:
  StepFiles() {
    w_.output_dir = dir_.path();
    w_.reply = slot_;
    for (std::uint8_t i = 0; i < 3; ++i) {
      sessions::HeldStep held;
      held.index = i;
      held.step.image = shot(static_cast<std::uint8_t>(10 * (i + 1)));
      held.step.click = {10 + i, 20 + i};
      // The middle step has no title, to check that an empty one is passed on as empty.
      held.step.title = i == 1 ? "" : "Editor " + std::to_string(i);
      held.step.app_name = "app";
      w_.unwritten.push_back(std::move(held));
    }
  }

  // Writes real PNG files, failing for the indexes in `full` as a full disk would.
  sessions::StepImageWriter writer(std::set<std::size_t> full) {
    // The set is captured by value because the returned writer outlives this function's argument.
    return [full](const fs::path& path, const vx_core::RgbaImage& image) -> vx::Status {
      const std::string name = path.filename().string();
      // The index is what follows the last dash, and stoul stops at the dot: a name ending in
      // "-2.png" gives 2.
      const std::size_t index = std::stoul(name.substr(name.rfind('-') + 1));
      // Fails before the file is created, so a failed step leaves nothing in the folder.
      if (full.contains(index)) return vx::fail("writing {}: No space left on device", name);
      return vx_core::png::write_file(path, image);
    };
  }

  std::vector<vantelorix::settings::StepItem> steps_reply() {
    std::optional<HelperResponse> reply = slot_->take();
    // ASSERT_TRUE cannot be used in a function that returns a value. A missing or different reply
    // is recorded here and gives an empty list, on which the caller's size check then stops.
    EXPECT_TRUE(reply);
    if (!reply) return {};
    auto* steps = std::get_if<response::Steps>(&reply->value);
    EXPECT_TRUE(steps) << reply->serialize().value();
    return steps ? steps->items : std::vector<vantelorix::settings::StepItem>{};
  }

  // Declared first and so destroyed last, after the slot and the window that refers to the folder.
  vx_test::ScratchDir dir_;
  std::shared_ptr<ResponseSlot> slot_ = std::make_shared<ResponseSlot>();
  sessions::StepWindow w_;
};

TEST_F(StepFiles, FinishWritesOneFilePerStepInClickOrder) {
  sessions::finish_steps(w_, writer({}));
  const auto items = steps_reply();
  ASSERT_EQ(items.size(), 3u);
  std::set<std::string> uuids;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::smatch m;
    const std::string name = items[i].path.filename().string();
    // The first group is the file's unique part, 32 hex digits without dashes, and the second is
    // the step's index.
    ASSERT_TRUE(std::regex_match(name, m, std::regex("step-([0-9a-f]{32})-([0-9]+)\\.png")))
        << name;
    uuids.insert(m[1]);
    EXPECT_EQ(m[2], std::to_string(i));
    EXPECT_EQ(items[i].path.parent_path(), dir_.path());
    EXPECT_EQ(items[i].click.x, static_cast<float>(10 + i));
    EXPECT_EQ(items[i].click.y, static_cast<float>(20 + i));
    auto png = vx_core::png::read_file(items[i].path);
    ASSERT_TRUE(png);
    // Shades 10, 20 and 30 prove that each path leads to its own step's image.
    EXPECT_EQ(png->pixel(0, 0).r, 10 * (i + 1));
  }
  // Each file gets its own unique part; the three steps do not share one.
  EXPECT_EQ(uuids.size(), 3u);
  EXPECT_EQ(items[0].title, "Editor 0");
  EXPECT_EQ(items[1].title, "");
  EXPECT_EQ(items[2].app, "app");
}

TEST_F(StepFiles, NoStepsRepliesCancelled) {
  // With nothing held and nothing written, Finish answers as Cancel does and not with an empty
  // list of steps.
  w_.unwritten.clear();
  sessions::finish_steps(w_, writer({}));
  EXPECT_EQ(slot_->take(), (HelperResponse{response::Cancelled{}}));
}

TEST_F(StepFiles, AFailedWriteKeepsEveryStepAndSaysWhy) {
  // Index 0 fails first, yet index 1 must still be tried and written: one failure does not end the
  // pass.
  sessions::finish_steps(w_, writer({0, 2}));
  // The slot stays empty so that the session goes on and Finish can be pressed again.
  EXPECT_FALSE(slot_->has_reply());
  ASSERT_TRUE(w_.error);
  // The message counts steps from one, so index 0 is "step 1". The "2 step(s) kept" are the
  // unwritten ones, while the total below still includes the written step.
  EXPECT_NE(w_.error->find("Could not save step 1"), std::string::npos) << *w_.error;
  EXPECT_NE(w_.error->find("No space left on device"), std::string::npos) << *w_.error;
  EXPECT_NE(w_.error->find("2 step(s) kept"), std::string::npos) << *w_.error;
  EXPECT_EQ(sessions::step_count(w_), 3u);
  // The step that could be written keeps its index.
  ASSERT_EQ(w_.written.size(), 1u);
  EXPECT_TRUE(w_.written[0].second.path.string().ends_with("-1.png"));

  // Space freed: the next Finish writes the rest and replies with all three in click order.
  sessions::finish_steps(w_, writer({}));
  EXPECT_FALSE(w_.error);
  const auto items = steps_reply();
  ASSERT_EQ(items.size(), 3u);
  // Index 1 was written a pass earlier than 0 and 2, so the reply has to be ordered by index and
  // not by the time of writing.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(items[i].path.string().ends_with(fmt::format("-{}.png", i))) << items[i].path;
    EXPECT_TRUE(fs::exists(items[i].path));
  }
}

TEST_F(StepFiles, EveryWriteFailingIsNoCancel) {
  sessions::finish_steps(w_, writer({0, 1, 2}));
  // Cancelled is for a window without steps; here three are still held, and a reply would lose
  // them.
  EXPECT_FALSE(slot_->has_reply());
  EXPECT_TRUE(w_.error);
  EXPECT_EQ(w_.unwritten.size(), 3u);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(StepFiles, CancelAfterAFailedWriteRemovesTheFilesWritten) {
  sessions::finish_steps(w_, writer({1}));
  ASSERT_EQ(w_.written.size(), 2u);
  EXPECT_FALSE(fs::is_empty(dir_.path()));
  // Cancel has to delete the two files from the earlier Finish and drop the unwritten step as
  // well, which brings the count to 0.
  sessions::cancel_steps(w_);
  EXPECT_EQ(slot_->take(), (HelperResponse{response::Cancelled{}}));
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  EXPECT_EQ(sessions::step_count(w_), 0u);
}

TEST_F(StepFiles, AMissingFolderIsReportedByTheRealWriter) {
  // The test never creates this folder, and Finish must not create it either: the writer's own
  // failure becomes the error, and all three steps stay unwritten.
  w_.output_dir = dir_ / "gone";
  sessions::finish_steps(w_, [](const fs::path& path, const vx_core::RgbaImage& image) {
    return vx_core::png::write_file(path, image);
  });
  EXPECT_FALSE(slot_->has_reply());
  ASSERT_TRUE(w_.error);
  EXPECT_EQ(w_.unwritten.size(), 3u);
}

}  // namespace
