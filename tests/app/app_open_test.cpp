// Opening files and library captures: the command returns while the picture decodes on a job,
// the window keeps drawing, and the tab comes when the document does, woken by the job, in the
// order the opens were asked.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "core/export/document.hpp"
#include "support/log_file.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vx_test::app_tests;
namespace stdfs = std::filesystem;

// Holds back the decoding of one file until released; released at the latest when it goes, so
// that a failed test never leaves a job waiting.
class Gate {
 public:
  Gate() : opened_(released_.get_future().share()) {}
  ~Gate() { release(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // The application's decoder, waiting for the release before it reads `held`.
  auto decoder(stdfs::path held) {
    return [held = std::move(held), opened = opened_, calls = calls_](const stdfs::path& path) {
      ++*calls;
      if (path == held && opened.wait_for(10s) != std::future_status::ready)
        return vx::Result<vx_core::Document>(vx::fail("the test never released {}", path.string()));
      return vantelorix::open_ahead::decode(path);
    };
  }
  void release() {
    if (!std::exchange(done_, true)) released_.set_value();
  }
  int calls() const { return calls_->load(); }

 private:
  std::promise<void> released_;
  std::shared_future<void> opened_;
  std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
  bool done_ = false;
};

// Waits, without drawing a frame, until a job has woken the UI loop more than `seen` times.
bool woken_after(const vx_test::AppHarness& h, int seen) {
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    if (h.wakes() > seen) return true;
  }
  return false;
}

std::vector<stdfs::path> tab_paths(App& app) {
  std::vector<stdfs::path> out;
  for (vantelorix::Tab& tab : app.tabs) {
    if (const auto* editor = vantelorix::as_editor(tab)) {
      out.push_back(editor->path.value_or(""));
    } else {
      out.push_back(vantelorix::as_video(tab)->path);
    }
  }
  return out;
}

// One picture whose decoding waits for the test.
class AppOpenSlow : public ::testing::Test {
 protected:
  AppOpenSlow() { app.decode_file = gate.decoder(png); }
  vx_test::AppHarness h{{}, {}, false};
  App& app = h.app();
  const stdfs::path png = write_png(h.dir() / "slow.png");
  Gate gate;
};

TEST_F(AppOpenSlow, ReturnsBeforeTheDecodeEndsAndTheTabComesWhenWoken) {
  app.handle_action(action::OpenFile{png});
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_EQ(app.files_opening(), std::vector<stdfs::path>{png});

  // The window keeps drawing; after a moment the status line says what is under way.
  const vantelorix::FrameRequests quiet = h.frame();
  ASSERT_TRUE(quiet.repaint);
  EXPECT_LE(*quiet.repaint, 250ms) << "the frame that puts up the status line is asked for";
  EXPECT_EQ(app.status_line, "");
  h.clock.advance(250ms);
  h.frame();
  EXPECT_EQ(app.status_line, "Opening slow.png\u2026");
  EXPECT_TRUE(app.tabs.empty());

  const int wakes = h.wakes();
  gate.release();
  ASSERT_TRUE(woken_after(h, wakes)) << "the decoded picture did not wake the loop";
  h.frame();
  ASSERT_EQ(tab_paths(app), std::vector<stdfs::path>{png});
  EXPECT_EQ(app.active_tab, 0u);
  EXPECT_FALSE(app.show_library);
  EXPECT_EQ(editor_at(app, 0).document.base.width(), 16u);
  EXPECT_EQ(app.settings.recent_files.front(), png);
  EXPECT_EQ(app.status_line, "");
  EXPECT_TRUE(app.files_opening().empty());
  EXPECT_TRUE(app.toasts.empty());
}

// The status line of another job stays while a file opens and when its document comes, and the
// open's own line goes with the last open.
TEST_F(AppOpenSlow, TheStatusLineOfAnotherJobStays) {
  app.status_line = "Uploading\u2026";
  app.handle_action(action::OpenFile{png});
  h.clock.advance(1s);
  h.frame();
  EXPECT_EQ(app.status_line, "Uploading\u2026");
  app.status_line.clear();  // the upload has reported
  h.frame();
  EXPECT_EQ(app.status_line, "Opening slow.png\u2026");
  gate.release();
  ASSERT_TRUE(h.opens_settled());
  EXPECT_EQ(app.status_line, "");

  app.status_line = "Uploading\u2026";
  app.handle_action(action::OpenFile{write_png(h.dir() / "quick.png")});
  ASSERT_TRUE(h.opens_settled());
  EXPECT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(app.status_line, "Uploading\u2026") << "the decoded document took the line";
}

// A second open of a file still decoding neither decodes it again nor makes a second tab; once
// the tab is there, opening the file shows it.
TEST(AppOpen, OneDecodeAndOneTabForAFileOpenedTwice) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.settings.check_unsaved_on_quit = false;
  const stdfs::path png = write_png(h.dir() / "twice.png");
  Gate gate;
  app.decode_file = gate.decoder(png);
  app.handle_action(action::OpenFile{png});
  app.handle_action(action::OpenFile{h.dir().string() + "//twice.png"});
  EXPECT_EQ(app.files_opening().size(), 1u);
  gate.release();
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(tab_paths(app), std::vector<stdfs::path>{png});
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
      vantelorix::editor::EditorTab::create(small_document(0))));
  ASSERT_EQ(app.active_tab, 0u);
  app.handle_action(action::OpenFile{png});
  EXPECT_EQ(app.active_tab, 1u);
  EXPECT_TRUE(app.files_opening().empty());
  EXPECT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(gate.calls(), 1);
}

