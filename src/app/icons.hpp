#pragma once
// The program's pictograms, drawn as vector shapes in one colour at any size, and the square
// borderless icon button.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/palette.hpp"
#include "core/style.hpp"

namespace vantelorix::icons {

// Values 0 to 22 are the editor tools in the order of `vx_core::Tool`; 23 to 61 are actions.
enum class Icon : std::uint8_t {
  Pointer,
  Arrow,
  Line,
  Text,
  Callout,
  Shape,
  Stamp,
  Fill,
  Move,
  Selection,
  MagicWand,
  Blur,
  Simplify,
  Step,
  Magnify,
  Spotlight,
  Pen,
  Highlighter,
  Crop,
  CutOut,
  Eraser,
  GrabText,
  EditText,
  Star,
  CaptureImage,
  RecordVideo,
  Library,
  Window,
  Share,
  Copy,
  Save,
  Undo,
  Redo,
  Sparkles,
  Sliders,
  ZoomIn,
  ZoomOut,
  Fullscreen,
  Trash,
  Flag,
  Pin,
  Play,
  Pause,
  Stop,
  Record,
  Microphone,
  Speaker,
  Webcam,
  Cursor,
  Timer,
  Sun,
  Plus,
  Cancel,
  Check,
  Folder,
  Panorama,
  TextLines,
  More,
  Restart,
  Scissors,
  Gif,
  Tag,
};

inline constexpr std::size_t kIconCount = 62;

constexpr Icon tool_icon(vx_core::Tool t) {
  return static_cast<Icon>(static_cast<std::uint8_t>(t));
}

// Every icon in order.
std::span<const Icon, kIconCount> all();

// One resolved shape of an icon, in points. Strokes and fills index the point list of the
// icon's `Shapes`.
struct Stroke {
  std::uint32_t first = 0, count = 0;
  bool closed = false;
  float width = 0;
  ui::Premul color;
};
struct Fill {
  std::uint32_t first = 0, count = 0;
  ui::Premul color;
};
struct Text {
  std::string_view text;  // static text
  float size = 0;         // points, the height of the bold font
  ImVec2 center;
  ui::Premul color;
};
using Shape = std::variant<Stroke, Fill, Text>;

struct Shapes {
  std::vector<ImVec2> points;
  std::vector<Shape> shapes;
  void clear() {
    points.clear();
    shapes.clear();
  }
};

// The stroke width in a box `width` points wide.
float stroke_width(float width);

// The shapes of `icon` in `box`, in drawing order, appended to `out`.
void build_shapes(Shapes& out, const ImRect& box, Icon icon, ui::Premul color);

// Adds the icon's shapes to `painter`. Text is set in the bold family of the current context.
void paint_tool_icon(ImDrawList* painter, const ImRect& box, Icon icon, ui::Premul color);
// Adds already built shapes to `painter`.
void paint_shapes(ImDrawList* painter, const Shapes& shapes);

struct Response {
  bool clicked = false;
  bool hovered = false;
  bool pressed = false;  // held down on the button
  ImRect rect;
};

// A square of `size` points with the icon in its middle 60 %, a rounded background when
// selected or hovered, and the tooltip (when not empty) on hover.
Response icon_button(Icon icon, bool selected, float size, std::string_view tooltip);

}  // namespace vantelorix::icons
