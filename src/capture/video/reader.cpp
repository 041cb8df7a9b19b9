#include "capture/video/reader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/panic.hpp"
#include "base/utf8.hpp"
#include "platform/memory.hpp"

namespace vx_capture::video {
namespace {

constexpr std::string_view kLog = "vx_capture::video::reader";

// The largest step between two requests that still counts as reading forward.
constexpr std::uint64_t kForwardStep = 8;

// Runs between key frames longer than this go to the threaded decoder: a run decodes on one
// thread, so a few long ones keep few processors busy.
constexpr double kLongRunSeconds = 4;
// What a threaded decoder holds beside a picture per thread: the pictures it refers to.
constexpr std::size_t kReferencePictures = 16;

// The four letters of a codec, invalid bytes shown as U+FFFD.
std::string codec_text(std::uint32_t codec) {
  std::string raw;
  for (int s = 24; s >= 0; s -= 8) raw.push_back(static_cast<char>(codec >> s));
  std::string out;
  std::string_view rest = raw;
  while (!rest.empty()) {
    std::size_t n = vx::utf8::sequence_length(rest);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      rest.remove_prefix(1);
    } else {
      out.append(rest.substr(0, n));
      rest.remove_prefix(n);
    }
  }
  return out;
}

constexpr std::uint32_t fourcc(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

std::int64_t pts_of(const Mp4Sample& s) {
  __int128 v = static_cast<__int128>(s.decode_time) + s.composition_offset;
  return static_cast<std::int64_t>(std::clamp<__int128>(v, std::numeric_limits<std::int64_t>::min(),
                                                        std::numeric_limits<std::int64_t>::max()));
}

// Feeds one start-code buffer; a picture that comes out is converted.
vx::Result<std::optional<vx_core::RgbaImage>> decode_picture(H264Decoder& decoder,
                                                             std::span<const std::uint8_t> annexb) {
  auto pic = VX_TRY(decoder.decode(annexb));
  if (!pic) return std::optional<vx_core::RgbaImage>();
  return std::optional<vx_core::RgbaImage>(VX_TRY(h264::picture_to_rgba(*pic)));
}

// A decoded picture kept for later: Y, U and V one after the other, rows tightly packed.
struct YuvFrame {
  std::uint64_t position = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> planes;
};

std::size_t i420_bytes(std::uint32_t width, std::uint32_t height) {
  const std::size_t chroma = std::size_t{(width + 1) / 2} * ((height + 1) / 2);
  return std::size_t{width} * height + 2 * chroma;
}

void copy_planes(const DecodedPicture& p, std::vector<std::uint8_t>& planes) {
  const std::size_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  planes.resize(i420_bytes(p.width, p.height));
  std::uint8_t* out = planes.data();
  for (std::uint32_t y = 0; y < p.height; ++y, out += p.width)
    std::memcpy(out, p.y + y * p.y_stride, p.width);
  for (const std::uint8_t* plane : {p.u, p.v})
    for (std::size_t y = 0; y < ch; ++y, out += cw) std::memcpy(out, plane + y * p.uv_stride, cw);
}

DecodedPicture picture_of(const YuvFrame& f) {
  const std::size_t cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
  const std::uint8_t* y = f.planes.data();
  const std::uint8_t* u = y + std::size_t{f.width} * f.height;
  return {y, u, u + cw * ch, f.width, cw, f.width, f.height};
}

// The samples from `first` to `end` (one past the last), decoded on a thread of their own:
// from a key frame with a new decoder (fresh), or onwards with the reader's decoder, handed
// over where it stood. A run stops at the first sample that does not give exactly one picture
// that converts; what a single decoder does from there is left to the reader's own path.
struct AheadRun {
  std::uint64_t key_sample = 0;
  std::uint64_t reset_sample = 0;  // where its decoder started: the key frame, or earlier
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  bool fresh = true;
  std::optional<H264Decoder> decoder;
  // Guarded by ReadAhead::mutex.
  std::deque<YuvFrame> frames;
  std::uint64_t next_position = 0;  // of the next picture stored or passed over
  std::uint64_t wanted = 0;         // pictures before this position are not kept
  bool stopped = false;
  bool cancel = false;
  std::thread thread;
};

}  // namespace

// What the runs decoded ahead share: their own handle on the file, the sample table, and the
// byte budget of the frames they hold.
struct ReadAhead {
  vx::UniqueFd file;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> samples;  // offset, size
  std::vector<std::uint8_t> parameter_sets;
  unsigned nal_size = 4;
  std::size_t budget = 0;
  std::deque<std::unique_ptr<AheadRun>> runs;  // in sample order; only the reader changes it
  AheadRun* live = nullptr;                    // where the reader's decoder goes on, if there
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t held = 0;                  // bytes of frames stored or being stored
  const AheadRun* waited_on = nullptr;   // may store beyond the budget: the reader waits for it
  std::multiset<std::uint64_t> blocked;  // first samples of the runs waiting for the budget
  std::vector<std::vector<std::uint8_t>> spare;

