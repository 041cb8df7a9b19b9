#pragma once
// What the text-recognition tests of the application start from: a picture with one line of
// text to read, and a models folder filled with the two models the repository ships.

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "core/document.hpp"
#include "core/image.hpp"
#include "core/render/render.hpp"

namespace vx_test {

// The line the picture shows.
inline constexpr const char* kTextLine = "Invoice 2048 paid";

// A light 640 × 160 picture with `kTextLine` in dark 44-point letters.
inline vx_core::RgbaImage text_line_picture() {
  vx_core::Document doc =
      vx_core::Document::create(vx_core::RgbaImage(640, 160, {245, 245, 245, 255}));
  vx_core::TextObj text;
  text.rect = {30, 40, 580, 80};
  text.text = kTextLine;
  text.style.font.size = 44;
  vx_core::Object object;
  object.kind = std::move(text);
  EXPECT_TRUE(doc.add_object(std::move(object)));
  vx::Result<vx_core::RgbaImage> rendered = vx_core::render::render_document(doc);
  EXPECT_TRUE(rendered);
  return rendered ? std::move(*rendered) : vx_core::RgbaImage(640, 160, {245, 245, 245, 255});
}

// Copies the detection and recognition models into `folder`, which is made when missing.
inline void copy_text_models(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const char* name : {"text-detection.onnx", "text-recognition.onnx"})
    std::filesystem::copy_file(std::filesystem::path(VX_SOURCE_DIR) / "resources/ocr-models" / name,
                               folder / name);
}

}  // namespace vx_test
