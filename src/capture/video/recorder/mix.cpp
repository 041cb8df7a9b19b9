/*
 * Streams 16-bit PCM WAV files from disk and mixes several of them into one. mix_tracks opens a
 * reader per track, then makes one output frame per pass of its loop: each reader that is not done
 * adds an interpolated value and moves on by its own step, and soft_clip turns the sums into
 * samples for the writer. Bytes travel from refill through WavSource::read to read_frame, so a
 * track needs about one read buffer of memory however long it is.
 */
#include "capture/video/recorder/mix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <utility>

#include "base/num.hpp"
#include "capture/video/wav.hpp"

namespace vx_capture::video::recorder {

namespace {

// The format chunk and the header of the data chunk have to lie within this many bytes, because
// open gives the parser nothing beyond them.
constexpr std::size_t kHeaderProbe = 64 * 1024;
constexpr std::size_t kReadBytes = 256 * 1024;

vx::Result<std::size_t> read_some(int fd, std::uint8_t* out, std::size_t size) {
  while (true) {
    ::ssize_t got = ::read(fd, out, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return vx::fail(vx::errno_text(errno));
  }
}

// Reads up to `size` bytes, stopping early only at the end of the file.
vx::Result<std::size_t> read_full(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    std::size_t got = VX_TRY(read_some(fd, out + total, size - total));
    if (got == 0) break;
    total += got;
  }
  return total;
}

struct Stereo {
  float left = 0;
  float right = 0;
};

// A track being mixed: two buffered frames and the fraction between them.
struct TrackReader {
  explicit TrackReader(WavSource s) : source(std::move(s)) {}

  WavSource source;
  std::uint64_t channels = 1;
  // Source frames per output frame. It is at most 1, since the mix runs at the highest rate: a
  // 24000 Hz track in a 48000 Hz mix has step 0.5.
  double step = 1;
  double position = 0;
  Stereo previous;
  Stereo next;
  // Set when no further frame can be read. The last frame still has to be played out, so done
  // follows only when position passes 1 once more.
  bool ended = false;
  bool done = false;
  std::vector<std::int16_t> frame;

  // One frame as left and right; mono feeds both, channels past the second are dropped. The
  // end of the data or a read error ends the track.
  std::optional<Stereo> read_frame() {
    auto got = source.read(frame);
    // A last frame with samples missing is dropped: one left-over sample of a stereo file gives 1
    // < 2 and ends the track.
    if (!got || *got < frame.size()) return std::nullopt;
    float left = frame[0];
    return Stereo{left, channels >= 2 ? float(frame[1]) : left};
  }

  void advance() {
    position += step;
    while (position >= 1) {
      position -= 1;
      if (ended) {
        done = true;
        return;
      }
      // When the read below fails, next keeps its value and equals previous, so interpolation
      // holds the last frame steady. Two frames A and B at step 0.5 come out as A, their midpoint,
      // B, B.
      previous = next;
      if (auto f = read_frame())
        next = *f;
      else
        ended = true;
    }
  }
};

}  // namespace

vx::Result<WavSource> WavSource::open(const std::filesystem::path& path) {
  WavSource source;
  source.fd_ = vx::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!source.fd_) return vx::fail(vx::errno_text(errno));
  std::vector<std::uint8_t> head(kHeaderProbe);
  head.resize(VX_TRY(read_full(source.fd_.get(), head.data(), head.size())));
  wav::Info info = VX_TRY(wav::parse(head));
  if (info.kind != wav::SampleKind::integer || info.bits_per_sample != 16)
    return vx::fail("unsupported WAV sample format ({} bits)", info.bits_per_sample);
  // The data chunk's declared size, bounded by what the file holds.
  const std::uint8_t* size_field = head.data() + info.data_offset - 4;
  std::uint64_t declared = std::uint64_t(size_field[0]) | std::uint64_t(size_field[1]) << 8 |
                           std::uint64_t(size_field[2]) << 16 | std::uint64_t(size_field[3]) << 24;
  ::off_t file_size = ::lseek(source.fd_.get(), 0, SEEK_END);
  if (file_size < 0) return vx::fail(vx::errno_text(errno));
  // The inner minimum keeps the subtraction from wrapping below zero. With samples at offset 44, a
  // file of 1044 bytes and a declared size of 4000, 1000 bytes are used.
  std::uint64_t available = std::uint64_t(file_size) -
                            std::min<std::uint64_t>(std::uint64_t(file_size), info.data_offset);
  std::uint64_t data = std::min(declared, available);
  // The probe has moved the file position past the first samples, so go back to them before
  // streaming.
  if (::lseek(source.fd_.get(), ::off_t(info.data_offset), SEEK_SET) < 0)
    return vx::fail(vx::errno_text(errno));
  source.channels_ = info.channels;
  source.sample_rate_ = info.sample_rate;
  source.remaining_ = data - data % 2;
  return source;
}