  // Keeps a few frame buffers for the runs to reuse.
  void recycle(std::vector<std::uint8_t> planes) {
    if (spare.size() < 4) spare.push_back(std::move(planes));
  }

  ~ReadAhead() { stop(runs.size()); }

  // Cancels and removes the first `count` runs.
  void stop(std::size_t count) {
    {
      std::lock_guard lock(mutex);
      for (std::size_t i = 0; i < count; ++i) {
        runs[i]->cancel = true;
        if (live == runs[i].get()) live = nullptr;
      }
      changed.notify_all();
    }
    for (std::size_t i = 0; i < count; ++i)
      if (runs[i]->thread.joinable()) runs[i]->thread.join();
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < count; ++i)
      for (const YuvFrame& f : runs[i]->frames) held -= f.planes.size();
    runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(count));
    // The budget that came free wakes the runs waiting for it; with no run left, nothing
    // keeps frame buffers.
    if (runs.empty()) spare.clear();
    changed.notify_all();
  }

  // A run stopped for whatever reason leaves its frames to the reader's own decoder, so an
  // error here, even running out of memory, costs speed and never an answer.
  void decode(AheadRun& r) {
    vx::panic::prepare_thread();
    try {
      decode_run(r);
    } catch (const std::exception& e) {
      vx::log::debug(kLog, "decoding ahead from sample {} stopped: {}", r.first, e.what());
      std::lock_guard lock(mutex);
      r.stopped = true;
      changed.notify_all();
    }
  }

  void decode_run(AheadRun& r) {
    auto finish = [&] {
      std::lock_guard lock(mutex);
      r.stopped = true;
      changed.notify_all();
    };
    std::optional<H264Decoder> decoder = std::move(r.decoder);
    if (r.fresh) {
      auto made = H264Decoder::create();
      if (!made) {
        vx::log::debug(kLog, "no decoder for the run from sample {}: {}", r.first,
                       made.error().message());
        return finish();
      }
      decoder = std::move(*made);
      if (!parameter_sets.empty()) {
        auto pic = decoder->decode(parameter_sets);
        if (!pic || *pic) {
          vx::log::debug(kLog, "the parameter sets do not decode for the run from sample {}: {}",
                         r.first, pic ? "they gave a picture" : pic.error().message());
          return finish();
        }
      }
    }
    std::vector<std::uint8_t> sample, annexb;
    for (std::uint64_t s = r.first; s < r.end; ++s) {
      {
        std::lock_guard lock(mutex);
        if (r.cancel) {
          r.stopped = true;
          return;
        }
      }
      const auto [offset, size] = samples[s];
      if (!mp4::read_sample(file.get(), offset, size, sample)) return finish();
      // A decoder's output after an IDR picture does not depend on what it decoded before.
      if (r.fresh && s == r.first && !h264::holds_idr_slice(sample, nal_size)) return finish();
      annexb.clear();
      if (!h264::avcc_to_annexb(sample, nal_size, annexb)) return finish();
      auto pic = decoder->decode(annexb);
      if (!pic || !*pic || !h264::check_picture(**pic)) return finish();
      const DecodedPicture& p = **pic;
      const std::size_t bytes = i420_bytes(p.width, p.height);
      std::unique_lock lock(mutex);
      // Budget that comes free goes to the earliest run waiting for it: the reader needs its
      // frames first.
      const auto waiting = blocked.insert(r.first);
      changed.wait(lock, [&] {
        // The run the reader waits on stores past the budget only the picture it waits for.
        return r.cancel || r.next_position < r.wanted ||
               (waited_on == &r && r.next_position <= r.wanted) ||
               (held + bytes <= budget && *blocked.begin() == r.first);
      });
      blocked.erase(waiting);
      changed.notify_all();
      if (r.cancel) {
        r.stopped = true;
        return;
      }
      const std::uint64_t position = r.next_position;
      if (position < r.wanted) {
        ++r.next_position;
        continue;
      }
      std::vector<std::uint8_t> planes;
      if (!spare.empty()) {
        planes = std::move(spare.back());
        spare.pop_back();
      }
      held += bytes;
      lock.unlock();
      copy_planes(p, planes);
      lock.lock();
      r.frames.push_back({position, p.width, p.height, std::move(planes)});
      ++r.next_position;
      changed.notify_all();
    }
    finish();
  }
};

