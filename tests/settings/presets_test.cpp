#include "settings/presets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantelorix::settings {
namespace {

TEST(PresetLabels, SelectionKinds) {
  const std::vector<std::pair<SelectionKind, std::string>> cases = {
      {selection_kind::Region{}, "Region"},
      {selection_kind::Window{}, "Window"},
      {selection_kind::Fullscreen{}, "Fullscreen"},
      {selection_kind::Panoramic{}, "Panoramic"},
      {selection_kind::Menu{}, "Menu"},
      {selection_kind::Clipboard{}, "Clipboard"},
      {selection_kind::AllScreens{}, "All Screens"},
      {selection_kind::ScrollingWindow{}, "Scrolling Window"},
      {selection_kind::FixedRegion{1280, 720}, "Fixed Region 1280\u00D7720"},
      {selection_kind::FixedRegion{0, 4294967295u}, "Fixed Region 0\u00D74294967295"},
      {selection_kind::PreviousRegion{}, "Previous Region"},
      {selection_kind::GrabText{}, "Grab Text"},
      {selection_kind::StepCapture{}, "Step Capture"},
      {selection_kind::Webcam{}, "Webcam"},
  };
  for (const auto& [kind, label] : cases) EXPECT_EQ(selection_kind::label(kind), label);
}

TEST(PresetLabels, ShareDestinations) {
  const std::vector<std::pair<ShareDestination, std::string>> cases = {
      {share_destination::File{"/tmp", "x", vx_core::ExportFormat::jpeg, true}, "File"},
      {share_destination::Clipboard{}, "Clipboard"},
      {share_destination::Program{"gimp"}, "Open in gimp"},
      {share_destination::Program{""}, "Open in "},
      {share_destination::Email{}, "Email"},
      {share_destination::Print{}, "Print"},
      {share_destination::Ftp{"ftp://h/", "me"}, "FTP"},
      {share_destination::Reveal{}, "Show in Folder"},
  };
  for (const auto& [dest, label] : cases) EXPECT_EQ(share_destination::label(dest), label);
}

}  // namespace
}  // namespace vantelorix::settings
