/*
 * Turns text such as "Ctrl+Shift+A" into modifiers and a keysym, and reports presses and releases
 * of registered combinations whichever window has the focus. HotkeyManager grabs the keys on the
 * root window over a connection of its own. A reader thread sleeps in poll() on the X socket and
 * an eventfd, drains the event queue and calls the callback. Callers and reader share that
 * connection and the list of grabs under one mutex; the eventfd ends the sleep when events may be
 * queued or the manager is being destroyed.
 */
#include "platform/x11/hotkeys.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/panic.hpp"
#include "platform/x11/display.hpp"

namespace vx_platform::x11 {
namespace {

// key_of() compares these with an upper-cased word, so an entry with a lower-case letter would
// never match. Several names may share a keysym.
struct KeyName {
  const char* name;  // upper case
  std::uint32_t keysym;
};

// Named keys; letters, digits, numeric-pad digits and function keys are handled by pattern.
constexpr KeyName kNamedKeys[] = {
    {"SPACE", XK_space},
    {"TAB", XK_Tab},
    {"ENTER", XK_Return},
    {"ESCAPE", XK_Escape},
    {"BACKSPACE", XK_BackSpace},
    {"DELETE", XK_Delete},
    {"INSERT", XK_Insert},
    {"HOME", XK_Home},
    {"END", XK_End},
    {"PAGEUP", XK_Prior},
    {"PAGEDOWN", XK_Next},
    {"ARROWUP", XK_Up},
    {"UP", XK_Up},
    {"ARROWDOWN", XK_Down},
    {"DOWN", XK_Down},
    {"ARROWLEFT", XK_Left},
    {"LEFT", XK_Left},
    {"ARROWRIGHT", XK_Right},
    {"RIGHT", XK_Right},
    {"BACKQUOTE", XK_grave},
    {"`", XK_grave},
    {"MINUS", XK_minus},
    {"-", XK_minus},
    {"EQUAL", XK_equal},
    {"=", XK_equal},
    {"BRACKETLEFT", XK_bracketleft},
    {"[", XK_bracketleft},
    {"BRACKETRIGHT", XK_bracketright},
    {"]", XK_bracketright},
    {"BACKSLASH", XK_backslash},
    {"\\", XK_backslash},
    {"SEMICOLON", XK_semicolon},
    {";", XK_semicolon},
    {"QUOTE", XK_apostrophe},
    {"'", XK_apostrophe},
    {"COMMA", XK_comma},
    {",", XK_comma},
    {"PERIOD", XK_period},
    {".", XK_period},
    {"SLASH", XK_slash},
    {"/", XK_slash},
    {"PRINTSCREEN", XK_Print},
    {"SCROLLLOCK", XK_Scroll_Lock},
    {"NUMLOCK", XK_Num_Lock},
    {"PAUSE", XK_Pause},
    {"NUMPADADD", XK_KP_Add},
    {"NUMADD", XK_KP_Add},
    {"NUMPADSUBTRACT", XK_KP_Subtract},
    {"NUMSUBTRACT", XK_KP_Subtract},
    {"NUMPADMULTIPLY", XK_KP_Multiply},
    {"NUMMULTIPLY", XK_KP_Multiply},
    {"NUMPADDIVIDE", XK_KP_Divide},
    {"NUMDIVIDE", XK_KP_Divide},
    {"NUMPADDECIMAL", XK_KP_Decimal},
    {"NUMDECIMAL", XK_KP_Decimal},
    {"NUMPADENTER", XK_KP_Enter},
    {"NUMENTER", XK_KP_Enter},
    {"NUMPADEQUAL", XK_KP_Equal},
    {"NUMEQUAL", XK_KP_Equal},
    {"MEDIAPLAYPAUSE", XF86XK_AudioPlay},
    {"MEDIAPLAY", XF86XK_AudioPlay},
    {"MEDIAPAUSE", XF86XK_AudioPause},
    {"MEDIASTOP", XF86XK_AudioStop},
    {"MEDIATRACKNEXT", XF86XK_AudioNext},
    {"MEDIATRACKPREVIOUS", XF86XK_AudioPrev},
    {"AUDIOVOLUMEUP", XF86XK_AudioRaiseVolume},
    {"AUDIOVOLUMEDOWN", XF86XK_AudioLowerVolume},
    {"AUDIOVOLUMEMUTE", XF86XK_AudioMute},
};

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The CMDORCTRL spellings mean Control here, while plain CMD means Super.
std::optional<std::uint8_t> modifier_of(const std::string& word) {
  if (word == "ALT" || word == "OPTION") return kAlt;
  if (word == "CTRL" || word == "CONTROL" || word == "CMDORCTRL" || word == "CMDORCONTROL" ||
      word == "COMMANDORCTRL" || word == "COMMANDORCONTROL")
    return kControl;
  if (word == "SHIFT") return kShift;
  if (word == "CMD" || word == "COMMAND" || word == "SUPER") return kSuper;
  return std::nullopt;
}

// A whole decimal number of one or two digits.
std::optional<unsigned> small_number(std::string_view text) {
  // Two digits cannot exceed 99, so the sum cannot overflow. A leading zero is accepted: F07 is
  // F7.
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// Expects an upper-case word. A prefix is removed only when exactly one fitting character follows:
// KEYA becomes A, but KEY1 stays whole, matches nothing and gives none.
std::optional<std::uint32_t> key_of(const std::string& word) {
  auto single_letter = [](std::string_view w) {
    return w.size() == 1 && w[0] >= 'A' && w[0] <= 'Z';
  };
  auto single_digit = [](std::string_view w) {
    return w.size() == 1 && w[0] >= '0' && w[0] <= '9';
  };
  std::string_view w = word;
  if (w.starts_with("KEY") && single_letter(w.substr(3))) w.remove_prefix(3);
  // Both "a" and "A" give XK_a; Shift counts only when it is written as a modifier.
  if (single_letter(w)) return XK_a + static_cast<std::uint32_t>(w[0] - 'A');
  if (w.starts_with("DIGIT") && single_digit(w.substr(5))) w.remove_prefix(5);
  if (single_digit(w)) return XK_0 + static_cast<std::uint32_t>(w[0] - '0');
  for (std::string_view pad : {"NUMPAD", "NUM"}) {
    if (w.starts_with(pad) && single_digit(w.substr(pad.size())))
      return XK_KP_0 + static_cast<std::uint32_t>(w[pad.size()] - '0');
  }
  if (w.starts_with('F')) {
    // F12 gives XK_F1 + 11. F0 and F36 go on to the table, which lacks them, and end as none.
    if (auto n = small_number(w.substr(1)); n && *n >= 1 && *n <= 35) return XK_F1 + (*n - 1);
  }
  for (const KeyName& k : kNamedKeys) {
    if (w == k.name) return k.keysym;
  }
  return std::nullopt;
}

// The modifiers a hotkey can ask for. Masking an event's state with this removes Caps Lock, the
// mouse buttons and Num Lock in its usual place, Mod2.
constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(std::uint8_t modifiers) {
  unsigned m = 0;
  if (modifiers & kShift) m |= ShiftMask;
  if (modifiers & kControl) m |= ControlMask;
  if (modifiers & kAlt) m |= Mod1Mask;
  if (modifiers & kSuper) m |= Mod4Mask;
  return m;
}

}  // namespace

// Splits at each plus sign, so that character cannot name a key. Every token but the last must be
// a modifier, in any order, and a repeated one changes nothing; the last must be a key. Messages
// quote the caller's spelling, since only the copy in `word` is upper-cased.
vx::Result<Hotkey> parse_hotkey(std::string_view spec) {
  std::vector<std::string_view> tokens;
  for (std::size_t start = 0;;) {
    std::size_t plus = spec.find('+', start);
    tokens.push_back(
        trim(spec.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Hotkey hotkey;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].empty()) return vx::fail("empty token in \"{}\"", spec);
    std::string word = upper(tokens[i]);
    if (std::optional<std::uint8_t> modifier = modifier_of(word)) {
      hotkey.modifiers |= *modifier;
    } else if (key_of(word)) {
      // "A+Ctrl" ends here, with the message that Ctrl follows the key A.
      return vx::fail("\"{}\" follows the key \"{}\"", tokens[i + 1], tokens[i]);
    } else {
      return vx::fail("unknown modifier or key \"{}\"", tokens[i]);
    }
  }
  std::string_view last = tokens.back();
  if (last.empty()) {
    if (tokens.size() == 1) return vx::fail("no key in \"{}\"", spec);
    return vx::fail("empty token in \"{}\"", spec);
  }
  std::string word = upper(last);
  std::optional<std::uint32_t> key = key_of(word);
  if (!key) {
    // "Ctrl+Shift" ends here: the last word is known, but it is no key.
    if (modifier_of(word)) return vx::fail("no key in \"{}\"", spec);
    return vx::fail("unknown key \"{}\"", last);
  }
  hotkey.keysym = *key;
  return hotkey;
}

// The keysym moves up four bits and the modifiers fill the gap: XK_a (0x61) gives 0x610 plus the
// modifier bits. The keysym's top four bits are cut off to make room.
std::uint32_t hotkey_id(const Hotkey& hotkey) {
  return ((hotkey.keysym & 0x0FFFFFFFu) << 4) | (hotkey.modifiers & 0x0Fu);
}

// Stays at one heap address while the HotkeyManager is moved, because the reader thread holds a
// plain pointer to it.
struct HotkeyManager::State {
  Connection connection;
  EventFn on_event;
  std::mutex mutex;  // guards every Xlib call on the connection and `grabs`
  struct Grab {
    Hotkey hotkey;
    // Kept from the time of the grab, so that the release names the same key even if the keyboard
    // map has changed since.
    unsigned keycode;
    std::uint32_t id;
  };
  std::vector<Grab> grabs;
  unsigned num_lock = Mod2Mask;
  int wake_fd = -1;
  std::atomic<bool> stopping = false;
  std::thread reader;

