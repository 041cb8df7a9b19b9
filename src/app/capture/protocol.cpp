/*
 * Turns the capture helper's requests and replies into compact JSON and back. Writing visits the
 * variant held in `value` and puts its name around its content; reading looks the name up in a
 * table, switches on its index and fills the record field by field, refusing numbers outside their
 * range. A failure on either side comes back as a vx::Result error. Replies travel as marked lines
 * of text: `reply_line` makes one, and `last_reply` finds the last one among whatever else was
 * printed.
 */
#include "app/capture/protocol.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "core/json/document.hpp"
#include "core/json/reader.hpp"
#include "core/json/styles.hpp"
#include "core/json/writer.hpp"
#include "settings/settings_json.hpp"

namespace vantelorix::capture {
namespace {

namespace json = vx_core::json;
using json::Field;
using json::Reader;
using json::RecordInfo;
using json::store;
using json::Writer;

constexpr auto R = json::Presence::required;
constexpr auto D = json::Presence::defaulted;

// A field's place in its table is the index that `read_record` hands to the callback, so the cases
// of each reader below follow the table's order. Moving or inserting a field means renumbering the
// cases of the reader that uses the table; the `default` case stands for the last field.
constexpr Field kGRectFields[] = {{"x", R}, {"y", R}, {"w", R}, {"h", R}};
constexpr RecordInfo kGRect{"struct GRect", kGRectFields};
constexpr Field kSelectFields[] = {{"mode", R},           {"selection", R},       {"delay_secs", R},
                                   {"show_magnifier", R}, {"show_crosshairs", R}, {"show_help", R},
                                   {"capture_cursor", R}, {"previous_region", D}, {"output_dir", R},
                                   {"exclude_pid", D}};
constexpr RecordInfo kSelect{"struct SelectRequest", kSelectFields};
constexpr Field kRecordFields[] = {
    {"region", R}, {"video", R}, {"output", R}, {"countdown", R}, {"auto_start", R}};
constexpr RecordInfo kRecord{"struct RecordRequest", kRecordFields};
constexpr Field kPanoramicFields[] = {{"region", R}, {"output", R}};
constexpr RecordInfo kPanoramic{"struct variant HelperRequest::Panoramic", kPanoramicFields};
constexpr Field kScrollingFields[] = {{"region", R}, {"output", R}, {"horizontal", R}};
constexpr RecordInfo kScrolling{"struct variant HelperRequest::Scrolling", kScrollingFields};
constexpr Field kStepCaptureFields[] = {{"output_dir", R}};
constexpr RecordInfo kStepCapture{"struct variant HelperRequest::StepCapture", kStepCaptureFields};
constexpr Field kCountdownFields[] = {{"secs", R}};
constexpr RecordInfo kCountdown{"struct variant HelperRequest::Countdown", kCountdownFields};

constexpr Field kImageFields[] = {{"path", R},         {"region", R},   {"scale", R},
                                  {"capture_type", R}, {"app_name", D}, {"window_title", D},
                                  {"cursor", D}};
constexpr RecordInfo kImage{"struct ImageResult", kImageFields};
constexpr Field kRegionFields[] = {{"region", R}};
constexpr RecordInfo kStartVideo{"struct variant HelperResponse::StartVideo", kRegionFields};
constexpr RecordInfo kStartPanoramic{"struct variant HelperResponse::StartPanoramic",
                                     kRegionFields};
constexpr Field kStartScrollingFields[] = {{"region", R}, {"horizontal", R}};
constexpr RecordInfo kStartScrolling{"struct variant HelperResponse::StartScrolling",
                                     kStartScrollingFields};
constexpr Field kVideoFields[] = {{"path", R},          {"width", R},     {"height", R},
                                  {"duration_secs", R}, {"has_audio", R}, {"video", D}};
constexpr RecordInfo kVideo{"struct variant HelperResponse::Video", kVideoFields};
constexpr Field kStepsFields[] = {{"items", R}};
constexpr RecordInfo kSteps{"struct variant HelperResponse::Steps", kStepsFields};

// The index of a name here selects the case in `read_request` and the entry in `kRequestContent`,
// so the three keep one order. `HelperRequest::serialize` spells the names out again, and a
// renamed request has to change there too.
constexpr std::string_view kRequestNames[] = {"Select",    "Record",      "Panoramic",
                                              "Scrolling", "StepCapture", "Countdown"};
// `read_response` relies on these positions: 0 and 8 are the replies without content, and 2 and 3
// share one case. A name inserted in the middle shifts the numbers tested there.
constexpr std::string_view kResponseNames[] = {
    "Cancelled", "Image", "StartVideo", "StartPanoramic", "StartScrolling",
    "Text",      "Video", "Steps",      "Done",           "Error"};
// What each variant holds, for the message of a variant given in the wrong form.
constexpr std::string_view kRequestContent[] = {"struct SelectRequest",
                                                "struct RecordRequest",
                                                "struct variant HelperRequest::Panoramic",
                                                "struct variant HelperRequest::Scrolling",
                                                "struct variant HelperRequest::StepCapture",
                                                "struct variant HelperRequest::Countdown"};
// In step with `kResponseNames`. Only replies with content look up their entry, so those for
// "Cancelled" and "Done" serve to keep the positions aligned.
constexpr std::string_view kResponseContent[] = {"unit variant",
                                                 "struct ImageResult",
                                                 "struct variant HelperResponse::StartVideo",
                                                 "struct variant HelperResponse::StartPanoramic",
                                                 "struct variant HelperResponse::StartScrolling",
                                                 "struct ImageResult",
                                                 "struct variant HelperResponse::Video",
                                                 "struct variant HelperResponse::Steps",
                                                 "unit variant",
                                                 "a string"};

constexpr std::string_view kPathInvalid = "path contains invalid UTF-8 characters";

// A delay or a countdown that the countdown window's 32-bit float count still holds to the
// second. The settings file may hold a longer delay than the capture options offer, and it is
// handed on as is.
constexpr std::int64_t kMaxDelaySecs = std::int64_t{1} << 24;

// An integer read by `read` into `out`, refused outside [lo, hi] just after its text.
template <typename T>
vx::Status store_within(T& out, const Reader& r, vx::Result<T> read, std::int64_t lo,
                        std::int64_t hi, std::string_view what) {
  if (!read) return std::unexpected(std::move(read).error());
  // Widened to 64 bits so that signed and unsigned 32-bit values share one comparison: a u32 of
  // 4294967295 stays that large and is refused, where a cast to int would make it -1.
  const auto value = static_cast<std::int64_t>(*read);
  if (value < lo || value > hi) {
    // A countdown of 16777217 is described as "integer `16777217`" against "a countdown in seconds
    // from 0 to 16777216". The error is made by the reader, so this has to run before anything
    // more is read, or the position would no longer be that of the number.
    return std::unexpected(
        r.error(json::invalid_value(fmt::format("integer `{}`", value),
                                    fmt::format("{} from {} to {}", what, lo, hi))
                    .message()));
  }
  // Assigned only once the range holds; after a refusal `out` keeps the value it had.
  out = *read;
  return {};
}

// A float refused just after its text unless `sound` holds for it.
vx::Status check_f32(const Reader& r, float value, bool sound, std::string_view expected) {
  // The caller works out `sound`, as each kind of number has its own rule; this function only
  // words the refusal.
  if (sound) return {};
  return std::unexpected(
      r.error(json::invalid_value(json::describe_f64(value), expected).message()));
}

vx::Status store_scale(float& out, Reader& r) {
  const float value = VX_TRY(r.read_f32());
  // Both tests are needed: infinity passes `> 0`, and a finite scale may still be zero or
  // negative.
  VX_TRY_VOID(check_f32(r, value, std::isfinite(value) && value > 0.0f, "a finite scale above 0"));
  out = value;
  return {};
}

vx::Status store_duration(float& out, Reader& r) {
  const float value = VX_TRY(r.read_f32());
  // Unlike a scale, a duration may be 0, so a recording that ended at once can still be reported.
  VX_TRY_VOID(check_f32(r, value, std::isfinite(value) && value >= 0.0f,
                        "a finite duration of 0 seconds or more"));
  out = value;
  return {};
}

constexpr std::string_view kFinitePosition = "a finite position";

// ---- writing ----

void write_path(Writer& w, std::string_view key, const std::filesystem::path& path) {
  w.key(key);
  // A POSIX path may hold any bytes but JSON text has to be UTF-8. The write functions return
  // nothing, so the error is left with the writer, and `serialize` hands its caller the result of
  // `finish`. The bytes are not replaced or dropped, since the receiver would then look for a
  // different file.
  if (!vx::utf8::valid(path.native())) {
    w.refuse(vx::Error(std::string(kPathInvalid)));
    return;
  }
  w.string(path.native());
}

void write_grect(Writer& w, std::string_view key, const GRect& r) {
  w.key(key);
  w.begin_object();
  json::write_i32_field(w, "x", r.x);
  json::write_i32_field(w, "y", r.y);
  json::write_u32_field(w, "w", r.w);
  json::write_u32_field(w, "h", r.h);
  w.end_object();
}

void write_point(Writer& w, std::string_view key, const std::optional<vx_core::Point>& p) {
  w.key(key);
  // An absent point is written as null, a present one as an array of two numbers without names,
  // the form `read_point` takes.
  if (!p) {
    w.null();
    return;
  }
  w.begin_array();
  w.f32(p->x);
  w.f32(p->y);
  w.end_array();
}

// Serves both the "Image" and the "Text" reply, whose contents are the same; only the name around
// them tells the two apart.
void write_image(Writer& w, const ImageResult& image) {
  w.begin_object();
  write_path(w, "path", image.path);
  write_grect(w, "region", image.region);
  json::write_f32_field(w, "scale", image.scale);
  json::write_capture_type_field(w, "capture_type", image.capture_type);
  json::write_opt_string_field(w, "app_name", image.app_name);
  json::write_opt_string_field(w, "window_title", image.window_title);
  write_point(w, "cursor", image.cursor);
  w.end_object();
}

void write_select(Writer& w, const SelectRequest& s) {
  w.begin_object();
  w.key("mode");
  // The enum's number is the index into the name table, and `read_mode` casts the index back, so
  // the enumerators must follow the table's order without gaps.
  w.string(settings_json::kCaptureModeNames[static_cast<std::size_t>(s.mode)]);
  w.key("selection");
  settings_json::write_selection(w, s.selection);
  json::write_u32_field(w, "delay_secs", s.delay_secs);
  json::write_bool_field(w, "show_magnifier", s.show_magnifier);
  json::write_bool_field(w, "show_crosshairs", s.show_crosshairs);
  json::write_bool_field(w, "show_help", s.show_help);
  json::write_bool_field(w, "capture_cursor", s.capture_cursor);
  // `write_grect` writes the key itself, so the empty branch has to write the same key before its
  // null; a value without a key would break the object.
  if (s.previous_region) {
    write_grect(w, "previous_region", *s.previous_region);
  } else {
    w.key("previous_region");
    w.null();
  }
  write_path(w, "output_dir", s.output_dir);
  json::write_u32_field(w, "exclude_pid", s.exclude_pid);
  w.end_object();
}

void write_record(Writer& w, const RecordRequest& r) {
  w.begin_object();
  write_grect(w, "region", r.region);
  w.key("video");
  settings_json::write_video(w, r.video);
  write_path(w, "output", r.output);
  json::write_bool_field(w, "countdown", r.countdown);
  json::write_bool_field(w, "auto_start", r.auto_start);
  w.end_object();
}

// Read back by `settings_json::read_step_items`, not by a reader in this namespace, so a change to
// these fields has to agree with that function.
void write_step_item(Writer& w, const settings::StepItem& item) {
  w.begin_object();
  write_path(w, "path", item.path);
  // `click` is a plain point that becomes a filled optional in the call, so a step's click is
  // written as two numbers and not as null.
  write_point(w, "click", item.click);
  json::write_string_field(w, "title", item.title);
  json::write_string_field(w, "app", item.app);
  w.end_object();
}

// {"Name": ...} around what `body` writes.
template <typename F>
void tagged(Writer& w, std::string_view name, F&& body) {
  // `body` must write exactly one value, since it follows a key. A countdown of 3 seconds comes
  // out as {"Countdown":{"secs":3}}, and an error as the name with a string in place of the inner
  // object.
  w.begin_object();
  w.key(name);
  body();
  w.end_object();
}

// ---- reading ----

vx::Result<std::filesystem::path> read_path(Reader& r) {
  // The type is looked at first so that a number or an object is refused as not being "a string".
  // The text is taken as it stands: an empty one gives an empty path, and whether the file exists
  // is not tested.
  if (VX_TRY(r.peek()) != json::Type::string) return std::unexpected(r.invalid_type("a string"));
  return std::filesystem::path(VX_TRY(r.read_string()));
}

vx::Result<GRect> read_grect(Reader& reader) {
  GRect g;
  // x and y may be negative, within the same limit on both sides of zero, while w and h start at
  // 0, so an empty rectangle is accepted. Since requests and replies both read their regions here,
  // the limits hold for every region that arrives.
  VX_TRY_VOID(json::read_record(reader, kGRect, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store_within(g.x, r, r.read_i32(), -kMaxCoordinate, kMaxCoordinate, "a coordinate");
      case 1:
        return store_within(g.y, r, r.read_i32(), -kMaxCoordinate, kMaxCoordinate, "a coordinate");
      case 2:
        return store_within(g.w, r, r.read_u32(), 0, kMaxSide, "a width");
      default:
        return store_within(g.h, r, r.read_u32(), 0, kMaxSide, "a height");
    }
  }));
  return g;
}

