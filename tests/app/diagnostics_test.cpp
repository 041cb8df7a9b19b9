/*
 * Checks logging from its setup to the records left by a crashing process. Each test forks a child
 * that sets its environment, calls init_logging, may write records and ends by exit, abort or
 * signal; the parent then reads the log file or matches the child's standard error. The fork keeps
 * environment changes, log state and crashes out of the test process. Only the folder on disk is
 * shared, so several children of one test can append to the same log.
 */
#include "app/diagnostics.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "base/uuid.hpp"

namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Each case runs init_logging in a forked child (a gtest death test), with its own
// configuration folder, and reads the log file afterwards.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Forked children share this fixture's folder, so no re-executing style.
    GTEST_FLAG_SET(death_test_style, "fast");
    // A random name keeps test processes running at the same time out of each other's logs.
    root_ = stdfs::temp_directory_path() / ("vx-diag-" + vx::uuid_v4_hex());
    stdfs::create_directories(root_);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  // Sets the child's environment; called inside the death-test child only.
  void child_env(const char* filter, const char* color = nullptr) const {
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // A null filter removes the variable instead of leaving it, since the child would otherwise
    // inherit the value set in the shell that runs the tests.
    if (filter) {
      ::setenv(vantelorix::diagnostics::kLogFilterVar, filter, 1);
    } else {
      ::unsetenv(vantelorix::diagnostics::kLogFilterVar);
    }
    if (color) {
      ::setenv(vantelorix::diagnostics::kLogColorVar, color, 1);
    } else {
      ::unsetenv(vantelorix::diagnostics::kLogColorVar);
    }
  }

  // A file that cannot be opened reads as empty text, so a check that something is absent means
  // little unless another one finds a record.
  std::string log_text() const {
    std::ifstream in(root_ / "config" / "vantelorix" / "vantelorix.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  stdfs::path root_;
};

TEST_F(DiagnosticsTest, DefaultFilterWritesInfoAndHoldsGpuTargetsAtWarn) {
  // The child must end itself: returning from the block counts as a failure. The empty pattern
  // accepts whatever it printed.
  EXPECT_EXIT(
      {
        child_env(nullptr);
        vantelorix::diagnostics::init_logging();
        vx::log::info("vantelorix::app", "app info");
        vx::log::info(vx::log::kGpuTarget, "gpu info");
        vx::log::warn(vx::log::kGpuTarget, "gpu warn");
        vx::log::debug("vantelorix::app", "app debug");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("INFO  vantelorix::app] app info\n"));
  EXPECT_THAT(log, HasSubstr("WARN  opengl] gpu warn\n"));
  EXPECT_THAT(log, Not(HasSubstr("gpu info")));
  EXPECT_THAT(log, Not(HasSubstr("app debug")));
}

// The shader record at debug level must come through as well, so a plain level applies to that
// target too.
TEST_F(DiagnosticsTest, EnvironmentFilterReplacesTheDefault) {
  EXPECT_EXIT(
      {
        child_env("debug");
        vantelorix::diagnostics::init_logging();
        vx::log::debug("vantelorix::app", "app debug");
        vx::log::debug(vx::log::kShaderTarget, "shader debug");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("app debug"));
  EXPECT_THAT(log, HasSubstr("shader debug"));
}

TEST_F(DiagnosticsTest, RunsAppendAndEachStartsWithTheStartingLine) {
  for (int run = 0; run < 2; ++run) {
    EXPECT_EXIT(
        {
          child_env(nullptr);
          vantelorix::diagnostics::init_logging();
          vx::log::info("vantelorix::app", "run body");
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  std::istringstream lines(log_text());
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  // Two runs of two lines each give four; the check stops the test here because the loop below
  // indexes up to 3.
  ASSERT_EQ(all.size(), 4u);
  for (int run = 0; run < 2; ++run) {
    EXPECT_THAT(all[2 * run], HasSubstr("INFO  vantelorix::diagnostics] starting process "));
    EXPECT_THAT(all[2 * run], HasSubstr(": Ok(\"/"));
    EXPECT_THAT(all[2 * run + 1], HasSubstr("run body"));
  }
}

TEST_F(DiagnosticsTest, ColourAlwaysReachesTheFile) {
  // The log file is no terminal, yet with "always" it must hold an escape sequence.
  EXPECT_EXIT(
      {
        child_env(nullptr, "always");
        vantelorix::diagnostics::init_logging();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_THAT(log_text(), HasSubstr("\x1b["));
}

TEST_F(DiagnosticsTest, UncreatableConfigFolderLeavesStandardErrorOnly) {
  // A regular file cannot have a folder below it, so creating blocker/sub fails even for root,
  // which permission bits would not stop.
  std::ofstream(root_ / "blocker") << "a file where a folder should be";
  EXPECT_EXIT(
      {
        ::setenv("XDG_CONFIG_HOME", (root_ / "blocker" / "sub").c_str(), 1);
        ::unsetenv(vantelorix::diagnostics::kLogFilterVar);
        vantelorix::diagnostics::init_logging();
        vx::log::warn("vantelorix::app", "still logging");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "WARN  vantelorix::app\\] still logging");
}

TEST_F(DiagnosticsTest, NewLogFileIsPrivate) {
  // A umask of 022 would leave a file created with mode 0666 at 0644, so 0600 has to come from the
  // logging code itself.
  EXPECT_EXIT(
      {
        child_env(nullptr);
        ::umask(022);
        vantelorix::diagnostics::init_logging();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "config" / "vantelorix" / "vantelorix.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Something planted where the log file belongs is never written to (nor waited on); the
// records still reach standard error.
TEST_F(DiagnosticsTest, PlantedLogFileIsLeftAlone) {
  const stdfs::path dir = root_ / "config" / "vantelorix";
  const stdfs::path log = dir / "vantelorix.log";
  const stdfs::path victim = root_ / "victim";
  enum class Plant { link, fifo, foreign };
  for (Plant plant : {Plant::link, Plant::fifo, Plant::foreign}) {
    // Each round starts from a new folder, since the object planted before would still hold the
    // log's name.
    stdfs::remove_all(root_ / "config");
    stdfs::create_directories(dir);
    std::ofstream(victim) << "untouched";
    switch (plant) {
      case Plant::link:
        stdfs::create_symlink(victim, log);
        break;
      case Plant::fifo:
        ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
        break;
      case Plant::foreign:
        // This continue goes to the next round of the for loop, not just out of the switch, so
        // without root nothing is checked for this case.
        if (::geteuid() != 0) continue;  // only root can give a file away
        std::ofstream(log) << "";
        ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
        break;
    }
    // Opening a FIFO for writing blocks while no reader has it open. The alarm then kills the
    // child with SIGALRM, so the exit check fails instead of the test hanging.
    EXPECT_EXIT(
        {
          ::alarm(20);
          child_env(nullptr);
          vantelorix::diagnostics::init_logging();
          vx::log::warn("vantelorix::app", "still logging");
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "WARN  vantelorix::app\\] still logging")
        << static_cast<int>(plant);
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "untouched");
    if (plant == Plant::foreign) {
      EXPECT_EQ(stdfs::file_size(log), 0u);
    }
  }
}

TEST_F(DiagnosticsTest, UncaughtExceptionIsLoggedWithBacktrace) {
  // An exception leaving a thread's function calls std::terminate, so the process dies there and
  // join never returns.
  EXPECT_DEATH(
      {
        child_env(nullptr);
        vantelorix::diagnostics::init_logging();
        // Escaping a worker thread's function, as a fault in a worker would.
        std::thread([] { throw std::runtime_error("index out of range"); }).join();
      },
      "");
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("ERROR vantelorix::diagnostics] process "));
  EXPECT_THAT(log, HasSubstr("panicked: uncaught exception of type std::runtime_error: "
                             "index out of range\n    0: "));
  // Logged once, although the abort that follows raises SIGABRT.
  EXPECT_EQ(log.find("panicked"), log.rfind("panicked"));
}

TEST_F(DiagnosticsTest, TerminateAndFatalSignalsAreLogged) {
  EXPECT_DEATH(
      {
        child_env(nullptr);
        vantelorix::diagnostics::init_logging();
        std::terminate();
      },
      "");
  // The second child appends to the first one's log, so one read below covers both.
  EXPECT_DEATH(
      {
        child_env(nullptr);
        vantelorix::diagnostics::init_logging();
        std::raise(SIGSEGV);
      },
      "");
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("panicked: std::terminate called without an active exception\n"));
  EXPECT_THAT(log, HasSubstr("panicked: fatal signal 11 (SIGSEGV)"));
}

}  // namespace
