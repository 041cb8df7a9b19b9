// A file chooser opened on a display without a window manager takes the keyboard, so a name
// can be typed into it, and gives it back to the window that had it when it closes (or to the
// pointer, where the keyboard followed it); so does its question about replacing a file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gui/host_display.hpp"
#include "platform/file_dialog.hpp"
#include "support/tools.hpp"

// After our headers: Xlib defines names such as Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
namespace file_dialog = vx_platform::file_dialog;

// The top-level window (a child of the root) that holds `window`.
Window top_level(Display* d, Window window) {
  const Window root = DefaultRootWindow(d);
  while (window != None && window != root && window != PointerRoot) {
    Window root_of = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, window, &root_of, &parent, &children, &count) == 0) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

std::optional<Window> find_named(Display* d, const std::string& name) {
  Window root_of = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root_of, &parent, &children, &count) == 0)
    return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    char* title = nullptr;
    if (XGetWindowAttributes(d, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && XFetchName(d, children[i], &title) != 0) {
      if (name == title) found = children[i];
      XFree(title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The top-level window with the focus once `done` holds of it, or the last one seen after a
// few seconds.
template <typename Done>
Window wait_for_focus(Display* d, Done done) {
  Window focused_top = None;
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       !done(focused_top) && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms)) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    focused_top = top_level(d, focus);
  }
  return focused_top;
}

// The call on a thread of its own, left behind rather than waited for should it never return.
template <typename Call>
auto on_own_thread(Call call) -> std::future<decltype(call())> {
  auto promise = std::make_shared<std::promise<decltype(call())>>();
  auto future = promise->get_future();
  std::thread([promise, call = std::move(call)] { promise->set_value(call()); }).detach();
  return future;
}

// A display of its own for the test, with the chooser's settings kept in memory rather than
// through a session bus it would launch.
Display* open_display() {
  vx_test::lasting_display();
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return XOpenDisplay(nullptr);
}

std::optional<Window> wait_for_window(Display* d, const std::string& name) {
  std::optional<Window> found;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       !found && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
    found = find_named(d, name);
  return found;
}

void press(Display* d, KeySym key) {
  const KeyCode code = XKeysymToKeycode(d, key);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

TEST(FileDialogFocusTest, ChooserTakesTheKeyboardAndGivesItBackWithoutWindowManager) {
  Display* d = open_display();
  ASSERT_NE(d, nullptr);
  // Someone else holds the focus, as the main window does when the chooser opens.
  const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(d, other);
  XSync(d, False);
  XSetInputFocus(d, other, RevertToParent, CurrentTime);
  XSync(d, False);

  // The name typed gets the filter's extension, and a file of that name is there: the chooser
  // asks whether to replace it.
  vx_test::ScratchDir folder;
  std::ofstream(folder.path() / "probe.png") << "x";
  const std::string title = "Save Focus Probe";
  auto chosen = on_own_thread([title, start = folder.path()] {
    return file_dialog::save_file({title, "probe", {{"PNG", {"png"}}}, start});
  });
  const std::optional<Window> dialog = wait_for_window(d, title);
  ASSERT_TRUE(dialog.has_value()) << "no mapped window named " << title;

  const auto on_dialog = [&](Window top) { return top == *dialog; };
  Window focused_top = wait_for_focus(d, on_dialog);
  EXPECT_EQ(focused_top, *dialog) << "the focus stayed on window " << focused_top
                                  << (focused_top == other ? " (the other window)" : "");
  // Where the focus was not taken it is given, so the keys below reach the chooser.
  if (focused_top != *dialog) XSetInputFocus(d, *dialog, RevertToParent, CurrentTime);

  // Return saves, the question takes the keyboard, Escape answers no and the chooser has it again.
  press(d, XK_Return);
  const auto on_question = [&](Window top) {
    return top != None && top != *dialog && top != other;
  };
  focused_top = wait_for_focus(d, on_question);
  EXPECT_TRUE(on_question(focused_top)) << "the question did not take the keyboard";
  press(d, XK_Escape);
  focused_top = wait_for_focus(d, on_dialog);
  EXPECT_EQ(focused_top, *dialog) << "after the question, the focus is on window " << focused_top;
  if (focused_top != *dialog) XSetInputFocus(d, *dialog, RevertToParent, CurrentTime);

  // Escape cancels the chooser.
  press(d, XK_Escape);
  ASSERT_EQ(chosen.wait_for(20s), std::future_status::ready) << "the chooser did not close";
  const auto result = chosen.get();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_FALSE(result->has_value());
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_EQ(focus, other) << "the keyboard was not given back";

  XDestroyWindow(d, other);
  XCloseDisplay(d);
}

TEST(FileDialogFocusTest, KeyboardFollowsThePointerAgainWhereItDidBeforeTheChooser) {
  Display* d = open_display();
  ASSERT_NE(d, nullptr);
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(d, False);

  const std::string title = "Open Focus Probe";
  auto chosen = on_own_thread([title] { return file_dialog::open_files(title, {}); });
  const std::optional<Window> dialog = wait_for_window(d, title);
  ASSERT_TRUE(dialog.has_value()) << "no mapped window named " << title;
  const Window focused_top = wait_for_focus(d, [&](Window top) { return top == *dialog; });
  EXPECT_EQ(focused_top, *dialog) << "the focus stayed on window " << focused_top;
  if (focused_top != *dialog) XSetInputFocus(d, *dialog, RevertToParent, CurrentTime);

  press(d, XK_Escape);
  ASSERT_EQ(chosen.wait_for(20s), std::future_status::ready) << "the chooser did not close";
  const auto result = chosen.get();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->empty());
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_EQ(focus, PointerRoot) << "the keyboard went to window " << focus;
  XCloseDisplay(d);
}

}  // namespace