vx::Result<VideoReader> VideoReader::open(const std::filesystem::path& path,
                                          std::size_t read_ahead_bytes) {
  VideoReader r;
  r.path_ = path;
  r.read_ahead_bytes_ = read_ahead_bytes;
  r.file_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!r.file_)
    return vx::fail(
        vx::Error(vx::errno_text(errno)).add_context(fmt::format("opening {}", path.string())));
  auto parsed = mp4::parse(r.file_.get());
  if (!parsed)
    return vx::fail(
        std::move(parsed).error().add_context(fmt::format("parsing {}", path.string())));
  r.mp4_ = std::move(*parsed);
  if (!r.mp4_.video) return vx::fail("{} has no video track", path.string());
  const Mp4Track& v = *r.mp4_.video;
  if ((v.codec != fourcc("avc1") && v.codec != fourcc("avc3")) || !v.avc)
    return vx::fail("unsupported video codec '{}' (only H.264 is supported)", codec_text(v.codec));
  for (const auto& sps : v.avc->sps)
    if (auto profile = h264::unsupported_profile(sps))
      return vx::fail("unsupported H.264 profile {} (only 8-bit 4:2:0 video is supported)",
                      *profile);
  if (v.samples.empty()) return vx::fail("video track has no frames");

  const std::size_t n = v.samples.size();
  r.frame_count_ = n;
  r.timescale_ = v.timescale;
  r.order_.resize(n);
  std::iota(r.order_.begin(), r.order_.end(), std::uint64_t{0});
  std::stable_sort(r.order_.begin(), r.order_.end(), [&](std::uint64_t a, std::uint64_t b) {
    return pts_of(v.samples[a]) < pts_of(v.samples[b]);
  });
  r.display_index_.resize(n);
  for (std::size_t i = 0; i < n; ++i) r.display_index_[r.order_[i]] = i;
  r.in_decode_order_ = true;
  for (std::size_t i = 0; i < n; ++i) r.in_decode_order_ = r.in_decode_order_ && r.order_[i] == i;
  std::int64_t min_pts = pts_of(v.samples[r.order_[0]]);
  auto rel = [&](const Mp4Sample& s) {
    return static_cast<std::uint64_t>(std::max<__int128>(0, __int128{pts_of(s)} - min_pts));
  };
  r.times_.resize(n);
  for (std::size_t i = 0; i < n; ++i) r.times_[i] = rel(v.samples[r.order_[i]]);
  for (const auto& s : v.samples) r.end_time_ = std::max(r.end_time_, rel(s) + s.duration);
  double seconds = double(r.end_time_) / r.timescale_;
  r.duration_ = std::chrono::nanoseconds(vx::sat_cast<std::int64_t>(seconds * 1e9));
  r.fps_ = seconds > 0 ? static_cast<float>(double(n) / seconds) : 0.0f;
  for (std::size_t s = 0; s < n; ++s)
    if (v.samples[s].sync) r.keyframes_.emplace_back(s, r.display_index_[s]);
  if (r.keyframes_.empty() || r.keyframes_.front().first != 0)
    r.keyframes_.insert(r.keyframes_.begin(), {0, r.display_index_[0]});
  r.has_audio_ = r.mp4_.audio.has_value();
  if (read_ahead_bytes > 0) {
    bool long_runs = false;
    for (std::size_t k = 0; k < r.keyframes_.size() && !long_runs; ++k) {
      const std::uint64_t end = k + 1 < r.keyframes_.size() ? r.keyframes_[k + 1].first : n;
      long_runs = double(end - r.keyframes_[k].first) > kLongRunSeconds * r.fps_;
    }
    const std::size_t frame = std::max<std::size_t>(1, i420_bytes(v.width, v.height));
    const std::size_t fit = read_ahead_bytes / frame;
    const std::size_t processors = std::max(std::thread::hardware_concurrency(), 1u);
    if ((!r.in_decode_order_ || long_runs) && fit > kReferencePictures + 1)
      r.decoder_threads_ =
          static_cast<unsigned>(std::min({fit - kReferencePictures, processors, std::size_t{16}}));
  }
  // OpenH264 decodes B-frames with errors (up to a hundred levels off), so such tracks go to
  // the threaded decoder with any budget, on one thread when it holds no frame.
  if (!r.in_decode_order_) r.decoder_threads_ = std::max(r.decoder_threads_, 1u);

  auto first = r.frame_at(0);
  if (!first) return vx::fail(std::move(first).error());
  r.width_ = first->width();
  r.height_ = first->height();
  return r;
}

