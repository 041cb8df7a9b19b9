/*
 * Writes 16-bit PCM WAV files as a stream and finds the format and samples in WAV bytes held in
 * memory. A Writer starts the file with a header for no data, collects samples in a buffer, and
 * overwrites the header in finalize once their number is known. On the reading side, parse walks
 * the chunks and returns offsets that pcm16_samples applies to the same bytes. Numbers are built
 * and split byte by byte, so the machine's byte order does not matter.
 */
#include "capture/video/wav.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace vx_capture::video::wav {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::uint16_t get_u16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t get_u32(const std::uint8_t* p) {
  // Each byte is widened before its shift, since a top byte of 128 or more moved up by 24 does not
  // fit a signed int.
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// Compares exactly four bytes, so the caller must have checked that four are there.
bool tag_is(const std::uint8_t* p, std::string_view tag) {
  return std::memcmp(p, tag.data(), 4) == 0;
}

std::uint32_t saturate32(std::uint64_t v) {
  return std::uint32_t(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::vector<std::uint8_t> pcm16_header(std::uint16_t channels, std::uint32_t sample_rate,
                                       std::uint64_t data_bytes) {
  std::vector<std::uint8_t> h(kHeaderBytes);
  std::memcpy(h.data(), "RIFF", 4);
  // This field counts everything after the first eight bytes: 1000 bytes of samples give 1036. The
  // sum is made in 64 bits so that a large size saturates instead of wrapping.
  put_u32(h.data() + 4, saturate32(data_bytes + kHeaderBytes - 8));
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, kTagPcm);
  put_u16(h.data() + 22, channels);
  put_u32(h.data() + 24, sample_rate);
  // Bytes per second, then below it bytes per frame: 48000 Hz stereo gives 192000 and 4.
  put_u32(h.data() + 28, std::uint32_t(std::uint64_t(sample_rate) * channels * 2));
  put_u16(h.data() + 32, std::uint16_t(channels * 2));
  put_u16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h.data() + 40, saturate32(data_bytes));
  return h;
}

vx::Result<Writer> Writer::create(const std::filesystem::path& path, std::uint16_t channels,
                                  std::uint32_t sample_rate) {
  vx::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return vx::fail(vx::errno_text(errno));
  Writer writer(std::move(fd), path, channels, sample_rate);
  auto header = pcm16_header(channels, sample_rate, 0);
  if (int err = vx::write_all(writer.fd_.get(), header.data(), header.size()))
    return vx::fail("writing {}: {}", path.string(), vx::errno_text(err));
  writer.buffer_.reserve(kBufferBytes);
  return writer;
}

// The flag is set at the start of finalize, so one that failed is not tried again here.
Writer::~Writer() {
  if (fd_ && !finalized_) (void)finalize();
}

vx::Status Writer::flush() {
  if (buffer_.empty()) return {};
  int err = vx::write_all(fd_.get(), buffer_.data(), buffer_.size());
  // Cleared before the error is looked at, so bytes of a failed write are not written a second
  // time by a later flush.
  buffer_.clear();
  if (err) return vx::fail("writing {}: {}", path_.string(), vx::errno_text(err));
  return {};
}

vx::Status Writer::write(std::span<const std::int16_t> samples) {
  for (std::int16_t s : samples) {
    // Flushing before the buffer would pass its reserved size keeps it from growing; it holds
    // 32768 samples.
    if (buffer_.size() + 2 > kBufferBytes) VX_TRY_VOID(flush());
    auto u = std::uint16_t(s);
    buffer_.push_back(std::uint8_t(u));
    buffer_.push_back(std::uint8_t(u >> 8));
    // Counts single samples, not frames, so finalize gets the data size by doubling it.
    ++samples_;
  }
  return {};
}

vx::Status Writer::write_silence(std::uint64_t count) {
  const std::int16_t zeros[1024] = {};
  while (count > 0) {
    auto n = std::min<std::uint64_t>(count, std::size(zeros));
    VX_TRY_VOID(write(std::span(zeros, std::size_t(n))));
    count -= n;
  }
  return {};
}

