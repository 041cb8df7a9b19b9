// The window host on a private X server: two windows draw and take input independently,
// textures blend with straight alpha, and the idle loop sleeps until something wakes it.

#include <gtest/gtest.h>

#include "app/shell.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "gui/host_display.hpp"
#include "platform/x11_server.hpp"
#include "support/tools.hpp"

namespace {

using namespace std::chrono_literals;
using vantelorix::shell::FrameContext;
using vantelorix::shell::Host;
using vantelorix::shell::WindowOptions;

// Exercises the host from two sides. In the first three tests run() occupies the test thread while
// a driver thread plays the user through xdotool, wakers and its own X connection, then ends the
// loop with the quitter. Probe is what they share: the frame code writes it and the driver polls
// its atomic members, while the text itself is compared only after the loop has ended. The later
// tests need no driver, as their frame callbacks push SDL events into the queue themselves, which
// puts several events between two frames.
struct Probe {
  char text[32] = {};
  std::atomic<int> text_length = 0;
  std::atomic<int> frames = 0;
  std::atomic<int> clicks = 0;
  std::atomic<std::uint32_t> xid = 0;
};

// Windows are 300 wide and the tests place them at x = 0 and x = 500, so they do not overlap.
// Screen x = 650 is therefore 150 pixels into the second window.
WindowOptions at(int x, const char* title) {
  WindowOptions o;
  o.title = title;
  o.x = x;
  o.y = 0;
  o.width = 300;
  o.height = 200;
  o.min_width = 100;
  o.min_height = 100;
  return o;
}

// Returns 0 when SDL has no window information; panel takes that as not known yet and asks again
// on its next frame.
std::uint32_t x_window(FrameContext& context) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(SDL_GetWindowFromID(context.window()), &info)) return 0;
  return static_cast<std::uint32_t>(info.info.x11.window);
}

// A full-window panel of one colour with a text field, a big button, and `texture` drawn at
// (200, 176).
void panel(FrameContext& context, Probe& probe, ImU32 background, void* texture) {
  // Publishing the id also tells the driver that this window has begun its first frame.
  if (probe.xid == 0) probe.xid = x_window(context);
  ++probe.frames;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
  ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImGui::SetNextItemWidth(280);
  ImGui::InputText("##text", probe.text, sizeof probe.text);
  // The driver cannot read the plain char array while frames are writing it, so the length is
  // handed over through an atomic.
  probe.text_length = static_cast<int>(std::strlen(probe.text));
  if (ImGui::Button("hit", ImVec2(280, 150))) ++probe.clicks;
  ImGui::End();
  ImGui::PopStyleColor();
  // The foreground list is drawn over the panel, so the texture shows even where it touches the
  // button. Its middle is (220, 186), the point the driver samples.
  ImGui::GetForegroundDrawList()->AddImage(texture, ImVec2(200, 176), ImVec2(240, 196));
}

// The colour of one pixel of a window, read through a connection of the test's own.
vx_test::x11::Rgb pixel(Display* d, std::uint32_t window, int x, int y) {
  // Fetches a 1 by 1 image, so the wanted pixel is at (0, 0) of it. If the server gives no image,
  // the result is black.
  XImage* image = XGetImage(d, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {0, 0, 0};
  unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
          static_cast<std::uint8_t>(p)};
}

// Tests the condition before looking at the clock, so one that already holds succeeds whatever the
// limit. The condition runs on the calling thread and should read only data that is meant to be
// shared.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class HostTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can use host_ without
  // checking it.
  void SetUp() override {
    auto made = Host::create();
    ASSERT_TRUE(made) << made.error().display();
    host_.emplace(std::move(*made));
  }
  void TearDown() override { host_.reset(); }

  // Member initialisers run before SetUp, so DISPLAY already names the private server when
  // Host::create runs. The reference stays valid because lasting_display returns a static string.
  const std::string& display_name_ = vx_test::lasting_display();
  std::optional<Host> host_;
};

