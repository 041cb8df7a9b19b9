#pragma once
// JSON forms of the shared value records of a document (colours, points, rectangles, gradient
// stops, paints, strokes, shadows, fonts, text styles, sides, image references) and the
// spellings of every value set. Writers append to a json::Writer; readers take either the
// reader standing before a value (the text path) or a buffered value (the path of everything
// inside a tagged value).
//
// A number that is not finite is never written (no reader takes null back for a number): the
// writers put the value of the default-constructed record in its place, so that every text
// written here reads back.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace vx_core::json {

// Spellings of the value sets, in declaration order (the order of unknown-variant lists).
inline constexpr std::string_view kDashStyleNames[] = {"solid", "dash", "dot", "dash_dot",
                                                       "long_dash"};
inline constexpr std::string_view kTextAlignNames[] = {"left", "center", "right"};
inline constexpr std::string_view kVAlignNames[] = {"top", "middle", "bottom"};
inline constexpr std::string_view kArrowHeadNames[] = {"none",   "arrow",  "swept",   "open",
                                                       "circle", "square", "diamond", "bar"};
inline constexpr std::string_view kArrowStyleNames[] = {"uniform", "tapered", "sketch"};
inline constexpr std::string_view kShapeKindNames[] = {
    "rectangle", "rounded_rectangle", "ellipse", "triangle", "right_triangle",
    "diamond",   "pentagon",          "hexagon", "octagon",  "star",
    "heart",     "arrow_right",       "cross"};
inline constexpr std::string_view kCalloutShapeNames[] = {
    "rounded_rectangle", "rectangle", "ellipse", "cloud",
    "thought",           "arrow_box", "pill",    "underline"};
inline constexpr std::string_view kStepShapeNames[] = {"circle", "square", "rounded_square",
                                                       "diamond", "pin"};
inline constexpr std::string_view kStepSequenceNames[] = {
    "numbers", "upper_letters", "lower_letters", "upper_roman", "lower_roman"};
inline constexpr std::string_view kAreaShapeNames[] = {"rectangle", "rounded_rectangle", "ellipse"};
inline constexpr std::string_view kSimplifyKindNames[] = {"text_bar", "block", "outline", "circle"};
inline constexpr std::string_view kImageRoleNames[] = {"pasted", "selection", "cursor",
                                                       "template_slot"};
inline constexpr std::string_view kHighlighterModeNames[] = {"rectangle", "freehand", "line"};
inline constexpr std::string_view kEdgeStyleNames[] = {"torn", "wave", "sawtooth", "scallop"};
inline constexpr std::string_view kFilterKindNames[] = {"grayscale",       "sepia",     "invert",
                                                        "black_and_white", "blueprint", "vintage"};
inline constexpr std::string_view kCaptionPositionNames[] = {"top", "bottom"};
inline constexpr std::string_view kAnchorNames[] = {"top_left",    "top",    "top_right",
                                                    "left",        "center", "right",
                                                    "bottom_left", "bottom", "bottom_right"};
inline constexpr std::string_view kPageCurlCornerNames[] = {"top_left", "top_right", "bottom_left",
                                                            "bottom_right"};
inline constexpr std::string_view kCaptureTypeNames[] = {
    "region", "window",       "fullscreen", "scrolling",   "panoramic",
    "menu",   "clipboard",    "file",       "blank",       "template",
    "webcam", "step_capture", "video",      "video_frame", "combined"};

