/*
 * Converts effects to and from objects that carry the variant's name under "effect" beside the
 * members of the record held. Writing looks the name up by the variant's index and lets the
 * record's type pick a write_members overload. Reading first resolves the tag to a variant number,
 * then effect_from_parts builds the matching record from the remaining members, which arrive as a
 * Value. The order of alternatives in Effect, the name table and the cases must therefore agree.
 * Watermark sources work in the same way with a tag called "kind", nested inside the watermark
 * effect.
 */
#include "core/json/effects.hpp"

#include <utility>

#include "core/json/styles.hpp"

namespace vx_core::json {

namespace {

constexpr auto D = Presence::defaulted;

// In these tables an entry's position is the index that the reading callback receives, so
// reordering entries means reordering the cases or pointer arrays that go with them. An entry that
// names no presence takes the one Field gives by default.
constexpr Field kBorderFields[] = {{"color"}, {"width"}};
constexpr RecordInfo kBorder{"struct variant Effect::Border", kBorderFields};
constexpr Field kShadowFields[] = {{"color"}, {"opacity"}, {"offset_x"}, {"offset_y"}, {"blur"}};
constexpr RecordInfo kShadow{"struct variant Effect::Shadow", kShadowFields};
// The seed is the one member here marked as defaulted: edges stored without it are still read,
// with the seed of a default Edges.
constexpr Field kEdgesFields[] = {{"style"}, {"sides"}, {"size"}, {"seed", D}};
constexpr RecordInfo kEdges{"struct variant Effect::Edges", kEdgesFields};
constexpr Field kPerspectiveFields[] = {{"rotation"}, {"tilt"}};
constexpr RecordInfo kPerspective{"struct variant Effect::Perspective", kPerspectiveFields};
constexpr Field kReflectionFields[] = {{"size"}, {"opacity"}, {"gap"}};
constexpr RecordInfo kReflection{"struct variant Effect::Reflection", kReflectionFields};
constexpr Field kFilterFields[] = {{"filter"}};
constexpr RecordInfo kFilter{"struct variant Effect::Filter", kFilterFields};
constexpr Field kColorAdjustFields[] = {{"brightness"}, {"contrast"}, {"saturation"}, {"hue"}};
constexpr RecordInfo kColorAdjust{"struct variant Effect::ColorAdjust", kColorAdjustFields};
constexpr Field kFadeFields[] = {{"sides"}, {"size"}};
constexpr RecordInfo kFade{"struct variant Effect::Fade", kFadeFields};
constexpr Field kCaptureInfoFields[] = {
    {"fields"}, {"position"}, {"background"}, {"text_color"}, {"font_size"}};
constexpr RecordInfo kCaptureInfo{"struct variant Effect::CaptureInfo", kCaptureInfoFields};
// Texts without underlay or tiled are accepted, and those two flags then keep their values from a
// default Watermark.
constexpr Field kWatermarkFields[] = {
    {"source"}, {"anchor"}, {"opacity"}, {"underlay", D}, {"tiled", D}};
constexpr RecordInfo kWatermark{"struct variant Effect::Watermark", kWatermarkFields};
constexpr Field kPageCurlFields[] = {{"corner"}, {"size"}};
constexpr RecordInfo kPageCurl{"struct variant Effect::PageCurl", kPageCurlFields};
constexpr Field kRoundCornersFields[] = {{"radius"}};
constexpr RecordInfo kRoundCorners{"struct variant Effect::RoundCorners", kRoundCornersFields};

// The slots array in capture_info_fields_from_content repeats this order. All seven members are
// booleans, so a mismatch would compile and silently swap flags.
constexpr Field kInfoFieldsFields[] = {{"date_time"}, {"application"}, {"window_title"}, {"url"},
                                       {"os"},        {"dimensions"},  {"user"}};
constexpr RecordInfo kInfoFields{"struct CaptureInfoFields", kInfoFieldsFields};

constexpr Field kWatermarkTextFields[] = {{"text"}, {"color"}, {"size"}};
constexpr RecordInfo kWatermarkText{"struct variant WatermarkSource::Text", kWatermarkTextFields};
constexpr Field kWatermarkImageFields[] = {{"image"}, {"scale"}};
constexpr RecordInfo kWatermarkImage{"struct variant WatermarkSource::Image",
                                     kWatermarkImageFields};

// Reads the numbered f32 members of a record whose fields are all numbers.
template <std::size_t N>
vx::Status read_numbers(const Value& rest, const RecordInfo& record, float* const (&slots)[N]) {
  // The pointers stand in the order of the record's table: for kReflection, index 1 writes through
  // the pointer to opacity. The index is not checked against N, so the array needs one pointer for
  // each field of the record.
  auto field = [&](std::size_t i, const Value& v) {
    return store(*slots[i], content::read_f32(v));
  };
  return content::read_record(rest, record, field);
}

// The members of each variant, in declaration order. A number that is not finite is written
// as the default-constructed record's value.
void write_members(Writer& w, const effect::Border& e) {
  write_color_field(w, "color", e.color);
  write_num_field(w, "width", e.width, effect::Border{}.width);
}

void write_members(Writer& w, const effect::Shadow& e) {
  const effect::Shadow d{};
  write_color_field(w, "color", e.color);
  write_num_field(w, "opacity", e.opacity, d.opacity);
  write_num_field(w, "offset_x", e.offset_x, d.offset_x);
  write_num_field(w, "offset_y", e.offset_y, d.offset_y);
  write_num_field(w, "blur", e.blur, d.blur);
}

void write_members(Writer& w, const effect::Edges& e) {
  // The enum is written by name through write_enum_field and comes back through enum_from_content,
  // so EdgeStyle needs a spelling that both sides share.
  write_enum_field(w, "style", e.style);
  write_sides_field(w, "sides", e.sides);
  write_num_field(w, "size", e.size, effect::Edges{}.size);
  write_u32_field(w, "seed", e.seed);
}

void write_members(Writer& w, const effect::Perspective& e) {
  const effect::Perspective d{};
  write_num_field(w, "rotation", e.rotation, d.rotation);
  write_num_field(w, "tilt", e.tilt, d.tilt);
}

void write_members(Writer& w, const effect::Reflection& e) {
  const effect::Reflection d{};
  write_num_field(w, "size", e.size, d.size);
  write_num_field(w, "opacity", e.opacity, d.opacity);
  write_num_field(w, "gap", e.gap, d.gap);
}

void write_members(Writer& w, const effect::Filter& e) {
  write_enum_field(w, "filter", e.filter);
}

void write_members(Writer& w, const effect::ColorAdjust& e) {
  const effect::ColorAdjust d{};
  write_num_field(w, "brightness", e.brightness, d.brightness);
  write_num_field(w, "contrast", e.contrast, d.contrast);
  write_num_field(w, "saturation", e.saturation, d.saturation);
  write_num_field(w, "hue", e.hue, d.hue);
}

void write_members(Writer& w, const effect::Fade& e) {
  write_sides_field(w, "sides", e.sides);
  write_num_field(w, "size", e.size, effect::Fade{}.size);
}

void write_members(Writer& w, const effect::CaptureInfo& e) {
  // Only the key is written here; the call after it must supply exactly one value, in this case a
  // nested object.
  w.key("fields");
  write_capture_info_fields(w, e.fields);
  write_enum_field(w, "position", e.position);
  write_color_field(w, "background", e.background);
  write_color_field(w, "text_color", e.text_color);
  write_num_field(w, "font_size", e.font_size, effect::CaptureInfo{}.font_size);
}

void write_members(Writer& w, const effect::Watermark& e) {
  // The source is a tagged object of its own, so its members, such as the text's "color" and
  // "size", do not mix with those of the watermark.
  w.key("source");
  write_watermark_source(w, e.source);
  write_enum_field(w, "anchor", e.anchor);
  write_num_field(w, "opacity", e.opacity, effect::Watermark{}.opacity);
  write_bool_field(w, "underlay", e.underlay);
  write_bool_field(w, "tiled", e.tiled);
}

void write_members(Writer& w, const effect::PageCurl& e) {
  write_enum_field(w, "corner", e.corner);
  write_num_field(w, "size", e.size, effect::PageCurl{}.size);
}

void write_members(Writer& w, const effect::RoundCorners& e) {
  write_num_field(w, "radius", e.radius, effect::RoundCorners{}.radius);
}

vx::Result<effect::Edges> edges_from_content(const Value& rest) {
  effect::Edges e;
  // Style, sides, size and seed need different readers, so this record has a switch where the
  // records made up only of numbers use read_numbers.
  auto field = [&](std::size_t i, const Value& v) -> vx::Status {
    switch (i) {
      case 0:
        return store(e.style, enum_from_content<EdgeStyle>(v));
      case 1:
        return store(e.sides, sides_from_content(v));
      case 2:
        return store(e.size, content::read_f32(v));
      default:
        // Reached for position 3. The seed is read as an unsigned 32-bit integer and not as a
        // float, which could not hold every such value exactly.
        return store(e.seed, content::read_u32(v));
    }
  };
  // A failed member returns its error from here, so a partly filled record never reaches the
  // caller.
  VX_TRY_VOID(content::read_record(rest, kEdges, field));
  return e;
}

vx::Result<effect::CaptureInfo> capture_info_from_content(const Value& rest) {
  effect::CaptureInfo e;
  auto field = [&](std::size_t i, const Value& v) -> vx::Status {
    switch (i) {
      case 0:
        // The nested record goes through its own table and callback; an error inside it becomes
        // the status of this member and ends the outer record too.
        return store(e.fields, capture_info_fields_from_content(v));
      case 1:
        return store(e.position, enum_from_content<CaptionPosition>(v));
      // Positions 2 and 3 are both colours. Exchanging them here but not in kCaptureInfoFields
      // would still compile, and would swap background and text colour on reading.
      case 2:
        return store(e.background, color_from_content(v));
      case 3:
        return store(e.text_color, color_from_content(v));
      default:
        return store(e.font_size, content::read_f32(v));
    }
  };
  VX_TRY_VOID(content::read_record(rest, kCaptureInfo, field));
  return e;
}

vx::Result<effect::Watermark> watermark_from_content(const Value& rest) {
  effect::Watermark e;
  auto field = [&](std::size_t i, const Value& v) -> vx::Status {
    switch (i) {
      case 0:
        // The tag inside the source is resolved at this point, so a bad source fails the whole
        // watermark and not just this member.
        return store(e.source, watermark_source_from_content(v));
      case 1:
        return store(e.anchor, enum_from_content<Anchor>(v));
      case 2:
        return store(e.opacity, content::read_f32(v));
      // Opacity lies between the enum and the two flags in the table; underlay is position 3, and
      // tiled, at 4, takes the default branch.
      case 3:
        return store(e.underlay, content::read_bool(v));
      default:
        return store(e.tiled, content::read_bool(v));
    }
  };
  VX_TRY_VOID(content::read_record(rest, kWatermark, field));
  return e;
}

}  // namespace

void write_effect(Writer& w, const Effect& effect) {
  w.begin_object();
  // The index of the alternative held selects its name, and the same number selects the case in
  // effect_from_parts on reading. A watermark, for example, is case 9 there, so it must be
  // alternative 9 and its name must stand at position 9.
  write_tag_field(w, "effect", kEffectNames[effect.index()]);
  // The overload is chosen at compile time for each alternative, so a new effect without a
  // write_members function does not compile. The members follow the tag inside the same object.
  std::visit([&](const auto& e) { write_members(w, e); }, effect);
  w.end_object();
}

void write_capture_info_fields(Writer& w, const CaptureInfoFields& f) {
  // Members go out in the order of kInfoFieldsFields, the order in which the reader numbers them.
  w.begin_object();
  write_bool_field(w, "date_time", f.date_time);
  write_bool_field(w, "application", f.application);
  write_bool_field(w, "window_title", f.window_title);
  write_bool_field(w, "url", f.url);
  write_bool_field(w, "os", f.os);
  write_bool_field(w, "dimensions", f.dimensions);
  write_bool_field(w, "user", f.user);
  w.end_object();
}

void write_watermark_source(Writer& w, const WatermarkSource& source) {
  w.begin_object();
  write_tag_field(w, "kind", kWatermarkSourceNames[source.index()]);
  // get_if gives null when the source holds the other alternative, which makes this both the test
  // and the access.
  if (const auto* text = std::get_if<watermark_source::Text>(&source)) {
    write_string_field(w, "text", text->text);
    write_color_field(w, "color", text->color);
    write_num_field(w, "size", text->size, watermark_source::Text{}.size);
  } else {
    // Whatever is not text is taken to be an image. With a third alternative in WatermarkSource,
    // std::get would throw here, so it would need a branch of its own.
    const auto& image = std::get<watermark_source::Image>(source);
    write_image_ref_field(w, "image", image.image);
    write_num_field(w, "scale", image.scale, watermark_source::Image{}.scale);
  }
  w.end_object();
}

vx::Result<Effect> read_effect(Reader& reader) {
  // read_tagged resolves the name against kEffectInfo and hands effect_from_parts the variant
  // number with the remaining members, so the tag itself is not among the fields of the record
  // tables.
  return read_tagged<Effect>(reader, kEffectInfo, effect_from_parts);
}

vx::Result<std::vector<Effect>> read_effect_list(Reader& reader) {
  std::vector<Effect> effects;
  auto element = [&](Reader& r) -> vx::Status {
    // An effect is added only once it has been read completely; on an error VX_TRY leaves the
    // callback first, so there is no partial entry to remove as in the object list.
    effects.push_back(VX_TRY(read_effect(r)));
    return {};
  };
  VX_TRY_VOID(read_list(reader, element));
  return effects;
}

// Starts each variant from a default record, so that absent optional members keep their defaults,
// fills it from the remaining members and wraps it as an Effect. The default branch serves number
// 11, the round corners, and would also take any higher number, so a further effect needs a case
// before it.
vx::Result<Effect> effect_from_parts(std::size_t variant, const Value& rest) {
  switch (variant) {
    case 0: {
      effect::Border e;
      // With two members a single test is enough: position 0 is the colour and position 1 the
      // width.
      auto field = [&](std::size_t i, const Value& v) {
        return i == 0 ? store(e.color, color_from_content(v))
                      : store(e.width, content::read_f32(v));
      };
      VX_TRY_VOID(content::read_record(rest, kBorder, field));
      return Effect{e};
    }
    case 1: {
      effect::Shadow e;
      // Holds only the numbers, so it is shifted by one against the table, where the colour is
      // position 0: offset_x is position 2 and is found at numbers[1].
      float* const numbers[] = {&e.opacity, &e.offset_x, &e.offset_y, &e.blur};
      auto field = [&](std::size_t i, const Value& v) {
        return i == 0 ? store(e.color, color_from_content(v))
                      : store(*numbers[i - 1], content::read_f32(v));
      };
      VX_TRY_VOID(content::read_record(rest, kShadow, field));
      return Effect{e};
    }
    case 2:
      return Effect{VX_TRY(edges_from_content(rest))};
    case 3: {
      effect::Perspective e;
      // Must keep the order of kPerspectiveFields. Both members are floats, so a swap would
      // compile and exchange rotation and tilt.
      float* const slots[] = {&e.rotation, &e.tilt};
      VX_TRY_VOID(read_numbers(rest, kPerspective, slots));
      return Effect{e};
    }
    case 4: {
      effect::Reflection e;
      float* const slots[] = {&e.size, &e.opacity, &e.gap};
      VX_TRY_VOID(read_numbers(rest, kReflection, slots));
      return Effect{e};
    }
    case 5: {
      effect::Filter e;
      // The index is left unnamed because kFilter has a single member, so a call can only mean
      // that one.
      auto field = [&](std::size_t, const Value& v) {
        return store(e.filter, enum_from_content<FilterKind>(v));
      };
      VX_TRY_VOID(content::read_record(rest, kFilter, field));
      return Effect{e};
    }
    case 6: {
      effect::ColorAdjust e;
      // Follows the table order, so saturation, at position 2, is the third pointer.
      float* const slots[] = {&e.brightness, &e.contrast, &e.saturation, &e.hue};
      VX_TRY_VOID(read_numbers(rest, kColorAdjust, slots));
      return Effect{e};
    }
    case 7: {
      effect::Fade e;
      auto field = [&](std::size_t i, const Value& v) {
        return i == 0 ? store(e.sides, sides_from_content(v)) : store(e.size, content::read_f32(v));
      };
      VX_TRY_VOID(content::read_record(rest, kFade, field));
      return Effect{e};
    }
    case 8:
      // The records for cases 2, 8 and 9 need a longer switch and are read by functions of their
      // own; VX_TRY passes their errors on before an Effect is made.
      return Effect{VX_TRY(capture_info_from_content(rest))};
    case 9:
      return Effect{VX_TRY(watermark_from_content(rest))};
    case 10: {
      effect::PageCurl e;
      auto field = [&](std::size_t i, const Value& v) {
        return i == 0 ? store(e.corner, enum_from_content<PageCurlCorner>(v))
                      : store(e.size, content::read_f32(v));
      };
      VX_TRY_VOID(content::read_record(rest, kPageCurl, field));
      return Effect{e};
    }
    default: {
      effect::RoundCorners e;
      // One pointer is enough to use read_numbers, with N deduced as 1.
      float* const slots[] = {&e.radius};
      VX_TRY_VOID(read_numbers(rest, kRoundCorners, slots));
      return Effect{e};
    }
  }
}

vx::Result<CaptureInfoFields> capture_info_fields_from_content(const Value& value) {
  CaptureInfoFields f;
  // Maps a position to its flag: 0 is date_time, 5 is dimensions and 6 is user. The pointers refer
  // to the local record, which outlives the read_record call that uses them.
  bool* slots[] = {&f.date_time, &f.application, &f.window_title, &f.url,
                   &f.os,        &f.dimensions,  &f.user};
  auto field = [&](std::size_t i, const Value& v) {
    return store(*slots[i], content::read_bool(v));
  };
  VX_TRY_VOID(content::read_record(value, kInfoFields, field));
  return f;
}

vx::Result<WatermarkSource> watermark_source_from_content(const Value& value) {
  // Splits the value into the variant number and the members left for the record. An error in the
  // tag returns here, before any source is built.
  auto tagged = VX_TRY(content::read_tagged(value, kWatermarkSourceInfo));
  // Number 0 has to mean text both here and in the writer, which finds the name by the variant's
  // index, so Text must be the first alternative and the first name. Any other number is read as
  // an image.
  if (tagged.variant == 0) {
    watermark_source::Text text;
    auto field = [&](std::size_t i, const Value& v) -> vx::Status {
      switch (i) {
        case 0:
          return store(text.text, content::read_string(v));
        case 1:
          return store(text.color, color_from_content(v));
        default:
          return store(text.size, content::read_f32(v));
      }
    };
    VX_TRY_VOID(content::read_record(tagged.rest, kWatermarkText, field));
    // Moved because the record owns a string, which would otherwise be copied into the variant.
    return WatermarkSource{std::move(text)};
  }
  watermark_source::Image image;
  auto field = [&](std::size_t i, const Value& v) {
    // Position 0 is the image reference and position 1 the scale, as in kWatermarkImageFields.
    return i == 0 ? store(image.image, image_ref_from_content(v))
                  : store(image.scale, content::read_f32(v));
  };
  VX_TRY_VOID(content::read_record(tagged.rest, kWatermarkImage, field));
  return WatermarkSource{std::move(image)};
}

}  // namespace vx_core::json
