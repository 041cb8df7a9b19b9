#pragma once
// What a primary press and the matching release do on the canvas with each tool: handles and
// objects first for the object tools, then the tool's own action (a new object, the marquee,
// smart move); the pixel and region tools go straight to their work. Each action pushes its undo
// step on the press and drops it on release when nothing changed. Points are image pixels.

#include <optional>

#include "app/editor/tab.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix::canvas {

// Two presses make a double click within this time (seconds) and distance (screen points).
inline constexpr double kDoubleClickTime = 0.4;
inline constexpr float kDoubleClickDistance = 6.0f;

// The last primary press, for double-click detection; kept for all tabs.
struct LastClick {
  bool valid = false;
  double time = 0.0;     // seconds of the input clock
  vx_core::Point pos{};  // screen points
};

// Whether a press at `pos` (screen points) and `time` is the second of a double click; the
// press becomes the last click in every case.
bool note_click(LastClick& last, double time, vx_core::Point pos);

struct PressInput {
  vx_core::Point p;           // the pointer, image pixels
  float tolerance = 6.0f;     // 6 screen points in image pixels
  float screen_point = 1.0f;  // one screen point in image pixels
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  bool double_click = false;
};

// The value the Step tool gives its next badge: one more than the highest of the sequence since
// it last started again at 1, so that the steps after a restart run 1, 2, 3.
std::uint32_t next_step(const vx_core::Document& doc, vx_core::StepSequence sequence);

// The tool that a drawn object of this kind belongs to (an arrow without heads is a line); none
// for image objects.
std::optional<vx_core::Tool> tool_of(const vx_core::Object& object);

// Opens the in-place editor on a Text or Callout object under the undo step "Edit Text": an
// open edit ends first, the object becomes the only selected one. Other kinds do nothing.
void edit_text_of(editor::EditorTab& tab, std::uint64_t id);

// A primary press on the canvas. An open text edit takes a press on its own object; any other
// press ends it first. May start a drag in the tab, or leave a request.
void press(editor::EditorTab& tab, settings::Settings& settings, vx_core::Tool tool,
           const PressInput& in);

// The primary release at `q`: ends the tab's drag by its kind (nothing when none is active).
// `shift` and `alt` are the modifiers held now.
void release(editor::EditorTab& tab, settings::Settings& settings, vx_core::Point q, bool shift,
             bool alt);

}  // namespace vantelorix::canvas