// A file that cannot be decoded gives the same toast as before, no tab and no recent entry.
TEST(AppOpen, AFailedDecodeToastsAndMakesNoTab) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  const stdfs::path broken = h.dir() / "broken.png";
  std::ofstream(broken) << "not a picture";
  app.handle_action(action::OpenFile{broken});
  ASSERT_TRUE(h.opens_settled());
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_TRUE(app.settings.recent_files.empty());
  EXPECT_EQ(vx_test::toast_texts(app),
            std::vector<std::string>{"Could not open " + broken.string() + ": " +
                                     vx_core::export_::open_document(broken).error().display()});
}

// Tabs come in the order the opens were asked, whichever decode ends first: a picture decoded
// early and a video wait for the slow picture asked before them.
TEST(AppOpen, TabsComeInTheOrderAsked) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  const stdfs::path slow = write_png(h.dir() / "slow.png");
  const stdfs::path fast = write_png(h.dir() / "fast.png");
  const stdfs::path video = h.dir() / "clip.mp4";
  std::ofstream(video) << "not a video";
  Gate gate;
  app.decode_file = gate.decoder(slow);
  app.handle_action(action::OpenFile{slow});
  app.handle_action(action::OpenFile{video});
  const int wakes = h.wakes();
  app.handle_action(action::OpenFile{fast});
  ASSERT_TRUE(woken_after(h, wakes));
  h.frames(3);
  EXPECT_TRUE(app.tabs.empty()) << "a tab came before the one asked first";
  EXPECT_EQ(app.files_opening(), (std::vector<stdfs::path>{slow, video, fast}));
  h.clock.advance(250ms);
  h.frame();
  EXPECT_EQ(app.status_line, "Opening 3 files\u2026");
  gate.release();
  ASSERT_TRUE(h.opens_settled());
  EXPECT_EQ(app.status_line, "");
  EXPECT_EQ(tab_paths(app), (std::vector<stdfs::path>{fast, video, slow}));
  EXPECT_EQ(app.active_tab, 0u);
  EXPECT_EQ(app.settings.recent_files, (std::vector<stdfs::path>{fast, video, slow}));
}

// A library capture whose decoding waits for the test, beside a file that does not.
struct SlowCapture {
  SlowCapture() { app.decode_file = gate.decoder(capture_path); }
  vx_test::AppHarness h;
  App& app = h.app();
  const std::string id = *app.library->add_capture(small_document(0));
  const stdfs::path capture_path = app.library->root() / app.library->find(id)->file;
  const stdfs::path png = write_png(h.dir() / "file.png");
  Gate gate;
};
class AppOpenCapture : public ::testing::Test, protected SlowCapture {};

