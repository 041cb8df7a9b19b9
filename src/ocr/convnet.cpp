#include "ocr/convnet.hpp"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "base/buffer.hpp"
#include "base/pool.hpp"
#include "ocr/convnet_rows.hpp"
#include "ocr/convnet_winograd.hpp"
#include "ocr/onnx.hpp"

namespace vx_ocr::convnet {
namespace {

// Padded copies round their rows up to whole vectors of this many columns.
constexpr int kRowRound = 16;
constexpr std::int64_t kMaxSide = 1 << 16;
// The most values one tensor of a forward pass may hold (2^28 floats, 1 GiB), and all of them
// together (2^30 floats, 4 GiB): shapes that grow past either are refused rather than allocated.
constexpr std::int64_t kMaxValues = std::int64_t{1} << 28;
constexpr std::int64_t kMaxArena = std::int64_t{1} << 30;
// Pads up to this wide are zero frames around every plane; wider ones make a padded copy.
constexpr int kMaxFrame = 8;
// Zero floats after the last plane of a tensor or copy: the last vector of a row reads up to a
// vector's width past the row's end, which for the last row lies beyond the planes.
constexpr std::size_t kTail = 32;
// Arena offsets stay on whole cache lines.
constexpr std::size_t kAlign = 16;
// Convolutions that feed one another run on one thread in bands that hold about this many floats
// of each tensor between them: a share of a core's second-level cache.
constexpr std::size_t kBandFloats = std::size_t{1} << 16;

using Step = Net::Step;

// Whether a tensor of c × h × w values is not empty and stays within kMaxValues.
bool fits(std::int64_t c, std::int64_t h, std::int64_t w) {
  return c >= 1 && h >= 1 && w >= 1 && c <= kMaxValues && h <= kMaxValues && w <= kMaxValues &&
         c * h <= kMaxValues && c * h * w <= kMaxValues;
}

std::size_t round_up(std::size_t v, std::size_t to) {
  return (v + to - 1) / to * to;
}

struct Shape {
  int c = 0, h = 0, w = 0;
  friend bool operator==(const Shape&, const Shape&) = default;
};

// Where a tensor lies in the arena: c planes of `plane` floats, rows of `row` floats, its
// values from row `top` and column `left` of each plane, zeros around them.
struct Place {
  Shape shape;
  std::size_t offset = 0, row = 0, plane = 0;
  int top = 0, left = 0;
  std::size_t extent() const { return static_cast<std::size_t>(shape.c) * plane + kTail; }
  // The first value of channel c's row y.
  std::size_t at(int c, int y) const {
    return offset + static_cast<std::size_t>(c) * plane + static_cast<std::size_t>(y + top) * row +
           static_cast<std::size_t>(left);
  }
};

// Offsets of the tensors of one pass in its arena, first fit among the ranges that earlier
// tensors left, else at the top.
class Layout {
 public:
  std::size_t take(std::size_t n) {
    n = round_up(n, kAlign);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second - it->first < n) continue;
      const std::size_t at = it->first;
      it->first += n;
      if (it->first == it->second) free_.erase(it);
      return at;
    }
    std::size_t at = top_;
    if (!free_.empty() && free_.back().second == top_) {
      at = free_.back().first;
      free_.pop_back();
    }
    top_ = at + n;
    return at;
  }
  void give(std::size_t at, std::size_t n) {
    n = round_up(n, kAlign);
    auto it = std::ranges::lower_bound(free_, std::pair{at, at});
    it = free_.insert(it, {at, at + n});
    if (auto next = std::next(it); next != free_.end() && next->first == it->second) {
      it->second = next->second;
      free_.erase(next);
    }
    if (it != free_.begin())
      if (auto prev = std::prev(it); prev->second == it->first) {
        prev->second = it->second;
        free_.erase(it);
      }
  }
  std::size_t top() const { return top_; }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> free_;
  std::size_t top_ = 0;
};

// The fastest kernel a pass may run (cap_kernel).
std::atomic<Kernel> kernel_cap{Kernel::avx512};

