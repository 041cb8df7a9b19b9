// The threaded H.264 decoder on any samples, as the reader feeds it from a file: every sample
// and parameter set comes from outside. Input: one byte of thread count, the parameter sets'
// length as a 16-bit big-endian number and the sets, then samples, each behind its 16-bit
// big-endian length; an empty sample restarts the decoder, as a seek does. Every picture that
// comes out is converted to RGBA of its own size, or the call is an error, never a fault.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/video/h264.hpp"
#include "capture/video/h264_threads.hpp"

namespace {

namespace video = vx_capture::video;

std::size_t be16(const std::uint8_t* p) {
  return std::size_t{p[0]} << 8 | p[1];
}

// Takes every picture the decoder has ready, as the reader does before the next sample.
void drain(video::ThreadedH264Decoder& decoder, std::uint64_t fed) {
  while (true) {
    auto pic = decoder.receive();
    if (!pic || !*pic) return;
    if ((*pic)->sample >= fed) __builtin_trap();
    auto rgba = video::h264::picture_to_rgba((*pic)->picture);
    if (rgba &&
        (rgba->width() != (*pic)->picture.width || rgba->height() != (*pic)->picture.height))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned threads = 1 + data[0] % 4;
  std::size_t at = 3;
  const std::size_t sets = std::min(be16(data + 1), size - at);
  auto decoder =
      video::ThreadedH264Decoder::create(std::span<const std::uint8_t>(data + at, sets), threads);
  if (!decoder) return 0;
  at += sets;
  std::uint64_t fed = 0;
  while (at + 2 <= size) {
    const std::size_t n = std::min(be16(data + at), size - at - 2);
    at += 2;
    if (n == 0) {
      decoder->restart();
      continue;
    }
    (void)decoder->send(std::span<const std::uint8_t>(data + at, n), fed++);
    at += n;
    drain(*decoder, fed);
  }
  if (decoder->finish()) drain(*decoder, fed);
  return 0;
}
