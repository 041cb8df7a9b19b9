// The dialogs run headless in the application: what confirming each one does to the active
// document, the numbers they propose and clamp, how the layer closes them, and the fixed
// tables they show.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "app/dialogs/image_size.hpp"
#include "app/dialogs/modal.hpp"
#include "app/dialogs/rotate.hpp"
#include "app/dialogs/shortcuts.hpp"
#include "core/export/images.hpp"
#include "core/png.hpp"
#include "platform/memory.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
using vantelorix::editor::EditorTab;
namespace action = vantelorix::action;
namespace dialogs = vantelorix::dialogs;
namespace modal = vantelorix::dialogs::modal;

EditorTab& add_tab(App& app, std::uint32_t w = 8, std::uint32_t h = 6) {
  app.add_tab(std::make_unique<EditorTab>(
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(w, h, {1, 2, 3, 255})))));
  EditorTab& tab = *app.active_editor();
  tab.document.undo_steps.clear();
  tab.view.fit_pending = false;
  return tab;
}

std::uint64_t add_step(EditorTab& tab, vx_core::StepSequence sequence, std::uint32_t value) {
  vx_core::StepObj step;
  step.center = {4, 3};
  step.size = 4;
  step.value = value;
  step.sequence = sequence;
  vx_core::Object object;
  object.kind = step;
  return *tab.document.add_object(object);
}

template <typename T>
T& open_dialog(App& app) {
  EXPECT_TRUE(app.modal);
  return std::get<T>(*app.modal);
}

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

TEST(DialogsImageSize, ScaledAndProportionalSizesRound) {
  struct Scaled {
    std::uint32_t cw, ch;
    float percent;
    std::uint32_t w, h;
  };
  const Scaled scaled[] = {
      {3, 3, 50, 2, 2},
      {40, 40, 1, 1, 1},
      {800, 600, 100, 800, 600},
      {801, 3, 50, 401, 2},
      {30000, 30000, 1000, 300000, 300000},
  };
  for (const Scaled& s : scaled) {
    EXPECT_EQ(dialogs::scaled_size(s.cw, s.ch, s.percent), std::make_pair(s.w, s.h))
        << s.cw << "x" << s.ch << " at " << s.percent;
  }
  EXPECT_EQ(dialogs::proportional(400, 600, 800), 300u);  // width 400 of 800 × 600
  EXPECT_EQ(dialogs::proportional(300, 800, 600), 400u);
  EXPECT_EQ(dialogs::proportional(1, 1, 1000), 1u);  // never below 1
  EXPECT_EQ(dialogs::proportional(3, 1, 2), 2u);     // 1.5 rounds up
}

// Sizes the dialogs offer but the machine cannot hold are refused with a message.
TEST(DialogsImageSize, MemoryCheckRefusesWhatCannotBeHeld) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  EXPECT_TRUE(dialogs::fits_in_memory(800, 600, 64 * kGiB));
  EXPECT_TRUE(dialogs::fits_in_memory(20000, 20000, std::nullopt));
  const vx::Status tight = dialogs::fits_in_memory(20000, 20000, 2 * kGiB);
  ASSERT_FALSE(tight);
  EXPECT_NE(tight.error().message().find("20000 \u00d7 20000"), std::string::npos);
  EXPECT_TRUE(dialogs::fits_in_memory(20000, 20000, 5 * kGiB));
  EXPECT_FALSE(dialogs::fits_in_memory(40000, 40000, std::nullopt));  // past the raster limit

  EXPECT_EQ(vx_platform::memory::parse_meminfo("MemTotal: 100 kB\nMemAvailable:    2048 kB\n"),
            2048u * 1024);
  EXPECT_EQ(vx_platform::memory::parse_meminfo("MemTotal: 100 kB\n"), std::nullopt);
  EXPECT_EQ(vx_platform::memory::parse_meminfo("MemAvailable: x kB\n"), std::nullopt);
  EXPECT_TRUE(vx_platform::memory::available_bytes());
}