Kernel best_kernel() {
  const Kernel best = __builtin_cpu_supports("avx512f") ? Kernel::avx512 : Kernel::avx2;
  return std::min(best, kernel_cap.load(std::memory_order_relaxed));
}

// The output shape of a convolution of an `in` input; an error when the input does not fit it.
vx::Result<Shape> conv_shape(const Shape& in, const Step& s) {
  if (in.c != s.in_channels)
    return vx::fail("a convolution of {} channels got {}", s.in_channels, in.c);
  const std::int64_t oh =
      (std::int64_t{in.h} + s.pt + s.pb - std::int64_t{s.dh} * (s.kh - 1) - 1) / s.sh + 1;
  const std::int64_t ow =
      (std::int64_t{in.w} + s.pl + s.pr - std::int64_t{s.dw} * (s.kw - 1) - 1) / s.sw + 1;
  if (std::int64_t{in.h} + s.pt + s.pb < std::int64_t{s.dh} * (s.kh - 1) + 1 ||
      std::int64_t{in.w} + s.pl + s.pr < std::int64_t{s.dw} * (s.kw - 1) + 1 || oh < 1 || ow < 1)
    return vx::fail("a convolution's input of {}x{} is smaller than its kernel", in.w, in.h);
  if (!fits(s.out_channels, oh, ow))
    return vx::fail("a convolution of a {}x{} input is too large", in.w, in.h);
  return Shape{s.out_channels, static_cast<int>(oh), static_cast<int>(ow)};
}

// The padded copy a convolution reads when it cannot read its input in place: padded column
// j × sw + q of each padded row at [channel][row][q][j], so that every kernel column reads a
// contiguous run of inputs for consecutive outputs.
struct Copy {
  std::size_t rows = 0, phase_width = 0, row = 0;
  std::size_t extent(const Shape& in) const {
    return static_cast<std::size_t>(in.c) * rows * row + kTail;
  }
};

Copy copy_of(const Shape& in, const Shape& out, const Step& s) {
  Copy c;
  c.rows = static_cast<std::size_t>(in.h) + s.pt + s.pb;
  c.phase_width = round_up(static_cast<std::size_t>(out.w), kRowRound) +
                  static_cast<std::size_t>((s.kw - 1) * s.dw / s.sw) + 1;
  c.row = static_cast<std::size_t>(s.sw) * c.phase_width;
  return c;
}

// Four values from p a column stride of 1 or 2 apart. With 2, the last is followed by one more
// that is read but not taken, which lies in the arena: a frame column, the next row or the tail
// after the planes.
__m128 four(const float* p, int sw) {
  return sw == 1 ? _mm_loadu_ps(p)
                 : _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
}

// Every other value from src to the n values at dst, four at a time.
void every_other(const float* src, float* dst, std::int64_t n) {
  std::int64_t j = 0;
  for (; j + 4 <= n; j += 4) _mm_storeu_ps(dst + j, four(src + 2 * j, 2));
  for (; j < n; ++j) dst[j] = src[2 * j];
}

void make_copy(const float* arena, const Place& in, const Step& s, const Copy& c, float* dst) {
  for (int ch = 0; ch < in.shape.c; ++ch)
    for (std::size_t r = 0; r < c.rows; ++r, dst += c.row) {
      const auto y = static_cast<std::int64_t>(r) - s.pt;
      if (y < 0 || y >= in.shape.h) {
        std::fill_n(dst, c.row, 0.0f);
        continue;
      }
      const float* src = arena + in.at(ch, static_cast<int>(y));
      for (int q = 0; q < s.sw; ++q) {
        // Phase q's columns j read input column j × sw + q − pl: zero before the input's first
        // column and after its last.
        float* phase = dst + static_cast<std::size_t>(q) * c.phase_width;
        const std::int64_t lo =
            std::clamp<std::int64_t>((std::int64_t{s.pl} - q + s.sw - 1) / s.sw, 0,
                                     static_cast<std::int64_t>(c.phase_width));
        const std::int64_t hi =
            std::clamp<std::int64_t>((std::int64_t{in.shape.w} + s.pl - q + s.sw - 1) / s.sw, lo,
                                     static_cast<std::int64_t>(c.phase_width));
        std::fill(phase, phase + lo, 0.0f);
        if (s.sw == 2) {
          every_other(src + lo * 2 + q - s.pl, phase + lo, hi - lo);
        } else {
          for (std::int64_t j = lo; j < hi; ++j) phase[j] = src[j * s.sw + q - s.pl];
        }
        std::fill(phase + hi, phase + c.phase_width, 0.0f);
      }
    }
  std::fill_n(dst, kTail, 0.0f);
}

