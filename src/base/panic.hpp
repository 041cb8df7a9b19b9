#pragma once
// The panic hook: a programming fault (an uncaught exception, std::terminate, a fatal signal)
// leaves its description and a backtrace in the log before the previous handling runs.

#include <string>

namespace vx::panic {

inline constexpr std::string_view kLogTarget = "vantelorix::diagnostics";

// Installs the hook for std::terminate and the fatal signals, keeping the previous handlers
// to run after it. Installing twice has no further effect.
void install_hook();

// The current thread's backtrace, one frame a line.
std::string backtrace_text();

// Logs "process {pid} panicked: {description}\n{backtrace}" at error level. Never throws.
void report(const std::string& description) noexcept;

}  // namespace vx::panic
