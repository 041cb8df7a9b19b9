#include "ocr/onnx.hpp"

#include <gtest/gtest.h>

#include "base/pool.hpp"
#include "ocr/convnet.hpp"

#include "support/tools.hpp"

#include <bit>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <tuple>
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

// Graphs with weights for our own evaluation: "x" in, "y" out, initializers with data.
Bytes floats_tensor(const std::string& name, std::initializer_list<std::uint64_t> dims,
                    const std::vector<float>& values) {
  Bytes body;
  for (const std::uint64_t d : dims) {
    body.push_back(0x08);  // dims, field 1
    varint(body, d);
  }
  body = cat({body, Bytes{0x10, 0x01}, field(8, text(name))});
  Bytes raw;
  for (const float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) raw.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  return cat({body, field(9, raw)});
}

struct Window2 {
  std::uint64_t kh, kw, sh, sw, dh, dw, top, left, bottom, right;
};

Bytes conv2(const std::string& in, const std::string& out, const std::string& w,
            const std::string& b, const Window2& k) {
  std::initializer_list<std::string> inputs = {in, w, b};
  std::initializer_list<std::string> no_bias = {in, w};
  return node("Conv", b.empty() ? no_bias : inputs, out,
              cat({ints_attr("kernel_shape", {k.kh, k.kw}), ints_attr("strides", {k.sh, k.sw}),
                   ints_attr("dilations", {k.dh, k.dw}),
                   ints_attr("pads", {k.top, k.left, k.bottom, k.right})}));
}

Bytes weighted_model(const Bytes& nodes, const Bytes& initializers) {
  return field(7, cat({nodes, initializers, field(11, field(1, text("x"))),
                       field(12, field(1, text("y")))}));
}

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = u(g);
  return v;
}

// Plain loops over a convolution of in (c × h × w), zero outside the input: the bias, then
// `add(sum, value, weight)` per input channel, kernel row and kernel column in that order, and
// ReLU sending everything not above zero to zero.
template <typename Sum, typename Add>
convnet::Tensor reference_conv(const convnet::Tensor& in, const std::vector<float>& w,
                               const std::vector<float>& b, int oc, const Window2& k, bool relu,
                               Add add) {
  const int kh = int(k.kh), kw = int(k.kw), sh = int(k.sh), sw = int(k.sw), dh = int(k.dh),
            dw = int(k.dw), top = int(k.top), left = int(k.left);
  const int oh = (in.height + top + int(k.bottom) - dh * (kh - 1) - 1) / sh + 1;
  const int ow = (in.width + left + int(k.right) - dw * (kw - 1) - 1) / sw + 1;
  convnet::Tensor out{oc, oh, ow, std::vector<float>(std::size_t(oc) * oh * ow)};
  for (int o = 0; o < oc; ++o)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        Sum sum = b.empty() ? Sum{0} : Sum{b[std::size_t(o)]};
        for (int c = 0; c < in.channels; ++c)
          for (int i = 0; i < kh; ++i)
            for (int j = 0; j < kw; ++j) {
              const int iy = y * sh + i * dh - top, ix = x * sw + j * dw - left;
              const bool inside = iy >= 0 && ix >= 0 && iy < in.height && ix < in.width;
              const float v =
                  inside ? in.values[(std::size_t(c) * in.height + iy) * in.width + ix] : 0.0f;
              sum = add(sum, v, w[((std::size_t(o) * in.channels + c) * kh + i) * kw + j]);
            }
        out.values[(std::size_t(o) * oh + y) * ow + x] =
            float(relu && !(sum > Sum{0}) ? Sum{0} : sum);
      }
  return out;
}

// The sums in double.
convnet::Tensor plain_conv(const convnet::Tensor& in, const std::vector<float>& w,
                           const std::vector<float>& b, int oc, const Window2& k, bool relu) {
  return reference_conv<double>(in, w, b, oc, k, relu, [](double sum, float v, float weight) {
    return sum + double(weight) * v;
  });
}

