// Real key events of the X server reach the shortcut step through the window host, with the
// modifiers held, one action for each combination typed into the window.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/menus/shortcuts.hpp"
#include "app/shell.hpp"
#include "gui/host_display.hpp"
#include "support/tools.hpp"

// After our headers: the X11 headers it pulls in define macros such as Status.
#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui.h>

namespace {

using namespace std::chrono_literals;
using vantelorix::shell::FrameContext;
using vantelorix::shell::Host;

// Polls on the calling thread every 10 ms. The condition is tested before the clock, so one that
// already holds succeeds whatever the limit. `done` must do its own locking.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The window loop runs on the test's thread while a second thread types through xdotool; the frame
// function records action names in `seen` under the mutex.
TEST(ShortcutKeys, KeyEventsOfTheWindowBecomeActions) {
  vx_test::lasting_display();

  auto made = Host::create();
  ASSERT_TRUE(made) << made.error().display();
  Host host = std::move(*made);

  std::mutex mutex;
  std::vector<std::string> seen;
  // Zero means no window id yet: the frame function retries until the lookup succeeds, and the
  // driver waits for it.
  std::atomic<std::uint32_t> xid = 0;
  vantelorix::shell::WindowOptions options;
  options.title = "vx-keys";
  options.x = 0;
  options.y = 0;
  options.width = 300;
  options.height = 200;
  ASSERT_TRUE(host.open(options, [&](FrameContext& context) {
    if (xid == 0) {
      SDL_SysWMinfo info;
      // SDL refuses the lookup unless the caller's version is filled in first.
      SDL_VERSION(&info.version);
      if (SDL_GetWindowWMInfo(SDL_GetWindowFromID(context.window()), &info))
        xid = static_cast<std::uint32_t>(info.info.x11.window);
    }
    std::vector<vantelorix::Action> actions;
    vantelorix::shortcuts::step(ImGui::GetCurrentContext(), actions);
    ImGui::Begin("keys");
    ImGui::End();
    const std::lock_guard lock(mutex);
    for (const vantelorix::Action& a : actions) seen.emplace_back(vantelorix::action::name(a));
  }));

  const struct {
    const char* keys;
    const char* action;
  } presses[] = {
      {"ctrl+z", "Undo"},      {"ctrl+y", "Redo"}, {"ctrl+shift+z", "Redo"},
      {"alt+p", "SelectTool"}, {"ctrl+c", "Copy"}, {"ctrl+alt+s", "SaveAll"},
      {"F1", "Help"},
  };
  // Only the driver touches these two until the join, so they need no lock.
  std::string failure;
  std::vector<std::string> expected;
  std::thread driver([&] {
    if (!wait_for([&] { return xid != 0; })) failure += "the window never drew\n";
    std::this_thread::sleep_for(200ms);
    for (const auto& p : presses) {
      expected.emplace_back(p.action);
      const vx_test::RunResult r = vx_test::run_on_path(
          "xdotool", {"windowfocus", "--sync", std::to_string(xid), "key", p.keys});
      if (r.exit_code != 0) failure += r.all();
      // Waiting for a running total keeps the order: the third press needs three names in `seen`.
      // After a lost action, later waits run out too.
      const bool arrived = wait_for([&] {
        const std::lock_guard lock(mutex);
        return seen.size() >= expected.size();
      });
      if (!arrived) failure += std::string("nothing for ") + p.keys + "\n";
    }
    // Reached after failed presses as well, since `host.run()` below blocks until asked to quit.
    host.quitter()();
  });
  const vx::Result<void> ran = host.run();
  // Joined before the assertion can return, because destroying a joinable thread terminates the
  // process.
  driver.join();
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(seen, expected);
}

}  // namespace
