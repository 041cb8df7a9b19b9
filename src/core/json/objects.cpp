/*
 * Converts the ObjectKind variant to and from JSON, together with the stamp source and blur mode
 * variants nested in it. Writing turns the variant index into a tag name and lets std::visit pick
 * the payload writer. Reading turns the tag into a variant number, from which kind_into builds an
 * empty record; a payload reader then has content::read_record walk a field table and call back
 * with field indexes. Name arrays, field tables and switch cases are tied together by position
 * alone, so a reordering in one must be repeated in the others. The payload readers are templates,
 * so one body serves both a buffered Value and a TaggedRest.
 */
#include "core/json/objects.hpp"

#include <utility>

#include "core/json/styles.hpp"

namespace vx_core::json {

namespace {

// The writers below put out the D members as well, so the difference between R and D shows only
// when reading text that leaves members out, such as an arrow without "control".
constexpr auto R = Presence::required;
constexpr auto D = Presence::defaulted;

// The position of a name is the index that arrow_into switches on: "stroke" is 3 and "style" is 7.
// Elements of the array form carry no names, so position is all that ties them to fields. A field
// inserted in the middle shifts the cases behind it.
constexpr Field kArrowFields[] = {{"start", R},      {"end", R},        {"control", D},
                                  {"stroke", R},     {"start_head", D}, {"end_head", D},
                                  {"head_scale", D}, {"style", D}};
constexpr RecordInfo kArrow{"struct ArrowObj", kArrowFields};
constexpr Field kShapeFields[] = {
    {"shape", R}, {"rect", R}, {"fill", D}, {"stroke", D}, {"corner_radius", D}};
constexpr RecordInfo kShape{"struct ShapeObj", kShapeFields};
// A text needs its box, string and style; the decoration around it may be left out.
constexpr Field kTextFields[] = {{"rect", R},          {"text", R},       {"style", R},
                                 {"background", D},    {"border", D},     {"padding", D},
                                 {"corner_radius", D}, {"auto_height", D}};
constexpr RecordInfo kText{"struct TextObj", kTextFields};
constexpr Field kCalloutFields[] = {
    {"shape", R},      {"rect", R}, {"tails", D},  {"tail_width", D}, {"text", R},
    {"text_style", R}, {"fill", D}, {"stroke", D}, {"padding", D},    {"corner_radius", D}};
constexpr RecordInfo kCallout{"struct CalloutObj", kCalloutFields};
constexpr Field kStampFields[] = {{"rect", R}, {"source", R}, {"tint", D}};
constexpr RecordInfo kStamp{"struct StampObj", kStampFields};
constexpr Field kImageFields[] = {{"rect", R},          {"image", R},  {"role", D},  {"border", D},
                                  {"corner_radius", D}, {"flip_h", D}, {"flip_v", D}};
constexpr RecordInfo kImage{"struct ImageObj", kImageFields};
constexpr Field kPenFields[] = {{"points", R}, {"stroke", R}, {"smooth", D}};
constexpr RecordInfo kPen{"struct PenObj", kPenFields};
// Nothing here has a default, so a highlighter must come with its mode, points, colour and width.
constexpr Field kHighlighterFields[] = {{"mode", R}, {"points", R}, {"color", R}, {"width", R}};
constexpr RecordInfo kHighlighter{"struct HighlighterObj", kHighlighterFields};
constexpr Field kStepFields[] = {{"center", R},     {"size", R},   {"value", R},
                                 {"sequence", R},   {"shape", R},  {"fill", R},
                                 {"text_color", R}, {"stroke", D}, {"font_family", D}};
constexpr RecordInfo kStep{"struct StepObj", kStepFields};
constexpr Field kBlurFields[] = {
    {"rect", R}, {"shape", R}, {"mode", R}, {"intensity", R}, {"smart", D}};
constexpr RecordInfo kBlur{"struct BlurObj", kBlurFields};
constexpr Field kMagnifyFields[] = {{"rect", R}, {"shape", R}, {"zoom", R}, {"stroke", D}};
constexpr RecordInfo kMagnify{"struct MagnifyObj", kMagnifyFields};
constexpr Field kSpotlightFields[] = {
    {"rect", R}, {"shape", R}, {"dim", R}, {"blur", D}, {"stroke", D}};
constexpr RecordInfo kSpotlight{"struct SpotlightObj", kSpotlightFields};
constexpr Field kSimplifyFields[] = {{"rect", R}, {"kind", R}, {"color", R}};
constexpr RecordInfo kSimplify{"struct SimplifyObj", kSimplifyFields};

// The records from here to kBlurSolid have one field, whose presence is left to the default of
// Field. Their readers can therefore ignore the field index.
constexpr Field kIdFields[] = {{"id"}};
constexpr RecordInfo kBuiltin{"struct variant StampSource::Builtin", kIdFields};
constexpr Field kSvgFields[] = {{"svg"}};
constexpr RecordInfo kSvg{"struct variant StampSource::Svg", kSvgFields};
constexpr Field kImageRefFields[] = {{"image"}};
constexpr RecordInfo kStampImage{"struct variant StampSource::Image", kImageRefFields};
constexpr Field kEmojiFields[] = {{"text"}};
constexpr RecordInfo kEmoji{"struct variant StampSource::Emoji", kEmojiFields};
constexpr Field kColorFields[] = {{"color"}};
// Solid is the one blur mode with a record, as the other modes carry no members.
constexpr RecordInfo kBlurSolid{"struct variant BlurMode::Solid", kColorFields};

// One string member of a single-field variant record.
template <typename In>
vx::Result<std::string> single_string(In& rest, const RecordInfo& record) {
  std::string text;
  // The index is dropped because the record has a single field. A record with two fields would
  // have the later value overwrite the earlier one in text.
  auto field = [&](std::size_t, auto& v) { return store(text, content::read_string(v)); };
  VX_TRY_VOID(content::read_record(rest, record, field));
  return text;
}

// The writers of the payloads, one per kind, members in declaration order. A number that is not
// finite is written as the default-constructed record's value.
void write_payload(Writer& w, const ArrowObj& a) {
  // A default record supplies the fallback for head_scale, so the number written for a NaN follows
  // the default in the struct and is not repeated here.
  const ArrowObj d{};
  write_point_field(w, "start", a.start);
  write_point_field(w, "end", a.end);
  write_opt_point_field(w, "control", a.control);
  write_stroke_field(w, "stroke", a.stroke);
  write_enum_field(w, "start_head", a.start_head);
  write_enum_field(w, "end_head", a.end_head);
  write_num_field(w, "head_scale", a.head_scale, d.head_scale);
  write_enum_field(w, "style", a.style);
}

// The fill and stroke go through the optional writers, matching their D entries in kShapeFields;
// the members follow the order of that table.
void write_payload(Writer& w, const ShapeObj& s) {
  write_enum_field(w, "shape", s.shape);
  write_rect_field(w, "rect", s.rect);
  write_opt_paint_field(w, "fill", s.fill);
  write_opt_stroke_field(w, "stroke", s.stroke);
  write_num_field(w, "corner_radius", s.corner_radius, ShapeObj{}.corner_radius);
}

void write_payload(Writer& w, const TextObj& t) {
  // Built once because two of the members below, padding and corner_radius, take their fallback
  // from it.
  const TextObj d{};
  write_rect_field(w, "rect", t.rect);
  write_string_field(w, "text", t.text);
  write_text_style_field(w, "style", t.style);
  write_opt_paint_field(w, "background", t.background);
  write_opt_stroke_field(w, "border", t.border);
  write_num_field(w, "padding", t.padding, d.padding);
  write_num_field(w, "corner_radius", t.corner_radius, d.corner_radius);
  write_bool_field(w, "auto_height", t.auto_height);
}

void write_payload(Writer& w, const CalloutObj& c) {
  // Supplies the fallbacks for tail_width, padding and corner_radius.
  const CalloutObj d{};
  write_enum_field(w, "shape", c.shape);
  write_rect_field(w, "rect", c.rect);
  write_points_field(w, "tails", c.tails);
  write_num_field(w, "tail_width", c.tail_width, d.tail_width);
  write_string_field(w, "text", c.text);
  write_text_style_field(w, "text_style", c.text_style);
  write_opt_paint_field(w, "fill", c.fill);
  write_opt_stroke_field(w, "stroke", c.stroke);
  write_num_field(w, "padding", c.padding, d.padding);
  write_num_field(w, "corner_radius", c.corner_radius, d.corner_radius);
}

void write_payload(Writer& w, const StampObj& s) {
  write_rect_field(w, "rect", s.rect);
  // The key must be followed at once by its value, which write_stamp_source writes as a whole
  // object. The word appears twice in the result, as in "source":{"source":"svg","svg":"..."}:
  // first the member of the stamp, then the tag of the nested variant.
  w.key("source");
  write_stamp_source(w, s.source);
  write_opt_color_field(w, "tint", s.tint);
}

void write_payload(Writer& w, const ImageObj& i) {
  write_rect_field(w, "rect", i.rect);
  // Here "image" is a member of the object itself, while a stamp holds the same key one level
  // down, inside its source object.
  write_image_ref_field(w, "image", i.image);
  write_enum_field(w, "role", i.role);
  write_opt_stroke_field(w, "border", i.border);
  write_num_field(w, "corner_radius", i.corner_radius, ImageObj{}.corner_radius);
  write_bool_field(w, "flip_h", i.flip_h);
  write_bool_field(w, "flip_v", i.flip_v);
}

void write_payload(Writer& w, const PenObj& p) {
  write_points_field(w, "points", p.points);
  // A pen must have a stroke, so this uses the plain writer; shapes and callouts use the optional
  // one.
  write_stroke_field(w, "stroke", p.stroke);
  write_bool_field(w, "smooth", p.smooth);
}

void write_payload(Writer& w, const HighlighterObj& h) {
  write_enum_field(w, "mode", h.mode);
  write_points_field(w, "points", h.points);
  write_color_field(w, "color", h.color);
  // JSON has no NaN or infinity, and kHighlighterFields requires "width", so the fallback number
  // keeps the member present and readable.
  write_num_field(w, "width", h.width, HighlighterObj{}.width);
}

void write_payload(Writer& w, const StepObj& s) {
  write_point_field(w, "center", s.center);
  write_num_field(w, "size", s.size, StepObj{}.size);
  // An unsigned integer is finite by nature and needs no fallback, unlike the size above it.
  write_u32_field(w, "value", s.value);
  write_enum_field(w, "sequence", s.sequence);
  write_enum_field(w, "shape", s.shape);
  // The fill of a step is required, so it takes the plain paint writer and, in step_into, the
  // plain paint reader; other kinds in this code have an optional fill.
  write_paint_field(w, "fill", s.fill);
  write_color_field(w, "text_color", s.text_color);
  write_opt_stroke_field(w, "stroke", s.stroke);
  write_opt_string_field(w, "font_family", s.font_family);
}

void write_payload(Writer& w, const BlurObj& b) {
  write_rect_field(w, "rect", b.rect);
  write_enum_field(w, "shape", b.shape);
  // As with the stamp source, the key is followed by a nested object that repeats the word as its
  // tag: "mode":{"mode":"gaussian"}.
  w.key("mode");
  write_blur_mode(w, b.mode);
  write_num_field(w, "intensity", b.intensity, BlurObj{}.intensity);
  write_bool_field(w, "smart", b.smart);
}

void write_payload(Writer& w, const MagnifyObj& m) {
  write_rect_field(w, "rect", m.rect);
  write_enum_field(w, "shape", m.shape);
  // The zoom is required on reading, so a value that is not finite is replaced and not left out.
  write_num_field(w, "zoom", m.zoom, MagnifyObj{}.zoom);
  write_opt_stroke_field(w, "stroke", m.stroke);
}

void write_payload(Writer& w, const SpotlightObj& s) {
  write_rect_field(w, "rect", s.rect);
  write_enum_field(w, "shape", s.shape);
  write_color_field(w, "dim", s.dim);
  // This "blur" is a plain number and has nothing to do with the BlurMode object of a BlurObj.
  write_num_field(w, "blur", s.blur, SpotlightObj{}.blur);
  write_opt_stroke_field(w, "stroke", s.stroke);
}

void write_payload(Writer& w, const SimplifyObj& s) {
  write_rect_field(w, "rect", s.rect);
  // An ordinary enum member; the tag that names the object kind is "type", so the two keys do not
  // collide in the same object.
  write_enum_field(w, "kind", s.kind);
  write_color_field(w, "color", s.color);
}

// The payload of the kind `variant` read into `out`, which becomes a default one of that kind.
template <typename In>
vx::Status kind_into(std::size_t variant, In& rest, ObjectKind& out) {
  // The numbers are positions in kObjectKindNames and must also agree with the index of the
  // alternative in ObjectKind, because write_object_kind uses that index to choose the name. For
  // example "callout" is at position 3, and case 3 creates a CalloutObj.
  switch (variant) {
    case 0:
      // emplace destroys what out held before and returns the new record, which is filled in
      // place. Members missing from the input thus keep their defaults and not values of an
      // earlier object. If the reader fails, out stays behind partly filled.
      return arrow_into(rest, out.emplace<ArrowObj>());
    case 1:
      return shape_into(rest, out.emplace<ShapeObj>());
    case 2:
      return text_into(rest, out.emplace<TextObj>());
    case 3:
      return callout_into(rest, out.emplace<CalloutObj>());
    case 4:
      return stamp_into(rest, out.emplace<StampObj>());
    case 5:
      return image_into(rest, out.emplace<ImageObj>());
    case 6:
      return pen_into(rest, out.emplace<PenObj>());
    case 7:
      return highlighter_into(rest, out.emplace<HighlighterObj>());
    case 8:
      return step_into(rest, out.emplace<StepObj>());
    case 9:
      return blur_into(rest, out.emplace<BlurObj>());
    case 10:
      return magnify_into(rest, out.emplace<MagnifyObj>());
    case 11:
      return spotlight_into(rest, out.emplace<SpotlightObj>());
    // Reached by 12, "simplify". A number above that would land here too, so the caller must pass
    // a valid position, and a new kind needs its own case before this one.
    default:
      return simplify_into(rest, out.emplace<SimplifyObj>());
  }
}

}  // namespace

// The payload writers emit members only; the braces and the tag come from here, so the tag stands
// first in the object.
void write_object_kind(Writer& w, const ObjectKind& kind) {
  w.begin_object();
  write_tag_field(w, "type", kObjectKindNames[kind.index()]);
  // The overload is chosen by the type of the alternative, so a kind added to the variant without
  // a writer does not compile. The switch in kind_into gives no such warning.
  std::visit([&](const auto& payload) { write_payload(w, payload); }, kind);
  w.end_object();
}

// The names follow the order of the alternatives, so the index of the held one selects its tag.
void write_stamp_source(Writer& w, const StampSource& source) {
  w.begin_object();
  write_tag_field(w, "source", kStampSourceNames[source.index()]);
  if (const auto* builtin = std::get_if<stamp_source::Builtin>(&source)) {
    write_string_field(w, "id", builtin->id);
  } else if (const auto* svg = std::get_if<stamp_source::Svg>(&source)) {
    write_string_field(w, "svg", svg->svg);
  } else if (const auto* image = std::get_if<stamp_source::Image>(&source)) {
    write_image_ref_field(w, "image", image->image);
  } else {
    // With the other three ruled out, the source must be an Emoji; std::get would throw if a
    // further alternative were added without a branch above.
    write_string_field(w, "text", std::get<stamp_source::Emoji>(source).text);
  }
  w.end_object();
}

void write_blur_mode(Writer& w, const BlurMode& mode) {
  w.begin_object();
  write_tag_field(w, "mode", kBlurModeNames[mode.index()]);
  // The other modes are complete with their tag alone, so a pixelate mode comes out as
  // {"mode":"pixelate"}.
  if (const auto* solid = std::get_if<blur_mode::Solid>(&mode)) {
    write_color_field(w, "color", solid->color);
  }
  w.end_object();
}

// The two callbacks differ in the type of rest they accept and both end in kind_into, so either
// route gives the same record. The callbacks hold kind by reference and write straight into it, so
// a caller must not use its content after a failure.
vx::Status read_object_kind_into(Reader& reader, ObjectKind& kind) {
  return detail::read_tagged_either(
      reader, kObjectKindInfo, false,
      [&](std::size_t variant, TaggedRest& rest) { return kind_into(variant, rest, kind); },
      [&](std::size_t variant, const Value& rest) { return kind_into(variant, rest, kind); });
}

// Reads into a local, so a failure gives the caller the error and no half-read kind.
vx::Result<ObjectKind> read_object_kind(Reader& reader) {
  ObjectKind kind;
  VX_TRY_VOID(read_object_kind_into(reader, kind));
  return kind;
}

template <typename In>
vx::Status arrow_into(In& rest, ArrowObj& a) {
  // Called back with the position of a field in kArrowFields and its value. An arrow with just
  // "start", "end" and "stroke" fills through cases 0, 1 and 3; the control point, heads, scale
  // and style keep what the record was constructed with. The value is taken as auto& so that the
  // same switch compiles for different input types.
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(a.start, point_from_content(v));
      case 1:
        return store(a.end, point_from_content(v));
      case 2:
        return store(a.control, opt_point_from_content(v));
      case 3:
        return store(a.stroke, stroke_from_content(v));
      case 4:
        return store(a.start_head, enum_from_content<ArrowHead>(v));
      case 5:
        return store(a.end_head, enum_from_content<ArrowHead>(v));
      case 6:
        return store(a.head_scale, content::read_f32(v));
      // Stands for index 7, the last entry of the table. The other payload readers treat their
      // last field in the same way, so a field appended to a table needs the present default
      // turned into a numbered case.
      default:
        return store(a.style, enum_from_content<ArrowStyle>(v));
    }
  };
  return content::read_record(rest, kArrow, field);
}

