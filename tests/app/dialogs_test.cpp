// The dialogs run headless in the application: what confirming each one does to the active
// document, the numbers they propose and clamp, how the layer closes them, and the fixed
// tables they show.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "app/dialogs/rotate.hpp"
#include "app/dialogs/shortcuts.hpp"
#include "core/export/images.hpp"
#include "core/png.hpp"
#include "dialogs_fixture.hpp"

namespace {

using namespace vx_test::dialog_tests;

// The dialogs keep their tags: the position of each in `Modal` is its number.
TEST(DialogsLayer, TheDialogsInTagOrder) {
  const dialogs::Modal tags[] = {
      modal::NewImage{},
      modal::ResizeImage{},
      modal::CanvasSize{},
      modal::RotateImage{},
      modal::StepValue{},
      modal::TextResult{},
      modal::TextRecognitionSetup{},
      modal::SmartRedact{},
      modal::CreateFromTemplate{},
      modal::CombineImages{},
      modal::CreateVideoFromImages{},
      modal::BatchConvert{},
      modal::Export{},
      modal::UnsavedChanges{},
      modal::Preferences{},
      modal::KeyboardShortcuts{},
      modal::About{},
      modal::Message{},
      modal::AllowScreenRecording{},
      modal::FtpUpload{},
  };
  static_assert(std::size(tags) == std::variant_size_v<dialogs::ModalVariant>);
  for (std::size_t i = 0; i < std::size(tags); ++i) EXPECT_EQ(tags[i].index(), i);
}

// Rotate… opens at 15° whatever was used before; confirming records "Rotate" even for 0° and
// resets the tab; 45° enlarges the canvas.
TEST(DialogsRotate, OpensAtFifteenAndConfirmRecordsOneStep) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app);
  app.handle_action(action::RotateDialog{});
  EXPECT_EQ(open_dialog<modal::RotateImage>(app).angle, 15.0f);
  open_dialog<modal::RotateImage>(app).angle = 0.0f;
  tab.crop_rect = vx_core::Rect{1, 1, 2, 2};
  tab.view.zoom = 7.0f;
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);
  ASSERT_EQ(tab.document.undo_steps.size(), 1u);
  EXPECT_EQ(tab.document.undo_steps.back().label, "Rotate");
  EXPECT_EQ(tab.document.base.width(), 8u);
  EXPECT_FALSE(tab.crop_rect);
  EXPECT_NE(tab.view.zoom, 7.0f);  // the view fitted the new size

  app.handle_action(action::RotateDialog{});
  EXPECT_EQ(open_dialog<modal::RotateImage>(app).angle, 15.0f);
  open_dialog<modal::RotateImage>(app).angle = 45.0f;
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_GT(tab.document.base.width(), 8u);
  EXPECT_EQ(tab.document.undo_steps.size(), 2u);

  app.handle_action(action::RotateDialog{});
  h.frame();
  h.key(ImGuiKey_Escape);
  EXPECT_FALSE(app.modal);
  EXPECT_EQ(tab.document.undo_steps.size(), 2u);
}

// The typed label is read under the step's own numbering; what does not parse changes nothing
// and records nothing.
TEST(DialogsStepValue, ConfirmParsesUnderTheStepsSequence) {
  struct Case {
    vx_core::StepSequence sequence;
    std::uint32_t before;
    const char* opened_with;
    const char* typed;
    std::uint32_t after;
  };
  using S = vx_core::StepSequence;
  const Case cases[] = {
      {S::numbers, 3, "3", "7", 7},        {S::numbers, 3, "3", "0", 3},
      {S::numbers, 3, "3", "10000", 3},    {S::numbers, 3, "3", "abc", 3},
      {S::upper_letters, 1, "A", "c", 3},  {S::upper_letters, 1, "A", "C", 3},
      {S::upper_letters, 1, "A", "12", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    EditorTab& tab = add_tab(app);
    const std::uint64_t other = add_step(tab, c.sequence, 5);
    const std::uint64_t id = add_step(tab, c.sequence, c.before);
    dialogs::open_step_value(app.active_editor(), app.modal, id);
    EXPECT_EQ(open_dialog<modal::StepValue>(app).text, c.opened_with);
    open_dialog<modal::StepValue>(app).text.clear();
    h.frames(2);
    h.io().AddInputCharactersUTF8(c.typed);
    h.frame();
    h.key(ImGuiKey_Enter);  // the field has the focus: Enter still confirms
    EXPECT_FALSE(app.modal);
    const auto value = [&](std::uint64_t of) {
      return std::get<vx_core::StepObj>(tab.document.find_object(of)->kind).value;
    };
    EXPECT_EQ(value(id), c.after);
    EXPECT_EQ(value(other), 5u);
    EXPECT_EQ(tab.document.undo_steps.size(), c.after != c.before ? 1u : 0u);
  }
}

// A step deleted while the dialog is open, or no such object at all: confirming only closes.
TEST(DialogsStepValue, AGoneTargetOnlyCloses) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app);
  const std::uint64_t id = add_step(tab, vx_core::StepSequence::numbers, 2);
  dialogs::open_step_value(app.active_editor(), app.modal, id);
  const std::uint64_t ids[] = {id};
  tab.document.remove_objects(ids);
  open_dialog<modal::StepValue>(app).text = std::string("4");
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);
  EXPECT_TRUE(tab.document.undo_steps.empty());
  dialogs::open_step_value(app.active_editor(), app.modal, 999);
  EXPECT_FALSE(app.modal);
}

