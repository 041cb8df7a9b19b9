// Response heads of the model download on any bytes: the lines go to the head reader as the
// HTTP client hands them over (each with its line end), and a content-length it keeps parses
// to a size that prints back as its own digits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ocr/models/download.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vx_ocr::models::ResponseHead head;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
    head.feed(text.substr(0, take));
    text.remove_prefix(take);
    if (head.status() != 0 && (head.status() < 100 || head.status() > 999)) __builtin_trap();
    if (!head.content_length()) continue;
    std::string_view value = *head.content_length();
    if (value.size() > size) __builtin_trap();
    if (auto length = vx_ocr::models::parse_content_length(value)) {
      if (*length == 0) __builtin_trap();
      std::string_view digits = value.starts_with('+') ? value.substr(1) : value;
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      if (std::to_string(*length) != digits) __builtin_trap();
    }
  }
  return 0;
}