// The open returns at once; asked again meanwhile it decodes once; the tab comes first and active,
// named by the capture and not by its file, which is no recent file.
TEST_F(AppOpenCapture, ReturnsBeforeTheDecodeEndsAndTheTabComesWhenWoken) {
  app.show_library = true;
  app.handle_action(action::OpenCapture{id});
  app.handle_action(action::OpenCapture{id});
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_EQ(app.files_opening(), std::vector<stdfs::path>{capture_path});
  h.frames(3);
  EXPECT_TRUE(app.tabs.empty());
  gate.release();
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(tab_ids(app), std::vector<std::string>{id});
  EXPECT_EQ(editor_at(app, 0).path, std::nullopt);
  EXPECT_EQ(app.active_tab, 0u);
  EXPECT_FALSE(app.show_library);
  EXPECT_TRUE(app.settings.recent_files.empty());
  EXPECT_EQ(gate.calls(), 1);
}

// A file asked after an activating capture waits for it; one asked after a capture appended
// quietly (as start-up reopens them) does not, and the tabs end as they would one by one.
TEST(AppOpenCaptures, OrderWithAFileOpen) {
  for (const bool activate : {true, false}) {
    SCOPED_TRACE(activate);
    SlowCapture c;
    c.app.open_capture(c.id, activate);
    const int wakes = c.h.wakes();
    c.app.handle_action(action::OpenFile{c.png});
    ASSERT_TRUE(woken_after(c.h, wakes));
    c.h.frames(2);
    if (activate) {
      EXPECT_TRUE(c.app.tabs.empty()) << "the file's tab came before the capture asked first";
    } else {
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (c.app.tabs.empty() && std::chrono::steady_clock::now() < deadline) c.h.frame();
      EXPECT_EQ(tab_paths(c.app), std::vector<stdfs::path>{c.png});
    }
    c.gate.release();
    ASSERT_TRUE(c.h.opens_settled());
    EXPECT_EQ(tab_ids(c.app), (std::vector<std::string>{"", c.id}));
    EXPECT_EQ(c.app.active_tab, 0u);
  }
}

// A quiet capture asked for again with activation becomes active where it was appended.
TEST_F(AppOpenCapture, AnAppendedCaptureAskedAgainBecomesActive) {
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
      vantelorix::editor::EditorTab::create(small_document(0))));
  app.show_library = true;
  app.open_capture(id, false);
  app.open_capture(id, true);
  gate.release();
  ASSERT_TRUE(h.opens_settled());
  EXPECT_EQ(tab_ids(app), (std::vector<std::string>{"", id}));
  EXPECT_EQ(app.active_tab, 1u);
  EXPECT_FALSE(app.show_library);
}

// A capture put in the Trash while it opens gets no tab.
TEST_F(AppOpenCapture, ACaptureTrashedWhileOpeningGetsNoTab) {
  app.handle_action(action::OpenCapture{id});
  app.handle_action(action::CloseTabsFor{{id}});
  EXPECT_TRUE(app.files_opening().empty());
  gate.release();
  ASSERT_TRUE(h.opens_settled());
  EXPECT_TRUE(app.tabs.empty());
}

// Close All drops the opens still under way: no tab comes after it.
TEST_F(AppOpenCapture, CloseAllDropsTheOpensUnderWay) {
  app.handle_action(action::OpenCapture{id});
  app.handle_action(action::OpenFile{png});
  app.handle_action(action::CloseAll{});
  EXPECT_TRUE(app.files_opening().empty());
  const int wakes = h.wakes();
  gate.release();
  ASSERT_TRUE(woken_after(h, wakes));
  h.frames(2);
  EXPECT_TRUE(app.tabs.empty());
}

// A capture that cannot be read makes no tab; the reason goes to the log, as before, not to a
// toast.
TEST_F(AppOpenCapture, AFailedOpenIsLoggedAndMakesNoTab) {
  vx_test::LogFile log;
  std::ofstream(capture_path, std::ios::trunc) << "not a picture";
  gate.release();
  app.handle_action(action::OpenCapture{id});
  ASSERT_TRUE(h.opens_settled());
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_TRUE(app.toasts.empty());
  const std::string expected = "open " + capture_path.string() + ": " +
                               vx_core::export_::open_document(capture_path).error().display();
  EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
}

}  // namespace
