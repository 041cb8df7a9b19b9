/*
 * Exports a recording, whole or cut down to kept time ranges, and builds videos from still images.
 * A trim normalizes the ranges, plans which source frames they cover and for how long, re-encodes
 * those frames, then copies the matching audio. Both video paths feed encode_frame, which passes
 * encoder output to take_sample; that holds one sample back so its duration can still grow, and
 * finish_encoding writes the last one. PCM audio is read through a PcmCut, a queue of byte pieces
 * built by cut_pcm. The output is completed by the writer's finish, after video and audio are in.
 */
#include "capture/video/edit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/num.hpp"

namespace vx_capture::video {
namespace {

constexpr std::string_view kLog = "vx_capture::video::edit";

double seconds_of(std::chrono::nanoseconds t) {
  return double(t.count()) / 1e9;
}

vx::Error errno_error(int err) {
  return vx::Error(vx::errno_text(err));
}

// An output that does not exist yet passes, since same_file is false when either path cannot be
// examined.
vx::Status refuse_own_input(const std::filesystem::path& input,
                            const std::filesystem::path& output) {
  if (edit::same_file(input, output))
    return vx::fail("cannot export onto the input file {}; choose another name", output.string());
  return {};
}

// Copies the whole file through a temporary sibling renamed over the output.
vx::Status copy_whole_file(const std::filesystem::path& input,
                           const std::filesystem::path& output) {
  vx::UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in)
    return vx::fail(errno_error(errno).add_context(fmt::format("opening {}", input.string())));
  return vx::fs::write_atomic(
      output,
      [&](int out) -> vx::Status {
        std::vector<std::uint8_t> buf(1 << 20);
        while (true) {
          ssize_t n = ::read(in.get(), buf.data(), buf.size());
          // A read interrupted by a signal is simply repeated; a result of 0 is the end of the
          // file.
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return vx::fail(errno_error(errno));
          if (n == 0) return {};
          if (int e = vx::write_all(out, buf.data(), std::size_t(n)))
            return vx::fail(errno_error(e));
        }
      },
      vx::fs::kSharedFileMode);
}

}  // namespace

// Returns bytes from the front piece only, so a short count does not mean the end. Zero does,
// provided the buffer holds at least one 2-byte sample. The buffer size is rounded down to an even
// number so that no sample is split between calls.
vx::Result<std::size_t> PcmCut::read(std::span<std::uint8_t> buffer) {
  if (pieces_.empty()) return std::size_t{0};
  auto& [offset, length] = pieces_.front();
  const auto n =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size() & ~std::size_t{1}));
  if (n == 0) return std::size_t{0};
  // off_t is signed, so a range running past INT64_MAX is refused before the cast below.
  // Subtracting n on the right avoids overflow in the test itself.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - n) return vx::fail(errno_error(EINVAL));
  for (std::size_t done = 0; done < n;) {
    ssize_t got =
        ::pread(file_.get(), buffer.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return vx::fail(errno_error(errno));
    // The layout promised more bytes than the file holds, so this is an error and not a normal
    // end.
    if (got == 0) return vx::fail("file is truncated");
    done += static_cast<std::size_t>(got);
  }
  // Callers get little-endian samples whichever order the file uses.
  if (big_endian_)
    for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(buffer[i], buffer[i + 1]);
  // offset and length are references into the front piece: a partial read shrinks it in place, and
  // after the pop they must not be used.
  if (n == length) {
    pieces_.pop_front();
  } else {
    offset += n;
    length -= n;
  }
  return n;
}

