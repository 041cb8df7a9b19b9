// Sharing the active capture, or a capture named by its library id, to each destination: what
// is written where, which programs start with which arguments, and the one toast.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/actions/action.hpp"
#include "app/actions/share.hpp"
#include "base/folders.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::App;
namespace action = vantelorix::action;
namespace dest = vantelorix::settings::share_destination;
namespace stdfs = std::filesystem;

// The scale factor is only noted in the document's metadata; the image is 20 by 10 pixels whatever
// its value.
vx_core::Document picture(float scale = 1.0f) {
  vx_core::Document doc = vx_core::Document::create(vx_core::RgbaImage(20, 10, {1, 2, 3, 255}));
  doc.meta.scale_factor = scale;
  return doc;
}

// Gives "" when there is no toast, which is what the Reveal case expects.
std::string last_toast(App& app) {
  return app.toasts.empty() ? std::string() : app.toasts.back().text;
}

// The file every destination after the clipboard gets: "<pattern>.png" in the temporary folder.
stdfs::path temp_png(App& app) {
  // The name is fixed, so a test that uses this path must set the file pattern to "Shot".
  vx::Result<stdfs::path> folder = vx::folders::private_temp_dir();
  EXPECT_TRUE(folder);
  (void)app;
  return *folder / "Shot.png";
}

// One app and one fake launcher serve all cases. Each case shares the same capture and compares
// the programs started, the addresses opened, the files revealed and the toast.
TEST(Share, ProgramsGetTheFileAsTheirOneArgument) {
  vx_test::AppHarness h({}, [](auto& s) { s.file_pattern = "Shot"; });
  App& app = h.app();
  app.add_capture(picture(), true);
  const std::string file = temp_png(app).string();
  struct Case {
    vantelorix::settings::ShareDestination destination;
    const char* missing;  // a program the fake cannot start
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> opened;
    bool revealed;
    std::string toast;
  };
  // The toast names a program without folder and extension: "/opt/paint/bin/paint.app" gives
  // "paint". Mail cannot carry the file, so it is revealed as well, whether xdg-email starts or
  // the address has to go to the default handler. Reveal itself shows no toast.
  const Case cases[] = {
      {dest::Program{"/opt/paint/bin/paint.app"},
       "",
       {{"/opt/paint/bin/paint.app", file}},
       {},
       false,
       "Opened in paint"},
      {dest::Program{"viewer"},
       "viewer",
       {},
       {},
       false,
       "Share failed: starting viewer: No such file or directory"},
      {dest::Email{},
       "",
       {{"xdg-email", "mailto:?subject=Capture"}},
       {},
       true,
       "Opened your mail app"},
      {dest::Email{}, "xdg-email", {}, {"mailto:?subject=Capture"}, true, "Opened your mail app"},
      {dest::Reveal{}, "", {}, {}, true, ""},
  };
  for (const Case& c : cases) {
    // The launcher keeps its records from case to case, so they are emptied before each share.
    h.launcher.started.clear();
    h.launcher.opened.clear();
    h.launcher.revealed.clear();
    h.launcher.missing = {c.missing};
    app.toasts.clear();
    // With the file of the previous case gone, the identify check at the end proves that this
    // share wrote it anew.
    stdfs::remove(file);
    app.handle_action(action::Share{c.destination});
    EXPECT_EQ(h.launcher.started, c.started) << c.toast;
    EXPECT_EQ(h.launcher.opened, c.opened) << c.toast;
    EXPECT_EQ(h.launcher.revealed.size(), c.revealed ? 1u : 0u) << c.toast;
    // The size check above does not stop the test when it fails, so the first entry is read only
    // if there is one.
    if (c.revealed && !h.launcher.revealed.empty()) {
      EXPECT_EQ(h.launcher.revealed[0], file);
    }
    EXPECT_EQ(last_toast(app), c.toast);
    // This holds for the failed start too: the picture is written before the program is launched.
    EXPECT_EQ(vx_test::run_on_path("identify", {"-format", "%m %wx%h", file}).all(), "PNG 20x10");
  }
}

