#pragma once
// Log records of one test, kept in a scratch file: the process-wide logger writes there at
// debug level while the object lives and goes back to its defaults afterwards.

#include <fcntl.h>

#include <string>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "support/tools.hpp"

namespace vx_test {

class LogFile {
 public:
  LogFile() {
    vx::log::install(
        vx::log::Filter::parse("debug"), vx::log::ColorChoice::never,
        vx::UniqueFd(::open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)));
  }
  ~LogFile() {
    vx::log::install(vx::log::Filter::default_filter(), vx::log::ColorChoice::never, std::nullopt);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  std::string text() const { return read_text(dir_ / "log"); }

 private:
  ScratchDir dir_;
};

}  // namespace vx_test
