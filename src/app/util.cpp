/*
 * Free functions that keep no state between calls. The ones that open, reveal or restart hand the
 * work to the platform layer and differ in how a failure travels: open_path logs it, the others
 * return it. Temporary names are built from app_temp_dir and hyphenated_uuid in temp_file. Path
 * comparison and program names share one splitter, components, so both treat the two separators
 * alike. The error_context functions take an error over and return it with one more line of
 * context.
 */
#include "app/util.hpp"

#include <fmt/format.h>

#include "base/folders.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "platform/open.hpp"

namespace vantelorix::util {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::util";

// Splits at either separator and drops empty pieces, so "/a//b/" gives "/", "a", "b". The views
// point into `path`, which must outlive the result.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  // The leading separator is kept as a part of its own; without it "/a" and "a" would compare
  // equal in paths_equal.
  if (!path.empty() && separator(path.front())) parts.push_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && separator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !separator(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

}  // namespace

void open_path(std::string_view path_or_url) {
  if (vx::Result<void> opened = vx_platform::open::open_with_default(path_or_url); !opened)
    vx::log::error(kLogTarget, "open {}: {}", path_or_url, opened.error());
}

vx::Status reveal_file(const std::filesystem::path& path) {
  return vx_platform::open::reveal(path);
}

vx::Status restart_program() {
  std::filesystem::path exe = VX_TRY(vx_platform::open::own_executable());
  return vx_platform::open::start_detached({.program = exe});
}

vx::Result<std::filesystem::path> app_temp_dir() {
  return vx::folders::private_temp_dir();
}

std::string hyphenated_uuid() {
  std::string hex = vx::uuid_v4_hex();
  // The offsets count on 32 hex digits: 8, 4, 4 and 4, then the last 12 from offset 20.
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

vx::Result<std::filesystem::path> temp_file(std::string_view extension) {
  std::filesystem::path folder = VX_TRY(app_temp_dir());
  // The dot is added here, so `extension` comes without one.
  return folder / fmt::format("{}.{}", hyphenated_uuid(), extension);
}

std::string format_size(std::uint64_t n) {
  constexpr std::uint64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
  // The unit is picked before rounding: 1536 gives "1.5 KB", while 1048575, one byte short of kMb,
  // still prints as "1024.0 KB".
  if (n < kKb) return fmt::format("{} B", n);
  if (n < kMb) return fmt::format("{:.1f} KB", static_cast<double>(n) / kKb);
  if (n < kGb) return fmt::format("{:.1f} MB", static_cast<double>(n) / kMb);
  return fmt::format("{:.2f} GB", static_cast<double>(n) / kGb);
}

std::string app_display_name(std::string_view program_path) {
  std::vector<std::string_view> parts = components(program_path);
  std::string_view name = program_path;
  // When the last part is a separator or a dot name, the whole path is kept. ".app" is stripped
  // before ".exe", so "x.exe.app" gives "x" but "x.app.exe" gives "x.app".
  if (!parts.empty() && parts.back() != "/" && parts.back() != "." && parts.back() != "..")
    name = parts.back();
  while (name.ends_with(".app")) name.remove_suffix(4);
  while (name.ends_with(".exe")) name.remove_suffix(4);
  return std::string(name);
}

bool contains_dot(std::string_view text) {
  return text.find('.') != std::string_view::npos;
}

std::uint32_t premultiply(std::uint32_t color) {
  const std::uint32_t a = color >> 24;
  if (a == 0) return 0;
  if (a == 255) return color;
  std::uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t v = (color >> shift) & 0xFF;
    // Divides by 255 with rounding, using shifts alone: v = 200 and a = 128 give t = 25728, then
    // (25728 + 100) >> 8 = 100, where 25600 / 255 is about 100.4.
    const std::uint32_t t = v * a + 128;
    out |= ((t + (t >> 8)) >> 8) << shift;
  }
  return out;
}

void remove_from_list(std::vector<std::string>& list, std::string_view value) {
  std::erase(list, value);
}

bool paths_equal(std::string_view a, std::string_view b) {
  return components(a) == components(b);
}

namespace error_context {

vx::Error opening(vx::Error cause, const std::filesystem::path& path) {
  return std::move(cause).add_context(fmt::format("opening {}", path.string()));
}
vx::Error opening_export(vx::Error cause, const std::filesystem::path& path) {
  return std::move(cause).add_context(fmt::format("opening {}", path.string()));
}
vx::Error replacing(vx::Error cause, const std::filesystem::path& path) {
  return std::move(cause).add_context(fmt::format("replacing {}", path.string()));
}
vx::Error starting(vx::Error cause, std::string_view program) {
  return std::move(cause).add_context(fmt::format("starting {}", program));
}
vx::Error starting_helper(vx::Error cause, const std::filesystem::path& executable) {
  return std::move(cause).add_context(
      fmt::format("starting the capture helper ({})", executable.string()));
}
vx::Error model_dir(vx::Error cause, const std::filesystem::path& folder) {
  return std::move(cause).add_context(
      fmt::format("cannot create OCR model directory {}", folder.string()));
}

}  // namespace error_context

}  // namespace vantelorix::util