// Zeros the rows and columns around every plane of a tensor, and its tail.
void frame(float* arena, const Place& p) {
  for (int c = 0; c < p.shape.c; ++c) {
    float* plane = arena + p.offset + static_cast<std::size_t>(c) * p.plane;
    std::fill_n(plane, static_cast<std::size_t>(p.top) * p.row, 0.0f);
    for (int y = 0; y < p.shape.h; ++y) {
      float* row = plane + static_cast<std::size_t>(y + p.top) * p.row;
      std::fill_n(row, p.left, 0.0f);
      std::fill(row + p.left + p.shape.w, row + p.row, 0.0f);
    }
    float* below = plane + static_cast<std::size_t>(p.shape.h + p.top) * p.row;
    std::fill(below, plane + p.plane, 0.0f);
  }
  std::fill_n(arena + p.offset + static_cast<std::size_t>(p.shape.c) * p.plane, kTail, 0.0f);
}

// Whether a convolution reads its input where it lies, its pads within the zero frames.
bool in_place_input(const Step& s) {
  return s.sw == 1 && std::max({s.pt, s.pl, s.pb, s.pr}) <= kMaxFrame;
}

// A convolution's operands, made (with its padded copy, if any) before any of its rows run.
void prepare(float* arena, const Place& in, const Place& out, const Place* join, const Step& s,
             float* copy, const Copy& c, std::vector<std::size_t>& taps, Conv& a) {
  taps.assign(static_cast<std::size_t>(s.kw), 0);
  a.step = &s;
  if (copy == nullptr) {
    a.in = arena + in.offset + static_cast<std::size_t>(in.top - s.pt) * in.row +
           static_cast<std::size_t>(in.left - s.pl);
    a.in_row = in.row;
    a.in_plane = in.plane;
    for (int kx = 0; kx < s.kw; ++kx) taps[static_cast<std::size_t>(kx)] = kx * s.dw;
  } else {
    make_copy(arena, in, s, c, copy);
    a.in = copy;
    a.in_row = c.row;
    a.in_plane = c.rows * c.row;
    for (int kx = 0; kx < s.kw; ++kx)
      taps[static_cast<std::size_t>(kx)] =
          static_cast<std::size_t>(kx * s.dw % s.sw) * c.phase_width + kx * s.dw / s.sw;
  }
  a.taps = taps.data();
  a.out = arena + out.at(0, 0);
  a.out_row = out.row;
  a.out_plane = out.plane;
  a.oh = out.shape.h;
  a.ow = out.shape.w;
  if (join != nullptr) {
    a.join = arena + join->at(0, 0);
    a.join_row = join->row;
    a.join_plane = join->plane;
    a.jfh = s.jfh;
    a.jfw = s.jfw;
  }
}

// The output rows y0 to y1 of a prepared convolution.
void conv_rows(const Conv& a, Kernel kernel, int y0, int y1) {
  if (y1 <= y0) return;
  if (kernel == Kernel::avx512) {
    wide_rows(a, y0, y1);
  } else {
    narrow_rows(a, y0, y1);
  }
}

// The input rows a convolution reads for its output rows before `rows`, at most `height`.
int rows_read(const Step& s, int rows, int height) {
  if (rows <= 0) return 0;
  return std::clamp((rows - 1) * s.sh + (s.kh - 1) * s.dh - s.pt + 1, 0, height);
}

