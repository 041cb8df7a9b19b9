#pragma once
// Annotation objects: the thirteen kind records, their value sets, and the Object wrapper.
// Field names and orders are the JSON keys and their order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/document/image_ref.hpp"
#include "core/document/values.hpp"

namespace vx_core {

enum class ArrowHead : std::uint8_t { none, arrow, swept, open, circle, square, diamond, bar };
enum class ArrowStyle : std::uint8_t { uniform, tapered, sketch };
enum class ShapeKind : std::uint8_t {
  rectangle,
  rounded_rectangle,
  ellipse,
  triangle,
  right_triangle,
  diamond,
  pentagon,
  hexagon,
  octagon,
  star,
  heart,
  arrow_right,
  cross,
};
enum class CalloutShape : std::uint8_t {
  rounded_rectangle,
  rectangle,
  ellipse,
  cloud,
  thought,
  arrow_box,
  pill,
  underline,
};
enum class StepShape : std::uint8_t { circle, square, rounded_square, diamond, pin };
enum class StepSequence : std::uint8_t {
  numbers,
  upper_letters,
  lower_letters,
  upper_roman,
  lower_roman,
};
enum class AreaShape : std::uint8_t { rectangle, rounded_rectangle, ellipse };
enum class SimplifyKind : std::uint8_t { text_bar, block, outline, circle };
enum class ImageRole : std::uint8_t { pasted, selection, cursor, template_slot };
enum class HighlighterMode : std::uint8_t { rectangle, freehand, line };

// Arrows and straight or curved lines.
struct ArrowObj {
  Point start;
  Point end;
  std::optional<Point> control;  // quadratic Bézier control point; absent for a straight line
  Stroke stroke;
  ArrowHead start_head = ArrowHead::none;
  ArrowHead end_head = ArrowHead::none;
  float head_scale = 3.0f;
  ArrowStyle style = ArrowStyle::uniform;

  // The two ends of a straight arrow, or 33 points along the curve.
  std::vector<Point> curve_points() const;

  friend bool operator==(const ArrowObj&, const ArrowObj&) = default;
};

struct ShapeObj {
  ShapeKind shape = ShapeKind::rectangle;
  Rect rect;
  std::optional<Paint> fill;
  std::optional<Stroke> stroke;
  float corner_radius = 12.0f;
  friend bool operator==(const ShapeObj&, const ShapeObj&) = default;
};

struct TextObj {
  Rect rect;
  std::string text;
  TextStyle style;
  std::optional<Paint> background;
  std::optional<Stroke> border;
  float padding = 6.0f;
  float corner_radius = 0.0f;
  bool auto_height = true;
  friend bool operator==(const TextObj&, const TextObj&) = default;
};

struct CalloutObj {
  CalloutShape shape = CalloutShape::rounded_rectangle;
  Rect rect;
  std::vector<Point> tails;
  float tail_width = 0.3f;
  std::string text;
  TextStyle text_style;
  std::optional<Paint> fill;
  std::optional<Stroke> stroke;
  float padding = 6.0f;
  float corner_radius = 12.0f;
  friend bool operator==(const CalloutObj&, const CalloutObj&) = default;
};

namespace stamp_source {
struct Builtin {
  std::string id;
  friend bool operator==(const Builtin&, const Builtin&) = default;
};
struct Svg {
  std::string svg;
  friend bool operator==(const Svg&, const Svg&) = default;
};
struct Image {
  ImageRef image;
  friend bool operator==(const Image&, const Image&) = default;
};
struct Emoji {
  std::string text;
  friend bool operator==(const Emoji&, const Emoji&) = default;
};
}  // namespace stamp_source

// What a stamp shows; JSON tag "source": "builtin", "svg", "image", "emoji".
using StampSource = std::variant<stamp_source::Builtin, stamp_source::Svg, stamp_source::Image,
                                 stamp_source::Emoji>;

struct StampObj {
  Rect rect;
  StampSource source;
  std::optional<Color> tint;
  friend bool operator==(const StampObj&, const StampObj&) = default;
};

struct ImageObj {
  Rect rect;
  ImageRef image;
  ImageRole role = ImageRole::pasted;
  std::optional<Stroke> border;
  float corner_radius = 0.0f;
  bool flip_h = false;
  bool flip_v = false;
  friend bool operator==(const ImageObj&, const ImageObj&) = default;
};

struct PenObj {
  std::vector<Point> points;
  Stroke stroke;
  bool smooth = true;
  friend bool operator==(const PenObj&, const PenObj&) = default;
};

struct HighlighterObj {
  HighlighterMode mode = HighlighterMode::rectangle;
  std::vector<Point> points;
  Color color;
  float width = 0.0f;
  friend bool operator==(const HighlighterObj&, const HighlighterObj&) = default;
};

struct StepObj {
  Point center;
  float size = 0.0f;
  std::uint32_t value = 0;  // shown as 1 when 0
  StepSequence sequence = StepSequence::numbers;
  StepShape shape = StepShape::circle;
  Paint fill;
  Color text_color;
  std::optional<Stroke> stroke;
  std::optional<std::string> font_family;
  friend bool operator==(const StepObj&, const StepObj&) = default;
};

namespace blur_mode {
struct Gaussian {
  friend bool operator==(const Gaussian&, const Gaussian&) = default;
};
struct Pixelate {
  friend bool operator==(const Pixelate&, const Pixelate&) = default;
};
struct Solid {
  Color color;
  friend bool operator==(const Solid&, const Solid&) = default;
};
struct Frosted {
  friend bool operator==(const Frosted&, const Frosted&) = default;
};
}  // namespace blur_mode

// What a blur area does; JSON tag "mode": "gaussian", "pixelate", "solid", "frosted".
using BlurMode =
    std::variant<blur_mode::Gaussian, blur_mode::Pixelate, blur_mode::Solid, blur_mode::Frosted>;

struct BlurObj {
  Rect rect;
  AreaShape shape = AreaShape::rectangle;
  BlurMode mode;
  float intensity = 0.0f;  // percent
  bool smart = false;      // stored and copied; nothing else uses it
  friend bool operator==(const BlurObj&, const BlurObj&) = default;
};

struct MagnifyObj {
  Rect rect;
  AreaShape shape = AreaShape::rectangle;
  float zoom = 0.0f;  // below 1 acts as 1
  std::optional<Stroke> stroke;
  friend bool operator==(const MagnifyObj&, const MagnifyObj&) = default;
};

struct SpotlightObj {
  Rect rect;
  AreaShape shape = AreaShape::rectangle;
  Color dim;
  float blur = 0.0f;
  std::optional<Stroke> stroke;
  friend bool operator==(const SpotlightObj&, const SpotlightObj&) = default;
};

struct SimplifyObj {
  Rect rect;
  SimplifyKind kind = SimplifyKind::text_bar;
  Color color;
  friend bool operator==(const SimplifyObj&, const SimplifyObj&) = default;
};

// JSON tag "type": "arrow", "shape", "text", "callout", "stamp", "image", "pen", "highlighter",
// "step", "blur", "magnify", "spotlight", "simplify".
using ObjectKindVariant =
    std::variant<ArrowObj, ShapeObj, TextObj, CalloutObj, StampObj, ImageObj, PenObj,
                 HighlighterObj, StepObj, BlurObj, MagnifyObj, SpotlightObj, SimplifyObj>;

// The variant as a class of its own: its copies, moves, destruction and comparison, each a table
// over every alternative, are compiled once in objects.cpp instead of in every file that copies
// an object. `std::visit`, `std::get_if` and the rest take it as the variant it is.
struct ObjectKind : ObjectKindVariant {
  using ObjectKindVariant::ObjectKindVariant;
  using ObjectKindVariant::operator=;
  ObjectKind();
  ObjectKind(const ObjectKind& other);
  ObjectKind(ObjectKind&& other) noexcept;
  ObjectKind& operator=(const ObjectKind& other);
  ObjectKind& operator=(ObjectKind&& other) noexcept;
  ~ObjectKind();
  friend bool operator==(const ObjectKind& a, const ObjectKind& b);
};

struct Object {
  std::uint64_t id = 0;  // 0: no id yet; unique and non-zero inside a document
  ObjectKind kind;
  float rotation = 0.0f;  // radians, clockwise on screen, about the centre of the bounds
  float opacity = 1.0f;
  std::optional<Shadow> shadow;
  bool locked = false;
  bool hidden = false;

