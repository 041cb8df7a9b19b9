// The webcam placement widgets: cycling the cameras, the names they show, the corner chips and
// the size slider, driven in a headless context.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/capture/webcam_ui.hpp"
#include "app/imgui_harness.hpp"
#include "app/panels_support.hpp"

namespace {

namespace webcam_ui = vantelorix::capture::webcam_ui;
using vantelorix::settings::VideoOptions;
using vantelorix::settings::WebcamCorner;
using Names = std::vector<std::string>;

TEST(WebcamPlacement, CamerasCycleAndNameTheOnesPastTheList) {
  const Names one = {"Built-in"};
  const Names three = {"A", "B", "C"};
  const struct {
    const Names* cameras;
    std::uint32_t index, next;
    const char* label;
  } cases[] = {
      {&one, 0, 0, "Built-in"},   {&three, 2, 0, "C"},      {&three, 0, 1, "A"},
      {&three, 7, 2, "Camera 8"}, {&one, 4, 0, "Camera 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(webcam_ui::next_camera(*c.cameras, c.index), c.next) << c.index;
    EXPECT_EQ(webcam_ui::camera_label(*c.cameras, c.index), c.label) << c.index;
  }
  EXPECT_EQ(webcam_ui::next_camera({}, 3), 3u);  // no camera: the stored index stays
  EXPECT_EQ(webcam_ui::short_name("USB Camera 1080p Pro"), "USB Camera 108");
  EXPECT_EQ(webcam_ui::short_name("Kamera \u00e4\u00f6\u00fc \u00e9\u00e8 Front"),
            "Kamera \u00e4\u00f6\u00fc \u00e9\u00e8 ");
  EXPECT_EQ(webcam_ui::short_name("Short"), "Short");
}

// The recorder's row: the button shows the first 14 characters and a click takes the next
// camera; a corner chip selects its corner; the slider goes from 8 to 50 percent.
TEST(WebcamPlacement, TheRecordersRowEditsTheOptions) {
  vx_test::ImGuiHarness h(true, {700, 60});
  const Names cameras = {"USB Camera 1080p Pro", "Second"};
  VideoOptions video;
  video.webcam_size = 0.22f;
  const auto body = [&] { webcam_ui::placement(video, cameras); };
  h.frames(2, body);
  const ImGuiWindow* window = ImGui::FindWindowByName("harness");
  ASSERT_NE(window, nullptr);
  const ImGuiID scope = ImHashStr("webcam-placement", 0, window->ID);
  const std::optional<ImVec2> button =
      vx_test::find_widget(h, ImHashStr("USB Camera 108", 0, scope), body, 4, 4);
  ASSERT_TRUE(button);
  h.click(*button, body);
  EXPECT_EQ(video.webcam_device, 1u);

  video.webcam_corner = WebcamCorner::BottomRight;
  const int top_left = 0;
  const std::optional<ImVec2> chip = vx_test::find_widget(
      h, ImHashStr("corner", 0, ImHashData(&top_left, sizeof(int), scope)), body, 2, 2);
  ASSERT_TRUE(chip);
  h.click(*chip, body);
  EXPECT_EQ(video.webcam_corner, WebcamCorner::TopLeft);
  h.click(*chip, body);
  EXPECT_EQ(video.webcam_corner, WebcamCorner::TopLeft);

  const std::optional<ImVec2> slider =
      vx_test::find_widget(h, ImHashStr("##webcam-size", 0, scope), body, 4, 4);
  ASSERT_TRUE(slider);
  EXPECT_FLOAT_EQ(video.webcam_size, 0.22f);
  h.move(*slider);
  h.frame(body);
  h.press();
  h.frame(body);
  h.move({0, slider->y});
  h.frame(body);
  h.release();
  h.frame(body);
  EXPECT_FLOAT_EQ(video.webcam_size, 0.08f);
}

}  // namespace
