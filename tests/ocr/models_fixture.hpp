#pragma once
// Synthetic text models for the engine tests, written by make_models.py.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "stripe_font.hpp"
#include "support/tools.hpp"

namespace vx_ocr_test {

// Runs make_models.py: writes `path` of `kind` ("det", "rec", "rec-fixed-steps") with extra
// options. Fails the test when the script fails.
inline void make_model(const std::filesystem::path& path, const std::string& kind,
                       std::vector<std::string> options = {}) {
  std::vector<std::string> args = {std::string(VX_SOURCE_DIR) + "/tests/ocr/make_models.py",
                                   path.string(), kind};
  args.insert(args.end(), options.begin(), options.end());
  const auto r = vx_test::run_tool("/usr/bin/python3", args);
  ASSERT_EQ(r.exit_code, 0) << r.all();
}

// Both models in the folder, in ONNX form, with the detection input `height` × `width`.
inline void make_models(const std::filesystem::path& dir, int height = 800, int width = 600) {
  make_model(dir / "text-detection.onnx", "det",
             {"--height", std::to_string(height), "--width", std::to_string(width)});
  make_model(dir / "text-recognition.onnx", "rec");
}

}  // namespace vx_ocr_test