// `rows` rounded up to whole tile rows for a convolution on Winograd tiles, at most `height`:
// a tile row computes its rows together.
int whole_tiles(const Step& s, int rows, int height) {
  if (s.winograd.empty()) return rows;
  const int unit = winograd::kTile * s.dh;
  return std::min(height, (rows + unit - 1) / unit * unit);
}

// The largest of each window, taken in the window's order from its first value: m < v ? v : m
// per value, which is what _mm_max_ps(v, m) gives too (m where either is NaN or both are equal).
void max_pool(float* arena, const Place& in, const Place& out, const Step& s) {
  for (int c = 0; c < out.shape.c; ++c)
    for (int y = 0; y < out.shape.h; ++y) {
      float* dst = arena + out.at(c, y);
      const float* row = arena + in.at(c, y * s.sh);
      int x = 0;
      if (s.sw <= 2)
        for (; x + 4 <= out.shape.w; x += 4) {
          const float* src = row + static_cast<std::size_t>(x) * s.sw;
          __m128 m = four(src, s.sw);
          for (int ky = 0; ky < s.kh; ++ky)
            for (int kx = 0; kx < s.kw; ++kx)
              m = _mm_max_ps(four(src + static_cast<std::size_t>(ky) * in.row + kx, s.sw), m);
          _mm_storeu_ps(dst + x, m);
        }
      for (; x < out.shape.w; ++x) {
        const float* src = row + static_cast<std::size_t>(x) * s.sw;
        float m = src[0];
        for (int ky = 0; ky < s.kh; ++ky)
          for (int kx = 0; kx < s.kw; ++kx)
            m = std::max(m, src[static_cast<std::size_t>(ky) * in.row + kx]);
        dst[x] = m;
      }
    }
}

void resize(float* arena, const Place& in, const Place& out, const Step& s) {
  for (int c = 0; c < in.shape.c; ++c)
    for (int y = 0; y < in.shape.h; ++y) {
      const float* src = arena + in.at(c, y);
      float* first = arena + out.at(c, y * s.fh);
      float* dst = first;
      for (int x = 0; x < in.shape.w; ++x)
        for (int k = 0; k < s.fw; ++k) *dst++ = src[x];
      // The other rows of the factor repeat the first.
      for (int k = 1; k < s.fh; ++k)
        std::copy_n(first, out.shape.w, arena + out.at(c, y * s.fh + k));
    }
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

// For each slot, how many steps (and the output) read it, and the step that makes it (-1 for
// the input and for slots no step makes).
struct SlotUses {
  std::vector<int> readers, made_by;
};

SlotUses slot_uses(const std::vector<Step>& steps, int slots, int output) {
  SlotUses u{std::vector<int>(static_cast<std::size_t>(slots), 0),
             std::vector<int>(static_cast<std::size_t>(slots), -1)};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    ++u.readers[static_cast<std::size_t>(s.a)];
    if (s.op == Step::Op::add) ++u.readers[static_cast<std::size_t>(s.b)];
    if (s.join >= 0) ++u.readers[static_cast<std::size_t>(s.join)];
    u.made_by[static_cast<std::size_t>(s.out)] = static_cast<int>(i);
  }
  ++u.readers[static_cast<std::size_t>(output)];
  return u;
}

