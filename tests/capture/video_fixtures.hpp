#pragma once
// Helpers shared by the video tests: synthetic frames, PSNR, a private scratch folder and
// running the real ffmpeg tools with an argument list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/image.hpp"

namespace vx_capture::video::fixtures {

// A moving diagonal gradient with blocky "text" bars that shift with the frame number.
vx_core::RgbaImage synthetic_frame(std::uint32_t width, std::uint32_t height, int frame);

// Peak signal-to-noise ratio over the RGB channels, in dB (infinity for equal images).
double psnr(const vx_core::RgbaImage& a, const vx_core::RgbaImage& b);

// A fresh folder of this test, removed on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The program's path on PATH, if there is one.
std::optional<std::filesystem::path> find_tool(const std::string& name);
// Runs the program with the arguments (no shell), feeding `input` on standard input.
RunResult run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::vector<std::uint8_t>& input = {});

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace vx_capture::video::fixtures
