#pragma once
// The timeline under the video picture: the mapping between times and x positions, the tick
// spacing, the crop of a filmstrip thumbnail into its cell, what the pointer does to the
// playhead, the selection and playback, and the drawing of it all.

#include <optional>

#include <imgui.h>

#include "app/tabs.hpp"

namespace vantelorix::video {

inline constexpr float kTimelineHeight = 56.0f;

// x of time `t` on a timeline from `left`, `width` wide, for a recording `length` long.
float x_of(float t, float left, float width, float length);
// The time under x, within 0 .. length.
float time_at(float x, float left, float width, float length);
// Seconds between tick marks.
float tick_step(float length);

// The part of a texture (u0, v0, u1, v1) that fills a cell completely, cropped about its centre.
struct Uv {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  friend bool operator==(const Uv&, const Uv&) = default;
};
Uv cover_uv(float cell_width, float cell_height, float texture_width, float texture_height);

// What the pointer did on the timeline in one frame.
struct TimelinePointer {
  std::optional<float> time{};  // the time under the pointer, when it has a position
  bool drag_started = false;
  bool dragged = false;
  bool clicked = false;  // primary press and release without a drag
  bool drag_stopped = false;
  // The time under the press that began this drag: the drag is only seen once the pointer
  // has moved a few points, and the selection must start where the user pressed.
  std::optional<float> press_time{};
};
void apply_pointer(VideoTab& tab, const TimelinePointer& pointer);

// Draws the timeline at the cursor, full width, and applies the pointer to the tab.
void timeline(VideoTab& tab, bool dark);

}  // namespace vantelorix::video
