#include "base/panic.hpp"

#include <execinfo.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>

#include "base/log.hpp"

namespace vx::panic {
namespace {

constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::terminate_handler g_previous_terminate = nullptr;
std::array<struct sigaction, kFatalSignals.size()> g_previous_actions{};
std::atomic<bool> g_installed{false};
// Set once a fault has been reported, so the abort that follows it is not reported again.
std::atomic<bool> g_reported{false};

std::string demangled_exception_type() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return {};
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

std::string current_exception_description() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "std::terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return "uncaught exception of type " + demangled_exception_type() + ": " + e.what();
  } catch (...) {
    return "uncaught exception of type " + demangled_exception_type();
  }
}

[[noreturn]] void terminate_hook() {
  if (!g_reported.exchange(true)) report(current_exception_description());
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void signal_hook(int sig, siginfo_t* info, void* context) {
  std::size_t index = 0;
  while (index < kFatalSignals.size() && kFatalSignals[index] != sig) ++index;
  if (!g_reported.exchange(true)) {
    const char* name = sigabbrev_np(sig);
    std::string description =
        "fatal signal " + std::to_string(sig) + " (SIG" + (name ? name : "?") + ")";
    if (sig != SIGABRT && info != nullptr) {
      char addr[32];
      std::snprintf(addr, sizeof addr, "%p", info->si_addr);
      description += " at address ";
      description += addr;
    }
    report(description);
  }
  // Hand over to what was installed before; the default action ends the process.
  if (index < kFatalSignals.size()) {
    const struct sigaction& prev = g_previous_actions[index];
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction != nullptr) {
      prev.sa_sigaction(sig, info, context);
      return;
    }
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
      prev.sa_handler(sig);
      return;
    }
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// "binary(mangled+0x54) [addr]" with the name demangled where it can be.
std::string readable_frame(const char* symbol) {
  std::string text(symbol);
  std::size_t open = text.find('(');
  std::size_t plus = text.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
  std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !name) return text;
  return text.substr(0, open + 1) + name.get() + text.substr(plus);
}

}  // namespace

std::string backtrace_text() {
  std::array<void*, 128> frames{};
  int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames.data(), count),
                                                       &std::free);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += '\n';
    out += std::to_string(i);
    out += ": ";
    out += symbols ? readable_frame(symbols.get()[i]) : std::string("?");
  }
  return out;
}

void report(const std::string& description) noexcept {
  try {
    if (!log::enabled(log::Level::error, kLogTarget)) return;
    log::error(kLogTarget, "process {} panicked: {}\n{}", ::getpid(), description,
               backtrace_text());
  } catch (const std::exception& e) {
    // Out of memory while formatting: say what we can with no allocation.
    const char prefix[] = "panic hook failed: ";
    (void)write_all(STDERR_FILENO, prefix, sizeof prefix - 1);
    (void)write_all(STDERR_FILENO, e.what(), std::strlen(e.what()));
    (void)write_all(STDERR_FILENO, "\n", 1);
  }
}

void install_hook() {
  if (g_installed.exchange(true)) return;
  g_previous_terminate = std::set_terminate(terminate_hook);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_sigaction = signal_hook;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
  }
}

}  // namespace vx::panic