// Our own evaluation of a small graph that holds every operator it follows (strided, dilated,
// non-square and asymmetrically padded convolutions of channel counts off the kernel's blocks,
// ReLU, pooling, upscaling, a join and a sigmoid) against plain loops, on widths that do and
// do not fill the kernel's vectors.
TEST(ConvNet, MatchesPlainLoops) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Window2 k1{3, 3, 2, 2, 1, 1, 1, 0, 2, 1}, k2{1, 5, 1, 1, 1, 2, 0, 4, 0, 4};
  const auto w1 = noise(11 * 3 * 9, 1), b1 = noise(11, 2), w2 = noise(9 * 11 * 5, 3),
             w3 = noise(9 * 3, 4), b3 = noise(9, 5);
  // a = relu(conv s2 of x); c = conv (1 × 5, dilated) of a; m = maxpool 2 × 1 of c;
  // u = upscale m by (2, 1); y = sigmoid(u + conv 1 × 1 of x taken at stride 2).
  Bytes up_scales;
  for (const float v : {1.0f, 1.0f, 2.0f, 1.0f}) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) up_scales.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  const Bytes nodes = cat(
      {conv2("x", "a0", "w1", "b1", k1), node("Relu", {"a0"}, "a"), conv2("a", "c", "w2", "", k2),
       node("MaxPool", {"c"}, "m",
            cat({ints_attr("kernel_shape", {2, 1}), ints_attr("strides", {2, 1})})),
       node("Constant", {}, "s",
            field(5, cat({field(1, text("value")),
                          field(5, cat({Bytes{0x08, 0x04, 0x10, 0x01}, field(9, up_scales)}))}))),
       node("Resize", {"m", "", "s"}, "u",
            cat({string_attr("mode", "nearest"),
                 string_attr("coordinate_transformation_mode", "asymmetric"),
                 string_attr("nearest_mode", "floor")})),
       conv2("x", "v", "w3", "b3", {1, 1, 2, 2, 1, 1, 0, 0, 0, 0}), node("Add", {"u", "v"}, "z"),
       node("Sigmoid", {"z"}, "y")});
  const Bytes inits = cat(
      {field(5, floats_tensor("w1", {11, 3, 3, 3}, w1)), field(5, floats_tensor("b1", {11}, b1)),
       field(5, floats_tensor("w2", {9, 11, 1, 5}, w2)),
       field(5, floats_tensor("w3", {9, 3, 1, 1}, w3)), field(5, floats_tensor("b3", {9}, b3))});
  const auto net = convnet::Net::from_onnx(weighted_model(nodes, inits));
  ASSERT_TRUE(net) << net.error().display();
  ASSERT_TRUE(*net);
  // Even widths and this height keep the join's two branches the same size.
  for (const int width : {8, 96, 134}) {
    const int height = 23;
    convnet::Tensor x{3, height, width, noise(std::size_t(3) * height * width, 6)};
    // Every kernel this processor runs gives the same values.
    std::optional<convnet::Tensor> first;
    for (const convnet::Kernel kernel : convnet::kernels()) {
      const auto other = (*net)->forward(x, kernel);
      ASSERT_TRUE(other) << other.error().display();
      if (!first) first = *other;
      EXPECT_EQ(other->values, first->values) << width << " kernel " << int(kernel);
    }
    const auto got = (*net)->forward(x, convnet::Kernel::avx2);
    ASSERT_TRUE(got) << got.error().display();
    const auto a = plain_conv(x, w1, b1, 11, k1, true);
    const auto c = plain_conv(a, w2, {}, 9, k2, false);
    const auto v = plain_conv(x, w3, b3, 9, {1, 1, 2, 2, 1, 1, 0, 0, 0, 0}, false);
    ASSERT_EQ(got->channels, 9);
    ASSERT_EQ(got->height, c.height / 2 * 2);
    ASSERT_EQ(got->width, c.width);
    ASSERT_EQ(v.height, (height + 1) / 2);
    ASSERT_EQ(v.width, c.width);
    double worst = 0;
    for (int o = 0; o < 9; ++o)
      for (int yy = 0; yy < got->height; ++yy)
        for (int xx = 0; xx < got->width; ++xx) {
          const auto at = [&](const convnet::Tensor& t, int y, int x) {
            return t.values[(std::size_t(o) * t.height + y) * t.width + x];
          };
          const int my = yy / 2;
          const float pooled = std::max(at(c, 2 * my, xx), at(c, 2 * my + 1, xx));
          const double want = 1.0 / (1.0 + std::exp(-(double(pooled) + at(v, yy, xx))));
          worst = std::max(worst, std::abs(want - at(*got, yy, xx)));
        }
    EXPECT_LT(worst, 1e-5) << width;
  }
}

