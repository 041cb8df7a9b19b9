// The window queries under a real window manager, which reparents clients into frames and
// keeps the stacking list, the frame extents, the active window and the iconic state.

#include <gtest/gtest.h>

#include "platform/x11/display.hpp"
#include "platform/x11/windows.hpp"

#include <chrono>
#include <functional>
#include <thread>

#include "x11_server.hpp"

namespace vx_platform::x11 {
namespace {

using namespace std::chrono_literals;

// openbox on the private server, until the object goes.
class WindowManager {
 public:
  // The child gets the parent's environment with DISPLAY swapped for the private server's. The
  // vector holds pointers only, so env_display has to live until the spawn call, and the null
  // entry ends the list.
  explicit WindowManager(const std::string& display) {
    std::string env_display = "DISPLAY=" + display;
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.push_back(env_display.data());
    env.push_back(nullptr);
    char name[] = "openbox";
    char flag[] = "--sm-disable";
    char* argv[] = {name, flag, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns an error number instead of setting errno. The pid goes back to -1 on
    // failure, which both started() and the destructor read as no child.
    if (posix_spawnp(&pid_, "openbox", &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // The guard matters because kill() with 0 or a negative pid addresses whole groups of processes.
  // The wait reaps the child so that no zombie stays behind.
  ~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Polls up to 500 times with 10 ms pauses, so it gives up after about 5 seconds plus the time
// spent in done().
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(X11WindowManager, FramesStackingActiveAndIconicState) {
  vx_test::x11::PrivateServer server(1024, 768);
  // Locals are destroyed in reverse order, so openbox is stopped while its server still exists.
  WindowManager wm(server.name());
  ASSERT_TRUE(wm.started());
  auto c = Connection::open(server.name());
  ASSERT_TRUE(c);
  // A spawned process is not yet a working window manager. The windows wait until the root carries
  // a non-empty check property.
  ASSERT_TRUE(eventually([&] {
    std::uint32_t check = c->atom("_NET_SUPPORTING_WM_CHECK", true);
    if (check == 0) return false;
    auto p = read_property(*c, c->root(), check);
    return p && *p && !(*p)->items.empty();
  }));
  vx_test::x11::Painter painter(server.name());
  Display* d = painter.display();
  Window first = painter.window(100, 100, 200, 150, 1, "First");
  Window second = painter.window(400, 300, 220, 120, 2, "Second");
  std::uint32_t extents_atom = c->atom("_NET_FRAME_EXTENTS");
  // Framing happens asynchronously; four extents, one for each side, show that the second window
  // has its frame.
  ASSERT_TRUE(eventually([&] {
    auto list = top_level_windows(*c);
    auto ext = read_property(*c, second, extents_atom);
    return list && list->size() >= 2 && ext && *ext && (*ext)->items.size() == 4;
  }));

  // Clients, not frames, top-most first.
  auto list = top_level_windows(*c);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(second),
                                               static_cast<std::uint32_t>(first)}));
  EXPECT_EQ(window_title(*c, second).value(), "Second");

  // The bounds are the frame window's outer rectangle.
  Window frame = second;
  // Climbs from the client to the ancestor directly under the root. Xlib allocates the child list
  // on each query, so it is freed although unused.
  for (;;) {
    Window root = None, parent = None, *kids = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(d, frame, &root, &parent, &kids, &n));
    if (kids != nullptr) XFree(kids);
    if (parent == root) break;
    frame = parent;
  }
  // Without reparenting the climb would stop at the client itself and the bounds check would prove
  // nothing.
  ASSERT_NE(frame, second);
  Window root = None;
  int fx = 0, fy = 0;
  unsigned fw = 0, fh = 0, border = 0, depth = 0;
  // X leaves the border out of width and height, so the expected size adds it twice. The position
  // is relative to the parent, here the root.
  ASSERT_TRUE(XGetGeometry(d, frame, &root, &fx, &fy, &fw, &fh, &border, &depth));
  auto bounds = frame_bounds(*c, second);
  ASSERT_TRUE(bounds) << bounds.error().display();
  EXPECT_EQ((std::tuple{bounds->x, bounds->y, bounds->width, bounds->height}),
            (std::tuple{fx, fy, fw + 2 * border, fh + 2 * border}));
  EXPECT_GT(bounds->height, 120u);  // a title bar at least

  ASSERT_TRUE(eventually([&] { return active_window(*c) == static_cast<std::uint32_t>(second); }));

  EXPECT_EQ(is_minimized(*c, first).value(), false);
  XIconifyWindow(d, first, DefaultScreen(d));
  // Iconifying is a request to the window manager; the sync delivers it, but the state changes
  // later, hence the polling.
  XSync(d, False);
  EXPECT_TRUE(eventually([&] { return is_minimized(*c, first).value_or(false); }));
}

}  // namespace
}  // namespace vx_platform::x11
