#pragma once
// Building expected box bytes field by field, and finding boxes in written bytes.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace vx_capture::video::fixtures {

using Bytes = std::vector<std::uint8_t>;

class B {
 public:
  B& u8(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  B& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  B& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  B& u64(std::uint64_t v) {
    return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v));
  }
  B& s(std::string_view t) {
    b.insert(b.end(), t.begin(), t.end());
    return *this;
  }
  B& zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  B& raw(std::span<const std::uint8_t> d) {
    b.insert(b.end(), d.begin(), d.end());
    return *this;
  }
  B& matrix() {
    return u32(0x00010000)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0x00010000)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0x40000000);
  }
  // A box of this type around the given content.
  B& box(std::string_view type, const B& content) {
    u32(static_cast<std::uint32_t>(content.b.size() + 8)).s(type);
    return raw(content.b);
  }
  Bytes b;
};

inline std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 |
         std::uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// The whole box (header included) found by following the types from the top of `d`; for
// the containers named, children start after the 8-byte header, and after 8 more for stsd.
inline std::span<const std::uint8_t> find_box(std::span<const std::uint8_t> d,
                                              std::initializer_list<std::string_view> path,
                                              int nth = 0) {
  std::span<const std::uint8_t> level = d;
  std::size_t step = 0;
  for (std::string_view type : path) {
    bool last = ++step == path.size();
    std::size_t p = 0;
    std::span<const std::uint8_t> found;
    int seen = 0;
    while (p + 8 <= level.size()) {
      std::uint32_t size = be32(level, p);
      if (size < 8 || p + size > level.size()) return {};
      if (std::string_view(reinterpret_cast<const char*>(level.data() + p + 4), 4) == type &&
          (!last || seen++ == nth)) {
        found = level.subspan(p, size);
        break;
      }
      p += size;
    }
    if (found.empty()) return {};
    if (last) return found;
    std::size_t skip = type == "stsd" ? 16 : type == "avc1" ? 86 : 8;
    level = found.subspan(skip);
  }
  return {};
}

}  // namespace vx_capture::video::fixtures
