/*
 * Turns the shared styling and geometry records of a document into JSON and back. A record is read
 * through a constexpr table of field names: the record reader passes a callback the position of
 * the field in that table, and the callback stores the value in the matching member, so table
 * order and callback order must change together. Most readers are one template over the input type
 * with thin overloads for a buffered Value and a Reader, and nested records are reached through
 * the same overloaded names. Colours in text form end in parse_color_text, and paints of either
 * input end in paint_variant_into. A failed step returns its error to the caller at once.
 */
#include "core/json/styles.hpp"

#include <array>
#include <utility>

#include "core/json/plain_records.hpp"

namespace vx_core::json {

namespace {

constexpr Field kAssetFields[] = {{"asset"}};
constexpr RecordInfo kImageRefSer{"struct ImageRefSer", kAssetFields};

// The order here is the index the readers see: 0 is x and 1 is y, both in the callback of
// point_from_content_of and in the slots of the plain reader.
constexpr Field kPointFields[] = {{"x"}, {"y"}};
constexpr RecordInfo kPoint{"struct Point", kPointFields};
constexpr Field kRectFields[] = {{"x"}, {"y"}, {"w"}, {"h"}};
constexpr RecordInfo kRect{"struct Rect", kRectFields};

constexpr Field kStopFields[] = {{"pos"}, {"color"}};
constexpr RecordInfo kStop{"struct GradientStop", kStopFields};

// The three paint tables leave out the tag "type": it is read first to pick the variant, and these
// tables describe only the members that remain.
constexpr Field kSolidFields[] = {{"color"}};
constexpr RecordInfo kSolid{"struct variant Paint::Solid", kSolidFields};
constexpr Field kLinearFields[] = {{"stops"}, {"angle"}};
constexpr RecordInfo kLinear{"struct variant Paint::Linear", kLinearFields};
constexpr Field kRadialFields[] = {{"stops"}};
constexpr RecordInfo kRadial{"struct variant Paint::Radial", kRadialFields};

// Only "dash" is marked defaulted. As the last entry, it is the one that reaches the default case
// in stroke_from_content_of.
constexpr Field kStrokeFields[] = {{"color"}, {"width"}, {"dash", Presence::defaulted}};
constexpr RecordInfo kStroke{"struct Stroke", kStrokeFields};

constexpr Field kShadowFields[] = {{"color"}, {"offset_x"}, {"offset_y"}, {"blur"}};
constexpr RecordInfo kShadow{"struct Shadow", kShadowFields};

// The four flags must stay together at positions 2 to 5 and in this order, since
// font_from_content_of finds their members by subtracting 2 from the position.
constexpr Field kFontFields[] = {{"family"},
                                 {"size"},
                                 {"bold", Presence::defaulted},
                                 {"italic", Presence::defaulted},
                                 {"underline", Presence::defaulted},
                                 {"strikethrough", Presence::defaulted}};
constexpr RecordInfo kFont{"struct FontSpec", kFontFields};

constexpr Field kTextStyleFields[] = {{"font"},
                                      {"color"},
                                      {"align", Presence::defaulted},
                                      {"valign", Presence::defaulted},
                                      {"outline", Presence::defaulted},
                                      {"line_spacing", Presence::defaulted}};
constexpr RecordInfo kTextStyle{"struct TextStyle", kTextStyleFields};

constexpr Field kSidesFields[] = {{"top"}, {"right"}, {"bottom"}, {"left"}};
constexpr RecordInfo kSides{"struct Sides", kSidesFields};

// Gives 0 to 15 for a hex digit of either case, so 'c' and 'C' both give 12, and -1 for any other
// character, which the caller tests for.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tries the two common lengths by hand and leaves every other text to Color::parse_hex, so the
// shortcut never rejects anything itself. For example "#FF8000" gives the channels 255, 128, 0 and
// an alpha of 255.
vx::Result<Color> parse_color_text(std::string_view text) {
  // The written form, "#RRGGBB" or "#RRGGBBAA", read in place (as Color::parse_hex reads it).
  if ((text.size() == 7 || text.size() == 9) && text[0] == '#') {
    // The alpha starts at 255 because a text of 7 characters fills only the first three channels
    // and so stays opaque.
    std::uint8_t channels[4] = {0, 0, 0, 255};
    bool digits = true;
    // The pair for channel i starts at 1 + 2 * i, past the '#'. A size of 7 gives i = 0 to 2 and a
    // size of 9 gives i = 0 to 3, so the second digit is always inside the text and i never passes
    // the end of the array.
    for (std::size_t i = 0; 1 + 2 * i < text.size(); ++i) {
      const int high = hex_value(text[1 + 2 * i]);
      const int low = hex_value(text[2 + 2 * i]);
      // A bad digit does not stop the loop. The channel computed from its -1 is meaningless, but
      // it is never used, as the channels are returned only when all digits were good.
      digits = digits && high >= 0 && low >= 0;
      channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (digits) return Color{channels[0], channels[1], channels[2], channels[3]};
  }
  // Reached by other lengths, a missing '#' or a bad digit. Only when parse_hex refuses the text
  // too does the error arise, and it carries the whole text.
  if (auto color = Color::parse_hex(text)) return *color;
  return std::unexpected(color::bad_color_error(text));
}

// The paint `variant` read into `out`, which becomes a default one of that variant.
template <typename In>
vx::Status paint_variant_into(std::size_t variant, In& rest, Paint& out) {
  // The variant number is a position in kPaintNames: 0 is solid, 1 is linear and the remaining
  // one, 2, is radial. A new paint kind needs its own case here, or it would be read as radial.
  switch (variant) {
    case 0: {
      // The old content of `out` is destroyed before the first member is read, so a failure later
      // leaves a new, partly filled paint and not the former one. The same holds for the other two
      // cases.
      auto& solid = out.emplace<paint::Solid>();
      // The table has a single field, so the position carries no information and is ignored.
      auto field = [&](std::size_t, auto& v) { return store(solid.color, color_from_content(v)); };
      return content::read_record(rest, kSolid, field);
    }
    case 1: {
      auto& linear = out.emplace<paint::Linear>();
      auto field = [&](std::size_t i, auto& v) {
        // The type of `v` picks the overload of stops_from_content, which lets one callback serve
        // buffered members and members read from the text.
        return i == 0 ? store(linear.stops, stops_from_content(v))
                      : store(linear.angle, content::read_f32(v));
      };
      return content::read_record(rest, kLinear, field);
    }
    default: {
      auto& radial = out.emplace<paint::Radial>();
      auto field = [&](std::size_t, auto& v) { return store(radial.stops, stops_from_content(v)); };
      return content::read_record(rest, kRadial, field);
    }
  }
}

}  // namespace

void write_color(Writer& w, Color color) {
  w.string(color.to_hex());
}

void write_color_field(Writer& w, std::string_view key, Color color) {
  w.key(key);
  write_color(w, color);
}

// The key is written even without a colour, with null as its value, so the set of keys in the
// object does not depend on the data.
void write_opt_color_field(Writer& w, std::string_view key, const std::optional<Color>& color) {
  w.key(key);
  if (color) {
    write_color(w, *color);
  } else {
    w.null();
  }
}

vx::Result<Color> read_color(Reader& reader) {
  auto text = VX_TRY(reader.read_str());
  auto color = parse_color_text(text);
  // The parsing error is made from the text alone, so it goes through the reader's locate before
  // it leaves. The overload for a buffered value has no reader and returns the error as it is.
  if (!color) return std::unexpected(reader.locate(color.error()));
  return color;
}

// Gives read_color the name that the templates call, so that they compile for a Reader as well as
// for a Value.
vx::Result<Color> color_from_content(Reader& reader) {
  return read_color(reader);
}

vx::Result<Color> color_from_content(const Value& value) {
  // The kind is tested before string() is taken, so a number or an object ends in a type error and
  // never reaches the colour parser.
  if (value.kind() != Value::Kind::string) {
    return std::unexpected(invalid_type(describe(value), "a string"));
  }
  return parse_color_text(value.string());
}

// `In` is deduced as `const Value` or as `Reader`. The generic lambda then resolves
// color_from_content for whatever type read_opt hands it.
template <typename In>
vx::Result<std::optional<Color>> opt_color_from_content_of(In& value) {
  return content::read_opt(value, [](auto& v) { return color_from_content(v); });
}

vx::Result<std::optional<Color>> opt_color_from_content(const Value& value) {
  return opt_color_from_content_of(value);
}

vx::Result<std::optional<Color>> opt_color_from_content(Reader& reader) {
  return opt_color_from_content_of(reader);
}

void write_image_ref(Writer& w, const ImageRef& image) {
  w.begin_object();
  write_string_field(w, "asset", image.asset);
  w.end_object();
}

void write_image_ref_field(Writer& w, std::string_view key, const ImageRef& image) {
  w.key(key);
  write_image_ref(w, image);
}

// Only the id is read. The ImageRef is built from it after the whole record has been accepted, so
// a bad record never produces a reference.
vx::Result<ImageRef> read_image_ref(Reader& reader) {
  std::string asset;
  auto field = [&](std::size_t, Reader& r) { return store(asset, r.read_string()); };
  VX_TRY_VOID(read_record(reader, kImageRefSer, field));
  return ImageRef::placeholder(std::move(asset));
}

vx::Result<ImageRef> image_ref_from_content(Reader& reader) {
  return read_image_ref(reader);
}

vx::Result<ImageRef> image_ref_from_content(const Value& value) {
  std::string asset;
  auto field = [&](std::size_t, auto& v) { return store(asset, content::read_string(v)); };
  VX_TRY_VOID(content::read_record(value, kImageRefSer, field));
  return ImageRef::placeholder(std::move(asset));
}

// A coordinate that is not finite is written as 0: a point with x = NaN and y = 3 comes out with x
// 0 and y 3.
void write_point(Writer& w, Point p) {
  w.begin_object();
  write_num_field(w, "x", p.x, 0.0f);
  write_num_field(w, "y", p.y, 0.0f);
  w.end_object();
}

void write_point_field(Writer& w, std::string_view key, Point p) {
  w.key(key);
  write_point(w, p);
}

void write_opt_point_field(Writer& w, std::string_view key, const std::optional<Point>& p) {
  w.key(key);
  if (p) {
    write_point(w, *p);
  } else {
    w.null();
  }
}

// An empty span still gives an array, one without elements, and never null.
void write_points_field(Writer& w, std::string_view key, std::span<const Point> points) {
  w.key(key);
  w.begin_array();
  for (const Point& p : points) write_point(w, p);
  w.end_array();
}

void write_rect(Writer& w, Rect r) {
  w.begin_object();
  write_num_field(w, "x", r.x, 0.0f);
  write_num_field(w, "y", r.y, 0.0f);
  write_num_field(w, "w", r.w, 0.0f);
  write_num_field(w, "h", r.h, 0.0f);
  w.end_object();
}

void write_rect_field(Writer& w, std::string_view key, Rect r) {
  w.key(key);
  write_rect(w, r);
}

template <typename In>
vx::Result<Point> point_from_content_of(In& value) {
  Point p;
  auto field = [&](std::size_t i, auto& v) {
    // The conditional yields a reference to the chosen member, so store writes straight into `p`.
    return store(i == 0 ? p.x : p.y, content::read_f32(v));
  };
  VX_TRY_VOID(content::read_record(value, kPoint, field));
  return p;
}

vx::Result<Point> point_from_content(const Value& value) {
  return point_from_content_of(value);
}

// Tries the plain record reader first and takes the general path when it declines. The second
// attempt reads the same value again, so it relies on the reader still standing before that value.
// It also fills a fresh Point, so anything already put in `p` is dropped.
vx::Result<Point> point_from_content(Reader& reader) {
  Point p;
  float* const slots[] = {&p.x, &p.y};
  if (read_plain_f32_record(reader, kPoint, slots)) return p;
  return point_from_content_of(reader);
}

template <typename In>
vx::Result<std::optional<Point>> opt_point_from_content_of(In& value) {
  return content::read_opt(value, [](auto& v) { return point_from_content(v); });
}

vx::Result<std::optional<Point>> opt_point_from_content(const Value& value) {
  return opt_point_from_content_of(value);
}

vx::Result<std::optional<Point>> opt_point_from_content(Reader& reader) {
  return opt_point_from_content_of(reader);
}

template <typename In>
vx::Result<std::vector<Point>> points_from_content_of(In& value) {
  std::vector<Point> points;
  // Elements are appended in the order of the list. The first bad point ends the read, and the
  // points gathered so far are discarded with the local vector.
  auto element = [&](auto& v) -> vx::Status {
    points.push_back(VX_TRY(point_from_content(v)));
    return {};
  };
  VX_TRY_VOID(content::read_list(value, element));
  return points;
}

vx::Result<std::vector<Point>> points_from_content(const Value& value) {
  return points_from_content_of(value);
}

vx::Result<std::vector<Point>> points_from_content(Reader& reader) {
  // Most lists are short: their points are gathered on the stack first, so that the vector is
  // allocated once, at its size.
  constexpr std::size_t kOnStack = 64;
  std::array<Point, kOnStack> first;
  std::size_t count = 0;
  std::vector<Point> points;
  VX_TRY_VOID(reader.begin_array("a sequence"));
  // An error from next_element leaves the function here; the loop itself ends only at the close of
  // the array.
  while (VX_TRY(reader.next_element())) {
    const Point p = VX_TRY(point_from_content(reader));
    // Points 1 to 64 go to the stack array and `count` then stays at 64, so later ones fall
    // through to the vector.
    if (count < kOnStack) {
      first[count++] = p;
      continue;
    }
    // The vector is empty here only once, at the 65th point. Room for 128 is reserved before the
    // 64 gathered points are copied in, so the vector does not grow again until the 129th.
    if (points.empty()) {
      points.reserve(2 * kOnStack);
      points.assign(first.begin(), first.end());
    }
    points.push_back(p);
  }
  // Still empty means that the list had at most 64 points, all of them on the stack: 3 points give
  // a vector of 3, an empty list gives an empty one. For longer lists the stack points were
  // already copied in the loop, and copying them again would overwrite the result.
  if (points.empty())
    points.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(count));
  return points;
}

template <typename In>
vx::Result<Rect> rect_from_content_of(In& value) {
  Rect r;
  // Indexed directly by the field position, so these pointers must keep the order of kRectFields.
  float* slots[] = {&r.x, &r.y, &r.w, &r.h};
  auto field = [&](std::size_t i, auto& v) { return store(*slots[i], content::read_f32(v)); };
  VX_TRY_VOID(content::read_record(value, kRect, field));
  return r;
}

vx::Result<Rect> rect_from_content(const Value& value) {
  return rect_from_content_of(value);
}

vx::Result<Rect> rect_from_content(Reader& reader) {
  Rect r;
  float* const slots[] = {&r.x, &r.y, &r.w, &r.h};
  // As for a point, a plain record fills `r` directly, and anything else is read from its start by
  // the general reader into a new Rect.
  if (read_plain_f32_record(reader, kRect, slots)) return r;
  return rect_from_content_of(reader);
}

void write_stop(Writer& w, const GradientStop& stop) {
  w.begin_object();
  write_num_field(w, "pos", stop.pos, 0.0f);
  write_color_field(w, "color", stop.color);
  w.end_object();
}

void write_stops_field(Writer& w, std::string_view key, std::span<const GradientStop> stops) {
  w.key(key);
  w.begin_array();
  for (const GradientStop& stop : stops) write_stop(w, stop);
  w.end_array();
}

template <typename In>
vx::Result<GradientStop> stop_from_content_of(In& value) {
  GradientStop stop;
  // Position 0 is "pos" and the only other one is "color". Both branches give a Status, so the
  // first failing member stops the record.
  auto field = [&](std::size_t i, auto& v) {
    return i == 0 ? store(stop.pos, content::read_f32(v))
                  : store(stop.color, color_from_content(v));
  };
  VX_TRY_VOID(content::read_record(value, kStop, field));
  return stop;
}

vx::Result<GradientStop> stop_from_content(const Value& value) {
  return stop_from_content_of(value);
}

vx::Result<GradientStop> stop_from_content(Reader& reader) {
  return stop_from_content_of(reader);
}

// Has no stack buffer as the point list has: stops are appended one by one for both kinds of
// input.
template <typename In>
vx::Result<std::vector<GradientStop>> stops_from_content_of(In& value) {
  std::vector<GradientStop> stops;
  auto element = [&](auto& v) -> vx::Status {
    stops.push_back(VX_TRY(stop_from_content(v)));
    return {};
  };
  VX_TRY_VOID(content::read_list(value, element));
  return stops;
}

vx::Result<std::vector<GradientStop>> stops_from_content(const Value& value) {
  return stops_from_content_of(value);
}

vx::Result<std::vector<GradientStop>> stops_from_content(Reader& reader) {
  return stops_from_content_of(reader);
}

void write_paint(Writer& w, const Paint& paint) {
  w.begin_object();
  // The name is looked up by the index of the alternative held, so kPaintNames must list the
  // alternatives in the order of the Paint variant. paint_variant_into relies on the same order
  // when reading back.
  write_tag_field(w, "type", kPaintNames[paint.index()]);
  if (const auto* solid = std::get_if<paint::Solid>(&paint)) {
    write_color_field(w, "color", solid->color);
  } else if (const auto* linear = std::get_if<paint::Linear>(&paint)) {
    write_stops_field(w, "stops", linear->stops);
    // An angle that is not finite is replaced by the one a default Linear has, which need not be
    // 0.
    write_num_field(w, "angle", linear->angle, paint::Linear{}.angle);
  } else {
    // The two other alternatives are ruled out above, so this std::get finds a Radial. A fourth
    // alternative would need a branch of its own, as std::get would throw for it.
    write_stops_field(w, "stops", std::get<paint::Radial>(paint).stops);
  }
  w.end_object();
}

void write_paint_field(Writer& w, std::string_view key, const Paint& paint) {
  w.key(key);
  write_paint(w, paint);
}

void write_opt_paint_field(Writer& w, std::string_view key, const std::optional<Paint>& paint) {
  w.key(key);
  if (paint) {
    write_paint(w, *paint);
  } else {
    w.null();
  }
}

vx::Status paint_into(const Value& value, Paint& out) {
  // Splits the value into the variant position and the remaining members. `tagged` is a local,
  // which is enough because paint_variant_into finishes with `rest` before this returns.
  auto tagged = VX_TRY(content::read_tagged(value, kPaintInfo));
  return paint_variant_into(tagged.variant, tagged.rest, out);
}

namespace {

// A paint from the text into `out`; `nested` as for detail::read_tagged_either.
vx::Status paint_from_text_into(Reader& reader, bool nested, Paint& out) {
  // Two callbacks are needed because the members beside the tag can arrive as a TaggedRest or as a
  // buffered Value. Both lead to the same template, so the paint is built by the same steps on
  // either route.
  return detail::read_tagged_either(
      reader, kPaintInfo, nested,
      [&](std::size_t variant, TaggedRest& rest) { return paint_variant_into(variant, rest, out); },
      [&](std::size_t variant, const Value& rest) {
        return paint_variant_into(variant, rest, out);
      });
}

}  // namespace

// Passes true for `nested`, as this serves paints inside a tagged value; read_paint passes false
// for those outside.
vx::Status paint_into(Reader& reader, Paint& out) {
  return paint_from_text_into(reader, true, out);
}

vx::Status opt_paint_into(const Value& value, std::optional<Paint>& out) {
  if (value.kind() == Value::Kind::null) {
    out.reset();
    return {};
  }
  // emplace makes the optional hold a default paint before reading starts, so after a failure it
  // is not empty. Callers must go by the Status and not by whether `out` has a value.
  return paint_into(value, out.emplace());
}

vx::Status opt_paint_into(Reader& reader, std::optional<Paint>& out) {
  // Taking the null moves the reader past it. When there is none, paint_into reads the value from
  // where the reader stands, so consume_null must not have taken anything.
  if (VX_TRY(reader.consume_null())) {
    out.reset();
    return {};
  }
  return paint_into(reader, out.emplace());
}

// The by-value readers wrap the in-place ones around a local, so a caller of these never sees a
// half-read paint: it gets a complete one or the error.
vx::Result<Paint> paint_from_content(const Value& value) {
  Paint paint;
  VX_TRY_VOID(paint_into(value, paint));
  return paint;
}

vx::Result<Paint> paint_from_content(Reader& reader) {
  Paint paint;
  VX_TRY_VOID(paint_into(reader, paint));
  return paint;
}

vx::Result<std::optional<Paint>> opt_paint_from_content(const Value& value) {
  std::optional<Paint> paint;
  VX_TRY_VOID(opt_paint_into(value, paint));
  return paint;
}

vx::Result<std::optional<Paint>> opt_paint_from_content(Reader& reader) {
  std::optional<Paint> paint;
  VX_TRY_VOID(opt_paint_into(reader, paint));
  return paint;
}

// Shares its path with paint_into and differs only in the false for `nested`, which makes the tag
// acceptable only as a name.
vx::Result<Paint> read_paint(Reader& reader) {
  Paint paint;
  VX_TRY_VOID(paint_from_text_into(reader, false, paint));
  return paint;
}

void write_stroke(Writer& w, const Stroke& stroke) {
  w.begin_object();
  write_color_field(w, "color", stroke.color);
  // The fallback is the width of a default Stroke, so changing that default also changes what is
  // written for a width that is not finite.
  write_num_field(w, "width", stroke.width, Stroke{}.width);
  // Written even when it equals the default, although the reader lets "dash" be absent.
  write_enum_field(w, "dash", stroke.dash);
  w.end_object();
}

void write_stroke_field(Writer& w, std::string_view key, const Stroke& stroke) {
  w.key(key);
  write_stroke(w, stroke);
}

void write_opt_stroke_field(Writer& w, std::string_view key, const std::optional<Stroke>& stroke) {
  w.key(key);
  if (stroke) {
    write_stroke(w, *stroke);
  } else {
    w.null();
  }
}

template <typename In>
vx::Result<Stroke> stroke_from_content_of(In& value) {
  Stroke stroke;
  // The return type is spelled out because the cases are separate returns; positions 0 and 1 are
  // colour and width, and 2 is the dash.
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(stroke.color, color_from_content(v));
      case 1:
        return store(stroke.width, content::read_f32(v));
      default:
        return store(stroke.dash, enum_from_content<DashStyle>(v));
    }
  };
  VX_TRY_VOID(content::read_record(value, kStroke, field));
  return stroke;
}