TEST_F(HostTest, TwoWindowsDrawAndTakeInputIndependently) {
  // Half-transparent red as straight RGBA, and the same colour as a premultiplied pixmap.
  auto straight = host_->upload_texture(vx_core::RgbaImage(2, 2, {255, 0, 0, 128}));
  auto pixmap = vx_core::Pixmap::create(2, 2);
  ASSERT_TRUE(straight && pixmap);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 2; ++x) pixmap->set_pixel(x, y, {128, 0, 0, 128});
  auto premultiplied = host_->upload_pixmap(*pixmap);
  ASSERT_TRUE(premultiplied);

  Probe a, b;
  ASSERT_TRUE(host_->open(at(0, "vx-a"), [&](FrameContext& c) {
    panel(c, a, IM_COL32(255, 255, 255, 255), straight->imgui_id());
  }));
  ASSERT_TRUE(host_->open(at(500, "vx-b"), [&](FrameContext& c) {
    panel(c, b, IM_COL32(0, 0, 0, 255), premultiplied->imgui_id());
  }));

  std::string failure;
  vx_test::x11::Rgb a_bg{}, b_bg{}, a_tex{}, b_tex{};
  // run() blocks the test thread, so the input has to come from a second one. Only this thread
  // touches failure and the sampled colours until it is joined, so they need no lock.
  std::thread driver([&] {
    Display* d = XOpenDisplay(display_name_.c_str());
    auto click = [&](int x, int y) {
      vx_test::RunResult r = vx_test::run_on_path(
          "xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
      if (r.exit_code != 0) failure += r.all();
    };
    if (!wait_for([&] { return a.xid != 0 && b.xid != 0; })) failure += "windows never drew\n";
    // The ids are set at the start of a frame, before anything of it is on the screen; the pause
    // lets the drawing arrive.
    std::this_thread::sleep_for(200ms);
    a_bg = pixel(d, a.xid, 100, 185);
    b_bg = pixel(d, b.xid, 100, 185);
    a_tex = pixel(d, a.xid, 220, 186);
    b_tex = pixel(d, b.xid, 220, 186);
    click(150, 100);
    if (!wait_for([&] { return a.clicks == 1; })) failure += "no click in a\n";
    // Screen x = 650 is x = 150 inside the second window. Two clicks here against one in the first
    // window show that the counts are kept apart.
    click(650, 100);
    click(650, 100);
    if (!wait_for([&] { return b.clicks == 2; })) failure += "no clicks in b\n";
    // Typing goes to the focused window's text field only.
    auto type = [&](std::uint32_t xid, int x, const char* text) {
      click(x, 17);
      // Keys go to the window with the focus, so --sync waits for the focus change before the
      // typing starts.
      vx_test::RunResult r = vx_test::run_on_path(
          "xdotool", {"windowfocus", "--sync", std::to_string(xid), "type", text});
      if (r.exit_code != 0) failure += r.all();
    };
    type(a.xid, 150, "hi");
    if (!wait_for([&] { return a.text_length == 2; })) failure += "no text in a\n";
    type(b.xid, 650, "yes");
    if (!wait_for([&] { return b.text_length == 3; })) failure += "no text in b\n";
    std::this_thread::sleep_for(100ms);
    XCloseDisplay(d);
    host_->quitter()();
  });
  vx::Result<void> ran = host_->run();
  // Joined before the ASSERT below, which may return: destroying a thread that is still joinable
  // ends the process.
  driver.join();
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(a.clicks, 1);
  EXPECT_EQ(b.clicks, 2);
  EXPECT_STREQ(a.text, "hi");
  EXPECT_STREQ(b.text, "yes");
  EXPECT_EQ(a_bg, (vx_test::x11::Rgb{255, 255, 255}));
  EXPECT_EQ(b_bg, (vx_test::x11::Rgb{0, 0, 0}));
  // Straight alpha over white and over black; a premultiplied upload would give 64 on black.
  EXPECT_EQ(a_tex.r, 255);
  // White shines through with 255 * (1 - 128/255) = 127 in green, while red stays at 255.
  EXPECT_NEAR(a_tex.g, 127, 1);
  // The pixmap's red over black: 255 * 128/255 = 128. Were its stored 128 weighted by alpha once
  // more, 64 would come out.
  EXPECT_NEAR(b_tex.r, 128, 1);
  EXPECT_EQ(b_tex.g, 0);
}

