/*
 * Starts other programs on the user's behalf and reports early failures to the caller, later ones
 * to the log. Programs are looked up on PATH and then run by a detached thread, which waits for
 * the child through process::run. Showing a file first asks the file manager over the session bus
 * and falls back to opening the folder by the same detached route.
 */
#include "platform/open.hpp"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "platform/dbus.hpp"

namespace vx_platform::open {
namespace {

constexpr std::string_view kLogTarget = "vx_platform::open";

// An unset PATH counts as an empty one, so the result is the "not on PATH" failure and no null
// pointer reaches the string view.
vx::Result<std::filesystem::path> on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::optional<std::filesystem::path> found =
      process::find_in(process::path_folders(path != nullptr ? path : ""), name);
  if (!found) return vx::fail("{} is not on PATH", name);
  return *found;
}

}  // namespace

vx::Result<void> start_detached(process::Command command) {
  if (::access(command.program.c_str(), X_OK) != 0)
    return vx::fail("{}: {}", command.program.string(), vx::errno_text(errno));
  // The thread outlives this call, so it owns the command by move. What fails from here on can no
  // longer reach the caller and is only logged: a failed start as a warning, an unsuccessful end
  // as a debug line.
  std::thread([command = std::move(command)] {
    vx::panic::prepare_thread();
    pthread_setname_np(pthread_self(), "vx-child-wait");
    vx::Result<process::Finished> finished = process::run(command);
    if (!finished) {
      vx::log::warn(kLogTarget, "starting {}: {}", command.program.string(), finished.error());
    } else if (!finished->success()) {
      vx::log::debug(kLogTarget, "{} ended with {}", command.program.string(),
                     process::status_text(*finished));
    }
  }).detach();
  return {};
}

vx::Result<void> open_with_default(std::string_view path_or_url) {
  std::filesystem::path program = VX_TRY(on_path("xdg-open"));
  std::string arg(path_or_url);
  if (arg.starts_with('-')) arg = "./" + arg;
  return start_detached({.program = program, .args = {std::move(arg)}});
}

vx::Result<void> reveal(const std::filesystem::path& path) {
  // g_filename_to_uri accepts only absolute paths, and the normal form also gives the fallback
  // below a proper parent folder.
  std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
  constexpr const char* kFileManager = "org.freedesktop.FileManager1";
  if (vx::Result<dbus::SessionBus> bus = dbus::SessionBus::open();
      bus && bus->name_has_owner(kFileManager)) {
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (uri != nullptr) {
      // The "^as" format reads a null-terminated array of strings, hence the closing nullptr. It
      // copies them into the variant, so the URI can be freed after the call.
      const gchar* uris[] = {uri, nullptr};
      vx::Result<dbus::Variant> shown =
          bus->call({kFileManager, "/org/freedesktop/FileManager1", kFileManager, "ShowItems"},
                    g_variant_new("(^ass)", uris, ""), std::chrono::seconds(3));
      g_free(uri);
      if (shown) return {};
      vx::log::warn(kLogTarget, "showing {} in the file manager: {}", absolute.string(),
                    shown.error());
    }
  }
  // Reached when the bus, the name's owner, the URI or the call itself failed; for /a/b.txt this
  // opens /a.
  return open_with_default(absolute.parent_path().string());
}

vx::Result<std::filesystem::path> own_executable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return vx::fail("/proc/self/exe: {}", ec.message());
  return exe;
}

}  // namespace vx_platform::open
