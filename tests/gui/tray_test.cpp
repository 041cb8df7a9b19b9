// The tray icon against a fake StatusNotifierWatcher on a private session bus: the watcher sees
// our item, its D-Bus menu lists the presets, and a click arrives as the tray command.

#include <gtest/gtest.h>

#include "app/background.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui/host_display.hpp"
#include "platform/dbus_session.hpp"

namespace {

using namespace std::chrono_literals;
using vantelorix::background::TrayCommand;
using vantelorix::settings::CapturePreset;

// The argument types here are the contract for start_watcher(): its method handler unpacks one
// string with "(&s)", and its property handler must answer with a variant of the declared type,
// boolean for 'b', int32 for 'i' and a string array for 'as'.
const char* const kWatcherXml = R"(<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
  </interface></node>)";

// The number fixes both id and name, so preset(7, "alt+F7") has the id "id7" that a click must
// bring back and the name "Preset 7" that the menu must show.
CapturePreset preset(int n, std::optional<std::string> hotkey = std::nullopt) {
  CapturePreset p;
  p.id = "id" + std::to_string(n);
  p.name = "Preset " + std::to_string(n);
  p.hotkey = std::move(hotkey);
  return p;
}

// The id is what click() sends back to the item; a separator keeps its label empty.
struct MenuEntry {
  int id;
  std::string label;
  bool separator;
};

// Order matters in a test: start_watcher() first, then create_tray(), then wait_registered(),
// because call() needs the item's service and path that the registration fills in. menu() must run
// before click(), which reuses the menu path it stored.
class TrayTest : public ::testing::Test {
 protected:
  TrayTest() {
    vx_test::lasting_display();
    vx_test::dbus::private_session_bus();
  }

  // Starts the fake watcher, which records the item that registers.
  void start_watcher() {
    watcher_.emplace(
        kWatcherXml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        [this](const std::string& sender, const std::string& method,
               GVariant* params) -> GVariant* {
          if (method == "RegisterStatusNotifierItem") {
            // "&s" borrows the text from params, so it is copied into the members before the
            // handler returns.
            const gchar* arg = nullptr;
            g_variant_get(params, "(&s)", &arg);
            std::lock_guard lock(mutex_);
            // An item may register with a bus name or with an object path. A leading '/' means a
            // path, so the service is the sender: "/Foo" from ":1.5" gives service ":1.5" and path
            // "/Foo". Otherwise the argument is the service, and the path is the default one.
            item_service_ = arg[0] == '/' ? sender : arg;
            item_path_ = arg[0] == '/' ? arg : "/StatusNotifierItem";
            registered_.notify_all();
          }
          return nullptr;
        },
        [](const std::string& property) -> GVariant* {
          if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (property == "ProtocolVersion") return g_variant_new_int32(0);
          // With a length of 0 the null pointer is not read, and the result is an empty string
          // array.
          return g_variant_new_strv(nullptr, 0);
        });
  }

  bool wait_registered() {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a registration that arrived earlier still
    // counts. After 5 seconds without one the result is false.
    return registered_.wait_for(lock, 5s, [&] { return !item_path_.empty(); });
  }

  // The caller owns the reply and must unref it. A failure or a 5000 ms timeout gives null and
  // records a test failure but does not end the test, so each caller checks for null. The floating
  // args are consumed by the call.
  GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(watcher_->connection(), item_service_.c_str(),
                                                  path.c_str(), iface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    return reply;
  }

  std::string item_property_string(const char* name) {
    GVariant* reply = call(item_path_, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return {};
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    // Title is a string and Menu may be an object path; g_variant_get_string reads both, while
    // another type gives an empty text. The text is copied before inner is released.
    std::string text = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(inner, nullptr)
                           : "";
    g_variant_unref(inner);
    g_variant_unref(reply);
    return text;
  }

  // The top level of the item's menu, from com.canonical.dbusmenu.GetLayout.
  std::vector<MenuEntry> menu() {
    std::string path = item_property_string("Menu");
    const gchar* no_props[] = {nullptr};
    // Parent 0 is the menu's root, depth -1 asks for the whole tree, and the empty name list asks
    // for every property.
    GVariant* reply = call(path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, no_props));
    std::vector<MenuEntry> entries;
    if (reply == nullptr) return entries;
    // Child 0 of the reply is the layout's revision; child 1 is the root node, a triple of id,
    // properties and children.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Each child node is wrapped in a variant, so it has to be unboxed before its id and
      // properties can be read.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      props = g_variant_get_child_value(child, 1);
      MenuEntry entry{id, "", false};
      const gchar* text = nullptr;
      // A missing key leaves the entry's default in place. The borrowed text lives only as long as
      // props, hence the copy into the entry.
      if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
      if (g_variant_lookup(props, "type", "&s", &text))
        entry.separator = std::string(text) == "separator";
      entries.push_back(entry);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    menu_path_ = path;
    return entries;
  }

  void click(int id) {
    GVariant* reply = call(menu_path_, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply != nullptr) g_variant_unref(reply);
  }

  std::mutex mutex_;
  std::condition_variable registered_;
  std::string item_service_, item_path_, menu_path_;
  std::optional<vx_test::dbus::FakeService> watcher_;
  std::condition_variable woke_;
  int wakes_ = 0;
  // The count is never reset, so each wait in a test names the running total.
  std::function<void()> wake_ = [this] {
    std::lock_guard lock(mutex_);
    ++wakes_;
    woke_.notify_all();
  };
};

