#include "app/toasts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

namespace {

using vantelorix::toasts::Toast;

// A headless ImGui context of 800 × 600 points.
class ToastsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame at `now`; returns show's answer.
  bool frame(double now) {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    bool again = vantelorix::toasts::show(toasts_, now);
    ImGui::Render();
    return again;
  }

  ImGuiContext* context_ = nullptr;
  std::vector<Toast> toasts_;
};

TEST_F(ToastsTest, AToastLivesUntilTheFirstFrameAtItsExpiry) {
  vantelorix::toasts::add(toasts_, 10.0, "Copied");
  vantelorix::toasts::add(toasts_, 11.0, "Copied");
  ASSERT_EQ(toasts_.size(), 2u);
  EXPECT_DOUBLE_EQ(toasts_[0].expires_at, 13.5);
  EXPECT_TRUE(frame(13.4999));
  EXPECT_EQ(toasts_.size(), 2u);
  EXPECT_TRUE(frame(13.5));
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_DOUBLE_EQ(toasts_[0].expires_at, 14.5);
  // The last one gone: no more repaints are asked for.
  EXPECT_FALSE(frame(14.5));
  EXPECT_TRUE(toasts_.empty());
  EXPECT_FALSE(frame(20.0));
}

TEST_F(ToastsTest, StackSitsAboveTheBottomCentreAndGrowsUpward) {
  vantelorix::toasts::add(toasts_, 0, "first");
  frame(0.1);
  ImGuiWindow* area = ImGui::FindWindowByName("toasts");
  ASSERT_NE(area, nullptr);
  const float one = ImGui::GetFontSize() + 16.0f + 4.0f;
  for (int i = 0; i < 3; ++i) frame(0.2);  // auto-resize settles over a few frames
  EXPECT_FLOAT_EQ(area->Pos.y + area->Size.y, 460.0f);
  EXPECT_NEAR(area->Pos.x + area->Size.x / 2, 400.0f, 0.5f);
  EXPECT_FLOAT_EQ(area->Size.y, one);
  vantelorix::toasts::add(toasts_, 0.2, "second");
  vantelorix::toasts::add(toasts_, 0.2, "third");
  for (int i = 0; i < 3; ++i) frame(0.3);
  EXPECT_FLOAT_EQ(area->Size.y, 3 * one);
  EXPECT_FLOAT_EQ(area->Pos.y + area->Size.y, 460.0f);
  // The first toast is drawn first, at the top of the area: its black frame starts there.
  const ImDrawList* list = area->DrawList;
  ASSERT_GT(list->VtxBuffer.Size, 0);
  float first_frame_top = list->VtxBuffer[0].pos.y;
  for (int i = 0; i < 8; ++i) first_frame_top = std::min(first_frame_top, list->VtxBuffer[i].pos.y);
  EXPECT_NEAR(first_frame_top, area->Pos.y, 0.6f);  // less the anti-aliased fringe
  EXPECT_EQ(list->VtxBuffer[0].col, IM_COL32(0, 0, 0, 220));
}

}  // namespace
