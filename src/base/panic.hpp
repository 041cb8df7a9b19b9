#pragma once
// The panic hook: a programming fault (an uncaught exception, std::terminate, a fatal signal)
// leaves its description and a backtrace in the log before the previous handling runs.
//
// The hook takes no lock: it may run on a thread that holds the logger's. A fatal signal is
// written with write(2) through the descriptors the logger already has open, and then raised
// again under the previous action.

#include <string>

#include "base/log.hpp"

namespace vx::panic {

inline constexpr std::string_view kLogTarget = log::kPanicTarget;

// Installs the hook for std::terminate and the fatal signals, keeping the previous handlers
// to run after it, and prepares the calling thread (prepare_thread). Installing twice has no
// further effect.
void install_hook();

// Gives the calling thread an alternate signal stack, so that a stack overflow in it is
// logged too; it stays until the thread ends. A thread that has one already keeps it. Every
// thread we start calls this first; the worker pool's threads do so in pool::parallel_for and
// pool::overlap.
// Cheap after the first call on a thread.
void prepare_thread() noexcept;

// The current thread's backtrace, one frame a line.
std::string backtrace_text();

// Logs "process {pid} panicked: {description}\n{backtrace}" at error level. Never throws.
void report(const std::string& description) noexcept;

}  // namespace vx::panic