namespace edit {

// Returns sorted, non-empty ranges that neither overlap nor touch. With a 10 s duration, 8-12, 3-5
// and 1-3 s become 1-5 and 8-10 s. Ranges that are reversed, or that start at or after the
// duration, disappear.
std::vector<KeptRange> normalize_ranges(std::vector<KeptRange> ranges,
                                        std::chrono::nanoseconds duration) {
  std::vector<KeptRange> kept;
  for (KeptRange r : ranges) {
    r.start = std::min(r.start, duration);
    r.end = std::min(r.end, duration);
    if (r.start < r.end) kept.push_back(r);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const KeptRange& a, const KeptRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<KeptRange> merged;
  for (const KeptRange& r : kept) {
    // The maximum matters when a range lies inside the previous one: 1-9 followed by 2-4 must
    // still end at 9.
    if (!merged.empty() && r.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  return merged;
}

// Compares device and inode rather than names, so a symbolic or hard link to the same file is
// recognised.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Turns time ranges into byte pieces of the file, in range order and then chunk order. A stored
// chunk may hold only part of a range, so one range can give several pieces.
PcmCut cut_pcm(vx::UniqueFd file, const PcmLayout& layout, const std::vector<KeptRange>& ranges) {
  const std::uint64_t frame_bytes = std::uint64_t{std::max<std::uint16_t>(layout.channels, 1)} * 2;
  std::deque<std::pair<std::uint64_t, std::uint64_t>> pieces;
  for (const KeptRange& r : ranges) {
    auto f0 = vx::sat_cast<std::uint64_t>(seconds_of(r.start) * layout.sample_rate);
    auto f1 = vx::sat_cast<std::uint64_t>(seconds_of(r.end) * layout.sample_rate);
    // p is the track frame at which the current chunk begins. With stereo chunks of 1000 frames
    // and a range of frames 1500 to 2500, the second chunk gives 500 frames from byte 2000 of the
    // chunk, and the third gives 500 from its start.
    std::uint64_t p = 0;
    for (const PcmChunk& c : layout.chunks) {
      std::uint64_t lo = std::max(f0, p), hi = std::min(f1, p + c.frames);
      // Offsets from the file are untrusted: a piece past 64 bits is left out.
      std::uint64_t skip = (lo - p) * frame_bytes;
      if (lo < hi && c.offset <= UINT64_MAX - skip)
        pieces.emplace_back(c.offset + skip, (hi - lo) * frame_bytes);
      p += c.frames;
      if (p >= f1) break;
    }
  }
  return PcmCut(std::move(file), std::move(pieces), layout.big_endian);
}

// Fits the size within 3840 by 2160 in either orientation without enlarging it, then makes both
// sides even and at least 16. 101x51 becomes 102x52, and 5000x3000 is scaled by 0.72 to 3600x2160.
std::pair<std::uint32_t, std::uint32_t> output_size(std::uint32_t width, std::uint32_t height) {
  double w0 = std::max(width, 1u), h0 = std::max(height, 1u);
  double scale = std::min({2160.0 / std::min(w0, h0), 3840.0 / std::max(w0, h0), 1.0});
  auto side = [&](double v) {
    auto s = vx::sat_floor<std::uint32_t>(v * scale);
    if (s < 2)
      s = 2;
    else if (s % 2 != 0)
      s = s == UINT32_MAX ? s - 1 : s + 1;
    return std::max<std::uint32_t>(s, 16);
  };
  return {side(w0), side(h0)};
}

// Lists the frames to encode, each with the seconds of it that fall inside the range. A frame
// shown from 1.00 to 1.04 s contributes 0.01 s to a range starting at 1.03 s. The first flag marks
// where a range begins.
std::vector<KeptFrame> plan(const VideoReader& reader, const std::vector<KeptRange>& ranges) {
  std::vector<KeptFrame> frames;
  for (const KeptRange& r : ranges) {
    bool first = true;
    const double start = seconds_of(r.start), end = seconds_of(r.end);
    for (std::uint64_t i = reader.frame_index_at(r.start); i < reader.frame_count(); ++i) {
      double s = reader.frame_time(i);
      double e = s + reader.frame_duration(i);
      if (end <= s) break;
      double overlap = std::min(e, end) - std::max(s, start);
      // Overlaps of a microsecond or less are treated as rounding residue. The flag is cleared
      // only after a frame is kept, so a skipped one does not use it up.
      if (overlap > 0.000001) {
        frames.push_back({i, overlap, first});
        first = false;
      }
    }
  }
  return frames;
}

vx::Status encode_frame(EditEncoder& st, const vx_core::RgbaImage& frame, std::uint64_t duration,
                        bool force_key) {
  if (force_key) st.encoder.force_intra_frame();
  // The encoder gets the frame's start time, so the clock is read before it advances. Milliseconds
  // are truncated, 3000 ticks at 90000 per second counting as 33, while sample durations stay in
  // ticks.
  const std::uint64_t t = st.time_ms;
  st.time_ms += duration * 1000 / st.writer.tables().timescale;
  return take_sample(st, VX_TRY(st.encoder.encode(frame, t)), duration);
}

// Holds the newest sample back until the next one arrives. When the encoder returns nothing for a
// frame, that frame's time goes to the held sample, or to lead_duration if there is none yet. With
// 3000 ticks per frame, the sequence sample, nothing, sample writes the first one with 6000.
vx::Status take_sample(EditEncoder& st, std::optional<EncodedSample> sample,
                       std::uint64_t duration) {
  if (!sample) {
    (st.pending ? st.pending_duration : st.lead_duration) += duration;
    return {};
  }
  // Done before the first write and only once, when the encoder has produced both sets.
  if (!st.writer.has_parameter_sets() && !st.encoder.sps().empty() && !st.encoder.pps().empty())
    st.writer.set_parameter_sets(st.encoder.sps(), st.encoder.pps());
  if (st.pending) {
    VX_TRY_VOID(st.writer.write_video_sample(
        st.pending->data,
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(st.pending_duration, 1, UINT32_MAX)),
        st.pending->is_key));
  }
  st.pending = std::move(*sample);
  // Time gathered before the first sample is added to that sample, which keeps the picture aligned
  // with the audio.
  st.pending_duration = duration + st.lead_duration;
  st.lead_duration = 0;
  return {};
}

// Must follow the last encode_frame, or the sample still held back would be lost. Takes the state
// by value, so the encoder ends here and only the writer lives on.
vx::Result<Mp4Writer> finish_encoding(EditEncoder st) {
  if (st.pending) {
    VX_TRY_VOID(st.writer.write_video_sample(
        st.pending->data,
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(st.pending_duration, 1, UINT32_MAX)),
        st.pending->is_key));
  }
  return std::move(st.writer);
}

// No range list means an exact copy of the file; a list that is present but covers nothing is an
// error.
vx::Status export_trimmed(const std::optional<std::vector<KeptRange>>& kept,
                          const std::filesystem::path& input, const std::filesystem::path& output) {
  VX_TRY_VOID(refuse_own_input(input, output));
  if (!kept) return copy_whole_file(input, output);
  std::optional<VideoReader> reader(
      VX_TRY(VideoReader::open(input, VideoReader::export_read_ahead_bytes())));
  const std::vector<KeptRange> ranges = normalize_ranges(*kept, reader->duration());
  if (ranges.empty()) return vx::fail("nothing to export: the kept ranges are empty");
  const std::vector<KeptFrame> frames = plan(*reader, ranges);
  if (frames.empty()) return vx::fail("no frames in the kept ranges");

  auto [w, h] = output_size(reader->width(), reader->height());
  auto fps = static_cast<std::uint32_t>(
      std::clamp(vx::sat_round<std::int64_t>(reader->fps()), std::int64_t{1}, std::int64_t{60}));
  EditEncoder st{VX_TRY(H264Encoder::create(w, h, fps)),
                 VX_TRY(Mp4Writer::create(output, w, h, kTrimTimescale)),
                 {},
                 0,
                 0,
                 0};
  double total = 0;
  std::uint64_t written = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const KeptFrame& kf = frames[k];
    auto frame = VX_TRY(reader->frame_at(kf.index));
    total += kf.seconds;
    // Rounds the running total instead of each frame, so errors do not add up. Frames of 1.4 ticks
    // end at 1.4, 2.8 and 4.2, giving 1, 2 and 1 ticks.
    auto end_ticks = vx::sat_round<std::uint64_t>(total * kTrimTimescale);
    std::uint64_t ticks = end_ticks > written ? end_ticks - written : 0;
    // Each frame needs at least one tick. This can put written ahead of the total, and later
    // frames then get fewer ticks until it is level again.
    if (ticks == 0) ticks = 1;
    // A range after a cut starts with a key frame, so it is not predicted from pictures before the
    // cut.
    VX_TRY_VOID(encode_frame(st, frame, ticks, kf.first && k > 0));
    written += ticks;
  }
  Mp4Writer writer = VX_TRY(finish_encoding(std::move(st)));
  bool quicktime = mp4::is_mov_path(output);

  if (const auto& audio = reader->mp4().audio) {
    if (!audio->pcm) {
      writer.set_passthrough_audio(audio->timescale, audio->sample_entry);
      std::vector<std::uint8_t> buf;
      bool any = false;
      for (const KeptRange& r : ranges) {
        auto a = vx::sat_floor<std::uint64_t>(seconds_of(r.start) * audio->timescale);
        auto b = vx::sat_floor<std::uint64_t>(seconds_of(r.end) * audio->timescale);
        for (const Mp4Sample& s : audio->samples) {
          // Compressed audio is copied undecoded, so whole samples are kept or dropped by their
          // decode time: one starting exactly at a is kept, one starting at b is not.
          if (s.decode_time < a || s.decode_time >= b) continue;
          VX_TRY_VOID(mp4::read_sample(reader->file(), s.offset, s.size, buf));
          VX_TRY_VOID(writer.write_audio_sample(buf, s.duration));
          any = true;
        }
      }
      // The track was set up before it was known whether a sample would fall in the ranges, so an
      // empty one is removed again.
      if (!any) writer.clear_audio();
    } else {
      // PcmCut takes ownership of its descriptor, so it gets its own while the reader keeps the
      // one it has.
      vx::UniqueFd again(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
      if (!again)
        return vx::fail(errno_error(errno).add_context(fmt::format("opening {}", input.string())));
      PcmCut cut = cut_pcm(std::move(again), *audio->pcm, ranges);
      std::vector<std::uint8_t> bytes;
      // Adapts the byte-based cut to a source of samples. The byte buffer is reused between calls,
      // and a return of 0 tells the writer that the pieces are used up.
      auto source = [&](std::span<std::int16_t> out) -> vx::Result<std::size_t> {
        bytes.resize(out.size() * 2);
        std::size_t n = VX_TRY(cut.read(bytes));
        for (std::size_t i = 0; i < n / 2; ++i)
          out[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return n / 2;
      };
      VX_TRY(writer.add_pcm_audio(audio->pcm->sample_rate, audio->pcm->channels, source));
      if (!quicktime)
        vx::log::warn(kLog, "PCM audio requires QuickTime; writing a QuickTime file at {}",
                      output.string());
      quicktime = true;
    }
  }
  // The audio reference above points into the reader, so this must stay after the audio has been
  // copied.
  reader.reset();
  return writer.finish(output, quicktime);
}

// The first image fixes the video size; later ones are fitted to it.
vx::Status images_to_video(
    const std::vector<std::pair<vx_core::RgbaImage, std::chrono::nanoseconds>>& images,
    std::uint32_t fps, const std::filesystem::path& output) {
  if (images.empty()) return vx::fail("no images given");
  auto [W, H] = output_size(images.front().first.width(), images.front().first.height());
  const std::uint32_t r = std::clamp(fps, 1u, 60u);
  // Chosen so that a frame lasts a whole number of ticks: 30 fps gives 90000 and 3000 ticks, while
  // 7 fps does not divide 90000 and gives 7000 and 1000 ticks.
  const std::uint32_t timescale = 90000 % r == 0 ? 90000 : r * 1000;
  const std::uint32_t ticks = timescale / r;
  EditEncoder st{VX_TRY(H264Encoder::create(W, H, r)),
                 VX_TRY(Mp4Writer::create(output, W, H, timescale)),
                 {},
                 0,
                 0,
                 0};
  double elapsed = 0;
  std::uint64_t emitted = 0;
  for (const auto& [image, duration] : images) {
    const std::uint32_t w = image.width(), h = image.height();
    vx_core::RgbaImage frame;
    // An image at most one pixel short on each side skips the resampling. The size tests come
    // first because the unsigned differences would wrap for a larger image.
    if (w <= W && h <= H && W - w < 2 && H - h < 2) {
      frame = VX_TRY(h264::fit_frame(image, W, H));
    } else {
      // Scales down but never up, then centres the image on opaque black. On a 1920x1080 video a
      // 1000x2000 image becomes 540x1080 and is placed at x = 690.
      double s = std::min({double(W) / std::max(w, 1u), double(H) / std::max(h, 1u), 1.0});
      auto w2 = std::clamp(vx::sat_round<std::uint32_t>(w * s), 1u, W);
      auto h2 = std::clamp(vx::sat_round<std::uint32_t>(h * s), 1u, H);
      vx_core::RgbaImage fitted;
      if (w2 != w || h2 != h)
        fitted = VX_TRY(vx_core::image::resize(image, w2, h2, vx_core::image::Filter::lanczos3));
      frame = vx_core::RgbaImage(W, H, {0, 0, 0, 255});
      vx_core::image::overlay(frame, (w2 != w || h2 != h) ? fitted : image, (W - w2) / 2,
                              (H - h2) / 2);
    }
    elapsed += seconds_of(duration);
    // Counts frames from the total time so rounding does not drift: at 30 fps, three images of
    // 0.04 s get 1, 1 and 2 frames. The emitted + 1 gives even a zero-length image one frame.
    auto wanted = std::max(vx::sat_round<std::uint64_t>(elapsed * r), emitted + 1);
    // emitted does not change inside the loop, so just the first frame of each image is forced to
    // be a key frame.
    for (std::uint64_t n = emitted; n < wanted; ++n)
      VX_TRY_VOID(encode_frame(st, frame, ticks, n == emitted));
    emitted = wanted;
  }
  Mp4Writer writer = VX_TRY(finish_encoding(std::move(st)));
  return writer.finish(output, mp4::is_mov_path(output));
}

}  // namespace edit
}  // namespace vx_capture::video