vx::Status Writer::finalize() {
  finalized_ = true;
  // The samples go out before the header that counts them, and fsync comes last to cover both.
  // pwrite puts the header at offset 0 without moving the file position.
  VX_TRY_VOID(flush());
  auto header = pcm16_header(channels_, rate_, samples_ * 2);
  if (::pwrite(fd_.get(), header.data(), header.size(), 0) != ::ssize_t(header.size()))
    return vx::fail("writing {}: {}", path_.string(), vx::errno_text(errno));
  if (::fsync(fd_.get()) != 0)
    return vx::fail("flushing {}: {}", path_.string(), vx::errno_text(errno));
  return {};
}

vx::Result<Info> parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || !tag_is(bytes.data(), "RIFF") || !tag_is(bytes.data() + 8, "WAVE"))
    return vx::fail("not a RIFF/WAVE file");
  std::optional<Info> format;
  std::size_t pos = 12;
  // pos never exceeds the size at this point, so the subtraction cannot wrap; the check at the end
  // of the loop keeps it that way.
  while (bytes.size() - pos >= 8) {
    const std::uint8_t* chunk = bytes.data() + pos;
    std::uint64_t size = get_u32(chunk + 4);
    std::size_t body = pos + 8;
    std::size_t available = bytes.size() - body;
    if (tag_is(chunk, "fmt ")) {
      // The format chunk must be present in full, whereas a data chunk may be cut short.
      if (size < 16 || size > available) return vx::fail("bad WAV format chunk");
      const std::uint8_t* f = bytes.data() + body;
      std::uint16_t tag = get_u16(f);
      Info info;
      info.channels = get_u16(f + 2);
      info.sample_rate = get_u32(f + 4);
      info.bits_per_sample = get_u16(f + 14);
      if (tag == kTagExtensible) {
        // The sub-format GUID starts with the plain format tag.
        if (size < 40) return vx::fail("bad WAV format chunk");
        tag = get_u16(f + 24);
      }
      if (tag == kTagPcm)
        info.kind = SampleKind::integer;
      else if (tag == kTagFloat)
        info.kind = SampleKind::floating;
      else
        return vx::fail("unsupported WAV format tag {}", tag);
      // Refusing 0 bits also keeps sample_bytes at 1 or more, so the remainder taken for the data
      // chunk never divides by zero.
      if (info.channels == 0 || info.bits_per_sample == 0) return vx::fail("bad WAV format chunk");
      format = info;
    } else if (tag_is(chunk, "data")) {
      if (!format) return vx::fail("WAV data before its format");
      // Bits are rounded up to whole bytes, so 12 bits take 2. With 2-byte samples, 1001 bytes of
      // data count as 1000.
      std::size_t sample_bytes = (std::size_t(format->bits_per_sample) + 7) / 8;
      std::size_t data = std::size_t(std::min<std::uint64_t>(size, available));
      format->data_offset = body;
      format->data_bytes = data - data % sample_bytes;
      return *format;
    }
    if (size > available) break;
    // Chunks are padded to an even length, so a body of 5 bytes takes up 6. The pad byte can be
    // absent at the end of the input, which the next check catches.
    pos = body + std::size_t(size) + std::size_t(size & 1);
    if (pos > bytes.size()) break;
  }
  return vx::fail("WAV file without {} chunk", format ? "data" : "format");
}

// The caller must have checked that info describes 16-bit integers, since each two bytes are taken
// as one sample whatever the format says, and must pass the same bytes that were parsed.
std::vector<std::int16_t> pcm16_samples(std::span<const std::uint8_t> bytes, const Info& info) {
  std::vector<std::int16_t> samples(info.data_bytes / 2);
  const std::uint8_t* p = bytes.data() + info.data_offset;
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(get_u16(p + 2 * i));
  return samples;
}

}  // namespace vx_capture::video::wav