  explicit State(Connection c) : connection(std::move(c)) {}

  // A key grab matches only the exact modifier state, so each hotkey is grabbed once for every
  // state of the two locks. With Num Lock on Mod2, Ctrl (4) is grabbed as 4, 6, 20 and 22.
  std::array<unsigned, 4> lock_variants() const {
    return {0u, LockMask, num_lock, LockMask | num_lock};
  }

  // An eventfd adds each write to its counter, so several wakes before the reader looks merge into
  // one.
  void wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  void ungrab(unsigned keycode, std::uint8_t modifiers) {
    Display* d = connection.display();
    for (unsigned variant : lock_variants())
      XUngrabKey(d, static_cast<int>(keycode), x_modifiers(modifiers) | variant, connection.root());
  }

  // Collects matches under the lock and calls on_event after releasing it, so the callback, which
  // runs on the reader thread, can register or unregister hotkeys without a deadlock.
  void read_events() {
    std::vector<HotkeyEvent> events;
    {
      std::lock_guard lock(mutex);
      Display* d = connection.display();
      while (!connection.broken() && XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress && e.type != KeyRelease) continue;
        // Ctrl pressed with Num Lock on Mod2 arrives as 20 and leaves 4, which equals the hotkey's
        // own mask.
        unsigned state = e.xkey.state & kModifierMask;
        for (const Grab& g : grabs) {
          if (g.keycode == e.xkey.keycode && x_modifiers(g.hotkey.modifiers) == state)
            events.push_back({g.id, e.type == KeyPress});
        }
      }
    }
    for (const HotkeyEvent& event : events) on_event(event);
  }

