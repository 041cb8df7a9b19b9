#pragma once
// The application in its main window, as a normal start runs it.

#include "app/cli.hpp"

namespace vantelorix {

// Opens the main window, runs the application until the window closes, and saves on the way
// out; the exit status.
int run_app(const cli::Start& start);

}  // namespace vantelorix
