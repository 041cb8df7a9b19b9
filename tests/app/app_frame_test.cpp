// The frame hooks run headless: the close request, the modal layer, the autosave schedule,
// the exit hook, dropped files, editor keys and the central view's canvas requests.

#include <filesystem>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "app/dialogs/modal.hpp"
#include "app/imgui_harness.hpp"
#include "app/ui/keys.hpp"
#include "core/library.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
namespace action = vantelorix::action;
namespace modal = vantelorix::dialogs::modal;
using vantelorix::editor::EditorTab;

std::filesystem::path write_png(const std::filesystem::path& path) {
  EXPECT_TRUE(vx_core::png::write_file(path, vx_core::RgbaImage(16, 12, {250, 20, 20, 255})));
  return path;
}

void add_fresh_tab(App& app) {
  app.add_tab(std::make_unique<EditorTab>(
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(8, 8, {1, 2, 3, 255})))));
}

EditorTab& first(App& app) {
  return *vantelorix::as_editor(app.tabs.at(0));
}

// A new library capture opened as the active tab; its id.
std::string open_new_capture(vx_test::AppHarness& h) {
  App& app = h.app();
  vx::Result<std::string> id =
      app.library->add_capture(vx_core::Document::create(vx_core::RgbaImage(4, 4, {9, 9, 9, 255})));
  EXPECT_TRUE(id);
  app.open_capture(*id, true);
  EXPECT_TRUE(h.opens_settled());
  return *id;
}

// A changed file and a document kept nowhere count; a library capture and an unchanged file
// do not. With them the close asks; without, it goes ahead.
TEST(AppClose, UnsavedDocumentsMakeTheCloseAsk) {
  vx_test::ScratchDir files;
  vx_test::AppHarness h({{write_png(files / "a.png"), write_png(files / "b.png")}, false});
  App& app = h.app();
  h.frame();
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 2u);
  first(app).document.mark_all_dirty();  // b.png changed
  add_fresh_tab(app);                    // neither file nor library item
  const std::string id = open_new_capture(h);
  first(app).document.mark_all_dirty();  // a changed library capture: autosaved, not asked
  h.close_window();
  ASSERT_TRUE(app.modal);
  EXPECT_EQ(std::get<modal::UnsavedChanges>(*app.modal).count, 2u);
  EXPECT_FALSE(app.closing());
  EXPECT_TRUE(std::filesystem::exists(h.dir() / "settings.json"));

  h.key(ImGuiKey_Escape);  // closes the dialog, applies nothing
  EXPECT_FALSE(app.modal);
  EXPECT_FALSE(app.closing());
  EXPECT_EQ(app.tabs.size(), 4u);

  app.settings.check_unsaved_on_quit = false;
  h.close_window();
  EXPECT_FALSE(app.modal);
  EXPECT_TRUE(app.closing());
}

// "Quit Without Saving" confirms: the next close request passes unchecked.
TEST(AppClose, QuitWithoutSavingClosesOnTheNextFrame) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  add_fresh_tab(app);
  app.handle_action(action::Quit{});
  EXPECT_TRUE(app.quit_requested);
  h.frame();
  ASSERT_TRUE(app.modal);
  EXPECT_FALSE(app.quit_requested);
  h.frames(3);  // the dialog is drawn and has its size
  ImGuiWindow* popup = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if ((w->Flags & ImGuiWindowFlags_Modal) && w->Active) popup = w;
  }
  ASSERT_NE(popup, nullptr);
  // Where the button is: the point over which the toolkit reports it hovered.
  const ImGuiID button = popup->GetID("Quit Without Saving");
  std::optional<ImVec2> at;
  const ImRect box = popup->Rect();
  for (float y = box.Max.y - 2; y > box.Min.y && !at; y -= 4) {
    for (float x = box.Min.x + 2; x < box.Max.x && !at; x += 8) {
      h.io().MousePos = {x, y};
      h.frame();
      if (ImGui::GetCurrentContext()->HoveredId == button) at = ImVec2(x, y);
    }
  }
  ASSERT_TRUE(at);
  h.click(*at);
  EXPECT_TRUE(app.quit_confirmed);
  EXPECT_FALSE(app.modal);
  h.frame();
  EXPECT_TRUE(app.closing());
}

// The shortcut table runs in the UI hook: Ctrl+Q quits, and with nothing unsaved the close goes
// ahead in the next frame; Alt+A picks the Arrow tool.
TEST(AppClose, CtrlQQuitsThroughTheShortcutTable) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.tool = vx_core::Tool::pointer;
  vantelorix::ui::add_key_down(ImGui::GetCurrentContext(),
                               {SDLK_a, -1, {true, false, false, false, false}});
  h.frame();
  EXPECT_EQ(app.tool, vx_core::Tool::arrow);
  vantelorix::ui::add_key_down(ImGui::GetCurrentContext(),
                               {SDLK_q, -1, {false, true, false, false, true}});
  h.frame();
  EXPECT_TRUE(app.quit_requested);
  EXPECT_FALSE(app.closing());
  h.frame();
  EXPECT_TRUE(app.closing());
}