// The spellings of a value set, by type.
template <typename E>
NameList names_of();
template <>
inline NameList names_of<DashStyle>() {
  return kDashStyleNames;
}
template <>
inline NameList names_of<TextAlign>() {
  return kTextAlignNames;
}
template <>
inline NameList names_of<VAlign>() {
  return kVAlignNames;
}
template <>
inline NameList names_of<ArrowHead>() {
  return kArrowHeadNames;
}
template <>
inline NameList names_of<ArrowStyle>() {
  return kArrowStyleNames;
}
template <>
inline NameList names_of<ShapeKind>() {
  return kShapeKindNames;
}
template <>
inline NameList names_of<CalloutShape>() {
  return kCalloutShapeNames;
}
template <>
inline NameList names_of<StepShape>() {
  return kStepShapeNames;
}
template <>
inline NameList names_of<StepSequence>() {
  return kStepSequenceNames;
}
template <>
inline NameList names_of<AreaShape>() {
  return kAreaShapeNames;
}
template <>
inline NameList names_of<SimplifyKind>() {
  return kSimplifyKindNames;
}
template <>
inline NameList names_of<ImageRole>() {
  return kImageRoleNames;
}
template <>
inline NameList names_of<HighlighterMode>() {
  return kHighlighterModeNames;
}
template <>
inline NameList names_of<EdgeStyle>() {
  return kEdgeStyleNames;
}
template <>
inline NameList names_of<FilterKind>() {
  return kFilterKindNames;
}
template <>
inline NameList names_of<CaptionPosition>() {
  return kCaptionPositionNames;
}
template <>
inline NameList names_of<Anchor>() {
  return kAnchorNames;
}
template <>
inline NameList names_of<PageCurlCorner>() {
  return kPageCurlCornerNames;
}
template <>
inline NameList names_of<CaptureType>() {
  return kCaptureTypeNames;
}

template <typename E>
std::string_view spelling(E value) {
  return names_of<E>()[static_cast<std::size_t>(value)];
}

// A value of a value set from a buffered value: its spelling as a string, or {spelling: null}
// / {spelling: {}}; never a number.
template <typename E>
vx::Result<E> enum_from_content(const Value& value) {
  auto index = content::read_name(value, names_of<E>());
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<E>(*index);
}

template <typename E>
vx::Result<E> enum_from_content(Reader& reader) {
  auto index = reader.read_name(names_of<E>());
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<E>(*index);
}

// Every reader "X_from_content" also comes as an overload over the text, for a tagged value
// read straight from the text (see read_tagged_direct): it accepts a part of what the buffered
// reader accepts and gives the same value.

// Stores a read value into `slot`, or passes the reading error on: the body of most field
// readers of a record.
template <typename T, typename R>
vx::Status store(T& slot, R&& result) {
  if (!result) return std::unexpected(std::move(result).error());
  slot = std::move(result).value();
  return {};
}

// A 32-bit float member; `fallback` (the field's default) stands in for a value that is not
// finite.
inline void write_num_field(Writer& w, std::string_view key, float value, float fallback) {
  write_f32_field(w, key, finite_or(value, fallback));
}

template <typename E>
void write_enum_field(Writer& w, std::string_view key, E value) {
  write_string_field(w, key, spelling(value));
}

// Colours: "#RRGGBB", or "#RRGGBBAA" when not opaque.
void write_color(Writer& w, Color color);
void write_color_field(Writer& w, std::string_view key, Color color);
void write_opt_color_field(Writer& w, std::string_view key, const std::optional<Color>& color);
// A string that Color::parse_hex accepts; another string fails with "bad color {string}", any
// other value with the type error "a string".
vx::Result<Color> read_color(Reader& reader);
vx::Result<Color> color_from_content(const Value& value);
vx::Result<Color> color_from_content(Reader& reader);
vx::Result<std::optional<Color>> opt_color_from_content(const Value& value);
vx::Result<std::optional<Color>> opt_color_from_content(Reader& reader);

// Image references: {"asset": id}; read into ImageRef::placeholder.
void write_image_ref(Writer& w, const ImageRef& image);
void write_image_ref_field(Writer& w, std::string_view key, const ImageRef& image);
vx::Result<ImageRef> read_image_ref(Reader& reader);
vx::Result<ImageRef> image_ref_from_content(const Value& value);
vx::Result<ImageRef> image_ref_from_content(Reader& reader);

