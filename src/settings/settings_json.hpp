#pragma once
// The JSON forms of the settings: the whole settings.json record and every record it holds
// (capture presets with their selection, delay, recording options and destinations; tool
// settings, quick styles, themes, favourites, the saved region), written in the pretty layout
// (settings.json) or the compact one (the capture-helper messages), and read back by the rules
// of the shared JSON reader: members in any order, unknown ones skipped, a repeated one
// refused, also as an array of the values in declaration order; the first error ends the read
// and carries " at line L column C".
//
// Embedded document values (an object prototype, a preset's effects, the fill paint) go
// through the document codec of core/json.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "settings/presets.hpp"
#include "settings/settings.hpp"

namespace vantelorix::settings_json {

namespace json = vx_core::json;

inline constexpr std::string_view kThemePreferenceNames[] = {"Dark", "Light", "System"};
inline constexpr std::string_view kEditorZoomNames[] = {"FitIfLarger", "ActualSize"};
inline constexpr std::string_view kCutOrientationNames[] = {"vertical", "horizontal"};
inline constexpr std::string_view kCutStyleNames[] = {"straight", "sawtooth", "wave", "torn"};
inline constexpr std::string_view kSelectionShapeNames[] = {"rectangle", "ellipse", "freehand",
                                                            "polygon"};
inline constexpr std::string_view kHoleFillNames[] = {"Transparent", "Canvas", "Smart"};
inline constexpr std::string_view kCaptureModeNames[] = {"all_in_one", "image", "video"};
inline constexpr std::string_view kOpenInNames[] = {"editor", "library_only", "none"};
inline constexpr std::string_view kWebcamCornerNames[] = {"TopLeft", "TopRight", "BottomLeft",
                                                          "BottomRight"};
inline constexpr std::string_view kExportFormatNames[] = {"png",  "jpeg", "gif", "bmp",    "tiff",
                                                          "webp", "ico",  "pdf", "project"};
inline constexpr std::string_view kSelectionKindNames[] = {
    "region",    "window",       "fullscreen",   "all_screens",     "scrolling_window",
    "panoramic", "menu",         "fixed_region", "previous_region", "clipboard",
    "grab_text", "step_capture", "webcam"};
inline constexpr std::string_view kShareDestinationNames[] = {
    "file", "clipboard", "program", "email", "print", "ftp", "reveal"};
inline constexpr json::TaggedInfo kSelectionKindInfo{"SelectionKind", "kind", kSelectionKindNames};
inline constexpr json::TaggedInfo kShareDestinationInfo{"ShareDestination", "kind",
                                                        kShareDestinationNames};

// The 23 tool names in tool order.
json::NameList tool_names();

// A JSON true or false; anything else fails with the expected text "a boolean".
vx::Result<bool> read_bool(json::Reader& reader);

// A tool by its name: written as a JSON string, read from one or from {name: null}.
void write_tool(json::Writer& w, vx_core::Tool tool);
vx::Result<vx_core::Tool> read_tool(json::Reader& reader);
// An output format name ("png", "jpeg", ...).
vx::Result<vx_core::ExportFormat> read_export_format(json::Reader& reader);

// A selection kind: {"kind": name, then width and height for fixed_region}; the layout is the
// writer's (pretty in settings.json, compact in the capture-helper request).
void write_selection(json::Writer& w, const settings::SelectionKind& selection);
vx::Result<settings::SelectionKind> read_selection(json::Reader& reader);
void write_share(json::Writer& w, const settings::ShareDestination& destination);
vx::Result<settings::ShareDestination> read_share(json::Reader& reader);

void write_delay(json::Writer& w, const settings::DelayOptions& delay);
vx::Result<settings::DelayOptions> read_delay(json::Reader& reader);
// The sixteen recording options; every key may be absent and then takes its default.
void write_video(json::Writer& w, const settings::VideoOptions& video);
vx::Result<settings::VideoOptions> read_video(json::Reader& reader);
void write_preset(json::Writer& w, const settings::CapturePreset& preset);
vx::Result<settings::CapturePreset> read_preset(json::Reader& reader);

// A step of the capture helper's steps reply: path, click (an array of two numbers), title
// and app, all required; and the reply's list of them.
vx::Result<settings::StepItem> read_step_item(json::Reader& reader);
vx::Result<std::vector<settings::StepItem>> read_step_items(json::Reader& reader);

void write_tool_settings(json::Writer& w, const settings::ToolSettings& tools);
vx::Result<settings::ToolSettings> read_tool_settings(json::Reader& reader);
void write_quick_style(json::Writer& w, const vx_core::QuickStyle& style);
vx::Result<vx_core::QuickStyle> read_quick_style(json::Reader& reader);
void write_theme(json::Writer& w, const vx_core::Theme& theme);
vx::Result<vx_core::Theme> read_theme(json::Reader& reader);
void write_favorite(json::Writer& w, const settings::Favorite& favorite);
vx::Result<settings::Favorite> read_favorite(json::Reader& reader);
void write_saved_rect(json::Writer& w, const settings::SavedRect& rect);
vx::Result<settings::SavedRect> read_saved_rect(json::Reader& reader);

// The settings object: the 44 keys in their order. `library_root` and `default_save_folder`
// must be valid UTF-8 (else the writer is refused with "path contains invalid UTF-8
// characters"); an entry of `recent_files` that is not is left out of the file.
void write_settings(json::Writer& w, const settings::Settings& settings);
// The whole text of settings.json.
vx::Result<std::string> settings_to_text(const settings::Settings& settings);
// The settings object (or the array of its values): absent keys take their defaults, except
// `layout_version`, which becomes 0. Nothing is repaired here.
vx::Result<settings::Settings> read_settings(json::Reader& reader);
// The bytes of settings.json: one settings value, then only white space.
vx::Result<settings::Settings> parse_settings(std::string_view text);

}  // namespace vantelorix::settings_json