std::size_t VideoReader::export_read_ahead_bytes(std::uint64_t physical_memory_bytes) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(
      physical_memory_bytes / 16, kReadAheadBytes, kExportReadAheadMaxBytes));
}

std::size_t VideoReader::export_read_ahead_bytes() {
  // A 32-bit address space has no room for more than the default beside the decoders.
  if constexpr (sizeof(void*) < 8) return kReadAheadBytes;
  const std::optional<std::uint64_t> memory = vx_platform::memory::usable_bytes();
  return memory ? export_read_ahead_bytes(*memory) : kReadAheadBytes;
}

std::uint64_t VideoReader::frame_index_at(std::chrono::nanoseconds t) const {
  // Exact integer arithmetic: a time at a frame's start finds that frame, never the one
  // before it through a rounding error.
  const __int128 units =
      __int128{std::max<std::int64_t>(t.count(), 0)} * timescale_ / 1'000'000'000;
  const auto target = static_cast<std::uint64_t>(
      std::min<__int128>(units, std::numeric_limits<std::uint64_t>::max()));
  auto it = std::upper_bound(times_.begin(), times_.end(), target);
  if (it == times_.begin()) return 0;
  return static_cast<std::uint64_t>(it - times_.begin()) - 1;
}

double VideoReader::frame_time(std::uint64_t i) const {
  i = std::min(i, frame_count_ - 1);
  return double(times_[i]) / timescale_;
}

double VideoReader::frame_duration(std::uint64_t i) const {
  i = std::min(i, frame_count_ - 1);
  std::uint64_t next = i + 1 < frame_count_ ? times_[i + 1] : end_time_;
  return next > times_[i] ? double(next - times_[i]) / timescale_ : 0.0;
}

VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
VideoReader::~VideoReader() = default;

std::vector<std::uint8_t> VideoReader::parameter_sets() const {
  std::vector<std::uint8_t> sets;
  for (const auto* list : {&track().avc->sps, &track().avc->pps}) {
    for (const auto& set : *list) {
      sets.insert(sets.end(), {0, 0, 0, 1});
      sets.insert(sets.end(), set.begin(), set.end());
    }
  }
  return sets;
}

vx::Status VideoReader::reset_decoder(std::uint64_t sample, std::uint64_t position) {
  auto fresh = H264Decoder::create();
  if (!fresh) return vx::fail(std::move(fresh).error());
  const std::vector<std::uint8_t> sets = parameter_sets();
  if (!sets.empty()) VX_TRY_VOID(decode_picture(*fresh, sets));
  decoder_ = std::move(*fresh);
  queue_.clear();
  next_sample_ = sample;
  next_display_ = position;
  reset_sample_ = sample;
  clean_since_reset_ = true;
  return {};
}

void VideoReader::enqueue(vx_core::RgbaImage frame) {
  queue_.emplace_back(next_display_, std::move(frame));
  ++next_display_;
}