  void run() {
    vx::panic::prepare_thread();
    pthread_setname_np(pthread_self(), "vx-hotkeys");
    pollfd fds[2] = {{ConnectionNumber(connection.display()), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (!stopping.load()) {
      // Must come before each sleep: events already in Xlib's queue no longer make the socket
      // readable, so poll() would not report them.
      read_events();
      // The thread ends for good here; the destructor still joins it.
      if (connection.broken()) return;
      // There is no timeout, so only the socket, wake() or a signal ends the wait. A signal makes
      // poll() fail, and the loop starts over.
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        // Reading resets the counter to zero; otherwise poll() would return at once on every
        // round.
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wake_fd, &count, sizeof count);
      }
    }
  }
};

HotkeyManager::HotkeyManager(std::unique_ptr<State> state) : state_(std::move(state)) {}
HotkeyManager::HotkeyManager(HotkeyManager&&) noexcept = default;
HotkeyManager& HotkeyManager::operator=(HotkeyManager&&) noexcept = default;

HotkeyManager::~HotkeyManager() {
  if (!state_) return;
  // The flag is set before the wake, so the woken reader sees it. The eventfd is closed only after
  // the join, because the reader polls it until then.
  state_->stopping = true;
  state_->wake();
  if (state_->reader.joinable()) state_->reader.join();
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->connection.broken()) {
      ErrorTrap trap(state_->connection);
      for (const State::Grab& g : state_->grabs) state_->ungrab(g.keycode, g.hotkey.modifiers);
      (void)trap.sync();
    }
  }
  ::close(state_->wake_fd);
}

