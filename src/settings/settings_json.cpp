/*
 * Converts the settings record, and the types nested in it, to JSON text and back. Each record
 * that is read has a table of field names, and a key's position in that table is the number its
 * reader switches on, so table and switch must change together. Writers emit the keys in the same
 * order by hand. Enums and variants are stored by name: a position in a name list stands for the
 * enumerator or alternative, in both directions. The calls meet in write_settings and
 * read_settings, which settings_to_text and parse_settings wrap for whole texts. Failures travel
 * back as error results, so a reader that fails returns no partly filled record.
 */
#include "settings/settings_json.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "core/json/document.hpp"
#include "core/json/effects.hpp"
#include "core/json/styles.hpp"

namespace vantelorix::settings_json {
namespace {

using json::Field;
using json::Reader;
using json::RecordInfo;
using json::store;
using json::Value;
using json::Writer;
using settings::Settings;
using vx_core::Tool;

// Short names for the presence rules, to keep the tables below readable. A required key has to be
// in the object, so giving an existing record a new R field makes files written before it
// unreadable.
constexpr auto R = json::Presence::required;
// For keys that older or hand-edited files may lack: the member then keeps the value it had before
// the read began, which is why readers start from a default-constructed or default-filled record.
constexpr auto D = json::Presence::defaulted;
// Used for three members held in std::optional: the share folder, the preset hotkey and the crop
// aspect.
constexpr auto O = json::Presence::optional;

constexpr std::string_view kPathInvalid = "path contains invalid UTF-8 characters";
// Names the expected shape in both errors of read_two, for a value that is no array and for an
// array that is too short.
constexpr std::string_view kPair = "a tuple of size 2";

// Tables of the variant alternatives that carry members. The "kind" tag is not listed, because it
// has been taken off by the time these tables are used.
constexpr Field kFixedRegionFields[] = {{"width", R}, {"height", R}};
constexpr RecordInfo kFixedRegion{"struct variant SelectionKind::FixedRegion", kFixedRegionFields};
// The order is that of the switch in share_from_parts: 0 folder, 1 pattern, 2 format, and ask in
// the default branch.
constexpr Field kFileFields[] = {{"folder", O}, {"pattern", R}, {"format", R}, {"ask", R}};
constexpr RecordInfo kFile{"struct variant ShareDestination::File", kFileFields};
constexpr Field kProgramFields[] = {{"program", R}};
constexpr RecordInfo kProgram{"struct variant ShareDestination::Program", kProgramFields};
constexpr Field kFtpFields[] = {{"url", R}, {"user", R}};
constexpr RecordInfo kFtp{"struct variant ShareDestination::Ftp", kFtpFields};

// The two repeat keys are defaulted, so a delay holding just "enabled" and "seconds" still reads
// and keeps the repeat values of a fresh DelayOptions.
constexpr Field kDelayFields[] = {
    {"enabled", R}, {"seconds", R}, {"repeat_interval", D}, {"repeat_count", D}};
constexpr RecordInfo kDelay{"struct DelayOptions", kDelayFields};

// With every key defaulted, an empty object is a valid video record and reads as VideoOptions{}.
// The position is what read_video switches on: "webcam_corner" is entry 12 and so case 12.
constexpr Field kVideoFields[] = {{"fps", D},
                                  {"record_cursor", D},
                                  {"highlight_clicks", D},
                                  {"microphone", D},
                                  {"microphone_device", D},
                                  {"system_audio", D},
                                  {"webcam", D},
                                  {"countdown", D},
                                  {"max_duration_secs", D},
                                  {"downsample_retina", D},
                                  {"reduce_noise", D},
                                  {"webcam_device", D},
                                  {"webcam_corner", D},
                                  {"webcam_size", D},
                                  {"webcam_circular", D},
                                  {"webcam_border", D}};
constexpr RecordInfo kVideo{"struct VideoOptions", kVideoFields};

// Here "copy_text_only" is the sole defaulted key, so a preset without it is accepted, whereas one
// without "video" or "delay" is not.
constexpr Field kPresetFields[] = {{"id", R},
                                   {"name", R},
                                   {"mode", R},
                                   {"selection", R},
                                   {"capture_cursor", R},
                                   {"copy_to_clipboard", R},
                                   {"open_in", R},
                                   {"delay", R},
                                   {"effects", R},
                                   {"share", R},
                                   {"hotkey", O},
                                   {"video", R},
                                   {"copy_text_only", D}};
constexpr RecordInfo kPreset{"struct CapturePreset", kPresetFields};

constexpr Field kStepItemFields[] = {{"path", R}, {"click", R}, {"title", R}, {"app", R}};
constexpr RecordInfo kStepItem{"struct StepItem", kStepItemFields};

// Apart from "crop_aspect" these keys are required. The settings key "tool_settings" may be absent
// as a whole, but once it is present a missing member fails the read instead of taking the default
// from ToolSettings.
constexpr Field kToolSettingsFields[] = {{"fill_paint", R},
                                         {"fill_tolerance", R},
                                         {"eraser_width", R},
                                         {"eraser_square", R},
                                         {"cut_orientation", R},
                                         {"cut_style", R},
                                         {"selection_shape", R},
                                         {"hole_fill", R},
                                         {"wand_tolerance", R},
                                         {"wand_contiguous", R},
                                         {"step_sequence_restart", R},
                                         {"stamp_id", R},
                                         {"crop_aspect", O},
                                         {"select_after_draw", R}};
constexpr RecordInfo kToolSettings{"struct ToolSettings", kToolSettingsFields};

constexpr Field kQuickStyleFields[] = {{"name", R}, {"proto", R}};
constexpr RecordInfo kQuickStyle{"struct QuickStyle", kQuickStyleFields};
constexpr Field kThemeFields[] = {{"name", R}, {"colors", R}};
constexpr RecordInfo kTheme{"struct Theme", kThemeFields};
constexpr Field kFavoriteFields[] = {{"tool", R}, {"style", R}};
constexpr RecordInfo kFavorite{"struct Favorite", kFavoriteFields};
constexpr Field kSavedRectFields[] = {{"x", R}, {"y", R}, {"w", R}, {"h", R}};
constexpr RecordInfo kSavedRect{"struct SavedRect", kSavedRectFields};

// Every top-level key is defaulted, so "{}" is a readable settings file. Positions run from 0 for
// "theme" to 43 for "layout_version" and must match the cases in read_settings; a key inserted in
// the middle shifts all the cases after it.
constexpr Field kSettingsFields[] = {{"theme", D},
                                     {"show_capture_window_on_start", D},
                                     {"library_root", D},
                                     {"autodelete_days", D},
                                     {"check_unsaved_on_quit", D},
                                     {"run_in_background", D},
                                     {"hide_while_capturing", D},
                                     {"show_magnifier", D},
                                     {"show_crosshairs", D},
                                     {"show_capture_help", D},
                                     {"video_countdown", D},
                                     {"video_hevc", D},
                                     {"auto_start_recording", D},
                                     {"scale_down_retina_on_share", D},
                                     {"capture_sound", D},
                                     {"canvas_color", D},
                                     {"new_image_size", D},
                                     {"new_image_color", D},
                                     {"auto_expand_canvas", D},
                                     {"show_tray", D},
                                     {"show_properties", D},
                                     {"show_effects_panel", D},
                                     {"toolbar", D},
                                     {"favorites", D},
                                     {"editor_zoom_on_open", D},
                                     {"default_save_folder", D},
                                     {"file_pattern", D},
                                     {"default_format", D},
                                     {"jpeg_quality", D},
                                     {"drag_format", D},
                                     {"presets", D},
                                     {"last_preset", D},
                                     {"last_region", D},
                                     {"quick_styles", D},
                                     {"current_styles", D},
                                     {"themes", D},
                                     {"tool_settings", D},
                                     {"my_colors", D},
                                     {"recent_files", D},
                                     {"capture_counter", D},
                                     {"share_programs", D},
                                     {"ftp_url", D},
                                     {"ftp_user", D},
                                     {"layout_version", D}};
constexpr RecordInfo kSettings{"struct Settings", kSettingsFields};
// Catches a key added or dropped without updating the count. It cannot see two entries swapped,
// which would send values to the wrong members or fail on their types.
static_assert(std::size(kSettingsFields) == 44);

// The matched name's position is cast straight to the enumerator, so the name list has to follow
// the enum's declaration order. For ThemePreference, position 1 becomes Light and position 2
// becomes System. Reordering either side alone changes what existing files mean.
template <typename E>
vx::Result<E> read_enum(Reader& r, json::NameList names) {
  auto index = r.read_name(names);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<E>(*index);
}

// The same mapping as read_enum, but from an already parsed Value instead of the reader. The
// variant readers need this form because their members arrive as a buffered value.
template <typename E>
vx::Result<E> enum_from_content(const Value& value, json::NameList names) {
  auto index = json::content::read_name(value, names);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<E>(*index);
}

// The inverse of read_enum: the enumerator's number indexes the list. There is no bounds check
// here, so the list needs an entry for each enumerator that can be stored.
template <typename E>
void write_name_field(Writer& w, std::string_view key, E value, json::NameList names) {
  json::write_string_field(w, key, names[static_cast<std::size_t>(value)]);
}

// An empty optional is written as an explicit null, so the key stays in the file. Zero is a value
// of its own and is written as 0, not as null.
void write_opt_u32_field(Writer& w, std::string_view key, const std::optional<std::uint32_t>& v) {
  w.key(key);
  if (v) {
    w.u64(*v);
  } else {
    w.null();
  }
}

void write_pair(Writer& w, const settings::SizePair& pair) {
  w.begin_array();
  w.u64(pair.first);
  w.u64(pair.second);
  w.end_array();
}

// A path's text, or the writer refused when it is not valid UTF-8.
void write_path(Writer& w, const std::filesystem::path& path) {
  // JSON text is UTF-8, while a native path here is a plain byte string that may hold anything.
  // Refusing the writer fails the whole output, so no altered path that names another file is ever
  // stored.
  if (!vx::utf8::valid(path.native())) {
    w.refuse(vx::Error(std::string(kPathInvalid)));
    return;
  }
  w.string(path.native());
}

// Free functions around the reader's members, because json::read_opt and read_vector are handed
// something they can call with the reader as argument.
vx::Result<std::uint32_t> read_u32(Reader& r) {
  return r.read_u32();
}

vx::Result<std::string> read_string(Reader& r) {
  return r.read_string();
}

vx::Result<std::filesystem::path> read_path(Reader& r) {
  // The type is checked before reading so that the error says a path string was expected, which a
  // plain string read could not tell.
  if (VX_TRY(r.peek()) != json::Type::string) return std::unexpected(r.invalid_type("path string"));
  return std::filesystem::path(VX_TRY(r.read_string()));
}

// An array of exactly two values, each read by `read_element` (a size, a click position).
template <typename F>
auto read_two(Reader& r, F&& read_element)
    -> vx::Result<std::array<typename std::invoke_result_t<F&, Reader&>::value_type, 2>> {
  // Elements are pulled one at a time so that the error can give the length found. For [800] the
  // first ask succeeds, the second finds the end with i at 1, and the message reports a length of
  // 1.
  VX_TRY_VOID(r.begin_array(kPair));
  // The element type is taken from the Result that read_element returns, so the same code serves
  // the integers of a size and the floats of a click.
  std::array<typename std::invoke_result_t<F&, Reader&>::value_type, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    if (!VX_TRY(r.next_element())) {
      return std::unexpected(r.error(json::invalid_length(i, kPair).message()));
    }
    out[i] = VX_TRY(read_element(r));
  }
  // The third ask has to find the end of the array. [800, 600, 1] is rejected here instead of
  // having its last number dropped.
  if (VX_TRY(r.next_element())) return std::unexpected(r.error("trailing characters"));
  return out;
}

// Order matters: the first number is the width and the second the height, as write_pair emits
// them, so [800, 600] becomes {800, 600}.
vx::Result<settings::SizePair> read_pair(Reader& r) {
  const auto two = VX_TRY(read_two(r, [](Reader& r) { return r.read_u32(); }));
  return settings::SizePair{two[0], two[1]};
}

vx::Result<vx_core::Point> read_click(Reader& r) {
  const auto two = VX_TRY(read_two(r, [](Reader& r) { return r.read_f32(); }));
  return vx_core::Point{two[0], two[1]};
}

template <typename T, typename F>
vx::Result<std::vector<T>> read_vector(Reader& r, F&& read_element) {
  std::vector<T> out;
  // VX_TRY inside the lambda returns from the lambda, which is why it needs the Status return
  // type. The first bad element ends the list, and the elements collected so far are thrown away
  // with the error. An empty array gives an empty vector.
  VX_TRY_VOID(json::read_list(r, [&](Reader& r) -> vx::Status {
    out.push_back(VX_TRY(read_element(r)));
    return {};
  }));
  return out;
}

// An object keyed by tool names; a tool given twice keeps the later value.
template <typename V, typename F>
vx::Result<std::map<Tool, V>> read_tool_map(Reader& r, F&& read_value) {
  VX_TRY_VOID(r.begin_object("a map"));
  std::map<Tool, V> out;
  while (true) {
    // A key that comes back empty marks the end of the object and leaves the loop. The colon is
    // read separately further down, so an unknown tool name is reported before its value is looked
    // at.
    const auto key = VX_TRY(r.next_bare_key());
    if (!key) break;
    const auto index = json::match_name(tool_names(), *key);
    if (!index) {
      // An unknown tool name fails the map rather than being skipped, so removing or renaming a
      // tool makes files that still use the old name unreadable.
      return std::unexpected(r.error(json::unknown_variant(*key, tool_names()).message()));
    }
    VX_TRY_VOID(r.read_colon());
    // The position in tool_names() equals the tool's enumerator value, because that list is filled
    // by enumerator.
    const Tool tool = static_cast<Tool>(*index);
    out.insert_or_assign(tool, VX_TRY(read_value(r)));
  }
  return out;
}

vx::Result<vx_core::ExportFormat> export_format_from_content(const Value& value) {
  return enum_from_content<vx_core::ExportFormat>(value, kExportFormatNames);
}

// Builds the alternative once the tag is known: `variant` is the position of the kind in its name
// list and `rest` holds the other members. These numbers must agree with the alternative order of
// SelectionKind, since write_selection picks the name by index(). If PreviousRegion were not
// alternative 8, a saved preset would come back with another selection.
vx::Result<settings::SelectionKind> selection_from_parts(std::size_t variant, const Value& rest) {
  using namespace settings::selection_kind;
  namespace content = json::content;
  if (variant == 7) {
    FixedRegion fixed;
    VX_TRY_VOID(content::read_record(rest, kFixedRegion, [&](std::size_t i, const Value& v) {
      // The field position comes from kFixedRegionFields: 0 is the width, and the only other
      // position, 1, is the height.
      return store(i == 0 ? fixed.width : fixed.height, content::read_u32(v));
    }));
    return fixed;
  }
  // The remaining kinds carry no members. What is left of the object goes through visit_unit
  // first, so its error is returned before an alternative is chosen.
  VX_TRY_VOID(content::visit_unit(rest));
  switch (variant) {
    case 0:
      return Region{};
    case 1:
      return Window{};
    case 2:
      return Fullscreen{};
    case 3:
      return AllScreens{};
    case 4:
      return ScrollingWindow{};
    case 5:
      return Panoramic{};
    case 6:
      return Menu{};
    case 8:
      return PreviousRegion{};
    case 9:
      return Clipboard{};
    case 10:
      return GrabText{};
    case 11:
      return StepCapture{};
    // Takes the one kind not numbered above, 12. A kind added to the name list without a case of
    // its own would land here and silently read as Webcam.
    default:
      return Webcam{};
  }
}

// Works like selection_from_parts, in two steps: kinds 0, 2 and 5 have members and return from the
// first switch, while the others fall through to the check for kinds without members. The
// numbering must again match the alternative order of ShareDestination, which write_share relies
// on.
vx::Result<settings::ShareDestination> share_from_parts(std::size_t variant, const Value& rest) {
  using namespace settings::share_destination;
  namespace content = json::content;
  switch (variant) {
    case 0: {
      File file;
      VX_TRY_VOID(content::read_record(rest, kFile, [&](std::size_t i, const Value& v) {
        switch (i) {
          case 0:
            return store(file.folder, content::read_opt_string(v));
          case 1:
            return store(file.pattern, content::read_string(v));
          case 2:
            return store(file.format, export_format_from_content(v));
          default:
            return store(file.ask, content::read_bool(v));
        }
      }));
      return file;
    }
    case 2: {
      Program program;
      VX_TRY_VOID(content::read_record(rest, kProgram, [&](std::size_t, const Value& v) {
        return store(program.program, content::read_string(v));
      }));
      return program;
    }
    case 5: {
      Ftp ftp;
      VX_TRY_VOID(content::read_record(rest, kFtp, [&](std::size_t i, const Value& v) {
        return store(i == 0 ? ftp.url : ftp.user, content::read_string(v));
      }));
      return ftp;
    }
    default:
      break;
  }
  VX_TRY_VOID(content::visit_unit(rest));
  switch (variant) {
    case 1:
      return Clipboard{};
    case 3:
      return Email{};
    case 4:
      return Print{};
    // Stands for kind 6, the one left after the two switches. A new kind needs its own case, or it
    // is read as Reveal.
    default:
      return Reveal{};
  }
}

}  // namespace