// The sums in float, one fused multiply-add a term: the values our evaluation gives bit for bit,
// so that no change of its kernels changes a recognised word.
convnet::Tensor fused_conv(const convnet::Tensor& in, const std::vector<float>& w,
                           const std::vector<float>& b, int oc, const Window2& k, bool relu) {
  return reference_conv<float>(in, w, b, oc, k, relu, [](float sum, float v, float weight) {
    return std::fma(v, weight, sum);
  });
}

// Every convolution gives the fused loops' floats exactly: read in place (pads within the
// frames, dilated, 1 × 1), from a padded copy (column strides of 2 and 3, pads wider than the
// frames), after a join that works in place, over widths that end at every lane of a vector and
// fill one to several passes, channel counts off the blocks of eight (1, 3, 4 and 5 past a block,
// so that AVX2's passes of four channels end inside, at and past the block's first half), and
// inputs of 35 and 21 channels, which AVX2 adds 16 at a time before the ReLU and the join.
TEST(ConvNet, GivesTheFusedLoopsFloatsExactly) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Window2 ka{3, 3, 1, 1, 1, 1, 1, 1, 1, 1}, kb{3, 3, 1, 1, 3, 3, 3, 3, 3, 3},
      ke{1, 1, 1, 1, 1, 1, 0, 0, 0, 0}, kc{3, 3, 2, 2, 1, 1, 1, 0, 2, 1},
      kd{1, 5, 1, 3, 1, 1, 0, 10, 0, 10};
  const auto wa = noise(35 * 3 * 9, 11), ba = noise(35, 12), wb = noise(21 * 35 * 9, 13),
             we = noise(21 * 35, 14), be = noise(21, 15), wc = noise(9 * 21 * 9, 16),
             wd = noise(20 * 9 * 5, 17), bd = noise(20, 18);
  // a = relu(conv x); z = conv (dilated) a + conv (1 × 1) a; c = relu(conv (stride 2) z);
  // y = conv (1 × 5, column stride 3, pads of 10) c.
  const Bytes nodes = cat({conv2("x", "a0", "wa", "ba", ka), node("Relu", {"a0"}, "a"),
                           conv2("a", "b", "wb", "", kb), conv2("a", "e", "we", "be", ke),
                           node("Add", {"b", "e"}, "z"), conv2("z", "c0", "wc", "", kc),
                           node("Relu", {"c0"}, "c"), conv2("c", "y", "wd", "bd", kd)});
  const Bytes inits = cat(
      {field(5, floats_tensor("wa", {35, 3, 3, 3}, wa)), field(5, floats_tensor("ba", {35}, ba)),
       field(5, floats_tensor("wb", {21, 35, 3, 3}, wb)),
       field(5, floats_tensor("we", {21, 35, 1, 1}, we)), field(5, floats_tensor("be", {21}, be)),
       field(5, floats_tensor("wc", {9, 21, 3, 3}, wc)),
       field(5, floats_tensor("wd", {20, 9, 1, 5}, wd)), field(5, floats_tensor("bd", {20}, bd))});
  const auto net = convnet::Net::from_onnx(weighted_model(nodes, inits));
  ASSERT_TRUE(net) << net.error().display();
  ASSERT_TRUE(*net);
  convnet::Scratch scratch;
  for (const int width : {2, 5, 16, 17, 31, 33, 48, 49, 64, 97, 130}) {
    const int height = 7;
    const convnet::Tensor x{3, height, width, noise(std::size_t(3) * height * width, 19)};
    const auto a = fused_conv(x, wa, ba, 35, ka, true);
    auto z = fused_conv(a, wb, {}, 21, kb, false);
    const auto e = fused_conv(a, we, be, 21, ke, false);
    for (std::size_t i = 0; i < z.values.size(); ++i) z.values[i] += e.values[i];
    const auto want = fused_conv(fused_conv(z, wc, {}, 9, kc, true), wd, bd, 20, kd, false);
    for (const convnet::Kernel kernel : convnet::kernels()) {
      const auto got = (*net)->forward(x, kernel, scratch);
      ASSERT_TRUE(got) << got.error().display();
      ASSERT_EQ(std::tie(got->channels, got->height, got->width),
                std::tie(want.channels, want.height, want.width));
      EXPECT_EQ(got->values, want.values) << width << " kernel " << int(kernel);
    }
  }
  // The arena stays for the next pass.
  EXPECT_GT(scratch.held(), 0u);
}

