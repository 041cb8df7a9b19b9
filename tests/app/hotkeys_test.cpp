/*
 * Checks how shortcut texts are read for two purposes. parse_hotkey turns a text into an X11
 * modifier mask and keysym or an error, hotkey_id reduces that pair to an id, and shortcut_text
 * makes a label for display. The two readers differ on purpose words: cmd is the Super key to the
 * parser but is shown as Ctrl in a label.
 */
#include "app/hotkeys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

using vx_platform::x11::Hotkey;
using vx_platform::x11::parse_hotkey;
namespace mod = vx_platform::x11;

TEST(HotkeySpec, GrammarTable) {
  // Words match in either case and with spaces around them. A letter gives its lower-case keysym
  // even when written as a capital, since Shift is carried in the mask. Digit7 is the main row,
  // Num5 the keypad.
  const std::pair<const char*, Hotkey> valid[] = {
      {"ctrl+shift+C", {mod::kControl | mod::kShift, XK_c}},
      {"CTRL+Shift+c", {mod::kControl | mod::kShift, XK_c}},
      {" alt + KeyA ", {mod::kAlt, XK_a}},
      {"option+Digit7", {mod::kAlt, XK_7}},
      {"cmd+shift+4", {mod::kSuper | mod::kShift, XK_4}},
      {"super+PrintScreen", {mod::kSuper, XK_Print}},
      {"CommandOrControl+F12", {mod::kControl, XK_F12}},
      {"cmdorctrl+f1", {mod::kControl, XK_F1}},
      {"control+Num5", {mod::kControl, XK_KP_5}},
      {"Numpad0", {0, XK_KP_0}},
      {"NumpadEnter", {0, XK_KP_Enter}},
      {"shift+PageDown", {mod::kShift, XK_Next}},
      {"ArrowLeft", {0, XK_Left}},
      {"Space", {0, XK_space}},
      {"ctrl+Slash", {mod::kControl, XK_slash}},
      {"AudioVolumeUp", {0, XF86XK_AudioRaiseVolume}},
      {"Q", {0, XK_q}},
  };
  for (const auto& [spec, expected] : valid) {
    vx::Result<Hotkey> got = parse_hotkey(spec);
    ASSERT_TRUE(got) << spec << ": " << got.error().display();
    EXPECT_EQ(got->modifiers, expected.modifiers) << spec;
    EXPECT_EQ(got->keysym, expected.keysym) << spec;
  }
  // Each message is only a part of the full error text.
  const std::pair<const char*, const char*> invalid[] = {
      {"", "no key"},
      {"ctrl++C", "empty token"},
      {"ctrl+C+D", "follows the key"},
      {"ctrl+Nope", "unknown key"},
      {"ctrl+shift", "no key"},
      {"hyper+C", "unknown modifier"},
      {"F0", "unknown key"},
      {"ctrl+", "empty token"},
  };
  for (auto [spec, message] : invalid) {
    vx::Result<Hotkey> got = parse_hotkey(spec);
    ASSERT_FALSE(got) << spec;
    EXPECT_NE(got.error().display().find(message), std::string::npos)
        << spec << ": " << got.error().display();
  }
}

TEST(HotkeySpec, IdDependsOnlyOnModifiersAndKey) {
  // Dereferences the result unchecked, so each text passed here must be valid.
  auto id = [](const char* spec) { return mod::hotkey_id(*parse_hotkey(spec)); };
  EXPECT_EQ(id("ctrl+shift+C"), id("Shift+CONTROL+KeyC"));
  EXPECT_NE(id("ctrl+shift+C"), id("ctrl+C"));
  EXPECT_NE(id("ctrl+C"), id("alt+C"));
  EXPECT_NE(id("MediaStop"), id("super+MediaStop"));
  EXPECT_NE(id("ctrl+C"), id("ctrl+D"));
}

TEST(ShortcutText, TableOfSpecs) {
  // Modifiers come out as Ctrl, Alt, Shift whatever their order, and ctrl with cmd gives a single
  // Ctrl. A final plus is the key itself: "cmd++" becomes "Ctrl++".
  const std::pair<const char*, const char*> cases[] = {
      {"cmd+shift+S", "Ctrl+Shift+S"},
      {"shift+cmd+S", "Ctrl+Shift+S"},
      {"tool+A", "Alt+A"},
      {"cmd++", "Ctrl++"},
      {"F1", "F1"},
      {"Ctrl+X", "X"},
      {"ctrl+cmd+x", "Ctrl+x"},
      {"shift+alt+ctrl+Delete", "Ctrl+Alt+Shift+Delete"},
      {"++", "+"},
      {"cmd+shift++", "Ctrl+Shift++"},
  };
  for (auto [spec, text] : cases) EXPECT_EQ(vantelorix::hotkeys::shortcut_text(spec), text) << spec;
}

}  // namespace
