#include "ocr/onnx.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vx_ocr::onnx