// Starts from a default record, which is what gives absent members their values, and returns it
// only when the whole record was read.
vx::Result<ArrowObj> arrow_from_content(const Value& value) {
  ArrowObj a;
  VX_TRY_VOID(arrow_into(value, a));
  return a;
}

template <typename In>
vx::Status shape_into(In& rest, ShapeObj& s) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(s.shape, enum_from_content<ShapeKind>(v));
      case 1:
        return store(s.rect, rect_from_content(v));
      case 2:
        // The paint reader fills the member by reference and returns the status itself, so no
        // store is needed around it.
        return opt_paint_into(v, s.fill);
      case 3:
        return store(s.stroke, opt_stroke_from_content(v));
      default:
        return store(s.corner_radius, content::read_f32(v));
    }
  };
  return content::read_record(rest, kShape, field);
}

vx::Result<ShapeObj> shape_from_content(const Value& value) {
  ShapeObj s;
  VX_TRY_VOID(shape_into(value, s));
  return s;
}

template <typename In>
vx::Status text_into(In& rest, TextObj& t) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(t.rect, rect_from_content(v));
      case 1:
        return store(t.text, content::read_string(v));
      case 2:
        // The style is a nested record filled in place, as the optional background is; the
        // remaining members are read as values and handed to store.
        return text_style_into(v, t.style);
      case 3:
        return opt_paint_into(v, t.background);
      case 4:
        return store(t.border, opt_stroke_from_content(v));
      case 5:
        return store(t.padding, content::read_f32(v));
      case 6:
        return store(t.corner_radius, content::read_f32(v));
      default:
        return store(t.auto_height, content::read_bool(v));
    }
  };
  return content::read_record(rest, kText, field);
}

