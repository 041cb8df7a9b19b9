// The streaming WAV reader that mixing and the PCM fallback run over track files, and the mix
// itself: any bytes give samples that lie inside the file, or an error, never a fault.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/fd.hpp"
#include "capture/video/recorder/mix.hpp"

namespace {

// A private folder of this process for the input and the mix, removed at exit.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-fuzz-wav-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& folder() {
  static const Folder dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vx_capture::video::recorder;
  const std::filesystem::path input = folder() / "track.wav";
  const std::filesystem::path mixed = folder() / "mix.wav";
  std::error_code ec;
  std::filesystem::remove(input, ec);
  std::filesystem::remove(mixed, ec);
  {
    vx::UniqueFd fd(::open(input.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (!fd || vx::write_all(fd.get(), data, size) != 0) __builtin_trap();
  }
  auto source = WavSource::open(input);
  if (!source) return 0;
  std::vector<std::int16_t> buffer(4096);
  std::size_t total = 0;
  while (true) {
    auto got = source->read(buffer);
    if (!got) return 0;
    if (*got == 0) break;
    total += *got;
  }
  if (total * 2 > size) __builtin_trap();
  // The track mixed with itself, at its own rate.
  const Track track{"microphone", input, total, source->sample_rate(), source->channels()};
  const Track tracks[] = {track, track};
  (void)mix_tracks(tracks, mixed);
  return 0;
}
