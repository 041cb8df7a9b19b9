// Save, Save As, Save All, Export as Guide and adding captures, run through the dispatcher of
// a headless application with a scripted save dialog; written files are read back by
// ImageMagick and the project reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/actions/action.hpp"
#include "app/actions/saving.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/app_fakes.hpp"
#include "support/log_file.hpp"

namespace {

using vantelorix::App;
namespace action = vantelorix::action;
namespace stdfs = std::filesystem;

// Returns the path it was given, so a test can write the file and name it in an OpenFile action in
// one expression. The defaults give the image unequal sides, so swapped width and height would
// show, and a half-transparent colour, so a format without alpha has something to drop.
stdfs::path write_png(const stdfs::path& path, std::uint32_t w = 16, std::uint32_t h = 12) {
  EXPECT_TRUE(vx_core::png::write_file(path, vx_core::RgbaImage(w, h, {250, 20, 20, 128})));
  return path;
}

vantelorix::editor::EditorTab& active(App& app) {
  vantelorix::editor::EditorTab* tab = app.active_editor();
  EXPECT_NE(tab, nullptr);
  return *tab;
}

// The title is what the guide test searches for in the exported text, and `created` is what its
// steps are ordered by. The type decides whether a capture counts as a step when a guide is made
// from the open tabs.
vx_core::Document capture(const char* title, std::int64_t created,
                          vx_core::CaptureType type = vx_core::CaptureType::region) {
  vx_core::Document doc = vx_core::Document::create(vx_core::RgbaImage(10, 8, {9, 9, 9, 255}));
  doc.meta.window_title = title;
  doc.meta.created = vx_core::DateTime{created, 0, 0};
  doc.meta.capture_type = type;
  return doc;
}

TEST(Saving, SaveAsWritesTheFormatOfTheChosenFilter) {
  // The settings are altered through the callback, and the quality of 77 is read back from the
  // written JPEG further down.
  vx_test::AppHarness h({}, [](auto& s) { s.jpeg_quality = 77; });
  const stdfs::path png = write_png(h.dir() / "shot.png");
  h.app().handle_action(action::OpenFile{png});
  // The file has to be open before Save As, which works on the active tab.
  ASSERT_TRUE(h.opens_settled());
  struct Case {
    vx_test::SaveAnswer answer;
    const char* written;
    const char* identify;  // ImageMagick's format, size and alpha; empty: a project
  };
  // The number in each answer is the chosen filter, counted from 0 in the order of the labels
  // checked below: 0 is PNG, 1 the project, 2 JPEG. So "as-jpeg" with filter 2 gains ".jpg",
  // "typed.jpg" does not gain a second one, and "typed.vxproj" becomes a project although filter 0
  // is PNG.
  const Case cases[] = {
      {{h.dir() / "as-jpeg", 2}, "as-jpeg.jpg", "JPEG 16x12 False"},
      {{h.dir() / "typed.jpg", 2}, "typed.jpg", "JPEG 16x12 False"},
      {{h.dir() / "edit", 1}, "edit.vxproj", ""},
      {{h.dir() / "typed.vxproj", 0}, "typed.vxproj", ""},  // the extension names the format
  };
  for (const Case& c : cases) {
    // The answer is queued first because the dialog is asked and answered within handle_action;
    // the checks follow without running a frame. All rounds save the same tab, so each one must
    // replace the path left by the round before.
    h.dialogs.save_answers.push_back(c.answer);
    h.app().handle_action(action::SaveAs{});
    const stdfs::path written = h.dir() / c.written;
    ASSERT_TRUE(stdfs::exists(written)) << c.written;
    EXPECT_EQ(active(h.app()).path, written);
    EXPECT_EQ(h.app().settings.recent_files.front(), written);
    EXPECT_EQ(h.app().toasts.back().text, "Saved " + written.string());
    if (*c.identify == '\0') {
      // ImageMagick is not asked about projects; the project reader loads them, and the width of
      // 16 comes from the PNG opened at the start.
      vx::Result<vx_core::Document> project = vx_core::project::load(written);
      ASSERT_TRUE(project) << project.error().display();
      EXPECT_EQ(project->base.width(), 16u);
    } else {
      const vx_test::RunResult info =
          vx_test::run_on_path("identify", {"-format", "%m %wx%h %A", written.string()});
      EXPECT_EQ(info.all(), c.identify) << c.written;
    }
  }
  // JPEG takes the settings' quality; transparency lies on white.
  EXPECT_EQ(
      vx_test::run_on_path("identify", {"-format", "%Q", (h.dir() / "as-jpeg.jpg").string()}).all(),
      "77");
  // The first request was made while the tab still had the path of the opened PNG.
  const vantelorix::services::SaveFileRequest& asked = h.dialogs.saves.at(0);
  // The subtraction needs a name of at least four characters; with a shorter one it wraps around
  // and substr throws.
  EXPECT_EQ(asked.suggested_name.substr(asked.suggested_name.size() - 4), ".png");
  std::vector<std::string> labels;
  for (const auto& f : asked.filters) labels.push_back(f.name);
  EXPECT_EQ(labels, (std::vector<std::string>{"PNG", "Vantelorix Project (editable)", "JPEG", "GIF",
                                              "PDF", "TIFF", "WebP", "BMP"}));
  // No default save folder is set in this test; the next one sets it and finds it in the request.
  EXPECT_EQ(asked.start_folder, std::nullopt);
  // The suggested name left as it was takes the type chosen.
  const stdfs::path suggested = h.dir() / asked.suggested_name;
  // Filter 7 is BMP. The suggested name ends in ".png", yet here the filter wins and the file
  // becomes ".bmp", whereas the typed ".vxproj" above won over its filter.
  h.dialogs.save_answers.push_back(vx_test::SaveAnswer{suggested, 7});
  h.app().handle_action(action::SaveAs{});
  EXPECT_EQ(active(h.app()).path, stdfs::path(suggested).replace_extension("bmp"));
}

TEST(Saving, SaveAsksOnceForACaptureAndAFailureChangesNothing) {
  vx_test::AppHarness h({}, [](auto& s) { s.default_save_folder = "/start/here"; });
  h.app().add_capture(capture("t", 1'700'000'000), true);
  vantelorix::editor::EditorTab& tab = active(h.app());
  // The capture is already in the library but has no path of its own, so Save still has to ask for
  // one.
  ASSERT_TRUE(tab.library_id);

  // A name whose extension names no format: nothing written, nothing changed.
  h.dialogs.save_answers.push_back(vx_test::SaveAnswer{h.dir() / "x.unknown", 99});
  // Filter 99 is past the end of the list, so neither the extension nor the filter gives a format.
  h.app().handle_action(action::Save{});
  EXPECT_FALSE(stdfs::exists(h.dir() / "x.unknown"));
  EXPECT_EQ(tab.path, std::nullopt);
  EXPECT_TRUE(h.app().settings.recent_files.empty());
  ASSERT_FALSE(h.app().toasts.empty());
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test; the reason after the prefix is left open.
  EXPECT_EQ(h.app().toasts.back().text.rfind("Save failed: ", 0), 0u) << h.app().toasts.back().text;
  EXPECT_EQ(h.dialogs.saves.at(0).start_folder, stdfs::path("/start/here"));

  // The failed attempt left the path empty, so this Save asks a second time.
  h.dialogs.save_answers.push_back(vx_test::SaveAnswer{h.dir() / "kept", 0});
  h.app().handle_action(action::Save{});
  ASSERT_EQ(tab.path, h.dir() / "kept.png");
  EXPECT_FALSE(tab.document.has_unsaved_changes());

  // Later saves go to that file without asking.
  ++tab.document.revision;
  // With the file deleted, its return proves that Save wrote it again and did not merely clear the
  // unsaved state.
  stdfs::remove(h.dir() / "kept.png");
  h.app().handle_action(action::Save{});
  // Still two requests: the one that failed and the one that chose "kept".
  EXPECT_EQ(h.dialogs.saves.size(), 2u);
  EXPECT_TRUE(stdfs::exists(h.dir() / "kept.png"));
  EXPECT_FALSE(tab.document.has_unsaved_changes());

  // A cancelled dialog ends Save As silently.
  const std::size_t toasts = h.app().toasts.size();
  // Both queued answers are used up, so this third request gets none and counts as cancelled.
  h.app().handle_action(action::SaveAs{});
  EXPECT_EQ(h.dialogs.saves.size(), 3u);
  EXPECT_EQ(h.app().toasts.size(), toasts);
}

TEST(Saving, VideoTabsSaveThemselves) {
  vx_test::AppHarness h;
  std::ofstream(h.dir() / "clip.mp4") << "not a video";
  h.app().handle_action(action::OpenFile{h.dir() / "clip.mp4"});
  ASSERT_TRUE(h.opens_settled());
  // For a video tab Save As only sets a request flag on the tab and opens no dialog here.
  h.app().handle_action(action::SaveAs{});
  ASSERT_NE(h.app().active_video(), nullptr);
  EXPECT_TRUE(h.app().active_video()->save_requested);
  EXPECT_TRUE(h.dialogs.saves.empty());
}

TEST(Saving, SaveAllWritesEveryChangedFileAndReportsTheFailures) {
  vx_test::AppHarness h;
  vx_test::LogFile log;
  App& app = h.app();
  std::ofstream(h.dir() / "plain-file") << "x";
  app.handle_action(action::OpenFile{write_png(h.dir() / "a.png")});
  app.handle_action(action::OpenFile{write_png(h.dir() / "b.png")});
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(app.tabs.size(), 2u);
  // b (first tab) cannot be written: its folder is a plain file.
  vantelorix::as_editor(app.tabs[0])->path = h.dir() / "plain-file" / "b.png";
  for (vantelorix::Tab& tab : app.tabs) ++vantelorix::as_editor(tab)->document.revision;
  // The second tab must hold a.png: its file is deleted here and has to be back after Save All,
  // although the first tab's save fails.
  stdfs::remove(h.dir() / "a.png");
  app.handle_action(action::SaveAll{});
  EXPECT_TRUE(stdfs::exists(h.dir() / "a.png"));
  EXPECT_TRUE(vantelorix::as_editor(app.tabs[0])->document.has_unsaved_changes());
  EXPECT_FALSE(vantelorix::as_editor(app.tabs[1])->document.has_unsaved_changes());
  // The log names the path that failed, while the toast gives only the number of files.
  EXPECT_NE(log.text().find("save " + (h.dir() / "plain-file" / "b.png").string() + ": "),
            std::string::npos);
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(app.toasts[0].text,
            "Save All: 1 file could not be saved; it still has unsaved changes");
}

TEST(Saving, AddedCapturesOpenInTabs) {
  {
    vx_test::AppHarness h;
    App& app = h.app();
    // The second argument decides whether the new tab becomes the active one. The second capture
    // passes false, so it is added at the back and the first stays active.
    const std::optional<std::string> first = app.add_capture(capture("a", 1), true);
    const std::optional<std::string> second = app.add_capture(capture("b", 2), false);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(vantelorix::library_id(app.tabs[app.active_tab]), first);
    EXPECT_EQ(vantelorix::library_id(app.tabs.back()), second);
    EXPECT_NE(app.library->find(*second), nullptr);
    // Neither capture was saved to a file, but being in the library is enough for them not to
    // count as unsaved.
    EXPECT_EQ(app.unsaved_count(), 0u);
  }
  // Without a library the capture still opens, and counts as unsaved: nothing keeps it.
  vx_test::AppHarness h({}, {}, false);
  vx_test::LogFile log;
  EXPECT_EQ(h.app().add_capture(capture("c", 3), true), std::nullopt);
  ASSERT_EQ(h.app().tabs.size(), 1u);
  EXPECT_EQ(h.app().unsaved_count(), 1u);
  // The action takes the same way as the direct call: another tab, and one more unsaved capture.
  h.app().handle_action(action::AddCapture{std::make_unique<vx_core::Document>(capture("d", 4))});
  EXPECT_EQ(h.app().tabs.size(), 2u);
  EXPECT_EQ(h.app().unsaved_count(), 2u);
}

TEST(Saving, GuideStepsComeFromTheLibrarySelectionByTimeOrFromTheTabs) {
  vx_test::AppHarness h;
  App& app = h.app();
  // With nothing open or selected the export stops at a toast, before any dialog.
  app.handle_action(action::ExportGuide{});
  ASSERT_EQ(app.toasts.size(), 1u);
  EXPECT_EQ(app.toasts[0].text, "Open or select some captures first");
  EXPECT_TRUE(h.dialogs.saves.empty());

  // Neither the order of adding nor that of the selection below is by time (300, 100, 200), so the
  // sorted result can come only from `created`.
  const std::string late = *app.add_capture(capture("Late one", 300), false);
  const std::string early = *app.add_capture(capture("Early one", 100), false);
  const std::string middle = *app.add_capture(capture("Middle one", 200), false);
  // The unknown id is passed over, which is why the toast below counts 3 steps for four entries.
  app.library_selection = {late, "no-such-id", early, middle};
  app.show_library = true;
  // The guide's dialog has its own filter list: 3 gives ".md" here, and 0 gives ".html" further
  // down.
  h.dialogs.save_answers.push_back(vx_test::SaveAnswer{h.dir() / "Manual", 3});
  app.handle_action(action::ExportGuide{});
  const std::string md = vx_test::read_text(h.dir() / "Manual.md");
  const std::size_t a = md.find("Early one"), b = md.find("Middle one"), c = md.find("Late one");
  // Checking the last position is enough: find returns the largest value when it fails, so a < b <
  // c with c found means that all three were found.
  ASSERT_NE(c, std::string::npos) << md;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(md.find("Manual"), std::string::npos);
  EXPECT_EQ(app.toasts.back().text, "Exported a guide with 3 steps");
  EXPECT_EQ(h.launcher.revealed, std::vector<stdfs::path>{h.dir() / "Manual.md"});
  EXPECT_EQ(h.dialogs.saves.back().suggested_name, "Step Guide.html");

  // The editor shown: only the step capture of the open tabs.
  app.show_library = false;
  // The three earlier captures are still open in tabs and still selected in the library, but they
  // are region captures, so only this one becomes a step.
  app.add_capture(capture("The step", 400, vx_core::CaptureType::step_capture), false);
  h.dialogs.save_answers.push_back(vx_test::SaveAnswer{h.dir() / "steps", 0});
  app.handle_action(action::ExportGuide{});
  const std::string html = vx_test::read_text(h.dir() / "steps.html");
  EXPECT_NE(html.find("The step"), std::string::npos);
  EXPECT_EQ(html.find("Late one"), std::string::npos);
  EXPECT_EQ(app.toasts.back().text, "Exported a guide with 1 steps");
}

TEST(Saving, GuideTitles) {
  struct Case {
    const char* path;
    const char* title;
  };
  // Only the last extension goes, so "a.b.html" gives "a.b". A leading dot does not start an
  // extension, so ".hidden" stays whole, and a path ending in a slash has no file name and falls
  // back to "Guide".
  const Case cases[] = {{"/d/Manual.md", "Manual"},
                        {"/d/a.b.html", "a.b"},
                        {"/d/.hidden", ".hidden"},
                        {"/d/plain", "plain"},
                        {"/d/", "Guide"}};
  for (const Case& c : cases) EXPECT_EQ(vantelorix::saving::guide_title(c.path), c.title) << c.path;
}

}  // namespace
