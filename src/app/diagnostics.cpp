/*
 * Sets up logging once at start: the filter and colour choice come from the environment, the file
 * from the configuration folder. Each way in which opening the file can fail yields an empty
 * optional, which is passed to the logger as it is, so start-up goes on.
 */
#include "app/diagnostics.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/error.hpp"
#include "base/fd.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "settings/settings.hpp"

namespace vantelorix::diagnostics {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::diagnostics";

// The log file, only when it is a regular file of this user: a link or another user's file
// planted in its place is not written to. Opening does not wait on a FIFO.
std::optional<vx::UniqueFd> open_log_file() {
  std::filesystem::path dir = settings::config_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::nullopt;
  vx::UniqueFd fd(
      ::open((dir / kLogFileName).c_str(),
             O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
             vx::fs::kPrivateFileMode));
  if (!fd) return std::nullopt;
  struct stat st {};
  // The checks are made on the open descriptor and not on the path, so they hold for the very file
  // that will be written, even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  // `F_SETFL` replaces the status flags, so this drops `O_NONBLOCK`, needed only for the opening,
  // and must name `O_APPEND` again to keep it.
  if (::fcntl(fd.get(), F_SETFL, O_APPEND) != 0) return std::nullopt;
  return fd;
}

}  // namespace

std::string executable_path_text() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "Err(" + ec.message() + ")";
  std::string out = "Ok(\"";
  for (char c : exe.string()) {
    // Backslashes and quotes are escaped, so that /a"b is shown as Ok("/a\"b").
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

void init_logging() {
  const char* filter_text = std::getenv(kLogFilterVar);
  vx::log::Filter filter =
      filter_text ? vx::log::Filter::parse(filter_text) : vx::log::Filter::default_filter();
  const char* color_text = std::getenv(kLogColorVar);
  vx::log::ColorChoice color = vx::log::parse_color_choice(color_text ? color_text : "");
  // Read now, because the next line moves the filter away.
  bool info_passes = filter.max_level() >= vx::log::Level::info;
  vx::log::install(std::move(filter), color, open_log_file());
  vx::panic::install_hook();
  if (info_passes) {
    vx::log::info(kLogTarget, "starting process {}: {}", ::getpid(), executable_path_text());
  }
}

}  // namespace vantelorix::diagnostics
