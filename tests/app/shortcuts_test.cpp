/*
 * Drives the keyboard shortcut step through single ImGui frames and compares the actions it
 * appends, turned into strings, with expected lists. A Step queues key presses, runs one frame in
 * which shortcuts::step comes before the text field is drawn, and hands back the descriptions.
 * That order matters, because a press the step consumes must be gone by the time the field looks
 * for input. The table test pairs its rows with shortcuts::table() by position, so the two orders
 * have to agree. The last test leaves Step aside and checks how an SDL key event becomes a
 * KeyDown.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/imgui_harness.hpp"
#include "app/menus/shortcuts.hpp"
#include "app/ui/keys.hpp"

namespace {

using namespace vantelorix;
using ui::KeyDown;
using ui::Modifiers;
using vx_test::ImGuiHarness;

constexpr Modifiers kNone{};
// Ctrl sets ctrl and command together, as ui::key_down does for a Ctrl event, so these constants
// stand for real presses and not for entries of the table.
constexpr Modifiers kCtrl{.ctrl = true, .command = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true, .command = true};
constexpr Modifiers kCtrlAlt{.alt = true, .ctrl = true, .command = true};
constexpr Modifiers kCtrlAltShift{.alt = true, .ctrl = true, .shift = true, .command = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kAltShift{.alt = true, .shift = true};
constexpr Modifiers kShift{.shift = true};

// The variant's name, with the payload of those that carry one in the table.
std::string describe(const Action& a) {
  // Payloads become suffixes, so a clockwise Rotate reads "Rotate(cw)" and one string comparison
  // checks both the action and its argument.
  std::string s(action::name(a));
  if (const auto* r = std::get_if<action::Rotate>(&a)) s += r->clockwise ? "(cw)" : "(ccw)";
  if (const auto* h = std::get_if<action::Help>(&a)) s += "(" + h->article + ")";
  if (const auto* t = std::get_if<action::SelectTool>(&a))
    s += "(" + std::string(vx_core::tool::name(t->tool)) + ")";
  return s;
}

std::vector<std::string> describe(const std::vector<Action>& actions) {
  std::vector<std::string> out;
  for (const Action& a : actions) out.push_back(describe(a));
  return out;
}

// Runs the shortcut step over one frame's presses, with a text field focused or not, and
// returns the actions it appended.
class Step {
 public:
  explicit Step(bool focused = false) : focused_(focused) {
    // SetKeyboardFocusHere applies to the next widget submitted, so it has to stand directly
    // before field(). Two more frames let the focus settle before the first run() checks it.
    if (focused_) {
      h_.frame([&] {
        ImGui::SetKeyboardFocusHere();
        field();
      });
      h_.frames(2, [&] { field(); });
    }
  }
  ImGuiHarness& harness() { return h_; }
  // Copies all 64 characters, trailing NULs included, so callers compare through c_str().
  std::string text() const { return buffer_; }
  // The characters are queued before the frame starts, and the field drawn in that frame takes
  // them. It needs a Step built with focus.
  void type(const char* text) {
    h_.io().AddInputCharactersUTF8(text);
    h_.frame([&] { field(); });
  }

  // Runs exactly one frame. Presses are queued before it begins; `after` is called inside it,
  // behind the step and the field, to look at what they left over.
  std::vector<std::string> run(const std::vector<KeyDown>& presses,
                               const std::function<void()>& after = {}) {
    for (const KeyDown& p : presses) ui::add_key_down(h_.ctx(), p);
    std::vector<Action> actions;
    h_.frame([&] {
      // Guards the premise of each case: if the field lost focus between runs, the focused
      // expectations would be checked against the wrong state.
      EXPECT_EQ(ui::keyboard_focused(h_.ctx()), focused_);
      shortcuts::step(h_.ctx(), actions);
      // ImGui deactivates an item that is not submitted in a frame, so the field is drawn in each
      // one to keep its focus.
      if (focused_) field();
      if (after) after();
    });
    return describe(actions);
  }

 private:
  void field() { ImGui::InputText("field", buffer_.data(), buffer_.size()); }
  // Initialised, like buffer_, before the constructor body, which already draws frames with both.
  ImGuiHarness h_;
  bool focused_;
  std::string buffer_ = std::string(64, '\0');
};

// The default native index of -1 names no KeysDown entry, which is enough where only the logical
// key matters.
KeyDown press(Modifiers mods, SDL_Keycode key, int native = -1) {
  return {key, native, mods};
}

TEST(Shortcuts, EveryBindingGivesItsAction) {
  const struct {
    Modifiers mods;
    SDL_Keycode key;
    const char* action;
  } rows[] = {
      {kCtrl, SDLK_n, "NewImage"},
      {kCtrlShift, SDLK_n, "NewFromClipboard"},
      {kCtrl, SDLK_o, "Open"},
      {kCtrl, SDLK_s, "Save"},
      {kCtrlShift, SDLK_s, "SaveAs"},
      {kCtrlAlt, SDLK_s, "SaveAll"},
      {kCtrlShift, SDLK_e, "Export"},
      {kCtrl, SDLK_w, "Close"},
      {kCtrlAlt, SDLK_w, "CloseAll"},
      {kCtrl, SDLK_p, "Print"},
      {kCtrl, SDLK_COMMA, "Preferences"},
      {kCtrl, SDLK_q, "Quit"},
      {kCtrl, SDLK_z, "Undo"},
      {kCtrlShift, SDLK_z, "Redo"},
      {kCtrl, SDLK_y, "Redo"},
      {kCtrlAlt, SDLK_c, "CopyAll"},
      {kCtrlShift, SDLK_d, "Duplicate"},
      {kCtrl, SDLK_a, "SelectAll"},
      {kCtrl, SDLK_d, "DeselectAll"},
      {kCtrlShift, SDLK_i, "InvertSelection"},
      {kCtrl, SDLK_k, "Crop"},
      {kCtrlShift, SDLK_x, "Trim"},
      {kCtrlShift, SDLK_t, "Flatten"},
      {kCtrlShift, SDLK_r, "ResizeImage"},
      {kCtrl, SDLK_r, "Rotate(cw)"},
      {kCtrl, SDLK_0, "ActualSize"},
      {kCtrlShift, SDLK_0, "ZoomToFit"},
      {kCtrl, SDLK_PLUS, "ZoomIn"},
      {kCtrl, SDLK_EQUALS, "ZoomIn"},
      {kCtrl, SDLK_MINUS, "ZoomOut"},
      {kCtrl, SDLK_1, "ShowLibrary"},
      {kCtrl, SDLK_2, "ToggleEffects"},
      {kCtrl, SDLK_3, "ToggleProperties"},
      {kCtrlAlt, SDLK_t, "ToggleSidebar"},
      {kCtrl, SDLK_LEFTBRACKET, "PreviousCapture"},
      {kCtrl, SDLK_RIGHTBRACKET, "NextCapture"},
      {kCtrlShift, SDLK_g, "GrabText"},
      {kNone, SDLK_F1, "Help(getting-started)"},
  };
  const std::vector<shortcuts::ShortcutBinding> table = shortcuts::table();
  // Must hold before the loop, which indexes rows by the table's length. A binding added without a
  // row stops the test here.
  ASSERT_EQ(table.size(), std::size(rows));
  Step step;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // A row holds what the press carries, the table entry what is bound: kCtrlShift is compared as
    // shift plus command. F1 is the one row without a command key, hence its exception.
    const auto& row = rows[i];
    // The table binds Command, the platform's shortcut key, never Ctrl itself.
    const Modifiers bound =
        row.key == SDLK_F1
            ? kNone
            : Modifiers{.alt = row.mods.alt, .shift = row.mods.shift, .command = true};
    EXPECT_EQ(table[i].key, row.key) << i + 1;
    EXPECT_EQ(table[i].modifiers, bound) << i + 1;
    EXPECT_EQ(describe(table[i].action), row.action) << i + 1;
    // Comparing with a one-element list also shows that no second binding fired: Ctrl+Shift+Z must
    // give Redo alone, without Undo.
    EXPECT_EQ(step.run({press(row.mods, row.key)}), std::vector<std::string>{row.action})
        << "binding " << i + 1;
  }
}

// Since extra Shift is tolerated, Ctrl+Shift+Z fits both Undo (command) and Redo (command, shift);
// Redo wins with two modifiers against one. Extra Ctrl is not tolerated, so Ctrl+F1 gives nothing.
TEST(Shortcuts, OnePressTriggersTheBindingWithMostModifiersAndFocusKeepsEditingKeys) {
  using V = std::vector<std::string>;
  const struct {
    Modifiers mods;
    SDL_Keycode key;
    // An empty list means no action. With focus, the undo, selection and clipboard keys and the
    // tool letters give none, while Save or Crop still work.
    V unfocused, focused;
  } cases[] = {
      {kCtrlShift, SDLK_z, {"Redo"}, {}},
      {kCtrl, SDLK_z, {"Undo"}, {}},
      {kCtrl, SDLK_y, {"Redo"}, {}},
      {kCtrl, SDLK_a, {"SelectAll"}, {}},
      {kCtrl, SDLK_d, {"DeselectAll"}, {}},
      {kCtrlAlt, SDLK_s, {"SaveAll"}, {"SaveAll"}},
      {kCtrl, SDLK_s, {"Save"}, {"Save"}},
      {kCtrl, SDLK_k, {"Crop"}, {"Crop"}},
      {kCtrlShift, SDLK_0, {"ZoomToFit"}, {"ZoomToFit"}},
      {kCtrlShift, SDLK_d, {"Duplicate"}, {"Duplicate"}},
      // Both Flatten and Toggle Sidebar match; they count alike and Flatten comes first.
      {kCtrlAltShift, SDLK_t, {"Flatten"}, {"Flatten"}},
      // Extra Shift or Alt is tolerated.
      {kCtrlShift, SDLK_a, {"SelectAll"}, {}},
      {kCtrlShift, SDLK_EQUALS, {"ZoomIn"}, {"ZoomIn"}},
      {kShift, SDLK_F1, {"Help(getting-started)"}, {"Help(getting-started)"}},
      {kCtrl, SDLK_F1, {}, {}},
      {kCtrlAlt, SDLK_p, {"Print"}, {"Print"}},
      // Tool letters: Alt, extra Shift tolerated, never with Ctrl or while a field has focus.
      {kAlt, SDLK_p, {"SelectTool(pen)"}, {}},
      {kAltShift, SDLK_a, {"SelectTool(arrow)"}, {}},
      {kAlt, SDLK_g, {"SelectTool(grab_text)"}, {}},
      {kAlt, SDLK_c, {"SelectTool(crop)"}, {}},
      {kAlt, SDLK_z, {}, {}},
      {kNone, SDLK_p, {}, {}},
      // The clipboard keys.
      {kCtrl, SDLK_c, {"Copy"}, {}},
      {kCtrl, SDLK_x, {"Cut"}, {}},
      {kCtrl, SDLK_v, {"Paste"}, {}},
      {kCtrlShift, SDLK_x, {"Trim"}, {"Trim"}},
      {kCtrlAlt, SDLK_c, {"CopyAll"}, {"CopyAll"}},
  };
  // The same two Steps serve all cases, so a press that outlived its frame would show up as an
  // extra action in the next one.
  Step unfocused(false), focused(true);
  for (const auto& c : cases) {
    // The three digits are alt, ctrl and shift, so Ctrl+Shift reads "011".
    const std::string combo = std::to_string(c.key) + " mods " + std::to_string(c.mods.alt) +
                              std::to_string(c.mods.ctrl) + std::to_string(c.mods.shift);
    EXPECT_EQ(unfocused.run({press(c.mods, c.key)}), c.unfocused) << combo;
    EXPECT_EQ(focused.run({press(c.mods, c.key)}), c.focused) << combo << " focused";
  }
}

TEST(Shortcuts, ClipboardKeysComeFirstAndEachBindingFiresOncePerFrame) {
  Step step;
  // Paste and Copy keep their press order and lead. NewFromClipboard, pressed last, still comes
  // before Save and Undo, so bindings do not follow press order; the second Ctrl+S adds nothing,
  // and the tool letter closes the list.
  EXPECT_EQ(step.run({press(kCtrl, SDLK_s), press(kCtrl, SDLK_z), press(kCtrl, SDLK_s),
                      press(kCtrl, SDLK_v), press(kAlt, SDLK_a), press(kCtrl, SDLK_c),
                      press(kCtrlShift, SDLK_n)}),
            (std::vector<std::string>{"Paste", "Copy", "NewFromClipboard", "Save", "Undo",
                                      "SelectTool(arrow)"}));
  // Presses belong to the frame after they arrived only.
  EXPECT_TRUE(step.run({}).empty());
}

TEST(Shortcuts, AutoRepeatGivesTheActionAgainInEveryFrame) {
  Step step;
  SDL_KeyboardEvent e{};
  e.type = SDL_KEYDOWN;
  e.keysym.sym = SDLK_EQUALS;
  e.keysym.mod = KMOD_LCTRL;
  e.repeat = 0;
  EXPECT_EQ(step.run({ui::key_down(e)}), std::vector<std::string>{"ZoomIn"});
  e.repeat = 1;
  // Two repeats in one frame give one ZoomIn, and the second pass gives it again, so the limit is
  // per frame and not per key hold.
  for (int frame = 0; frame < 2; ++frame)
    EXPECT_EQ(step.run({ui::key_down(e), ui::key_down(e)}), std::vector<std::string>{"ZoomIn"});
}

TEST(Shortcuts, ConsumedPressesAreGoneAndKeptOnesReachTheTextField) {
  Step step(true);
  ImGuiHarness& h = step.harness();
  step.type("ab");
  ASSERT_EQ(step.text().c_str(), std::string("ab"));
  // Ctrl+Z goes to the field, which undoes the typing; Ctrl+K is taken by the table.
  constexpr int kNativeK = 'K';
  const int native_z = vx_test::key_index(ImGuiKey_Z);
  // ImGui's text field reads undo from KeyCtrl and KeysDown, so the key state is set here besides
  // the KeyDown entries passed to run().
  h.io().KeyCtrl = true;
  h.io().KeysDown[native_z] = true;
  h.io().KeysDown[kNativeK] = true;
  // Both start as true, so the checks below also fail if the callback never runs.
  bool k_seen = true, k_again = true;
  EXPECT_EQ(step.run({press(kCtrl, SDLK_z, native_z), press(kCtrl, SDLK_k, kNativeK)},
                     [&] {
                       // Consuming the chord has to clear ImGui's own key state as well as the
                       // queued press, or a later widget would react to K again.
                       k_seen = ImGui::IsKeyPressed(kNativeK, false);
                       k_again = ui::consume_chord(h.ctx(), {kCtrl, SDLK_k});
                     }),
            std::vector<std::string>{"Crop"});
  EXPECT_FALSE(k_seen);
  EXPECT_FALSE(k_again);
  EXPECT_NE(step.text().c_str(), std::string("ab"));
}

// Keypad keys turn into their main-block keys, left and right modifiers count alike, and the GUI
// key adds no modifier: right Alt with GUI is plain Alt.
TEST(Keys, KeyDownEventsBecomeLogicalPresses) {
  const struct {
    SDL_Keycode sym;
    Uint16 mod;
    KeyDown expected;
  } cases[] = {
      {SDLK_KP_PLUS, KMOD_RCTRL, {SDLK_PLUS, 87, kCtrl}},
      {SDLK_KP_MINUS, KMOD_NONE, {SDLK_MINUS, 87, kNone}},
      {SDLK_z, KMOD_LCTRL | KMOD_RSHIFT, {SDLK_z, 87, kCtrlShift}},
      {SDLK_p, KMOD_RALT | KMOD_GUI, {SDLK_p, 87, kAlt}},
  };
  for (const auto& c : cases) {
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYDOWN;
    e.keysym.sym = c.sym;
    // One scancode for different keys shows that the native index comes from the scancode and not
    // from sym.
    e.keysym.scancode = static_cast<SDL_Scancode>(87);
    e.keysym.mod = c.mod;
    EXPECT_EQ(ui::key_down(e), c.expected) << c.sym;
  }
}

}  // namespace
