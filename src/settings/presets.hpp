#pragma once
// Capture presets: what a capture selects, its delay and recording options, its effects and
// where its captures are sent; and the thirteen built-in presets.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/document.hpp"
#include "core/export_format.hpp"

namespace vantelorix::settings {

namespace selection_kind {
struct Region {
  friend bool operator==(const Region&, const Region&) = default;
};
struct Window {
  friend bool operator==(const Window&, const Window&) = default;
};
struct Fullscreen {
  friend bool operator==(const Fullscreen&, const Fullscreen&) = default;
};
struct AllScreens {
  friend bool operator==(const AllScreens&, const AllScreens&) = default;
};
struct ScrollingWindow {
  friend bool operator==(const ScrollingWindow&, const ScrollingWindow&) = default;
};
struct Panoramic {
  friend bool operator==(const Panoramic&, const Panoramic&) = default;
};
struct Menu {
  friend bool operator==(const Menu&, const Menu&) = default;
};
struct FixedRegion {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FixedRegion&, const FixedRegion&) = default;
};
struct PreviousRegion {
  friend bool operator==(const PreviousRegion&, const PreviousRegion&) = default;
};
struct Clipboard {
  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};
struct GrabText {
  friend bool operator==(const GrabText&, const GrabText&) = default;
};
struct StepCapture {
  friend bool operator==(const StepCapture&, const StepCapture&) = default;
};
struct Webcam {
  friend bool operator==(const Webcam&, const Webcam&) = default;
};
}  // namespace selection_kind

// JSON "kind": region, window, fullscreen, all_screens, scrolling_window, panoramic, menu,
// fixed_region, previous_region, clipboard, grab_text, step_capture, webcam.
using SelectionKind =
    std::variant<selection_kind::Region, selection_kind::Window, selection_kind::Fullscreen,
                 selection_kind::AllScreens, selection_kind::ScrollingWindow,
                 selection_kind::Panoramic, selection_kind::Menu, selection_kind::FixedRegion,
                 selection_kind::PreviousRegion, selection_kind::Clipboard,
                 selection_kind::GrabText, selection_kind::StepCapture, selection_kind::Webcam>;

namespace selection_kind {
// "Region", ..., "Fixed Region 1280×720", ...
std::string label(const SelectionKind& k);
}  // namespace selection_kind

namespace share_destination {
struct File {
  std::optional<std::string> folder;  // none: the default save folder
  std::string pattern;
  vx_core::ExportFormat format = vx_core::ExportFormat::png;
  bool ask = false;
  friend bool operator==(const File&, const File&) = default;
};
struct Clipboard {
  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};
struct Program {
  std::string program;
  friend bool operator==(const Program&, const Program&) = default;
};
struct Email {
  friend bool operator==(const Email&, const Email&) = default;
};
struct Print {
  friend bool operator==(const Print&, const Print&) = default;
};
struct Ftp {
  std::string url;
  std::string user;
  friend bool operator==(const Ftp&, const Ftp&) = default;
};
struct Reveal {
  friend bool operator==(const Reveal&, const Reveal&) = default;
};
}  // namespace share_destination

// JSON "kind": file, clipboard, program, email, print, ftp, reveal.
using ShareDestination =
    std::variant<share_destination::File, share_destination::Clipboard, share_destination::Program,
                 share_destination::Email, share_destination::Print, share_destination::Ftp,
                 share_destination::Reveal>;

namespace share_destination {
// "File", "Clipboard", "Open in <program>", "Email", "Print", "FTP", "Show in Folder".
std::string label(const ShareDestination& d);
}  // namespace share_destination

// JSON names: all_in_one, image, video.
enum class CaptureMode : std::uint8_t { all_in_one, image, video };
// JSON names: editor, library_only, none.
enum class OpenIn : std::uint8_t { editor, library_only, none };
// JSON names as spelled here.
enum class WebcamCorner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

struct DelayOptions {
  bool enabled = false;
  std::uint32_t seconds = 5;
  std::optional<std::uint32_t> repeat_interval;  // none: no time-lapse series
  std::uint32_t repeat_count = 0;                // captures of a series, the first included
  friend bool operator==(const DelayOptions&, const DelayOptions&) = default;
};

// Recording options; the member defaults are those of a new preset and of absent keys.
struct VideoOptions {
  std::uint32_t fps = 30;
  bool record_cursor = true;
  bool highlight_clicks = true;
  bool microphone = false;
  std::optional<std::string> microphone_device;  // none: the device named "default"
  bool system_audio = false;
  bool webcam = false;
  bool countdown = true;
  std::optional<std::uint32_t> max_duration_secs;  // none: no limit
  bool downsample_retina = true;
  bool reduce_noise = false;
  std::uint32_t webcam_device = 0;
  WebcamCorner webcam_corner = WebcamCorner::BottomRight;
  float webcam_size = 0.22f;  // fraction of the frame width
  bool webcam_circular = true;
  bool webcam_border = true;
  friend bool operator==(const VideoOptions&, const VideoOptions&) = default;
};

struct CapturePreset {
  std::string id;  // 32 lower-case hexadecimal digits of a random version-4 UUID
  std::string name;
  CaptureMode mode = CaptureMode::all_in_one;
  SelectionKind selection;
  bool capture_cursor = false;
  bool copy_to_clipboard = true;
  OpenIn open_in = OpenIn::editor;
  DelayOptions delay;
  std::vector<vx_core::Effect> effects;
  std::vector<ShareDestination> share;
  std::optional<std::string> hotkey;  // "Ctrl+Shift+C"
  VideoOptions video;
  bool copy_text_only = false;

  // A new preset under a fresh id: clipboard on, cursor off, opens in the editor, delay off at
  // 5 s, no effects, no destinations, no hotkey, default recording options.
  static CapturePreset make(std::string name, CaptureMode mode, SelectionKind selection);

  friend bool operator==(const CapturePreset&, const CapturePreset&) = default;
};

// One step of a step capture as the capture helper reports it: the PNG file of the step's
// screenshot, where the user clicked in its pixels, and the window and application clicked.
struct StepItem {
  std::filesystem::path path;
  vx_core::Point click;
  std::string title;
  std::string app;
  friend bool operator==(const StepItem&, const StepItem&) = default;
};

// The thirteen built-in presets, "All-in-One" first, each under a fresh id.
std::vector<CapturePreset> default_presets();

}  // namespace vantelorix::settings
