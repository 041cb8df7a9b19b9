/*
 * Pins down what the rest of the program may rely on in an Action value: a fixed number and name
 * for each command, a small size, and sound moves and assignments. A table with one row per
 * command is checked first against index(), action::name and action::ends_text_edit. The later
 * tests follow heap payloads by their raw address, so a copy or a lost object shows up even when
 * the contents look equal. The last steps erase from a vector of actions, which relies on the
 * assignments tested just before.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/action.hpp"

namespace {

using namespace vantelorix;

TEST(Action, AlternativesKeepTheirNumbersAndNames) {
  // Every alternative in its fixed place: the row's position is the command's number.
  const struct {
    // The payloads are mostly empty or arbitrary, since the number and the name depend only on
    // which alternative is held.
    Action action;
    std::string_view name;
  } cases[] = {
      {action::Capture{}, "Capture"},
      {action::CapturePresetById{"a"}, "CapturePresetById"},
      {action::RepeatLastCapture{}, "RepeatLastCapture"},
      {action::WebcamPhoto{}, "WebcamPhoto"},
      {action::ShowCaptureWindow{}, "ShowCaptureWindow"},
      {action::NewImage{}, "NewImage"},
      {action::NewFromClipboard{}, "NewFromClipboard"},
      {action::Open{}, "Open"},
      {action::OpenFile{"/x.png"}, "OpenFile"},
      {action::Save{}, "Save"},
      {action::SaveAs{}, "SaveAs"},
      {action::Export{}, "Export"},
      {action::ExportGuide{}, "ExportGuide"},
      {action::SaveAll{}, "SaveAll"},
      {action::Close{}, "Close"},
      {action::CloseAll{}, "CloseAll"},
      {action::Print{}, "Print"},
      {action::BatchConvert{}, "BatchConvert"},
      {action::Preferences{}, "Preferences"},
      {action::Quit{}, "Quit"},
      {action::Undo{}, "Undo"},
      {action::Redo{}, "Redo"},
      {action::Cut{}, "Cut"},
      {action::Copy{}, "Copy"},
      {action::CopyAll{}, "CopyAll"},
      {action::Paste{}, "Paste"},
      {action::Duplicate{}, "Duplicate"},
      {action::Delete{}, "Delete"},
      {action::SelectAll{}, "SelectAll"},
      {action::DeselectAll{}, "DeselectAll"},
      {action::InvertSelection{}, "InvertSelection"},
      {action::BringToFront{}, "BringToFront"},
      {action::SendToBack{}, "SendToBack"},
      {action::BringForward{}, "BringForward"},
      {action::SendBackward{}, "SendBackward"},
      {action::Flatten{}, "Flatten"},
      {action::FlattenAll{}, "FlattenAll"},
      {action::AddToQuickStyles{}, "AddToQuickStyles"},
      {action::AddToFavorites{}, "AddToFavorites"},
      {action::ToggleLock{true}, "ToggleLock"},
      {action::Align{AlignKind::distribute_vertically}, "Align"},
      {action::Crop{}, "Crop"},
      {action::CropToSelection{}, "CropToSelection"},
      {action::Trim{}, "Trim"},
      {action::ResizeImage{}, "ResizeImage"},
      {action::CanvasSize{}, "CanvasSize"},
      {action::Rotate{false}, "Rotate"},
      {action::Rotate180{}, "Rotate180"},
      {action::RotateDialog{}, "RotateDialog"},
      {action::FlipHorizontal{}, "FlipHorizontal"},
      {action::FlipVertical{}, "FlipVertical"},
      {action::ExpandCanvas{}, "ExpandCanvas"},
      {action::FillSelection{}, "FillSelection"},
      {action::DeletePixels{}, "DeletePixels"},
      {action::BlurSelection{}, "BlurSelection"},
      {action::SmartRedact{}, "SmartRedact"},
      {action::AutoSimplify{}, "AutoSimplify"},
      {action::GrabText{}, "GrabText"},
      {action::CombineImages{}, "CombineImages"},
      {action::CreateFromTemplate{}, "CreateFromTemplate"},
      {action::AnimatedGif{}, "AnimatedGif"},
      {action::CreateVideoFromImages{}, "CreateVideoFromImages"},
      {action::ZoomIn{}, "ZoomIn"},
      {action::ZoomOut{}, "ZoomOut"},
      {action::ActualSize{}, "ActualSize"},
      {action::ZoomToFit{}, "ZoomToFit"},
      {action::ShowLibrary{}, "ShowLibrary"},
      {action::ShowEditor{}, "ShowEditor"},
      {action::ToggleProperties{}, "ToggleProperties"},
      {action::ToggleEffects{}, "ToggleEffects"},
      {action::ToggleSidebar{}, "ToggleSidebar"},
      {action::Help{"getting-started"}, "Help"},
      {action::NextCapture{}, "NextCapture"},
      {action::PreviousCapture{}, "PreviousCapture"},
      {action::SelectTool{vx_core::Tool::pen}, "SelectTool"},
      {action::Share{}, "Share"},
      {action::CopyText{"t"}, "CopyText"},
      {action::OpenCapture{"id"}, "OpenCapture"},
      {action::CloseTabsFor{{"a", "b"}}, "CloseTabsFor"},
      {action::SelectObjects{"Arrow"}, "SelectObjects"},
      {action::ImportStamp{}, "ImportStamp"},
      {action::AddCapture{}, "AddCapture"},
  };
  // Stops the build when a command is added or removed without its row here, so the loop below
  // can't quietly skip one.
  static_assert(std::size(cases) == kActionCount);
  // The commands that end in-place text editing before they run; the rest leave it open.
  const std::set<std::string_view> end_text_edit = {
      "Rotate", "Rotate180", "FlipHorizontal", "FlipVertical", "ExpandCanvas", "SelectTool",
      "Undo",   "Redo",      "CopyAll",        "Share",        "Print"};
  // The row number is the expected index: Open stands in the eighth row, so its index() must be 7.
  // Inserting a command in the middle shifts all later numbers, and the rows after it must shift
  // the same way.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].action.index(), i) << cases[i].name;
    EXPECT_EQ(action::name(cases[i].action), cases[i].name);
    // Compares both ways: a listed command that reports false fails, and so does an unlisted one
    // that reports true.
    EXPECT_EQ(action::ends_text_edit(cases[i].action), end_text_edit.contains(cases[i].name))
        << cases[i].name;
  }
}

TEST(Action, LargePayloadsAreOwnedAndMoveWithTheAction) {
  // Queued actions stay small: a preset, a document or an object is not stored inline.
  EXPECT_LT(sizeof(Action), sizeof(settings::CapturePreset));
  EXPECT_LT(sizeof(Action), sizeof(vx_core::Document));
  // Exactly one pointer wide, so the payload is the owning pointer and nothing beside it.
  EXPECT_EQ(sizeof(action::Capture), sizeof(void*));
  EXPECT_EQ(sizeof(action::AddCapture), sizeof(void*));
  EXPECT_LE(sizeof(action::AddToFavorites), 2 * sizeof(void*));

  auto preset = std::make_unique<settings::CapturePreset>();
  preset->name = "Window";
  // Taken before the move, because a moved-from unique_ptr is null and could no longer give the
  // address to compare with.
  const settings::CapturePreset* raw = preset.get();
  Action a = action::Capture{std::move(preset)};
  Action moved = std::move(a);
  const auto* capture = std::get_if<action::Capture>(&moved);
  // Fatal on failure, since the next checks dereference the pointer.
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->preset.get(), raw);
  EXPECT_EQ(capture->preset->name, "Window");
}

// Assignment has two paths: a different alternative means the old value is destroyed and a new one
// built, while the same alternative is assigned in place. Both are run with strings, then with an
// owned document.
TEST(Action, AssignmentReplacesTheValueWhateverTheAlternatives) {
  Action a = action::CopyText{"old"};
  a = action::OpenCapture{"id-1"};  // another alternative
  ASSERT_TRUE(std::holds_alternative<action::OpenCapture>(a));
  EXPECT_EQ(std::get<action::OpenCapture>(a).id, "id-1");
  a = action::OpenCapture{"id-2"};  // the same one
  EXPECT_EQ(std::get<action::OpenCapture>(a).id, "id-2");

  auto document = std::make_unique<vx_core::Document>();
  const vx_core::Document* raw = document.get();
  Action b = action::AddCapture{std::move(document)};
  // The document changes owner twice, from the local pointer to b and from b to a, replacing the
  // OpenCapture held there. The address must stay the same throughout.
  a = std::move(b);
  ASSERT_TRUE(std::holds_alternative<action::AddCapture>(a));
  EXPECT_EQ(std::get<action::AddCapture>(a).document.get(), raw);
  Action& same = a;
  // A self-move: source and target are one object, so releasing the old value before taking the
  // new one would destroy the document. It must still be held, at the same address.
  a = std::move(same);
  ASSERT_TRUE(std::holds_alternative<action::AddCapture>(a));
  EXPECT_EQ(std::get<action::AddCapture>(a).document.get(), raw);

  // A queue shifts its actions down by assignment when one is taken out.
  std::vector<Action> queue;
  queue.emplace_back(action::Undo{});
  queue.emplace_back(action::Help{"getting-started"});
  queue.emplace_back(action::CloseTabsFor{{"a", "b"}});
  // Erasing the front moves each later action one slot down and destroys the last. Slot 0 goes
  // from Undo to Help and slot 1 from Help to CloseTabsFor, so both assignments change the
  // alternative.
  queue.erase(queue.begin());
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(std::get<action::Help>(queue[0]).article, "getting-started");
  EXPECT_EQ(std::get<action::CloseTabsFor>(queue[1]).ids, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
