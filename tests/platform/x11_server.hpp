#pragma once
// Test support for the X11 suites: a private Xvfb server per test process, so that grabs,
// windows and synthetic input of one test never meet those of another suite, and painted
// windows whose pixels are known.

#include "support/xvfb.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx_test::x11 {

using vx_test::PrivateServer;

// The colour the test pattern has at (x, y) of a window painted with `seed`.
struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline Rgb pattern(unsigned seed, unsigned x, unsigned y) {
  return {static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 13 + seed * 3),
          static_cast<std::uint8_t>((x ^ y) + seed * 5)};
}

// A connection of the test itself, for creating windows painted with the pattern.
class Painter {
 public:
  explicit Painter(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (d_ == nullptr) throw std::runtime_error("cannot open " + display);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  ~Painter() { XCloseDisplay(d_); }

  Display* display() const { return d_; }

  // A mapped, unmanaged top-level window whose background is the pattern of `seed`.
  Window window(int x, int y, unsigned w, unsigned h, unsigned seed, const std::string& title) {
    int screen = DefaultScreen(d_);
    Window root = RootWindow(d_, screen);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = False;
    Window win = XCreateWindow(d_, root, x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect, &attrs);
    Pixmap pix = pixmap(w, h, seed);
    XSetWindowBackgroundPixmap(d_, win, pix);
    XFreePixmap(d_, pix);
    set_title(win, title);
    XMapRaised(d_, win);
    XSync(d_, False);
    wait_viewable(win);
    return win;
  }

  // A pixmap of the screen's depth holding the pattern of `seed`; the caller frees it.
  Pixmap pixmap(unsigned w, unsigned h, unsigned seed) {
    int screen = DefaultScreen(d_);
    Pixmap pix = XCreatePixmap(d_, RootWindow(d_, screen), w, h,
                               static_cast<unsigned>(DefaultDepth(d_, screen)));
    XImage* img =
        XCreateImage(d_, DefaultVisual(d_, screen), static_cast<unsigned>(DefaultDepth(d_, screen)),
                     ZPixmap, 0, nullptr, w, h, 32, 0);
    img->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(img->bytes_per_line) * h));
    for (unsigned py = 0; py < h; ++py)
      for (unsigned px = 0; px < w; ++px) {
        Rgb c = pattern(seed, px, py);
        XPutPixel(img, static_cast<int>(px), static_cast<int>(py),
                  (static_cast<unsigned long>(c.r) << 16) | (c.g << 8) | c.b);
      }
    GC gc = XCreateGC(d_, pix, 0, nullptr);
    XPutImage(d_, pix, gc, img, 0, 0, 0, 0, w, h);
    XFreeGC(d_, gc);
    XDestroyImage(img);
    XSync(d_, False);
    return pix;
  }

  void set_title(Window win, const std::string& title) {
    Atom net_name = XInternAtom(d_, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    XChangeProperty(d_, win, net_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSync(d_, False);
  }

  // Sets a 32-bit property (CARDINAL, WINDOW, ATOM lists) on a window.
  void set_longs(Window win, const char* property, Atom type, const std::vector<long>& values) {
    XChangeProperty(d_, win, XInternAtom(d_, property, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(d_, False);
  }

  void destroy(Window win) {
    XDestroyWindow(d_, win);
    XSync(d_, False);
  }

 private:
  void wait_viewable(Window win) {
    for (int i = 0; i < 200; ++i) {
      XWindowAttributes a{};
      XGetWindowAttributes(d_, win, &a);
      if (a.map_state == IsViewable) break;
      usleep(5000);
    }
    // The server paints the background when it handles the map; one more round trip.
    XSync(d_, False);
  }

  Display* d_;
};

// A painted window owned by another process, so that lookups which skip our own windows see
// it. The child renames itself to `comm` and lives until this object goes.
class ForeignWindow {
 public:
  ForeignWindow(const std::string& display, int x, int y, unsigned w, unsigned h, unsigned seed,
                const std::string& title, const char* comm) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      prctl(PR_SET_NAME, comm);
      Painter painter(display);
      Window win = painter.window(x, y, w, h, seed, title);
      std::uint32_t id = static_cast<std::uint32_t>(win);
      if (write(fds[1], &id, sizeof id) != sizeof id) _exit(1);
      for (;;) pause();
    }
    close(fds[1]);
    // A child that never shows its window gives no id within ten seconds, not a hung test.
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) != 1 || read(fds[0], &id_, sizeof id_) != sizeof id_) id_ = 0;
    close(fds[0]);
  }
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;
  ~ForeignWindow() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::uint32_t id() const { return id_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::uint32_t id_ = 0;
};

// A compositing manager (xcompmgr) on the display while the object lives; running() once it
// owns the compositor selection of the screen.
class CompositingManager {
 public:
  explicit CompositingManager(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (d_ == nullptr) throw std::runtime_error("cannot open " + display);
    std::vector<std::string> args = {"xcompmgr", "-d", display};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "xcompmgr", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 250 && pid_ > 0 && !running(); ++i) usleep(20000);
  }
  CompositingManager(const CompositingManager&) = delete;
  CompositingManager& operator=(const CompositingManager&) = delete;
  ~CompositingManager() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      // Its selection goes when the server has seen it leave.
      for (int i = 0; i < 250 && running(); ++i) usleep(20000);
    }
    XCloseDisplay(d_);
  }
  bool running() const {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d_));
    return XGetSelectionOwner(d_, XInternAtom(d_, name.c_str(), False)) != None;
  }

 private:
  Display* d_;
  pid_t pid_ = -1;
};

}  // namespace vx_test::x11
