#include "app/shell.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/uuid.hpp"

namespace {

// The shell opens its window on the display and closes it when the frame function says so.
TEST(Shell, RunsFramesUntilTheFrameFunctionStops) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (scripts/test.sh)";
  vantelorix::shell::WindowOptions options;
  options.title = "vx-shell-test";
  options.hidden = true;
  int frames = 0;
  vx::Status status = vantelorix::shell::run(options, [&] { return ++frames < 3; });
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_EQ(frames, 3);
}

// Without a display the program does not start with a window nobody can see: it says
// "Error: ..." and ends with status 1. The executable is built beside the tests.
TEST(Shell, ProgramFailsWithoutADisplay) {
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
      "vantelorix";
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
  const std::filesystem::path err =
      std::filesystem::temp_directory_path() / ("vx-shell-" + vx::uuid_v4_hex());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::alarm(10);  // a program that keeps running is stopped and fails the case
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(err);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << text;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_NE(text.find("\nError: initialising SDL: "), std::string::npos) << text;
  EXPECT_EQ(text.find("main window open"), std::string::npos) << text;
}

}  // namespace