vx::Result<HotkeyManager> HotkeyManager::create(EventFn on_event, std::string_view display) {
  Connection connection = VX_TRY(Connection::open(display));
  auto state = std::make_unique<State>(std::move(connection));
  state->on_event = std::move(on_event);
  Display* d = state->connection.display();
  // Num Lock sits on whichever modifier the keyboard map gives it.
  if (XModifierKeymap* map = XGetModifierMapping(d)) {
    KeyCode num = XKeysymToKeycode(d, XK_Num_Lock);
    // Unused slots of the map hold 0, and so does `num` when the keyboard has no Num Lock; without
    // the test on `num` every empty slot would match.
    for (int mod = 0; mod < 8 && num != 0; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        // The map has one row per modifier. With four keys in a row, index 17 is in row 4, which
        // gives 1 << 4, or Mod2Mask. Without a match the Mod2Mask default stays.
        if (map->modifiermap[mod * map->max_keypermod + k] == num) state->num_lock = 1u << mod;
      }
    }
    XFreeModifiermap(map);
  }
  state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) return vx::fail("eventfd: {}", vx::errno_text(errno));
  State* raw = state.get();
  // Started last, so the thread finds the callback and the eventfd already set.
  state->reader = std::thread([raw] { raw->run(); });
  return HotkeyManager(std::move(state));
}

vx::Result<std::uint32_t> HotkeyManager::register_hotkey(const Hotkey& hotkey) {
  State& s = *state_;
  std::uint32_t id = hotkey_id(hotkey);
  vx::Result<std::uint32_t> result = id;
  {
    // Held until the sync is done. Otherwise the reader could pick up the refusal on its own
    // thread, where this trap does not exist.
    std::lock_guard lock(s.mutex);
    VX_TRY_VOID(s.connection.usable());
    for (const State::Grab& g : s.grabs) {
      if (g.id == id) return vx::fail("the combination is registered already");
    }
    Display* d = s.connection.display();
    KeyCode keycode = XKeysymToKeycode(d, hotkey.keysym);
    if (keycode == 0) return vx::fail("the key is not on this keyboard");
    ErrorTrap trap(s.connection);
    // XGrabKey returns before the server has answered. A refusal arrives later as an X error, so
    // one sync() after the loop covers all four variants.
    for (unsigned variant : s.lock_variants()) {
      XGrabKey(d, keycode, x_modifiers(hotkey.modifiers) | variant, s.connection.root(), False,
               GrabModeAsync, GrabModeAsync);
    }
    vx::Result<void> grabbed = trap.sync();
    if (grabbed) {
      // Recorded before the lock is released, so the reader finds the entry when it handles the
      // first press.
      s.grabs.push_back({hotkey, keycode, id});
    } else {
      // Some variants may have been granted before the refusal: none of them stays.
      ErrorTrap undo(s.connection);
      // Ungrabbing a variant that was not granted is no error, and grabs of other programs stay in
      // place.
      s.ungrab(keycode, hotkey.modifiers);
      (void)undo.sync();
      // The trap keeps only text, so the cause is recognised by the error name that Xlib puts into
      // the message.
      if (grabbed.error().message().find("BadAccess") != std::string::npos)
        result = vx::fail("the combination is taken by another program");
      else
        result = std::unexpected(grabbed.error());
    }
  }
  // The round trip may have queued events the reader has not seen.
  s.wake();
  return result;
}

vx::Result<void> HotkeyManager::unregister_hotkey(const Hotkey& hotkey) {
  State& s = *state_;
  std::uint32_t id = hotkey_id(hotkey);
  std::lock_guard lock(s.mutex);
  auto it = std::find_if(s.grabs.begin(), s.grabs.end(),
                         [&](const State::Grab& g) { return g.id == id; });
  if (it == s.grabs.end()) return vx::fail("the combination is not registered");
  unsigned keycode = it->keycode;
  // The entry goes first, so the hotkey is no longer reported even if the connection is lost or
  // the release fails.
  s.grabs.erase(it);
  VX_TRY_VOID(s.connection.usable());
  ErrorTrap trap(s.connection);
  s.ungrab(keycode, hotkey.modifiers);
  return trap.sync();
}

}  // namespace vx_platform::x11
