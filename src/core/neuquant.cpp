/*
 * Turns RGBA pixels into a palette of at most 256 RGB colours and finds the nearest entry for a
 * colour. NeuQuant::learn takes the distinct colours themselves when they fit; otherwise it trains
 * a Network of one neuron per wanted colour and reads the neurons out. In both cases build_index
 * must follow, because index_of reads only the sorted copy and the start table made there, not the
 * palette.
 */
#include "core/neuquant.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <unordered_set>

namespace vx_core::neuquant {
namespace {

constexpr int kCycles = 100;
constexpr int kNetBiasShift = 4;  // colour values are held times 16
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
// A neighbour's strength carries both scales, alpha times 1024 and falloff times 256, so 1024 *
// 256 = 262144 stands for a full move.
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
// Steps through the pixels by a prime that does not divide their count, so the sample is
// spread over the whole picture.
constexpr std::size_t kPrimes[] = {499, 491, 487, 503};
constexpr std::size_t kMinPixels = 503;

struct Neuron {
  std::int32_t c[3];  // r, g, b, biased
};

class Network {
 public:
  explicit Network(int size)
      : size_(size),
        neurons_(static_cast<std::size_t>(size)),
        bias_(static_cast<std::size_t>(size), 0),
        freq_(static_cast<std::size_t>(size), kIntBias / size),
        radpower_(static_cast<std::size_t>(std::max(size >> 3, 1)), 0) {
    for (int i = 0; i < size; ++i) {
      // The neurons start on an even ramp of greys: with size 4 the values are 0, 1024, 2048 and
      // 3072, or grey 0, 64, 128 and 192.
      std::int32_t v = (i << (kNetBiasShift + 8)) / size;
      neurons_[static_cast<std::size_t>(i)] = {{v, v, v}};
    }
  }

  void learn(std::span<const std::uint8_t> rgba, int sampling) {
    const std::size_t pixels = rgba.size() / 4;
    if (pixels < kMinPixels) sampling = 1;
    const int alphadec = 30 + (sampling - 1) / 3;
    const std::size_t samples = pixels / static_cast<std::size_t>(sampling);
    // Alpha and radius shrink after every `delta` samples, which is at least 100 times when there
    // are 100 samples or more.
    std::size_t delta = samples / kCycles;
    if (delta == 0) delta = 1;
    int alpha = kInitAlpha;
    int radius = (size_ >> 3) * kRadiusBias;
    int rad = radius >> kRadiusBiasShift;
    // A radius of 1 reaches no neighbour, as the bounds in alter_neighbours are exclusive, so it
    // is treated as 0. With 256 neurons the radius starts at 32; with fewer than 16 it is 0 from
    // the start.
    if (rad <= 1) rad = 0;
    set_radpower(rad, alpha);

    std::size_t step = kPrimes[3];
    for (std::size_t prime : kPrimes) {
      // A prime that does not divide the count has no common factor with it, so no pixel repeats
      // before all were visited: for 1000 pixels the step 499 gives 0, 499, 998, 497.
      if (pixels % prime != 0) {
        step = prime;
        break;
      }
    }
    std::size_t pos = 0;
    for (std::size_t i = 0; i < samples;) {
      const std::uint8_t* p = &rgba[pos * 4];
      std::int32_t c[3] = {p[0] << kNetBiasShift, p[1] << kNetBiasShift, p[2] << kNetBiasShift};
      int j = contest(c);
      alter_single(alpha, j, c);
      if (rad != 0) alter_neighbours(rad, j, c);
      pos = (pos + step) % pixels;
      ++i;
      if (i % delta == 0) {
        // At sampling 1 the first cut takes 1024 / 30 = 34 off alpha, leaving 990. Once alpha is
        // below alphadec the quotient is 0, so it stops falling before it reaches 0.
        alpha -= alpha / alphadec;
        radius -= radius / kRadiusDec;
        rad = radius >> kRadiusBiasShift;
        if (rad <= 1) rad = 0;
        set_radpower(rad, alpha);
      }
    }
  }