vx::Result<vx_core::RgbaImage> VideoReader::frame_at(std::uint64_t p) {
  const std::uint64_t f = std::min(p, frame_count_ - 1);
  if (cached_frame_ && cached_index_ == f) return *cached_frame_;

  auto key = std::upper_bound(keyframes_.begin(), keyframes_.end(), f,
                              [](std::uint64_t v, const auto& k) { return v < k.second; });
  const auto [k_sample, k_position] = key == keyframes_.begin() ? keyframes_.front() : *(key - 1);
  // Reading forward: a few frames after the one handed out last (playing, or exporting at a
  // lower rate); random seeks seldom make two such steps in a row.
  const bool forward = cached_frame_ && f > cached_index_ && f - cached_index_ <= kForwardStep;
  forward_steps_ = forward ? forward_steps_ + 1 : 0;

  const bool queued =
      std::any_of(queue_.begin(), queue_.end(), [&](const auto& e) { return e.first == f; });
  const bool has_decoder = decoder_ || (ahead_ && ahead_->live) || threaded_;
  bool reset = false;
  if (f < next_display_)
    reset = !(queued && has_decoder);
  else
    reset = !has_decoder || (!queued && next_sample_ <= k_sample);
  // Stepping forward past a key frame goes on decoding: a reset would drop the pictures the
  // threaded decoder has in flight.
  if (decoder_threads_ > 0)
    return frame_threaded(p, f, reset && !(forward && f >= next_display_ && threaded_), k_sample,
                          k_position);
  std::uint64_t from_sample = k_sample, from_position = k_position;
  if (ahead_ && !ahead_->runs.empty()) {
    if (auto frame = frame_ahead(f, reset, k_sample)) return std::move(*frame);
    // The decoder that went on ahead is gone with the runs: a new one started where that one
    // was last reset gives the same pictures, since it had given one per sample from there.
    ahead_->stop(ahead_->runs.size());
    if (!decoder_ && !reset && reset_sample_ != k_sample) {
      auto at = std::find_if(keyframes_.begin(), keyframes_.end(),
                             [&](const auto& k) { return k.first == reset_sample_; });
      if (at == keyframes_.end()) return vx::fail("frame {} could not be decoded", p);
      from_sample = at->first;
      from_position = at->second;
    }
    if (!decoder_) reset = true;
  }
  auto frame = frame_decoded(p, f, reset, from_sample, from_position);
  if (frame && forward_steps_ >= 2) start_ahead();
  return frame;
}

vx::Result<std::uint64_t> VideoReader::read_next_sample() {
  const Mp4Sample& s = track().samples[next_sample_];
  VX_TRY_VOID(mp4::read_sample(file_.get(), s.offset, s.size, sample_buffer_));
  annexb_buffer_.clear();
  VX_TRY_VOID(h264::avcc_to_annexb(sample_buffer_, track().avc->nal_length_size, annexb_buffer_));
  return next_sample_++;
}

vx::Result<vx_core::RgbaImage> VideoReader::frame_decoded(std::uint64_t p, std::uint64_t f,
                                                          bool reset, std::uint64_t k_sample,
                                                          std::uint64_t k_position) {
  if (reset) VX_TRY_VOID(reset_decoder(k_sample, k_position));

  bool retry = false;
  int empty_drains = 0;
  while (true) {
    while (!queue_.empty()) {
      const std::uint64_t v = queue_.front().first;
      if (v < f) {
        queue_.pop_front();
      } else if (v == f || retry) {
        vx_core::RgbaImage frame = std::move(queue_.front().second);
        queue_.pop_front();
        cached_frame_ = frame;
        cached_index_ = f;
        return frame;
      } else {
        VX_TRY_VOID(reset_decoder(k_sample, k_position));
        retry = true;
      }
    }
    if (next_sample_ < frame_count_) {
      const std::uint64_t fed = VX_TRY(read_next_sample());
      if (!decoder_) return vx::fail("decoder not initialised");
      auto frame = decode_picture(*decoder_, annexb_buffer_);
      if (frame && *frame) {
        enqueue(std::move(**frame));
        continue;
      }
      clean_since_reset_ = false;
      if (!frame)
        vx::log::debug(kLog, "skipping undecodable sample {}: {}", fed, frame.error().message());
      continue;
    }
    std::vector<vx_core::RgbaImage> rest;
    if (decoder_) rest = VX_TRY(decoder_->flush());
    if (!rest.empty()) clean_since_reset_ = false;
    for (auto& frame : rest) enqueue(std::move(frame));
    if (rest.empty() && ++empty_drains >= 3) break;
  }
  // Nothing more can be decoded: an error, never another position's frame from the cache.
  return vx::fail("frame {} could not be decoded", p);
}

