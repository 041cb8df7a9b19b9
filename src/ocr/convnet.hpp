#pragma once
// Our own evaluation of plain convolutional image graphs (Conv, Relu, Add, nearest Resize by
// whole factors, Sigmoid, MaxPool), the only operators the bundled models use. OpenCV's network
// code spends a third of its time gathering convolution inputs and runs its matrix kernel from
// that gathered copy; here the tensors of a pass lie in one arena, each channel plane framed by
// zero rows and columns as wide as the layers' pads, so that a convolution reads its input rows
// where they lie (one with a column stride or wider pads reads a padded copy laid out per column
// phase) and writes its output rows in place. It computes eight output channels by up to three
// vectors of output columns at a time with AVX-512, four by up to two with AVX2, with fused
// multiply-adds in a fixed order (bias, then input channels, kernel rows and kernel columns), so
// that every output value is the same whatever its position: a window of an image gives the same
// values as the whole image wherever it sees the same input. The 3 × 3 convolutions of stride 1
// over enough channels run on Winograd tiles instead (convnet_winograd.hpp), whose values depend
// on where a tile starts in the last bits. Rows of a layer are shared out on the worker pool.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vx_ocr::convnet {

// One image of `channels` planes of height × width floats, channel-major.
struct Tensor {
  int channels = 0, height = 0, width = 0;
  std::vector<float> values;
};

// An input image given row by row: row(c, y, out) writes the `width` values of channel c's row y
// to `out`, so that a caller can convert its pixels straight into the arena of a pass.
struct RowSource {
  int channels = 0, height = 0, width = 0;
  std::function<void(int, int, float*)> row;
};

// The instruction set a convolution runs on: eight lanes with AVX2 and FMA, or sixteen with
// AVX-512. Both make the same fused multiply-adds in the same order, so they give the same values.
enum class Kernel : std::uint8_t { avx2, avx512 };

// Memory that forward passes reuse: one arena for each pass running at the same time, grown to
// the largest pass it served, all of it freed with the object. A recognition keeps one for its
// passes, so that later passes write to memory already mapped, and frees it when it ends.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // The floats its idle arenas hold.
  std::size_t held() const;

 private:
  friend class Net;
  // Pages mapped for an arena (as huge pages where the system gives them, so that a first
  // pass takes few page faults), unmapped with it.
  struct Unmap {
    std::size_t bytes;
    void operator()(float* values) const;
  };
  struct Arena {
    std::unique_ptr<float[], Unmap> values;
    std::size_t size = 0;
  };
  Arena take();
  void give(Arena arena);

  mutable std::mutex mutex_;
  std::vector<Arena> idle_;
};

class Net {
 public:
  // The network of an ONNX model whose graph holds only the operators above (convolutions
  // ungrouped, Resize nearest with asymmetric coordinates and floor rounding, MaxPool without
  // padding or ceiling); nothing for any other graph or when this processor lacks AVX2 and FMA.
  // An error on malformed wire data.
  static vx::Result<std::optional<Net>> from_onnx(std::span<const std::uint8_t> bytes);

  // The graph's output for one input image, on the fastest kernel this processor runs; fails
  // when a shape does not fit an operator.
  vx::Result<Tensor> forward(Tensor input) const;
  // The same with `kernel`, or the fastest one below it that this processor runs.
  vx::Result<Tensor> forward(Tensor input, Kernel kernel) const;
  // The same in an arena of `scratch`.
  vx::Result<Tensor> forward(const Tensor& input, Kernel kernel, Scratch& scratch) const;
  vx::Result<Tensor> forward(const RowSource& input, Kernel kernel, Scratch& scratch) const;

  // One operator over tensors held in numbered slots (slot 0 is the input).
  struct Step {
    enum class Op : std::uint8_t { conv, relu, add, resize, sigmoid, max_pool } op = Op::conv;
    int a = 0, b = 0, out = 0;
    // Slots whose last reader this step is: released after it.
    std::vector<int> release;
    // Convolution and pooling: kernel, strides, dilations and pads (top, left, bottom, right).
    int out_channels = 0, in_channels = 0, kh = 1, kw = 1, sh = 1, sw = 1, dh = 1, dw = 1;
    int pt = 0, pl = 0, pb = 0, pr = 0;
    bool relu = false;
    // Weights in blocks of eight output channels: [block][input channel][ky][kx][8], zero
    // beyond the last channel; the bias padded the same way.
    std::vector<float> weights, bias;
    // A convolution that runs on Winograd tiles (convnet_winograd.hpp): its transformed kernel;
    // empty for the others.
    std::vector<float> winograd;
    // Resize: whole factors along height and width.
    int fh = 1, fw = 1;
    // Convolution: a slot its values are added to as they are stored (a join of the two that
    // nothing else read), upscaled by the factors jfh and jfw (1 or 2 across); -1 for none.
    int join = -1, jfh = 1, jfw = 1;
    // Convolution: whether the next step is a convolution that reads this one's output in place
    // and alone. On one thread the two run band by band, the rows of this one just before the
    // rows of the next that read them, so that the values between them are still in the cache.
    bool feeds_next = false;
  };

 private:
  std::vector<Step> steps_;
  int slots_ = 1;
  int output_ = 0;
  // The zero rows above and below and columns left and right of every plane of a pass: the
  // widest pads of the convolutions that read their input in place.
  int frame_rows_ = 0, frame_cols_ = 0;
};

// Whether this processor runs the convolution kernel (AVX2 with FMA, or AVX-512).
bool supported();

// The kernels this processor runs, slowest first; empty when it lacks AVX2 and FMA.
std::vector<Kernel> kernels();

// From now on no pass runs a kernel faster than `fastest`, and kernels() lists none: so that a
// benchmark on a processor with AVX-512 times what one without it runs.
void cap_kernel(Kernel fastest);

}  // namespace vx_ocr::convnet
