#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "base/fd.hpp"

extern char** environ;

namespace vx_platform::process {
namespace {

// posix_spawn file actions, destroyed on every path out.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

struct Pipe {
  vx::UniqueFd read, write;
};

vx::Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return vx::fail(vx::errno_text(errno));
  return Pipe{vx::UniqueFd(fds[0]), vx::UniqueFd(fds[1])};
}

// Reads both captured streams until each reaches its end.
void drain(vx::UniqueFd& out_fd, std::string& out, vx::UniqueFd& err_fd, std::string& err) {
  std::array<char, 65536> buffer;
  while (out_fd || err_fd) {
    std::array<pollfd, 2> polled{};
    nfds_t n = 0;
    vx::UniqueFd* owners[2];
    std::string* sinks[2];
    if (out_fd) {
      polled[n] = {out_fd.get(), POLLIN, 0};
      owners[n] = &out_fd;
      sinks[n++] = &out;
    }
    if (err_fd) {
      polled[n] = {err_fd.get(), POLLIN, 0};
      owners[n] = &err_fd;
      sinks[n++] = &err;
    }
    if (::poll(polled.data(), n, -1) < 0) {
      if (errno == EINTR) continue;
      for (nfds_t i = 0; i < n; ++i) owners[i]->reset();
      return;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (polled[i].revents == 0) continue;
      ssize_t got = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        owners[i]->reset();
      }
    }
  }
}

}  // namespace

vx::Result<Finished> run(const Command& command) {
  FileActions actions;
  if (!actions.ok()) return vx::fail(vx::errno_text(ENOMEM));
  std::optional<Pipe> out_pipe, err_pipe;
  if (command.out == Output::capture) out_pipe = VX_TRY(make_pipe());
  if (command.err == Output::capture) err_pipe = VX_TRY(make_pipe());

  auto* fa = actions.get();
  int rc = ::posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto route = [&](int target, Output output, std::optional<Pipe>& pipe) {
    if (rc != 0 || output == Output::inherit) return;
    if (pipe) {
      rc = ::posix_spawn_file_actions_adddup2(fa, pipe->write.get(), target);
    } else {
      rc = ::posix_spawn_file_actions_addopen(fa, target, "/dev/null", O_WRONLY, 0);
    }
  };
  route(STDOUT_FILENO, command.out, out_pipe);
  route(STDERR_FILENO, command.err, err_pipe);
  // The child gets its three standard streams and nothing else, also of descriptors that other
  // parts of the process opened without close-on-exec.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(fa, STDERR_FILENO + 1);
  if (rc != 0) return vx::fail(vx::errno_text(rc));

  std::vector<std::string> owned;
  owned.reserve(command.args.size() + 1);
  owned.push_back(command.program.string());
  owned.insert(owned.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  rc = ::posix_spawn(&pid, command.program.c_str(), fa, nullptr, argv.data(), environ);
  if (rc != 0) return vx::fail(vx::errno_text(rc));

  Finished finished;
  vx::UniqueFd out_read, err_read;
  if (out_pipe) {
    out_pipe->write.reset();
    out_read = std::move(out_pipe->read);
  }
  if (err_pipe) {
    err_pipe->write.reset();
    err_read = std::move(err_pipe->read);
  }
  drain(out_read, finished.out, err_read, finished.err);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return vx::fail(vx::errno_text(errno));
  }
  if (WIFEXITED(status)) {
    finished.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    finished.signal = WTERMSIG(status);
  }
  return finished;
}

std::string status_text(const Finished& finished) {
  if (finished.exit_code) return fmt::format("exit code: {}", *finished.exit_code);
  const char* name = ::sigabbrev_np(finished.signal);
  if (name == nullptr) return fmt::format("signal: {}", finished.signal);
  return fmt::format("signal: SIG{}", name);
}

std::vector<std::filesystem::path> path_folders(std::string_view path_value) {
  std::vector<std::filesystem::path> folders;
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(':', start);
    if (end == std::string_view::npos) end = path_value.size();
    if (end > start) folders.emplace_back(path_value.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

std::optional<std::filesystem::path> find_in(const std::vector<std::filesystem::path>& folders,
                                             std::string_view name) {
  for (const auto& folder : folders) {
    std::filesystem::path candidate = folder / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace vx_platform::process
