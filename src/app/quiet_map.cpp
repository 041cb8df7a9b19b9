#include "app/quiet_map.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <atomic>

namespace vantelorix::shell {

namespace {

// Putting the focus back may fail (the window that had it is gone or no longer viewable);
// Xlib's and SDL's handlers would end the program for that, so the error is dropped.
std::atomic<Display*> trapped{nullptr};
std::atomic<XErrorHandler> previous{nullptr};

int on_error(Display* display, XErrorEvent* event) {
  if (display == trapped.load()) return 0;
  XErrorHandler chained = previous.load();
  return chained != nullptr ? chained(display, event) : 0;
}

void restore_focus(Display* display, ::Window focus, int revert) {
  XSync(display, False);
  trapped.store(display);
  previous.store(XSetErrorHandler(on_error));
  XSetInputFocus(display, focus, revert, CurrentTime);
  XSync(display, False);
  XSetErrorHandler(previous.load());
  trapped.store(nullptr);
}

}  // namespace

void show_without_focus(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    SDL_ShowWindow(window);
    return;
  }
  Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  const long no_time = 0;
  XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&no_time), 1);
  ::Window before = None;
  int revert = RevertToNone;
  XGetInputFocus(display, &before, &revert);
  SDL_ShowWindow(window);
  ::Window after = None;
  int after_revert = RevertToNone;
  XGetInputFocus(display, &after, &after_revert);
  if (after == xwindow && before != xwindow) {
    restore_focus(display, before, revert);
  } else {
    XFlush(display);
  }
}

}  // namespace vantelorix::shell
