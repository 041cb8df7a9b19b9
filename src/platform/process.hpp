#pragma once
// Running an outside program: an argument list handed to posix_spawn (never a shell), standard
// input from the null device or from given bytes, standard output and error each captured or
// discarded, no other descriptor inherited, optionally in a session of its own, and the wait
// for its end, optionally bounded.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace vx_platform::process {

// What becomes of one of the child's output streams: the null device, a pipe read into
// Finished, or our own stream shared with the child.
enum class Output { discard, capture, inherit };

struct Command {
  std::filesystem::path program;       // the executable itself; no PATH lookup happens here
  std::vector<std::string> args = {};  // the arguments after the program's own name
  Output out = Output::discard;
  Output err = Output::discard;
  // Written to the child's standard input, which is then closed; none: the null device.
  std::optional<std::string> input = std::nullopt;
  // The child leads a new session: no controlling terminal to prompt on, and a process group
  // of its own that the time limit ends as a whole.
  bool new_session = false;
  // Once the child has run this long it is killed (with its group when in a session of its
  // own); none: no limit.
  std::optional<std::chrono::milliseconds> time_limit = std::nullopt;
  // Once the captured streams hold more than this many bytes together, the child is killed
  // like one past its time limit and reading ends; none: no limit.
  std::optional<std::size_t> output_limit = std::nullopt;
};

// How the child ended and what it wrote to the captured streams.
struct Finished {
  std::optional<int> exit_code;  // set when the child exited
  int signal = 0;                // the terminating signal when it did not
  bool timed_out = false;        // killed for running past the time limit
  bool output_exceeded = false;  // killed for writing past the output limit
  std::string out;
  std::string err;
  bool success() const { return exit_code == 0; }
};

// A child started and not yet waited for, with our ends of its pipes. One dropped before it is
// finished is killed and reaped.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();
  int pid() const { return pid_; }
  // Whether it has not ended yet (it is not reaped here).
  bool running() const;

 private:
  friend vx::Result<Child> start(const Command& command);
  friend vx::Result<Finished> finish(Child child, std::string_view input);
  friend vx::Status send_input(Child& child, std::string_view input);
  Child() = default;
  int pid_ = -1;
  vx::UniqueFd in_, out_, err_;
  bool new_session_ = false;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<std::size_t> output_limit_;
};

// Starts the command; with `input` set its standard input is a pipe that `finish` writes.
// Fails only when the program cannot be started (the error is the system's reason, e.g. "No
// such file or directory").
vx::Result<Child> start(const Command& command);

// Writes `input` to the child's standard input and closes it, reads the captured streams while
// it runs and waits for it to end; a child that fails is a Finished with its status.
vx::Result<Finished> finish(Child child, std::string_view input);

// Writes `input`, at most a pipe's atomic size, to the child's standard input at once and
// closes it; fails with the system's reason ("Broken pipe" for a child that has ended).
vx::Status send_input(Child& child, std::string_view input);

// start, then finish with the command's input.
vx::Result<Finished> run(const Command& command);

// "exit code: 1", or "signal: SIGKILL" for a child killed by a signal.
std::string status_text(const Finished& finished);

// Why a child failed, for the user: its standard error as text (invalid UTF-8 replaced, white
// space trimmed off both ends), or "{program} ended with {status_text}" when it wrote nothing.
std::string failure_text(const Finished& finished, std::string_view program);

// The folders of a PATH value in order: split at ':', empty entries skipped (a cached lookup
// must not depend on the working folder of the moment).
std::vector<std::filesystem::path> path_folders(std::string_view path_value);

// The first `folder/name` that names a regular file (links followed).
std::optional<std::filesystem::path> find_in(const std::vector<std::filesystem::path>& folders,
                                             std::string_view name);

}  // namespace vx_platform::process
