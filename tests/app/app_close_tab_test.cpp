// Closing tabs headless: a tab whose changes nothing else keeps is asked about first, and each
// answer does what it says; a library write that fails is told and keeps the tab unsaved; after
// a change the frames go on until the toolkit has shown it, then stop.

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "app/dialogs/modal.hpp"
#include "app/imgui_harness.hpp"
#include "core/export/document.hpp"
#include "core/library.hpp"
#include "core/png.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
using Answer = vantelorix::App::CloseAnswer;
namespace action = vantelorix::action;
namespace modal = vantelorix::dialogs::modal;
using vantelorix::editor::EditorTab;

constexpr vx_core::Rgba8 kRed{250, 20, 20, 255};

std::filesystem::path write_png(const std::filesystem::path& path) {
  EXPECT_TRUE(vx_core::png::write_file(path, vx_core::RgbaImage(16, 12, kRed)));
  return path;
}

EditorTab& tab_at(App& app, std::size_t i) {
  return *vantelorix::as_editor(app.tabs.at(i));
}

// A visible change: the picture turns green.
void edit(EditorTab& tab) {
  tab.document.push_undo("Fill");
  tab.document.replace_base(vx_core::RgbaImage(16, 12, {0, 200, 0, 255}), {0, 0, 16, 12});
}

vx_core::Rgba8 file_pixel(const std::filesystem::path& path) {
  vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(path);
  return image ? image->pixel(0, 0) : vx_core::Rgba8{};
}

// The tab the open question is about; none without one.
std::optional<std::uint64_t> asked(const App& app) {
  if (!app.modal) return std::nullopt;
  const auto* q = std::get_if<modal::UnsavedChanges>(&*app.modal);
  return q != nullptr ? q->tab : std::nullopt;
}

// Ctrl+W on a changed file asks; each answer does what it says.
TEST(AppCloseTab, EachAnswerDoesWhatItSays) {
  struct Case {
    Answer answer;
    bool closed;
    bool written;
  };
  for (const Case c : {Case{Answer::save, true, true}, Case{Answer::discard, true, false},
                       Case{Answer::keep, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    vx_test::ScratchDir files;
    const std::filesystem::path file = write_png(files / "pic.png");
    vx_test::AppHarness h({{file}, false}, {}, false);
    App& app = h.app();
    h.frame();
    ASSERT_TRUE(h.opens_settled());
    ASSERT_EQ(app.tabs.size(), 1u);
    edit(tab_at(app, 0));
    app.handle_action(action::Close{});
    ASSERT_EQ(asked(app), tab_at(app, 0).key);
    EXPECT_EQ(std::get<modal::UnsavedChanges>(*app.modal).title, "pic.png");
    EXPECT_EQ(app.tabs.size(), 1u);
    h.frame();
    app.answer_close(tab_at(app, 0).key, c.answer);
    h.frame();
    EXPECT_FALSE(app.modal);
    EXPECT_EQ(app.tabs.empty(), c.closed);
    EXPECT_EQ(file_pixel(file) == kRed, !c.written);
    if (!c.closed) {
      app.handle_action(action::Close{});
      EXPECT_TRUE(asked(app)) << "a kept tab is asked about again";
    }
  }
}

// Close All closes what nothing would lose at once and asks about the rest in tab order; Cancel
// keeps the tabs still waiting. Escape is Cancel. A library capture and a trashed capture's tab
// close without a word (their edits go to the library).
TEST(AppCloseTab, CloseAllAsksInTabOrderAndCancelKeepsTheRest) {
  vx_test::ScratchDir files;
  const std::filesystem::path a = write_png(files / "a.png"), b = write_png(files / "b.png"),
                              c = write_png(files / "c.png");
  vx_test::AppHarness h({{a, b, c}, false});
  App& app = h.app();
  h.frame();
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 3u);  // c, b, a
  edit(tab_at(app, 0));
  edit(tab_at(app, 2));
  const std::uint64_t first = tab_at(app, 0).key, last = tab_at(app, 2).key;
  vx::Result<std::string> id =
      app.library->add_capture(vx_core::Document::create(vx_core::RgbaImage(4, 4, kRed)));
  ASSERT_TRUE(id);
  app.open_capture(*id, false);
  ASSERT_TRUE(h.opens_settled());
  edit(tab_at(app, 3));

  app.handle_action(action::CloseAll{});
  ASSERT_EQ(app.tabs.size(), 2u) << "the unchanged file and the library capture close at once";
  EXPECT_EQ(asked(app), first);
  h.frame();
  app.answer_close(first, Answer::discard);
  h.frame();
  ASSERT_EQ(app.tabs.size(), 1u);
  EXPECT_EQ(asked(app), last);
  app.answer_close(last, Answer::keep);
  h.frame();
  EXPECT_FALSE(app.modal);
  EXPECT_EQ(app.tabs.size(), 1u);

  app.handle_action(action::Close{});
  h.frame();
  ASSERT_TRUE(asked(app));
  h.key(ImGuiKey_Escape);
  h.frame();
  EXPECT_FALSE(app.modal);
  EXPECT_EQ(app.tabs.size(), 1u);
  EXPECT_EQ(file_pixel(a), kRed);

  // Without the check the close goes ahead.
  app.settings.check_unsaved_on_quit = false;
  app.handle_action(action::Close{});
  EXPECT_TRUE(app.tabs.empty());

  // A trashed capture's tab closes as the trash asks.
  app.open_capture(*id, true);
  ASSERT_TRUE(h.opens_settled());
  edit(tab_at(app, 0));
  app.settings.check_unsaved_on_quit = true;
  app.handle_action(action::CloseTabsFor{{*id}});
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_FALSE(app.modal);
}

// An opened, changed picture whose file can no longer be written: a folder stands in its place.
struct Unwritable {
  Unwritable() {
    h.frame();
    EXPECT_TRUE(h.opens_settled());
    edit(tab_at(app, 0));
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "in-the-way");
  }
  vx_test::ScratchDir files;
  std::filesystem::path file = write_png(files / "pic.png");
  vx_test::AppHarness h{{{file}, false}, {}, false};
  App& app = h.app();
};

