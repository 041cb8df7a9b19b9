#include "app/quiet_map.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace vantelorix::shell {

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
  if (after == xwindow && before != xwindow) XSetInputFocus(display, before, revert, CurrentTime);
  XFlush(display);
}

}  // namespace vantelorix::shell
