#pragma once
// Mapping a window of ours without taking the keyboard from the window that has it.

struct SDL_Window;

namespace vantelorix::shell {

// Shows the window and leaves the input focus where it was: a window manager is told by a
// user time of 0 that the user did not ask for the window; without one, SDL sets the focus on
// every window it maps, so the focus is put back.
void show_without_focus(SDL_Window* window);

}  // namespace vantelorix::shell
