#include "base/log.hpp"

#include <unistd.h>
#include <atomic>
#include <ctime>
#include <mutex>

namespace vx::log {
namespace {

std::optional<Level> parse_level(std::string_view text) {
  auto eq = [&](std::string_view name) {
    if (text.size() != name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[i]) return false;
    }
    return true;
  };
  if (eq("off")) return Level::off;
  if (eq("error")) return Level::error;
  if (eq("warn")) return Level::warn;
  if (eq("info")) return Level::info;
  if (eq("debug")) return Level::debug;
  if (eq("trace")) return Level::trace;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view level_color(Level level) {
  switch (level) {
    case Level::error:
      return "\x1b[31m";
    case Level::warn:
      return "\x1b[33m";
    case Level::info:
      return "\x1b[32m";
    case Level::debug:
      return "\x1b[34m";
    case Level::trace:
      return "\x1b[35m";
    case Level::off:
      break;
  }
  return "";
}

struct Logger {
  std::mutex mutex;
  Filter filter = Filter::parse("off");
  bool color = false;
  std::optional<UniqueFd> file;
  std::atomic<Level> max_level{Level::off};
};

Logger& logger() {
  static Logger instance;
  return instance;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
    case Level::off:
      break;
  }
  return "OFF";
}

Filter Filter::parse(std::string_view text) {
  Filter f;
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(item)) {
          f.directives_.push_back({"", *level});
        } else {
          f.directives_.push_back({std::string(item), Level::trace});
        }
      } else if (auto level = parse_level(trim(item.substr(eq + 1)))) {
        // A directive whose level does not parse is ignored.
        f.directives_.push_back({std::string(trim(item.substr(0, eq))), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return f;
}

Filter Filter::default_filter() {
  return parse(fmt::format("info,{}=warn,{}=warn", kGpuTarget, kShaderTarget));
}

bool Filter::enabled(Level level, std::string_view target) const {
  if (level == Level::off) return false;
  const Directive* best = nullptr;
  const Directive* bare = nullptr;
  for (const Directive& d : directives_) {
    if (d.target.empty()) {
      bare = &d;  // the last bare level wins
    } else if (target.starts_with(d.target) &&
               (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  const Directive* rule = best ? best : bare;
  return rule != nullptr && level <= rule->level;
}

Level Filter::max_level() const {
  Level max = Level::off;
  for (const Directive& d : directives_) max = std::max(max, d.level);
  return max;
}

ColorChoice parse_color_choice(std::string_view text) {
  if (text == "always") return ColorChoice::always;
  if (text == "never") return ColorChoice::never;
  return ColorChoice::automatic;
}

std::string format_record(std::chrono::system_clock::time_point when, Level level,
                          std::string_view target, std::string_view message, bool color) {
  std::time_t secs = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  std::string out;
  out.reserve(message.size() + target.size() + 40);
  auto bracket = [&](char c) {
    if (color) {
      out += "\x1b[2m";
      out += c;
      out += "\x1b[0m";
    } else {
      out += c;
    }
  };
  bracket('[');
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z ",
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (color) out += level_color(level);
  fmt::format_to(std::back_inserter(out), "{:<5}", level_name(level));
  if (color) out += "\x1b[0m";
  if (!target.empty()) {
    out += ' ';
    out += target;
  }
  bracket(']');
  out += ' ';
  for (char c : message) {
    out += c;
    if (c == '\n') out += "    ";
  }
  out += '\n';
  return out;
}

void install(Filter filter, ColorChoice color, std::optional<UniqueFd> file) {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  switch (color) {
    case ColorChoice::always:
      l.color = true;
      break;
    case ColorChoice::never:
      l.color = false;
      break;
    // Records in a file stay plain; a terminal on standard error alone gets colour.
    case ColorChoice::automatic:
      l.color = !file && ::isatty(STDERR_FILENO) == 1;
      break;
  }
  l.max_level.store(filter.max_level(), std::memory_order_relaxed);
  l.filter = std::move(filter);
  l.file = std::move(file);
}

bool enabled(Level level, std::string_view target) {
  Logger& l = logger();
  if (level > l.max_level.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(l.mutex);
  return l.filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  if (!l.filter.enabled(level, target)) return;
  std::string record =
      format_record(std::chrono::system_clock::now(), level, target, message, l.color);
  if (l.file) {
    // A failed file write drops the record, standard error included; the next one tries again.
    if (write_all(l.file->get(), record.data(), record.size()) != 0) return;
  }
  (void)write_all(STDERR_FILENO, record.data(), record.size());
}

}  // namespace vx::log
