#pragma once
// Editor tools, their default style prototypes, quick styles, themes and effect presets.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document.hpp"

namespace vx_core {

enum class Tool : std::uint8_t {
  pointer,
  arrow,
  line,
  text,
  callout,
  shape,
  stamp,
  fill,
  move,
  selection,
  magic_wand,
  blur,
  simplify,
  step,
  magnify,
  spotlight,
  pen,
  highlighter,
  crop,
  cut_out,
  eraser,
  grab_text,
  edit_text,
};

inline constexpr std::size_t kToolCount = 23;

namespace tool {
// Every tool in order.
std::span<const Tool, kToolCount> all();
// The name in settings.json ("magic_wand").
std::string_view name(Tool t);
// The display name ("Magic Wand").
std::string_view label(Tool t);
// The single-key shortcut, upper case; none for pointer and edit_text.
std::optional<char> letter(Tool t);
// The 13 tools that create objects.
bool is_drawing(Tool t);
}  // namespace tool

// The six colours offered for quick styles; the first is the prototypes' default colour.
std::span<const Color, 6> quick_style_palette();

// Black at alpha 110, offset (3, 3), blur 6.
Shadow standard_shadow();

namespace object_kind {
// The tool's built-in prototype (id 0), or none for tools that create no objects.
std::optional<Object> default_for_tool(Tool t);
}  // namespace object_kind

// The contrast colour of c for text drawn on it: opaque black on light colours, else white.
Color contrast_color(Color c);

struct QuickStyle {
  std::string name;
  Object proto;

  // One recoloured prototype per colour ("Arrow 1" ...), then the tool's named styles.
  static std::vector<QuickStyle> builtins(Tool t, std::span<const Color> colors);
  // (tool, builtins) for every drawing tool of `tools`, in that order.
  static std::vector<std::pair<Tool, std::vector<QuickStyle>>> builtin_entries(
      std::span<const Tool> tools, std::span<const Color> colors);

  friend bool operator==(const QuickStyle&, const QuickStyle&) = default;
};

struct Theme {
  std::string name;
  std::vector<Color> colors;

  // "Basic", "Ocean", "Sunset", "Monochrome".
  static std::vector<Theme> defaults();

  friend bool operator==(const Theme&, const Theme&) = default;
};

namespace effect {
// One ready-made effect per kind, in kind order, with the label the menus show.
struct Preset {
  std::string label;
  Effect effect;
};
std::vector<Preset> presets();
}  // namespace effect

}  // namespace vx_core
