#pragma once
// The look shared by the helper's small control windows (countdown, recorder, step capture,
// panoramic and scrolling): one dark rounded panel over the whole native window, bold white
// headings and filled buttons.
#include <cstdint>

#include <imgui.h>

namespace vantelorix::capture::panel {

// Begins the panel that fills the window; every begin is closed by `end`.
void begin(const char* name);
void end();

void strong_text(const char* text, float size);
bool filled_button(const char* label, ImU32 fill);

// Screen coordinates worked out in 64 bits, brought back into an int's range.
int clamp_int(std::int64_t v);

}  // namespace vantelorix::capture::panel
