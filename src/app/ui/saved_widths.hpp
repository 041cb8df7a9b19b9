#pragma once
// The toolkit's saved settings of a window, and the widths of resizable panels kept among them.
// The window's host writes those settings to its state file, so a panel dragged wider stays
// that wide in the next run.

#include <string_view>

namespace vantelorix::ui {

// Loads a window's saved settings text (its state file) into the current context, before its
// first frame.
void load_saved_settings(std::string_view text);

// The width last saved under `key`, or `fallback` when none is.
float saved_width(std::string_view key, float fallback);

// Keeps `width` (rounded to whole points) under `key` and marks the settings for saving when
// it changed.
void save_width(std::string_view key, float width);

}  // namespace vantelorix::ui