// A join whose one side is a convolution that nothing else reads is added by the convolution as
// it stores its values, when the other side is ready by then: a tensor, or the upscale (by 1 or
// 2 across) of one that only the join reads, which is then never made. The sums are the same:
// the convolution's values, then the addition.
void fuse_joins(std::vector<Step>& steps, int slots, int output) {
  auto [readers, made_by] = slot_uses(steps, slots, output);
  std::vector<bool> gone(steps.size(), false);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step& add = steps[k];
    if (add.op != Step::Op::add || add.a == add.b) continue;
    for (const auto& [mine, other] : {std::pair{add.a, add.b}, std::pair{add.b, add.a}}) {
      const int c = made_by[static_cast<std::size_t>(mine)];
      if (c < 0 || steps[static_cast<std::size_t>(c)].op != Step::Op::conv ||
          steps[static_cast<std::size_t>(c)].join >= 0 ||
          readers[static_cast<std::size_t>(mine)] != 1)
        continue;
      Step& conv = steps[static_cast<std::size_t>(c)];
      int join = other, fh = 1, fw = 1;
      const int u = made_by[static_cast<std::size_t>(other)];
      if (u >= 0 && steps[static_cast<std::size_t>(u)].op == Step::Op::resize &&
          readers[static_cast<std::size_t>(other)] == 1 &&
          steps[static_cast<std::size_t>(u)].fw <= 2 &&
          made_by[static_cast<std::size_t>(steps[static_cast<std::size_t>(u)].a)] < c) {
        join = steps[static_cast<std::size_t>(u)].a;
        fh = steps[static_cast<std::size_t>(u)].fh;
        fw = steps[static_cast<std::size_t>(u)].fw;
        gone[static_cast<std::size_t>(u)] = true;
      } else if (u >= c) {
        continue;
      }
      conv.join = join, conv.jfh = fh, conv.jfw = fw;
      conv.out = add.out;
      made_by[static_cast<std::size_t>(add.out)] = c;
      gone[k] = true;
      break;
    }
  }
  std::vector<Step> kept;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(steps[i]));
  steps = std::move(kept);
}

// A sigmoid of an upscale that nothing else reads is taken before the upscale: nearest upscaling
// copies values, so each output is the same, from a sigmoid over a fraction of the values.
void sigmoid_before_upscale(std::vector<Step>& steps, int slots, int output) {
  const auto [readers, made_by] = slot_uses(steps, slots, output);
  for (Step& g : steps) {
    if (g.op != Step::Op::sigmoid || readers[static_cast<std::size_t>(g.a)] != 1) continue;
    const int u = made_by[static_cast<std::size_t>(g.a)];
    if (u < 0 || steps[static_cast<std::size_t>(u)].op != Step::Op::resize) continue;
    // The upscale's step takes the sigmoid of its input into its slot, and the sigmoid's step
    // upscales that into the sigmoid's slot.
    Step& r = steps[static_cast<std::size_t>(u)];
    std::swap(r.op, g.op);
    std::swap(r.fh, g.fh);
    std::swap(r.fw, g.fw);
  }
}

}  // namespace

void Scratch::Unmap::operator()(float* values) const {
  ::munmap(values, bytes);
}

std::size_t Scratch::held() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const Arena& a : idle_) n += a.size;
  return n;
}

Scratch::Arena Scratch::take() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return {};
  Arena a = std::move(idle_.back());
  idle_.pop_back();
  return a;
}

void Scratch::give(Arena arena) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(arena));
}

bool supported() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void cap_kernel(Kernel fastest) {
  kernel_cap.store(fastest, std::memory_order_relaxed);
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
  fuse_joins(net.steps_, net.slots_, net.output_);
  sigmoid_before_upscale(net.steps_, net.slots_, net.output_);
  for (Step& s : net.steps_)
    if (in_place_input(s) && winograd::fits(s)) s.winograd = winograd::filters(s);
  // Each slot is released after its last reader.
  std::vector<int> last(static_cast<std::size_t>(net.slots_), -1);
  for (std::size_t i = 0; i < net.steps_.size(); ++i) {
    const Step& s = net.steps_[i];
    last[static_cast<std::size_t>(s.a)] = static_cast<int>(i);
    if (s.op == Step::Op::add) last[static_cast<std::size_t>(s.b)] = static_cast<int>(i);
    if (s.join >= 0) last[static_cast<std::size_t>(s.join)] = static_cast<int>(i);
  }
  for (std::size_t slot = 0; slot < last.size(); ++slot)
    if (last[slot] >= 0 && static_cast<int>(slot) != net.output_)
      net.steps_[static_cast<std::size_t>(last[slot])].release.push_back(static_cast<int>(slot));
  const std::vector<int> slot_readers = slot_uses(net.steps_, net.slots_, net.output_).readers;
  for (std::size_t i = 0; i + 1 < net.steps_.size(); ++i) {
    Step& s = net.steps_[i];
    const Step& next = net.steps_[i + 1];
    s.feeds_next = s.op == Step::Op::conv && next.op == Step::Op::conv && in_place_input(next) &&
                   next.a == s.out && slot_readers[static_cast<std::size_t>(s.out)] == 1;
  }
  for (const Step& s : net.steps_)
    if (s.op == Step::Op::conv && in_place_input(s)) {
      net.frame_rows_ = std::max({net.frame_rows_, s.pt, s.pb});
      net.frame_cols_ = std::max({net.frame_cols_, s.pl, s.pr});
    }
  return net;
}

