#include "base/panic.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "base/pool.hpp"
#include "base/uuid.hpp"

namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

// Each case faults in a forked child (a gtest death test) that logs to a file of the
// fixture's, in a time zone far from UTC, and reads the file afterwards.
class PanicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    dir_ = stdfs::temp_directory_path() / ("vx-panic-" + vx::uuid_v4_hex());
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  // Inside the child: the logger on the fixture's file, and the hook. A hang is cut short
  // by SIGALRM, which the hook does not handle, so it fails the case instead of stalling it.
  void child_setup() const {
    ::alarm(20);
    ::setenv("TZ", "XST-9", 1);
    ::tzset();
    vx::UniqueFd fd(
        ::open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    vx::log::install(vx::log::Filter::parse("info"), vx::log::ColorChoice::never, std::move(fd));
    vx::panic::install_hook();
  }

  std::string log_text() const {
    std::ifstream in(dir_ / "log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The record of a fatal signal: its head, the description and at least `frames` frames;
  // its time is now, in UTC.
  void expect_signal_record(const std::string& description, int frames,
                            std::chrono::system_clock::time_point before) const {
    const std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("Z ERROR vantelorix::diagnostics] process "));
    EXPECT_THAT(log, HasSubstr(" panicked: " + description));
    int lines = 0;
    for (std::size_t at = log.find("\n    "); at != std::string::npos;
         at = log.find("\n    ", at + 1)) {
      ++lines;
    }
    EXPECT_GE(lines, frames) << log;
    ASSERT_GE(log.size(), 21u);
    auto field = [&](std::size_t pos, std::size_t len) {
      int v = -1;
      std::from_chars(log.data() + pos, log.data() + pos + len, v);
      return v;
    };
    using namespace std::chrono;
    const sys_seconds when = sys_days{year{field(1, 4)} / field(6, 2) / field(9, 2)} +
                             hours{field(12, 2)} + minutes{field(15, 2)} + seconds{field(18, 2)};
    EXPECT_GE(when, floor<seconds>(before)) << log.substr(0, 22);
    EXPECT_LE(when, system_clock::now()) << log.substr(0, 22);
    EXPECT_EQ(log.find("panicked"), log.rfind("panicked")) << "one record only";
  }

  stdfs::path dir_;
};

// Recurses until the stack runs out.
[[gnu::noinline]] long overflow_stack(long depth) {
  volatile char frame[2048];
  frame[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<long>::max()) return frame[0];
  return overflow_stack(depth + 1) + frame[0];
}

// A fault while this thread holds the logger's lock: the hook must not wait for it.
TEST_F(PanicTest, AFaultInsideTheLoggerIsLogged) {
  const auto before = std::chrono::system_clock::now();
  EXPECT_EXIT(
      {
        child_setup();
        const char* bad = reinterpret_cast<const char*>(std::uintptr_t{4096});
        vx::log::write(vx::log::Level::info, "vx_test", std::string_view(bad, 64));
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  expect_signal_record("fatal signal 11 (SIGSEGV) at address 0x1000", 3, before);
}

// Another thread logging all the while: the record of the fault is still one record, whole
// lines only, with nothing of the other thread's inside it.
TEST_F(PanicTest, TheRecordOfAFaultIsWrittenWhole) {
  EXPECT_EXIT(
      {
        child_setup();
        std::thread([] {
          while (true) vx::log::write(vx::log::Level::info, "vx_test", "noise");
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int* volatile target = reinterpret_cast<int*>(std::uintptr_t{16});
        *target = 0;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string log = log_text();
  const std::size_t start = log.rfind('\n', log.find(" panicked: "));
  ASSERT_NE(start, std::string::npos) << log.substr(0, 2000);
  const std::size_t end = log.find("\n[", start + 1);
  std::istringstream record(log.substr(start + 1, end - start));
  std::string line;
  std::getline(record, line);
  EXPECT_THAT(line, ::testing::EndsWith("panicked: fatal signal 11 (SIGSEGV) at address 0x10"));
  int frames = 0;
  while (std::getline(record, line)) {
    EXPECT_THAT(line, ::testing::MatchesRegex("    [0-9]+: .*\\[0x[0-9a-f]+\\]")) << frames;
    EXPECT_THAT(line, ::testing::StartsWith("    " + std::to_string(frames) + ": "));
    ++frames;
  }
  EXPECT_GE(frames, 3);
}

TEST_F(PanicTest, StackOverflowInTheMainThreadIsLogged) {
  const auto before = std::chrono::system_clock::now();
  EXPECT_EXIT(
      {
        child_setup();
        // A small limit, so the overflow comes soon whatever the shell's limit is.
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 1 << 20;
        ::setrlimit(RLIMIT_STACK, &limit);
        overflow_stack(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  expect_signal_record("fatal signal 11 (SIGSEGV) at address 0x", 20, before);
}

TEST_F(PanicTest, StackOverflowInAPoolWorkerIsLogged) {
  const auto before = std::chrono::system_clock::now();
  EXPECT_EXIT(
      {
        child_setup();
        const std::thread::id main_thread = std::this_thread::get_id();
        vx::pool::parallel_for(0, 256, 1, [&](std::size_t, std::size_t) {
          if (std::this_thread::get_id() != main_thread) overflow_stack(0);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        // Only reached with a single-threaded pool: nothing to show then.
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  expect_signal_record("fatal signal 11 (SIGSEGV) at address 0x", 20, before);
}

TEST_F(PanicTest, StackOverflowInANamedWorkerIsLogged) {
  const auto before = std::chrono::system_clock::now();
  EXPECT_EXIT(
      {
        child_setup();
        std::thread([] {
          vx::panic::prepare_thread();
          overflow_stack(0);
        }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  expect_signal_record("fatal signal 11 (SIGSEGV) at address 0x", 20, before);
}

}  // namespace