TEST(Share, FilesGoToAFreeNameOrWhereTheDialogSays) {
  vx_test::AppHarness h({}, [](auto& s) { s.file_pattern = "Base"; });
  App& app = h.app();
  app.add_capture(picture(), true);
  const stdfs::path folder = h.dir() / "out";
  stdfs::create_directories(folder);
  // Takes the wanted name, so the share has to move on to "Shared 2.jpg" instead of overwriting
  // this file.
  std::ofstream(folder / "Shared.jpg") << "taken";
  app.handle_action(
      action::Share{dest::File{folder.string(), "Shared", vx_core::ExportFormat::jpeg, false}});
  EXPECT_EQ(last_toast(app), "Saved " + (folder / "Shared 2.jpg").string());
  // The tool looks at the content, which shows that the picture was really encoded as JPEG and not
  // merely named so.
  EXPECT_EQ(
      vx_test::run_on_path("identify", {"-format", "%m", (folder / "Shared 2.jpg").string()}).all(),
      "JPEG");
  // The folder exists and the last field of the destination is false, so nothing had to be asked.
  EXPECT_TRUE(h.dialogs.saves.empty());

  // A project keeps the document itself.
  app.handle_action(
      action::Share{dest::File{folder.string(), "Edit", vx_core::ExportFormat::project, false}});
  vx::Result<vx_core::Document> project = vx_core::project::load(folder / "Edit.vxproj");
  ASSERT_TRUE(project) << project.error().display();

  // A missing folder is asked about, not created; cancelling shows nothing.
  const stdfs::path missing = h.dir() / "missing";
  // Earlier toasts are still in the list, so silence is shown by an unchanged count.
  const std::size_t toasts = app.toasts.size();
  app.handle_action(
      action::Share{dest::File{missing.string(), "X", vx_core::ExportFormat::png, false}});
  // No answer has been queued, which the scripted dialog treats as a cancel. The request must
  // still propose the name with its extension and start at the missing folder.
  ASSERT_EQ(h.dialogs.saves.size(), 1u);
  EXPECT_EQ(h.dialogs.saves[0].suggested_name, "X.png");
  EXPECT_EQ(h.dialogs.saves[0].start_folder, missing);
  EXPECT_TRUE(h.dialogs.saves[0].filters.empty());
  EXPECT_FALSE(stdfs::exists(missing));
  EXPECT_EQ(app.toasts.size(), toasts);

  h.dialogs.save_answers.push_back(vx_test::SaveAnswer{h.dir() / "asked.webp"});
  // The last field is true, so the dialog comes up although the folder exists. Its answer then
  // decides everything: neither "Y" nor PNG survives, and the extension of "asked.webp" selects
  // the format.
  app.handle_action(
      action::Share{dest::File{folder.string(), "Y", vx_core::ExportFormat::png, true}});
  EXPECT_EQ(last_toast(app), "Saved " + (h.dir() / "asked.webp").string());
  EXPECT_EQ(
      vx_test::run_on_path("identify", {"-format", "%m", (h.dir() / "asked.webp").string()}).all(),
      "WEBP");
}

TEST(Share, TheClipboardGetsTheImageScaledDownWhenAsked) {
  struct Case {
    bool scale_down;
    float factor;
    std::uint32_t width;
  };
  // Halving needs both the setting and a factor above 1: 20 / 2.0 gives 10, 20 / 1.0 stays 20, and
  // with the setting off the factor 2.0 is ignored. A new harness per case starts with an unused
  // clipboard.
  for (const Case c : {Case{true, 2.0f, 10}, Case{true, 1.0f, 20}, Case{false, 2.0f, 20}}) {
    vx_test::AppHarness h({}, [&](auto& s) { s.scale_down_retina_on_share = c.scale_down; });
    h.app().add_capture(picture(c.factor), true);
    h.app().handle_action(action::Share{dest::Clipboard{}});
    ASSERT_TRUE(h.clipboard.image);
    EXPECT_EQ(h.clipboard.image->width(), c.width);
    EXPECT_EQ(last_toast(h.app()), "Copied to the clipboard");
  }
}