vx::Result<vx_core::Point> read_point(Reader& r) {
  VX_TRY_VOID(r.begin_array("a tuple of size 2"));
  std::array<float, 2> xy{};
  for (std::size_t i = 0; i < 2; ++i) {
    // Exactly two numbers are accepted. For [5] the first pass stores 5 and the second finds no
    // element, which gives an invalid length of 1; for [] it is 0.
    if (!VX_TRY(r.next_element())) {
      return std::unexpected(r.error(json::invalid_length(i, "a tuple of size 2").message()));
    }
    xy[i] = VX_TRY(r.read_f32());
    VX_TRY_VOID(check_f32(r, xy[i], std::isfinite(xy[i]), kFinitePosition));
  }
  // The array must end here: [5,6,7] is refused at the third element. The call is needed for a
  // correct pair as well, as it is what moves the reader past the end of the array.
  if (VX_TRY(r.next_element())) {
    return std::unexpected(r.error("trailing characters"));
  }
  return vx_core::Point{xy[0], xy[1]};
}

vx::Result<settings::CaptureMode> read_mode(Reader& r) {
  return static_cast<settings::CaptureMode>(VX_TRY(r.read_name(settings_json::kCaptureModeNames)));
}

vx::Result<SelectRequest> read_select(Reader& reader) {
  SelectRequest s;
  VX_TRY_VOID(json::read_record(reader, kSelect, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(s.mode, read_mode(r));
      case 1:
        return store(s.selection, settings_json::read_selection(r));
      case 2:
        // Bounded like the countdown in `read_request`, so a delay accepted here can be passed on
        // as a countdown.
        return store_within(s.delay_secs, r, r.read_u32(), 0, kMaxDelaySecs, "a delay in seconds");
      case 3:
        return store(s.show_magnifier, r.read_bool());
      case 4:
        return store(s.show_crosshairs, r.read_bool());
      case 5:
        return store(s.show_help, r.read_bool());
      case 6:
        return store(s.capture_cursor, r.read_bool());
      case 7:
        // A null stands for no earlier region, matching what `write_select` puts there; a region
        // that is given goes through the same limits as any other.
        return store(s.previous_region, json::read_opt(r, read_grect));
      case 8:
        return store(s.output_dir, read_path(r));
      default:
        return store(s.exclude_pid, r.read_u32());
    }
  }));
  return s;
}