// The drag values keep their sides within 1 and the dialog's limit, whatever they were given.
TEST(DialogsImageSize, SidesAreClampedToTheDialogsLimits) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  add_tab(app);
  app.modal = modal::NewImage{0, 50000, {}};
  h.frame();
  EXPECT_EQ(open_dialog<modal::NewImage>(app).width, 1u);
  EXPECT_EQ(open_dialog<modal::NewImage>(app).height, 20000u);
  app.handle_action(action::ResizeImage{});
  open_dialog<modal::ResizeImage>(app).width = 0;
  open_dialog<modal::ResizeImage>(app).height = 50000;
  h.frame();
  EXPECT_EQ(open_dialog<modal::ResizeImage>(app).width, 1u);
  EXPECT_EQ(open_dialog<modal::ResizeImage>(app).height, 30000u);
  app.handle_action(action::CanvasSize{});
  open_dialog<modal::CanvasSize>(app).width = 40000;
  h.frame();
  EXPECT_EQ(open_dialog<modal::CanvasSize>(app).width, 30000u);
}

// An operation that runs out of memory part way is a clear error, not a crash: its step is
// taken back, the image and the tab stay as they were, and the toast names the size. A size
// past the raster limit never starts the operation.
TEST(DialogsImageSize, AllocationFailureIsAToastAndChangesNothing) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  EditorTab& tab = add_tab(app);
  tab.crop_rect = vx_core::Rect{1, 1, 2, 2};
  std::vector<std::string> toasts;
  EXPECT_FALSE(dialogs::change_geometry(toasts, tab, "Resize Image", 30000, 20000,
                                        []() -> vx::Status { throw std::bad_alloc(); }));
  EXPECT_TRUE(tab.document.undo_steps.empty());
  EXPECT_EQ(tab.document.base.width(), 8u);
  EXPECT_TRUE(tab.crop_rect);
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), "Resize Image failed: not enough memory for a 30000 \u00d7 20000 image");

  bool ran = false;
  EXPECT_FALSE(dialogs::change_geometry(toasts, tab, "Canvas Size", 40000, 30000, [&] {
    ran = true;
    return vx::Status{};
  }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(tab.document.undo_steps.empty());
  EXPECT_EQ(toasts.back(),
            "Canvas Size failed: a 40000 \u00d7 30000 image is larger than this program can hold");
}

// New Image starts from the settings and writes its size and colour back on confirm.
TEST(DialogsImageSize, NewImageRemembersItsSizeAndColour) {
  vx_test::AppHarness h(
      {},
      [](auto& s) {
        s.new_image_size = {320, 200};
      },
      false);
  App& app = h.app();
  app.handle_action(action::NewImage{});
  modal::NewImage& dialog = open_dialog<modal::NewImage>(app);
  EXPECT_EQ(dialog.width, 320u);
  EXPECT_EQ(dialog.height, 200u);
  dialog.width = 794;
  dialog.height = 1123;
  dialog.background = vx_core::Color::rgba(0, 0, 0, 0);
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);
  EXPECT_EQ(app.settings.new_image_size, std::make_pair(794u, 1123u));
  EXPECT_EQ(app.settings.new_image_color, vx_core::Color::rgba(0, 0, 0, 0));
  app.handle_action(action::NewImage{});
  EXPECT_EQ(open_dialog<modal::NewImage>(app).width, 794u);
  EXPECT_EQ(open_dialog<modal::NewImage>(app).background, vx_core::Color::rgba(0, 0, 0, 0));
}

