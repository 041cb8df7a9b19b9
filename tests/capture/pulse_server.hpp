#pragma once
// A private sound server for one test: its own runtime, home and client configuration folder
// (no autospawn), a null sink "vsink" and a 440 Hz sine source "mic" at 44100 Hz. The
// environment of this process points at it while it lives, so the code under test and the
// tools run by the test both reach it and nothing else.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "support/tools.hpp"

extern char** environ;

namespace vx_test {

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Log records of warn level and above go to a file of the test while this lives.
class LogCapture {
 public:
  explicit LogCapture(std::filesystem::path file) : file_(std::move(file)) {
    vx::log::install(vx::log::Filter::parse("warn"), vx::log::ColorChoice::never,
                     vx::UniqueFd(::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  }
  ~LogCapture() {
    vx::log::install(vx::log::Filter::default_filter(), vx::log::ColorChoice::never, std::nullopt);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const { return read_text(file_); }

 private:
  std::filesystem::path file_;
};

class PulseServer {
 public:
  // Empty when the server binary is not installed.
  static std::optional<std::filesystem::path> binary() { return find_tool("pulseaudio"); }

  PulseServer()
      : runtime_(dir_ / "run"),
        socket_(runtime_ / "pulse" / "native"),
        env_runtime_("XDG_RUNTIME_DIR", runtime_.string()),
        env_home_("HOME", (dir_ / "home").string()),
        env_pulse_runtime_("PULSE_RUNTIME_PATH", (runtime_ / "pulse").string()),
        env_server_("PULSE_SERVER", "unix:" + socket_.string()),
        env_config_("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string()) {
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    std::ofstream(dir_ / "client.conf") << "autospawn = no\n";
    const auto program = binary();
    if (!program) return;
    std::vector<std::string> args = {program->string(),
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "-L",
                                     "module-native-protocol-unix",
                                     "-L",
                                     "module-null-sink sink_name=vsink",
                                     "-L",
                                     "module-sine-source source_name=mic rate=44100"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir_ / "server.log").string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ready_ = pid_ > 0 && wait_ready();
  }

  ~PulseServer() { kill(); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Whether the server runs with its sink and source loaded; otherwise `log()` tells why.
  bool ready() const { return ready_; }
  std::string log() const { return read_text(dir_ / "server.log"); }
  const ScratchDir& dir() const { return dir_; }

  // Runs `pactl` against this server.
  RunResult pactl(const std::vector<std::string>& args) const { return run_on_path("pactl", args); }

  // Ends the server at once and waits for it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // The socket appears when the protocol module loads, before the sink and source: wait for
  // both of them to be listed, 10 s at most.
  bool wait_ready() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(socket_)) {
        const RunResult r = pactl({"list", "short", "sources"});
        if (r.exit_code == 0 && r.out.find("vsink.monitor") != std::string::npos &&
            r.out.find("\tmic\t") != std::string::npos)
          return true;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  ScratchDir dir_;
  std::filesystem::path runtime_;
  std::filesystem::path socket_;
  ScopedEnv env_runtime_, env_home_, env_pulse_runtime_, env_server_, env_config_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace vx_test
