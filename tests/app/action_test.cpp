#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/actions/action.hpp"

namespace {

using namespace vantelorix;

TEST(Action, AlternativesKeepTheirNumbersAndNames) {
  const struct {
    std::size_t index;
    Action action;
    std::string_view name;
  } cases[] = {
      {0, action::Capture{}, "Capture"},
      {1, action::CapturePresetById{"a"}, "CapturePresetById"},
      {8, action::OpenFile{"/x.png"}, "OpenFile"},
      {19, action::Quit{}, "Quit"},
      {28, action::SelectAll{}, "SelectAll"},
      {37, action::AddToQuickStyles{}, "AddToQuickStyles"},
      {40, action::Align{AlignKind::distribute_vertically}, "Align"},
      {46, action::Rotate{false}, "Rotate"},
      {53, action::DeletePixels{}, "DeletePixels"},
      {65, action::ZoomToFit{}, "ZoomToFit"},
      {71, action::Help{"getting-started"}, "Help"},
      {74, action::SelectTool{vx_core::Tool::pen}, "SelectTool"},
      {79, action::SelectObjects{"Arrow"}, "SelectObjects"},
      {81, action::AddCapture{}, "AddCapture"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.action.index(), c.index) << c.name;
    EXPECT_EQ(action::name(c.action), c.name);
  }
}

TEST(Action, LargePayloadsAreOwnedAndMoveWithTheAction) {
  // Queued actions stay small: a preset, a document or an object is not stored inline.
  EXPECT_LT(sizeof(Action), sizeof(settings::CapturePreset));
  EXPECT_LT(sizeof(Action), sizeof(vx_core::Document));
  EXPECT_EQ(sizeof(action::Capture), sizeof(void*));
  EXPECT_EQ(sizeof(action::AddCapture), sizeof(void*));
  EXPECT_LE(sizeof(action::AddToFavorites), 2 * sizeof(void*));

  auto preset = std::make_unique<settings::CapturePreset>();
  preset->name = "Window";
  const settings::CapturePreset* raw = preset.get();
  Action a = action::Capture{std::move(preset)};
  Action moved = std::move(a);
  const auto* capture = std::get_if<action::Capture>(&moved);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->preset.get(), raw);
  EXPECT_EQ(capture->preset->name, "Window");
}

}  // namespace
