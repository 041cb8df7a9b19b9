#pragma once
// A colour quantiser after the published NeuQuant algorithm (a Kohonen self-organising map
// trained on a sample of the pixels): a palette of up to 256 colours learnt from RGBA pixels
// (alpha ignored), and a fast nearest-entry lookup over it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vx_core::neuquant {

class NeuQuant {
 public:
  // Learns `colours` entries (1 ... 256) from RGBA pixels, 4 bytes each, training on every
  // `sampling`-th pixel (1 is the slowest and best, up to 30; fewer than 503 pixels are all
  // used). When the pixels hold no more distinct colours than `colours`, the palette is
  // exactly those colours in order of first appearance: training could only lose some.
  static NeuQuant learn(std::span<const std::uint8_t> rgba, int colours, int sampling);

  // The palette as RGB bytes, size() entries.
  const std::vector<std::uint8_t>& colour_map() const { return colour_map_; }
  std::size_t size() const { return colour_map_.size() / 3; }
  // The index of the nearest entry (sum of absolute channel differences).
  std::uint8_t index_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

 private:
  struct Entry {
    std::int32_t r, g, b, index;
  };
  void build_index();

  std::vector<std::uint8_t> colour_map_;
  std::vector<Entry> sorted_;  // by green, for the lookup
  std::array<std::int32_t, 256> green_start_{};
};

}  // namespace vx_core::neuquant
