// The Winograd tiles of convnet_winograd.hpp, included by the file of each instruction set after
// convnet_kernel.hpp, in the namespace that defines its vector type and operations, and also sub,
// mul, load_lanes, runs<D, Odd> (of the 2 × kWidth values of two vectors taken D at a time, the
// even or the odd runs) and interleave<D> (two vectors' runs of D in turn, as two vectors);
// not a header of its own. Lanes hold neighbouring tiles, and every lane makes the same
// operations in the same order with either instruction set, so both give the same values.
//
// A convolution of dilation D is a convolution without dilation on each of the D × D grids of
// every D-th row and column: a tile takes outputs D apart and inputs D apart. Along a row, the
// tiles of one vector are the D grids of kWidth / D runs of 4D columns; tile row t holds output
// rows t / D × 4D + t % D and the three D apart below it.

// A pass of the multiplies holds kTileChannels output channels of one block by kTileVectors
// vectors of tiles.
static_assert(kBlock % kTileChannels == 0, "a pass holds a divisor of a block's channels");

using winograd::kTerms;
using winograd::kTile;
constexpr int kSide = kTile + 2;

// The first output row of tile row t.
template <int D>
inline int tile_row_top(int t) {
  return t / D * kTile * D + t % D;
}

// B^T d of six values D apart: 4d0 - 5d2 + d4, (d4 - 4d2) ± (d3 - 4d1), (d4 - d2) ± 2(d3 - d1)
// and 4d1 - 5d3 + d5.
inline void transform_six(const V d[6], V out[6]) {
  const V four = splat(4.0f), minus_five = splat(-5.0f), minus_four = splat(-4.0f),
          two = splat(2.0f);
  const V a = fma(d[2], minus_four, d[4]), b = fma(d[1], minus_four, d[3]);
  const V c = sub(d[4], d[2]), e = mul(sub(d[3], d[1]), two);
  out[0] = fma(d[0], four, fma(d[2], minus_five, d[4]));
  out[1] = add(a, b);
  out[2] = sub(a, b);
  out[3] = add(c, e);
  out[4] = sub(c, e);
  out[5] = fma(d[1], four, fma(d[3], minus_five, d[5]));
}

// A^T m of six terms: m0 + (m1 + m2) + (m3 + m4), (m1 - m2) + 2(m3 - m4), (m1 + m2) + 4(m3 + m4)
// and (m1 - m2) + 8(m3 - m4) + m5.
inline void untransform_six(const V m[6], V out[4]) {
  const V a = add(m[1], m[2]), b = sub(m[1], m[2]), c = add(m[3], m[4]), d = sub(m[3], m[4]);
  out[0] = add(add(m[0], a), c);
  out[1] = fma(d, splat(2.0f), b);
  out[2] = fma(c, splat(4.0f), a);
  out[3] = add(fma(d, splat(8.0f), b), m[5]);
}

