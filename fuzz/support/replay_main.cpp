// The main of a fuzz target built without libFuzzer: feeds every file under the folders and
// files named on the command line to LLVMFuzzerTestOneInput once, in name order, so that the
// seed corpus is a quick regression test.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/fs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Seeds are small; this only keeps a stray large file from being read whole.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t{64} << 20;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (std::filesystem::is_directory(argv[i], ec)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.emplace_back(argv[i]);
    }
    if (ec) {
      std::fprintf(stderr, "%s: %s\n", argv[i], ec.message().c_str());
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    auto bytes = vx::fs::read_file(path, kMaxInputBytes);
    if (!bytes) {
      std::fprintf(stderr, "%s\n", bytes.error().display().c_str());
      return 1;
    }
    // Named first, so that the input which brings a target down is the last one shown.
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(bytes->data(), bytes->size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