// Confirming Batch Convert runs the conversion in the background: the files appear in the
// chosen folder in the chosen format, and the dialog closes at once.
TEST(DialogsBatchConvert, ConfirmConvertsTheFilesInTheBackground) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  const std::filesystem::path in = h.dir() / "in.png";
  ASSERT_TRUE(vx_core::png::write_file(in, vx_core::RgbaImage(6, 4, {1, 2, 3, 255})));
  std::filesystem::create_directories(h.dir() / "out");
  modal::BatchConvert dialog;
  dialog.format = vx_core::ExportFormat::bmp;
  dialog.output_folder = h.dir() / "out";
  dialog.files = {in};
  app.modal = dialog;
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);
  const std::filesystem::path out = h.dir() / "out" / "in.bmp";
  for (int i = 0; i < 100 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.frame();
  }
  EXPECT_TRUE(std::filesystem::exists(out));
}

// Enter closes Message but not About; Escape closes both; a backdrop click closes too.
TEST(DialogsLayer, EnterEscapeAndTheBackdrop) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.modal = modal::About{};
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_TRUE(app.modal);
  h.key(ImGuiKey_Escape);
  EXPECT_FALSE(app.modal);

  app.modal = modal::Message{"Capture failed", "no display"};
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);

  app.modal = modal::KeyboardShortcuts{};
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_TRUE(app.modal);
  h.click({5, 5});
  EXPECT_FALSE(app.modal);
}

// The click that closes a dialog from its backdrop reaches nothing below: the Step tool,
// which places a step where the same click lands without a dialog, places none, neither on
// the press nor on the release.
TEST(DialogsLayer, ABackdropClickDoesNotReachTheCanvas) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app, 3000, 3000);
  app.tool = vx_core::Tool::step;
  h.frames(3);
  const ImVec2 on_canvas{400, 600};
  h.click(on_canvas);
  h.frames(2);
  ASSERT_EQ(tab.document.objects.size(), 1u);
  for (const bool about : {true, false}) {
    if (about) {
      app.modal = modal::About{};
    } else {
      app.modal = modal::RotateImage{};
    }
    h.frames(2);
    h.click(on_canvas);
    EXPECT_FALSE(app.modal);
    h.frames(2);
    EXPECT_EQ(tab.document.objects.size(), 1u);
  }
}

// Without an output folder each output goes beside its input; a name that is taken, by the
// input itself or by another input, gets a number, so no input is ever written over.
TEST(DialogsBatchConvert, NeverWritesOverAnInput) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  const std::filesystem::path png = h.dir() / "a.png", bmp = h.dir() / "a.bmp";
  ASSERT_TRUE(vx_core::png::write_file(png, vx_core::RgbaImage(6, 4, {1, 2, 3, 255})));
  ASSERT_TRUE(vx_core::export_::save_image(vx_core::RgbaImage(5, 3, {9, 8, 7, 255}), bmp, {}));
  const std::vector<std::uint8_t> png_before = vx_test::read_bytes(png);
  const std::vector<std::uint8_t> bmp_before = vx_test::read_bytes(bmp);
  modal::BatchConvert dialog;
  dialog.format = vx_core::ExportFormat::png;
  dialog.files = {png, bmp};
  app.modal = dialog;
  h.frame();
  h.key(ImGuiKey_Enter);
  const std::filesystem::path second = h.dir() / "a 3.png";
  for (int i = 0; i < 100 && !std::filesystem::exists(second); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.frame();
  }
  EXPECT_EQ(vx_test::read_bytes(png), png_before);
  EXPECT_EQ(vx_test::read_bytes(bmp), bmp_before);
  const vx::Result<vx_core::RgbaImage> from_png = vx_core::png::read_file(h.dir() / "a 2.png");
  const vx::Result<vx_core::RgbaImage> from_bmp = vx_core::png::read_file(second);
  ASSERT_TRUE(from_png);
  ASSERT_TRUE(from_bmp);
  EXPECT_EQ(from_png->width(), 6u);
  EXPECT_EQ(from_bmp->width(), 5u);
}

TEST(DialogsShortcuts, TheReferenceTable) {
  const std::vector<dialogs::ShortcutRow> rows = dialogs::shortcut_rows();
  ASSERT_EQ(rows.size(), 29u);
  const std::pair<std::size_t, dialogs::ShortcutRow> expected[] = {
      {0, {"All-in-One capture", "Ctrl+Shift+C"}},
      {5, {"Grab Text", "Ctrl+Shift+T"}},
      {6, {"\u2014 during selection: fullscreen / magnifier / help", "F / M / H"}},
      {9, {"Help", "F1"}},
      {10, {"New / Open / Save / Save As", "Ctrl+N / Ctrl+O / Ctrl+S / Ctrl+Shift+S"}},
      {12, {"Copy All (flattened)", "Ctrl+Alt+C"}},
      {16, {"Actual size / Fit / Zoom", "Ctrl+0 / Ctrl+Shift+0 / Ctrl++ Ctrl+-"}},
      {19, {"Next / previous capture", "Ctrl+] / Ctrl+["}},
      {23, {"Step, Eraser, Blur, Move, Magnify", "Alt+S, Alt+E, Alt+B, Alt+V, Alt+M"}},
      {28, {"Pan", "Space + drag / scroll"}},
  };
  for (const auto& [index, row] : expected) EXPECT_EQ(rows[index], row) << index;
}

}  // namespace