void write_point(Writer& w, Point p);
void write_point_field(Writer& w, std::string_view key, Point p);
void write_opt_point_field(Writer& w, std::string_view key, const std::optional<Point>& p);
void write_points_field(Writer& w, std::string_view key, std::span<const Point> points);
void write_rect(Writer& w, Rect r);
void write_rect_field(Writer& w, std::string_view key, Rect r);
vx::Result<Point> point_from_content(const Value& value);
vx::Result<Point> point_from_content(Reader& reader);
vx::Result<std::optional<Point>> opt_point_from_content(const Value& value);
vx::Result<std::optional<Point>> opt_point_from_content(Reader& reader);
vx::Result<std::vector<Point>> points_from_content(const Value& value);
vx::Result<std::vector<Point>> points_from_content(Reader& reader);
vx::Result<Rect> rect_from_content(const Value& value);
vx::Result<Rect> rect_from_content(Reader& reader);

void write_stop(Writer& w, const GradientStop& stop);
void write_stops_field(Writer& w, std::string_view key, std::span<const GradientStop> stops);
vx::Result<GradientStop> stop_from_content(const Value& value);
vx::Result<GradientStop> stop_from_content(Reader& reader);
vx::Result<std::vector<GradientStop>> stops_from_content(const Value& value);
vx::Result<std::vector<GradientStop>> stops_from_content(Reader& reader);

inline constexpr std::string_view kPaintNames[] = {"solid", "linear", "radial"};
inline constexpr TaggedInfo kPaintInfo{"Paint", "type", kPaintNames};
void write_paint(Writer& w, const Paint& paint);
void write_paint_field(Writer& w, std::string_view key, const Paint& paint);
void write_opt_paint_field(Writer& w, std::string_view key, const std::optional<Paint>& paint);
// From a buffered value: the tag "type" anywhere, as a name or as a variant position.
vx::Result<Paint> paint_from_content(const Value& value);
vx::Result<Paint> paint_from_content(Reader& reader);
vx::Result<std::optional<Paint>> opt_paint_from_content(const Value& value);
vx::Result<std::optional<Paint>> opt_paint_from_content(Reader& reader);
// As the readers above, in place into `out` (a null clears it, a paint replaces what it held;
// left in any state on failure), so that an object's paints are not moved through each level.
vx::Status paint_into(const Value& value, Paint& out);
vx::Status paint_into(Reader& reader, Paint& out);
vx::Status opt_paint_into(const Value& value, std::optional<Paint>& out);
vx::Status opt_paint_into(Reader& reader, std::optional<Paint>& out);
// From the text (a paint outside any tagged value): the tag must be a name.
vx::Result<Paint> read_paint(Reader& reader);

void write_stroke(Writer& w, const Stroke& stroke);
void write_stroke_field(Writer& w, std::string_view key, const Stroke& stroke);
void write_opt_stroke_field(Writer& w, std::string_view key, const std::optional<Stroke>& stroke);
vx::Result<Stroke> stroke_from_content(const Value& value);
vx::Result<Stroke> stroke_from_content(Reader& reader);
vx::Result<std::optional<Stroke>> opt_stroke_from_content(const Value& value);
vx::Result<std::optional<Stroke>> opt_stroke_from_content(Reader& reader);

// The drop shadow of an object, read straight from the text.
void write_shadow(Writer& w, const Shadow& shadow);
void write_opt_shadow_field(Writer& w, std::string_view key, const std::optional<Shadow>& shadow);
vx::Result<Shadow> read_shadow(Reader& reader);
vx::Result<std::optional<Shadow>> read_opt_shadow(Reader& reader);

void write_font(Writer& w, const FontSpec& font);
void write_text_style(Writer& w, const TextStyle& style);
void write_text_style_field(Writer& w, std::string_view key, const TextStyle& style);
vx::Result<FontSpec> font_from_content(const Value& value);
vx::Result<FontSpec> font_from_content(Reader& reader);
vx::Result<TextStyle> text_style_from_content(const Value& value);
vx::Result<TextStyle> text_style_from_content(Reader& reader);
// As text_style_from_content, in place into `out`, a default style (absent members keep its
// values; left in any state on failure).
vx::Status text_style_into(const Value& value, TextStyle& out);
vx::Status text_style_into(Reader& reader, TextStyle& out);

void write_sides(Writer& w, const Sides& sides);
void write_sides_field(Writer& w, std::string_view key, const Sides& sides);
vx::Result<Sides> sides_from_content(const Value& value);
vx::Result<Sides> sides_from_content(Reader& reader);

}  // namespace vx_core::json