vx::Result<TextObj> text_from_content(const Value& value) {
  TextObj t;
  VX_TRY_VOID(text_into(value, t));
  return t;
}

template <typename In>
vx::Status callout_into(In& rest, CalloutObj& c) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        // The key "shape" occurs in several kinds with different enums: CalloutShape here,
        // ShapeKind for shapes, StepShape for steps and AreaShape for blur, magnify and spotlight.
        return store(c.shape, enum_from_content<CalloutShape>(v));
      case 1:
        return store(c.rect, rect_from_content(v));
      case 2:
        return store(c.tails, points_from_content(v));
      case 3:
        return store(c.tail_width, content::read_f32(v));
      case 4:
        return store(c.text, content::read_string(v));
      case 5:
        // The key is "text_style" here but "style" in a TextObj, though both are read by the same
        // function.
        return text_style_into(v, c.text_style);
      case 6:
        return opt_paint_into(v, c.fill);
      case 7:
        return store(c.stroke, opt_stroke_from_content(v));
      case 8:
        return store(c.padding, content::read_f32(v));
      default:
        return store(c.corner_radius, content::read_f32(v));
    }
  };
  return content::read_record(rest, kCallout, field);
}

vx::Result<CalloutObj> callout_from_content(const Value& value) {
  CalloutObj c;
  VX_TRY_VOID(callout_into(value, c));
  return c;
}

