// Project archives on any bytes: reading ends in a document or an error, never a crash or an
// allocation beyond the member limit, and a document that was read is written and read again.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/json/document.hpp"
#include "core/project.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = vx_core::project::read_archive(std::span<const std::uint8_t>(data, size));
  if (!document) return 0;
  const vx_core::RgbaImage rendered(2, 2);
  auto archive = vx_core::project::write_archive(*document, rendered);
  if (!archive) return 0;  // refusing to write (an unwritable float) is allowed
  auto again = vx_core::project::read_archive(*archive);
  if (!again) __builtin_trap();
  if (*vx_core::json::document_to_text(*again) != *vx_core::json::document_to_text(*document))
    __builtin_trap();
  return 0;
}
