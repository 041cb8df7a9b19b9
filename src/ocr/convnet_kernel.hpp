// The convolution kernel, included by the file of each instruction set inside a namespace
// that defines the vector type V of kWidth floats, its lane mask M, the output channels one pass
// holds (kChannels, a divisor of kBlock), the most vectors of columns one pass holds (kVectors),
// whether a pass fetches the inputs of the next one into the cache (kFetchAhead), the input
// channels one pass adds (kInputs, all when 0), and load, splat, fma, relu, add, doubled, lanes,
// store and store_lanes; not a header of its own.

// The NO output channels from channel `first` of one block of eight (those below `count` stored)
// and NV vectors of columns from column x of output row y, over input channels c0 to c1: the
// bias (or, after c0 > 0, the sums stored so far), then a fused multiply-add per input channel,
// kernel row and kernel column in that order; once c1 is the last, the joined tensor's value
// added. The last vector stores only the lanes of `last`. K is the kernel's side when it is 1
// (one tap per input channel, so the loop steps from channel to channel alone) or 3 (its taps
// unrolled), else 0.
static_assert(kBlock % kChannels == 0 && kInputs >= 0,
              "a pass holds a divisor of a block's channels and a count of inputs");

template <int NO, int NV, int K>
inline void conv_block(const Conv& a, int block, int first, int c0, int c1, int y, int x, int count,
                       M last) {
  const Net::Step& s = *a.step;
  float* out = a.out + static_cast<std::size_t>(block * kBlock + first) * a.out_plane +
               static_cast<std::size_t>(y) * a.out_row + x;
  V acc[NO][NV];
#pragma GCC unroll 8
  for (int o = 0; o < NO; ++o)
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v)
      acc[o][v] = kInputs > 0 && c0 > 0 && first + o < count
                      ? load(out + static_cast<std::size_t>(o) * a.out_plane + v * kWidth)
                      : splat(s.bias[static_cast<std::size_t>(block) * kBlock + first + o]);
  const float* w =
      &s.weights[(static_cast<std::size_t>(block) * s.in_channels + c0) * s.kh * s.kw * kBlock +
                 first];
  // One kernel tap: a fused multiply-add of the inputs from src by each channel's weight at wt.
  auto tap = [&](const float* src, const float* wt) {
    V in_v[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) in_v[v] = load(src + v * kWidth);
#pragma GCC unroll 8
    for (int o = 0; o < NO; ++o) {
      const V wv = splat(wt[o]);
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v) acc[o][v] = fma(in_v[v], wv, acc[o][v]);
    }
  };
  if constexpr (K == 1) {
    const float* in = a.in + static_cast<std::size_t>(c0) * a.in_plane +
                      static_cast<std::size_t>(y * s.sh) * a.in_row + x + a.taps[0];
    for (int c = c0; c < c1; ++c, in += a.in_plane, w += kBlock) {
      if constexpr (kFetchAhead)
        _mm_prefetch(reinterpret_cast<const char*>(in + NV * kWidth), _MM_HINT_T0);
      tap(in, w);
    }
  } else {
    // The input row of channel c that kernel row ky reads, with the first two cache lines of it
    // that the pass over the next columns reads fetched.
    auto row_of = [&](int c, int ky) {
      const float* in = a.in + static_cast<std::size_t>(c) * a.in_plane +
                        static_cast<std::size_t>(y * s.sh + ky * s.dh) * a.in_row + x;
      if constexpr (kFetchAhead) {
        _mm_prefetch(reinterpret_cast<const char*>(in + NV * kWidth), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + NV * kWidth + 16), _MM_HINT_T0);
      }
      return in;
    };
    if constexpr (K > 0) {
      // The K × K taps unrolled, their column offsets held in registers.
      std::size_t taps[K];
      for (int kx = 0; kx < K; ++kx) taps[kx] = a.taps[kx];
      for (int c = c0; c < c1; ++c)
#pragma GCC unroll 4
        for (int ky = 0; ky < K; ++ky, w += K * kBlock) {
          const float* in = row_of(c, ky);
#pragma GCC unroll 4
          for (int kx = 0; kx < K; ++kx) tap(in + taps[kx], w + kx * kBlock);
        }
    } else {
      for (int c = c0; c < c1; ++c)
        for (int ky = 0; ky < s.kh; ++ky) {
          const float* in = row_of(c, ky);
          for (int kx = 0; kx < s.kw; ++kx, w += kBlock) tap(in + a.taps[kx], w);
        }
    }
  }
  const bool done = kInputs == 0 || c1 == s.in_channels;