// Kernels of three columns that lie 3 apart, or of two rows, over more input channels than AVX2
// adds at once, give the fused loops' floats too.
TEST(ConvNet, GivesTheFusedLoopsFloatsOnWideAndShortKernels) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Window2 windows[] = {{3, 3, 1, 1, 3, 3, 3, 3, 3, 3}, {2, 3, 1, 1, 1, 1, 0, 1, 0, 1}};
  for (const Window2& k : windows) {
    const auto w = noise(std::size_t(13) * 19 * k.kh * k.kw, 21), b = noise(13, 22);
    const auto net = convnet::Net::from_onnx(weighted_model(
        conv2("x", "y", "w", "b", k), cat({field(5, floats_tensor("w", {13, 19, k.kh, k.kw}, w)),
                                           field(5, floats_tensor("b", {13}, b))})));
    ASSERT_TRUE(net) << net.error().display();
    ASSERT_TRUE(*net);
    for (const int width : {3, 13, 29, 40}) {
      const convnet::Tensor x{19, 9, width, noise(std::size_t(19) * 9 * width, 23)};
      const auto want = fused_conv(x, w, b, 13, k, false);
      for (const convnet::Kernel kernel : convnet::kernels()) {
        const auto got = (*net)->forward(x, kernel);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(got->values, want.values) << k.kh << " rows, width " << width;
      }
    }
  }
}

// A join of a convolution with the upscale (by 2) of another tensor, which the convolution adds
// as it stores its values, gives the floats of the upscale and the addition done apart.
TEST(ConvNet, AddsAnUpscaledJoinExactly) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Window2 kp{3, 3, 2, 2, 1, 1, 1, 1, 1, 1}, kr{1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
      kq{3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  convnet::Scratch scratch;
  // y = upscale (conv stride 2 of x) + conv of x, the second 1 × 1 or 3 × 3 over more input
  // channels than a kernel pass adds at once.
  for (const auto& [in, kj] : {std::pair{3, kr}, std::pair{20, kq}}) {
    const auto taps = static_cast<std::size_t>(kj.kh * kj.kw);
    const auto wp = noise(std::size_t(11) * in * 9, 21), bp = noise(11, 22),
               wr = noise(std::size_t(11) * in * taps, 23), br = noise(11, 24);
    const Bytes nodes = cat({conv2("x", "p", "wp", "bp", kp), upscale("p", "q", 2),
                             conv2("x", "r", "wr", "br", kj), node("Add", {"q", "r"}, "y")});
    const Bytes inits =
        cat({field(5, floats_tensor("wp", {11, std::uint64_t(in), 3, 3}, wp)),
             field(5, floats_tensor("bp", {11}, bp)),
             field(5, floats_tensor("wr", {11, std::uint64_t(in), kj.kh, kj.kw}, wr)),
             field(5, floats_tensor("br", {11}, br))});
    const auto net = convnet::Net::from_onnx(weighted_model(nodes, inits));
    ASSERT_TRUE(net) << net.error().display();
    ASSERT_TRUE(*net);
    for (const int width : {2, 16, 18, 32, 34, 48, 50, 96, 130}) {
      const int height = 6;
      const convnet::Tensor x{in, height, width, noise(std::size_t(in) * height * width, 25)};
      const auto p = fused_conv(x, wp, bp, 11, kp, false);
      auto want = fused_conv(x, wr, br, 11, kj, false);
      for (int c = 0; c < 11; ++c)
        for (int y = 0; y < height; ++y)
          for (int xx = 0; xx < width; ++xx)
            want.values[(std::size_t(c) * height + y) * width + xx] =
                p.values[(std::size_t(c) * p.height + y / 2) * p.width + xx / 2] +
                want.values[(std::size_t(c) * height + y) * width + xx];
      for (const convnet::Kernel kernel : convnet::kernels()) {
        const auto got = (*net)->forward(x, kernel, scratch);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(got->values, want.values)
            << in << " inputs, width " << width << " kernel " << int(kernel);
      }
    }
    // An odd input gives an upscale one row and column short of the join's other side.
    EXPECT_FALSE((*net)->forward({in, 5, 7, noise(std::size_t(in) * 5 * 7, 26)},
                                 convnet::kernels().back(), scratch));
  }
  // A convolution takes one join: of a chain of two, the second is added apart.
  const auto w1 = noise(11 * 3, 27), w2 = noise(11 * 3, 28), w3 = noise(11 * 3, 29);
  const auto chain = convnet::Net::from_onnx(
      weighted_model(cat({conv2("x", "b", "w2", "", kr), conv2("x", "c", "w3", "", kr),
                          conv2("x", "a", "w1", "", kr), node("Add", {"a", "b"}, "z"),
                          node("Add", {"z", "c"}, "y")}),
                     cat({field(5, floats_tensor("w1", {11, 3, 1, 1}, w1)),
                          field(5, floats_tensor("w2", {11, 3, 1, 1}, w2)),
                          field(5, floats_tensor("w3", {11, 3, 1, 1}, w3))})));
  ASSERT_TRUE(chain && *chain);
  const convnet::Tensor x{3, 4, 21, noise(3 * 4 * 21, 30)};
  auto want = fused_conv(x, w1, {}, 11, kr, false);
  const auto b = fused_conv(x, w2, {}, 11, kr, false), c = fused_conv(x, w3, {}, 11, kr, false);
  for (std::size_t i = 0; i < want.values.size(); ++i)
    want.values[i] = (want.values[i] + b.values[i]) + c.values[i];
  const auto got = (*chain)->forward(x, convnet::kernels().back(), scratch);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->values, want.values);
}