// The 36 transformed values of the tiles of `vectors` vectors of tiles from vector q0 of tile row
// t for every input channel: term k's of channel c for the tiles of vector q0 + q at
// v[((q × 36 + k) × in_channels + c) × kWidth], so that the multiplies read them in order and
// from the cache. The inputs are those the plain loops read, zero past them; e holds 24 rows of
// (vectors + 1) × kWidth floats.
template <int D>
inline void transform_inputs(const Conv& a, int t, int q0, int vectors, float* e, float* v) {
  const int inputs = a.step->in_channels;
  const int cols = a.ow + 2 * D;
  const auto stride = static_cast<std::size_t>(vectors) * kWidth;
  const std::size_t width = stride + kWidth;
  const std::size_t term = static_cast<std::size_t>(inputs) * kWidth;
  const std::size_t x0 = kTile * static_cast<std::size_t>(q0) * kWidth;
  const int top = tile_row_top<D>(t);
  const V zero = splat(0.0f);
  // The vector of row p's columns from x, zero past the inputs.
  auto columns = [&](const float* p, int x) {
    const int n = std::clamp(cols - x, 0, kWidth);
    if (p == nullptr || n == 0) return zero;
    return n == kWidth ? load(p + x) : load_lanes(p + x, lanes(n));
  };
  for (int c = 0; c < inputs; ++c) {
    const float* row[kSide];
    for (int i = 0; i < kSide; ++i) {
      const int r = top + i * D;
      row[i] = r <= a.oh - 1 + 2 * D ? a.in + static_cast<std::size_t>(c) * a.in_plane +
                                           static_cast<std::size_t>(r) * a.in_row
                                     : nullptr;
    }
    // B^T d along the columns, each of the six rows in its four runs of D apart (column
    // 4Dj + r × D + p of the tiles' runs at j, for p below D, in run r): a tile's inputs 4 and 5
    // are the next tile's 0 and 1, D further in runs 0 and 1.
    for (std::size_t x = 0; x <= kTile * stride; x += kTile * kWidth) {
      V rows[4][kSide];
      for (int h = 0; h < 4; ++h) {
        V d[kSide];
        for (int i = 0; i < kSide; ++i)
          d[i] = columns(row[i], static_cast<int>(x0 + x) + h * kWidth);
        transform_six(d, rows[h]);
      }
      for (int k = 0; k < kSide; ++k) {
        const V e0 = runs<D, 0>(rows[0][k], rows[1][k]), o0 = runs<D, 1>(rows[0][k], rows[1][k]);
        const V e1 = runs<D, 0>(rows[2][k], rows[3][k]), o1 = runs<D, 1>(rows[2][k], rows[3][k]);
        float* at = e + 4 * k * width + x / kTile;
        store(at, runs<D, 0>(e0, e1));
        store(at + width, runs<D, 0>(o0, o1));
        store(at + 2 * width, runs<D, 1>(e0, e1));
        store(at + 3 * width, runs<D, 1>(o0, o1));
      }
    }
    // Then along the rows.
    for (std::size_t j = 0; j < stride; j += kWidth)
      for (int k = 0; k < kSide; ++k) {
        const float* src = e + 4 * k * width + j;
        const V d[kSide] = {
            load(src),     load(src + width),    load(src + 2 * width), load(src + 3 * width),
            load(src + D), load(src + width + D)};
        V out[kSide];
        transform_six(d, out);
        float* dst =
            v + (j / kWidth * kTerms + kSide * k) * term + static_cast<std::size_t>(c) * kWidth;
        for (int i = 0; i < kSide; ++i) store(dst + i * term, out[i]);
      }
  }
}

// Output channels `first` to first + NO (those below out_channels stored) of NV vectors of tiles
// from tile j of tile row t, whose transformed inputs v holds: per term, a fused multiply-add per
// input channel in order from zero; then A^T m A, the bias, the ReLU, and the four output rows
// stored, each tile's four columns in turn, none past the output's last row and column.
template <int D, int NO, int NV>
inline void tile_block(const Conv& a, const float* v, int first, int t, std::size_t j) {
  const Net::Step& s = *a.step;
  const int inputs = s.in_channels;
  const std::size_t term = static_cast<std::size_t>(inputs) * kWidth;
  V m[kTerms][NO][NV];
  for (int k = 0; k < kTerms; ++k) {
    V acc[NO][NV];
#pragma GCC unroll 8
    for (int o = 0; o < NO; ++o)
#pragma GCC unroll 4
      for (int q = 0; q < NV; ++q) acc[o][q] = splat(0.0f);
    const float* in = v + k * term;
    const float* u =
        &s.winograd[((static_cast<std::size_t>(first / kBlock) * kTerms + k) * inputs) * kBlock +
                    first % kBlock];
    for (int c = 0; c < inputs; ++c, in += kWidth, u += kBlock) {
      V in_v[NV];
#pragma GCC unroll 4
      for (int q = 0; q < NV; ++q) in_v[q] = load(in + q * kTerms * term);
#pragma GCC unroll 8
      for (int o = 0; o < NO; ++o) {
        const V w = splat(u[o]);
#pragma GCC unroll 4
        for (int q = 0; q < NV; ++q) acc[o][q] = fma(in_v[q], w, acc[o][q]);
      }
    }
#pragma GCC unroll 8
    for (int o = 0; o < NO; ++o)
#pragma GCC unroll 4
      for (int q = 0; q < NV; ++q) m[k][o][q] = acc[o][q];
  }
  const int top = tile_row_top<D>(t);
  const int rows = std::min(kTile, (a.oh - top + D - 1) / D);
  for (int o = 0; o < NO && first + o < s.out_channels; ++o) {
    const V bias = splat(s.bias[static_cast<std::size_t>(first + o)]);
    float* out = a.out + static_cast<std::size_t>(first + o) * a.out_plane +
                 static_cast<std::size_t>(top) * a.out_row;
    for (int q = 0; q < NV; ++q) {
      const std::size_t x = kTile * (j + static_cast<std::size_t>(q) * kWidth);
      const int n = std::min(kTile * kWidth, a.ow - static_cast<int>(x));
      if (n <= 0) break;
      // A^T m along the terms' rows, then along their columns.
      V along[kTile][kSide];
      for (int col = 0; col < kSide; ++col) {
        V terms[kSide], sums[kTile];
        for (int i = 0; i < kSide; ++i) terms[i] = m[i * kSide + col][o][q];
        untransform_six(terms, sums);
        for (int r = 0; r < kTile; ++r) along[r][col] = sums[r];
      }
      for (int r = 0; r < rows; ++r) {
        V y[kTile];
        untransform_six(along[r], y);
        for (int i = 0; i < kTile; ++i) {
          y[i] = add(y[i], bias);
          if (s.relu) y[i] = relu(y[i]);
        }
        // Columns 0 and 2 of the tiles make the even runs of D, 1 and 3 the odd ones.
        interleave<D>(y[0], y[2]);
        interleave<D>(y[1], y[3]);
        V line[kTile] = {y[0], y[1], y[2], y[3]};
        interleave<D>(line[0], line[1]);
        interleave<D>(line[2], line[3]);
        float* dst = out + static_cast<std::size_t>(r * D) * a.out_row + x;
        for (int i = 0; i < kTile && i * kWidth < n; ++i) {
          const int left = n - i * kWidth;
          if (left >= kWidth) {
            store(dst + i * kWidth, line[i]);
          } else {
            store_lanes(dst + i * kWidth, lanes(left), line[i]);
          }
        }
      }
    }
  }
}

