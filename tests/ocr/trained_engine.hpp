#pragma once
// The bundled models as the application loads them, shared by the suites that read screens
// with them.

#include <gtest/gtest.h>

#include <utility>

#include "ocr/engine.hpp"

namespace vx_ocr_test {

inline vx_ocr::OcrEngine trained_engine() {
  auto engine = vx_ocr::OcrEngine::from_models_dir(VX_SOURCE_DIR "/resources/ocr-models");
  EXPECT_TRUE(engine) << engine.error().display();
  return std::move(*engine);
}

}  // namespace vx_ocr_test