TEST(Share, VideosAreCopiedWithTheirOwnExtensionAndNeverToTheClipboard) {
  vx_test::AppHarness h;
  App& app = h.app();
  const stdfs::path video = h.dir() / "take.mov";
  std::ofstream(video) << "movie bytes";
  app.handle_action(action::OpenFile{video});
  // Opening does not finish within the action, so the shares have to wait until the video is
  // there.
  ASSERT_TRUE(h.opens_settled());
  app.handle_action(action::Share{dest::Clipboard{}});
  EXPECT_EQ(last_toast(app), "Share failed: Videos can't be copied to the clipboard");
  const stdfs::path folder = h.dir() / "out";
  stdfs::create_directories(folder);
  // Neither the given name nor the format applies to a video: the bytes are copied as they are and
  // the file keeps the extension "mov".
  app.handle_action(action::Share{dest::File{folder.string(), "ignored", {}, false}});
  EXPECT_EQ(vx_test::read_text(folder / "Recording.mov"), "movie bytes");
  app.handle_action(action::Share{dest::Program{"/bin/player"}});
  // A program receives the path of the opened video itself, not a temporary copy.
  EXPECT_EQ(h.launcher.started,
            (std::vector<std::vector<std::string>>{{"/bin/player", video.string()}}));
}

TEST(Share, ACaptureNamedByItsIdNeedNotBeActive) {
  vx_test::AppHarness h;
  App& app = h.app();
  // Added without being made active; the 5 by 5 picture that follows is the active one. The width
  // of 20 on the clipboard therefore tells which of the two was shared.
  const std::optional<std::string> id = app.add_capture(picture(), false);
  app.add_capture(vx_core::Document::create(vx_core::RgbaImage(5, 5, {0, 0, 0, 255})), true);
  ASSERT_TRUE(id);
  app.share_to(dest::Clipboard{}, *id);
  ASSERT_TRUE(h.clipboard.image);
  EXPECT_EQ(h.clipboard.image->width(), 20u);
  // An id no tab has, or no active tab at all: nothing happens.
  h.clipboard.image.reset();
  app.share_to(dest::Clipboard{}, std::string("gone"));
  // Without tabs the share that names no id has no capture to fall back on. The clipboard was
  // emptied before both calls, so a picture there would come from one of them.
  app.tabs.clear();
  app.share(dest::Clipboard{});
  EXPECT_FALSE(h.clipboard.image);
}

TEST(Share, VideoExtensionsAndFolders) {
  struct Case {
    const char* name;
    const char* extension;
  };
  // An extension keeps its letter case. Names without one, including ".mov" and "..", where the
  // dot starts the name, fall back on "mp4", and so does "\xff", which is not valid UTF-8. "dot."
  // does have an extension, but with nothing after its dot.
  const Case cases[] = {{"/v/a.mov", "mov"}, {"/v/a.MP4", "MP4"}, {"/v/noext", "mp4"},
                        {"/v/.mov", "mp4"},  {"/v/..", "mp4"},    {"/v/dot.", ""},
                        {"/v/a.\xff", "mp4"}};
  for (const Case& c : cases)
    EXPECT_EQ(vantelorix::share::video_extension(c.name), c.extension) << c.name;

  vantelorix::settings::Settings s;
  s.default_save_folder = "/saves";
  // A folder set on the destination wins; the general save folder is used only when the
  // destination has none.
  EXPECT_EQ(vantelorix::share::share_folder(dest::File{"/own", "", {}, false}, s), "/own");
  EXPECT_EQ(vantelorix::share::share_folder(dest::File{std::nullopt, "", {}, false}, s), "/saves");
  // A leading dash would make the name look like an option, so "./" is put in front. For lp the
  // "--" does that job, and the name stays as it is.
  EXPECT_EQ(vantelorix::share::file_argument("-rf.png"), "./-rf.png");
  EXPECT_EQ(vantelorix::share::print_args("-x y.png"),
            (std::vector<std::string>{"--", "-x y.png"}));
}

}  // namespace