  // The learnt colours, unbiased and rounded, as RGB bytes.
  std::vector<std::uint8_t> colours() const {
    std::vector<std::uint8_t> map;
    map.reserve(neurons_.size() * 3);
    for (const Neuron& n : neurons_) {
      for (std::int32_t v : n.c) {
        // Adding 8, half a step, rounds to the nearest: 4080 gives 255 and 100 gives 6.
        std::int32_t unbiased = (v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift;
        map.push_back(static_cast<std::uint8_t>(std::clamp(unbiased, 0, 255)));
      }
    }
    return map;
  }

 private:
  void set_radpower(int rad, int alpha) {
    // The strength falls with the square of the distance: rad 4 gives 256, 240, 192 and 112, each
    // times alpha.
    for (int i = 0; i < rad; ++i) {
      radpower_[static_cast<std::size_t>(i)] =
          alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
    }
  }

  // The winning neuron for the colour, with a bias against neurons that win often, so that
  // every neuron gets a share of the colours; frequencies and biases are updated on the way.
  int contest(const std::int32_t c[3]) {
    std::int32_t best_dist = std::numeric_limits<std::int32_t>::max();
    std::int32_t best_bias_dist = best_dist;
    int best = 0, best_bias = 0;
    for (int i = 0; i < size_; ++i) {
      const auto idx = static_cast<std::size_t>(i);
      const Neuron& n = neurons_[idx];
      std::int32_t dist =
          std::abs(n.c[0] - c[0]) + std::abs(n.c[1] - c[1]) + std::abs(n.c[2] - c[2]);
      if (dist < best_dist) {
        best_dist = dist;
        best = i;
      }
      // The bias is read before this colour changes it. One win costs 65536, which the shift by 12
      // turns into 16, so the next distance looks one colour level larger.
      std::int32_t bias_dist = dist - (bias_[idx] >> (kIntBiasShift - kNetBiasShift));
      if (bias_dist < best_bias_dist) {
        best_bias_dist = bias_dist;
        best_bias = i;
      }
      std::int32_t beta_freq = freq_[idx] >> kBetaShift;
      freq_[idx] -= beta_freq;
      bias_[idx] += beta_freq << kGammaShift;
    }
    // The nearest neuron pays for the win, while the caller moves the one returned, the nearest
    // after bias. The two may differ.
    freq_[static_cast<std::size_t>(best)] += kBeta;
    bias_[static_cast<std::size_t>(best)] -= kBetaGamma;
    return best_bias;
  }

  void alter_single(int alpha, int i, const std::int32_t c[3]) {
    Neuron& n = neurons_[static_cast<std::size_t>(i)];
    // An alpha of 1024 replaces the neuron's colour with the sample and 512 goes half way; the
    // sample is never overshot.
    for (int k = 0; k < 3; ++k) n.c[k] -= (alpha * (n.c[k] - c[k])) / kInitAlpha;
  }

  void alter_neighbours(int rad, int i, const std::int32_t c[3]) {
    int lo = std::max(i - rad, -1);
    int hi = std::min(i + rad, size_);
    int j = i + 1, k = i - 1;
    // radpower_[0] belongs to the winner, which alter_single has moved already. Both sides use the
    // strength of their common distance m, and the neurons at lo and hi themselves are not moved.
    std::size_t m = 1;
    while (j < hi || k > lo) {
      std::int32_t a = radpower_[m++];
      if (j < hi) {
        Neuron& n = neurons_[static_cast<std::size_t>(j++)];
        for (int q = 0; q < 3; ++q)
          n.c[q] -= static_cast<std::int32_t>((std::int64_t{a} * (n.c[q] - c[q])) / kAlphaRadBias);
      }
      if (k > lo) {
        Neuron& n = neurons_[static_cast<std::size_t>(k--)];
        for (int q = 0; q < 3; ++q)
          n.c[q] -= static_cast<std::int32_t>((std::int64_t{a} * (n.c[q] - c[q])) / kAlphaRadBias);
      }
    }
  }

  int size_;
  std::vector<Neuron> neurons_;
  std::vector<std::int32_t> bias_;
  std::vector<std::int32_t> freq_;
  std::vector<std::int32_t> radpower_;
};

// The distinct colours in order of first appearance, or none when there are more than `limit`.
std::optional<std::vector<std::uint8_t>> exact_colours(std::span<const std::uint8_t> rgba,
                                                       std::size_t limit) {
  std::unordered_set<std::uint32_t> seen;
  seen.reserve(limit * 2);
  std::vector<std::uint8_t> map;
  std::uint32_t last = 0xFFFFFFFF;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    std::uint32_t key =
        std::uint32_t{rgba[i]} << 16 | std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2];
    if (key == last) continue;
    last = key;
    if (!seen.insert(key).second) continue;
    // Giving up at the first colour too many keeps the set at limit + 1 keys at most.
    if (seen.size() > limit) return std::nullopt;
    map.insert(map.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  return map;
}

}  // namespace

NeuQuant NeuQuant::learn(std::span<const std::uint8_t> rgba, int colours, int sampling) {
  colours = std::clamp(colours, 1, 256);
  sampling = std::clamp(sampling, 1, 30);
  NeuQuant q;
  if (auto exact = exact_colours(rgba, static_cast<std::size_t>(colours));
      exact && !exact->empty()) {
    q.colour_map_ = std::move(*exact);
  } else {
    // Without a whole pixel the untrained grey ramp becomes the palette, so it is never empty;
    // build_index relies on that in sorted_.size() - 1.
    Network net(colours);
    if (rgba.size() >= 4) net.learn(rgba, sampling);
    q.colour_map_ = net.colours();
  }
  q.build_index();
  return q;
}

void NeuQuant::build_index() {
  const int n = static_cast<int>(size());
  sorted_.clear();
  sorted_.reserve(size());
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* c = &colour_map_[static_cast<std::size_t>(i) * 3];
    sorted_.push_back({c[0], c[1], c[2], i});
  }
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const Entry& a, const Entry& b) { return a.g < b.g; });
  // green_start_[g]: where a search for green g begins, in the middle of the run of that green
  // or at the first entry above it.
  std::size_t pos = 0;
  for (int g = 0; g < 256; ++g) {
    while (pos < sorted_.size() && sorted_[pos].g < g) ++pos;
    std::size_t end = pos;
    while (end < sorted_.size() && sorted_[end].g == g) ++end;
    // With greens 10, 20, 20, 20, 90 a search for 20 starts at entry 2, for 50 at entry 4, and for
    // 200 also at 4, the last one.
    std::size_t start = end > pos ? (pos + end - 1) / 2 : std::min(pos, sorted_.size() - 1);
    green_start_[static_cast<std::size_t>(g)] = static_cast<std::int32_t>(start);
  }
}

