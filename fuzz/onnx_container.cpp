// The reader of the native model container (metadata entries, then the ONNX model): any bytes
// give entries and model bytes that lie inside the input, or an error, never a fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ocr/models.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto model = vx_ocr::models::read_native(std::span<const std::uint8_t>(data, size));
  if (!model) return 0;
  std::size_t total = model->onnx.size();
  for (const auto& [k, v] : model->metadata) total += k.size() + v.size();
  if (total > size) __builtin_trap();
  return 0;
}
