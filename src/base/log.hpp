#pragma once
// The process-wide logger: levels, per-target filter, one record per line.
//
// A record line is "[" UTC-time " " LEVEL(padded to 5) " " target "] " message, with every line
// break of the message followed by four spaces. Targets are module paths ("vx_core::library").

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"

namespace vx::log {

// Most to least severe; `off` lets nothing through.
enum class Level : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

// A comma-separated list of directives: "level", "target.prefix" or "target.prefix=level".
class Filter {
 public:
  static Filter parse(std::string_view text);
  // info for everything, the renderer's GPU-library targets held at warn.
  static Filter default_filter();

  bool enabled(Level level, std::string_view target) const;
  // The least severe level any directive admits.
  Level max_level() const;

 private:
  struct Directive {
    std::string target;  // empty: the bare level directive
    Level level;
  };
  std::vector<Directive> directives_;
};

// The two targets of the GPU library and its shader translator, which nothing of ours uses.
inline constexpr std::string_view kGpuTarget = "opengl";
inline constexpr std::string_view kShaderTarget = "glsl";

enum class ColorChoice { automatic, always, never };
ColorChoice parse_color_choice(std::string_view text);

// Formats one record, ending in "\n".
std::string format_record(std::chrono::system_clock::time_point when, Level level,
                          std::string_view target, std::string_view message, bool color);

// The start of a record, "[" time " " LEVEL " " target "] ", for `unix_seconds`, into `out`.
// Returns its length, or 0 when `out` is too small. Async-signal-safe: no allocation, no
// lock, no time-zone or locale call.
std::size_t format_record_head(char* out, std::size_t size, std::int64_t unix_seconds, Level level,
                               std::string_view target, bool color) noexcept;

// The target of the panic hook's records.
inline constexpr std::string_view kPanicTarget = "vantelorix::diagnostics";

// What the panic hook writes through. It may run on a thread that holds the logger's lock
// (a fault inside the logger), so it reads these without one and writes with write(2) alone.
struct CrashSink {
  int file = -1;         // the log file's descriptor, or -1
  bool color = false;    // whether records are coloured
  bool enabled = false;  // whether error records of kPanicTarget pass the filter
};
CrashSink crash_sink() noexcept;

// Installs the process-wide logger. With a log file, records go to the file and then to
// standard error; without one, to standard error only. May be called again (tests do).
void install(Filter filter, ColorChoice color, std::optional<UniqueFd> file);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target))
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::debug, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::trace, target, f, std::forward<Args>(a)...);
}

}  // namespace vx::log