vx::Result<RecordRequest> read_record_request(Reader& reader) {
  RecordRequest rec;
  VX_TRY_VOID(json::read_record(reader, kRecord, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(rec.region, read_grect(r));
      case 1:
        return store(rec.video, settings_json::read_video(r));
      case 2:
        return store(rec.output, read_path(r));
      case 3:
        return store(rec.countdown, r.read_bool());
      default:
        return store(rec.auto_start, r.read_bool());
    }
  }));
  return rec;
}

vx::Result<ImageResult> read_image(Reader& reader) {
  ImageResult m;
  VX_TRY_VOID(json::read_record(reader, kImage, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(m.path, read_path(r));
      case 1:
        return store(m.region, read_grect(r));
      case 2:
        return store_scale(m.scale, r);
      case 3:
        return store(m.capture_type, json::read_capture_type(r));
      case 4:
        return store(m.app_name, r.read_opt_string());
      case 5:
        return store(m.window_title, r.read_opt_string());
      default:
        return store(m.cursor, json::read_opt(r, read_point));
    }
  }));
  return m;
}

vx::Result<HelperRequest> read_request(Reader& r) {
  const json::EnumHead head = VX_TRY(r.read_enum_head(kRequestNames));
  // Each request carries content, so a bare name is refused here, before the switch reads
  // anything. "Countdown" alone gives "invalid type: unit variant, expected struct variant
  // HelperRequest::Countdown".
  if (!head.has_content) {
    return std::unexpected(r.error(
        fmt::format("invalid type: unit variant, expected {}", kRequestContent[head.variant])));
  }
  HelperRequest out;
  switch (head.variant) {
    case 0:
      out.value = request::Select{VX_TRY(read_select(r))};
      break;
    case 1:
      out.value = request::Record{VX_TRY(read_record_request(r))};
      break;
    case 2: {
      request::Panoramic p;
      VX_TRY_VOID(json::read_record(r, kPanoramic, [&](std::size_t i, Reader& r) -> vx::Status {
        return i == 0 ? store(p.region, read_grect(r)) : store(p.output, read_path(r));
      }));
      out.value = std::move(p);
      break;
    }
    case 3: {
      request::Scrolling s;
      VX_TRY_VOID(json::read_record(r, kScrolling, [&](std::size_t i, Reader& r) -> vx::Status {
        switch (i) {
          case 0:
            return store(s.region, read_grect(r));
          case 1:
            return store(s.output, read_path(r));
          default:
            return store(s.horizontal, r.read_bool());
        }
      }));
      out.value = std::move(s);
      break;
    }
    case 4: {
      request::StepCapture s;
      // The table has a single field, so the index tells nothing and is left unnamed; a second
      // field would need it.
      VX_TRY_VOID(json::read_record(r, kStepCapture, [&](std::size_t, Reader& r) -> vx::Status {
        return store(s.output_dir, read_path(r));
      }));
      out.value = std::move(s);
      break;
    }
    // Stands for index 5, the last name in the table. A request added after it needs this turned
    // into a numbered case, or its content would be read as a countdown.
    default: {
      request::Countdown c;
      VX_TRY_VOID(json::read_record(r, kCountdown, [&](std::size_t, Reader& r) -> vx::Status {
        return store_within(c.secs, r, r.read_u32(), 0, kMaxDelaySecs, "a countdown in seconds");
      }));
      out.value = c;
      break;
    }
  }
  // Closes the object around the name and its content. It comes after the content has been read in
  // full, and is shared by all the cases, which is why they leave the switch with `break` and do
  // not return.
  VX_TRY_VOID(r.end_enum_object());
  return out;
}