template <typename In>
vx::Status stamp_into(In& rest, StampObj& s) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(s.rect, rect_from_content(v));
      case 1:
        // Overloads of this function exist for a buffered Value and for a Reader, and the type of
        // v decides which is called. Both finish in stamp_source_variant.
        return store(s.source, stamp_source_from_content(v));
      default:
        return store(s.tint, opt_color_from_content(v));
    }
  };
  return content::read_record(rest, kStamp, field);
}

vx::Result<StampObj> stamp_from_content(const Value& value) {
  StampObj s;
  VX_TRY_VOID(stamp_into(value, s));
  return s;
}

template <typename In>
vx::Status image_into(In& rest, ImageObj& img) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(img.rect, rect_from_content(v));
      case 1:
        return store(img.image, image_ref_from_content(v));
      case 2:
        return store(img.role, enum_from_content<ImageRole>(v));
      case 3:
        return store(img.border, opt_stroke_from_content(v));
      case 4:
        return store(img.corner_radius, content::read_f32(v));
      case 5:
        // The two flips are neighbours of the same type, so swapping their cases would compile and
        // mirror images along the wrong axis.
        return store(img.flip_h, content::read_bool(v));
      default:
        return store(img.flip_v, content::read_bool(v));
    }
  };
  return content::read_record(rest, kImage, field);
}

