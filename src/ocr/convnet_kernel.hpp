// The convolution kernel of convnet.cpp, included once per instruction set inside a namespace
// that defines the vector type V of kWidth floats and load, splat, fma, relu and store; not a
// header of its own.

// One block of eight output channels and kVectors vectors of columns from column x of output
// row y, written to `rows` (kBlock rows of `stride` floats): the bias, then a fused multiply-add
// per input channel, kernel row and kernel column in that order.
inline void conv_block(const Net::Step& s, const float* padded, int padded_rows, int phase_width,
                       const std::size_t* taps, int block, int y, int x, float* rows,
                       std::size_t stride) {
  V acc[kBlock][kVectors];
#pragma GCC unroll 8
  for (int o = 0; o < kBlock; ++o)
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v)
      acc[o][v] = splat(s.bias[static_cast<std::size_t>(block) * kBlock + o]);
  const std::size_t row = static_cast<std::size_t>(s.sw) * phase_width;
  const float* w =
      &s.weights[static_cast<std::size_t>(block) * s.in_channels * s.kh * s.kw * kBlock];
  for (int c = 0; c < s.in_channels; ++c)
    for (int ky = 0; ky < s.kh; ++ky) {
      const float* in =
          padded + (static_cast<std::size_t>(c) * padded_rows + y * s.sh + ky * s.dh) * row + x;
      for (int kx = 0; kx < s.kw; ++kx, w += kBlock) {
        const float* src = in + taps[kx];
        V in_v[kVectors];
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) in_v[v] = load(src + v * kWidth);
#pragma GCC unroll 8
        for (int o = 0; o < kBlock; ++o) {
          const V wv = splat(w[o]);
#pragma GCC unroll 4
          for (int v = 0; v < kVectors; ++v) acc[o][v] = fma(in_v[v], wv, acc[o][v]);
        }
      }
    }
#pragma GCC unroll 8
  for (int o = 0; o < kBlock; ++o)
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v)
      store(rows + o * stride + v * kWidth, s.relu ? relu(acc[o][v]) : acc[o][v]);
}

// Every output row of the convolution, a block of eight channels at a time, rows shared out on
// the pool.
inline void conv_rows(const Net::Step& s, const float* padded, int padded_rows, int phase_width,
                      Tensor& out, int out_w_rounded) {
  const int blocks = (s.out_channels + kBlock - 1) / kBlock;
  const auto stride = static_cast<std::size_t>(out_w_rounded);
  // Where each kernel column reads in the padded rows.
  std::vector<std::size_t> taps(static_cast<std::size_t>(s.kw));
  for (int kx = 0; kx < s.kw; ++kx)
    taps[static_cast<std::size_t>(kx)] =
        static_cast<std::size_t>(kx * s.dw % s.sw) * phase_width + kx * s.dw / s.sw;
  const auto rows_total = static_cast<std::size_t>(blocks) * out.height;
  vx::pool::parallel_for(0, rows_total, 4, [&](std::size_t lo, std::size_t hi) {
    std::vector<float> rows(kBlock * stride);
    for (std::size_t i = lo; i < hi; ++i) {
      const auto block = static_cast<int>(i / static_cast<std::size_t>(out.height));
      const auto y = static_cast<int>(i % static_cast<std::size_t>(out.height));
      const int count = std::min(kBlock, s.out_channels - block * kBlock);
      for (int x = 0; x < out_w_rounded; x += kVectors * kWidth)
        conv_block(s, padded, padded_rows, phase_width, taps.data(), block, y, x,
                   &rows[static_cast<std::size_t>(x)], stride);
      for (int o = 0; o < count; ++o)
        std::copy_n(&rows[o * stride], out.width,
                    &out.values[((static_cast<std::size_t>(block) * kBlock + o) * out.height + y) *
                                out.width]);
    }
  });
}