vx::Result<HelperResponse> read_response(Reader& r) {
  const json::EnumHead head = VX_TRY(r.read_enum_head(kResponseNames));
  // "Cancelled" and "Done", the two replies that carry nothing; the remaining ones must have
  // content.
  const bool unit = head.variant == 0 || head.variant == 8;
  if (!unit && !head.has_content) {
    return std::unexpected(r.error(
        fmt::format("invalid type: unit variant, expected {}", kResponseContent[head.variant])));
  }
  HelperResponse out;
  if (unit) {
    // Both spellings of an empty reply are taken: the bare string that `serialize` writes, and an
    // object holding null, as in {"Done":null}. Only the second has an outer object to close, so
    // `end_enum_object` stays inside this branch.
    if (head.has_content) {
      if (!VX_TRY(r.consume_null())) return std::unexpected(r.invalid_type("unit"));
      VX_TRY_VOID(r.end_enum_object());
    }
    if (head.variant == 0) {
      out.value = response::Cancelled{};
    } else {
      out.value = response::Done{};
    }
    return out;
  }
  switch (head.variant) {
    case 1:
      out.value = response::Image{VX_TRY(read_image(r))};
      break;
    case 2:
    case 3: {
      GRect region;
      // Both replies hold just a region, so one reader fills it; the record passed along differs
      // so that an error names the right variant.
      VX_TRY_VOID(json::read_record(
          r, head.variant == 2 ? kStartVideo : kStartPanoramic,
          [&](std::size_t, Reader& r) -> vx::Status { return store(region, read_grect(r)); }));
      if (head.variant == 2) {
        out.value = response::StartVideo{region};
      } else {
        out.value = response::StartPanoramic{region};
      }
      break;
    }
    case 4: {
      response::StartScrolling s;
      VX_TRY_VOID(
          json::read_record(r, kStartScrolling, [&](std::size_t i, Reader& r) -> vx::Status {
            return i == 0 ? store(s.region, read_grect(r)) : store(s.horizontal, r.read_bool());
          }));
      out.value = s;
      break;
    }
    case 5:
      out.value = response::Text{VX_TRY(read_image(r))};
      break;
    case 6: {
      response::Video v;
      VX_TRY_VOID(json::read_record(r, kVideo, [&](std::size_t i, Reader& r) -> vx::Status {
        switch (i) {
          case 0:
            return store(v.path, read_path(r));
          case 1:
            return store_within(v.width, r, r.read_u32(), 0, kMaxSide, "a width");
          case 2:
            return store_within(v.height, r, r.read_u32(), 0, kMaxSide, "a height");
          case 3:
            return store_duration(v.duration_secs, r);
          case 4:
            return store(v.has_audio, r.read_bool());
          default:
            // Null when the reply does not give the video settings, the counterpart of the null
            // written in `serialize`.
            return store(v.video, json::read_opt(r, settings_json::read_video));
        }
      }));
      out.value = std::move(v);
      break;
    }
    case 7: {
      response::Steps s;
      VX_TRY_VOID(json::read_record(r, kSteps, [&](std::size_t, Reader& r) -> vx::Status {
        VX_TRY_VOID(store(s.items, settings_json::read_step_items(r)));
        // The step list comes from the settings' own reader, so the finite positions that
        // `read_point` demands are checked here afterwards. By then the whole list has been read,
        // and a refusal is placed after it instead of beside the number. One bad click refuses the
        // entire reply.
        for (const settings::StepItem& item : s.items) {
          VX_TRY_VOID(check_f32(r, item.click.x, std::isfinite(item.click.x), kFinitePosition));
          VX_TRY_VOID(check_f32(r, item.click.y, std::isfinite(item.click.y), kFinitePosition));
        }
        return {};
      }));
      out.value = std::move(s);
      break;
    }
    default: {
      if (VX_TRY(r.peek()) != json::Type::string) {
        return std::unexpected(r.invalid_type("a string"));
      }
      out.value = response::Error{VX_TRY(r.read_string())};
      break;
    }
  }
  VX_TRY_VOID(r.end_enum_object());
  return out;
}

}  // namespace

