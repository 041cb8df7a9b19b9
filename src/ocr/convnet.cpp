#include "ocr/convnet.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "base/pool.hpp"
#include "ocr/onnx.hpp"

namespace vx_ocr::convnet {
namespace {

// Output channels and output columns one pass of the kernel computes.
constexpr int kBlock = 8;
constexpr int kColumns = 48;
// Vectors of output columns per pass with AVX-512 (24 accumulators of its 32 registers).
constexpr int kWideVectors = 3;
constexpr std::int64_t kMaxSide = 1 << 16;
// The most values one tensor of a forward pass may hold (1 GiB of floats): shapes that grow
// past it are refused rather than allocated.
constexpr std::int64_t kMaxValues = std::int64_t{1} << 28;

using Step = Net::Step;

// Whether a tensor of c × h × w values is not empty and stays within kMaxValues.
bool fits(std::int64_t c, std::int64_t h, std::int64_t w) {
  return c >= 1 && h >= 1 && w >= 1 && c <= kMaxValues && h <= kMaxValues && w <= kMaxValues &&
         c * h <= kMaxValues && c * h * w <= kMaxValues;
}

// Buffers of the tensors one forward pass has released, handed out again so that later
// layers write to memory already mapped instead of fresh pages.
class Scratch {
 public:
  std::vector<float> take(std::size_t size) {
    std::vector<float> v;
    const auto it =
        std::ranges::find_if(free_, [&](const auto& f) { return f.capacity() >= size; });
    if (it != free_.end()) {
      v = std::move(*it);
      free_.erase(it);
    }
    v.resize(size);
    return v;
  }
  void give(std::vector<float> v) {
    if (v.capacity() > 0) free_.push_back(std::move(v));
  }

 private:
  std::vector<std::vector<float>> free_;
};

// The input of a convolution with its pads laid out per column phase of the stride: padded
// column j × sw + q sits at [channel][row][q][j], so that every kernel column reads a
// contiguous run of inputs for consecutive outputs.
struct Padded {
  std::vector<float> values;
  int rows = 0, phase_width = 0;
};

Padded pad_input(const Tensor& in, const Step& s, int out_w_rounded, Scratch& scratch) {
  Padded p;
  p.rows = in.height + s.pt + s.pb;
  p.phase_width = out_w_rounded + (s.kw - 1) * s.dw / s.sw + 1;
  const std::size_t row = static_cast<std::size_t>(s.sw) * p.phase_width;
  p.values = scratch.take(static_cast<std::size_t>(in.channels) * p.rows * row);
  std::ranges::fill(p.values, 0.0f);
  for (int c = 0; c < in.channels; ++c)
    for (int y = 0; y < in.height; ++y) {
      const float* src = &in.values[(static_cast<std::size_t>(c) * in.height + y) * in.width];
      float* dst = &p.values[(static_cast<std::size_t>(c) * p.rows + y + s.pt) * row];
      if (s.sw == 1) {
        std::copy_n(src, in.width, dst + s.pl);
        continue;
      }
      for (int x = 0; x < in.width; ++x) {
        const int col = x + s.pl;
        dst[static_cast<std::size_t>(col % s.sw) * p.phase_width + col / s.sw] = src[x];
      }
    }
  return p;
}

// The convolution kernel, compiled once for each instruction set (convnet_kernel.hpp): 16
// lanes with AVX-512, 8 with AVX2. Both make the same fused multiply-adds in the same order for
// every output, so they give the same values.
// GCC and clang each take their own pragma for a region of functions of one instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace wide {
using V = __m512;
constexpr int kWidth = 16;
constexpr int kVectors = kWideVectors;
inline V load(const float* p) {
  return _mm512_loadu_ps(p);
}
inline V splat(float v) {
  return _mm512_set1_ps(v);
}
inline V fma(V a, V b, V c) {
  return _mm512_fmadd_ps(a, b, c);
}
inline V relu(V a) {
  return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_GT_OQ), a);
}
inline void store(float* p, V v) {
  _mm512_storeu_ps(p, v);
}
#include "ocr/convnet_kernel.hpp"
}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace narrow {
using V = __m256;
constexpr int kWidth = 8;
// Eight accumulators and their operands fit AVX2's sixteen registers.
constexpr int kVectors = 1;
inline V load(const float* p) {
  return _mm256_loadu_ps(p);
}
inline V splat(float v) {
  return _mm256_set1_ps(v);
}
inline V fma(V a, V b, V c) {
  return _mm256_fmadd_ps(a, b, c);
}
inline V relu(V a) {
  return _mm256_and_ps(a, _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ));
}
inline void store(float* p, V v) {
  _mm256_storeu_ps(p, v);
}
#include "ocr/convnet_kernel.hpp"
}  // namespace narrow
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