// A click that reaches the program together with the focus change it brings (the loop was busy
// while both happened, as on a loaded machine) still counts.
TEST_F(HostTest, AClickThatComesWithTheFocusCounts) {
  // panel draws a texture in any case; a fully transparent one leaves the picture unchanged.
  auto texture = host_->upload_texture(vx_core::RgbaImage(1, 1, {0, 0, 0, 0}));
  ASSERT_TRUE(texture);
  Probe a, b;
  std::atomic<bool> stall = false, stalled = false;
  auto a_id = host_->open(at(0, "vx-a"), [&](FrameContext& c) {
    panel(c, a, IM_COL32(255, 255, 255, 255), texture->imgui_id());
    // exchange clears the request as it reads it, so one request stalls one frame only.
    if (stall.exchange(false)) {
      stalled = true;
      std::this_thread::sleep_for(600ms);
    }
  });
  ASSERT_TRUE(a_id);
  ASSERT_TRUE(host_->open(at(500, "vx-b"), [&](FrameContext& c) {
    panel(c, b, IM_COL32(0, 0, 0, 255), texture->imgui_id());
  }));

  std::string failure;
  std::thread driver([&] {
    auto xdotool = [&](std::vector<std::string> args) {
      vx_test::RunResult r = vx_test::run_on_path("xdotool", std::move(args));
      if (r.exit_code != 0) failure += r.all();
    };
    if (!wait_for([&] { return a.xid != 0 && b.xid != 0; })) failure += "windows never drew\n";
    // The focus starts in the first window, so the later click in the second really comes with a
    // focus change.
    xdotool({"windowfocus", "--sync", std::to_string(a.xid)});
    std::this_thread::sleep_for(300ms);
    stall = true;
    // An idle loop would not call the frame code by itself, so the stall request needs a wake to
    // be noticed.
    host_->waker (*a_id)();
    if (!wait_for([&] { return stalled.load(); })) failure += "the loop never stalled\n";
    // Focus, movement and click go out in one xdotool call while the frame code sleeps for 600 ms,
    // so the loop finds them all waiting when it resumes.
    xdotool({"windowfocus", std::to_string(b.xid), "mousemove", "650", "100", "click", "1"});
    if (!wait_for([&] { return b.clicks == 1; })) failure += "the click in b was lost\n";
    host_->quitter()();
  });
  vx::Result<void> ran = host_->run();
  driver.join();
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(b.clicks, 1);
}