vx::Result<Stroke> stroke_from_content(const Value& value) {
  return stroke_from_content_of(value);
}

vx::Result<Stroke> stroke_from_content(Reader& reader) {
  return stroke_from_content_of(reader);
}

template <typename In>
vx::Result<std::optional<Stroke>> opt_stroke_from_content_of(In& value) {
  return content::read_opt(value, [](auto& v) { return stroke_from_content(v); });
}

vx::Result<std::optional<Stroke>> opt_stroke_from_content(const Value& value) {
  return opt_stroke_from_content_of(value);
}

vx::Result<std::optional<Stroke>> opt_stroke_from_content(Reader& reader) {
  return opt_stroke_from_content_of(reader);
}

void write_shadow(Writer& w, const Shadow& shadow) {
  // One default shadow supplies the fallbacks of all three numbers, so they follow the struct and
  // are not repeated as literals.
  const Shadow fallback{};
  w.begin_object();
  write_color_field(w, "color", shadow.color);
  write_num_field(w, "offset_x", shadow.offset_x, fallback.offset_x);
  write_num_field(w, "offset_y", shadow.offset_y, fallback.offset_y);
  write_num_field(w, "blur", shadow.blur, fallback.blur);
  w.end_object();
}

void write_opt_shadow_field(Writer& w, std::string_view key, const std::optional<Shadow>& shadow) {
  w.key(key);
  if (shadow) {
    write_shadow(w, *shadow);
  } else {
    w.null();
  }
}