Kernel best_kernel() {
  return __builtin_cpu_supports("avx512f") ? Kernel::avx512 : Kernel::avx2;
}

vx::Result<Tensor> convolve(const Tensor& in, const Step& s, Kernel kernel, Scratch& scratch) {
  if (in.channels != s.in_channels)
    return vx::fail("a convolution of {} channels got {}", s.in_channels, in.channels);
  const std::int64_t oh =
      (std::int64_t{in.height} + s.pt + s.pb - std::int64_t{s.dh} * (s.kh - 1) - 1) / s.sh + 1;
  const std::int64_t ow =
      (std::int64_t{in.width} + s.pl + s.pr - std::int64_t{s.dw} * (s.kw - 1) - 1) / s.sw + 1;
  if (std::int64_t{in.height} + s.pt + s.pb < std::int64_t{s.dh} * (s.kh - 1) + 1 ||
      std::int64_t{in.width} + s.pl + s.pr < std::int64_t{s.dw} * (s.kw - 1) + 1 || oh < 1 ||
      ow < 1)
    return vx::fail("a convolution's input of {}x{} is smaller than its kernel", in.width,
                    in.height);
  const std::int64_t rounded64 = (ow + kColumns - 1) / kColumns * kColumns;
  const std::int64_t padded_row =
      std::int64_t{s.sw} * (rounded64 + std::int64_t{s.kw - 1} * s.dw / s.sw + 1);
  if (!fits(s.out_channels, oh, rounded64) ||
      !fits(in.channels, std::int64_t{in.height} + s.pt + s.pb, padded_row))
    return vx::fail("a convolution of a {}x{} input is too large", in.width, in.height);
  Tensor out{s.out_channels, static_cast<int>(oh), static_cast<int>(ow), {}};
  out.values = scratch.take(static_cast<std::size_t>(out.channels) * out.height * out.width);
  const auto rounded = static_cast<int>(rounded64);
  Padded p = pad_input(in, s, rounded, scratch);
  if (kernel == Kernel::avx512) {
    wide::conv_rows(s, p.values.data(), p.rows, p.phase_width, out, rounded);
  } else {
    narrow::conv_rows(s, p.values.data(), p.rows, p.phase_width, out, rounded);
  }
  scratch.give(std::move(p.values));
  return out;
}

vx::Result<Tensor> max_pool(const Tensor& in, const Step& s, Scratch& scratch) {
  if (in.height < s.kh || in.width < s.kw)
    return vx::fail("a pooling's input of {}x{} is smaller than its kernel", in.width, in.height);
  Tensor out{in.channels, (in.height - s.kh) / s.sh + 1, (in.width - s.kw) / s.sw + 1, {}};
  out.values = scratch.take(static_cast<std::size_t>(out.channels) * out.height * out.width);
  float* dst = out.values.data();
  for (int c = 0; c < in.channels; ++c)
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const float* src =
            &in.values[(static_cast<std::size_t>(c) * in.height + y * s.sh) * in.width + x * s.sw];
        float m = src[0];
        for (int ky = 0; ky < s.kh; ++ky)
          for (int kx = 0; kx < s.kw; ++kx)
            m = std::max(m, src[static_cast<std::size_t>(ky) * in.width + kx]);
        *dst++ = m;
      }
  return out;
}

