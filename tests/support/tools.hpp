#pragma once
// Helpers every test suite may use: a private scratch folder, running real tools (the peers
// that check our files) with an argument list, never through a shell, and running work under
// a memory limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx_test {

// A fresh folder of this test, removed on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  // Both outputs, for tools that report on either.
  std::string all() const { return out + err; }
};

// The program's path on PATH, if there is one.
std::optional<std::filesystem::path> find_tool(const std::string& name);
// A tool still running after this long is killed, and the test fails with what it printed.
inline constexpr std::chrono::seconds kToolTimeLimit{240};
// Runs the program with the arguments (no shell), feeding `input` on standard input. A
// program that is not on PATH, or that is killed at kToolTimeLimit, gives exit code -1.
RunResult run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::vector<std::uint8_t>& input = {});
// Looks the program up on PATH first.
RunResult run_on_path(const std::string& name, const std::vector<std::string>& args);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// Runs `work` in a child process whose address space may grow by `room` bytes at most; true
// when the child finished normally (an allocation beyond the room aborts it, and work still
// running at kToolTimeLimit is stopped).
bool within_memory(std::size_t room, const std::function<void()>& work);

}  // namespace vx_test