// Bringing the window back shows it only when it was hidden; Quit from the tray with unsaved
// documents shows it first, so that the question can be seen.
TEST(AppClose, TheWindowComesBackOnlyFromHiding) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  const auto deadline = app.show_deadline;
  h.clock.advance(std::chrono::seconds(5));
  app.show_main_window();
  EXPECT_EQ(h.window.shows, 0);
  EXPECT_EQ(h.window.focuses, 1);
  EXPECT_EQ(app.show_deadline, deadline);
  app.main_hidden = true;
  app.show_main_window();
  EXPECT_EQ(h.window.shows, 1);
  EXPECT_FALSE(app.main_hidden);
  EXPECT_EQ(app.show_deadline, h.clock.now() + std::chrono::milliseconds(600));

  app.main_hidden = true;
  app.handle_action(action::Quit{});
  EXPECT_EQ(h.window.shows, 1);  // nothing unsaved: it stays hidden
  add_fresh_tab(app);
  app.main_hidden = true;
  app.handle_action(action::Quit{});
  EXPECT_EQ(h.window.shows, 2);
}

// A click on the dimmed backdrop closes the dialog; opening another replaces it.
TEST(AppModal, BackdropClickClosesAndANewDialogReplaces) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.modal = modal::UnsavedChanges{3};
  h.frames(2);
  ASSERT_TRUE(app.modal);
  app.modal = modal::UnsavedChanges{5};
  h.frame();
  EXPECT_EQ(std::get<modal::UnsavedChanges>(*app.modal).count, 5u);
  h.click({10, 10});
  EXPECT_FALSE(app.modal);
}

// The row sees Enter even while a text field has the focus, and Escape as cancel.
TEST(AppModal, ButtonRowConfirmsOnEnterInATextField) {
  vx_test::ImGuiHarness ui;
  char text[32] = "abc";
  vantelorix::dialogs::ButtonRow row;
  const auto body = [&] {
    ImGui::InputText("##name", text, sizeof text);
    row = vantelorix::dialogs::button_row("Create");
  };
  ui.click({20, 8}, body);
  ASSERT_TRUE(ui.io().WantTextInput);
  ui.key(ImGuiKey_Enter, true);
  ui.frame(body);
  EXPECT_TRUE(row.confirm);
  EXPECT_FALSE(row.cancel);
  ui.key(ImGuiKey_Enter, false);
  ui.frame(body);
  EXPECT_FALSE(row.confirm);
  ui.key(ImGuiKey_Escape, true);
  ui.frame(body);
  EXPECT_TRUE(row.cancel);
}

// The autosave runs 2 s after the first unsaved change, not after the last, and waits while a
// pointer button is held.
TEST(AppAutosave, DueTwoSecondsAfterTheFirstChangeAndNotWhileDragging) {
  vx_test::AppHarness h;
  App& app = h.app();
  const std::string id = open_new_capture(h);
  const std::filesystem::path file = app.library->root() / app.library->find(id)->file;
  const auto written = [&] { return std::filesystem::last_write_time(file); };
  const auto before = written();
  EditorTab& tab = first(app);
  h.frames(20);  // the window's first frames are laid out; they ask for frames at once
  tab.document.mark_all_dirty();
  vantelorix::FrameRequests r = h.frame();
  ASSERT_TRUE(app.autosave_due);
  EXPECT_EQ(r.repaint, std::chrono::milliseconds(2100));
  const double due = *app.autosave_due;
  h.frame(1.0f);
  tab.document.mark_all_dirty();  // a later edit does not move the deadline
  h.frame(0.5f);
  EXPECT_EQ(app.autosave_due, due);
  h.io().MouseDown[0] = true;
  r = h.frame(1.0f);  // past due, but a button is held
  EXPECT_EQ(r.repaint, std::chrono::milliseconds(500));
  EXPECT_TRUE(app.autosaving.empty());
  h.io().MouseDown[0] = false;
  h.frame();
  EXPECT_FALSE(app.autosave_due);
  EXPECT_EQ(tab.autosaved_revision, tab.document.revision);
  app.on_exit();  // joins the worker
  EXPECT_TRUE(app.autosaving.empty());
  EXPECT_NE(written(), before);
}

// A failed autosave is not counted as done: the tab is due again and a later run writes it.
TEST(AppAutosave, AFailedAutosaveIsRetried) {
  vx_test::AppHarness h;
  App& app = h.app();
  const std::string id = open_new_capture(h);
  const std::filesystem::path file = app.library->root() / app.library->find(id)->file;
  EditorTab& tab = first(app);
  tab.document.mark_all_dirty();
  // A folder in the project's place: nothing can be renamed over it.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in-the-way");
  h.frame();
  h.frame(2.5f);
  ASSERT_EQ(app.autosaving.size(), 1u);
  for (int i = 0; i < 200 && !app.autosaving.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    h.frame();
  }
  ASSERT_TRUE(app.autosaving.empty());
  EXPECT_GT(h.wakes(), 0);  // the result woke the loop: no input is needed to handle it
  EXPECT_NE(tab.autosaved_revision, tab.document.revision);
  std::filesystem::remove_all(file);
  h.frame();
  h.frame(2.5f);
  app.on_exit();
  EXPECT_EQ(tab.autosaved_revision, tab.document.revision);
  vx::Result<vx_core::Document> saved = vx_core::project::load(file);
  ASSERT_TRUE(saved) << saved.error().display();
}

