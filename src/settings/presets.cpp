/*
 * Builds the built-in capture presets and the display texts for selections and share destinations.
 * Both label functions use the variant's index as a position in a table, so the table must keep
 * the order of the alternatives in the header. The built-in presets start from CapturePreset::make
 * and are then adjusted in place inside the result vector.
 */
#include "settings/presets.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "base/uuid.hpp"

namespace vantelorix::settings {

namespace selection_kind {
std::string label(const SelectionKind& k) {
  // Menu has index 6 and gives "Menu". The empty entry at 7 holds the place of FixedRegion, whose
  // text is built from its size below; removing it would shift the later labels.
  static constexpr std::array<std::string_view, 13> kLabels = {
      "Region",    "Window",       "Fullscreen", "All Screens",     "Scrolling Window",
      "Panoramic", "Menu",         "",           "Previous Region", "Clipboard",
      "Grab Text", "Step Capture", "Webcam"};
  if (const auto* f = std::get_if<FixedRegion>(&k)) {
    return "Fixed Region " + std::to_string(f->width) + "\u00D7" + std::to_string(f->height);
  }
  return std::string(kLabels[k.index()]);
}
}  // namespace selection_kind

namespace share_destination {
std::string label(const ShareDestination& d) {
  // The empty entry at index 2 holds the place of Program, which is answered before the lookup.
  static constexpr std::array<std::string_view, 7> kLabels = {
      "File", "Clipboard", "", "Email", "Print", "FTP", "Show in Folder"};
  if (const auto* p = std::get_if<Program>(&d)) return "Open in " + p->program;
  return std::string(kLabels[d.index()]);
}
}  // namespace share_destination

// Fields not set here keep their member initialisers, so changing a default in the header changes
// new presets too.
CapturePreset CapturePreset::make(std::string name, CaptureMode mode, SelectionKind selection) {
  CapturePreset p;
  p.id = vx::uuid_v4_hex();
  p.name = std::move(name);
  p.mode = mode;
  p.selection = selection;
  return p;
}

std::vector<CapturePreset> default_presets() {
  using namespace selection_kind;
  auto hotkey = [](char letter) { return std::string("Ctrl+Shift+") + letter; };
  std::vector<CapturePreset> out;
  // The returned reference points into out and may dangle after the next add, so each preset must
  // be finished before another is added.
  auto add = [&](std::string name, CaptureMode mode, SelectionKind selection,
                 std::optional<char> letter) -> CapturePreset& {
    CapturePreset& p = out.emplace_back(CapturePreset::make(std::move(name), mode, selection));
    // 'C' gives "Ctrl+Shift+C"; without a letter the hotkey stays unset.
    if (letter) p.hotkey = hotkey(*letter);
    return p;
  };
  add("All-in-One", CaptureMode::all_in_one, Region{}, 'C');
  add("Region Image", CaptureMode::image, Region{}, 'S');
  add("Screen Video", CaptureMode::video, Region{}, 'V');
  add("Window", CaptureMode::image, Window{}, 'W');
  add("Fullscreen", CaptureMode::image, Fullscreen{}, std::nullopt);
  add("Scrolling Window", CaptureMode::image, ScrollingWindow{}, std::nullopt);
  add("Panoramic", CaptureMode::image, Panoramic{}, std::nullopt);
  add("Menu (delayed)", CaptureMode::image, Menu{}, 'E').delay.enabled = true;
  add("Grab Text", CaptureMode::image, GrabText{}, 'T').copy_text_only = true;
  add("Step Capture", CaptureMode::image, StepCapture{}, std::nullopt);
  add("Fixed 1280\u00D7720", CaptureMode::image, FixedRegion{1280, 720}, std::nullopt)
      .copy_to_clipboard = false;
  CapturePreset& to_file = add("Region to File", CaptureMode::image, Region{}, std::nullopt);
  to_file.open_in = OpenIn::none;
  // No folder is given, so the default save folder applies, and ask is false.
  to_file.share.push_back(share_destination::File{std::nullopt, "Capture {datetime}",
                                                  vx_core::ExportFormat::png, false});
  CapturePreset& shadow = add("Region with Shadow", CaptureMode::image, Region{}, std::nullopt);
  shadow.effects.push_back(vx_core::effect::RoundCorners{10.0f});
  shadow.effects.push_back(
      vx_core::effect::Shadow{vx_core::Color::rgb(0, 0, 0), 0.4f, 0.0f, 8.0f, 16.0f});
  return out;
}

}  // namespace vantelorix::settings