vx::Result<vx_core::RgbaImage> VideoReader::frame_threaded(std::uint64_t p, std::uint64_t f,
                                                           bool reset, std::uint64_t k_sample,
                                                           std::uint64_t k_position) {
  if (reset) {
    if (threaded_)
      threaded_->restart();
    else
      threaded_ = VX_TRY(ThreadedH264Decoder::create(parameter_sets(), decoder_threads_));
    threaded_finished_ = false;
    queue_.clear();
    next_sample_ = k_sample;
    next_display_ = k_position;
  }
  auto answer = [&](vx_core::RgbaImage frame) {
    cached_frame_ = frame;
    cached_index_ = f;
    return frame;
  };
  while (!queue_.empty() && queue_.front().first < f) queue_.pop_front();
  if (!queue_.empty() && queue_.front().first == f) {
    vx_core::RgbaImage frame = std::move(queue_.front().second);
    queue_.pop_front();
    return answer(std::move(frame));
  }
  // Each failed picture is one the decoder held: this many at most.
  std::uint64_t failed = 0;
  while (true) {
    auto pic = threaded_->receive();
    // A picture the decoder could not make is skipped, as a rejected sample is, and the next
    // sample goes in; at the end of the stream the pictures held back behind it still come.
    if (!pic) {
      vx::log::debug(kLog, "skipping a picture: {}", pic.error().message());
      if (threaded_finished_ && ++failed <= frame_count_) continue;
    } else if (*pic) {
      if ((*pic)->sample >= frame_count_) continue;
      const std::uint64_t position = display_index_[(*pic)->sample];
      next_display_ = std::max(next_display_, position + 1);
      if (position < f) continue;
      vx_core::RgbaImage frame = VX_TRY(h264::picture_to_rgba((*pic)->picture));
      // The target itself never came out: the next picture answers, as after a sample the
      // decoder rejects, and stays queued for its own position.
      if (position > f) queue_.emplace_back(position, frame);
      return answer(std::move(frame));
    }
    if (next_sample_ < frame_count_) {
      const std::uint64_t fed = VX_TRY(read_next_sample());
      if (auto sent = threaded_->send(annexb_buffer_, fed); !sent)
        vx::log::debug(kLog, "skipping undecodable sample {}: {}", fed, sent.error().message());
      continue;
    }
    if (threaded_finished_) break;
    VX_TRY_VOID(threaded_->finish());
    threaded_finished_ = true;
  }
  return vx::fail("frame {} could not be decoded", p);
}

namespace {

// A run whose thread cannot be started has stopped before its first frame.
void launch(ReadAhead& a, AheadRun& r) {
  try {
    r.thread = std::thread([&a, &r] { a.decode(r); });
  } catch (const std::system_error& e) {
    vx::log::debug(kLog, "cannot start a decoding thread: {}", e.what());
    r.stopped = true;
  }
}

}  // namespace

