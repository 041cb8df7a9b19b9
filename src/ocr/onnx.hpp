#pragma once
// A small reader of the parts of an ONNX model file that the engine needs before it hands the
// bytes to the inference library: the declared shape of the graph's first input and the model's
// metadata_props. It walks the protobuf wire format itself, bounded and with checked
// arithmetic, because the files come from outside.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vx_ocr::onnx {

// One dimension of a declared shape: a fixed size, or nothing when it is symbolic (a name) or
// left open.
using Dim = std::optional<std::int64_t>;

struct ModelInfo {
  // The shape of the graph's first input; nothing when there is no input or it declares no
  // tensor shape.
  std::optional<std::vector<Dim>> first_input_shape;
  // The metadata_props entries (key, value), in file order.
  std::vector<std::pair<std::string, std::string>> metadata;
};

// Reads the model's first input shape and metadata. Fails on malformed wire data (a length or
// varint that runs past its message, an unknown wire type, nesting of groups).
vx::Result<ModelInfo> read_model_info(std::span<const std::uint8_t> bytes);

// How far an image model's output pixel looks: its value depends on input pixels at most
// `radius` away along each axis, and the model's grid repeats every `period` input pixels (the
// least common multiple of the strides its layers reach), so that a crop whose origin is a multiple
// of the period gives the same output for every pixel at least `radius` inside the crop's cut
// edges.
struct Reach {
  std::int64_t radius = 0;
  std::int64_t period = 1;
  friend bool operator==(const Reach&, const Reach&) = default;
};

// The reach of a graph built only of Conv, Relu, Sigmoid, Add, Constant and nearest Resize
// (asymmetric coordinates, floor rounding, whole upscale factors), whose first output lies on
// the grid of its first input. Nothing for any other graph, or a reach beyond 1 << 20; an
// error on malformed wire data.
vx::Result<std::optional<Reach>> image_reach(std::span<const std::uint8_t> bytes);

// A float tensor of the graph: its dimensions and values, row-major.
struct FloatTensor {
  std::vector<std::int64_t> dims;
  std::vector<float> values;
};

// One node: its operator, the names of its inputs and outputs, and its attributes (integer
// lists, a single integer as a list of one, texts and float tensors).
struct GraphNode {
  std::string op;
  std::vector<std::string> inputs, outputs;
  std::map<std::string, std::vector<std::int64_t>, std::less<>> ints;
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, FloatTensor, std::less<>> tensors;
};

// The nodes of a graph in file order, its float initializers by name, and the names of its
// first input and its only output (empty when it has another count of outputs).
struct Graph {
  std::string input, output;
  std::vector<GraphNode> nodes;
  std::map<std::string, FloatTensor, std::less<>> initializers;
};

// Reads the graph; an initializer or tensor attribute of another element type than float is
// left out. Fails on malformed wire data.
vx::Result<Graph> read_graph(std::span<const std::uint8_t> bytes);

}  // namespace vx_ocr::onnx