// Moves the unread rest to the front and appends the next block behind it. An odd byte left by a
// short read thus joins its other half.
vx::Status WavSource::refill() {
  buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(used_));
  used_ = 0;
  std::size_t keep = buffer_.size();
  std::size_t want = std::size_t(std::min<std::uint64_t>(remaining_, kReadBytes));
  buffer_.resize(keep + want);
  std::size_t got = VX_TRY(read_full(fd_.get(), buffer_.data() + keep, want));
  buffer_.resize(keep + got);
  // A file cut short ends the data where it stops.
  remaining_ = got < want ? 0 : remaining_ - got;
  return {};
}

vx::Result<std::size_t> WavSource::read(std::span<std::int16_t> out) {
  std::size_t written = 0;
  while (written < out.size()) {
    // With nothing remaining, a lone byte is dropped. A refill that reads nothing sets remaining_
    // to 0, so the loop cannot spin here.
    if (buffer_.size() - used_ < 2) {
      if (remaining_ == 0) break;
      VX_TRY_VOID(refill());
      continue;
    }
    const std::uint8_t* p = buffer_.data() + used_;
    out[written++] = std::int16_t(std::uint16_t(p[0] | p[1] << 8));
    used_ += 2;
  }
  return written;
}

// Up to 0.8 the value passes in a straight line; above it tanh starts with the same slope, so
// there is no kink, and levels off towards 1. Two tracks at 26214 sum to 52428, or 1.6 of full
// scale, and come out at about 0.9999.
std::int16_t soft_clip(float sum) {
  float x = sum * (1.0f / 32768.0f);
  float magnitude = std::fabs(x);
  if (magnitude > 0.8f) {
    magnitude = 0.8f + 0.2f * std::tanh((magnitude - 0.8f) / 0.2f);
    x = std::copysign(magnitude, x);
  }
  return std::clamp<std::int16_t>(vx::sat_round<std::int16_t>(x * 32767.0f), -32768, 32767);
}

vx::Result<MixedAudio> mix_tracks(std::span<const Track> tracks,
                                  const std::filesystem::path& output) {
  MixedAudio mixed{output, 0, 1};
  for (const Track& t : tracks) {
    mixed.sample_rate = std::max(mixed.sample_rate, t.sample_rate);
    if (t.channels >= 2) mixed.channels = 2;
  }
  std::vector<TrackReader> readers;
  readers.reserve(tracks.size());
  for (const Track& t : tracks) {
    auto source = WavSource::open(t.path);
    if (!source)
      return vx::fail(
          std::move(source).error().add_context(fmt::format("opening {}", t.path.string())));
    TrackReader& r = readers.emplace_back(std::move(*source));
    // The file's own channel count splits the samples into frames, not the one in Track. At least
    // 1 keeps frame[0] valid.
    r.channels = std::max<std::uint64_t>(r.source.channels(), 1);
    r.step = mixed.sample_rate == 0 ? 1.0 : double(t.sample_rate) / double(mixed.sample_rate);
    r.frame.resize(r.channels);
    if (auto first = r.read_frame()) {
      r.previous = *first;
      // A file of a single frame uses it for both ends of the interpolation.
      r.next = r.read_frame().value_or(r.previous);
    } else {
      r.done = true;
    }
  }
  // Created only after all tracks have opened, so a track that fails to open leaves no output
  // file.
  auto writer = wav::Writer::create(output, mixed.channels, mixed.sample_rate);
  if (!writer)
    return vx::fail(
        std::move(writer).error().add_context(fmt::format("creating {}", output.string())));
  while (true) {
    Stereo sum;
    bool contributed = false;
    for (TrackReader& r : readers) {
      if (r.done) continue;
      contributed = true;
      auto t = float(r.position);
      sum.left += r.previous.left + (r.next.left - r.previous.left) * t;
      sum.right += r.previous.right + (r.next.right - r.previous.right) * t;
      r.advance();
    }
    // Stops before writing, so no silent frame follows the longest track.
    if (!contributed) break;
    std::int16_t out[2] = {soft_clip(sum.left), soft_clip(sum.right)};
    VX_TRY_VOID(writer->write(std::span(out, mixed.channels)));
  }
  // Called here rather than left to the destructor, which would discard the error.
  VX_TRY_VOID(vx::context(writer->finalize(), std::string("finalizing WAV")));
  return mixed;
}

}  // namespace vx_capture::video::recorder