// Save & Close on a tab whose save fails keeps the tab.
TEST(AppCloseTab, AFailedSaveKeepsTheTab) {
  Unwritable u;
  App& app = u.app;
  app.handle_action(action::Close{});
  app.answer_close(tab_at(app, 0).key, Answer::save);
  u.h.frame();
  EXPECT_EQ(app.tabs.size(), 1u);
  EXPECT_TRUE(tab_at(app, 0).unsaved());
  ASSERT_FALSE(app.toasts.empty());
  EXPECT_TRUE(app.toasts.back().text.starts_with("Save failed: ")) << app.toasts.back().text;
}

// "Save All & Quit" does not quit past a file that could not be written: the close asks again.
TEST(AppCloseTab, SaveAllAndQuitStopsAtAFailedSave) {
  Unwritable u;
  App& app = u.app;
  app.quit_confirmed = true;  // as the button sets it, before its Save All runs
  app.handle_action(action::SaveAll{});
  EXPECT_FALSE(app.quit_confirmed);
  EXPECT_TRUE(app.quit_requested)
      << "the close stays a quit: it asks, it does not hide to the tray";
  u.h.close_window();
  EXPECT_FALSE(app.closing());
  ASSERT_TRUE(app.modal);
  EXPECT_EQ(std::get<modal::UnsavedChanges>(*app.modal).count, 1u);
}

// A library write that fails is told once, the tab counts as unsaved (so closing it and quitting
// ask) until a write succeeds.
TEST(AppLibraryWrite, AFailedWriteIsToldAndKeepsTheTabUnsaved) {
  vx_test::AppHarness h;
  App& app = h.app();
  vx::Result<std::string> id =
      app.library->add_capture(vx_core::Document::create(vx_core::RgbaImage(4, 4, kRed)));
  ASSERT_TRUE(id);
  app.open_capture(*id, true);
  ASSERT_TRUE(h.opens_settled());
  EditorTab& tab = tab_at(app, 0);
  const std::filesystem::path file = app.library->root() / app.library->find(*id)->file;
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in-the-way");
  const auto autosave = [&] {
    edit(tab);
    h.frame();
    h.frame(2.5f);
    for (int i = 0; i < 300 && !app.autosaving.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      h.frame();
    }
    ASSERT_TRUE(app.autosaving.empty());
  };
  autosave();
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_TRUE(app.toasts[0].text.starts_with("The Library could not save your changes: "))
      << app.toasts[0].text;
  EXPECT_TRUE(tab.unsaved());
  EXPECT_EQ(app.unsaved_count(), 1u);
  autosave();
  EXPECT_EQ(app.toasts.size(), 1u) << "a retry that fails again is not told again";

  app.handle_action(action::Close{});
  EXPECT_EQ(asked(app), tab.key);
  app.answer_close(tab.key, Answer::keep);
  h.frame();

  std::filesystem::remove_all(file);
  autosave();
  EXPECT_FALSE(tab.unsaved());
  app.handle_action(action::Close{});
  EXPECT_TRUE(app.tabs.empty());
}