// No watcher is started here, so creating the tray must return an error instead of an icon.
TEST_F(TrayTest, WithoutATrayHostThereIsNoTray) {
  EXPECT_FALSE(vx_platform::tray::host_available());
  auto tray = vantelorix::background::create_tray(wake_, {});
  ASSERT_FALSE(tray);
  EXPECT_NE(tray.error().display().find("no tray host"), std::string::npos);
}

TEST_F(TrayTest, WatcherSeesTheItemItsMenuAndClicksBecomeCommands) {
  start_watcher();
  ASSERT_TRUE(vx_platform::tray::host_available());
  std::vector<CapturePreset> presets;
  // Two more than the menu lists: only presets 0 to 14 are expected in it.
  for (int i = 0; i < 17; ++i) presets.push_back(preset(i));
  presets[1].name = "Region";
  presets[1].hotkey = "ctrl+shift+R";
  auto tray = vantelorix::background::create_tray(wake_, presets);
  ASSERT_TRUE(tray) << tray.error().display();
  ASSERT_TRUE(wait_registered());
  EXPECT_EQ(item_property_string("Title"), "Vantelorix");

  std::vector<MenuEntry> entries = menu();
  // Open, separator, 15 presets, separator, two window entries, separator and Quit make 22
  // entries, indices 0 to 21.
  ASSERT_EQ(entries.size(), 1u + 1 + 15 + 1 + 2 + 1 + 1);
  EXPECT_EQ(entries[0].label, "Open Vantelorix");
  EXPECT_TRUE(entries[1].separator);
  EXPECT_EQ(entries[2].label, "Preset 0");
  EXPECT_EQ(entries[3].label, "Region    ctrl+shift+R");
  EXPECT_EQ(entries[16].label, "Preset 14");
  EXPECT_TRUE(entries[17].separator);
  EXPECT_EQ(entries[18].label, "Capture Window\u2026");
  EXPECT_EQ(entries[19].label, "Preferences\u2026");
  EXPECT_TRUE(entries[20].separator);
  EXPECT_EQ(entries[21].label, "Quit Vantelorix");

  click(entries[3].id);
  click(entries[21].id);
  {
    std::unique_lock lock(mutex_);
    // Both clicks must have woken the program before the queue is drained, or the comparison could
    // miss the second command.
    ASSERT_TRUE(woke_.wait_for(lock, 5s, [&] { return wakes_ >= 2; }));
  }
  EXPECT_EQ(tray->commands.drain(),
            (std::vector<TrayCommand>{{TrayCommand::RunPreset{"id1"}}, {TrayCommand::Quit{}}}));

  // A rebuilt menu replaces the old one.
  vantelorix::background::update_tray_menu(*tray, {preset(7, "alt+F7")});
  // Nothing signals the test that the menu was replaced, so it pauses before reading the layout
  // again.
  std::this_thread::sleep_for(200ms);
  entries = menu();
  ASSERT_EQ(entries.size(), 1u + 1 + 1 + 1 + 2 + 1 + 1);
  EXPECT_EQ(entries[2].label, "Preset 7    alt+F7");
  click(entries[2].id);
  click(entries[0].id);
  {
    std::unique_lock lock(mutex_);
    // Two wakes from the first round plus two from these clicks make 4.
    ASSERT_TRUE(woke_.wait_for(lock, 5s, [&] { return wakes_ >= 4; }));
  }
  EXPECT_EQ(tray->commands.drain(),
            (std::vector<TrayCommand>{{TrayCommand::RunPreset{"id7"}}, {TrayCommand::Show{}}}));
}

TEST(TrayCommand, ParseTable) {
  // "preset:" parses with an empty id, while "presets" lacks the colon and "Show" differs in case,
  // so both give nothing.
  const std::pair<const char*, std::optional<TrayCommand>> cases[] = {
      {"show", TrayCommand{TrayCommand::Show{}}},
      {"capture-window", TrayCommand{TrayCommand::CaptureWindow{}}},
      {"preferences", TrayCommand{TrayCommand::Preferences{}}},
      {"quit", TrayCommand{TrayCommand::Quit{}}},
      {"preset:abc", TrayCommand{TrayCommand::RunPreset{"abc"}}},
      {"preset:", TrayCommand{TrayCommand::RunPreset{""}}},
      {"presets", std::nullopt},
      {"Show", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, command] : cases) EXPECT_EQ(TrayCommand::parse(id), command) << id;
}

TEST(TrayCommand, ClosingKeepsTheProgramOnlyWithATrayInBackgroundMode) {
  EXPECT_TRUE(vantelorix::background::keep_running_after_close(true, true));
  EXPECT_FALSE(vantelorix::background::keep_running_after_close(true, false));
  EXPECT_FALSE(vantelorix::background::keep_running_after_close(false, true));
  EXPECT_FALSE(vantelorix::background::keep_running_after_close(false, false));
}

TEST(TrayCommand, IconPictureIsTheAppPictureAt32) {
  vx_platform::tray::IconPixels icon = vantelorix::background::tray_icon_pixels();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.rgba.size(), 32u * 32 * 4);
  // Rows of 32 pixels, four bytes each: (5, 16) starts at byte (16 * 32 + 5) * 4 = 2068.
  auto at = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  // Byte 3 is alpha: the corner is fully transparent.
  EXPECT_EQ(at(0, 0)[3], 0);
  EXPECT_EQ(at(16, 16)[0], 255);  // the white dot
  EXPECT_EQ(at(16, 16)[1], 255);
  EXPECT_EQ(at(5, 16)[0], 0xE2);
}

}  // namespace