json::NameList tool_names() {
  // Filled once, on the first call, and static so that a list referring to the array stays valid
  // after the return. Each name is stored at its tool's enumerator value rather than in the order
  // all() yields, which is what lets readers cast a position back to a Tool.
  static const std::array<std::string_view, vx_core::kToolCount> names = [] {
    std::array<std::string_view, vx_core::kToolCount> out{};
    for (Tool t : vx_core::tool::all()) out[static_cast<std::size_t>(t)] = vx_core::tool::name(t);
    return out;
  }();
  return names;
}

vx::Result<bool> read_bool(Reader& reader) {
  return reader.read_bool();
}

void write_tool(Writer& w, Tool tool) {
  w.string(vx_core::tool::name(tool));
}

vx::Result<Tool> read_tool(Reader& reader) {
  return read_enum<Tool>(reader, tool_names());
}

vx::Result<vx_core::ExportFormat> read_export_format(Reader& reader) {
  return read_enum<vx_core::ExportFormat>(reader, kExportFormatNames);
}

void write_selection(Writer& w, const settings::SelectionKind& selection) {
  w.begin_object();
  // The variant's index chooses the name, so kSelectionKindNames has to list the kinds in the
  // order of the variant's alternatives. A fixed region adds its two sizes after the tag; the
  // other kinds consist of the tag alone.
  json::write_tag_field(w, "kind", kSelectionKindNames[selection.index()]);
  if (const auto* fixed = std::get_if<settings::selection_kind::FixedRegion>(&selection)) {
    json::write_u32_field(w, "width", fixed->width);
    json::write_u32_field(w, "height", fixed->height);
  }
  w.end_object();
}