// A capture the library cannot take is told, and its tab counts as unsaved.
TEST(AppLibraryWrite, ACaptureTheLibraryCannotTakeIsTold) {
  vx_test::AppHarness h;
  App& app = h.app();
  // A plain file where the captures' folder goes.
  std::filesystem::remove_all(app.library->root() / "Captures");
  std::ofstream(app.library->root() / "Captures") << "x";
  EXPECT_FALSE(app.add_capture(vx_core::Document::create(vx_core::RgbaImage(4, 4, kRed)), true));
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_TRUE(app.toasts[0].text.starts_with("The Library could not keep the capture: "))
      << app.toasts[0].text;
  EXPECT_TRUE(tab_at(app, 0).unsaved());
  app.handle_action(action::Close{});
  EXPECT_TRUE(asked(app));
}

// An index the library cannot write is told at the save, once and not at every retry, until a
// write succeeds.
TEST(AppLibraryWrite, AnIndexThatCannotBeWrittenIsToldOnce) {
  vx_test::AppHarness h;
  App& app = h.app();
  vx::Result<std::string> id =
      app.library->add_capture(vx_core::Document::create(vx_core::RgbaImage(4, 4, kRed)));
  ASSERT_TRUE(id);
  const std::filesystem::path index = app.library->root() / "library.json";
  std::filesystem::remove(index);
  std::filesystem::create_directories(index / "in-the-way");
  const auto change = [&] {
    ASSERT_TRUE(app.library->update(*id, [](auto& item) { item.pinned = !item.pinned; }));
    app.save();
  };
  change();
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_TRUE(app.toasts[0].text.starts_with("The Library could not save its list of captures: "))
      << app.toasts[0].text;
  change();
  EXPECT_EQ(app.toasts.size(), 1u);
  std::filesystem::remove_all(index);
  change();
  EXPECT_FALSE(app.library->dirty());
  std::filesystem::remove(index);
  std::filesystem::create_directories(index / "in-the-way");
  change();
  EXPECT_EQ(app.toasts.size(), 2u) << "a new failure after a success is told again";
}

// After Quit with an unsaved file every frame asks for the next at once until the question is
// on screen, measured and drawn; then the frames stop asking, and an idle app asks for none.
TEST(AppFrameSettle, FramesFollowAChangeUntilTheDialogShowsThenStop) {
  vx_test::ScratchDir files;
  vx_test::AppHarness h({{write_png(files / "pic.png")}, false}, {}, false);
  App& app = h.app();
  const auto settled = [&] {
    for (int i = 0; i < 20; ++i) {
      const vantelorix::FrameRequests r = h.frame();
      if (r.repaint != std::chrono::milliseconds(0)) return true;
    }
    return false;
  };
  ASSERT_TRUE(h.opens_settled());
  ASSERT_TRUE(settled()) << "the frames never stop asking";
  edit(tab_at(app, 0));
  app.handle_action(action::Quit{});
  ASSERT_TRUE(settled());
  ASSERT_TRUE(app.modal);
  const ImGuiWindow* popup = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if ((w->Flags & ImGuiWindowFlags_Modal) && w->Active) popup = w;
  }
  ASSERT_NE(popup, nullptr) << "the frames stopped before the dialog was drawn";
  EXPECT_EQ(popup->HiddenFramesCannotSkipItems, 0);
  EXPECT_GT(popup->Size.x, 100.0f);
  EXPECT_EQ(ImGui::GetCurrentContext()->DimBgRatio, 1.0f) << "the backdrop has faded in";
  const vantelorix::FrameRequests idle = h.frame();
  EXPECT_NE(idle.repaint, std::chrono::milliseconds(0));
}

}  // namespace
