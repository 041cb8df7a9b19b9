#pragma once
// Cursors by X name for the shapes SDL has none of (crosshair aside: alias, cell, the open and
// closed hand), loaded once each from the cursor theme and freed with the holder.

#include <map>
#include <memory>
#include <string>

#include <SDL.h>

namespace vantelorix::shell {

class NamedCursors {
 public:
  NamedCursors();
  NamedCursors(const NamedCursors&) = delete;
  NamedCursors& operator=(const NamedCursors&) = delete;
  ~NamedCursors();

  // Shows the named cursor on the window; false when X has none by that name or the window is
  // not an X window.
  bool show(SDL_Window* window, const std::string& name);
  // Whether a named cursor is on the window now; `forget` hands the window back to SDL's own.
  bool active() const { return !shown_.empty(); }
  void forget() { shown_.clear(); }

 private:
  struct Loaded;
  std::unique_ptr<Loaded> loaded_;
  std::string shown_;
};

}  // namespace vantelorix::shell