vx::Result<Tensor> Net::forward(Tensor input) const {
  return forward(std::move(input), best_kernel());
}

vx::Result<Tensor> Net::forward(Tensor input, Kernel kernel) const {
  Scratch scratch;
  return forward(std::move(input), kernel, scratch);
}

vx::Result<Tensor> Net::forward(const Tensor& input, Kernel kernel, Scratch& scratch) const {
  if (!fits(input.channels, input.height, input.width) ||
      input.values.size() != static_cast<std::size_t>(input.channels) * input.height * input.width)
    return vx::fail("the network's input does not hold {}x{}x{} values", input.channels,
                    input.width, input.height);
  return forward(
      RowSource{input.channels, input.height, input.width,
                [&](int c, int y, float* out) {
                  std::copy_n(
                      &input.values[(static_cast<std::size_t>(c) * input.height + y) * input.width],
                      input.width, out);
                }},
      kernel, scratch);
}

vx::Result<Tensor> Net::forward(const RowSource& input, Kernel kernel, Scratch& scratch) const {
  kernel = std::min(kernel, best_kernel());
  if (!fits(input.channels, input.height, input.width))
    return vx::fail("the network's input of {}x{}x{} values is out of range", input.channels,
                    input.width, input.height);
  // Every tensor's place and every padded copy's offset, found before anything runs.
  Layout layout;
  auto place = [&](const Shape& shape) -> vx::Result<Place> {
    const std::int64_t row = static_cast<std::int64_t>(
        round_up(static_cast<std::size_t>(shape.w) + 2 * frame_cols_, kAlign));
    const std::int64_t rows = std::int64_t{shape.h} + 2 * frame_rows_;
    if (!fits(shape.c, rows, row))
      return vx::fail("a tensor of {}x{}x{} values is too large", shape.c, shape.w, shape.h);
    Place p{shape,
            0,
            static_cast<std::size_t>(row),
            static_cast<std::size_t>(rows * row),
            frame_rows_,
            frame_cols_};
    p.offset = layout.take(p.extent());
    return p;
  };
  std::vector<Place> places(static_cast<std::size_t>(slots_));
  places[0] = VX_TRY(place(Shape{input.channels, input.height, input.width}));
  struct Run {
    bool in_place = false;
    std::optional<std::size_t> copy;
    Copy layout;
  };
  std::vector<Run> runs(steps_.size());
  // Only on one thread: on the pool the threads would wait for one another after every band,
  // and the memory a run holds would be spent for nothing.
  const bool banded = vx::pool::threads() == 1;
  const auto chained = [&](const Step& s) { return banded && s.feeds_next; };
  std::vector<std::pair<std::size_t, std::size_t>> held;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    Run& run = runs[i];
    const Place& a = places[static_cast<std::size_t>(s.a)];
    // An elementwise step whose input ends with it works in place.
    const bool last = std::ranges::find(s.release, s.a) != s.release.end() &&
                      (s.op != Step::Op::add || s.b != s.a);
    Shape out = a.shape;
    switch (s.op) {
      case Step::Op::conv:
        out = VX_TRY(conv_shape(a.shape, s));
        if (s.join >= 0) {
          const Shape& j = places[static_cast<std::size_t>(s.join)].shape;
          if (j.c != out.c || std::int64_t{j.h} * s.jfh != out.h ||
              std::int64_t{j.w} * s.jfw != out.w)
            return vx::fail("an addition of {}x{} and {}x{} tensors", out.w, out.h,
                            std::int64_t{j.w} * s.jfw, std::int64_t{j.h} * s.jfh);
        }
        if (!in_place_input(s)) {
          run.layout = copy_of(a.shape, out, s);
          if (!fits(a.shape.c, static_cast<std::int64_t>(run.layout.rows),
                    static_cast<std::int64_t>(run.layout.row)))
            return vx::fail("a convolution of a {}x{} input is too large", a.shape.w, a.shape.h);
          run.copy = layout.take(run.layout.extent(a.shape));
        }
        break;
      case Step::Op::max_pool:
        if (a.shape.h < s.kh || a.shape.w < s.kw)
          return vx::fail("a pooling's input of {}x{} is smaller than its kernel", a.shape.w,
                          a.shape.h);
        out = {a.shape.c, (a.shape.h - s.kh) / s.sh + 1, (a.shape.w - s.kw) / s.sw + 1};
        break;
      case Step::Op::resize:
        if (!fits(a.shape.c, std::int64_t{a.shape.h} * s.fh, std::int64_t{a.shape.w} * s.fw))
          return vx::fail("an upscale of a {}x{} input is too large", a.shape.w, a.shape.h);
        out = {a.shape.c, a.shape.h * s.fh, a.shape.w * s.fw};
        break;
      case Step::Op::relu:
      case Step::Op::sigmoid:
        run.in_place = last;
        break;
      case Step::Op::add: {
        const Shape& b = places[static_cast<std::size_t>(s.b)].shape;
        if (a.shape != b)
          return vx::fail("an addition of {}x{} and {}x{} tensors", a.shape.w, a.shape.h, b.w, b.h);
        run.in_place = last;
        break;
      }
    }
    if (run.in_place) {
      places[static_cast<std::size_t>(s.out)] = a;
    } else {
      places[static_cast<std::size_t>(s.out)] = VX_TRY(place(out));
    }
    // A convolution that feeds the next band by band still reads its input, copy and join while
    // the later ones of its run store their rows: what it frees is freed once the run's last
    // one has its place.
    auto give = [&](std::size_t at, std::size_t n) {
      if (chained(s)) {
        held.emplace_back(at, n);
      } else {
        layout.give(at, n);
      }
    };
    if (run.copy) give(*run.copy, run.layout.extent(a.shape));
    for (const int r : s.release)
      if (!(run.in_place && r == s.a))
        give(places[static_cast<std::size_t>(r)].offset,
             places[static_cast<std::size_t>(r)].extent());
    if (!chained(s)) {
      for (const auto& [at, n] : held) layout.give(at, n);
      held.clear();
    }
  }
  if (layout.top() > static_cast<std::size_t>(kMaxArena))
    return vx::fail("the tensors of a {}x{} input are too large together", input.width,
                    input.height);

  Scratch::Arena arena = scratch.take();
  if (arena.size < layout.top()) {
    arena = {};
    const std::size_t bytes = layout.top() * sizeof(float);
    void* pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
      return vx::fail("no memory for the {} MiB of a network pass", bytes >> 20);
    vx::advise_huge_pages(pages, bytes);
    arena.values = {static_cast<float*>(pages), Scratch::Unmap{bytes}};
    arena.size = layout.top();
  }
  float* const base = arena.values.get();
  // The convolutions from step `first` that feed one another (one, or on one thread a run), band
  // by band: each band of the last one's rows, after the rows of the earlier ones that it reads.
  // Rows of the earlier ones that the next does not read are never computed: it is their only
  // reader. Gives the index of the last.
  auto run_convs = [&](std::size_t first) {
    std::size_t end = first + 1;
    while (chained(steps_[end - 1])) ++end;
    const std::size_t n = end - first;
    std::vector<Conv> convs(n);
    std::vector<std::vector<std::size_t>> taps(n);
    std::size_t widest = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const Step& t = steps_[first + k];
      const Run& r = runs[first + k];
      const Place& o = places[static_cast<std::size_t>(t.out)];
      frame(base, o);
      prepare(base, places[static_cast<std::size_t>(t.a)], o,
              t.join >= 0 ? &places[static_cast<std::size_t>(t.join)] : nullptr, t,
              r.copy ? base + *r.copy : nullptr, r.layout, taps[k], convs[k]);
      if (k + 1 < n) widest = std::max(widest, static_cast<std::size_t>(o.shape.c) * o.row);
    }
    const int height = convs[n - 1].oh;
    const int band = widest == 0 ? height
                                 : static_cast<int>(std::clamp<std::size_t>(
                                       kBandFloats / widest, 1, static_cast<std::size_t>(height)));
    std::vector<int> done(n, 0), need(n, 0);
    for (int rows = 0; rows < height;) {
      rows = std::min(height, rows + band);
      need[n - 1] = whole_tiles(steps_[end - 1], rows, height);
      for (std::size_t k = n - 1; k > 0; --k)
        need[k - 1] =
            whole_tiles(steps_[first + k - 1],
                        rows_read(steps_[first + k], need[k], convs[k - 1].oh), convs[k - 1].oh);
      for (std::size_t k = 0; k < n; ++k) {
        conv_rows(convs[k], kernel, done[k], need[k]);
        done[k] = std::max(done[k], need[k]);
      }
    }
    return end - 1;
  };
  {
    const Place& in = places[0];
    frame(base, in);
    for (int c = 0; c < in.shape.c; ++c)
      for (int y = 0; y < in.shape.h; ++y) input.row(c, y, base + in.at(c, y));
  }
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    const Run& run = runs[i];
    const Place& a = places[static_cast<std::size_t>(s.a)];
    const Place& out = places[static_cast<std::size_t>(s.out)];
    if (!run.in_place && s.op != Step::Op::conv) frame(base, out);
    // Elementwise steps go row by row over the values, in place or into a tensor of their own.
    auto each_row = [&](auto&& f) {
      for (int c = 0; c < out.shape.c; ++c)
        for (int y = 0; y < out.shape.h; ++y) f(c, y, base + a.at(c, y), base + out.at(c, y));
    };
    switch (s.op) {
      case Step::Op::conv:
        i = run_convs(i);
        break;
      case Step::Op::max_pool:
        max_pool(base, a, out, s);
        break;
      case Step::Op::resize:
        resize(base, a, out, s);
        break;
      case Step::Op::relu:
        each_row([&](int, int, const float* src, float* dst) {
          for (int x = 0; x < out.shape.w; ++x) dst[x] = src[x] > 0.0f ? src[x] : 0.0f;
        });
        break;
      case Step::Op::sigmoid:
        each_row([&](int, int, const float* src, float* dst) {
          for (int x = 0; x < out.shape.w; ++x) dst[x] = 1.0f / (1.0f + std::exp(-src[x]));
        });
        break;
      case Step::Op::add: {
        const Place& b = places[static_cast<std::size_t>(s.b)];
        each_row([&](int c, int y, const float* src, float* dst) {
          const float* other = base + b.at(c, y);
          for (int x = 0; x < out.shape.w; ++x) dst[x] = src[x] + other[x];
        });
        break;
      }
    }
  }
  const Place& o = places[static_cast<std::size_t>(output_)];
  Tensor result{o.shape.c, o.shape.h, o.shape.w, {}};
  result.values.resize(static_cast<std::size_t>(o.shape.c) * o.shape.h * o.shape.w);
  for (int c = 0; c < o.shape.c; ++c)
    for (int y = 0; y < o.shape.h; ++y)
      std::copy_n(base + o.at(c, y), o.shape.w,
                  &result.values[(static_cast<std::size_t>(c) * o.shape.h + y) * o.shape.w]);
  scratch.give(std::move(arena));
  return result;
}

}  // namespace vx_ocr::convnet