vx::Result<settings::SelectionKind> read_selection(Reader& reader) {
  // read_tagged resolves the "kind" tag through kSelectionKindInfo, then selection_from_parts
  // turns the number and the remaining members into the alternative.
  return json::read_tagged<settings::SelectionKind>(reader, kSelectionKindInfo,
                                                    selection_from_parts);
}

void write_share(Writer& w, const settings::ShareDestination& destination) {
  using namespace settings::share_destination;
  w.begin_object();
  json::write_tag_field(w, "kind", kShareDestinationNames[destination.index()]);
  // The three alternatives with members are handled here; for the rest the tag is the whole
  // object. The member names must stay those of kFileFields, kProgramFields and kFtpFields, which
  // the reader matches against.
  if (const auto* file = std::get_if<File>(&destination)) {
    json::write_opt_string_field(w, "folder", file->folder);
    json::write_string_field(w, "pattern", file->pattern);
    write_name_field(w, "format", file->format, kExportFormatNames);
    json::write_bool_field(w, "ask", file->ask);
  } else if (const auto* program = std::get_if<Program>(&destination)) {
    json::write_string_field(w, "program", program->program);
  } else if (const auto* ftp = std::get_if<Ftp>(&destination)) {
    json::write_string_field(w, "url", ftp->url);
    json::write_string_field(w, "user", ftp->user);
  }
  w.end_object();
}