vx::Result<ImageObj> image_from_content(const Value& value) {
  ImageObj img;
  VX_TRY_VOID(image_into(value, img));
  return img;
}

template <typename In>
vx::Status pen_into(In& rest, PenObj& p) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(p.points, points_from_content(v));
      case 1:
        // A required stroke, hence the reader for a plain stroke; the optional one serves kinds
        // whose stroke may be null.
        return store(p.stroke, stroke_from_content(v));
      default:
        return store(p.smooth, content::read_bool(v));
    }
  };
  return content::read_record(rest, kPen, field);
}

vx::Result<PenObj> pen_from_content(const Value& value) {
  PenObj p;
  VX_TRY_VOID(pen_into(value, p));
  return p;
}

template <typename In>
vx::Status highlighter_into(In& rest, HighlighterObj& h) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(h.mode, enum_from_content<HighlighterMode>(v));
      case 1:
        return store(h.points, points_from_content(v));
      case 2:
        return store(h.color, color_from_content(v));
      default:
        return store(h.width, content::read_f32(v));
    }
  };
  return content::read_record(rest, kHighlighter, field);
}

vx::Result<HighlighterObj> highlighter_from_content(const Value& value) {
  HighlighterObj h;
  VX_TRY_VOID(highlighter_into(value, h));
  return h;
}