// A 3 × 3 convolution that adds a join of its own size, over more input channels than a pass
// adds at once, gives the floats of the two apart at every width whose row ends in a 4, 8 or 12
// column piece of 1 to 12 columns stored.
TEST(ConvNet, AddsAJoinOfItsOwnSizeExactly) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Window2 k3{3, 3, 1, 1, 1, 1, 1, 1, 1, 1}, k1{1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  const int in = 20;
  const auto w3 = noise(std::size_t(11) * in * 9, 31), b3 = noise(11, 32),
             w1 = noise(std::size_t(11) * in, 33);
  const auto net = convnet::Net::from_onnx(
      weighted_model(cat({conv2("x", "p", "w1", "", k1), conv2("x", "r", "w3", "b3", k3),
                          node("Add", {"p", "r"}, "y")}),
                     cat({field(5, floats_tensor("w1", {11, std::uint64_t(in), 1, 1}, w1)),
                          field(5, floats_tensor("w3", {11, std::uint64_t(in), 3, 3}, w3)),
                          field(5, floats_tensor("b3", {11}, b3))})));
  ASSERT_TRUE(net) << net.error().display();
  ASSERT_TRUE(*net);
  convnet::Scratch scratch;
  for (int width = 1; width <= 40; ++width) {
    const convnet::Tensor x{in, 3, width, noise(std::size_t(in) * 3 * width, 34)};
    auto want = fused_conv(x, w3, b3, 11, k3, false);
    const auto p = fused_conv(x, w1, {}, 11, k1, false);
    for (std::size_t i = 0; i < want.values.size(); ++i) want.values[i] += p.values[i];
    for (const convnet::Kernel kernel : convnet::kernels()) {
      const auto got = (*net)->forward(x, kernel, scratch);
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(got->values, want.values) << "width " << width << " kernel " << int(kernel);
    }
  }
}