vx::Result<std::string> HelperRequest::serialize() const {
  Writer w(json::Layout::compact, 512);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, request::Select>) {
          tagged(w, "Select", [&] { write_select(w, v.select); });
        } else if constexpr (std::is_same_v<T, request::Record>) {
          tagged(w, "Record", [&] { write_record(w, v.record); });
        } else if constexpr (std::is_same_v<T, request::Panoramic>) {
          tagged(w, "Panoramic", [&] {
            w.begin_object();
            write_grect(w, "region", v.region);
            write_path(w, "output", v.output);
            w.end_object();
          });
        } else if constexpr (std::is_same_v<T, request::Scrolling>) {
          tagged(w, "Scrolling", [&] {
            w.begin_object();
            write_grect(w, "region", v.region);
            write_path(w, "output", v.output);
            json::write_bool_field(w, "horizontal", v.horizontal);
            w.end_object();
          });
        } else if constexpr (std::is_same_v<T, request::StepCapture>) {
          tagged(w, "StepCapture", [&] {
            w.begin_object();
            write_path(w, "output_dir", v.output_dir);
            w.end_object();
          });
        } else {
          // Takes whatever type the tests above leave over, which is the countdown; a new request
          // type needs its own branch before this one.
          tagged(w, "Countdown", [&] {
            w.begin_object();
            json::write_u32_field(w, "secs", v.secs);
            w.end_object();
          });
        }
      },
      value);
  return std::move(w).finish();
}