template <typename In>
vx::Status step_into(In& rest, StepObj& s) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(s.center, point_from_content(v));
      case 1:
        return store(s.size, content::read_f32(v));
      case 2:
        // Read as an unsigned 32-bit integer, the counterpart of write_u32_field, while the size
        // before it is a float.
        return store(s.value, content::read_u32(v));
      case 3:
        return store(s.sequence, enum_from_content<StepSequence>(v));
      case 4:
        return store(s.shape, enum_from_content<StepShape>(v));
      case 5:
        return paint_into(v, s.fill);
      case 6:
        return store(s.text_color, color_from_content(v));
      case 7:
        return store(s.stroke, opt_stroke_from_content(v));
      default:
        return store(s.font_family, content::read_opt_string(v));
    }
  };
  return content::read_record(rest, kStep, field);
}

vx::Result<StepObj> step_from_content(const Value& value) {
  StepObj s;
  VX_TRY_VOID(step_into(value, s));
  return s;
}

template <typename In>
vx::Status blur_into(In& rest, BlurObj& b) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(b.rect, rect_from_content(v));
      case 1:
        return store(b.shape, enum_from_content<AreaShape>(v));
      case 2:
        // Yields a whole BlurMode, including the colour when it is solid, before the member is
        // replaced.
        return store(b.mode, blur_mode_from_content(v));
      case 3:
        return store(b.intensity, content::read_f32(v));
      default:
        return store(b.smart, content::read_bool(v));
    }
  };
  return content::read_record(rest, kBlur, field);
}

