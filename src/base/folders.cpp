/*
 * Finds the user's folders from the environment, the password database and user-dirs.dirs.
 * user_dir runs the others as a chain: home_dir gives the base, config_home places the
 * configuration folder, fs::read_file loads the file under a size bound, and user_dirs_value
 * extracts the raw value, which user_dir then expands. A miss at any of these steps except
 * config_home, which has a default, ends in nullopt. private_temp_dir needs no home folder and
 * reports failure as an error instead.
 */
#include "base/folders.hpp"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fs.hpp"

namespace vx::folders {
namespace {

// user-dirs.dirs is a few lines; anything far larger is not one.
constexpr std::uint64_t kMaxUserDirsSize = 1 << 20;

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path config_home(const std::filesystem::path& home) {
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return *xdg;
  return home / ".config";
}

}  // namespace

std::optional<std::string> user_dirs_value(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline `end` is npos, and npos + 1 would wrap to 0 and yield the same text
    // forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    // The quote must follow the key at once, so a longer name that merely begins with the key is
    // skipped.
    if (!line.starts_with("=\"")) continue;
    line.remove_prefix(2);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // The character after a backslash is taken literally, so an escaped quote does not end the
      // value.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value.push_back(line[i]);
    }
    if (closed) found = std::move(value);
  }
  return found;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    // pw_dir points into `buf`, so the path must be built before this function returns.
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_dir(std::string_view key) {
  const auto home = home_dir();
  if (!home) return std::nullopt;
  const auto bytes = fs::read_file(config_home(*home) / "user-dirs.dirs", kMaxUserDirsSize);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const auto value = user_dirs_value(text, key);
  if (!value) return std::nullopt;
  std::filesystem::path dir;
  if (value->starts_with("$HOME/")) {
    // Six characters cover "$HOME/" with its slash: "$HOME/Pictures" under /home/u gives
    // /home/u/Pictures. Were the slash kept, the right side would be absolute and replace the home
    // path.
    dir = *home / value->substr(6);
  } else if (value->starts_with('/')) {
    dir = *value;
  } else {
    return std::nullopt;
  }
  // A known folder set to the home folder itself is how a folder is switched off.
  if (dir.lexically_normal() == home->lexically_normal() ||
      dir.lexically_normal() == (*home / "").lexically_normal()) {
    // Normalizing keeps a trailing slash, so "$HOME/" becomes "/home/u/" and matches only the
    // second comparison.
    return std::nullopt;
  }
  return dir;
}

Result<std::filesystem::path> private_temp_dir() {
  std::filesystem::path dir;
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) {
    dir = *runtime / "vantelorix";
  } else {
    dir = absolute_env("TMPDIR").value_or("/tmp") / ("vantelorix-" + std::to_string(::getuid()));
  }
  VX_TRY_VOID(fs::ensure_private_dir(dir));
  return dir;
}

}  // namespace vx::folders
