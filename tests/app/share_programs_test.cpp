// Printing, uploading and mailing through outside programs: the programs wait on a job thread,
// never on the UI thread, and their outcome comes back as one toast. Stub programs first on
// PATH record the exact argument lists that the real launcher hands them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/actions/share.hpp"
#include "app/actions/upload.hpp"
#include "app/services_linux.hpp"
#include "base/folders.hpp"
#include "platform/dbus_session.hpp"
#include "support/app_fakes.hpp"
#include "support/stub_programs.hpp"

namespace {

using vantelorix::App;
namespace dest = vantelorix::settings::share_destination;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// These tests look at programs, arguments and toasts, so any small picture will do; it only gives
// the app an active capture to share.
vx_core::Document picture() {
  return vx_core::Document::create(vx_core::RgbaImage(20, 10, {1, 2, 3, 255}));
}

// An empty result stands for no toast at all, which lets a case expect "" where a share must stay
// silent.
std::string last_toast(App& app) {
  return app.toasts.empty() ? std::string() : app.toasts.back().text;
}

// Runs frames until the last toast is `text`, for ten seconds at most.
bool toast_arrives(vx_test::AppHarness& h, const std::string& text) {
  // The share returns before its program has ended, so the outcome can only be seen by running
  // more frames. The steady clock keeps the limit right even if the system time is changed
  // meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    h.frame();
    if (last_toast(h.app()) == text) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Each case scripts one ending of the program in the fake launcher, shares, checks what shows
// straight away, then runs frames until the final toast and checks what was launched and from
// which thread.
TEST(ShareJobs, PrintAndUploadWaitForTheirProgramOnAJobThread) {
  vx_test::AppHarness h({}, [](auto& s) { s.file_pattern = "Shot"; });
  App& app = h.app();
  app.add_capture(picture(), true);
  // The name is the file pattern "Shot" plus ".png". The print cases expect exactly this path as
  // the last argument of lp.
  const std::string file = (*vx::folders::private_temp_dir() / "Shot.png").string();
  struct Case {
    vantelorix::settings::ShareDestination destination;
    vx_test::ScriptedRun run;
    const char* at_once;  // the toast of the share itself
    const char* status;   // the status line while the program runs
    const char* program;
    const char* done;
  };
  // The print cases cover the four endings: success, a failing exit code, a timeout and a program
  // that never started. Error output becomes the message without its line break, so "lp: Error -
  // No default destination.\n" ends up behind "Share failed: ". Uploads use their own prefix,
  // "Upload failed: ".
  const Case cases[] = {
      {dest::Print{}, {.exit_code = 0}, "", "", "lp", "Sent to the printer"},
      {dest::Print{},
       {.exit_code = 1, .err = "lp: Error - No default destination.\n"},
       "",
       "",
       "lp",
       "Share failed: lp: Error - No default destination."},
      {dest::Print{},
       {.timed_out = true},
       "",
       "",
       "lp",
       "Share failed: lp did not finish within 60 seconds"},
      {dest::Print{},
       {.start_error = "lp is not on PATH"},
       "",
       "",
       "lp",
       "Share failed: starting lp: lp is not on PATH"},
      {dest::Ftp{"ftp://h/up/", "bob"},
       {.exit_code = 0},
       "Uploading\u2026",
       "Uploading\u2026",
       "curl",
       "Uploaded to ftp://h/up/Shot.png"},
      {dest::Ftp{"ftp://h/up/", "bob"},
       {.exit_code = 67, .err = "curl: (67) Access denied: 530\n"},
       "Uploading\u2026",
       "Uploading\u2026",
       "curl",
       "Upload failed: curl: (67) Access denied: 530"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.done);
    {
      // The launcher's records are also touched from the job thread, hence the lock. The inner
      // block releases it before the share starts, so that the job is not held up by this test.
      std::lock_guard lock(h.launcher.mutex);
      h.launcher.ran.clear();
      h.launcher.run_threads.clear();
      h.launcher.runs = {c.run};
    }
    app.toasts.clear();
    app.share(c.destination);
    // Checked before any frame has run: an upload announces itself at once, while printing says
    // nothing until lp has ended.
    EXPECT_EQ(last_toast(app), c.at_once);
    EXPECT_EQ(app.status_line, c.status);
    ASSERT_TRUE(toast_arrives(h, c.done)) << last_toast(app);
    // The status line must be cleared after a failed upload as well as after a successful one.
    EXPECT_EQ(app.status_line, "");
    std::lock_guard lock(h.launcher.mutex);
    ASSERT_EQ(h.launcher.ran.size(), 1u);
    EXPECT_EQ(h.launcher.ran[0].program, c.program);
    // This test's own thread runs the frames and so plays the UI thread; the program must have
    // been waited for on another one.
    EXPECT_NE(h.launcher.run_threads[0], std::this_thread::get_id());
    // The string_view makes this compare the text rather than two pointers. The argument list of
    // curl is left to the test that runs the stub.
    if (std::string_view(c.program) == "lp") {
      EXPECT_EQ(h.launcher.ran[0].args, (std::vector<std::string>{"--", file}));
      EXPECT_TRUE(h.launcher.ran[0].new_session);
      EXPECT_FALSE(h.launcher.ran[0].input);
    }
  }
}

// Stubs of lp, curl, xdg-email and xdg-open first on PATH.
class StubPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    vx_test::dbus::private_session_bus();  // no file manager: a reveal opens the folder
    // The stub folder goes in front of the old value, so a stub wins over an installed program of
    // the same name, while other programs can still be found.
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (stubs_.dir().string() + ":" + old_path_).c_str(), 1);
    for (const char* name : {"lp", "curl", "xdg-email", "xdg-open"}) make(name);
  }
  // The environment belongs to the whole process, so without this later tests would still search
  // the stub folder.
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // With the defaults the stub succeeds silently. Tests call this again for an existing name to
  // give the program another ending.
  void make(const std::string& name, int exit_code = 0, const std::string& err = "") {
    stubs_.make(name, exit_code, err);
  }
  std::vector<std::string> runs_of(const std::string& name, std::size_t count) {
    return stubs_.runs_of(name, count);
  }
  std::string stdin_of(const std::string& name) { return stubs_.stdin_of(name); }

  vx_test::StubPrograms stubs_;
  std::string old_path_;
  vantelorix::services::SystemLauncher launcher_;
};

