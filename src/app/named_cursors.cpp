/*
 * Sets X cursors by name on an SDL window, caching each lookup and skipping the X calls while the
 * name is unchanged.
 */
#include "app/named_cursors.hpp"

#include <SDL_syswm.h>
#include <X11/Xcursor/Xcursor.h>

namespace vantelorix::shell {

struct NamedCursors::Loaded {
  Display* display = nullptr;
  std::map<std::string, ::Cursor> cursors;  // 0: the theme has no cursor of that name
  // Freeing needs the connection, so the display must still be open when the holder goes.
  ~Loaded() {
    for (const auto& [name, cursor] : cursors) {
      if (cursor != 0) XFreeCursor(display, cursor);
    }
  }
};

NamedCursors::NamedCursors() : loaded_(std::make_unique<Loaded>()) {}
// Defined here because unique_ptr needs the complete Loaded to delete it.
NamedCursors::~NamedCursors() = default;

bool NamedCursors::show(SDL_Window* window, const std::string& name) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Loaded& l = *loaded_;
  if (l.display == nullptr) l.display = info.info.x11.display;
  // Cached cursors belong to the display they were loaded on.
  if (l.display != info.info.x11.display) return false;
  auto it = l.cursors.find(name);
  // A failed lookup is cached as 0 too, so it is not repeated.
  if (it == l.cursors.end())
    it = l.cursors.emplace(name, XcursorLibraryLoadCursor(l.display, name.c_str())).first;
  if (it->second == 0) return false;
  if (shown_ != name) {
    XDefineCursor(l.display, info.info.x11.window, it->second);
    XFlush(l.display);
    shown_ = name;
  }
  return true;
}

}  // namespace vantelorix::shell