vx::Result<Tensor> resize(const Tensor& in, const Step& s, Scratch& scratch) {
  if (!fits(in.channels, std::int64_t{in.height} * s.fh, std::int64_t{in.width} * s.fw))
    return vx::fail("an upscale of a {}x{} input is too large", in.width, in.height);
  Tensor out{in.channels, in.height * s.fh, in.width * s.fw, {}};
  out.values = scratch.take(static_cast<std::size_t>(out.channels) * out.height * out.width);
  float* dst = out.values.data();
  for (int c = 0; c < in.channels; ++c)
    for (int y = 0; y < in.height; ++y) {
      const float* src = &in.values[(static_cast<std::size_t>(c) * in.height + y) * in.width];
      float* first = dst;
      for (int x = 0; x < in.width; ++x)
        for (int k = 0; k < s.fw; ++k) *dst++ = src[x];
      // The other rows of the factor repeat the first.
      for (int k = 1; k < s.fh; ++k, dst += out.width) std::copy_n(first, out.width, dst);
    }
  return out;
}

// The integer list attribute, or its default; nothing when it has another length.
std::optional<std::vector<std::int64_t>> ints_of(const onnx::GraphNode& n, std::string_view key,
                                                 std::vector<std::int64_t> fallback) {
  const auto it = n.ints.find(key);
  if (it == n.ints.end()) return fallback;
  if (it->second.size() != fallback.size()) return std::nullopt;
  return it->second;
}

bool in_range(std::int64_t v, std::int64_t lo) {
  return v >= lo && v <= kMaxSide;
}

// Kernel, strides, dilations and pads of a convolution or pooling node; false when one is
// missing, malformed or out of range.
bool read_window(const onnx::GraphNode& n, Step& s, std::int64_t kh, std::int64_t kw) {
  const auto kernel = ints_of(n, "kernel_shape", {kh, kw});
  const auto strides = ints_of(n, "strides", {1, 1});
  const auto dilations = ints_of(n, "dilations", {1, 1});
  const auto pads = ints_of(n, "pads", {0, 0, 0, 0});
  if (!kernel || !strides || !dilations || !pads) return false;
  const auto& k = *kernel;
  const auto& st = *strides;
  const auto& d = *dilations;
  const auto& p = *pads;
  if ((kh > 0 && (k[0] != kh || k[1] != kw)) || !in_range(k[0], 1) || !in_range(k[1], 1) ||
      !in_range(st[0], 1) || !in_range(st[1], 1) || !in_range(d[0], 1) || !in_range(d[1], 1) ||
      !std::ranges::all_of(p, [](std::int64_t v) { return in_range(v, 0); }))
    return false;
  const auto text = n.texts.find("auto_pad");
  if (text != n.texts.end() && text->second != "NOTSET") return false;
  s.kh = static_cast<int>(k[0]), s.kw = static_cast<int>(k[1]);
  s.sh = static_cast<int>(st[0]), s.sw = static_cast<int>(st[1]);
  s.dh = static_cast<int>(d[0]), s.dw = static_cast<int>(d[1]);
  s.pt = static_cast<int>(p[0]), s.pl = static_cast<int>(p[1]);
  s.pb = static_cast<int>(p[2]), s.pr = static_cast<int>(p[3]);
  return static_cast<std::int64_t>(s.dh) * (s.kh - 1) <= kMaxSide &&
         static_cast<std::int64_t>(s.dw) * (s.kw - 1) <= kMaxSide;
}

std::string text_or_empty(const onnx::GraphNode& n, std::string_view key) {
  const auto it = n.texts.find(key);
  return it == n.texts.end() ? std::string() : it->second;
}

}  // namespace

bool supported() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

std::vector<Kernel> kernels() {
  if (!supported()) return {};
  if (best_kernel() == Kernel::avx512) return {Kernel::avx2, Kernel::avx512};
  return {Kernel::avx2};
}