// Resize and Canvas Size need an image tab; confirming records their step and changes the
// image; the same size still records the step.
TEST(DialogsImageSize, ResizeAndCanvasSizeChangeTheActiveImage) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.handle_action(action::ResizeImage{});
  app.handle_action(action::CanvasSize{});
  EXPECT_FALSE(app.modal);

  EditorTab& tab = add_tab(app, 3, 3);
  app.handle_action(action::ResizeImage{});
  modal::ResizeImage& resize = open_dialog<modal::ResizeImage>(app);
  EXPECT_EQ(resize.width, 3u);
  EXPECT_EQ(resize.scale, 100.0f);
  EXPECT_EQ(resize.filter, vx_core::imageops::ResampleFilter::bicubic);
  h.frame();
  h.key(ImGuiKey_Enter);
  ASSERT_EQ(tab.document.undo_steps.size(), 1u);  // the current size: a step, no change
  EXPECT_EQ(tab.document.undo_steps.back().label, "Resize Image");
  EXPECT_EQ(tab.document.base.width(), 3u);

  app.handle_action(action::ResizeImage{});
  open_dialog<modal::ResizeImage>(app).width = 6;
  open_dialog<modal::ResizeImage>(app).height = 4;
  tab.view.zoom = 7.0f;
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_EQ(tab.document.base.width(), 6u);
  EXPECT_EQ(tab.document.base.height(), 4u);
  EXPECT_NE(tab.view.zoom, 7.0f);

  app.handle_action(action::CanvasSize{});
  modal::CanvasSize& canvas = open_dialog<modal::CanvasSize>(app);
  EXPECT_EQ(canvas.anchor, 4u);
  canvas.width = 10;
  canvas.anchor = 8;
  canvas.fill = vx_core::Color::rgb(9, 9, 9);
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_EQ(tab.document.base.width(), 10u);
  EXPECT_EQ(tab.document.undo_steps.back().label, "Canvas Size");
  EXPECT_EQ(tab.document.base.image->pixel(0, 0), (vx_core::Rgba8{9, 9, 9, 255}));
  EXPECT_EQ(tab.document.base.image->pixel(9, 0), (vx_core::Rgba8{1, 2, 3, 255}));
}

// Where the pointer finds the widget `label` of the open dialog; none when it is not there.
std::optional<ImVec2> dialog_widget(vx_test::AppHarness& h, const char* label) {
  const ImGuiWindow* box = ImGui::FindWindowByName("vx-modal");
  if (box == nullptr) return std::nullopt;
  const ImGuiID id = ImHashStr(label, 0, box->ID);
  const ImRect area = box->Rect();
  for (float y = area.Min.y + 2; y < area.Max.y; y += 4) {
    for (float x = area.Min.x + 2; x < area.Max.x; x += 8) {
      h.io().MousePos = {x, y};
      h.frame();
      if (h.app().ctx->HoveredId == id) return ImVec2(x, y);
    }
  }
  return std::nullopt;
}

// A number field takes what is typed after one click on it: a typed scale of 50 % (or a typed
// width with proportions kept) is what Enter applies.
TEST(DialogsImageSize, ResizeTakesTypedNumbers) {
  const struct {
    const char* field;
    const char* typed;
    std::uint32_t width, height;
  } cases[] = {{"##scale", "50", 400, 300}, {"##width", "200", 200, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    vx_test::AppHarness h({}, {}, false);
    App& app = h.app();
    EditorTab& tab = add_tab(app, 800, 600);
    app.handle_action(action::ResizeImage{});
    h.frames(2);
    const std::optional<ImVec2> field = dialog_widget(h, c.field);
    ASSERT_TRUE(field);
    h.click(*field);
    h.frame();
    h.key(ImGuiKey_A, true);
    h.io().AddInputCharactersUTF8(c.typed);
    h.frame();
    h.frame();
    ASSERT_TRUE(app.modal);
    EXPECT_EQ(open_dialog<modal::ResizeImage>(app).width, c.width);
    h.key(ImGuiKey_Enter);
    EXPECT_FALSE(app.modal);
    EXPECT_EQ(tab.document.base.width(), c.width);
    EXPECT_EQ(tab.document.base.height(), c.height);
  }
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