// Works on a Reader only, and so uses the reader's own calls and not the content ones that the
// templates need.
vx::Result<Shadow> read_shadow(Reader& reader) {
  Shadow shadow;
  float* numbers[] = {&shadow.offset_x, &shadow.offset_y, &shadow.blur};
  auto field = [&](std::size_t i, Reader& r) {
    // The colour takes position 0, so the numbers are shifted by one: "offset_x" at 1 uses
    // numbers[0] and "blur" at 3 uses numbers[2].
    return i == 0 ? store(shadow.color, read_color(r)) : store(*numbers[i - 1], r.read_f32());
  };
  VX_TRY_VOID(read_record(reader, kShadow, field));
  return shadow;
}

vx::Result<std::optional<Shadow>> read_opt_shadow(Reader& reader) {
  return read_opt(reader, read_shadow);
}

void write_font(Writer& w, const FontSpec& font) {
  w.begin_object();
  write_string_field(w, "family", font.family);
  write_num_field(w, "size", font.size, FontSpec{}.size);
  write_bool_field(w, "bold", font.bold);
  write_bool_field(w, "italic", font.italic);
  write_bool_field(w, "underline", font.underline);
  write_bool_field(w, "strikethrough", font.strikethrough);
  w.end_object();
}

void write_text_style(Writer& w, const TextStyle& style) {
  w.begin_object();
  w.key("font");
  write_font(w, style.font);
  write_color_field(w, "color", style.color);
  write_enum_field(w, "align", style.align);
  write_enum_field(w, "valign", style.valign);
  // Without an outline this writes null, which opt_stroke_from_content turns back into an empty
  // optional.
  write_opt_stroke_field(w, "outline", style.outline);
  write_num_field(w, "line_spacing", style.line_spacing, TextStyle{}.line_spacing);
  w.end_object();
}