std::uint8_t NeuQuant::index_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  const int n = static_cast<int>(sorted_.size());
  std::int32_t best_dist = std::numeric_limits<std::int32_t>::max();
  int best = 0;
  int i = green_start_[g];
  int j = i - 1;
  // Blue is added only while green and red leave a chance. On equal distances the entry met first
  // stays.
  auto consider = [&](const Entry& e, std::int32_t green_gap) {
    std::int32_t dist = green_gap + std::abs(e.r - r);
    if (dist >= best_dist) return;
    dist += std::abs(e.b - b);
    if (dist < best_dist) {
      best_dist = dist;
      best = e.index;
    }
  };
  // Walk outwards from the starting green; a side stops once its green gap alone is no better.
  while (i < n || j >= 0) {
    if (i < n) {
      const Entry& e = sorted_[static_cast<std::size_t>(i)];
      std::int32_t gap = std::abs(e.g - g);
      if (gap >= best_dist) {
        i = n;
      } else {
        ++i;
        consider(e, gap);
      }
    }
    if (j >= 0) {
      const Entry& e = sorted_[static_cast<std::size_t>(j)];
      std::int32_t gap = std::abs(e.g - g);
      if (gap >= best_dist) {
        j = -1;
      } else {
        --j;
        consider(e, gap);
      }
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace vx_core::neuquant
