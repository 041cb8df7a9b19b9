/*
 * Starts a child process as leader of its own process group and tracks it by `pid_`, which is
 * positive only while there is a child left to reap. Whichever method reaps it first resets
 * `pid_`, and later calls then return at once.
 */
#include "support/background.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace vx_test {

Background::Background(std::vector<std::string> args, std::optional<std::vector<std::string>> env) {
  std::vector<char*> argv, envp;
  // `args` is held by value, so these writable pointers stay valid through the spawn. It must name
  // at least the program.
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (env) {
    for (auto& s : *env) envp.push_back(s.data());
    // An empty `env` still gets this terminator and means an empty environment, not the inherited
    // one.
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which is why `-pid_` reaches the
  // whole group.
  posix_spawnattr_setpgroup(&attrs, 0);
  if (posix_spawnp(&pid_, argv[0], &actions, &attrs, argv.data(), env ? envp.data() : environ) != 0)
    pid_ = -1;
  posix_spawnattr_destroy(&attrs);
  posix_spawn_file_actions_destroy(&actions);
}

Background::~Background() {
  // With `pid_` at -1, `-pid_` would be 1 and signal an unrelated process.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // 40 polls of 50 ms give the two seconds.
  for (int i = 0; i < 40; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool Background::running() {
  if (pid_ <= 0) return false;
  if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
  // The exit status is dropped here, so a later `wait_exit` returns none.
  pid_ = -1;
  return false;
}

std::optional<int> Background::wait_exit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    // Checked after the poll, so a zero timeout still looks once.
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace vx_test
