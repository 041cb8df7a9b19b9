/*
 * Decodes UTF-8 one scalar at a time; counting repeats that decoding step, so both agree on where
 * each scalar starts.
 */
#include "ocr/unicode.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace vx_ocr::unicode {

Decoded decode(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t n = vx::utf8::sequence_length(text);
  if (n == 0) return {0xFFFD, 1};
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (n == 1) return {b0, 1};
  static constexpr std::uint8_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  // E2 82 AC has n = 3: E2 & 0x0F gives 2, then 0x02 and 0x2C are shifted in for U+20AC.
  char32_t c = b0 & kLeadMask[n];
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return {c, n};
}

std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += decode(text.substr(i)).length;
  return n;
}

}  // namespace vx_ocr::unicode