vx::Result<HelperRequest> HelperRequest::deserialize(std::string_view bytes) {
  return json::parse_whole(bytes, read_request);
}

vx::Result<std::string> HelperResponse::serialize() const {
  // The compact layout matters here: `last_reply` splits its input at line breaks, so a reply
  // spread over several lines would be cut apart. Line breaks inside strings are escaped, as JSON
  // requires.
  Writer w(json::Layout::compact, 256);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, response::Cancelled>) {
          // A reply without content is the bare name, with no object around it, so a cancelled
          // capture is written as "Cancelled" in quotes.
          w.string("Cancelled");
        } else if constexpr (std::is_same_v<T, response::Done>) {
          w.string("Done");
        } else if constexpr (std::is_same_v<T, response::Image>) {
          tagged(w, "Image", [&] { write_image(w, v.image); });
        } else if constexpr (std::is_same_v<T, response::Text>) {
          tagged(w, "Text", [&] { write_image(w, v.image); });
        } else if constexpr (std::is_same_v<T, response::StartVideo> ||
                             std::is_same_v<T, response::StartPanoramic>) {
          // The two types have the same single member, so one branch serves both and the type
          // picks the name at compile time.
          tagged(w, std::is_same_v<T, response::StartVideo> ? "StartVideo" : "StartPanoramic", [&] {
            w.begin_object();
            write_grect(w, "region", v.region);
            w.end_object();
          });
        } else if constexpr (std::is_same_v<T, response::StartScrolling>) {
          tagged(w, "StartScrolling", [&] {
            w.begin_object();
            write_grect(w, "region", v.region);
            json::write_bool_field(w, "horizontal", v.horizontal);
            w.end_object();
          });
        } else if constexpr (std::is_same_v<T, response::Video>) {
          tagged(w, "Video", [&] {
            w.begin_object();
            write_path(w, "path", v.path);
            json::write_u32_field(w, "width", v.width);
            json::write_u32_field(w, "height", v.height);
            json::write_f32_field(w, "duration_secs", v.duration_secs);
            json::write_bool_field(w, "has_audio", v.has_audio);
            w.key("video");
            // The key is already written at this point, so both branches have to supply a value.
            if (v.video) {
              settings_json::write_video(w, *v.video);
            } else {
              w.null();
            }
            w.end_object();
          });
        } else if constexpr (std::is_same_v<T, response::Steps>) {
          tagged(w, "Steps", [&] {
            w.begin_object();
            w.key("items");
            w.begin_array();
            for (const settings::StepItem& item : v.items) write_step_item(w, item);
            w.end_array();
            w.end_object();
          });
        } else {
          tagged(w, "Error", [&] { w.string(v.message); });
        }
      },
      value);
  return std::move(w).finish();
}

