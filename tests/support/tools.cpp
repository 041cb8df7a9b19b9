/*
 * Runs outside programs and test work in child processes, with limits on time and memory, and
 * offers the small file helpers around that. A tool found on PATH is spawned with three pipes,
 * served by one poll loop until its streams close, and then waited for until the shared deadline.
 * Work under a memory limit gets a forked child instead, whose exit status carries the verdict
 * back.
 */
#include "support/tools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace vx_test {

ScratchDir::ScratchDir() {
  // mkdtemp() replaces the X's in place, so it needs a writable string. On failure path_ stays
  // empty, which the destructor checks before removing anything.
  std::string pattern = (std::filesystem::temp_directory_path() / "vx-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (made) path_ = made;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::optional<std::filesystem::path> find_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With "/usr/bin:/bin" the first pass ends at 8 and the second, from 9, at 13; start then
  // becomes 14, past the length, and the loop stops. Empty entries are skipped by the end > start
  // test.
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

RunResult run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::vector<std::uint8_t>& input) {
  RunResult result;
  // A tool that exits before reading all its input must not take the test down with it.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec leaves the tool with just the copies on 0, 1 and 2. If it inherited the write
  // end of its own input pipe, it would never see end of file there.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }
  // Feed standard input while draining both outputs, so no pipe fills up and stalls.
  std::size_t fed = 0;
  int in_fd = in[1];
  // With nothing to feed, closing at once gives the tool end of file instead of a read that waits.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() + kToolTimeLimit;
  bool timed_out = false;
  while (out_open || err_open || in_fd >= 0) {
    // poll() ignores a negative descriptor and reports no events for it, so finished streams keep
    // their slot without waking the loop.
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {in_fd, POLLOUT, 0}};
    // Rounded up, so the last fraction of a millisecond counts as 1 and not as 0, which would end
    // the run early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
    if (in_fd >= 0 && fds[2].revents != 0) {
      ssize_t n = (fds[2].revents & POLLOUT)
                      ? ::write(in_fd, input.data() + fed,
                                std::min<std::size_t>(input.size() - fed, 1 << 16))
                      : -1;
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      // A failed write, such as EPIPE from a tool that stopped reading, just ends the feeding; its
      // outputs are still drained and its exit code still counts.
      if (n < 0 || fed == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  // A tool that closed its outputs but goes on running is held to the same deadline.
  int status = 0;
  for (;;) {
    // After a kill the wait may block, since the child is sure to end. Otherwise it only looks,
    // and the empty poll() below pauses 5 ms between looks.
    const pid_t waited = ::waitpid(pid, &status, timed_out ? 0 : WNOHANG);
    if (waited == pid || (waited < 0 && errno != EINTR)) break;
    if (waited == 0 && std::chrono::steady_clock::now() >= deadline) {
      timed_out = true;
      ::kill(pid, SIGKILL);
    } else if (waited == 0) {
      ::poll(nullptr, 0, 5);
    }
  }
  // Death by a signal is reported the way shells do: signal 11 gives 139. A timeout replaces this
  // with -1 below.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (timed_out) {
    result.exit_code = -1;
    result.err += "\n" + program.string() + " did not end within " +
                  std::to_string(kToolTimeLimit.count()) + " seconds and was killed";
  }
  if (in_fd >= 0) ::close(in_fd);
  return result;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult run_on_path(const std::string& name, const std::vector<std::string>& args) {
  const auto program = find_tool(name);
  // The default result has exit code -1, so a missing program reads as a failed run.
  if (!program) return {};
  return run_tool(*program, args);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool within_memory(std::size_t room, const std::function<void()>& work) {
  pid_t child = ::fork();
  if (child == 0) {
    std::size_t pages = 0;
    // The first number in statm is the total virtual size in pages, the same quantity RLIMIT_AS
    // limits.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const auto used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The limit covers what the child already has mapped: 1000 pages of 4096 bytes are 4096000,
    // and `room` comes on top.
    rlimit limit{used + room, used + room};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    // Work that never ends is stopped by the signal and counts as failed.
    ::alarm(static_cast<unsigned>(kToolTimeLimit.count()));
    // Runs in the child, so changes it makes to memory don't reach the caller. The _exit() after
    // it skips exit handlers and the flushing of stdio buffers copied from the parent.
    work();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  // An abort, the alarm signal and the setup failure code 2 all come out as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vx_test