vx::Result<settings::ShareDestination> read_share(Reader& reader) {
  return json::read_tagged<settings::ShareDestination>(reader, kShareDestinationInfo,
                                                       share_from_parts);
}

void write_delay(Writer& w, const settings::DelayOptions& delay) {
  w.begin_object();
  json::write_bool_field(w, "enabled", delay.enabled);
  json::write_u32_field(w, "seconds", delay.seconds);
  write_opt_u32_field(w, "repeat_interval", delay.repeat_interval);
  json::write_u32_field(w, "repeat_count", delay.repeat_count);
  w.end_object();
}

vx::Result<settings::DelayOptions> read_delay(Reader& reader) {
  // Starts from the default values, so the two repeat members keep them when their keys are
  // absent.
  settings::DelayOptions delay;
  VX_TRY_VOID(json::read_record(reader, kDelay, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(delay.enabled, r.read_bool());
      case 1:
        return store(delay.seconds, r.read_u32());
      case 2:
        // A null clears the interval, matching what write_opt_u32_field emits for an empty
        // optional.
        return store(delay.repeat_interval, json::read_opt(r, read_u32));
      default:
        return store(delay.repeat_count, r.read_u32());
    }
  }));
  return delay;
}

void write_video(Writer& w, const settings::VideoOptions& v) {
  // A fresh record that supplies the default webcam size write_num_field takes next to the value,
  // so that the default isn't spelled a second time here.
  const settings::VideoOptions d;
  w.begin_object();
  json::write_u32_field(w, "fps", v.fps);
  json::write_bool_field(w, "record_cursor", v.record_cursor);
  json::write_bool_field(w, "highlight_clicks", v.highlight_clicks);
  json::write_bool_field(w, "microphone", v.microphone);
  json::write_opt_string_field(w, "microphone_device", v.microphone_device);
  json::write_bool_field(w, "system_audio", v.system_audio);
  json::write_bool_field(w, "webcam", v.webcam);
  json::write_bool_field(w, "countdown", v.countdown);
  write_opt_u32_field(w, "max_duration_secs", v.max_duration_secs);
  json::write_bool_field(w, "downsample_retina", v.downsample_retina);
  json::write_bool_field(w, "reduce_noise", v.reduce_noise);
  json::write_u32_field(w, "webcam_device", v.webcam_device);
  write_name_field(w, "webcam_corner", v.webcam_corner, kWebcamCornerNames);
  json::write_num_field(w, "webcam_size", v.webcam_size, d.webcam_size);
  json::write_bool_field(w, "webcam_circular", v.webcam_circular);
  json::write_bool_field(w, "webcam_border", v.webcam_border);
  w.end_object();
}