// Convolutions that feed one another run band by band (here four bands on one thread, the last
// of one row; one on the pool) and give the floats of each run whole: a join read by the first,
// a 2 × 3 kernel with a row stride and dilation in the second (which reads rows further down
// than it writes), and a tensor that the first frees while its later bands still read it.
TEST(ConvNet, RunsConvolutionsThatFeedOneAnotherInBands) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Window2 ke{1, 1, 1, 1, 1, 1, 0, 0, 0, 0}, ka{3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
      kb{2, 3, 2, 1, 2, 2, 2, 2, 2, 2}, ky{1, 5, 1, 1, 1, 1, 0, 2, 0, 2};
  const auto we = noise(16 * 3, 50), be = noise(16, 51), wa = noise(16 * 3 * 9, 52),
             ba = noise(16, 53), wb = noise(16 * 16 * 6, 54), wy = noise(4 * 16 * 5, 55),
             by = noise(4, 56);
  // e = conv 1 x 1 of x; a = conv x + e; b = relu(conv (row stride 2, dilated) a); y = conv b.
  const Bytes nodes = cat({conv2("x", "e", "we", "be", ke), conv2("x", "a0", "wa", "ba", ka),
                           node("Add", {"a0", "e"}, "a"), conv2("a", "b0", "wb", "", kb),
                           node("Relu", {"b0"}, "b"), conv2("b", "y", "wy", "by", ky)});
  const Bytes inits = cat(
      {field(5, floats_tensor("we", {16, 3, 1, 1}, we)), field(5, floats_tensor("be", {16}, be)),
       field(5, floats_tensor("wa", {16, 3, 3, 3}, wa)), field(5, floats_tensor("ba", {16}, ba)),
       field(5, floats_tensor("wb", {16, 16, 2, 3}, wb)),
       field(5, floats_tensor("wy", {4, 16, 1, 5}, wy)), field(5, floats_tensor("by", {4}, by))});
  const auto net = convnet::Net::from_onnx(weighted_model(nodes, inits));
  ASSERT_TRUE(net && *net);
  const convnet::Tensor x{3, 90, 260, noise(3 * 90 * 260, 57)};
  auto a = fused_conv(x, wa, ba, 16, ka, false);
  const auto e = fused_conv(x, we, be, 16, ke, false);
  for (std::size_t i = 0; i < a.values.size(); ++i) a.values[i] += e.values[i];
  const auto want = fused_conv(fused_conv(a, wb, {}, 16, kb, true), wy, by, 4, ky, false);
  // The arena each way: a run holds what its first one frees only where it runs in bands.
  std::size_t arena[2] = {0, 0};
  for (const bool serial : {true, false}) {
    std::optional<vx::pool::SerialScope> one;
    if (serial) one.emplace();
    for (const convnet::Kernel kernel : convnet::kernels()) {
      convnet::Scratch scratch;
      const auto got = (*net)->forward(x, kernel, scratch);
      ASSERT_TRUE(got) << got.error().display();
      ASSERT_EQ(std::tie(got->channels, got->height, got->width),
                std::tie(want.channels, want.height, want.width));
      EXPECT_EQ(got->values, want.values) << "serial " << serial << " kernel " << int(kernel);
      arena[serial ? 0 : 1] = scratch.held();
    }
  }
  if (vx::pool::threads() > 1) {
    EXPECT_LT(arena[1], arena[0]);
  }
}

// 3 × 3 convolutions of stride 1 and dilation 1, 2 or 4 over eight input channels or more run on
// Winograd tiles, which round differently from the plain loops: their values stay within float
// error of the sums in double (relative to the largest output), with pads as wide as the
// dilation and uneven ones, at heights and widths that end inside, at and past a tile and a
// vector of tiles, in an arena that earlier passes of other shapes filled. Every kernel gives the
// same values, and so do bands on one thread (here of an odd number of rows) and rows on the pool.
TEST(ConvNet, TilesStayWithinFloatErrorOfThePlainLoops) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Window2 k{3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  const auto wa = noise(35 * 9 * 9, 60), ba = noise(35, 61), wb = noise(13 * 35 * 9, 62),
             bb = noise(13, 63);
  const Bytes inits = cat(
      {field(5, floats_tensor("wa", {35, 9, 3, 3}, wa)), field(5, floats_tensor("ba", {35}, ba)),
       field(5, floats_tensor("wb", {13, 35, 3, 3}, wb)), field(5, floats_tensor("bb", {13}, bb))});
  const std::pair<int, int> sizes[] = {{90, 70}, {1, 1},  {2, 3},  {3, 17}, {7, 33},
                                       {8, 16},  {5, 40}, {4, 97}, {6, 31}, {11, 2}};
  convnet::Scratch scratch;
  const Window2 tiled[] = {{3, 3, 1, 1, 1, 1, 1, 1, 1, 1}, {3, 3, 1, 1, 2, 2, 2, 2, 2, 2},
                           {3, 3, 1, 1, 4, 4, 4, 4, 4, 4}, {3, 3, 1, 1, 1, 1, 2, 0, 0, 2},
                           {3, 3, 1, 1, 2, 2, 0, 3, 4, 1}, {3, 3, 1, 1, 4, 4, 8, 1, 0, 7}};
  for (const Window2& kd : tiled) {
    // a = relu(conv x); y = conv a on tiles, which reads a in place and alone.
    const auto net = convnet::Net::from_onnx(
        weighted_model(cat({conv2("x", "a0", "wa", "ba", k), node("Relu", {"a0"}, "a"),
                            conv2("a", "y", "wb", "bb", kd)}),
                       inits));
    ASSERT_TRUE(net && *net);
    for (const auto& [height, width] : sizes) {
      SCOPED_TRACE(::testing::Message()
                   << height << "x" << width << " dilation " << kd.dh << " pads " << kd.top << ","
                   << kd.left << "," << kd.bottom << "," << kd.right);
      const convnet::Tensor x{9, height, width, noise(std::size_t(9) * height * width, 64)};
      const auto want = plain_conv(plain_conv(x, wa, ba, 35, k, true), wb, bb, 13, kd, false);
      float scale = 0;
      for (const float v : want.values) scale = std::max(scale, std::abs(v));
      std::optional<convnet::Tensor> first;
      for (const bool serial : {true, false}) {
        std::optional<vx::pool::SerialScope> one;
        if (serial) one.emplace();
        for (const convnet::Kernel kernel : convnet::kernels()) {
          const auto got = (*net)->forward(x, kernel, scratch);
          ASSERT_TRUE(got) << got.error().display();
          ASSERT_EQ(std::tie(got->channels, got->height, got->width),
                    std::tie(want.channels, want.height, want.width));
          if (!first) first = *got;
          EXPECT_EQ(got->values, first->values) << "serial " << serial << " kernel " << int(kernel);
          float worst = 0;
          for (std::size_t i = 0; i < want.values.size(); ++i)
            worst = std::max(worst, std::abs(got->values[i] - want.values[i]));
          EXPECT_LE(worst, 1e-4f * scale) << "kernel " << int(kernel);
        }
      }
    }
  }
}

