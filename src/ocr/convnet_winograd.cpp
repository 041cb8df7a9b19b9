#include "ocr/convnet_winograd.hpp"

#include <cstddef>

#include "ocr/convnet_rows.hpp"

namespace vx_ocr::convnet::winograd {
namespace {

// Below this many input channels a tile's input transform costs about what its multiplies save.
constexpr int kMinInputs = 8;

// G of F(4 × 4, 3 × 3): the kernel's three taps along one side to the tile's six terms.
constexpr double kG[6][3] = {{1.0 / 4, 0, 0},
                             {-1.0 / 6, -1.0 / 6, -1.0 / 6},
                             {-1.0 / 6, 1.0 / 6, -1.0 / 6},
                             {1.0 / 24, 1.0 / 12, 1.0 / 6},
                             {1.0 / 24, -1.0 / 12, 1.0 / 6},
                             {0, 0, 1}};
constexpr int kSide = kTile + 2;

}  // namespace

bool fits(const Net::Step& s) {
  return s.op == Net::Step::Op::conv && s.kh == 3 && s.kw == 3 && s.sh == 1 && s.sw == 1 &&
         s.dh == s.dw && (s.dh == 1 || s.dh == 2 || s.dh == 4) && s.join < 0 &&
         s.in_channels >= kMinInputs;
}

std::vector<float> filters(const Net::Step& s) {
  const int blocks = (s.out_channels + kBlock - 1) / kBlock;
  const auto inputs = static_cast<std::size_t>(s.in_channels);
  std::vector<float> out(static_cast<std::size_t>(blocks) * kTerms * inputs * kBlock, 0.0f);
  for (int o = 0; o < s.out_channels; ++o)
    for (std::size_t c = 0; c < inputs; ++c) {
      // The kernel of output o over input c, [ky][kx], from its block's layout.
      double g[3][3];
      for (int t = 0; t < 9; ++t)
        g[t / 3][t % 3] =
            s.weights[((static_cast<std::size_t>(o / kBlock) * inputs + c) * 9 + t) * kBlock +
                      static_cast<std::size_t>(o % kBlock)];
      // G g G^T, in double so that each term is the float nearest its exact value.
      for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
          double sum = 0;
          for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) sum += kG[i][a] * g[a][b] * kG[j][b];
          out[((static_cast<std::size_t>(o / kBlock) * kTerms + i * kSide + j) * inputs + c) *
                  kBlock +
              static_cast<std::size_t>(o % kBlock)] = static_cast<float>(sum);
        }
    }
  return out;
}

}  // namespace vx_ocr::convnet::winograd
