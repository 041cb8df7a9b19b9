#include "ocr/onnx.hpp"

#include <gtest/gtest.h>

#include "support/tools.hpp"

#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace vx_ocr::onnx {
namespace {

using Bytes = std::vector<std::uint8_t>;

void varint(Bytes& out, std::uint64_t v) {
  do {
    std::uint8_t b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

Bytes field(std::uint32_t number, const Bytes& body) {
  Bytes out;
  varint(out, (std::uint64_t{number} << 3) | 2);
  varint(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes fixed_dim(std::uint64_t v) {
  Bytes d{0x08};
  varint(d, v);
  return field(1, d);
}

// ModelProto { graph { input { type { tensor_type { shape { dims } } } } }, metadata_props }.
Bytes model(const Bytes& dims, const Bytes& extra = {}) {
  const Bytes shape = field(2, dims);
  const Bytes input = cat({field(1, text("image")), field(2, field(1, shape))});
  return cat({Bytes{0x08, 0x07}, field(7, cat({field(2, text("g")), field(11, input)})),
              field(14, cat({field(1, text("k")), field(2, text("v"))})), extra});
}

TEST(OnnxInfo, ShapesAndMetadata) {
  const auto fixed =
      read_model_info(model(cat({fixed_dim(1), fixed_dim(3), fixed_dim(640), fixed_dim(480)})));
  ASSERT_TRUE(fixed) << fixed.error().display();
  EXPECT_EQ(fixed->first_input_shape, (std::vector<Dim>{1, 3, 640, 480}));
  ASSERT_EQ(fixed->metadata.size(), 1u);
  EXPECT_EQ(fixed->metadata[0], (std::pair<std::string, std::string>{"k", "v"}));

  const auto symbolic = read_model_info(model(cat({fixed_dim(1), field(1, field(2, text("h")))})));
  ASSERT_TRUE(symbolic);
  EXPECT_EQ(symbolic->first_input_shape, (std::vector<Dim>{1, std::nullopt}));

  const auto no_input = read_model_info(field(7, field(2, text("g"))));
  ASSERT_TRUE(no_input);
  EXPECT_EQ(no_input->first_input_shape, std::nullopt);
}

TEST(OnnxInfo, MalformedWireData) {
  const Bytes good = model(fixed_dim(5));
  const Bytes cases[] = {
      Bytes(good.begin(), good.end() - 1),                                 // truncated
      {0x3a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // varint overflow
      {0x3a, 0x05, 0x01},                                                  // length past the end
      {0x3b},                                                              // group
      {0x08},                                                              // varint missing
      {},                                                                  // no graph
      {0x00, 0x00},                                                        // field number 0
  };
  for (const auto& c : cases) EXPECT_FALSE(read_model_info(c)) << c.size();
}

// Graphs of a few nodes for the reach analysis: an image input "x", the nodes, output "y".
Bytes ints_attr(const std::string& name, std::initializer_list<std::uint64_t> values) {
  Bytes body = field(1, text(name));
  for (const std::uint64_t v : values) {
    body.push_back(0x40);  // ints, field 8, as unpacked varints
    varint(body, v);
  }
  return field(5, body);
}

Bytes string_attr(const std::string& name, const std::string& value) {
  return field(5, cat({field(1, text(name)), field(4, text(value))}));
}

Bytes node(const std::string& op, std::initializer_list<std::string> inputs,
           const std::string& output, const Bytes& attributes = {}) {
  Bytes body;
  for (const auto& in : inputs) body = cat({body, field(1, text(in))});
  return field(1, cat({body, field(2, text(output)), field(4, text(op)), attributes}));
}

Bytes conv(const std::string& in, const std::string& out, std::uint64_t k, std::uint64_t s,
           std::uint64_t d, std::uint64_t p, const std::string& weights = "w") {
  return node("Conv", {in, weights}, out,
              cat({ints_attr("kernel_shape", {k, k}), ints_attr("strides", {s, s}),
                   ints_attr("dilations", {d, d}), ints_attr("pads", {p, p, p, p})}));
}

// A Constant node of the float scales (1, 1, f, f) and a nearest Resize by them.
Bytes upscale(const std::string& in, const std::string& out, float f,
              const std::string& mode = "nearest") {
  Bytes raw;
  for (const float v : {1.0f, 1.0f, f, f}) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) raw.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  const Bytes tensor = cat({Bytes{0x08, 0x04, 0x10, 0x01}, field(9, raw)});
  return cat({node("Constant", {}, out + "_scales",
                   field(5, cat({field(1, text("value")), field(5, tensor)}))),
              node("Resize", {in, "", out + "_scales"}, out,
                   cat({string_attr("mode", mode),
                        string_attr("coordinate_transformation_mode", "asymmetric"),
                        string_attr("nearest_mode", "floor")}))});
}

Bytes graph_model(const Bytes& nodes) {
  const Bytes weights = field(5, field(8, text("w")));
  return field(
      7, cat({nodes, weights, field(11, field(1, text("x"))), field(12, field(1, text("y")))}));
}

TEST(OnnxReach, FollowsConvolutionsAndUpscales) {
  struct Case {
    const char* what;
    Bytes model;
    std::optional<Reach> reach;
  };
  const Case cases[] = {
      {"one 3x3 conv", graph_model(conv("x", "y", 3, 1, 1, 1)), Reach{1, 1}},
      // Stride 2 then a dilated conv on its grid (1 + 2·2 either side), back up by 2 (one
      // more output step on the low side).
      {"down, dilated, up",
       graph_model(
           cat({conv("x", "a", 3, 2, 1, 1), conv("a", "b", 3, 1, 2, 2), upscale("b", "y", 2)})),
       Reach{6, 2}},
      // A branch joined by Add: the wider of the two reaches.
      {"skip join",
       graph_model(cat({conv("x", "a", 5, 1, 1, 2), conv("x", "b", 3, 1, 1, 1),
                        node("Add", {"a", "b"}, "c"), node("Relu", {"c"}, "y")})),
       Reach{2, 1}},
      {"output off the input grid", graph_model(conv("x", "y", 3, 2, 1, 1)), std::nullopt},
      {"a pooling layer",
       graph_model(node("MaxPool", {"x"}, "y", ints_attr("kernel_shape", {2, 2}))), std::nullopt},
      {"linear upscale",
       graph_model(cat({conv("x", "a", 3, 2, 1, 1), upscale("a", "y", 2, "linear")})),
       std::nullopt},
      {"fractional upscale",
       graph_model(cat({conv("x", "a", 3, 2, 1, 1), upscale("a", "y", 1.5f)})), std::nullopt},
      {"join of different grids",
       graph_model(cat({conv("x", "a", 3, 2, 1, 1), node("Add", {"a", "x"}, "y")})), std::nullopt},
      // A constant term may differ from pixel to pixel.
      {"constant added",
       graph_model(cat({conv("x", "a", 3, 1, 1, 1), node("Add", {"a", "w"}, "y")})), std::nullopt},
      {"weights from the image", graph_model(conv("x", "y", 3, 1, 1, 1, "x")), std::nullopt},
      // The output is not the last layer's, which is what the inference library hands out.
      {"output before the last layer",
       graph_model(cat({conv("x", "y", 3, 1, 1, 1), node("Relu", {"y"}, "z")})), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reach = image_reach(c.model);
    ASSERT_TRUE(reach) << c.what << ": " << reach.error().display();
    EXPECT_EQ(*reach, c.reach) << c.what;
  }
  EXPECT_FALSE(image_reach(Bytes{0x3a, 0x05, 0x01}));
  // The bundled detector is followed, so detection runs on windows of its canvas.
  const auto bundled =
      image_reach(vx_test::read_bytes(VX_SOURCE_DIR "/resources/ocr-models/text-detection.onnx"));
  ASSERT_TRUE(bundled) << bundled.error().display();
  EXPECT_EQ(*bundled, (Reach{82, 8}));
}

}  // namespace
}  // namespace vx_ocr::onnx