vx::Result<settings::VideoOptions> read_video(Reader& reader) {
  settings::VideoOptions v;
  // The case numbers are positions in kVideoFields, and the default branch is the last one, 15. A
  // field appended to the table needs its own case, and "webcam_border" an explicit 15, or both
  // keys would be stored in webcam_border.
  VX_TRY_VOID(json::read_record(reader, kVideo, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(v.fps, r.read_u32());
      case 1:
        return store(v.record_cursor, r.read_bool());
      case 2:
        return store(v.highlight_clicks, r.read_bool());
      case 3:
        return store(v.microphone, r.read_bool());
      case 4:
        return store(v.microphone_device, r.read_opt_string());
      case 5:
        return store(v.system_audio, r.read_bool());
      case 6:
        return store(v.webcam, r.read_bool());
      case 7:
        return store(v.countdown, r.read_bool());
      case 8:
        return store(v.max_duration_secs, json::read_opt(r, read_u32));
      case 9:
        return store(v.downsample_retina, r.read_bool());
      case 10:
        return store(v.reduce_noise, r.read_bool());
      case 11:
        return store(v.webcam_device, r.read_u32());
      case 12:
        return store(v.webcam_corner, read_enum<settings::WebcamCorner>(r, kWebcamCornerNames));
      case 13:
        return store(v.webcam_size, r.read_f32());
      case 14:
        return store(v.webcam_circular, r.read_bool());
      default:
        return store(v.webcam_border, r.read_bool());
    }
  }));
  return v;
}

void write_preset(Writer& w, const settings::CapturePreset& p) {
  w.begin_object();
  json::write_string_field(w, "id", p.id);
  json::write_string_field(w, "name", p.name);
  write_name_field(w, "mode", p.mode, kCaptureModeNames);
  w.key("selection");
  write_selection(w, p.selection);
  json::write_bool_field(w, "capture_cursor", p.capture_cursor);
  json::write_bool_field(w, "copy_to_clipboard", p.copy_to_clipboard);
  write_name_field(w, "open_in", p.open_in, kOpenInNames);
  w.key("delay");
  write_delay(w, p.delay);
  w.key("effects");
  w.begin_array();
  // Effects and share targets keep their order, because both are vectors written to arrays front
  // to back and read by appending.
  for (const vx_core::Effect& effect : p.effects) json::write_effect(w, effect);
  w.end_array();
  w.key("share");
  w.begin_array();
  for (const settings::ShareDestination& destination : p.share) write_share(w, destination);
  w.end_array();
  json::write_opt_string_field(w, "hotkey", p.hotkey);
  w.key("video");
  write_video(w, p.video);
  json::write_bool_field(w, "copy_text_only", p.copy_text_only);
  w.end_object();
}

vx::Result<settings::CapturePreset> read_preset(Reader& reader) {
  settings::CapturePreset p;
  // The nested readers for selection, delay, effects, share and video take over the same reader at
  // their key's value. An error in any of them fails the preset, and through read_vector the whole
  // preset list.
  VX_TRY_VOID(json::read_record(reader, kPreset, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(p.id, r.read_string());
      case 1:
        return store(p.name, r.read_string());
      case 2:
        return store(p.mode, read_enum<settings::CaptureMode>(r, kCaptureModeNames));
      case 3:
        return store(p.selection, read_selection(r));
      case 4:
        return store(p.capture_cursor, r.read_bool());
      case 5:
        return store(p.copy_to_clipboard, r.read_bool());
      case 6:
        return store(p.open_in, read_enum<settings::OpenIn>(r, kOpenInNames));
      case 7:
        return store(p.delay, read_delay(r));
      case 8:
        return store(p.effects, json::read_effect_list(r));
      case 9:
        return store(p.share, read_vector<settings::ShareDestination>(r, read_share));
      case 10:
        return store(p.hotkey, r.read_opt_string());
      case 11:
        return store(p.video, read_video(r));
      default:
        return store(p.copy_text_only, r.read_bool());
    }
  }));
  return p;
}

vx::Result<settings::StepItem> read_step_item(Reader& reader) {
  settings::StepItem item;
  VX_TRY_VOID(json::read_record(reader, kStepItem, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(item.path, read_path(r));
      case 1:
        // A click is stored as an array of two numbers, x then y, not as an object.
        return store(item.click, read_click(r));
      case 2:
        return store(item.title, r.read_string());
      default:
        return store(item.app, r.read_string());
    }
  }));
  return item;
}

vx::Result<std::vector<settings::StepItem>> read_step_items(Reader& reader) {
  return read_vector<settings::StepItem>(reader, read_step_item);
}