void write_text_style_field(Writer& w, std::string_view key, const TextStyle& style) {
  w.key(key);
  write_text_style(w, style);
}

template <typename In>
vx::Result<FontSpec> font_from_content_of(In& value) {
  FontSpec font;
  bool* flags[] = {&font.bold, &font.italic, &font.underline, &font.strikethrough};
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(font.family, content::read_string(v));
      case 1:
        return store(font.size, content::read_f32(v));
      default:
        // Positions 2 to 5 become 0 to 3: "bold" at 2 sets flags[0] and "strikethrough" at 5 sets
        // flags[3].
        return store(*flags[i - 2], content::read_bool(v));
    }
  };
  VX_TRY_VOID(content::read_record(value, kFont, field));
  return font;
}

vx::Result<FontSpec> font_from_content(const Value& value) {
  return font_from_content_of(value);
}

vx::Result<FontSpec> font_from_content(Reader& reader) {
  return font_from_content_of(reader);
}

// Only members present in the input are assigned, each as soon as it is read. What `style` held
// before therefore shows through for absent ones, and after a failure the earlier members keep
// their new values.
template <typename In>
vx::Status text_style_into_of(In& value, TextStyle& style) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(style.font, font_from_content(v));
      case 1:
        return store(style.color, color_from_content(v));
      case 2:
        return store(style.align, enum_from_content<TextAlign>(v));
      case 3:
        return store(style.valign, enum_from_content<VAlign>(v));
      case 4:
        return store(style.outline, opt_stroke_from_content(v));
      default:
        return store(style.line_spacing, content::read_f32(v));
    }
  };
  return content::read_record(value, kTextStyle, field);
}