vx::Result<std::optional<Net>> Net::from_onnx(std::span<const std::uint8_t> bytes) {
  const onnx::Graph g = VX_TRY(onnx::read_graph(bytes));
  if (!supported() || g.output.empty() || g.initializers.contains(g.input)) return std::nullopt;
  std::map<std::string, onnx::FloatTensor, std::less<>> constants = g.initializers;
  std::map<std::string, int, std::less<>> slots{{g.input, 0}};
  std::map<std::string, int, std::less<>> readers;
  for (const auto& n : g.nodes)
    for (const auto& i : n.inputs) ++readers[i];
  Net net;
  auto slot_of = [&](const std::string& name) -> std::optional<int> {
    const auto it = slots.find(name);
    if (it == slots.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& n : g.nodes) {
    if (n.outputs.size() != 1 || slots.contains(n.outputs[0])) return std::nullopt;
    if (n.op == "Constant") {
      const auto it = n.tensors.find("value");
      if (it == n.tensors.end()) return std::nullopt;
      constants.insert_or_assign(n.outputs[0], it->second);
      continue;
    }
    if (n.inputs.empty()) return std::nullopt;
    const auto a = slot_of(n.inputs[0]);
    if (!a) return std::nullopt;
    Step s;
    s.a = *a;
    if (n.op == "Relu" || n.op == "Sigmoid") {
      if (n.inputs.size() != 1) return std::nullopt;
      s.op = n.op == "Relu" ? Step::Op::relu : Step::Op::sigmoid;
      // A convolution read only by its ReLU clamps its own output.
      if (s.op == Step::Op::relu && !net.steps_.empty() && net.steps_.back().op == Step::Op::conv &&
          net.steps_.back().out == s.a && readers[n.inputs[0]] == 1 && !net.steps_.back().relu) {
        net.steps_.back().relu = true;
        slots.erase(n.inputs[0]);
        slots.emplace(n.outputs[0], s.a);
        continue;
      }
    } else if (n.op == "Add") {
      if (n.inputs.size() != 2) return std::nullopt;
      const auto b = slot_of(n.inputs[1]);
      if (!b) return std::nullopt;
      s.op = Step::Op::add;
      s.b = *b;
    } else if (n.op == "Conv") {
      if (n.inputs.size() < 2 || n.inputs.size() > 3) return std::nullopt;
      const auto w = constants.find(n.inputs[1]);
      if (w == constants.end() || w->second.dims.size() != 4) return std::nullopt;
      const auto& dims = w->second.dims;
      if (!in_range(dims[0], 1) || !in_range(dims[1], 1) || !read_window(n, s, dims[2], dims[3]))
        return std::nullopt;
      if (const auto group = n.ints.find("group");
          group != n.ints.end() && group->second != std::vector<std::int64_t>{1})
        return std::nullopt;
      s.op = Step::Op::conv;
      s.out_channels = static_cast<int>(dims[0]);
      s.in_channels = static_cast<int>(dims[1]);
      const int blocks = (s.out_channels + kBlock - 1) / kBlock;
      const std::size_t taps = static_cast<std::size_t>(s.kh) * s.kw;
      s.bias.assign(static_cast<std::size_t>(blocks) * kBlock, 0.0f);
      if (n.inputs.size() == 3) {
        const auto b = constants.find(n.inputs[2]);
        if (b == constants.end() || b->second.values.size() != static_cast<std::size_t>(dims[0]))
          return std::nullopt;
        std::ranges::copy(b->second.values, s.bias.begin());
      }
      s.weights.assign(static_cast<std::size_t>(blocks) * s.in_channels * taps * kBlock, 0.0f);
      const auto& src = w->second.values;
      for (int o = 0; o < s.out_channels; ++o)
        for (int c = 0; c < s.in_channels; ++c)
          for (std::size_t t = 0; t < taps; ++t)
            s.weights[((static_cast<std::size_t>(o / kBlock) * s.in_channels + c) * taps + t) *
                          kBlock +
                      static_cast<std::size_t>(o % kBlock)] =
                src[(static_cast<std::size_t>(o) * s.in_channels + c) * taps + t];
    } else if (n.op == "MaxPool") {
      if (n.inputs.size() != 1 || !read_window(n, s, -1, -1) || s.dh != 1 || s.dw != 1 ||
          s.pt != 0 || s.pl != 0 || s.pb != 0 || s.pr != 0)
        return std::nullopt;
      const auto ceil = n.ints.find("ceil_mode");
      if (ceil != n.ints.end() && ceil->second != std::vector<std::int64_t>{0}) return std::nullopt;
      if (n.ints.contains("storage_order") &&
          n.ints.at("storage_order") != std::vector<std::int64_t>{0})
        return std::nullopt;
      s.op = Step::Op::max_pool;
    } else if (n.op == "Resize") {
      if (n.inputs.size() != 3 || text_or_empty(n, "mode") != "nearest" ||
          text_or_empty(n, "coordinate_transformation_mode") != "asymmetric" ||
          text_or_empty(n, "nearest_mode") != "floor")
        return std::nullopt;
      const auto scales = constants.find(n.inputs[2]);
      if (scales == constants.end()) return std::nullopt;
      const auto& f = scales->second.values;
      if (f.size() != 4 || f[0] != 1 || f[1] != 1) return std::nullopt;
      for (int i = 2; i < 4; ++i)
        if (!(f[i] >= 1 && f[i] <= 64) || f[i] != std::floor(f[i])) return std::nullopt;
      s.op = Step::Op::resize;
      s.fh = static_cast<int>(f[2]), s.fw = static_cast<int>(f[3]);
    } else {
      return std::nullopt;
    }
    s.out = net.slots_++;
    slots.emplace(n.outputs[0], s.out);
    net.steps_.push_back(std::move(s));
  }
  const auto out = slot_of(g.output);
  if (!out || *out == 0) return std::nullopt;
  net.output_ = *out;
  // Each slot is released after its last reader.
  std::vector<int> last(static_cast<std::size_t>(net.slots_), -1);
  for (std::size_t i = 0; i < net.steps_.size(); ++i) {
    const Step& s = net.steps_[i];
    last[static_cast<std::size_t>(s.a)] = static_cast<int>(i);
    if (s.op == Step::Op::add) last[static_cast<std::size_t>(s.b)] = static_cast<int>(i);
  }
  for (std::size_t slot = 0; slot < last.size(); ++slot)
    if (last[slot] >= 0 && static_cast<int>(slot) != net.output_)
      net.steps_[static_cast<std::size_t>(last[slot])].release.push_back(static_cast<int>(slot));
  return net;
}

vx::Result<Tensor> Net::forward(Tensor input) const {
  return forward(std::move(input), best_kernel());
}

vx::Result<Tensor> Net::forward(Tensor input, Kernel kernel) const {
  kernel = std::min(kernel, best_kernel());
  if (!fits(input.channels, input.height, input.width) ||
      input.values.size() != static_cast<std::size_t>(input.channels) * input.height * input.width)
    return vx::fail("the network's input does not hold {}x{}x{} values", input.channels,
                    input.width, input.height);
  std::vector<Tensor> slots(static_cast<std::size_t>(slots_));
  slots[0] = std::move(input);
  Scratch scratch;
  for (const Step& s : steps_) {
    Tensor& a = slots[static_cast<std::size_t>(s.a)];
    // An elementwise step whose input ends with it works in place.
    const bool last = std::ranges::find(s.release, s.a) != s.release.end() &&
                      (s.op != Step::Op::add || s.b != s.a);
    Tensor out;
    switch (s.op) {
      case Step::Op::conv:
        out = VX_TRY(convolve(a, s, kernel, scratch));
        break;
      case Step::Op::max_pool:
        out = VX_TRY(max_pool(a, s, scratch));
        break;
      case Step::Op::resize:
        out = VX_TRY(resize(a, s, scratch));
        break;
      case Step::Op::relu:
      case Step::Op::sigmoid:
        out = last ? std::move(a) : a;
        for (float& v : out.values)
          v = s.op == Step::Op::relu ? (v > 0.0f ? v : 0.0f) : 1.0f / (1.0f + std::exp(-v));
        break;
      case Step::Op::add: {
        const Tensor& b = slots[static_cast<std::size_t>(s.b)];
        if (a.channels != b.channels || a.height != b.height || a.width != b.width)
          return vx::fail("an addition of {}x{} and {}x{} tensors", a.width, a.height, b.width,
                          b.height);
        out = last ? std::move(a) : a;
        for (std::size_t i = 0; i < out.values.size(); ++i) out.values[i] += b.values[i];
        break;
      }
    }
    slots[static_cast<std::size_t>(s.out)] = std::move(out);
    for (const int r : s.release)
      scratch.give(std::move(slots[static_cast<std::size_t>(r)].values));
  }
  return std::move(slots[static_cast<std::size_t>(output_)]);
}

}  // namespace vx_ocr::convnet