TEST_F(StubPrograms, LpGetsTheFileAfterADoubleDashAndItsExitDecides) {
  // Spaces and quotes in the name would be split or stripped if the path passed through a shell;
  // lp must receive them unchanged in a single argument.
  const stdfs::path file = stubs_.dir() / "-d office 'x'.png";
  std::ofstream(file) << "png";
  struct Case {
    int exit_code;
    const char* err;
    const char* message;
  };
  // A failing program is quoted by its error output. When it printed nothing, the message falls
  // back on the exit code, as with 3 in the last case.
  const Case cases[] = {
      {0, "", "Sent to the printer"},
      {1, "lp: The printer or class does not exist.\n",
       "Share failed: lp: The printer or class does not exist."},
      {3, "", "Share failed: lp ended with exit code: 3"},
  };
  for (const Case& c : cases) {
    make("lp", c.exit_code, c.err);
    EXPECT_EQ(vantelorix::share::run_print(launcher_, file), c.message);
    EXPECT_EQ(runs_of("lp", 1), std::vector<std::string>{"--\n" + file.string() + "\n"});
  }
  // The next line sets PATH to the stub folder alone, without the old value. Otherwise an lp
  // installed on the machine would be started once the stub is gone.
  stdfs::remove(stubs_.dir() / "lp");
  ::setenv("PATH", stubs_.dir().c_str(), 1);
  EXPECT_EQ(vantelorix::share::run_print(launcher_, file),
            "Share failed: starting lp: lp is not on PATH");
}