// The exit hook writes a changed library capture that the autosave has not reached yet.
TEST(AppExit, WritesChangedLibraryCaptures) {
  vx_test::AppHarness h;
  App& app = h.app();
  const std::string id = open_new_capture(h);
  EditorTab& tab = first(app);
  tab.document.push_undo("Rotate");
  tab.document.replace_base(vx_core::RgbaImage(10, 4, {1, 1, 1, 255}), {0, 0, 10, 4});
  app.on_exit();
  vx::Result<vx_core::Document> saved =
      vx_core::project::load(app.library->root() / app.library->find(id)->file);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->base.width(), 10u);
  EXPECT_TRUE(std::filesystem::exists(app.library->thumbnail_path(id)));
}

TEST(AppFrame, DroppedFilesOpen) {
  vx_test::ScratchDir files;
  const auto png = write_png(files / "dropped.png");
  vx_test::AppHarness h({}, {}, false);
  vantelorix::ui::add_dropped_file(ImGui::GetCurrentContext(), "");
  vantelorix::ui::add_dropped_file(ImGui::GetCurrentContext(), png.string());
  h.frame();
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(h.app().tabs.size(), 1u);
  EXPECT_EQ(first(h.app()).path, png);
  EXPECT_TRUE(h.app().toasts.empty());
}

// Escape cancels one thing at a time: the crop rectangle, then the polygon, then the objects.
TEST(AppFrame, EscapeCancelsOneThingAtATime) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  add_fresh_tab(app);
  EditorTab& tab = first(app);
  tab.crop_rect = vx_core::Rect{0, 0, 2, 2};
  tab.polygon_points = {{1, 1}};
  tab.selected = {4};
  h.key(ImGuiKey_Escape);
  EXPECT_FALSE(tab.crop_rect);
  EXPECT_FALSE(tab.polygon_points.empty());
  h.key(ImGuiKey_Escape);
  EXPECT_TRUE(tab.polygon_points.empty());
  EXPECT_FALSE(tab.selected.empty());
  h.key(ImGuiKey_Escape);
  EXPECT_TRUE(tab.selected.empty());
}

// Arrow keys nudge the selected objects by 1 pixel, 10 with Shift, each under one "Move" step;
// with nothing selected nothing changes.
TEST(AppFrame, ArrowKeysMoveTheSelection) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  add_fresh_tab(app);
  EditorTab& tab = first(app);
  vx_core::ShapeObj shape;
  shape.rect = {10, 10, 20, 20};
  vx_core::Object box;
  box.kind = shape;
  vx::Result<std::uint64_t> id = tab.document.add_object(box);
  ASSERT_TRUE(id);
  const auto bounds = [&] { return tab.document.find_object(*id)->visual_bounds(); };
  const vx_core::Rect start = bounds();
  h.key(ImGuiKey_RightArrow);
  EXPECT_EQ(bounds(), start);
  EXPECT_TRUE(tab.document.undo_steps.empty());
  tab.selected = {*id};
  h.key(ImGuiKey_RightArrow, false, true);
  h.key(ImGuiKey_UpArrow);
  EXPECT_FLOAT_EQ(bounds().x, start.x + 10);
  EXPECT_FLOAT_EQ(bounds().y, start.y - 1);
  ASSERT_EQ(tab.document.undo_steps.size(), 2u);
  EXPECT_EQ(tab.document.undo_steps.back().label, "Move");
}

// The canvas's requests are taken out after its frame; a toast request becomes a toast. The
// rendered document's one tile is made once, not every frame.
TEST(AppCentralView, CanvasRequestsAreCarriedOutAfterTheCanvas) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  add_fresh_tab(app);
  first(app).requests.emplace_back(std::in_place_type<vantelorix::editor::canvas_request::Toast>,
                                   "Hello");
  h.frames(3);
  EXPECT_TRUE(first(app).requests.empty());
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(app.toasts[0].text, "Hello");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;
  for (const auto& made : h.textures.tiles.made) {
    if (made.name != "pattern") tiles.emplace_back(made.width, made.height);
  }
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0], std::make_pair(8u, 8u));
  EXPECT_EQ(h.textures.tiles.updates, 0);
  EXPECT_FALSE(first(app).view.fit_pending);
  // The toast goes when it expires, without input.
  h.frame(4.0f);
  EXPECT_TRUE(app.toasts.empty());
}

}  // namespace