// The bits of each value, so that NaNs and signed zeros compare too.
std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
  std::vector<std::uint32_t> out;
  for (const float f : v) out.push_back(std::bit_cast<std::uint32_t>(f));
  return out;
}

// Pooling takes each window's values in order from its first, as std::max does: a NaN after the
// first is passed over, a NaN first is kept, and of equal zeros the first stays; over windows
// with column strides of 1, 2 and 3 and widths that fill whole vectors of outputs and leave some.
TEST(ConvNet, PoolsEachWindowInOrder) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const struct {
    std::uint64_t kh, kw, sh, sw;
  } windows[] = {{2, 2, 2, 2}, {2, 1, 2, 1}, {3, 2, 1, 2}, {1, 3, 1, 1}, {2, 3, 1, 3}};
  for (const auto& k : windows) {
    const auto net = convnet::Net::from_onnx(weighted_model(
        node("MaxPool", {"x"}, "y",
             cat({ints_attr("kernel_shape", {k.kh, k.kw}), ints_attr("strides", {k.sh, k.sw})})),
        {}));
    ASSERT_TRUE(net && *net);
    for (const int width : {3, 9, 16, 27}) {
      const int height = 5, kh = int(k.kh), kw = int(k.kw), sh = int(k.sh), sw = int(k.sw);
      if (width < kw) continue;
      convnet::Tensor x{2, height, width, noise(std::size_t(2) * height * width, 40)};
      for (std::size_t i = 0; i < x.values.size(); i += 7) x.values[i] = std::nanf("");
      for (std::size_t i = 3; i < x.values.size(); i += 5) x.values[i] = (i / 5) % 2 ? 0.0f : -0.0f;
      const int oh = (height - kh) / sh + 1, ow = (width - kw) / sw + 1;
      std::vector<float> want;
      for (int c = 0; c < 2; ++c)
        for (int y = 0; y < oh; ++y)
          for (int xx = 0; xx < ow; ++xx) {
            const auto at = [&](int i, int j) {
              return x.values[(std::size_t(c) * height + y * sh + i) * width + xx * sw + j];
            };
            float m = at(0, 0);
            for (int i = 0; i < kh; ++i)
              for (int j = 0; j < kw; ++j) m = std::max(m, at(i, j));
            want.push_back(m);
          }
      const auto got = (*net)->forward(x);
      ASSERT_TRUE(got) << got.error().display();
      ASSERT_EQ(std::tie(got->height, got->width), std::tie(oh, ow));
      EXPECT_EQ(bits_of(got->values), bits_of(want)) << k.kh << "x" << k.kw << " " << width;
    }
  }
}

