#pragma once
// Unicode helpers over UTF-8 text of the sensitive-text finder.

#include <cstddef>
#include <string_view>

namespace vx_ocr::unicode {

// The scalar value at the start of `text` and its length in bytes. A byte that does not start
// a valid sequence reads as U+FFFD of length 1; empty text gives length 0.
struct Decoded {
  char32_t scalar = 0;
  std::size_t length = 0;
};
Decoded decode(std::string_view text);

// The number of scalar values in `text` (each invalid byte counts as one).
std::size_t count_scalars(std::string_view text);

}  // namespace vx_ocr::unicode