// The idle loop draws nothing and costs next to no CPU, also while a timer ticks; a wake from
// another thread repaints only its window, a repaint request with a delay comes without any
// input, and a tick that says it changed something repaints.
TEST_F(HostTest, IdleLoopSleepsUntilWokenOrDue) {
  Probe a, b;
  std::atomic<int> ticks = 0;
  std::atomic<bool> tick_changes = false;
  // The callback's return value says whether the tick changed anything. While it is false, the
  // timer runs but must not cause a frame.
  host_->every(100ms, [&] {
    ++ticks;
    return tick_changes.load();
  });
  std::atomic<bool> ask_delay = false;
  std::atomic<double> asked_at = 0, delayed_frame_at = 0;
  vantelorix::shell::WindowId a_id = *host_->open(at(0, "vx-a"), [&](FrameContext& c) {
    ++a.frames;
    // Stands before the request below, so the frame that asks is not taken for the delayed one;
    // the next frame of this window is.
    if (asked_at > 0 && delayed_frame_at == 0) delayed_frame_at = c.time();
    if (ask_delay.exchange(false)) {
      asked_at = c.time();
      c.request_repaint_after(300ms);
    }
  });
  ASSERT_TRUE(host_->open(at(500, "vx-b"), [&](FrameContext&) { ++b.frames; }));

  std::string failure;
  double cpu_percent = -1;
  int idle_frames = -1;
  std::thread driver([&] {
    // Lets the frames of start-up pass, so that they do not count as idle drawing.
    std::this_thread::sleep_for(500ms);
    int before = a.frames + b.frames;
    const int ticks_before = ticks;
    rusage r0{}, r1{};
    // RUSAGE_SELF covers all threads of the process, the sleeping driver included.
    getrusage(RUSAGE_SELF, &r0);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(5s);
    getrusage(RUSAGE_SELF, &r1);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    double cpu = secs(r1.ru_utime) - secs(r0.ru_utime) + secs(r1.ru_stime) - secs(r0.ru_stime);
    cpu_percent = 100.0 * cpu / wall;
    idle_frames = a.frames + b.frames - before;
    // A timer of 100 ms gives about 50 ticks in 5 s; 40 leaves room for late ones.
    if (ticks - ticks_before < 40)
      failure += fmt::format("{} ticks in 5 s\n", ticks - ticks_before);

    int a_before = a.frames, b_before = b.frames;
    host_->waker(a_id)();
    if (!wait_for([&] { return a.frames > a_before; })) failure += "the wake drew nothing\n";
    // Gives the second window time to draw wrongly before its count is compared.
    std::this_thread::sleep_for(200ms);
    if (b.frames != b_before) failure += "the wake of a drew b\n";
    ask_delay = true;
    host_->waker(a_id)();
    if (!wait_for([&] { return delayed_frame_at > 0; })) failure += "no delayed frame\n";
    a_before = a.frames;
    b_before = b.frames;
    // Stays true, so from here on each tick reports a change until the loop is told to quit.
    tick_changes = true;
    if (!wait_for([&] { return a.frames > a_before && b.frames > b_before; }))
      failure += "a changing tick drew nothing\n";
    host_->quitter()();
  });
  vx::Result<void> ran = host_->run();
  driver.join();
  ASSERT_TRUE(ran) << ran.error().display();
  // The CPU share is only printed, as it varies with the machine; the test itself rests on the
  // frame counts.
  std::printf("idle host loop: %.3f %% CPU over 5 s (two windows)\n", cpu_percent);
  EXPECT_EQ(failure, "");
  // The count starts at -1, so 0 also shows that the measurement took place.
  EXPECT_EQ(idle_frames, 0);
  // Times are in seconds: the request was for 0.3, with 10 ms of slack.
  EXPECT_GE(delayed_frame_at - asked_at, 0.29);
}

}  // namespace

// A drag whose last movement and release arrive between the same two frames: the frame code
// still sees the button down at the final position, then the release.
TEST_F(HostTest, ReleaseAfterAMovementComesAFrameLater) {
  int frame = 0;
  ImVec2 last_down(-1, -1);
  bool released = false, released_while_seen_down = false;
  // SDL_PushEvent copies the event into its queue, so the local one may go out of scope.
  const auto push_button = [](Uint32 window, Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  };
  const auto quit = host_->quitter();
  ASSERT_TRUE(host_->open(at(0, "vx-drag"), [&](FrameContext& c) {
    const ImGuiIO& io = ImGui::GetIO();
    ++frame;
    // Keeps the last position seen with the button held. Were the release handled in the same
    // frame as the movement, this would still be (10, 10).
    if (io.MouseDown[0]) last_down = io.MousePos;
    if (ImGui::IsMouseReleased(0)) {
      released = true;
      released_while_seen_down = last_down.x == 100 && last_down.y == 80;
      quit();
    }
    if (frame == 3) push_button(c.window(), SDL_MOUSEBUTTONDOWN, 10, 10);
    // Waits for the frame that sees the press, then queues movement and release back to back. Once
    // the movement is seen x is 100, so this does not fire again.
    if (frame > 3 && io.MouseDown[0] && io.MousePos.x == 10) {
      SDL_Event move{};
      move.type = SDL_MOUSEMOTION;
      move.motion.windowID = c.window();
      move.motion.x = 100;
      move.motion.y = 80;
      SDL_PushEvent(&move);
      push_button(c.window(), SDL_MOUSEBUTTONUP, 100, 80);
    }
    // Ends the loop if the release never shows up; the checks after run() then fail instead of the
    // test hanging.
    if (frame > 200) quit();
  }));
  ASSERT_TRUE(host_->run());
  EXPECT_TRUE(released);
  EXPECT_TRUE(released_while_seen_down) << last_down.x << ", " << last_down.y;
}