void write_tool_settings(Writer& w, const settings::ToolSettings& t) {
  // Supplies the default eraser width for write_num_field, as the fresh record in write_video does
  // for the webcam size.
  const settings::ToolSettings d;
  w.begin_object();
  json::write_paint_field(w, "fill_paint", t.fill_paint);
  // Widened to 32 bits for writing only; the member has eight, and read_tool_settings reads it
  // back with read_u8.
  json::write_u32_field(w, "fill_tolerance", t.fill_tolerance);
  json::write_num_field(w, "eraser_width", t.eraser_width, d.eraser_width);
  json::write_bool_field(w, "eraser_square", t.eraser_square);
  write_name_field(w, "cut_orientation", t.cut_orientation, kCutOrientationNames);
  write_name_field(w, "cut_style", t.cut_style, kCutStyleNames);
  write_name_field(w, "selection_shape", t.selection_shape, kSelectionShapeNames);
  write_name_field(w, "hole_fill", t.hole_fill, kHoleFillNames);
  json::write_u32_field(w, "wand_tolerance", t.wand_tolerance);
  json::write_bool_field(w, "wand_contiguous", t.wand_contiguous);
  json::write_bool_field(w, "step_sequence_restart", t.step_sequence_restart);
  json::write_string_field(w, "stamp_id", t.stamp_id);
  // No aspect means free cropping and is written as null, which read_opt turns back into an empty
  // optional. A set aspect is a two-number array, for example [16, 9].
  w.key("crop_aspect");
  if (t.crop_aspect) {
    write_pair(w, *t.crop_aspect);
  } else {
    w.null();
  }
  json::write_bool_field(w, "select_after_draw", t.select_after_draw);
  w.end_object();
}

vx::Result<settings::ToolSettings> read_tool_settings(Reader& reader) {
  settings::ToolSettings t;
  VX_TRY_VOID(json::read_record(reader, kToolSettings, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(t.fill_paint, json::read_paint(r));
      case 1:
        return store(t.fill_tolerance, r.read_u8());
      case 2:
        return store(t.eraser_width, r.read_f32());
      case 3:
        return store(t.eraser_square, r.read_bool());
      case 4:
        return store(t.cut_orientation,
                     read_enum<settings::CutOrientation>(r, kCutOrientationNames));
      case 5:
        return store(t.cut_style, read_enum<settings::CutStyle>(r, kCutStyleNames));
      case 6:
        return store(t.selection_shape,
                     read_enum<settings::SelectionShape>(r, kSelectionShapeNames));
      case 7:
        return store(t.hole_fill, read_enum<settings::HoleFill>(r, kHoleFillNames));
      case 8:
        return store(t.wand_tolerance, r.read_u8());
      case 9:
        return store(t.wand_contiguous, r.read_bool());
      case 10:
        return store(t.step_sequence_restart, r.read_bool());
      case 11:
        return store(t.stamp_id, r.read_string());
      case 12:
        // Combines two readers: null gives no aspect, and anything else must be the two-number
        // array read_pair accepts.
        return store(t.crop_aspect, json::read_opt(r, read_pair));
      default:
        return store(t.select_after_draw, r.read_bool());
    }
  }));
  return t;
}

void write_quick_style(Writer& w, const vx_core::QuickStyle& style) {
  w.begin_object();
  json::write_string_field(w, "name", style.name);
  w.key("proto");
  json::write_object(w, style.proto);
  w.end_object();
}

vx::Result<vx_core::QuickStyle> read_quick_style(Reader& reader) {
  vx_core::QuickStyle style;
  // With two fields a plain test is enough: position 0 is the name, and what remains is the
  // prototype object.
  VX_TRY_VOID(json::read_record(reader, kQuickStyle, [&](std::size_t i, Reader& r) -> vx::Status {
    if (i == 0) return store(style.name, r.read_string());
    return store(style.proto, json::read_object(r));
  }));
  return style;
}

void write_theme(Writer& w, const vx_core::Theme& theme) {
  w.begin_object();
  json::write_string_field(w, "name", theme.name);
  w.key("colors");
  w.begin_array();
  for (vx_core::Color c : theme.colors) json::write_color(w, c);
  w.end_array();
  w.end_object();
}

vx::Result<vx_core::Theme> read_theme(Reader& reader) {
  vx_core::Theme theme;
  VX_TRY_VOID(json::read_record(reader, kTheme, [&](std::size_t i, Reader& r) -> vx::Status {
    if (i == 0) return store(theme.name, r.read_string());
    // The colours replace those of the fresh theme as a whole, so a theme's length in memory is
    // the length of its array in the file.
    return store(theme.colors, read_vector<vx_core::Color>(r, json::read_color));
  }));
  return theme;
}

void write_favorite(Writer& w, const settings::Favorite& favorite) {
  w.begin_object();
  w.key("tool");
  write_tool(w, favorite.tool);
  w.key("style");
  // The style is stored in full inside the favourite, not as a reference to an entry in
  // quick_styles, so later changes to the quick styles leave the favourite as it was.
  write_quick_style(w, favorite.style);
  w.end_object();
}

vx::Result<settings::Favorite> read_favorite(Reader& reader) {
  settings::Favorite favorite;
  VX_TRY_VOID(json::read_record(reader, kFavorite, [&](std::size_t i, Reader& r) -> vx::Status {
    if (i == 0) return store(favorite.tool, read_tool(r));
    return store(favorite.style, read_quick_style(r));
  }));
  return favorite;
}

void write_saved_rect(Writer& w, const settings::SavedRect& rect) {
  w.begin_object();
  // The position is signed and the size unsigned, and the reader uses the matching calls. A region
  // on a screen left of the origin, with x at -1920, thus survives the round trip.
  json::write_i32_field(w, "x", rect.x);
  json::write_i32_field(w, "y", rect.y);
  json::write_u32_field(w, "w", rect.w);
  json::write_u32_field(w, "h", rect.h);
  w.end_object();
}

vx::Result<settings::SavedRect> read_saved_rect(Reader& reader) {
  settings::SavedRect rect;
  VX_TRY_VOID(json::read_record(reader, kSavedRect, [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(rect.x, r.read_i32());
      case 1:
        return store(rect.y, r.read_i32());
      case 2:
        return store(rect.w, r.read_u32());
      default:
        return store(rect.h, r.read_u32());
    }
  }));
  return rect;
}

