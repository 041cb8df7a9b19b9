/*
 * Filters, formats and writes log records through one process-wide Logger. install() sets it up
 * under its mutex; enabled() and write() consult the filter under the same mutex, and write()
 * keeps it while it formats and outputs the record. The mutex is not recursive, so nothing that
 * runs under it may log. For a crash there is a separate path without the lock: crash_sink() reads
 * atomics, and format_record_head() fills a buffer of the caller's. Until install() has run, the
 * filter is "off" and no record passes.
 */
#include "base/log.hpp"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/digits.hpp"

namespace vx::log {
namespace {

// Folds ASCII capitals in the input only, so the names compared against must be lower case.
// Filter::parse relies on nullopt to tell a target from a level.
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

// The mutex guards the plain fields. The atomics can be read without it, and install() must keep
// them in step with the fields they are derived from.
struct Logger {
  std::mutex mutex;
  Filter filter = Filter::parse("off");
  bool color = false;
  std::optional<UniqueFd> file;
  std::atomic<Level> max_level{Level::off};
  // Copies of the above for the panic hook, which takes no lock.
  std::atomic<int> crash_file{-1};
  std::atomic<bool> crash_color{false};
  std::atomic<bool> crash_enabled{false};
};

// Appends to a fixed buffer; remembers whether everything fitted.
class Appender {
 public:
  Appender(char* out, std::size_t size) : out_(out), size_(size) {}
  void text(std::string_view s) noexcept {
    // used_ never exceeds size_, so the subtraction cannot wrap. A piece that does not fit is left
    // out whole, yet a shorter one after it may still be stored, which is why length() reports 0
    // once anything was dropped.
    if (s.size() > size_ - used_) {
      fits_ = false;
      return;
    }
    for (char c : s) out_[used_++] = c;
  }
  void decimal(std::uint64_t v, int width) noexcept {
    char buf[digits::kMaxDigits];
    // A negative width would become a huge size_t in the cast, so it is raised to 0 first.
    const std::size_t n =
        digits::format_unsigned(buf, v, 10, static_cast<std::size_t>(std::max(width, 0)));
    text(std::string_view(buf, n));
  }
  std::size_t length() const noexcept { return fits_ ? used_ : 0; }

 private:
  char* out_;
  std::size_t size_;
  std::size_t used_ = 0;
  bool fits_ = true;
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

// Splits at commas and skips empty items. "info, vx_base::fs=debug, noisy" gives a bare info,
// debug for vx_base::fs and trace for noisy; "=debug" has an empty target and so counts as a bare
// level. Empty text gives no directives, and such a filter passes nothing.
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

// The longest matching prefix decides, and among equal ones the last. With
// "info,vx_base=warn,vx_base::fs=debug" the target vx_base::fs matches prefixes of 7 and 11
// characters, so debug applies. The match is plain text and does not stop at "::".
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
  // A matching target rule replaces the bare level even when it is stricter. Levels grow with
  // verbosity, so a record passes at the rule's level or below; without a rule it is refused.
  return rule != nullptr && level <= rule->level;
}

// This is an upper bound over all targets: a level above it cannot pass for any of them, which
// lets the global enabled() refuse without the lock.
Level Filter::max_level() const {
  Level max = Level::off;
  for (const Directive& d : directives_) max = std::max(max, d.level);
  return max;
}

// The match is exact, including case; any other text means automatic.
ColorChoice parse_color_choice(std::string_view text) {
  if (text == "always") return ColorChoice::always;
  if (text == "never") return ColorChoice::never;
  return ColorChoice::automatic;
}

std::size_t format_record_head(char* out, std::size_t size, std::int64_t unix_seconds, Level level,
                               std::string_view target, bool color) noexcept {
  using namespace std::chrono;
  const sys_seconds when{seconds{unix_seconds}};
  // floor rounds down also before 1970, so the time of day is never negative: -1 second gives
  // 1969-12-31 and 23:59:59.
  const sys_days day = floor<days>(when);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{when - day};
  Appender a(out, size);
  auto bracket = [&](std::string_view c) {
    if (color) a.text("\x1b[2m");
    a.text(c);
    if (color) a.text("\x1b[0m");
  };
  bracket("[");
  const int y = static_cast<int>(ymd.year());
  if (y < 0) a.text("-");
  a.decimal(static_cast<std::uint64_t>(y < 0 ? -static_cast<std::int64_t>(y) : y), 4);
  a.text("-");
  a.decimal(static_cast<unsigned>(ymd.month()), 2);
  a.text("-");
  a.decimal(static_cast<unsigned>(ymd.day()), 2);
  a.text("T");
  a.decimal(static_cast<std::uint64_t>(hms.hours().count()), 2);
  a.text(":");
  a.decimal(static_cast<std::uint64_t>(hms.minutes().count()), 2);
  a.text(":");
  a.decimal(static_cast<std::uint64_t>(hms.seconds().count()), 2);
  a.text("Z ");
  if (color) a.text(level_color(level));
  const std::string_view name = level_name(level);
  a.text(name);
  // Padding to five columns lines up the targets: "WARN" and "INFO" get one space.
  for (std::size_t i = name.size(); i < 5; ++i) a.text(" ");
  if (color) a.text("\x1b[0m");
  if (!target.empty()) {
    a.text(" ");
    a.text(target);
  }
  bracket("]");
  a.text(" ");
  return a.length();
}

std::string format_record(std::chrono::system_clock::time_point when, Level level,
                          std::string_view target, std::string_view message, bool color) {
  const std::int64_t secs =
      std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
  // 64 bytes cover everything but the target: 30 characters of brackets, time, padded level and
  // spaces, plus 25 bytes of colour sequences, make 55 with a four-digit year. A longer head needs
  // this raised, or format_record_head returns 0 and the record loses its head.
  std::string out(target.size() + 64, '\0');
  out.resize(format_record_head(out.data(), out.size(), secs, level, target, color));
  out.reserve(out.size() + message.size() + 1);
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
  // The values derived from `filter` have to be taken before it is moved into the logger below.
  l.max_level.store(filter.max_level(), std::memory_order_relaxed);
  l.crash_enabled.store(filter.enabled(Level::error, kPanicTarget));
  l.crash_color.store(l.color);
  l.filter = std::move(filter);
  // The new number is stored before the assignment below gives up the previous file, so that
  // crash_sink() does not go on handing out the old descriptor afterwards. It must also be read
  // before `file` is moved from.
  l.crash_file.store(file ? file->get() : -1);
  l.file = std::move(file);
}

// The descriptor is only lent: the logger's `file` still owns it, so the caller must not close it.
CrashSink crash_sink() noexcept {
  Logger& l = logger();
  return {l.crash_file.load(), l.crash_color.load(), l.crash_enabled.load()};
}

bool enabled(Level level, std::string_view target) {
  Logger& l = logger();
  // Refuses too verbose records without taking the lock. Relaxed order is enough because the
  // filter itself is read under the mutex.
  if (level > l.max_level.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(l.mutex);
  return l.filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  // Checked again, since write() can be called directly and install() may have changed the filter
  // after enabled() answered.
  if (!l.filter.enabled(level, target)) return;
  // Formatting and both outputs happen under the lock, so records from different threads do not
  // mix and the colour setting belongs to the filter just consulted.
  std::string record =
      format_record(std::chrono::system_clock::now(), level, target, message, l.color);
  if (l.file) {
    // A failed file write drops the record, standard error included; the next one tries again.
    if (write_all(l.file->get(), record.data(), record.size()) != 0) return;
  }
  (void)write_all(STDERR_FILENO, record.data(), record.size());
}

}  // namespace vx::log
