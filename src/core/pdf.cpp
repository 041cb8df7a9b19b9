/*
 * Assembles a PDF file in memory and prepares the data that goes into it. Writer appends numbered
 * objects and notes where each begins; its finish turns these positions into the cross-reference
 * table and adds the trailer. Deflater packs data handed over in pieces into one zlib stream. Both
 * finish methods move the buffer out, so each is the last call on its object.
 */
#include "core/pdf.hpp"

#include <zlib.h>

#include <charconv>

#include <fmt/format.h>

namespace vx_core::pdf {

std::vector<std::uint8_t> rgb_channels(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> out(rgba.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 3 < rgba.size(); i += 4, o += 3) {
    out[o] = rgba[i];
    out[o + 1] = rgba[i + 1];
    out[o + 2] = rgba[i + 2];
  }
  return out;
}

std::vector<std::uint8_t> alpha_channel(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> out(rgba.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = rgba[i * 4 + 3];
  return out;
}

std::vector<std::uint32_t> page_refs(std::size_t count, ObjectCounter& counter) {
  std::vector<std::uint32_t> refs;
  refs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) refs.push_back(counter.take());
  return refs;
}

struct Deflater::State {
  // Zeroed fields tell zlib to use its own allocator. State lives on the heap because zlib
  // remembers the address of the stream, which must not move.
  z_stream z{};
};

Deflater::Deflater(int level) : state_(std::make_unique<State>()) {
  deflateInit(&state_->z, level);
}

Deflater::~Deflater() {
  deflateEnd(&state_->z);
}

void Deflater::run(int flush) {
  constexpr std::size_t kChunk = 1 << 16;
  z_stream& z = state_->z;
  do {
    const std::size_t used = out_.size();
    out_.resize(used + kChunk);
    z.next_out = out_.data() + used;
    z.avail_out = static_cast<uInt>(kChunk);
    ::deflate(&z, flush);
    // Cuts the buffer back to the bytes written. A full chunk may mean that more output is
    // waiting, so the loop then runs again.
    out_.resize(used + kChunk - z.avail_out);
  } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
}

void Deflater::add(std::span<const std::uint8_t> bytes) {
  state_->z.next_in = const_cast<Bytef*>(bytes.data());
  state_->z.avail_in = static_cast<uInt>(bytes.size());
  run(Z_NO_FLUSH);
}

std::vector<std::uint8_t> Deflater::finish() && {
  state_->z.avail_in = 0;
  run(Z_FINISH);
  return std::move(out_);
}

std::string number(float value) {
  char buf[64];
  // PDF allows no exponent in a number, hence fixed; to_chars also writes a dot whatever the
  // locale.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string ref(std::uint32_t object) {
  return fmt::format("{} 0 R", object);
}

Writer::Writer() {
  // The header also makes every object's offset nonzero, which lets 0 in offsets_ mean a number
  // without an object.
  constexpr std::string_view kHeader = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  out_.assign(kHeader.begin(), kHeader.end());
}

void Writer::append(std::string_view text) {
  out_.insert(out_.end(), text.begin(), text.end());
}

void Writer::object(std::uint32_t number, std::string_view body) {
  // Numbers may come in any order: writing object 5 first leaves 1 to 4 at 0.
  if (offsets_.size() <= number) offsets_.resize(std::size_t{number} + 1, 0);
  offsets_[number] = out_.size();
  append(fmt::format("{} 0 obj\n{}\nendobj\n", number, body));
}

void Writer::stream(std::uint32_t number, std::string_view entries,
                    std::span<const std::uint8_t> data) {
  if (offsets_.size() <= number) offsets_.resize(std::size_t{number} + 1, 0);
  offsets_[number] = out_.size();
  // /Length counts the data alone, not the line break before endstream.
  append(fmt::format("{} 0 obj\n<< {} /Length {} >>\nstream\n", number, entries, data.size()));
  out_.insert(out_.end(), data.begin(), data.end());
  append("\nendstream\nendobj\n");
}

std::vector<std::uint8_t> Writer::finish(std::uint32_t root) && {
  if (offsets_.empty()) offsets_.resize(1, 0);
  const std::size_t xref = out_.size();
  const std::size_t count = offsets_.size();
  append(fmt::format("xref\n0 {}\n", count));
  // Free entries form a list from entry 0 through every number without an object.
  std::vector<std::size_t> next_free(count, 0);
  std::size_t last_free = 0;
  for (std::size_t n = 1; n < count; ++n) {
    if (offsets_[n] == 0) {
      // With only objects 1 and 4 written, entry 0 leads to 2, 2 to 3, and 3 back to 0.
      next_free[last_free] = n;
      last_free = n;
    }
  }
  for (std::size_t n = 0; n < count; ++n) {
    if (n == 0) {
      append(fmt::format("{:010} 65535 f\r\n", next_free[0]));
    } else if (offsets_[n] == 0) {
      append(fmt::format("{:010} 00001 f\r\n", next_free[n]));
    } else {
      // An entry must be exactly 20 bytes, hence the padding and the two-byte line end.
      append(fmt::format("{:010} 00000 n\r\n", offsets_[n]));
    }
  }
  append(fmt::format("trailer\n<< /Size {} /Root {} >>\nstartxref\n{}\n%%EOF\n", count, ref(root),
                     xref));
  return std::move(out_);
}

}  // namespace vx_core::pdf
