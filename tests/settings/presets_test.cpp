/*
 * Checks the texts shown for selection kinds and share destinations, and the presets that the
 * settings start with. The label tests run tables of value and expected text through the label
 * functions. The preset tests build the default list twice to separate the fixed content from the
 * fresh ids, then look at the values a newly made preset carries.
 */
#include "settings/presets.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantelorix::settings {
namespace {

// The fixed region is the one label here built from data. Its sizes are printed as they are,
// joined by a multiplication sign, from 0 up to 4294967295, the largest 32-bit unsigned value.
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

// An empty program name still gives the prefix with its trailing space, and the values inside the
// file and FTP destinations do not show in their labels.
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

TEST(DefaultPresets, TwoCallsDifferOnlyInTheirFreshIds) {
  const auto a = default_presets();
  const auto b = default_presets();
  // Both sizes must hold before the loop, which indexes b by the length of a.
  ASSERT_EQ(a.size(), 13u);
  ASSERT_EQ(b.size(), 13u);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (const auto& p : {a[i], b[i]}) {
      ids.insert(p.id);
      ASSERT_EQ(p.id.size(), 32u);
      EXPECT_EQ(p.id.find_first_not_of("0123456789abcdef"), std::string::npos) << p.id;
      // The id is a version 4 UUID in lower-case hex without dashes: index 12 is the version
      // digit, and index 16 holds the variant bits 10xx, so it is 8, 9, a or b.
      EXPECT_EQ(p.id[12], '4') << p.id;
      EXPECT_NE(std::string_view("89ab").find(p.id[16]), std::string_view::npos) << p.id;
    }
    // With the id copied over, whole-value equality covers the remaining fields that the
    // comparison looks at.
    CapturePreset same = b[i];
    same.id = a[i].id;
    EXPECT_EQ(same, a[i]) << a[i].name;
  }
  // The set drops duplicates, so 2 lists of 13 presets give 26 only if no id repeats within or
  // across the calls.
  EXPECT_EQ(ids.size(), 26u);
}

TEST(DefaultPresets, NewPresetValues) {
  const CapturePreset p =
      CapturePreset::make("Custom", CaptureMode::all_in_one, selection_kind::Region{});
  EXPECT_EQ(p.name, "Custom");
  EXPECT_FALSE(p.capture_cursor);
  EXPECT_TRUE(p.copy_to_clipboard);
  EXPECT_EQ(p.open_in, OpenIn::editor);
  EXPECT_EQ(p.delay, (DelayOptions{false, 5, std::nullopt, 0}));
  EXPECT_TRUE(p.effects.empty());
  EXPECT_TRUE(p.share.empty());
  EXPECT_EQ(p.hotkey, std::nullopt);
  EXPECT_EQ(p.video, VideoOptions{});
  EXPECT_FALSE(p.copy_text_only);
}

}  // namespace
}  // namespace vantelorix::settings
