// document.json on any bytes: reading ends in a document or an error, and a document that was
// read and written again reads back, writing the same text once more.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = vx_core::json::parse_document(text);
  if (!document) return 0;
  auto written = vx_core::json::document_to_text(*document);
  if (!written) return 0;  // refusing to write is allowed; writing what cannot be read is not
  auto again = vx_core::json::parse_document(*written);
  if (!again) __builtin_trap();
  auto rewritten = vx_core::json::document_to_text(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();
  return 0;
}
