/*
 * Shows a tray icon with a menu, making its GTK and indicator calls on the GTK thread through
 * gtk_loop::run_sync, which the caller waits for. Creation checks the pixels and the tray host,
 * starts the loop, writes the icon as a PNG and points a new indicator at that file by name and
 * folder. State holds the indicator, the file's path and the callback until the TrayIcon goes. The
 * callback is shared with the menu items, so replacing a menu needs no new one.
 */
#include "platform/tray.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "base/uuid.hpp"
#include "platform/dbus.hpp"
#include "platform/gtk_loop.hpp"
#include "platform/x11/display.hpp"

namespace vx_platform::tray {
namespace {

// What one menu item's activate signal carries.
struct ItemData {
  std::string id;
  // Shared with State and the other items, so a click can still be delivered while an older menu
  // is being torn down.
  std::shared_ptr<const ActivateFn> on_activate;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const ItemData* item = static_cast<const ItemData*>(data);
  (*item->on_activate)(item->id);
}

// The signal owns its ItemData: it goes with the menu item.
void free_item_data(gpointer data, GClosure*) {
  // GLib calls this once the closure is finished with; the pointer was released from a unique_ptr
  // in build_menu and is taken back here to be deleted.
  std::unique_ptr<ItemData> owned(static_cast<ItemData*>(data));
}

// Runs on the GTK thread.
GtkWidget* build_menu(const std::vector<MenuItem>& items,
                      const std::shared_ptr<const ActivateFn>& on_activate) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuItem& item : items) {
    GtkWidget* widget = nullptr;
    if (item.is_separator()) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(item.label.c_str());
      // The release passes ownership to the signal connection, whose destroy notifier is
      // free_item_data. Separators connect nothing and so carry no data.
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                            std::make_unique<ItemData>(item.id, on_activate).release(),
                            free_item_data, static_cast<GConnectFlags>(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  // GTK widgets start hidden; without this the items would not appear.
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

bool host_available() {
  if (vx::Result<dbus::SessionBus> bus = dbus::SessionBus::open();
      bus && bus->name_has_owner("org.kde.StatusNotifierWatcher"))
    return true;
  // Reached also when the session bus cannot be opened, so an X tray alone is enough.
  vx::Result<x11::Connection> x = x11::Connection::open();
  if (!x) return false;
  std::uint32_t selection = x->atom("_NET_SYSTEM_TRAY_S0", true);
  return selection != 0 && XGetSelectionOwner(x->display(), selection) != None;
}

// Destruction drops the indicator first, on the GTK thread, and only then removes the file the
// icon is loaded from. It also cleans up after a create that failed half-way, hence the checks for
// a null indicator and an empty path.
struct TrayIcon::State {
  AppIndicator* indicator = nullptr;
  std::shared_ptr<const ActivateFn> on_activate;
  std::filesystem::path icon_file;
  ~State() {
    if (indicator != nullptr) {
      gtk_loop::run_sync([this] { g_object_unref(indicator); });
    }
    if (!icon_file.empty()) ::unlink(icon_file.c_str());
  }
};

TrayIcon::TrayIcon(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete State to delete
// it.
TrayIcon::TrayIcon(TrayIcon&&) noexcept = default;
TrayIcon& TrayIcon::operator=(TrayIcon&&) noexcept = default;
TrayIcon::~TrayIcon() = default;

vx::Result<TrayIcon> TrayIcon::create(const IconPixels& icon, const std::string& tooltip,
                                      const std::vector<MenuItem>& menu, ActivateFn on_activate,
                                      const std::filesystem::path& icon_folder) {
  // Four bytes per pixel: a 32x32 icon must bring exactly 4096 bytes. The cap of 1024 a side also
  // keeps the int casts and the row copies below in range.
  if (icon.width == 0 || icon.height == 0 || icon.width > 1024 || icon.height > 1024 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return vx::fail("the tray icon's pixels do not match its size");
  if (!host_available())
    return vx::fail(
        "no tray host: nothing owns org.kde.StatusNotifierWatcher or _NET_SYSTEM_TRAY_S0");
  VX_TRY_VOID(gtk_loop::start());
  auto state = std::make_unique<State>();
  state->on_activate = std::make_shared<const ActivateFn>(std::move(on_activate));
  // A fresh name for each icon keeps several of them apart in the same folder and lets the
  // exclusive open below succeed.
  const std::string icon_name = "vantelorix-tray-" + vx::uuid_v4_hex();
  state->icon_file = icon_folder / (icon_name + ".png");
  vx::Result<void> result;
  // Capturing by reference is sound because run_sync returns only after the lambda has run. A
  // return inside leaves just the lambda, so failures travel out through `result`.
  gtk_loop::run_sync([&] {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                       static_cast<int>(icon.height));
    if (pixbuf == nullptr) {
      result = vx::fail("no memory for the tray icon");
      return;
    }
    const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const std::size_t row = std::size_t{icon.width} * 4;
    // Copied row by row because the pixbuf chooses its own stride, which may exceed width * 4,
    // while the source rows are packed.
    for (std::uint32_t y = 0; y < icon.height; ++y)
      std::memcpy(gdk_pixbuf_get_pixels(pixbuf) + stride * y, icon.rgba.data() + row * y, row);
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* error = nullptr;
    gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!encoded) {
      result = vx::fail("encoding the tray icon: {}", error != nullptr ? error->message : "?");
      if (error != nullptr) g_error_free(error);
      // No file was made yet, so State must have nothing to unlink.
      state->icon_file.clear();
      return;
    }
    // O_EXCL and O_NOFOLLOW make the open fail on an existing file or link instead of writing
    // through it.
    int fd = ::open(state->icon_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    bool written = fd >= 0 && ::write(fd, png, png_size) == static_cast<ssize_t>(png_size);
    // Saved before close and g_free, either of which may change errno.
    int err = errno;
    if (fd >= 0) ::close(fd);
    g_free(png);
    if (!written) {
      result =
          vx::fail("writing the tray icon {}: {}", state->icon_file.string(), vx::errno_text(err));
      // When the open failed, whatever has that path is not ours and must stay. After a failed
      // write the path is kept, so State removes the partial file.
      if (fd < 0) state->icon_file.clear();
      return;
    }
    // The icon is given by name without ".png", with its folder as the search path.
    state->indicator =
        app_indicator_new_with_path("vantelorix", icon_name.c_str(),
                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
    if (state->indicator == nullptr) {
      result = vx::fail("the tray icon cannot be created");
      return;
    }
    app_indicator_set_title(state->indicator, tooltip.c_str());
    app_indicator_set_menu(state->indicator, GTK_MENU(build_menu(menu, state->on_activate)));
    // A new indicator is passive, which hosts do not show, so it is activated last, with title and
    // menu in place.
    app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_ACTIVE);
  });
  VX_TRY_VOID(std::move(result));
  return TrayIcon(std::move(state));
}

void TrayIcon::set_menu(const std::vector<MenuItem>& menu) {
  State& s = *state_;
  gtk_loop::run_sync(
      [&] { app_indicator_set_menu(s.indicator, GTK_MENU(build_menu(menu, s.on_activate))); });
}

}  // namespace vx_platform::tray