// Emits the 44 keys in the order of kSettingsFields, which is also the member order of Settings. A
// new member needs a line here, an entry in the table and a case in read_settings; without the
// line it would return to its default after each restart.
void write_settings(Writer& w, const Settings& s) {
  w.begin_object();
  write_name_field(w, "theme", s.theme, kThemePreferenceNames);
  json::write_bool_field(w, "show_capture_window_on_start", s.show_capture_window_on_start);
  w.key("library_root");
  // Unlike an entry in recent_files, a library root that is not valid UTF-8 cannot be left out
  // without changing what the settings mean, so write_path refuses and the output fails.
  write_path(w, s.library_root);
  write_opt_u32_field(w, "autodelete_days", s.autodelete_days);
  json::write_bool_field(w, "check_unsaved_on_quit", s.check_unsaved_on_quit);
  json::write_bool_field(w, "run_in_background", s.run_in_background);
  json::write_bool_field(w, "hide_while_capturing", s.hide_while_capturing);
  json::write_bool_field(w, "show_magnifier", s.show_magnifier);
  json::write_bool_field(w, "show_crosshairs", s.show_crosshairs);
  json::write_bool_field(w, "show_capture_help", s.show_capture_help);
  json::write_bool_field(w, "video_countdown", s.video_countdown);
  json::write_bool_field(w, "video_hevc", s.video_hevc);
  json::write_bool_field(w, "auto_start_recording", s.auto_start_recording);
  json::write_bool_field(w, "scale_down_retina_on_share", s.scale_down_retina_on_share);
  json::write_bool_field(w, "capture_sound", s.capture_sound);
  json::write_color_field(w, "canvas_color", s.canvas_color);
  w.key("new_image_size");
  write_pair(w, s.new_image_size);
  json::write_color_field(w, "new_image_color", s.new_image_color);
  json::write_bool_field(w, "auto_expand_canvas", s.auto_expand_canvas);
  json::write_bool_field(w, "show_tray", s.show_tray);
  json::write_bool_field(w, "show_properties", s.show_properties);
  json::write_bool_field(w, "show_effects_panel", s.show_effects_panel);
  w.key("toolbar");
  w.begin_array();
  for (Tool t : s.toolbar) write_tool(w, t);
  w.end_array();
  w.key("favorites");
  w.begin_array();
  for (const settings::Favorite& f : s.favorites) write_favorite(w, f);
  w.end_array();
  write_name_field(w, "editor_zoom_on_open", s.editor_zoom_on_open, kEditorZoomNames);
  w.key("default_save_folder");
  // No folder is written as null. A folder that is set but not valid UTF-8 is a failure, not a
  // null, so the choice is not lost without notice.
  if (s.default_save_folder) {
    write_path(w, *s.default_save_folder);
  } else {
    w.null();
  }
  json::write_string_field(w, "file_pattern", s.file_pattern);
  write_name_field(w, "default_format", s.default_format, kExportFormatNames);
  json::write_u32_field(w, "jpeg_quality", s.jpeg_quality);
  write_name_field(w, "drag_format", s.drag_format, kExportFormatNames);
  w.key("presets");
  w.begin_array();
  for (const settings::CapturePreset& p : s.presets) write_preset(w, p);
  w.end_array();
  json::write_opt_string_field(w, "last_preset", s.last_preset);
  w.key("last_region");
  if (s.last_region) {
    write_saved_rect(w, *s.last_region);
  } else {
    w.null();
  }
  w.key("quick_styles");
  w.begin_object();
  // Iterating a std::map visits the tools by enumerator value, so equal settings give the same
  // text whatever order the styles were added in. A tool with an empty list is still written, as
  // an empty array.
  for (const auto& [tool, styles] : s.quick_styles) {
    w.key(vx_core::tool::name(tool));
    w.begin_array();
    for (const vx_core::QuickStyle& style : styles) write_quick_style(w, style);
    w.end_array();
  }
  w.end_object();
  w.key("current_styles");
  w.begin_object();
  // Holds one prototype object per tool, where quick_styles holds an array; the two maps share the
  // key names and differ in the value reader passed to read_tool_map.
  for (const auto& [tool, object] : s.current_styles) {
    w.key(vx_core::tool::name(tool));
    json::write_object(w, object);
  }
  w.end_object();
  w.key("themes");
  w.begin_array();
  for (const vx_core::Theme& theme : s.themes) write_theme(w, theme);
  w.end_array();
  w.key("tool_settings");
  write_tool_settings(w, s.tool_settings);
  w.key("my_colors");
  w.begin_array();
  for (vx_core::Color c : s.my_colors) json::write_color(w, c);
  w.end_array();
  // A recent file whose name is not UTF-8 cannot be written; it is left out rather than
  // costing the whole save.
  w.key("recent_files");
  w.begin_array();
  for (const std::filesystem::path& path : s.recent_files) {
    // The check comes before the write because a refusal cannot be taken back. A list of three
    // paths with one invalid name is written, and later read back, as two entries in their old
    // order.
    if (vx::utf8::valid(path.native())) w.string(path.native());
  }
  w.end_array();
  json::write_u32_field(w, "capture_counter", s.capture_counter);
  json::write_string_list_field(w, "share_programs", s.share_programs);
  json::write_string_field(w, "ftp_url", s.ftp_url);
  json::write_string_field(w, "ftp_user", s.ftp_user);
  json::write_u32_field(w, "layout_version", s.layout_version);
  w.end_object();
}

