#include "settings/presets.hpp"

#include <array>
#include <string_view>

namespace vantelorix::settings {

namespace selection_kind {
std::string label(const SelectionKind& k) {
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
  static constexpr std::array<std::string_view, 7> kLabels = {
      "File", "Clipboard", "", "Email", "Print", "FTP", "Show in Folder"};
  if (const auto* p = std::get_if<Program>(&d)) return "Open in " + p->program;
  return std::string(kLabels[d.index()]);
}
}  // namespace share_destination

}  // namespace vantelorix::settings
