// Preset hotkeys against the window's shortcut table: which combinations the global grab takes
// from the window, compared as the window matches a press (Ctrl exactly, extra Alt, Shift or
// Super no obstacle, more modifiers first), and what a press of such a hotkey then does.

#include <gtest/gtest.h>

#include <ostream>

#include "app/actions/shortcut_clash.hpp"

namespace {

using vantelorix::settings::CapturePreset;
using vantelorix::shortcut_clash::Clash;

}  // namespace

namespace vantelorix::shortcut_clash {
void PrintTo(const Clash& clash, std::ostream* out) {
  *out << clash.preset << " " << clash.hotkey << " " << clash.command;
}
}  // namespace vantelorix::shortcut_clash

namespace {

CapturePreset with_hotkey(const char* name, const char* hotkey) {
  CapturePreset preset = vantelorix::settings::default_presets().front();
  preset.name = name;
  preset.hotkey = hotkey;
  return preset;
}

// The built-in presets take four of the window's shortcuts: Save As, Close (Ctrl+W, which
// takes an extra Shift), Export and Flatten.
TEST(ShortcutClash, TheBuiltInPresets) {
  EXPECT_EQ(vantelorix::shortcut_clash::find(vantelorix::settings::default_presets()),
            (std::vector<Clash>{{"Region Image", "Ctrl+Shift+S", "SaveAs"},
                                {"Window", "Ctrl+Shift+W", "Close"},
                                {"Menu (delayed)", "Ctrl+Shift+E", "Export"},
                                {"Grab Text", "Ctrl+Shift+T", "Flatten"}}));
}

TEST(ShortcutClash, KeysAndModifiersMustBothMatch) {
  const std::pair<const char*, const char*> cases[] = {
      {"ctrl+s", "Save"},
      {"Ctrl + Alt + S", "SaveAll"},
      {"ctrl+shift+z", "Redo"},
      {"Ctrl+comma", "Preferences"},
      {"F1", "Help"},
      {"ctrl+F1", ""},
      {"super+ctrl+s", "Save"},
      {"alt+s", ""},
      {"ctrl+shift+alt+s", "SaveAs"},
      {"ctrl+shift+c", ""},
      {"PrintScreen", ""},
      {"not a key", ""},
  };
  for (const auto& [hotkey, command] : cases) {
    const std::vector<Clash> found =
        vantelorix::shortcut_clash::find({with_hotkey("P", hotkey), with_hotkey("Q", "ctrl+Q")});
    ASSERT_FALSE(found.empty()) << hotkey;
    EXPECT_EQ(found.back(), (Clash{"Q", "ctrl+Q", "Quit"}));
    if (*command == '\0') {
      EXPECT_EQ(found.size(), 1u) << hotkey;
    } else {
      ASSERT_EQ(found.size(), 2u) << hotkey;
      EXPECT_EQ(found[0], (Clash{"P", hotkey, command}));
    }
  }
}

// A press of a preset's global hotkey: the window's own command while the window has the
// focus and the hotkey is exactly one of its shortcuts, the preset's capture otherwise.
TEST(ShortcutClash, APressRunsTheWindowsCommandOnlyWhileItHasTheFocus) {
  const std::vector<CapturePreset> presets = vantelorix::settings::default_presets();
  const auto id_of = [&](const char* name) {
    for (const CapturePreset& preset : presets)
      if (preset.name == name) return preset.id;
    return std::string();
  };
  struct Case {
    const char* preset;
    bool focused;
    const char* action;  // the command's name
  };
  const Case cases[] = {
      {"Region Image", true, "SaveAs"},
      {"Region Image", false, "CapturePresetById"},
      {"Menu (delayed)", true, "Export"},
      {"Grab Text", true, "Flatten"},
      {"Grab Text", false, "CapturePresetById"},
      // Ctrl+W is Close: the window takes Ctrl+Shift+W only by tolerating the Shift.
      {"Window", true, "CapturePresetById"},
      {"All-in-One", true, "CapturePresetById"},
      {"Fullscreen", true, "CapturePresetById"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    const std::string id = id_of(c.preset);
    ASSERT_FALSE(id.empty());
    const vantelorix::Action done =
        vantelorix::shortcut_clash::hotkey_action(presets, id, c.focused);
    EXPECT_EQ(vantelorix::action::name(done), c.action) << c.focused;
    if (const auto* capture = std::get_if<vantelorix::action::CapturePresetById>(&done)) {
      EXPECT_EQ(capture->id, id);
    }
  }
  // Only the exact shortcut: extra Alt or Super make another combination.
  const std::pair<const char*, const char*> exact[] = {
      {"ctrl+k", "Crop"},   {"ctrl+alt+K", ""},       {"Ctrl+Alt+S", "SaveAll"},
      {"super+ctrl+s", ""}, {"ctrl+shift+alt+s", ""}, {"F1", "Help"},
      {"shift+F1", ""},     {"ctrl+shift+c", ""},     {"not a key", ""},
  };
  for (const auto& [hotkey, command] : exact) {
    const std::optional<vantelorix::Action> found =
        vantelorix::shortcut_clash::window_command(hotkey);
    EXPECT_EQ(found ? vantelorix::action::name(*found) : "", command) << hotkey;
  }
  // A press whose preset is gone still goes to the capture, which reports it.
  const vantelorix::Action gone = vantelorix::shortcut_clash::hotkey_action(presets, "gone", true);
  ASSERT_TRUE(std::holds_alternative<vantelorix::action::CapturePresetById>(gone));
  EXPECT_EQ(std::get<vantelorix::action::CapturePresetById>(gone).id, "gone");
}

}  // namespace