// Two clicks at two places and a double click, all between the same two frames: each click is
// seen where it happened, none merges with the next into a drag.
TEST_F(HostTest, QuickClicksBetweenTwoFramesStayApart) {
  int frame = 0, a = 0, b = 0;
  const auto quit = host_->quitter();
  ASSERT_TRUE(host_->open(at(0, "vx-clicks"), [&](FrameContext& c) {
    ++frame;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("clicks", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    // Fixed screen positions make the buttons independent of style spacing: they span 10 to 90 and
    // 150 to 230 across, so the clicks at x = 50 and x = 190 hit their middles.
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    if (ImGui::Button("a", ImVec2(80, 80))) ++a;
    ImGui::SetCursorScreenPos(ImVec2(150, 10));
    if (ImGui::Button("b", ImVec2(80, 80))) ++b;
    ImGui::End();
    if (frame == 3) {
      const auto push = [&](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
          e.motion.windowID = c.window();
          e.motion.x = x;
          e.motion.y = y;
        } else {
          e.button.windowID = c.window();
          e.button.button = SDL_BUTTON_LEFT;
          e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
          e.button.x = x;
          e.button.y = y;
        }
        SDL_PushEvent(&e);
      };
      push(SDL_MOUSEMOTION, 50, 50);
      push(SDL_MOUSEBUTTONDOWN, 50, 50);
      push(SDL_MOUSEBUTTONUP, 50, 50);
      // Were this movement applied before the first release, the button pressed at x = 50 would be
      // let go at x = 190 and the first click would be lost.
      push(SDL_MOUSEMOTION, 190, 50);
      for (int i = 0; i < 2; ++i) {
        push(SDL_MOUSEBUTTONDOWN, 190, 50);
        push(SDL_MOUSEBUTTONUP, 190, 50);
      }
    }
    // Eight events are queued on frame 3, so even one frame for each leaves plenty before frame
    // 40.
    if (frame > 40) quit();
    // Keeps frames coming without input, so the frame limit above is always reached.
    c.request_repaint();
  }));
  ASSERT_TRUE(host_->run());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

// Key taps that go down and up between the same two frames: Ctrl+A, then Backspace twice. Each
// tap reaches a frame of its own with the modifiers held at the time, none is lost.
TEST_F(HostTest, QuickKeyTapsBetweenTwoFramesAreEachSeen) {
  int frame = 0, ctrl_a = 0, plain_a = 0, backspaces = 0;
  bool held_at_end = true;
  const auto quit = host_->quitter();
  ASSERT_TRUE(host_->open(at(0, "vx-keys"), [&](FrameContext& c) {
    ++frame;
    const ImGuiIO& io = ImGui::GetIO();
    // With repeat off, a key counts only in the frame where it goes down. KeyCtrl is read in that
    // same frame, so a Ctrl release handled too early would count as a plain A.
    if (ImGui::IsKeyPressed(SDL_SCANCODE_A, false)) ++(io.KeyCtrl ? ctrl_a : plain_a);
    if (ImGui::IsKeyPressed(SDL_SCANCODE_BACKSPACE, false)) ++backspaces;
    if (frame == 3) {
      const auto push = [&](Uint32 type, SDL_Scancode code, SDL_Keycode sym, Uint16 mod) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = c.window();
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
      };
      push(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
      push(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL);
      push(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL);
      push(SDL_KEYUP, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_NONE);
      // Squeezed into one frame, two taps of the same key would look like a single press or none,
      // and the count would fall short of 2.
      for (int i = 0; i < 2; ++i) {
        push(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE);
        push(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE);
      }
    }
    // By now the queued releases have had time to arrive, so a key still down here is stuck. The
    // flag starts as true, so the test also fails if this point is never reached.
    if (frame > 40) {
      held_at_end = io.KeysDown[SDL_SCANCODE_A] || io.KeysDown[SDL_SCANCODE_BACKSPACE] ||
                    io.KeysDown[SDL_SCANCODE_LCTRL] || io.KeyCtrl;
      quit();
    }
    c.request_repaint();
  }));
  ASSERT_TRUE(host_->run());
  EXPECT_EQ(ctrl_a, 1);
  EXPECT_EQ(plain_a, 0);
  EXPECT_EQ(backspaces, 2);
  EXPECT_FALSE(held_at_end);
}