std::optional<vx_core::RgbaImage> VideoReader::frame_ahead(std::uint64_t f, bool reset,
                                                           std::uint64_t k_sample) {
  ReadAhead& a = *ahead_;
  // A reset starts a new decoder at the key frame, as a fresh run did; otherwise the decoder
  // goes on where it stands, as the live run does.
  auto it = std::find_if(a.runs.begin(), a.runs.end(), [&](const auto& run) {
    return reset ? run->fresh && run->key_sample == k_sample : run.get() == a.live;
  });
  if (it == a.runs.end() || f < (*it)->first || f >= (*it)->end) return std::nullopt;
  AheadRun& run = **it;
  std::unique_lock lock(a.mutex);
  auto drop_before = [&](std::uint64_t position) {
    while (!run.frames.empty() && run.frames.front().position < position) {
      a.held -= run.frames.front().planes.size();
      a.recycle(std::move(run.frames.front().planes));
      run.frames.pop_front();
    }
  };
  run.wanted = std::max(run.wanted, f);
  drop_before(f);
  a.waited_on = &run;
  a.changed.notify_all();
  a.changed.wait(lock, [&] { return run.stopped || run.next_position > f; });
  a.waited_on = nullptr;
  drop_before(f);
  if (run.frames.empty() || run.frames.front().position != f) return std::nullopt;
  YuvFrame yuv = std::move(run.frames.front());
  run.frames.pop_front();
  run.wanted = f + 1;
  a.held -= yuv.planes.size();
  a.changed.notify_all();
  lock.unlock();

  if (!cached_frame_) cached_frame_.emplace();
  auto frame = h264::picture_to_rgba(picture_of(yuv), *cached_frame_);
  lock.lock();
  a.recycle(std::move(yuv.planes));
  lock.unlock();
  if (!frame) {
    cached_frame_.reset();
    return std::nullopt;
  }
  a.stop(static_cast<std::size_t>(it - a.runs.begin()));
  a.live = &run;
  reset_sample_ = run.reset_sample;
  decoder_.reset();
  queue_.clear();
  next_sample_ = f + 1;
  next_display_ = f + 1;
  cached_index_ = f;
  ++frames_read_ahead_;
  fill_ahead();
  return std::move(*frame);
}

void VideoReader::start_ahead() {
  if (read_ahead_bytes_ == 0 || !in_decode_order_ || !decoder_ || !clean_since_reset_ ||
      !queue_.empty() || next_display_ != next_sample_ || next_sample_ >= frame_count_ ||
      (ahead_ && !ahead_->runs.empty()))
    return;
  if (!ahead_) {
    auto a = std::make_unique<ReadAhead>();
    a->file.reset(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
    if (!a->file) return;
    a->samples.reserve(track().samples.size());
    for (const Mp4Sample& s : track().samples) a->samples.emplace_back(s.offset, s.size);
    a->parameter_sets = parameter_sets();
    a->nal_size = track().avc->nal_length_size;
    a->budget = read_ahead_bytes_;
    ahead_ = std::move(a);
  }
  auto next_key = std::lower_bound(keyframes_.begin(), keyframes_.end(), next_sample_,
                                   [](const auto& k, std::uint64_t s) { return k.first < s; });
  const std::uint64_t end = next_key == keyframes_.end() ? frame_count_ : next_key->first;
  if (end > next_sample_) {
    auto run = std::make_unique<AheadRun>();
    run->key_sample = (next_key - 1)->first;
    run->first = next_sample_;
    run->end = end;
    run->reset_sample = reset_sample_;
    run->fresh = false;
    run->decoder = std::move(decoder_);
    run->next_position = next_display_;
    run->wanted = next_display_;
    decoder_.reset();
    AheadRun& r = *run;
    ahead_->live = &r;
    ahead_->runs.push_back(std::move(run));
    launch(*ahead_, r);
  }
  fill_ahead();
}

void VideoReader::fill_ahead() {
  ReadAhead& a = *ahead_;
  const std::size_t frame_bytes = i420_bytes(width_, height_);
  const std::size_t processors = std::max(std::thread::hardware_concurrency(), 2u);
  while (true) {
    const std::uint64_t start = a.runs.empty() ? next_sample_ : a.runs.back()->end;
    auto key = std::lower_bound(keyframes_.begin(), keyframes_.end(), start,
                                [](const auto& k, std::uint64_t s) { return k.first < s; });
    if (key == keyframes_.end()) return;
    const std::uint64_t end = key + 1 == keyframes_.end() ? frame_count_ : (key + 1)->first;
    // Runs ahead hold half their frames on average while the reader catches up with them; the
    // run the reader takes its frames from holds next to none when the reader is faster than
    // one decoder (an export, a read straight through), else it fills up like the others.
    const std::size_t run_bytes = std::max<std::size_t>(1, (end - key->first) * frame_bytes);
    const std::size_t runs = std::clamp<std::size_t>(1 + 2 * a.budget / run_bytes, 2, processors);
    if (a.runs.size() >= runs) return;
    auto run = std::make_unique<AheadRun>();
    run->key_sample = key->first;
    run->reset_sample = key->first;
    run->first = key->first;
    run->end = end;
    run->next_position = key->second;
    AheadRun& r = *run;
    a.runs.push_back(std::move(run));
    launch(a, r);
  }
}

}  // namespace vx_capture::video