vx::Status text_style_into(const Value& value, TextStyle& out) {
  return text_style_into_of(value, out);
}

vx::Status text_style_into(Reader& reader, TextStyle& out) {
  return text_style_into_of(reader, out);
}

// Starts from a fresh default style, which is what supplies the values of members the input leaves
// out.
vx::Result<TextStyle> text_style_from_content(const Value& value) {
  TextStyle style;
  VX_TRY_VOID(text_style_into(value, style));
  return style;
}

vx::Result<TextStyle> text_style_from_content(Reader& reader) {
  TextStyle style;
  VX_TRY_VOID(text_style_into(reader, style));
  return style;
}

void write_sides(Writer& w, const Sides& sides) {
  w.begin_object();
  write_bool_field(w, "top", sides.top);
  write_bool_field(w, "right", sides.right);
  write_bool_field(w, "bottom", sides.bottom);
  write_bool_field(w, "left", sides.left);
  w.end_object();
}

void write_sides_field(Writer& w, std::string_view key, const Sides& sides) {
  w.key(key);
  write_sides(w, sides);
}

template <typename In>
vx::Result<Sides> sides_from_content_of(In& value) {
  Sides sides;
  // The order top, right, bottom, left repeats kSidesFields. Swapping two entries in only one of
  // the places would still compile and would silently exchange two sides.
  bool* slots[] = {&sides.top, &sides.right, &sides.bottom, &sides.left};
  auto field = [&](std::size_t i, auto& v) { return store(*slots[i], content::read_bool(v)); };
  VX_TRY_VOID(content::read_record(value, kSides, field));
  return sides;
}

vx::Result<Sides> sides_from_content(const Value& value) {
  return sides_from_content_of(value);
}

vx::Result<Sides> sides_from_content(Reader& reader) {
  return sides_from_content_of(reader);
}

}  // namespace vx_core::json
