// The size dialogs run headless in the application: the sizes they propose, round and clamp,
// the memory check, and what confirming them does to the active image.

#include <new>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "app/dialogs/image_size.hpp"
#include "dialogs_fixture.hpp"
#include "platform/memory.hpp"

namespace {

using namespace vx_test::dialog_tests;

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

}  // namespace
