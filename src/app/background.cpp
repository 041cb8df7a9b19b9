/*
 * Puts the application in the system tray and turns clicks on its menu into application actions.
 * Menu and clicks are tied together by id strings: each entry is built with one, and the
 * activation callback parses it back into a command and sends it through a channel. Commands taken
 * from that channel are translated into actions in a separate step, which also reports whether the
 * main window has to be shown.
 */
#include "app/background.hpp"

#include <algorithm>

#include "app/actions/action.hpp"
#include "app/cli.hpp"
#include "base/folders.hpp"
#include "core/raster.hpp"
#include "core/render/stamps.hpp"

namespace vantelorix::background {
namespace {

// Presets past this count get no entry: of 20, the first 15 are listed.
constexpr std::size_t kMenuPresets = 15;

}  // namespace

std::optional<TrayCommand> TrayCommand::parse(std::string_view id) {
  if (id == "show") return TrayCommand{Show{}};
  if (id == "capture-window") return TrayCommand{CaptureWindow{}};
  if (id == "preferences") return TrayCommand{Preferences{}};
  if (id == "quit") return TrayCommand{Quit{}};
  // The prefix is 7 characters long, so "preset:ab" gives the id "ab". Whether such a preset
  // exists is not checked here.
  if (id.starts_with("preset:")) return TrayCommand{RunPreset{std::string(id.substr(7))}};
  return std::nullopt;
}

std::vector<vx_platform::tray::MenuItem> tray_menu(
    const std::vector<settings::CapturePreset>& presets) {
  using vx_platform::tray::MenuItem;
  std::vector<MenuItem> menu = {{"show", "Open Vantelorix"}, MenuItem::separator()};
  for (std::size_t i = 0; i < std::min(presets.size(), kMenuPresets); ++i) {
    const settings::CapturePreset& p = presets[i];
    // The entry carries the preset's id, not its position, so a click still names the right preset
    // after the list is reordered.
    menu.push_back({"preset:" + p.id, p.hotkey ? p.name + "    " + *p.hotkey : p.name});
  }
  menu.push_back(MenuItem::separator());
  menu.push_back({"capture-window", "Capture Window\u2026"});
  menu.push_back({"preferences", "Preferences\u2026"});
  menu.push_back(MenuItem::separator());
  menu.push_back({"quit", "Quit Vantelorix"});
  return menu;
}

vx_platform::tray::IconPixels tray_icon_pixels() {
  std::optional<vx_core::Pixmap> pixmap = vx_core::render::render_svg(cli::icon_svg(), 32, 32);
  // A failed drawing gives 32 * 32 * 4 = 4096 zero bytes instead of an error, so the tray can
  // still be created.
  if (!pixmap) return {32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  vx_core::RgbaImage image = vx_core::raster::pixmap_to_image(*pixmap);
  return {image.width(), image.height(), {image.bytes().begin(), image.bytes().end()}};
}

vx::Result<Tray> create_tray(std::function<void()> wake,
                             const std::vector<settings::CapturePreset>& presets) {
  auto [sender, receiver] = vx::channel<TrayCommand>();
  receiver.set_wake(std::move(wake));
  // The callback keeps its own copy of the sender, as the local one ends with this function.
  // Unknown ids are dropped.
  auto on_activate = [sender](const std::string& id) {
    if (std::optional<TrayCommand> command = TrayCommand::parse(id)) sender.send(*command);
  };
  std::filesystem::path folder = VX_TRY(vx::folders::private_temp_dir());
  vx_platform::tray::TrayIcon icon = VX_TRY(vx_platform::tray::TrayIcon::create(
      tray_icon_pixels(), "Vantelorix", tray_menu(presets), std::move(on_activate), folder));
  return Tray{std::move(receiver), std::move(icon)};
}

void update_tray_menu(Tray& tray, const std::vector<settings::CapturePreset>& presets) {
  tray.icon.set_menu(tray_menu(presets));
}

bool keep_running_after_close(bool run_in_background, bool has_tray) {
  // Without a tray icon, its menu could not bring the hidden window back.
  return run_in_background && has_tray;
}

// Appends actions in command order. A preset run followed by Quit adds two actions and returns
// false.
bool tray_actions(std::vector<TrayCommand> commands, std::vector<Action>& actions) {
  bool show = false;
  for (TrayCommand& command : commands) {
    std::visit(
        [&](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, TrayCommand::Show>) {
            show = true;
          } else if constexpr (std::is_same_v<T, TrayCommand::RunPreset>) {
            actions.emplace_back(action::CapturePresetById{std::move(c.id)});
          } else if constexpr (std::is_same_v<T, TrayCommand::CaptureWindow>) {
            show = true;
            actions.emplace_back(action::ShowCaptureWindow{});
          } else if constexpr (std::is_same_v<T, TrayCommand::Preferences>) {
            show = true;
            actions.emplace_back(action::Preferences{});
          } else {
            actions.emplace_back(action::Quit{});
          }
        },
        command.value);
  }
  return show;
}

}  // namespace vantelorix::background
