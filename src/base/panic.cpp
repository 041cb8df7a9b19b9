#include "base/panic.hpp"

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <span>
#include <typeinfo>

#include <cxxabi.h>

#include "base/digits.hpp"

namespace vx::panic {
namespace {

constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 128;

std::terminate_handler g_previous_terminate = nullptr;
std::array<struct sigaction, kFatalSignals.size()> g_previous_actions{};
std::atomic<bool> g_installed{false};
// Set once a fault is being reported, so the abort that follows it is not reported again;
// `g_report_written` once its record is out.
std::atomic<bool> g_reporting{false};
std::atomic<bool> g_report_written{false};

// A thread's alternate signal stack, with a guard page below it.
class AltStack {
 public:
  AltStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    size_ = std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(::sysconf(_SC_SIGSTKSZ)));
    size_ = (size_ + page_ - 1) / page_ * page_;
    void* base = ::mmap(nullptr, page_ + size_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return;
    ::mprotect(base, page_, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(base) + page_;
    stack.ss_size = size_;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(base, page_ + size_);
      return;
    }
    base_ = base;
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;
  ~AltStack() {
    if (base_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(base_, page_ + size_);
  }

 private:
  void* base_ = nullptr;
  std::size_t page_ = 0;
  std::size_t size_ = 0;
};

// Text built in a fixed buffer, for the signal handler; what does not fit is cut.
class SignalText {
 public:
  explicit SignalText(std::span<char> buf) : buf_(buf) {}
  void text(const char* s) noexcept { text(s, std::strlen(s)); }
  void text(const char* s, std::size_t n) noexcept {
    n = std::min(n, buf_.size() - used_);
    std::memcpy(buf_.data() + used_, s, n);
    used_ += n;
  }
  void number(std::uintptr_t v, unsigned base) noexcept {
    char buf[digits::kMaxDigits];
    text(buf, digits::format_unsigned(buf, v, base));
  }
  void head(const log::CrashSink& sink) noexcept {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    used_ = log::format_record_head(buf_.data(), buf_.size(), now.tv_sec, log::Level::error,
                                    kLogTarget, sink.color);
  }
  // "binary(symbol+0xoffset) [0xaddress]", as backtrace_symbols gives it.
  void frame(void* pc) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(pc);
    Dl_info info{};
    if (::dladdr(pc, &info) != 0 && info.dli_fname != nullptr) {
      text(info.dli_fname);
      if (info.dli_sname != nullptr) {
        text("(");
        text(info.dli_sname);
        text("+0x");
        number(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr), 16);
        text(")");
      } else {
        text("(+0x");
        number(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase), 16);
        text(")");
      }
      text(" ");
    }
    text("[0x");
    number(address, 16);
    text("]");
  }
  // Ends the text with a line end, in place of its last byte when it is full.
  void end_line() noexcept {
    if (used_ == buf_.size()) --used_;
    text("\n");
  }
  void write_to(int fd) const noexcept {
    if (fd >= 0) (void)write_all(fd, buf_.data(), used_);
  }

 private:
  std::span<char> buf_;
  std::size_t used_ = 0;
};

// The record of a fatal signal, built whole and written with one write(2) to each output, so
// that records of other threads never land inside it. Only the thread that set `g_reporting`
// writes it.
std::array<char, 32 * 1024> g_signal_record;

// "[time ERROR target] process P panicked: fatal signal N (SIGX) at address A" and the
// backtrace, one indented frame a line, as the logger formats a record; to the log file and
// to standard error.
void write_signal_record(int sig, const siginfo_t* info) noexcept {
  const log::CrashSink sink = log::crash_sink();
  if (!sink.enabled) return;
  SignalText record(g_signal_record);
  record.head(sink);
  record.text("process ");
  record.number(static_cast<std::uintptr_t>(::getpid()), 10);
  record.text(" panicked: fatal signal ");
  record.number(static_cast<std::uintptr_t>(sig), 10);
  const char* name = ::sigabbrev_np(sig);
  record.text(" (SIG");
  record.text(name != nullptr ? name : "?");
  record.text(")");
  if (sig != SIGABRT && info != nullptr) {
    record.text(" at address 0x");
    record.number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
  }
  // backtrace ran once at installation, so it loads nothing now. dladdr allocates nothing;
  // the loader lock it takes is recursive, so a fault inside the loader does not stall it.
  std::array<void*, kMaxFrames> frames{};
  const int count = ::backtrace(frames.data(), kMaxFrames);
  for (int i = 0; i < count; ++i) {
    record.text("\n    ");
    record.number(static_cast<std::uintptr_t>(i), 10);
    record.text(": ");
    record.frame(frames[static_cast<std::size_t>(i)]);
  }
  record.end_line();
  record.write_to(sink.file);
  record.write_to(STDERR_FILENO);
}

void signal_hook(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (!g_reporting.exchange(true)) {
    write_signal_record(sig, info);
    g_report_written = true;
  } else {
    // Another thread is writing its record: give it a moment before this one ends the
    // process. (The same thread faulting again inside the hook waits out the second.)
    for (int i = 0; i < 100 && !g_report_written.load(); ++i) {
      struct timespec pause {
        0, 10'000'000
      };
      ::nanosleep(&pause, nullptr);
    }
  }
  // Put back what was installed before and raise the signal again. It stays blocked until
  // this handler returns, and is then handled as it would have been without the hook (the
  // default action ends the process).
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous_actions[i], nullptr);
  }
  ::raise(sig);
  errno = saved_errno;
}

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
  if (!g_reporting.exchange(true)) {
    report(current_exception_description());
    g_report_written = true;
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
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

void prepare_thread() noexcept {
  thread_local AltStack stack;
}

std::string backtrace_text() {
  std::array<void*, kMaxFrames> frames{};
  int count = ::backtrace(frames.data(), kMaxFrames);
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
  // Written past the logger's lock, which this thread may hold.
  const log::CrashSink sink = log::crash_sink();
  if (!sink.enabled) return;
  try {
    const std::string record = log::format_record(
        std::chrono::system_clock::now(), log::Level::error, kLogTarget,
        fmt::format("process {} panicked: {}\n{}", ::getpid(), description, backtrace_text()),
        sink.color);
    if (sink.file >= 0) (void)write_all(sink.file, record.data(), record.size());
    (void)write_all(STDERR_FILENO, record.data(), record.size());
  } catch (const std::exception& e) {
    // Out of memory while formatting: say what we can with no allocation.
    const char prefix[] = "panic hook failed: ";
    (void)write_all(STDERR_FILENO, prefix, sizeof prefix - 1);
    (void)write_all(STDERR_FILENO, e.what(), std::strlen(e.what()));
    (void)write_all(STDERR_FILENO, "\n", 1);
  }
}

void install_hook() {
  prepare_thread();
  if (g_installed.exchange(true)) return;
  // The first backtrace loads the unwinder; the signal handler must find it loaded.
  std::array<void*, 4> warm{};
  (void)::backtrace(warm.data(), static_cast<int>(warm.size()));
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
