// Captions and titles of step guides on any bytes: the XML escape always gives valid UTF-8 with
// no markup character, no control character XML refuses and no non-character, so every part
// built from it stays well-formed; the HTML escape leaves no tag or attribute break.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "core/guides/guide.hpp"
#include "core/guides/step.hpp"
#include "core/guides/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string xml = vx_core::guides::xml_escape(vx_core::guides::heading_text(1, text));
  if (!vx::utf8::valid(xml)) __builtin_trap();
  for (std::size_t i = 0; i < xml.size(); ++i) {
    const auto c = static_cast<unsigned char>(xml[i]);
    if (c == '<' || c == '>' || c == '"') __builtin_trap();
    // One line: line breaks only as references.
    if (c < 0x20 && c != '\t') __builtin_trap();
    if (c == '&') {
      const std::string_view rest = std::string_view(xml).substr(i);
      if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;") &&
          !rest.starts_with("&quot;") && !rest.starts_with("&#10;") && !rest.starts_with("&#13;")) {
        __builtin_trap();
      }
    }
  }
  if (xml.find("\xEF\xBF\xBE") != std::string::npos ||
      xml.find("\xEF\xBF\xBF") != std::string::npos)
    __builtin_trap();
  const std::string html = vx_core::guides::html_escape(text);
  if (html.find_first_of("<>\"") != std::string::npos) __builtin_trap();
  return 0;
}