// The vectors of tiles from q of tile row t, NV of them: their inputs transformed, then
// kTileChannels output channels at a time.
template <int D, int NV>
inline void tile_vectors(const Conv& a, int t, int q, float* e, float* v) {
  transform_inputs<D>(a, t, q, NV, e, v);
  for (int first = 0; first < a.step->out_channels; first += kTileChannels)
    tile_block<D, kTileChannels, NV>(a, v, first, t, static_cast<std::size_t>(q) * kWidth);
}

// The output rows y0 to y1 (y0 a multiple of 4D) of a convolution on tiles, a tile row at a time
// on the pool, up to kTileVectors vectors of tiles at a time.
template <int D>
inline void tile_rows_of(const Conv& a, int y0, int y1) {
  const int vectors = (a.ow + kTile * kWidth - 1) / (kTile * kWidth);
  vx::pool::parallel_for(
      static_cast<std::size_t>(y0 / (kTile * D) * D),
      static_cast<std::size_t>((y1 + kTile * D - 1) / (kTile * D) * D), 1,
      [&](std::size_t lo, std::size_t hi) {
        thread_local std::vector<float> e, v;
        e.resize(static_cast<std::size_t>(4 * kSide) * (kTileVectors + 1) * kWidth);
        v.resize(static_cast<std::size_t>(kTerms) * a.step->in_channels * kTileVectors * kWidth);
        for (std::size_t i = lo; i < hi; ++i) {
          const auto t = static_cast<int>(i);
          if (tile_row_top<D>(t) >= a.oh) continue;
          int q = 0;
          for (; q + kTileVectors <= vectors; q += kTileVectors)
            tile_vectors<D, kTileVectors>(a, t, q, e.data(), v.data());
          if constexpr (kTileVectors > 2)
            if (q + 2 <= vectors) {
              tile_vectors<D, 2>(a, t, q, e.data(), v.data());
              q += 2;
            }
          for (; q < vectors; ++q) tile_vectors<D, 1>(a, t, q, e.data(), v.data());
        }
      });
}

inline void tile_rows(const Conv& a, int y0, int y1) {
  switch (a.step->dh) {
    case 1:
      tile_rows_of<1>(a, y0, y1);
      break;
    case 2:
      tile_rows_of<2>(a, y0, y1);
      break;
    default:
      tile_rows_of<4>(a, y0, y1);
      break;
  }
}