// A sigmoid of an upscale gives the sigmoid of each upscaled value, whether the upscale feeds
// only the sigmoid or a join as well.
TEST(ConvNet, TakesTheSigmoidOfAnUpscale) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Window2 k{3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  const auto w = noise(2 * 3 * 9, 41), b = noise(2, 42);
  const Bytes inits =
      cat({field(5, floats_tensor("w", {2, 3, 3, 3}, w)), field(5, floats_tensor("b", {2}, b))});
  const Bytes front = cat({conv2("x", "a", "w", "b", k), upscale("a", "u", 2)});
  const auto alone =
      convnet::Net::from_onnx(weighted_model(cat({front, node("Sigmoid", {"u"}, "y")}), inits));
  const auto joined = convnet::Net::from_onnx(weighted_model(
      cat({front, node("Sigmoid", {"u"}, "s"), node("Add", {"s", "u"}, "y")}), inits));
  ASSERT_TRUE(alone && *alone && joined && *joined);
  const convnet::Tensor x{3, 5, 11, noise(3 * 5 * 11, 43)};
  const auto a = fused_conv(x, w, b, 2, k, false);
  std::vector<float> sigmoid, sum;
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 10; ++y)
      for (int xx = 0; xx < 22; ++xx) {
        const float v = a.values[(std::size_t(c) * 5 + y / 2) * 11 + xx / 2];
        sigmoid.push_back(1.0f / (1.0f + std::exp(-v)));
        sum.push_back(sigmoid.back() + v);
      }
  const auto got = (*alone)->forward(x);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->values, sigmoid);
  const auto both = (*joined)->forward(x);
  ASSERT_TRUE(both) << both.error().display();
  EXPECT_EQ(both->values, sum);
}

// A cap holds the passes to AVX2 on any processor, and lifting it lists every kernel again.
TEST(ConvNet, CappedKernelsStopAtTheCap) {
  const std::vector<convnet::Kernel> all = convnet::kernels();
  if (all.empty()) GTEST_SKIP() << "this processor lacks AVX2 and FMA";
  convnet::cap_kernel(convnet::Kernel::avx2);
  const std::vector<convnet::Kernel> capped = convnet::kernels();
  convnet::cap_kernel(convnet::Kernel::avx512);
  EXPECT_EQ(capped, std::vector<convnet::Kernel>{convnet::Kernel::avx2});
  EXPECT_EQ(convnet::kernels(), all);
}

// Graphs beyond the operators it follows run on OpenCV; malformed bytes are an error.
TEST(ConvNet, FollowsOnlyPlainConvolutionalGraphs) {
  if (!convnet::supported()) GTEST_SKIP() << "no AVX2 with FMA";
  const Bytes w = field(5, floats_tensor("w", {2, 2, 3, 3}, noise(36, 7)));
  const Window2 k{3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  const auto ok = convnet::Net::from_onnx(weighted_model(conv2("x", "y", "w", "", k), w));
  ASSERT_TRUE(ok && *ok);
  const Bytes grouped = node("Conv", {"x", "w"}, "y",
                             cat({ints_attr("kernel_shape", {3, 3}), ints_attr("group", {2})}));
  const Bytes others[] = {
      weighted_model(cat({conv2("x", "a", "w", "", k), node("Softmax", {"a"}, "y")}), w),
      weighted_model(grouped, w),
      weighted_model(conv2("x", "y", "w", "", {5, 5, 1, 1, 1, 1, 2, 2, 2, 2}), w),
      weighted_model(cat({conv2("x", "a", "w", "", k), upscale("a", "y", 2, "linear")}), w),
      weighted_model(cat({conv2("x", "a", "w", "", k), upscale("a", "y", 1.5f)}), w),
      weighted_model(conv2("x", "y", "x", "", k), w),
  };
  for (const auto& m : others) {
    const auto net = convnet::Net::from_onnx(m);
    ASSERT_TRUE(net) << net.error().display();
    EXPECT_FALSE(*net);
  }
  EXPECT_FALSE(convnet::Net::from_onnx(Bytes{0x3a, 0x05, 0x01}));
  // A convolution's input of the wrong channel count is an error, not a read out of bounds.
  EXPECT_FALSE((*ok)->forward({3, 4, 4, std::vector<float>(48)}));
  EXPECT_FALSE((*ok)->forward({2, 4, 4, std::vector<float>(5)}));
  // Shapes that grow past what one tensor may hold are an error, not an overflow.
  const auto grows = convnet::Net::from_onnx(
      weighted_model(cat({conv2("x", "a", "w", "", k), upscale("a", "b", 64), upscale("b", "c", 64),
                          upscale("c", "y", 64)}),
                     w));
  ASSERT_TRUE(grows && *grows);
  EXPECT_FALSE((*grows)->forward({2, 4, 4, std::vector<float>(32)}));
}

}  // namespace
}  // namespace vx_ocr::onnx
