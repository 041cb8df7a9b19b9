#pragma once
// Drawing on the screen while a recording runs: pen, highlighter, arrow, rectangle and ellipse
// marks over the recorded region, with their keys, toolbar and fade. The same marks go to the
// recorder once a frame (`stroke_list`), which draws them into the video; the window that shows
// them on screen (draw_window) shows only pixels that drawing covers, so each mark shows in the
// video once.
// Every rule takes the time it runs at, so fading is tested on a clock of the test's own.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/video/marks.hpp"

struct ImGuiContext;

namespace vantelorix::capture::screen_draw {

using Time = std::chrono::steady_clock::time_point;

enum class DrawTool : std::uint8_t {
  pen = 0,
  highlighter = 1,
  arrow = 2,
  rectangle = 3,
  ellipse = 4
};

struct Vec {
  float x = 0.0f, y = 0.0f;
  friend bool operator==(const Vec&, const Vec&) = default;
};

struct DrawStroke {
  std::vector<Vec> points;  // points relative to the region's top-left corner
  std::uint32_t color = 0;  // 0xRRGGBBAA
  float width = 1.0f;
  float opacity = 1.0f;
  DrawTool tool = DrawTool::pen;
  std::optional<Time> created;  // set when the stroke is finished
  friend bool operator==(const DrawStroke&, const DrawStroke&) = default;
};

struct ScreenDrawState {
  std::vector<DrawStroke> strokes;  // finished, oldest first
  std::optional<DrawStroke> current;
  std::uint32_t color = 0xEB3B2DFF;
  float width = 6.0f;
  std::uint32_t frame_count = 0;  // overlay frames, counted up to 30
  bool fade = false;
  DrawTool tool = DrawTool::arrow;
};

// Fading marks stay whole this long, then vanish linearly until kFadeEnd.
inline constexpr float kFadeStart = 3.0f;
inline constexpr float kFadeEnd = 3.6f;
// A freehand stroke keeps a point this far from the previous one.
inline constexpr float kMinStep = 1.5f;

// The key presses of one frame (each counted once).
struct DrawKeys {
  bool ctrl = false;
  bool z = false, c = false, escape = false;
  std::array<bool, 5> digits{};  // 1 to 5
};
DrawKeys read_keys(ImGuiContext* ctx);

// Ctrl+Z, C, 1–5 and Esc; true when Esc asks to stop drawing.
bool handle_keys(ScreenDrawState& state, const DrawKeys& keys);

void undo(ScreenDrawState& state);
void clear(ScreenDrawState& state);
// Switching fade on restarts the fade of every finished mark from `now`.
void set_fade(ScreenDrawState& state, bool on, Time now);

// The pointer rules of the overlay.
void drag_started(ScreenDrawState& state, Vec start);
void dragged(ScreenDrawState& state, Vec pos);
void drag_stopped(ScreenDrawState& state, Time now);

// The opacity of a fading mark `age` seconds old.
float fade_opacity(float age);
// Removes the finished marks kFadeEnd seconds old or older.
void drop_faded_strokes(ScreenDrawState& state, Time now);
// The marks for this moment, faded ones dropped first when fading, then the stroke in progress.
std::vector<vx_capture::video::ScreenDrawStroke> stroke_list(ScreenDrawState& state, Time now);

// The drawing toolbar in one row: tools, colours, width, Fade, Undo, Clear all, Stop drawing.
void toolbar(ScreenDrawState& state, bool& stop, Time now);
// The keys of the recorder window, then the toolbar; true when drawing should stop.
bool toolbar_row(ScreenDrawState& state, Time now);

}  // namespace vantelorix::capture::screen_draw
