/*
 * Runs child programs with posix_spawn, feeding their input and capturing their output through
 * pipes. Starting a command yields a Child that owns the process id and this side's pipe ends;
 * finishing it moves the data, enforces the deadline and output limit, and reaps the process.
 * Running a command is those two steps in a row. A Child dropped without being finished is killed
 * and reaped by its destructor, so a process id of -1 marks one that has nothing left to reap. The
 * last functions turn results into text and look programs up in folders.
 */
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
#include <chrono>
#include <system_error>
#include <utility>

#include "base/fd.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace vx_platform::process {
namespace {

// posix_spawn file actions, destroyed on every path out.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    // Only an object whose init succeeded may be destroyed.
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

// Close-on-exec is set in the same call that creates the pipe, so a child started by another
// thread at that moment cannot inherit an end. A stray copy of a writing end would keep the reader
// from ever seeing the end of the stream.
vx::Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return vx::fail(vx::errno_text(errno));
  return Pipe{vx::UniqueFd(fds[0]), vx::UniqueFd(fds[1])};
}

// posix_spawn attributes, destroyed on every path out.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

// Writes to the child's standard input with SIGPIPE held back for this thread, so a child that
// closed its input early ends the writing instead of the whole program.
ssize_t write_input(int fd, std::string_view data) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const ssize_t wrote = ::write(fd, data.data(), data.size());
  const int error = errno;
  // The failed write left a SIGPIPE pending for this thread. It is taken off here with a zero
  // timeout, because restoring the old mask would otherwise deliver it.
  if (wrote < 0 && error == EPIPE) {
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The calls above may change errno, and callers judge the write by it.
  errno = error;
  return wrote;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

enum class Drained { ended, deadline, overflow };

// Feeds the input and reads both captured streams until each reaches its end, the deadline
// passes or together they hold more than `limit` bytes (what lies past the limit is dropped).
Drained drain(vx::UniqueFd& in_fd, std::string_view input, vx::UniqueFd& out_fd, std::string& out,
              vx::UniqueFd& err_fd, std::string& err, Deadline deadline,
              std::optional<std::size_t> limit) {
  std::array<char, 65536> buffer;
  while (in_fd || out_fd || err_fd) {
    int timeout = -1;
    if (deadline) {
      // Rounded up, so that 0.4 ms left becomes a 1 ms wait; rounded down it would be 0 and count
      // as passed too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Drained::deadline;
      // The cap keeps the value within int. A longer wait simply goes round the loop again with
      // the time left computed afresh.
      timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
    }
    // Rebuilt on each round from the descriptors still open. The three arrays run in parallel, and
    // a null sink marks the input pipe.
    std::array<pollfd, 3> polled{};
    nfds_t n = 0;
    vx::UniqueFd* owners[3];
    std::string* sinks[3];
    if (in_fd) {
      polled[n] = {in_fd.get(), POLLOUT, 0};
      owners[n] = &in_fd;
      sinks[n++] = nullptr;
    }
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
    const int ready = ::poll(polled.data(), n, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // With poll itself failing nothing more can be moved, so all streams are closed and treated
      // as ended.
      for (nfds_t i = 0; i < n; ++i) owners[i]->reset();
      return Drained::ended;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // A hang-up or error also sets revents. It goes on to the read or write below, which then
      // reports the end or the failure.
      if (polled[i].revents == 0) continue;
      if (sinks[i] == nullptr) {
        const ssize_t wrote = write_input(polled[i].fd, input);
        if (wrote > 0) input.remove_prefix(static_cast<std::size_t>(wrote));
        // Closing the pipe is what tells the child its input is complete. Empty input writes zero
        // bytes and closes on the first round; EINTR and EAGAIN keep the rest for a later round.
        if ((wrote < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) owners[i]->reset();
        continue;
      }
      ssize_t got = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
        if (limit && out.size() + err.size() > *limit) {
          // The excess comes off the stream just read. With a limit of 10, 6 bytes in out and 8 in
          // err make 14, so err shrinks by 4 to 4 and the total is exactly 10.
          sinks[i]->resize(sinks[i]->size() - (out.size() + err.size() - *limit));
          return Drained::overflow;
        }
      } else if (got == 0 || errno != EINTR) {
        // A read error other than EINTR ends this stream just as its regular end does; the other
        // streams go on.
        owners[i]->reset();
      }
    }
  }
  return Drained::ended;
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      new_session_(other.new_session_),
      deadline_(other.deadline_),
      output_limit_(other.output_limit_) {}

// The process held so far moves into a local, whose destructor kills and reaps it on return, after
// the new one has been taken over.
Child& Child::operator=(Child&& other) noexcept {
  Child dropped(std::move(*this));
  pid_ = std::exchange(other.pid_, -1);
  in_ = std::move(other.in_);
  out_ = std::move(other.out_);
  err_ = std::move(other.err_);
  new_session_ = other.new_session_;
  deadline_ = other.deadline_;
  output_limit_ = other.output_limit_;
  return *this;
}

Child::~Child() {
  if (pid_ <= 0) return;
  ::kill(new_session_ ? -pid_ : pid_, SIGKILL);
  // Reaping after the kill leaves no zombie behind; a signal that interrupts the wait only repeats
  // it.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool Child::running() const {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // WNOWAIT leaves an ended child reapable, so the later waitpid still gets its status. With
  // WNOHANG, a child that has not ended leaves si_pid at the 0 set above.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

vx::Result<Child> start(const Command& command) {
  FileActions actions;
  if (!actions.ok()) return vx::fail(vx::errno_text(ENOMEM));
  std::optional<Pipe> in_pipe, out_pipe, err_pipe;
  if (command.input) {
    in_pipe = VX_TRY(make_pipe());
    // The writing end waits in poll, never in write, so a full pipe cannot stall the reads.
    if (::fcntl(in_pipe->write.get(), F_SETFL, O_NONBLOCK) != 0)
      return vx::fail(vx::errno_text(errno));
  }
  if (command.out == Output::capture) out_pipe = VX_TRY(make_pipe());
  if (command.err == Output::capture) err_pipe = VX_TRY(make_pipe());

  auto* fa = actions.get();
  int rc = in_pipe ? ::posix_spawn_file_actions_adddup2(fa, in_pipe->read.get(), STDIN_FILENO)
                   : ::posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The first failure stays in rc and turns later calls into no-ops, so one check after all the
  // actions is enough. An inherited stream needs no action at all.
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
  // The pointers are taken only once the list of strings is complete, since growing it could move
  // the strings and leave the pointers dangling.
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  if (!attributes.ok()) return vx::fail(vx::errno_text(ENOMEM));
  if (command.new_session) {
    // As leader of a new session the child also leads a process group with its own id, which is
    // why a kill aimed at the negative id reaches its descendants in that group too.
    rc = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
    if (rc != 0) return vx::fail(vx::errno_text(rc));
  }

  Child child;
  child.new_session_ = command.new_session;
  child.output_limit_ = command.output_limit;
  // The time limit counts from just before the spawn, not from the moment the caller begins to
  // wait.
  if (command.time_limit) child.deadline_ = std::chrono::steady_clock::now() + *command.time_limit;
  pid_t pid = 0;
  // The program is taken as a path and not searched for on PATH; a bare name has to be resolved
  // beforehand, for example with find_in.
  rc = ::posix_spawn(&pid, command.program.c_str(), fa, attributes.get(), argv.data(), environ);
  if (rc != 0) return vx::fail(vx::errno_text(rc));
  child.pid_ = pid;
  // Only this side's ends move into the child object. The ends given to the child close here on
  // return, and they must: while a writing end stayed open in this process, reading the output
  // would never reach its end.
  if (in_pipe) child.in_ = std::move(in_pipe->write);
  if (out_pipe) child.out_ = std::move(out_pipe->read);
  if (err_pipe) child.err_ = std::move(err_pipe->read);
  return child;
}

vx::Result<Finished> finish(Child child, std::string_view input) {
  // Taking the id out keeps the destructor from killing and waiting for the same process again;
  // from here on this function does the reaping.
  const pid_t pid = std::exchange(child.pid_, -1);
  const Deadline deadline = child.deadline_;
  Finished finished;
  const pid_t target = child.new_session_ ? -pid : pid;
  auto stop = [&] {
    finished.timed_out = true;
    ::kill(target, SIGKILL);
  };
  switch (drain(child.in_, input, child.out_, finished.out, child.err_, finished.err, deadline,
                child.output_limit_)) {
    case Drained::ended:
      break;
    case Drained::deadline:
      stop();
      break;
    case Drained::overflow:
      finished.output_exceeded = true;
      ::kill(target, SIGKILL);
      break;
  }

  int status = 0;
  for (;;) {
    // With a deadline still ahead the wait has to be polled, as waitpid takes no timeout. Without
    // one, or after the kill for lateness, it may block.
    const bool polling = deadline && !finished.timed_out;
    const pid_t waited = ::waitpid(pid, &status, polling ? WNOHANG : 0);
    if (waited == pid) break;
    if (waited < 0) {
      if (errno == EINTR) continue;
      return vx::fail(vx::errno_text(errno));
    }
    // Its streams are closed but the child runs on: it still has until the deadline.
    if (std::chrono::steady_clock::now() >= *deadline) {
      stop();
    } else {
      ::usleep(10'000);
    }
  }
  // A child that was killed has no exit code, only a signal, and status_text tells the two cases
  // apart by that.
  if (WIFEXITED(status)) {
    finished.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    finished.signal = WTERMSIG(status);
  }
  return finished;
}

// Makes a single write and then closes the pipe, so it works once per child; a second call, or a
// command started without input, fails with EBADF. The pipe is non-blocking, so input that does
// not fit at once is an error instead of a wait.
vx::Status send_input(Child& child, std::string_view input) {
  if (!child.in_) return vx::fail(vx::errno_text(EBADF));
  const ssize_t wrote = write_input(child.in_.get(), input);
  const int error = errno;
  child.in_.reset();
  if (wrote < 0) return vx::fail(vx::errno_text(error));
  // Up to PIPE_BUF bytes a pipe takes whole or not at all.
  if (static_cast<std::size_t>(wrote) != input.size()) return vx::fail(vx::errno_text(EAGAIN));
  return {};
}

// The input view points into the command, which outlives the call because nothing returns before
// the child has been dealt with.
vx::Result<Finished> run(const Command& command) {
  const std::string_view input = command.input ? std::string_view(*command.input) : "";
  return finish(VX_TRY(start(command)), input);
}

std::string status_text(const Finished& finished) {
  if (finished.exit_code) return fmt::format("exit code: {}", *finished.exit_code);
  // The abbreviation comes without its prefix: signal 9 gives "KILL" and the text "signal:
  // SIGKILL". A number without a name is printed as it is.
  const char* name = ::sigabbrev_np(finished.signal);
  if (name == nullptr) return fmt::format("signal: {}", finished.signal);
  return fmt::format("signal: SIG{}", name);
}

// Prefers what the program wrote to standard error, made valid UTF-8 and trimmed at both ends.
// When only blanks remain, the exit code or signal is named instead.
std::string failure_text(const Finished& finished, std::string_view program) {
  const std::string err = vx::utf8::lossy(finished.err);
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0, end = err.size();
  while (begin < end && space(err[begin])) ++begin;
  while (end > begin && space(err[end - 1])) --end;
  if (begin == end) return fmt::format("{} ended with {}", program, status_text(finished));
  return err.substr(begin, end - begin);
}

std::vector<std::filesystem::path> path_folders(std::string_view path_value) {
  std::vector<std::filesystem::path> folders;
  std::size_t start = 0;
  // The bound includes the size itself; a last part without a colon sets start to size + 1 and
  // ends the loop. Empty parts are dropped, so "/usr/bin::/bin" gives two folders.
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
    // The error_code overload makes a missing or unreadable folder count as no match instead of
    // throwing, so the search moves on. The first folder with a match wins, as in a PATH lookup.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace vx_platform::process
