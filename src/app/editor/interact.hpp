#pragma once
// Pointer gestures on the editor canvas while the primary button is held: the state a press
// starts, the handles each object kind offers, and the drag step that changes the document live.
// Coordinates are image pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/document.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix::interact {

// Handle ids: 0 to 7 the box handles clockwise from the top-left corner, then these.
inline constexpr std::uint8_t kHandleRotate = 8;
inline constexpr std::uint8_t kHandleArrowStart = 9;
inline constexpr std::uint8_t kHandleArrowEnd = 10;
inline constexpr std::uint8_t kHandleArrowMiddle = 11;
inline constexpr std::uint8_t kHandleFirstTail = 20;  // 20 + i: callout tail i, up to 254
// The crop drag's handle that moves the whole rectangle.
inline constexpr std::uint8_t kCropMove = 255;
// The rotation handle's distance above the top edge, in screen points.
inline constexpr float kRotateHandleGap = 26.0f;

struct Handle {
  std::uint8_t id = 0;
  vx_core::Point pos;
  friend bool operator==(const Handle&, const Handle&) = default;
};

namespace drag {
struct Create {
  std::uint64_t id = 0;
  vx_core::Point press;
  vx_core::Tool tool = vx_core::Tool::pointer;
  // The document's revision before the press: a click that makes nothing restores it, so the
  // document does not count as changed.
  std::uint64_t revision = 0;
};
// A pen, or a highlighter in freehand mode.
struct Freehand {
  std::uint64_t id = 0;
  vx_core::Point press;
  vx_core::Tool tool = vx_core::Tool::pointer;
};
struct MoveObjects {
  std::vector<std::uint64_t> ids;
  vx_core::Point press;
  vx_core::Point last;
  bool moved = false;
};
struct Resize {
  vx_core::Object original;  // as it was at press
  std::uint64_t id = 0;
  vx_core::Point press;
  std::uint8_t handle = 0;  // 0 to 7
};
struct Rotate {
  std::uint64_t id = 0;
  vx_core::Point center;
  float start_angle = 0.0f;     // of the pointer about the centre at press, radians
  float start_rotation = 0.0f;  // of the object at press
};
struct ArrowEnd {
  std::uint64_t id = 0;
  std::uint8_t end = 0;  // 0 start, 1 end
};
struct ArrowControl {
  std::uint64_t id = 0;
};
struct CalloutTail {
  std::uint64_t id = 0;
  std::size_t index = 0;
};
struct Marquee {
  vx_core::Point press;
  vx_core::Point current;
};
struct Erase {
  std::vector<vx_core::Point> points;  // the press point first
};
struct CutOut {
  vx_core::Point press;
  vx_core::Point current;
};
struct SelectionShape {
  std::vector<vx_core::Point> points;  // the press point first
};
struct Crop {
  vx_core::Point press;
  vx_core::Rect rect_at_press;
  bool editing = false;  // the press hit a handle of, or lay inside, the existing rectangle
  std::uint8_t handle = kCropMove;  // 0 to 7, or kCropMove
};
struct GrabText {
  vx_core::Point press;
  vx_core::Point current;
};
}  // namespace drag

// The gesture in progress; the tab holds none when idle.
using DragState =
    std::variant<drag::Create, drag::Freehand, drag::MoveObjects, drag::Resize, drag::Rotate,
                 drag::ArrowEnd, drag::ArrowControl, drag::CalloutTail, drag::Marquee, drag::Erase,
                 drag::CutOut, drag::SelectionShape, drag::Crop, drag::GrabText>;

// What the canvas hands the drag step each frame.
struct DragInput {
  settings::ToolSettings tool_settings;
  float tolerance = 6.0f;     // the hit tolerance (6 screen points) in image pixels
  float screen_point = 1.0f;  // one screen point in image pixels
  vx_core::Tool tool = vx_core::Tool::pointer;
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The drag handles of an object, in id order: the box handles, the rotation handle of a turned
// box, then callout tails; an arrow has its two ends and its middle only. `screen_point` is one
// screen point in image pixels.
std::vector<Handle> object_handles(const vx_core::Object& object, float screen_point);

// The handle under `p` among the selected, unlocked objects, tried from the last selected to the
// first, each object's handles in list order: within 1.3 × the hit tolerance. Gives the object's
// id and the handle.
std::optional<std::pair<std::uint64_t, Handle>> hit_handle(const vx_core::Document& doc,
                                                           std::span<const std::uint64_t> selected,
                                                           vx_core::Point p, float tolerance,
                                                           float screen_point);

// The drag that pressing `handle` of `object` at `press` starts: Rotate for the rotation
// handle, ArrowEnd for an arrow's ends, ArrowControl for its middle, Resize for the box handles
// and CalloutTail for a tail.
DragState handle_drag(const vx_core::Object& object, std::uint8_t handle, vx_core::Point press);

// One drag step with the pointer at `p`: changes the document (each changed object marks its
// old and new visual bounds dirty) and the state; a crop drag writes `crop_rect`. A state whose
// object is gone or of another kind changes nothing.
void drag_edit(vx_core::Document& doc, DragState& state, std::optional<vx_core::Rect>& crop_rect,
               const DragInput& input, vx_core::Point p);

}  // namespace vantelorix::interact