vx::Result<HelperResponse> HelperResponse::deserialize(std::string_view text) {
  return json::parse_whole(text, read_response);
}

std::string reply_line(const HelperResponse& response) {
  vx::Result<std::string> text = response.serialize();
  // A reply that cannot be written, for example one whose path is not UTF-8, is replaced by an
  // "Error" reply with the reason, so the receiver still gets an answer. That reply holds no path,
  // so the same refusal cannot come up again.
  if (!text) {
    text = HelperResponse{response::Error{text.error().message()}}.serialize();
  }
  // The marker must begin the line and the line break must end it, since that is how `last_reply`
  // tells a reply from other output.
  return fmt::format("{}{}\n", kReplyMarker, *text);
}

vx::Result<std::optional<HelperResponse>> last_reply(std::string_view output) {
  // Tested over the whole output, so invalid bytes in an unrelated line also make the call fail,
  // even where the reply itself is well formed.
  if (!vx::utf8::valid(output))
    return std::unexpected(vx::Error("stream did not contain valid UTF-8"));
  std::optional<HelperResponse> last;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    // Without a further line break `end` is npos and substr takes all that remains, so a last line
    // that was not terminated still counts. `output` then becomes empty, which ends the loop.
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    // Lets a line ending in "\r\n" read the same as one ending in "\n".
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(kReplyMarker)) continue;
    // Each marked line is read in full and replaces the one before. A malformed one ends the
    // search with its error, even if a good one follows. For a log line, then a marked
    // "Cancelled", then a marked "Done", the log line is skipped and "Done" is returned.
    last = VX_TRY(HelperResponse::deserialize(line.substr(kReplyMarker.size())));
  }
  // Empty when no line carried the marker, which the caller can tell apart from an error: there
  // was output, or none, but no reply in it.
  return last;
}

}  // namespace vantelorix::capture