#pragma GCC unroll 8
  for (int o = 0; o < NO; ++o) {
    if (first + o >= count) break;
    float* row = out + static_cast<std::size_t>(o) * a.out_plane;
    // The joined tensor's row of this output row, when there is one.
    const float* join =
        a.join == nullptr || !done
            ? nullptr
            : a.join + static_cast<std::size_t>(block * kBlock + first + o) * a.join_plane +
                  static_cast<std::size_t>(y / a.jfh) * a.join_row;
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) {
      V r = s.relu && done ? relu(acc[o][v]) : acc[o][v];
      if (join != nullptr) {
        const int at = x + v * kWidth;
        r = add(a.jfw == 1 ? load(join + at) : doubled(join + at / 2), r);
      }
      if (v + 1 < NV) {
        store(row + v * kWidth, r);
      } else {
        store_lanes(row + v * kWidth, last, r);
      }
    }
  }
}

// The output rows y0 to y1 of the convolution, a block of eight channels at a time, shared out on
// the pool (the blocks of one row after another, so that they read its input rows while they are
// still in the cache): row(block, y, count) computes one, `count` its channels that are outputs.
template <typename Row>
inline void for_block_rows(const Conv& a, int y0, int y1, const Row& row) {
  const Net::Step& s = *a.step;
  const int blocks = (s.out_channels + kBlock - 1) / kBlock;
  const auto per_row = static_cast<std::size_t>(blocks);
  vx::pool::parallel_for(per_row * y0, per_row * y1, 4, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const auto block = static_cast<int>(i % static_cast<std::size_t>(blocks));
      const auto y = static_cast<int>(i / static_cast<std::size_t>(blocks));
      // The input rows the next output row adds are fetched while this one runs.
      if (block == 0 && y + 1 < a.oh)
        for (int r = y * s.sh + (s.kh - 1) * s.dh + 1; r <= (y + 1) * s.sh + (s.kh - 1) * s.dh; ++r)
          for (int c = 0; c < s.in_channels; ++c) {
            const char* p =
                reinterpret_cast<const char*>(a.in + static_cast<std::size_t>(c) * a.in_plane +
                                              static_cast<std::size_t>(r) * a.in_row);
            for (std::size_t b = 0; b < a.in_row * sizeof(float); b += 64)
              _mm_prefetch(p + b, _MM_HINT_T1);
          }
      row(block, y, std::min(kBlock, s.out_channels - block * kBlock));
    }
  });
}

// The output rows y0 to y1, each block's row in passes: for each kInputs input channels and each
// kChannels of the block that hold an output channel, passes of kVectors vectors along the row,
// then one of the vectors left, whose last vector stores only the columns inside the row.
template <int K>
inline void conv_rows_of(const Conv& a, int y0, int y1) {
  const Net::Step& s = *a.step;
  const int vectors = (a.ow + kWidth - 1) / kWidth;
  const M last = lanes(a.ow - (vectors - 1) * kWidth);
  for_block_rows(a, y0, y1, [&](int block, int y, int count) {
    // The input channels kInputs at a time, the sums stored between them; for each, the
    // channels of the block that hold an output channel, kChannels at a time, pass over the
    // same columns one after another, the second reading the inputs the first brought in.
    const int step = kInputs > 0 && K != 1 ? kInputs : s.in_channels;
    for (int c0 = 0; c0 < s.in_channels; c0 += step) {
      const int c1 = std::min(s.in_channels, c0 + step);
      int v = 0;
      for (; v + kVectors < vectors; v += kVectors)
        for (int first = 0; first < count; first += kChannels)
          conv_block<kChannels, kVectors, K>(a, block, first, c0, c1, y, v * kWidth, count,
                                             lanes(kWidth));
      const int left = vectors - v;
      for (int first = 0; first < count; first += kChannels) {
        if constexpr (kVectors >= 3)
          if (left == 3)
            conv_block<kChannels, 3, K>(a, block, first, c0, c1, y, v * kWidth, count, last);
        if constexpr (kVectors >= 2)
          if (left == 2)
            conv_block<kChannels, 2, K>(a, block, first, c0, c1, y, v * kWidth, count, last);
        if (left == 1)
          conv_block<kChannels, 1, K>(a, block, first, c0, c1, y, v * kWidth, count, last);
      }
    }
  });
}

// A 1 × 1 kernel reads one input value per channel and output: its passes add every input
// channel at once, whose inputs are a vector row each. A 3 × 3 one runs its taps unrolled.
inline void conv_rows(const Conv& a, int y0, int y1) {
  const Net::Step& s = *a.step;
  if (s.kh == 1 && s.kw == 1) {
    conv_rows_of<1>(a, y0, y1);
  } else if (s.kh == 3 && s.kw == 3) {
    conv_rows_of<3>(a, y0, y1);
  } else {
    conv_rows_of<0>(a, y0, y1);
  }
}
