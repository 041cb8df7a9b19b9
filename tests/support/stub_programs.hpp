#pragma once
// Stand-ins for the outside programs the application runs (lp, curl, xdg-open, xdg-email, a
// viewer), in a folder of their own to put first on PATH. Each run writes its arguments, one a
// line, and what it read on standard input to files of its own ("<name>.<pid>.args",
// "<name>.<pid>.stdin"), then exits as it was made to.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tools.hpp"

namespace vx_test {

class StubPrograms {
 public:
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Writes (or rewrites) the stub `name`, which prints `err` on standard error.
  void make(const std::string& name, int exit_code = 0, const std::string& err = "") const;
  // The argument lists of the stub's runs, sorted, once `count` runs have written them (ten
  // seconds at most); the files are removed.
  std::vector<std::string> runs_of(const std::string& name, std::size_t count) const;
  // What the last run of the stub read on standard input; the files are removed.
  std::string stdin_of(const std::string& name) const;

 private:
  ScratchDir dir_;
};

}  // namespace vx_test
