#pragma once
// Helpers shared by the video tests: synthetic frames and PSNR; the scratch folder and tool
// runner come from the shared test support.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::fixtures {

// A moving diagonal gradient with blocky "text" bars that shift with the frame number.
vx_core::RgbaImage synthetic_frame(std::uint32_t width, std::uint32_t height, int frame);

// Peak signal-to-noise ratio over the RGB channels, in dB (infinity for equal images).
double psnr(const vx_core::RgbaImage& a, const vx_core::RgbaImage& b);

using vx_test::find_tool;
using vx_test::read_bytes;
using vx_test::run_tool;
using vx_test::RunResult;
using vx_test::ScratchDir;

}  // namespace vx_capture::video::fixtures