vx::Result<BlurObj> blur_from_content(const Value& value) {
  BlurObj b;
  VX_TRY_VOID(blur_into(value, b));
  return b;
}

template <typename In>
vx::Status magnify_into(In& rest, MagnifyObj& m) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(m.rect, rect_from_content(v));
      case 1:
        return store(m.shape, enum_from_content<AreaShape>(v));
      case 2:
        return store(m.zoom, content::read_f32(v));
      default:
        // Index 3, the one member of a magnifier that may be left out.
        return store(m.stroke, opt_stroke_from_content(v));
    }
  };
  return content::read_record(rest, kMagnify, field);
}

vx::Result<MagnifyObj> magnify_from_content(const Value& value) {
  MagnifyObj m;
  VX_TRY_VOID(magnify_into(value, m));
  return m;
}

template <typename In>
vx::Status spotlight_into(In& rest, SpotlightObj& s) {
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(s.rect, rect_from_content(v));
      case 1:
        return store(s.shape, enum_from_content<AreaShape>(v));
      case 2:
        return store(s.dim, color_from_content(v));
      case 3:
        // A float strength with a default, so a spotlight without "blur" keeps the value of a
        // fresh SpotlightObj.
        return store(s.blur, content::read_f32(v));
      default:
        return store(s.stroke, opt_stroke_from_content(v));
    }
  };
  return content::read_record(rest, kSpotlight, field);
}

vx::Result<SpotlightObj> spotlight_from_content(const Value& value) {
  SpotlightObj s;
  VX_TRY_VOID(spotlight_into(value, s));
  return s;
}

template <typename In>
vx::Status simplify_into(In& rest, SimplifyObj& s) {
  // The three fields are required, so the defaults of the record do not survive a successful read.
  auto field = [&](std::size_t i, auto& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(s.rect, rect_from_content(v));
      case 1:
        return store(s.kind, enum_from_content<SimplifyKind>(v));
      default:
        return store(s.color, color_from_content(v));
    }
  };
  return content::read_record(rest, kSimplify, field);
}

