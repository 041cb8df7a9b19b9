// The ONNX reader that takes the detection input shape and the metadata from a model file:
// any bytes give the shape and entries, or an error, never a fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ocr/onnx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto info = vx_ocr::onnx::read_model_info(std::span<const std::uint8_t>(data, size));
  if (!info) return 0;
  std::size_t text = 0;
  for (const auto& [k, v] : info->metadata) text += k.size() + v.size();
  if (text > size) __builtin_trap();
  if (info->first_input_shape && info->first_input_shape->size() > size) __builtin_trap();
  return 0;
}
