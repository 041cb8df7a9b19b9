#pragma once
// A program a test runs in the background: in a process group of its own, with its standard
// streams on /dev/null, ended with its whole group when the object goes (SIGTERM, then SIGKILL
// after two seconds).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vx_test {

class Background {
 public:
  // `env` replaces the environment when given; otherwise the test's own is passed on.
  explicit Background(std::vector<std::string> args,
                      std::optional<std::vector<std::string>> env = std::nullopt);
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Whether it still runs (a program that ended is reaped here).
  bool running();
  // The exit status once it has ended by itself within `timeout` (it is reaped then); none
  // while it still runs or when a signal ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
};

}  // namespace vx_test