  // The rectangle covering everything the object draws: bounds, rotation, halo and shadow.
  Rect visual_bounds() const;
  // Whether the point hits the object, with a tolerance in image pixels.
  bool hit_test(Point p, float tolerance) const;
  // Takes opacity and shadow from `style`, and its style fields when it is of the same kind.
  void apply_style(const Object& style);

  friend bool operator==(const Object&, const Object&) = default;
};

namespace object_kind {
// The rectangle the object is placed by, or none for arrows, pens and non-rectangle highlighters.
std::optional<Rect> rect(const ObjectKind& k);
// Unrotated geometric bounds; (0, 0, 0, 0) when there are none.
Rect bounds(const ObjectKind& k);
// How far drawing reaches beyond the bounds, in pixels.
float halo(const ObjectKind& k);
void set_rect(ObjectKind& k, Rect r);
void translate(ObjectKind& k, float dx, float dy);
// Moves the object through a point mapping (a flip, a turn of the whole picture): the ends and
// points of arrows, pens and highlighters, a step's centre and a callout's tails are mapped;
// shape, text, callout, stamp, image and simplify keep their size around the mapped centre;
// blur, magnify and spotlight become the bounding rectangle of their four mapped corners, so a
// turned area stays covered whatever the angle. Rotation and flip flags are left to the caller.
void map_points(ObjectKind& k, const std::function<Point(Point)>& f);
// Whether the rotation of an object of this kind turns its bounds (shape, text, callout, stamp,
// image, simplify).
bool rotates(const ObjectKind& k);
// The colour the style bar and eyedropper treat as the object's colour.
std::optional<Color> primary_color(const ObjectKind& k);
// Recolours the object the way the colour swatches do.
void set_primary_color(ObjectKind& k, Color c);
}  // namespace object_kind

namespace step_sequence {
// The label of a step value (0 is shown as 1).
std::string format(StepSequence s, std::uint32_t value);
// Reads a typed label back; none for anything the sequence does not accept.
std::optional<std::uint32_t> parse(StepSequence s, std::string_view text);
}  // namespace step_sequence

}  // namespace vx_core

template <>
struct std::variant_size<vx_core::ObjectKind> : std::variant_size<vx_core::ObjectKindVariant> {};
