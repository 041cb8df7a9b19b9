#include "capture/video/reader.hpp"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "base/log.hpp"
#include "base/num.hpp"
#include "base/utf8.hpp"

namespace vx_capture::video {
namespace {

constexpr std::string_view kLog = "vx_capture::video::reader";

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

}  // namespace

vx::Result<VideoReader> VideoReader::open(const std::filesystem::path& path) {
  VideoReader r;
  r.path_ = path;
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

  auto first = r.frame_at(0);
  if (!first) return vx::fail(std::move(first).error());
  r.width_ = first->width();
  r.height_ = first->height();
  return r;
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

vx::Status VideoReader::reset_decoder(std::uint64_t sample, std::uint64_t position) {
  auto fresh = H264Decoder::create();
  if (!fresh) return vx::fail(std::move(fresh).error());
  std::vector<std::uint8_t> sets;
  for (const auto* list : {&track().avc->sps, &track().avc->pps}) {
    for (const auto& set : *list) {
      sets.insert(sets.end(), {0, 0, 0, 1});
      sets.insert(sets.end(), set.begin(), set.end());
    }
  }
  if (!sets.empty()) VX_TRY_VOID(decode_picture(*fresh, sets));
  decoder_ = std::move(*fresh);
  queue_.clear();
  next_sample_ = sample;
  next_display_ = position;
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
  const bool queued =
      std::any_of(queue_.begin(), queue_.end(), [&](const auto& e) { return e.first == f; });
  bool reset = false;
  if (f < next_display_)
    reset = !(queued && decoder_);
  else
    reset = !decoder_ || (!queued && next_sample_ <= k_sample);
  if (reset) VX_TRY_VOID(reset_decoder(k_sample, k_position));

  const unsigned nal_size = track().avc ? track().avc->nal_length_size : 4;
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
      const Mp4Sample& s = track().samples[next_sample_];
      VX_TRY_VOID(mp4::read_sample(file_.get(), s.offset, s.size, sample_buffer_));
      annexb_buffer_.clear();
      VX_TRY_VOID(h264::avcc_to_annexb(sample_buffer_, nal_size, annexb_buffer_));
      const std::uint64_t fed = next_sample_++;
      if (!decoder_) return vx::fail("decoder not initialised");
      auto frame = decode_picture(*decoder_, annexb_buffer_);
      if (!frame)
        vx::log::debug(kLog, "skipping undecodable sample {}: {}", fed, frame.error().message());
      else if (*frame)
        enqueue(std::move(**frame));
      continue;
    }
    std::vector<vx_core::RgbaImage> rest;
    if (decoder_) rest = VX_TRY(decoder_->flush());
    for (auto& frame : rest) enqueue(std::move(frame));
    if (rest.empty() && ++empty_drains >= 3) break;
  }
  // Nothing more can be decoded: an error, never another position's frame from the cache.
  return vx::fail("frame {} could not be decoded", p);
}

}  // namespace vx_capture::video
