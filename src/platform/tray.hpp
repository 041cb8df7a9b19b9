#pragma once
// The tray icon and its menu, as a StatusNotifierItem with a D-Bus menu (through the
// appindicator library on the GTK thread). Menu clicks reach the activate callback on the GTK
// thread; it must only pass them on.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vx_platform::tray {

// A menu entry; an empty id and label make a separator.
struct MenuItem {
  std::string id;
  std::string label;
  static MenuItem separator() { return {}; }
  bool is_separator() const { return id.empty() && label.empty(); }
};

// Straight RGBA, rows packed tightly.
struct IconPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

using ActivateFn = std::function<void(const std::string& id)>;

// Whether anything shows tray icons: an owner of org.kde.StatusNotifierWatcher on the session
// bus, or of the X selection _NET_SYSTEM_TRAY_S0.
bool host_available();

class TrayIcon {
 public:
  // The icon is written as a PNG into `icon_folder` (a private folder of ours) for the tray
  // host to load, and removed with the TrayIcon.
  static vx::Result<TrayIcon> create(const IconPixels& icon, const std::string& tooltip,
                                     const std::vector<MenuItem>& menu, ActivateFn on_activate,
                                     const std::filesystem::path& icon_folder);
  TrayIcon(TrayIcon&&) noexcept;
  TrayIcon& operator=(TrayIcon&&) noexcept;
  // Removes the icon from the tray.
  ~TrayIcon();

  // Replaces the menu.
  void set_menu(const std::vector<MenuItem>& menu);

 private:
  struct State;
  explicit TrayIcon(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vx_platform::tray