vx::Result<SimplifyObj> simplify_from_content(const Value& value) {
  SimplifyObj s;
  VX_TRY_VOID(simplify_into(value, s));
  return s;
}

template <typename In>
vx::Result<StampSource> stamp_source_variant(std::size_t variant, In& rest) {
  // Positions in kStampSourceNames. For {"source":"svg","svg":"..."} the tag gives 1, and the rest
  // is read against kSvg, whose one field is "svg".
  switch (variant) {
    case 0:
      return StampSource{stamp_source::Builtin{VX_TRY(single_string(rest, kBuiltin))}};
    case 1:
      return StampSource{stamp_source::Svg{VX_TRY(single_string(rest, kSvg))}};
    case 2: {
      // An image reference is not a plain string member, so single_string does not fit and the
      // record is read here with its own callback.
      stamp_source::Image image;
      auto field = [&](std::size_t, auto& v) {
        return store(image.image, image_ref_from_content(v));
      };
      VX_TRY_VOID(content::read_record(rest, kStampImage, field));
      return StampSource{std::move(image)};
    }
    default:
      return StampSource{stamp_source::Emoji{VX_TRY(single_string(rest, kEmoji))}};
  }
}

// The buffered route: the tag is split from the value first, and the remaining members then go to
// the shared variant reader.
vx::Result<StampSource> stamp_source_from_content(const Value& value) {
  auto tagged = VX_TRY(content::read_tagged(value, kStampSourceInfo));
  return stamp_source_variant(tagged.variant, tagged.rest);
}

// The direct route from the text. The callback takes its rest as auto&, so it accepts whichever
// form the tagged reader passes on, and the result is built by the same function as in the
// buffered route.
vx::Result<StampSource> stamp_source_from_content(Reader& reader) {
  return content::read_tagged_direct<StampSource>(
      reader, kStampSourceInfo,
      [](std::size_t variant, auto& rest) { return stamp_source_variant(variant, rest); });
}

template <typename In>
vx::Result<BlurMode> blur_mode_variant(std::size_t variant, In& rest) {
  // Position 2 is "solid", the mode that needs a colour. It is handled before the others because
  // they expect no members, and the check below would be wrong for it.
  if (variant == 2) {
    blur_mode::Solid solid;
    auto field = [&](std::size_t, auto& v) { return store(solid.color, color_from_content(v)); };
    VX_TRY_VOID(content::read_record(rest, kBlurSolid, field));
    return BlurMode{solid};
  }
  // For the modes without data the rest still has to be visited, and an error found there ends the
  // read before a mode is returned.
  VX_TRY_VOID(content::visit_unit(rest));
  switch (variant) {
    case 0:
      return BlurMode{blur_mode::Gaussian{}};
    case 1:
      return BlurMode{blur_mode::Pixelate{}};
    // Means 3, "frosted". Solid cannot fall in here, since 2 has already returned above.
    default:
      return BlurMode{blur_mode::Frosted{}};
  }
}

// Splits off the tag of a buffered mode, given as a name or a position, so "solid" and 2 both lead
// to the colour record.
vx::Result<BlurMode> blur_mode_from_content(const Value& value) {
  auto tagged = VX_TRY(content::read_tagged(value, kBlurModeInfo));
  return blur_mode_variant(tagged.variant, tagged.rest);
}

// Reads the mode from the text itself and shares blur_mode_variant with the overload above, so a
// change to the modes has to be made in one place.
vx::Result<BlurMode> blur_mode_from_content(Reader& reader) {
  return content::read_tagged_direct<BlurMode>(
      reader, kBlurModeInfo,
      [](std::size_t variant, auto& rest) { return blur_mode_variant(variant, rest); });
}

}  // namespace vx_core::json
