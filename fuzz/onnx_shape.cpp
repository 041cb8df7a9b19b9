// The ONNX reader that takes the detection input shape, the metadata and the reach of the
// graph from a model file: any bytes give them, or an error, never a fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ocr/onnx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reach = vx_ocr::onnx::image_reach(std::span<const std::uint8_t>(data, size));
  if (reach && *reach && ((*reach)->radius < 0 || (*reach)->period < 1)) __builtin_trap();
  const auto info = vx_ocr::onnx::read_model_info(std::span<const std::uint8_t>(data, size));
  if (!info) return 0;
  std::size_t text = 0;
  for (const auto& [k, v] : info->metadata) text += k.size() + v.size();
  if (text > size) __builtin_trap();
  if (info->first_input_shape && info->first_input_shape->size() > size) __builtin_trap();
  return 0;
}
