#pragma once
// The native window shell: one SDL2 window with an OpenGL 3 context and a Dear ImGui context.

#include <functional>
#include <string>

#include "base/error.hpp"

namespace vantelorix::shell {

struct WindowOptions {
  std::string title;
  int width = 1280;
  int height = 820;
  int min_width = 720;
  int min_height = 480;
  bool hidden = false;
};

// Called once a frame between NewFrame and Render; returns false to close the window.
using FrameFn = std::function<bool()>;

// Opens the window and runs frames until the window is closed or `frame` returns false.
vx::Status run(const WindowOptions& options, const FrameFn& frame);

}  // namespace vantelorix::shell