TEST_F(StubPrograms, CurlReadsTheCredentialsOnItsStandardInput) {
  const stdfs::path file = stubs_.dir() / "a b.png";
  std::ofstream(file) << "png";
  // The space is escaped only in the address, "a%20b.png"; the argument after -T is a local path
  // and keeps it.
  const std::string url = "ftp://127.0.0.1:2121/up/a%20b.png";
  // Both runs share these arguments. With credentials, "-K -" is added, which makes curl read
  // further options from its standard input. That keeps the password out of the argument list,
  // which other processes can read.
  const std::string args =
      "--disable\n--globoff\n--silent\n--show-error\n--proto\n=ftp,ftps,sftp\n"
      "--connect-timeout\n30\n-T\n" +
      file.string() + "\n--url\n" + url + "\n";
  EXPECT_EQ(vantelorix::upload::run_upload(launcher_, file, "ftp://127.0.0.1:2121/up/",
                                           "bob:pa\"ss word"),
            "Uploaded to " + url);
  EXPECT_EQ(runs_of("curl", 1), std::vector<std::string>{args + "-K\n-\n"});
  // The value is written in quotes so that the space stays inside it, and the quote within the
  // password is escaped: pa"ss becomes pa\"ss.
  EXPECT_EQ(stdin_of("curl"), "user = \"bob:pa\\\"ss word\"\n");

  make("curl", 67, "curl: (67) Access denied: 530");
  EXPECT_EQ(vantelorix::upload::run_upload(launcher_, file, "ftp://127.0.0.1:2121/up/", ""),
            "Upload failed: curl: (67) Access denied: 530");
  // No "-K -" here: the option and the line on standard input come and go together.
  EXPECT_EQ(runs_of("curl", 1), std::vector<std::string>{args});
  EXPECT_EQ(stdin_of("curl"), "");
}

TEST_F(StubPrograms, MailOpensXdgEmailOrElseTheDefaultHandlerAndShowsTheFile) {
  // The real launcher replaces the harness's fake here, so that the shares start the stubs.
  vx_test::AppHarness h(
      {}, [](auto& s) { s.file_pattern = "Shot"; }, true, &launcher_);
  App& app = h.app();
  app.add_capture(picture(), true);
  const std::string folder = vx::folders::private_temp_dir()->string() + "\n";

  app.share(dest::Email{});
  EXPECT_EQ(last_toast(app), "Opened your mail app");
  EXPECT_EQ(runs_of("xdg-email", 1), std::vector<std::string>{"mailto:?subject=Capture\n"});
  // The mailto address carries no attachment, so the folder with the picture is opened beside the
  // mail app for the user to attach it.
  EXPECT_EQ(runs_of("xdg-open", 1), std::vector<std::string>{folder});

  stdfs::remove(stubs_.dir() / "xdg-email");
  app.share(dest::Email{});
  EXPECT_EQ(last_toast(app), "Opened your mail app");
  // The first entry is still the folder from the first share. The second is the fallback: with
  // xdg-email gone, the same mailto address goes to xdg-open.
  EXPECT_EQ(runs_of("xdg-open", 2),
            (std::vector<std::string>{folder, "mailto:?subject=Capture\n"}));
}

TEST(WebAddress, OnlyHttpAndHttpsWithAHostAreOpened) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/a?b=c#d", true},
      {"HTTP://example.org", true},
      {"http://[::1]:8080/", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {"-https://example.org", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n--help", false},
      {"https://example.org/\x7f", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) {
    EXPECT_EQ(vantelorix::share::is_web_address(url), ok) << url;
    vx_test::FakeLauncher launcher;
    // Opening must agree with the check: an accepted address reaches the launcher unchanged, and a
    // refused one never gets there.
    EXPECT_EQ(static_cast<bool>(vantelorix::share::open_web_address(launcher, url)), ok) << url;
    EXPECT_EQ(launcher.opened, ok ? std::vector<std::string>{url} : std::vector<std::string>{});
  }
}

TEST_F(StubPrograms, AWebAddressIsXdgOpensOneArgument) {
  // The "&" would end a command in a shell; here it must arrive as part of the one argument.
  ASSERT_TRUE(vantelorix::share::open_web_address(launcher_, "https://example.org/a?b=c&d"));
  EXPECT_EQ(runs_of("xdg-open", 1), std::vector<std::string>{"https://example.org/a?b=c&d\n"});
}

}  // namespace
