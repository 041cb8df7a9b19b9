#include "settings/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/folders.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/library.hpp"
#include "settings/settings_json.hpp"

namespace vantelorix::settings {
namespace {

using vx_core::Color;
using vx_core::Tool;

constexpr std::string_view kLogTarget = "vantelorix::settings";
// Far above any real settings file (thousands of presets are a few megabytes).
constexpr std::uint64_t kMaxFileSize = std::uint64_t{256} << 20;

// The toolbar that the first releases wrote; it gives way to the default one on migration.
constexpr Tool kOldToolbar[] = {Tool::arrow,   Tool::text,      Tool::callout, Tool::shape,
                                Tool::stamp,   Tool::step,      Tool::blur,    Tool::highlighter,
                                Tool::magnify, Tool::selection, Tool::crop,    Tool::simplify};

// A path as log text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  std::string_view rest = path.native();
  std::string out;
  while (!rest.empty()) {
    const std::size_t n = vx::utf8::sequence_length(rest);
    if (n == 0) {
      out += "\uFFFD";
      rest.remove_prefix(1);
    } else {
      out.append(rest.substr(0, n));
      rest.remove_prefix(n);
    }
  }
  return out;
}

void report_unreadable(const std::filesystem::path& path, const std::string& error) {
  auto aside = vx::fs::keep_aside(path);
  if (aside) {
    vx::log::error(kLogTarget, "settings at {} unreadable ({}); kept as {}; using defaults",
                   path_text(path), error, path_text(*aside));
  } else {
    vx::log::error(kLogTarget,
                   "settings at {} unreadable ({}); could not keep it aside ({}); using defaults",
                   path_text(path), error, aside.error().display());
  }
}

void repair(Settings& s) {
  if (s.presets.empty()) s.presets = default_presets();
  if (s.toolbar.empty()) s.toolbar = default_toolbar();
  for (auto& [tool, styles] : builtin_quick_styles(vx_core::tool::all())) {
    s.quick_styles.try_emplace(tool, std::move(styles));
  }
  if (s.themes.empty()) s.themes = vx_core::Theme::defaults();
  if (s.my_colors.empty()) s.my_colors = default_colors();
  // Zero days would delete the whole library at the next start; a stored 0 means "off".
  if (s.autodelete_days == 0u) s.autodelete_days.reset();
  if (s.layout_version == 0) {
    s.show_properties = false;
    if (std::ranges::equal(s.toolbar, kOldToolbar)) s.toolbar = default_toolbar();
  }
  s.layout_version = 1;
}

// Components of a path that decide equality: doubled and trailing separators and "." do not
// count (a leading "." does, as in "./a").
std::vector<std::string_view> components(const std::filesystem::path& p) {
  std::vector<std::string_view> out;
  std::string_view text = p.native();
  bool first = true;
  if (text.starts_with('/')) {
    out.push_back("/");
    first = false;
  }
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    const std::string_view part = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    if (!part.empty() && (part != "." || first)) out.push_back(part);
    if (!part.empty()) first = false;
  }
  return out;
}

}  // namespace

std::vector<Tool> default_toolbar() {
  return {Tool::arrow, Tool::shape,       Tool::text, Tool::callout, Tool::step,
          Tool::blur,  Tool::highlighter, Tool::crop, Tool::pen};
}

std::vector<Color> default_colors() {
  std::vector<Color> out;
  for (std::uint32_t v :
       {0xEF3B2Du, 0xF58B1Fu, 0xFFE12Bu, 0x2EB84Fu, 0x00A7A7u, 0x1F7AEBu, 0x8E44D8u, 0xE91E8Cu,
        0xFFFFFFu, 0xD9D9D9u, 0x808080u, 0x2B2B2Bu, 0x000000u, 0x7A4A21u, 0xFFF4B3u, 0xC7E3FFu}) {
    out.push_back(Color::hex(v));
  }
  return out;
}

std::map<Tool, std::vector<vx_core::QuickStyle>> builtin_quick_styles(std::span<const Tool> tools) {
  std::map<Tool, std::vector<vx_core::QuickStyle>> out;
  for (auto& [tool, styles] :
       vx_core::QuickStyle::builtin_entries(tools, vx_core::quick_style_palette())) {
    out.insert_or_assign(tool, std::move(styles));
  }
  return out;
}

Settings Settings::defaults() {
  Settings s;
  s.library_root = vx_core::library::default_root();
  s.toolbar = default_toolbar();
  s.presets = default_presets();
  s.quick_styles = builtin_quick_styles(vx_core::tool::all());
  s.themes = vx_core::Theme::defaults();
  s.my_colors = default_colors();
  return s;
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() || components(a) == components(b);
}

void remove_recent_file(std::vector<std::filesystem::path>& files,
                        const std::filesystem::path& path) {
  std::erase_if(files, [&](const std::filesystem::path& p) { return paths_equal(p, path); });
}

void Settings::add_recent_file(std::filesystem::path path) {
  remove_recent_file(recent_files, path);
  recent_files.insert(recent_files.begin(), std::move(path));
  if (recent_files.size() > kMaxRecentFiles) recent_files.resize(kMaxRecentFiles);
}

void Settings::set_current_style(Tool tool, vx_core::Object object) {
  current_styles.insert_or_assign(tool, std::move(object));
}

std::optional<vx_core::Object> Settings::current_style(Tool tool) const {
  if (auto it = current_styles.find(tool); it != current_styles.end()) return it->second;
  return vx_core::object_kind::default_for_tool(tool);
}

std::filesystem::path config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "vantelorix";
  }
  if (auto home = vx::folders::home_dir()) return *home / ".config" / "vantelorix";
  // Without a home folder the settings and the log go to our private temporary folder, never
  // to a fixed name in the shared one, where another user could plant a link.
  if (auto temp = vx::folders::private_temp_dir()) return *temp / "config";
  return {};
}

std::filesystem::path settings_path() {
  if (const char* value = std::getenv("VANTELORIX_SETTINGS");
      value != nullptr && vx::utf8::valid(value)) {
    return value;
  }
  std::filesystem::path dir = config_dir();
  if (dir.empty()) return {};
  return dir / "settings.json";
}

Settings load() {
  const std::filesystem::path path = settings_path();
  if (path.empty()) return Settings::defaults();
  // The cap keeps a file of absurd size, a pipe or a device from stalling the start-up.
  auto bytes = vx::fs::read_file(path, kMaxFileSize);
  if (!bytes) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
      return Settings::defaults();
    }
    // A folder is left alone: it is nothing a save could replace, and renaming it would move
    // whatever the user keeps in it.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      vx::log::error(kLogTarget, "settings at {} is a folder; using defaults", path_text(path));
      return Settings::defaults();
    }
    report_unreadable(path, bytes.error().message());
    return Settings::defaults();
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto settings = settings_json::parse_settings(text);
  if (!settings) {
    report_unreadable(path, settings.error().display());
    return Settings::defaults();
  }
  repair(*settings);
  return std::move(settings).value();
}

void save(const Settings& settings) {
  const std::filesystem::path path = settings_path();
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  auto text = settings_json::settings_to_text(settings);
  if (!text) {
    vx::log::error(kLogTarget, "settings serialize: {}", text.error().display());
    return;
  }
  if (!vx::fs::write_atomic(path, *text, vx::fs::kPrivateFileMode)) {
    vx::log::error(kLogTarget, "could not save settings to {}", path_text(path));
  }
}

}  // namespace vantelorix::settings
