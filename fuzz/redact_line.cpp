// The sensitive-text finder on any line text: every finding is a non-empty span on character
// boundaries of the text, and every match is a copy of the text it covers, with a box.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "ocr/layout.hpp"
#include "ocr/redact.hpp"

namespace {

bool on_boundary(std::string_view text, std::size_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The line as recognition would give it: its words split at spaces, 8 pixels a byte.
vx_ocr::OcrLine line_of(std::string_view text) {
  std::vector<vx_ocr::OcrWord> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      words.push_back(
          {std::string(text.substr(start, end - start)),
           {8.0f * static_cast<float>(start), 0, 8.0f * static_cast<float>(end - start), 16}});
    }
    start = end + 1;
  }
  vx_ocr::OcrLine line = vx_ocr::layout::line_from_words(std::move(words));
  line.text = std::string(text);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = vx::utf8::valid(text);
  for (const vx_ocr::SensitiveSpan& s : vx_ocr::redact::scan_line(text)) {
    if (!utf8 || s.start >= s.end || s.end > size || !on_boundary(text, s.start) ||
        !on_boundary(text, s.end)) {
      __builtin_trap();
    }
  }

  using C = vx_ocr::RedactCategory;
  const std::vector<C> all = {C::email,          C::phone,   C::credit_card, C::ssn,
                              C::ip_address,     C::url,     C::iban,        C::date,
                              C::street_address, C::api_key, C::name,        C::matching_text};
  // The same text with and without words: boxes by word and by character position.
  const std::vector<vx_ocr::OcrLine> lines = {line_of(text),
                                              {std::string(text), {}, {0, 0, 100, 16}}};
  for (const vx_ocr::RedactMatch& m : vx_ocr::redact::find_sensitive(lines, all)) {
    if (m.text.empty() || text.find(m.text) == std::string_view::npos || m.line > 1 ||
        m.category == C::matching_text || std::isnan(m.box.w) || !(m.box.w >= 0)) {
      __builtin_trap();
    }
  }
  return 0;
}