vx::Result<std::string> settings_to_text(const Settings& settings) {
  Writer w(json::Layout::pretty, 128);
  write_settings(w, settings);
  // finish() gives either the text or the error, so a refusal made deep inside write_path surfaces
  // here. The writer is moved from because it is of no use afterwards.
  return std::move(w).finish();
}

vx::Result<Settings> read_settings(Reader& reader) {
  // Absent keys keep the default record's values; only a missing layout_version reads as 0,
  // so that a file from before the layout migration is migrated.
  Settings s = Settings::defaults();
  // Must follow defaults() and precede the read: defaults() is expected to carry the current
  // version, and a "layout_version" in the file overwrites the 0 in turn.
  s.layout_version = 0;
  // One call for each key found, with its position in kSettingsFields. A failed value ends the
  // read, so an unknown theme name makes the whole record an error rather than just leaving the
  // theme at its default.
  auto field = [&](std::size_t i, Reader& r) -> vx::Status {
    switch (i) {
      case 0:
        return store(s.theme, read_enum<settings::ThemePreference>(r, kThemePreferenceNames));
      case 1:
        return store(s.show_capture_window_on_start, r.read_bool());
      case 2:
        // A null is not accepted here, as read_path insists on a string; "default_save_folder"
        // goes through read_opt and may be null.
        return store(s.library_root, read_path(r));
      case 3:
        return store(s.autodelete_days, json::read_opt(r, read_u32));
      case 4:
        return store(s.check_unsaved_on_quit, r.read_bool());
      case 5:
        return store(s.run_in_background, r.read_bool());
      case 6:
        return store(s.hide_while_capturing, r.read_bool());
      case 7:
        return store(s.show_magnifier, r.read_bool());
      case 8:
        return store(s.show_crosshairs, r.read_bool());
      case 9:
        return store(s.show_capture_help, r.read_bool());
      case 10:
        return store(s.video_countdown, r.read_bool());
      case 11:
        return store(s.video_hevc, r.read_bool());
      case 12:
        return store(s.auto_start_recording, r.read_bool());
      case 13:
        return store(s.scale_down_retina_on_share, r.read_bool());
      case 14:
        return store(s.capture_sound, r.read_bool());
      case 15:
        return store(s.canvas_color, json::read_color(r));
      case 16:
        return store(s.new_image_size, read_pair(r));
      case 17:
        return store(s.new_image_color, json::read_color(r));
      case 18:
        return store(s.auto_expand_canvas, r.read_bool());
      case 19:
        return store(s.show_tray, r.read_bool());
      case 20:
        return store(s.show_properties, r.read_bool());
      case 21:
        return store(s.show_effects_panel, r.read_bool());
      case 22:
        // A list in the file replaces the default one and is not merged with it. "toolbar": []
        // gives an empty toolbar, while leaving the key out keeps the default tools.
        return store(s.toolbar, read_vector<Tool>(r, read_tool));
      case 23:
        return store(s.favorites, read_vector<settings::Favorite>(r, read_favorite));
      case 24:
        return store(s.editor_zoom_on_open, read_enum<settings::EditorZoom>(r, kEditorZoomNames));
      case 25:
        return store(s.default_save_folder, json::read_opt(r, read_path));
      case 26:
        return store(s.file_pattern, r.read_string());
      case 27:
        return store(s.default_format, read_export_format(r));
      case 28:
        // The member has eight bits and is read at that width. No narrower range for the quality
        // is checked at this point.
        return store(s.jpeg_quality, r.read_u8());
      case 29:
        return store(s.drag_format, read_export_format(r));
      case 30:
        return store(s.presets, read_vector<settings::CapturePreset>(r, read_preset));
      case 31:
        return store(s.last_preset, r.read_opt_string());
      case 32:
        return store(s.last_region, json::read_opt(r, read_saved_rect));
      case 33:
        // Two readers are nested: the outer one maps each tool name to a value, and the lambda
        // reads that value as an array of quick styles. The map replaces the built-in one as a
        // whole, so a tool missing from the file's object ends up without an entry.
        return store(s.quick_styles,
                     read_tool_map<std::vector<vx_core::QuickStyle>>(r, [](Reader& r) {
                       return read_vector<vx_core::QuickStyle>(r, read_quick_style);
                     }));
      case 34:
        return store(s.current_styles, read_tool_map<vx_core::Object>(r, json::read_object));
      case 35:
        return store(s.themes, read_vector<vx_core::Theme>(r, read_theme));
      case 36:
        return store(s.tool_settings, read_tool_settings(r));
      case 37:
        return store(s.my_colors, read_vector<vx_core::Color>(r, json::read_color));
      case 38:
        // Takes the list as it stands, newest first. Neither the limit of kMaxRecentFiles nor the
        // removal of equal paths is applied while reading.
        return store(s.recent_files, read_vector<std::filesystem::path>(r, read_path));
      case 39:
        return store(s.capture_counter, r.read_u32());
      case 40:
        return store(s.share_programs, read_vector<std::string>(r, read_string));
      case 41:
        return store(s.ftp_url, r.read_string());
      case 42:
        return store(s.ftp_user, r.read_string());
      default:
        // Position 43, the last key. A newly appended key takes this branch over unless
        // "layout_version" first gets a case of its own.
        return store(s.layout_version, r.read_u32());
    }
  };
  VX_TRY_VOID(json::read_record(reader, kSettings, field));
  return s;
}

vx::Result<Settings> parse_settings(std::string_view text) {
  // parse_whole drives read_settings over the text. An empty text is no JSON value and gives an
  // error, not the defaults; the smallest text that yields them is "{}", and then with
  // layout_version at 0.
  return json::parse_whole(text, read_settings);
}

}  // namespace vantelorix::settings_json
