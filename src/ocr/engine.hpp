#pragma once
// The records of recognised text: words and lines with their boxes in pixels of the image
// that was recognised.

#include <string>
#include <vector>

#include "core/document/values.hpp"

namespace vx_ocr {

using Rect = vx_core::Rect;

// One recognised word; `text` is never empty and the box has w > 0 and h > 0.
struct OcrWord {
  std::string text;
  Rect box;
  friend bool operator==(const OcrWord&, const OcrWord&) = default;
};

// One recognised line: the word texts joined with one space, the words left to right, and the
// union of the word boxes.
struct OcrLine {
  std::string text;
  std::vector<OcrWord> words;
  Rect box;
  friend bool operator==(const OcrLine&, const OcrLine&) = default;
};

}  // namespace vx_ocr
