// Global hotkeys against a private X server: xdotool presses reach the channel as preset ids,
// combinations grabbed by another client are reported as taken, and re-registering leaves no
// grab of ours behind.

#include <gtest/gtest.h>

#include "app/hotkeys.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/x11_server.hpp"
#include "support/tools.hpp"

namespace {

using vantelorix::settings::CapturePreset;

// Another X client that tries to grab a key combination on the root window and keeps the grab
// until it goes.
class ForeignGrab {
 public:
  ForeignGrab(const std::string& display, KeySym key, unsigned modifiers) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      Display* d = XOpenDisplay(display.c_str());
      static bool refused = false;
      XSetErrorHandler([](Display*, XErrorEvent* e) {
        if (e->error_code == BadAccess) refused = true;
        return 0;
      });
      XGrabKey(d, XKeysymToKeycode(d, key), modifiers, DefaultRootWindow(d), False, GrabModeAsync,
               GrabModeAsync);
      XSync(d, False);
      char answer = refused ? 'n' : 'y';
      if (::write(fds[1], &answer, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    // A grab that never answers fails the test rather than holding it, and does not pass for
    // a refusal.
    char answer = 0;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1 || ::read(fds[0], &answer, 1) != 1) {
      ADD_FAILURE() << "the grabbing client gave no answer within ten seconds";
      answer = 0;
    }
    ::close(fds[0]);
    granted_ = answer == 'y';
  }
  ~ForeignGrab() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool granted() const { return granted_; }

 private:
  pid_t pid_ = -1;
  bool granted_ = false;
};

CapturePreset preset(std::string id, std::optional<std::string> hotkey) {
  CapturePreset p;
  p.id = std::move(id);
  p.name = p.id;
  p.hotkey = std::move(hotkey);
  return p;
}

class HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DISPLAY", server_.name().c_str(), 1);
    auto made = vantelorix::hotkeys::init([this] {
      std::lock_guard lock(mutex_);
      ++wakes_;
      woke_.notify_all();
    });
    ASSERT_TRUE(made) << made.error().display();
    hotkeys_.emplace(std::move(*made));
  }

  // Waits until `count` wakes have come, or a few seconds.
  bool wait_wakes(int count) {
    std::unique_lock lock(mutex_);
    return woke_.wait_for(lock, std::chrono::seconds(5), [&] { return wakes_ >= count; });
  }
  void run(const std::vector<std::string>& args) {
    vx_test::RunResult r = vx_test::run_on_path("xdotool", args);
    ASSERT_EQ(r.exit_code, 0) << r.all();
  }
  void key(const std::string& combo) { run({"key", combo}); }

  vx_test::x11::PrivateServer server_;
  std::mutex mutex_;
  std::condition_variable woke_;
  int wakes_ = 0;
  std::optional<vantelorix::hotkeys::Hotkeys> hotkeys_;
};

TEST_F(HotkeysTest, PressesArriveAsPresetIdsInOrderAndReleasesSendNothing) {
  std::vector<CapturePreset> presets = {preset("p-region", "ctrl+shift+R"),
                                        preset("p-none", std::nullopt),
                                        preset("p-window", "super+alt+W")};
  EXPECT_TRUE(vantelorix::hotkeys::register_hotkeys(*hotkeys_, presets).empty());
  key("ctrl+shift+r");
  key("super+alt+w");
  // The key goes up while the modifiers are still held: its release matches the grab too.
  run({"keydown", "ctrl+shift+r"});
  run({"keyup", "r"});
  run({"keyup", "ctrl+shift"});
  ASSERT_TRUE(wait_wakes(3));
  // One wake per press: the releases sent nothing.
  ::usleep(200 * 1000);
  EXPECT_EQ(wakes_, 3);
  EXPECT_EQ(vantelorix::hotkeys::drain_events(*hotkeys_),
            (std::vector<std::string>{"p-region", "p-window", "p-region"}));
  EXPECT_TRUE(vantelorix::hotkeys::drain_events(*hotkeys_).empty());
  // Caps Lock on does not hide the hotkey.
  key("Caps_Lock");
  key("ctrl+shift+r");
  key("Caps_Lock");
  ASSERT_TRUE(wait_wakes(4));
  EXPECT_EQ(vantelorix::hotkeys::drain_events(*hotkeys_), std::vector<std::string>{"p-region"});
}

TEST_F(HotkeysTest, FailuresAreReportedPerPresetAndTheOthersStillWork) {
  ForeignGrab other(server_.name(), XK_k, ControlMask | Mod1Mask);
  ASSERT_TRUE(other.granted());
  std::vector<CapturePreset> presets = {preset("a", "ctrl+alt+K"),   preset("b", ""),
                                        preset("c", "ctrl+shift+C"), preset("d", "CTRL+Shift+c"),
                                        preset("e", "ctrl+Bogus"),   preset("f", "alt+F5")};
  std::vector<std::string> failures = vantelorix::hotkeys::register_hotkeys(*hotkeys_, presets);
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_EQ(failures[0], "ctrl+alt+K: the combination is taken by another program");
  EXPECT_TRUE(failures[1].starts_with(": ")) << failures[1];
  EXPECT_EQ(failures[2], "CTRL+Shift+c: the combination is registered already");
  EXPECT_TRUE(failures[3].starts_with("ctrl+Bogus: ")) << failures[3];
  key("alt+F5");
  key("ctrl+shift+c");
  ASSERT_TRUE(wait_wakes(2));
  EXPECT_EQ(vantelorix::hotkeys::drain_events(*hotkeys_), (std::vector<std::string>{"f", "c"}));
}

// Neither a failed registration nor a re-registration leaves a grab of ours behind: another
// client can take every combination we held.
TEST_F(HotkeysTest, ReRegisteringAndRefusalsLeaveNoGrabBehind) {
  {
    // Only the Caps Lock variant is held elsewhere: the plain variants we grabbed before the
    // refusal are released again.
    ForeignGrab caps_only(server_.name(), XK_j, ControlMask | LockMask);
    ASSERT_TRUE(caps_only.granted());
    EXPECT_EQ(vantelorix::hotkeys::register_hotkeys(*hotkeys_, {preset("j", "ctrl+J")}).size(), 1u);
  }
  EXPECT_TRUE(ForeignGrab(server_.name(), XK_j, ControlMask).granted());

  EXPECT_TRUE(vantelorix::hotkeys::register_hotkeys(
                  *hotkeys_, {preset("x", "ctrl+alt+X"), preset("y", "ctrl+alt+Y")})
                  .empty());
  EXPECT_FALSE(ForeignGrab(server_.name(), XK_x, ControlMask | Mod1Mask).granted());
  EXPECT_TRUE(
      vantelorix::hotkeys::register_hotkeys(*hotkeys_, {preset("y", "ctrl+alt+Y")}).empty());
  EXPECT_TRUE(ForeignGrab(server_.name(), XK_x, ControlMask | Mod1Mask).granted());
  EXPECT_FALSE(ForeignGrab(server_.name(), XK_y, ControlMask | Mod1Mask).granted());
  hotkeys_.reset();
  EXPECT_TRUE(ForeignGrab(server_.name(), XK_y, ControlMask | Mod1Mask).granted());
}

}  // namespace
