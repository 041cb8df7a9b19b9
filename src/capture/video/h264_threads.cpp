/*
 * Wraps libavcodec's H.264 decoder so that access units go in tagged with a sample number and
 * finished pictures come out carrying the same number. The number travels as the packet's
 * timestamp, which the library hands back on the frame even when pictures leave in another order
 * than they came. One packet and one frame are reused for all calls, so a picture points into the
 * shared frame and ends with the next receive. The order is create, then send and receive in turn,
 * then finish and receive until nothing comes; restart makes the decoder ready for a new run.
 */
#include "capture/video/h264_threads.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace vx_capture::video {
namespace {

// The largest picture any H.264 level allows (139 264 macroblocks, 8192 x 4352): parameter
// sets from a file may claim more, and the decoder holds many pictures of that size.
constexpr std::int64_t kMostPixels = 139'264 * 256;

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// Owns the three library objects. The free functions accept null, so a create that fails halfway
// still releases what it had allocated.
struct ThreadedH264Decoder::Parts {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ~Parts() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

ThreadedH264Decoder::ThreadedH264Decoder(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ThreadedH264Decoder::ThreadedH264Decoder(ThreadedH264Decoder&&) noexcept = default;
ThreadedH264Decoder& ThreadedH264Decoder::operator=(ThreadedH264Decoder&&) noexcept = default;
// Defined here because the unique_ptr can delete Parts only where the type is complete.
ThreadedH264Decoder::~ThreadedH264Decoder() = default;

vx::Result<ThreadedH264Decoder> ThreadedH264Decoder::create(
    std::span<const std::uint8_t> parameter_sets, unsigned threads) {
  // The library's own messages would go to stderr; errors come back as values here.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return vx::fail("cannot create H.264 decoder: the library has none");
  auto parts = std::make_unique<Parts>();
  parts->context = avcodec_alloc_context3(codec);
  parts->packet = av_packet_alloc();
  parts->frame = av_frame_alloc();
  if (!parts->context || !parts->packet || !parts->frame)
    return vx::fail("cannot create H.264 decoder: out of memory");
  // 0 would let the library choose the count itself; here it becomes 1, and 40 becomes 16.
  threads = std::clamp(threads, 1u, 16u);
  AVCodecContext& c = *parts->context;
  c.thread_count = static_cast<int>(threads);
  // With frame threading, pictures lag behind the packets by up to about one per extra thread, so
  // a send may be followed by no picture.
  c.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  c.max_pixels = kMostPixels;
  if (!parameter_sets.empty()) {
    // The parser may read past the end, hence the zeroed padding. The context owns this buffer and
    // frees it, which is why it must come from the library's allocator.
    c.extradata = static_cast<std::uint8_t*>(
        av_mallocz(parameter_sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c.extradata) return vx::fail("cannot create H.264 decoder: out of memory");
    std::memcpy(c.extradata, parameter_sets.data(), parameter_sets.size());
    c.extradata_size = static_cast<int>(std::min<std::size_t>(parameter_sets.size(), INT_MAX));
  }
  if (int rc = avcodec_open2(&c, codec, nullptr); rc < 0)
    return vx::fail("cannot create H.264 decoder: {}", av_text(rc));
  return ThreadedH264Decoder(std::move(parts));
}

vx::Status ThreadedH264Decoder::send(std::span<const std::uint8_t> annexb, std::uint64_t sample) {
  AVPacket& p = *parts_->packet;
  av_packet_unref(&p);
  // The clamp keeps a huge size from turning negative in the cast; av_new_packet then refuses
  // INT_MAX, as no room is left for padding.
  if (int rc = av_new_packet(&p, static_cast<int>(std::min<std::size_t>(annexb.size(), INT_MAX)));
      rc < 0)
    return vx::fail("H.264 decoding failed: {}", av_text(rc));
  std::memcpy(p.data, annexb.data(), static_cast<std::size_t>(p.size));
  p.pts = static_cast<std::int64_t>(sample);
  p.dts = p.pts;
  const int rc = avcodec_send_packet(parts_->context, &p);
  // Released before the result is checked, so both outcomes leave the packet empty.
  av_packet_unref(&p);
  if (rc < 0) return vx::fail("H.264 decoding failed: {}", av_text(rc));
  return {};
}

vx::Status ThreadedH264Decoder::finish() {
  const int rc = avcodec_send_packet(parts_->context, nullptr);
  // AVERROR_EOF means draining had already begun, so a second finish succeeds.
  if (rc < 0 && rc != AVERROR_EOF) return vx::fail("H.264 flush failed: {}", av_text(rc));
  return {};
}

vx::Result<std::optional<ThreadedPicture>> ThreadedH264Decoder::receive() {
  AVFrame& f = *parts_->frame;
  av_frame_unref(&f);
  const int rc = avcodec_receive_frame(parts_->context, &f);
  // EAGAIN asks for more input, EOF says the drain is complete; both give an empty optional.
  if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::optional<ThreadedPicture>();
  if (rc < 0) return vx::fail("H.264 decoding failed: {}", av_text(rc));
  // DecodedPicture has one stride for both chroma planes and holds strides unsigned, so unequal or
  // negative ones are refused.
  if ((f.format != AV_PIX_FMT_YUV420P && f.format != AV_PIX_FMT_YUVJ420P) || f.width <= 0 ||
      f.height <= 0 || f.linesize[0] <= 0 || f.linesize[1] <= 0 || f.linesize[1] != f.linesize[2])
    return vx::fail("H.264 decoding failed: a picture that is not 8-bit 4:2:0");
  const std::int64_t pts = f.pts != AV_NOPTS_VALUE ? f.pts : f.best_effort_timestamp;
  // AV_NOPTS_VALUE is negative too, so this also catches a frame with neither timestamp.
  if (pts < 0) return vx::fail("H.264 decoding failed: a picture of no sample");
  ThreadedPicture out;
  out.sample = static_cast<std::uint64_t>(pts);
  out.picture = {f.data[0],
                 f.data[1],
                 f.data[2],
                 static_cast<std::size_t>(f.linesize[0]),
                 static_cast<std::size_t>(f.linesize[1]),
                 static_cast<std::uint32_t>(f.width),
                 static_cast<std::uint32_t>(f.height)};
  return std::optional<ThreadedPicture>(out);
}

void ThreadedH264Decoder::restart() {
  // This also ends draining, so packets are accepted again after finish.
  avcodec_flush_buffers(parts_->context);
}

}  // namespace vx_capture::video
