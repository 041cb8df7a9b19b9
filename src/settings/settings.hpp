#pragma once
// The settings record with its defaults, where settings.json lives, and how it is read at
// start-up and written back after changes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/document.hpp"
#include "core/export_format.hpp"
#include "core/imageops.hpp"
#include "core/imageops/edits.hpp"
#include "core/style.hpp"
#include "settings/presets.hpp"

namespace vantelorix::settings {

// JSON names as spelled here.
enum class ThemePreference : std::uint8_t { Dark, Light, System };
enum class EditorZoom : std::uint8_t { FitIfLarger, ActualSize };

// The options of the editing tools; the cut and hole-fill choices are those of the image
// operations, their JSON names are in the settings codec.
using CutOrientation = vx_core::imageops::CutOrientation;
using CutStyle = vx_core::imageops::CutStyle;
enum class SelectionShape : std::uint8_t { rectangle, ellipse, freehand, polygon };
using HoleFill = vx_core::imageops::HoleFill;

// Width and height.
using SizePair = std::pair<std::uint32_t, std::uint32_t>;

struct ToolSettings {
  vx_core::Paint fill_paint = vx_core::paint::Solid{vx_core::Color::hex(0xEF3B2D)};
  std::uint8_t fill_tolerance = 24;
  float eraser_width = 20.0f;
  bool eraser_square = false;
  CutOrientation cut_orientation = CutOrientation::vertical;
  CutStyle cut_style = CutStyle::straight;
  SelectionShape selection_shape = SelectionShape::rectangle;
  HoleFill hole_fill = HoleFill::smart;
  std::uint8_t wand_tolerance = 24;
  bool wand_contiguous = true;
  bool step_sequence_restart = false;
  std::string stamp_id = "check";
  std::optional<SizePair> crop_aspect;  // none: free
  bool select_after_draw = true;
  friend bool operator==(const ToolSettings&, const ToolSettings&) = default;
};

// A screen area: the last capture region.
struct SavedRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  friend bool operator==(const SavedRect&, const SavedRect&) = default;
};

// A toolbar favourite: a tool with a named style.
struct Favorite {
  vx_core::Tool tool = vx_core::Tool::pointer;
  vx_core::QuickStyle style;
  friend bool operator==(const Favorite&, const Favorite&) = default;
};

// The most recent files kept.
inline constexpr std::size_t kMaxRecentFiles = 12;

// The user's preferences: 44 keys in the order settings.json holds them.
struct Settings {
  ThemePreference theme = ThemePreference::Dark;
  bool show_capture_window_on_start = true;
  std::filesystem::path library_root;
  std::optional<std::uint32_t> autodelete_days;
  bool check_unsaved_on_quit = true;
  bool run_in_background = true;
  bool hide_while_capturing = true;
  bool show_magnifier = true;
  bool show_crosshairs = true;
  bool show_capture_help = true;
  bool video_countdown = true;
  bool video_hevc = false;
  bool auto_start_recording = false;
  bool scale_down_retina_on_share = false;
  bool capture_sound = false;
  vx_core::Color canvas_color = vx_core::Color::rgba(0, 0, 0, 0);
  SizePair new_image_size{800, 600};
  vx_core::Color new_image_color = vx_core::Color::rgb(255, 255, 255);
  bool auto_expand_canvas = false;
  bool show_tray = true;
  bool show_properties = false;
  bool show_effects_panel = false;
  std::vector<vx_core::Tool> toolbar;
  std::vector<Favorite> favorites;
  EditorZoom editor_zoom_on_open = EditorZoom::FitIfLarger;
  std::optional<std::filesystem::path> default_save_folder;
  std::string file_pattern = "Capture {datetime}";
  vx_core::ExportFormat default_format = vx_core::ExportFormat::png;
  std::uint8_t jpeg_quality = 90;
  vx_core::ExportFormat drag_format = vx_core::ExportFormat::png;
  std::vector<CapturePreset> presets;
  std::optional<std::string> last_preset;
  std::optional<SavedRect> last_region;
  std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>> quick_styles;
  std::map<vx_core::Tool, vx_core::Object> current_styles;
  std::vector<vx_core::Theme> themes;
  ToolSettings tool_settings;
  std::vector<vx_core::Color> my_colors;
  std::vector<std::filesystem::path> recent_files;  // newest first
  std::uint32_t capture_counter = 0;
  std::vector<std::string> share_programs;
  std::string ftp_url;
  std::string ftp_user;
  std::uint32_t layout_version = 1;

  // Every key at its default: the library root from the user's folders, fresh built-in
  // presets, the built-in quick styles of the drawing tools, the default themes, toolbar and
  // colours.
  static Settings defaults();

  // Puts the path first, drops every other entry equal to it and keeps at most 12.
  void add_recent_file(std::filesystem::path path);
  // Stores the tool's style prototype, replacing the one stored before.
  void set_current_style(vx_core::Tool tool, vx_core::Object object);
  // The stored prototype, else the tool's default one; none for tools that draw nothing.
  std::optional<vx_core::Object> current_style(vx_core::Tool tool) const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// arrow, shape, text, callout, step, blur, highlighter, crop, pen.
std::vector<vx_core::Tool> default_toolbar();
// The 16 default swatches.
std::vector<vx_core::Color> default_colors();
// The built-in quick styles of the given tools (drawing tools only), by tool.
std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>> builtin_quick_styles(
    std::span<const vx_core::Tool> tools);

// Two paths are equal when their components are: doubled and trailing separators and "."
// components do not count; letter case does.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// Removes every entry equal to `path`, keeping the order of the others.
void remove_recent_file(std::vector<std::filesystem::path>& files,
                        const std::filesystem::path& path);

// The configuration folder: $XDG_CONFIG_HOME/vantelorix when that variable holds an absolute
// path, else ~/.config/vantelorix. With no home folder known, "config" inside our private
// temporary folder (created for the owner check, see private_temp_dir); empty when that folder
// cannot be had, and nothing is then kept. Recomputed at every call.
std::filesystem::path config_dir();

// $VANTELORIX_SETTINGS when set and valid UTF-8, else settings.json in the configuration folder
// (empty with no configuration folder). Recomputed at every call.
std::filesystem::path settings_path();

// The settings as the file holds them, repaired and migrated; the defaults when there is no
// file. A file that exists but cannot be read or parsed (or is no regular file) is renamed
// aside to "<name>.bad-<UTC time>", so that no later save overwrites it, and reported in one
// log line.
Settings load();

// Writes the whole record to the settings path through a temporary sibling; failures are only
// logged. Saves of one process are serialised, so the file always holds one whole record.
void save(const Settings& settings);

}  // namespace vantelorix::settings
