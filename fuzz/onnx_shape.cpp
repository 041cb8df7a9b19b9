// The ONNX readers that take the detection input shape, the metadata, the reach and the whole
// graph from a model file, and our own network evaluation built from that graph: any bytes
// give them, or an error, never a fault. A network that is built is run on a small input with every
// kernel.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ocr/convnet.hpp"
#include "ocr/onnx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto reach = vx_ocr::onnx::image_reach(bytes);
  if (reach && *reach && ((*reach)->radius < 0 || (*reach)->period < 1)) __builtin_trap();
  const auto graph = vx_ocr::onnx::read_graph(bytes);
  if (graph)
    for (const auto& [name, t] : graph->initializers) {
      std::size_t count = 1;
      for (const auto d : t.dims) count *= static_cast<std::size_t>(d);
      if (count != t.values.size()) __builtin_trap();
    }
  const auto net = vx_ocr::convnet::Net::from_onnx(bytes);
  if (net && *net)
    for (const auto kernel : vx_ocr::convnet::kernels())
      for (const int channels : {1, 3}) {
        const int height = 9, width = 13;
        vx_ocr::convnet::Tensor in{
            channels, height, width,
            std::vector<float>(std::size_t(channels) * height * width, 0.5f)};
        const auto out = (*net)->forward(std::move(in), kernel);
        if (out && out->values.size() != std::size_t(out->channels) * out->height * out->width)
          __builtin_trap();
      }
  const auto info = vx_ocr::onnx::read_model_info(bytes);
  if (!info) return 0;
  std::size_t text = 0;
  for (const auto& [k, v] : info->metadata) text += k.size() + v.size();
  if (text > size) __builtin_trap();
  if (info->first_input_shape && info->first_input_shape->size() > size) __builtin_trap();
  return 0;
}
