#pragma once
// H.264 through OpenH264: RGBA frames to length-prefixed samples and stored samples back to
// RGBA. Everything around the library lives here: the encoder parameters, fitting a frame to
// the encoder size, the BT.601 limited-range conversions, the one-time switch to multi-slice
// encoding and the repackaging between Annex B and length-prefixed NAL units.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/image.hpp"

class ISVCEncoder;
class ISVCDecoder;
struct TagEncParamExt;

namespace vx_capture::video {

// One encoded frame: its NAL units, each preceded by its length as 4 bytes big-endian.
struct EncodedSample {
  std::vector<std::uint8_t> data;
  bool is_key = false;
};

// A decoded picture as the decoder hands it out: I420 planes with their row strides. It points
// into the decoder and is valid only until the next call into it.
struct DecodedPicture {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  std::size_t y_stride = 0;
  std::size_t uv_stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

namespace h264 {

// What the encoder derives from its size, frame rate and the machine's processor count.
struct EncoderSettings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 1;           // 1 ... 120
  std::int32_t bitrate = 0;        // bits per second, 500,000 ... 40,000,000
  bool large = false;              // more than 2,400,000 pixels
  bool camera = false;             // coded as camera video: large, or live at many pixels a second
  bool multi_slice = false;        // switch to several slices after the first frame
  std::uint16_t slice_count = 1;   // 1 ... 16
  std::uint16_t thread_count = 1;  // encoding threads after the switch, 1 ... 4
  // Live camera coding at low complexity without background detection, adaptive quantisation
  // and scene-change detection. The encoder's instructions on one thread for moving 1080p
  // frames: medium complexity takes 41% more, scene-change or background detection 1.7% more
  // each (and run before the slices start); adaptive quantisation changed no byte at low
  // complexity. Sixteen slices take 9% more than four on one thread, and keep four busy.
  bool low_cost = false;
  // The library may move slice borders by the threads' timing: live only, as the bytes then
  // differ from run to run.
  bool balance_slices = false;
};

// A recording must keep up with the screen; a file made from frames (a trimmed export, a video
// from pictures) may take its time and keeps the coding for screen content below the size rule.
enum class EncoderPace { file, live };

EncoderSettings encoder_settings(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                 unsigned processors, EncoderPace pace);

// Overwrites the fields of OpenH264's default record that the encoder sets.
void apply_settings(TagEncParamExt& params, const EncoderSettings& settings);

// The frame itself when it has the size already, else a width × height copy: scaled down with
// a triangle filter when larger, then padded at the right and bottom by repeating the last
// column and row. An empty frame is refused.
vx::Result<vx_core::RgbaImage> fit_frame(const vx_core::RgbaImage& frame, std::uint32_t width,
                                         std::uint32_t height);

// Converts an RGBA image of even width and height to I420 (BT.601, limited range, integer
// arithmetic, chroma from the rounded mean of each 2 × 2 block). `yuv` holds
// width × height × 3 / 2 bytes.
void rgba_to_i420(const vx_core::RgbaImage& image, std::span<std::uint8_t> yuv);
// The same from rows of the X server's B,G,R,X pixels, `stride` bytes apart: the bytes
// rgba_to_i420 gives for the same pixels in RGBA. The fourth byte is never read.
void bgrx_to_i420(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                  std::uint32_t height, std::span<std::uint8_t> yuv);

// fit_frame to width × height, then rgba_to_i420 into `yuv` of width × height × 3 / 2 bytes.
vx::Status frame_to_i420(const vx_core::RgbaImage& frame, std::uint32_t width, std::uint32_t height,
                         std::span<std::uint8_t> yuv);

// How rows are converted back to RGBA: one pixel at a time, eight at a time with SSE2, or
// with AVX2. All give the same bytes.
enum class RowKernel : std::uint8_t { plain, sse2, avx2 };

// The fastest kernel this processor runs.
RowKernel best_row_kernel();

// Converts a decoded picture back to RGBA with the inverse BT.601 limited-range matrix in
// 32-bit floats, truncating each channel; alpha is 255.
vx::Result<vx_core::RgbaImage> picture_to_rgba(const DecodedPicture& picture);
// The same with `kernel`, or the fastest one below it that this processor runs.
vx::Result<vx_core::RgbaImage> picture_to_rgba(const DecodedPicture& picture, RowKernel kernel);
// The same, writing the same bytes into `copy` too, band by band while they are in cache;
// `copy` is given the picture's size first and keeps its storage when it has that size.
vx::Result<vx_core::RgbaImage> picture_to_rgba(const DecodedPicture& picture,
                                               vx_core::RgbaImage& copy);
// Whether picture_to_rgba can convert the picture: its errors, without converting.
vx::Status check_picture(const DecodedPicture& picture);

// Cuts an Annex B byte stream into NAL units and packs the picture units into a sample. The
// first SPS and PPS seen are kept in `sps` and `pps` (when these are still empty); parameter
// sets and access unit delimiters never enter the sample. Nothing comes back when the stream
// holds no slice.
std::optional<EncodedSample> annexb_to_sample(std::span<const std::uint8_t> stream,
                                              std::vector<std::uint8_t>& sps,
                                              std::vector<std::uint8_t>& pps);

// The name of the profile a sequence parameter set (its NAL unit, header byte first) declares
// when the decoder cannot decode it: the profiles beyond 8-bit 4:2:0 (High 10, High 4:2:2,
// High 4:4:4 Predictive, CAVLC 4:4:4 Intra). None for the others and for a set too short to say.
std::optional<std::string_view> unsupported_profile(std::span<const std::uint8_t> sps);

// Whether a length-prefixed sample holds an IDR slice (NAL type 5), after which a decoder's
// output no longer depends on what it decoded before. A sample cut short holds none.
bool holds_idr_slice(std::span<const std::uint8_t> sample, unsigned nal_length_size);

// Appends the NAL units of a length-prefixed sample (lengths of `nal_length_size` bytes, 1 to
// 4) to `out`, each behind a 4-byte start code. Trailing bytes shorter than a length are
// ignored; a length running past the sample is an error.
vx::Status avcc_to_annexb(std::span<const std::uint8_t> sample, unsigned nal_length_size,
                          std::vector<std::uint8_t>& out);

}  // namespace h264

class H264Encoder {
 public:
  // Both sides even and non-zero; fps 0 counts as 1 and is capped at 120. OpenH264 itself is
  // initialised at the first encode.
  static vx::Result<H264Encoder> create(std::uint32_t width, std::uint32_t height,
                                        std::uint32_t fps,
                                        h264::EncoderPace pace = h264::EncoderPace::file);

  H264Encoder(H264Encoder&&) noexcept;
  H264Encoder& operator=(H264Encoder&&) noexcept;
  ~H264Encoder();

  // Fits and encodes one frame; `timestamp_ms` is its presentation time. Nothing comes back
  // when the library produced no picture for the frame. A picture that overflows the library's
  // buffers (detailed content at a low QP) is coded again on a new encoder as an IDR picture;
  // one that fails there too is an error, and the next frame gets a new encoder.
  vx::Result<std::optional<EncodedSample>> encode(const vx_core::RgbaImage& frame,
                                                  std::uint64_t timestamp_ms);
  // The two halves of encode, for a caller that converts the next frame while this one is
  // encoded: fitting and converting a frame into an I420 buffer of i420_size() bytes, and
  // encoding such a buffer. convert reads only the encoder's size, so it may run on another
  // thread during encode_i420.
  std::size_t i420_size() const { return yuv_.size(); }
  vx::Status convert(const vx_core::RgbaImage& frame, std::span<std::uint8_t> yuv) const;
  vx::Result<std::optional<EncodedSample>> encode_i420(std::span<const std::uint8_t> yuv,
                                                       std::uint64_t timestamp_ms);
  // Makes the next encoded frame an IDR picture.
  void force_intra_frame();
  // Does the library's start-up ahead of the first frame: initialises it (once), on its slices
  // and threads when several slices are due. Given an I420 picture of i420_size() bytes (the
  // screen as the recording starts) before any frame is coded, it codes that picture twice and
  // drops both: a new encoder's first two pictures take several times as long as later ones,
  // and content like the frames to come sets the rate control's QP where they need it (a blank
  // picture would let it fall so low that the first frames overflow). The first frame is an
  // IDR picture either way, and the parameter sets are those of the frames.
  vx::Status warm_up(std::span<const std::uint8_t> picture = {});

  // The first parameter sets the encoder produced; empty until then, never changed after that.
  std::span<const std::uint8_t> sps() const { return sps_; }
  std::span<const std::uint8_t> pps() const { return pps_; }

  std::uint32_t width() const { return settings_.width; }
  std::uint32_t height() const { return settings_.height; }
  const h264::EncoderSettings& settings() const { return settings_; }
  // Whether the multi-slice switch is still to come (it is tried after the first good frame).
  bool multi_slice_pending() const { return multi_slice_pending_; }

 private:
  struct EncoderDeleter {
    void operator()(ISVCEncoder* encoder) const;
  };
  using EncoderPtr = std::unique_ptr<ISVCEncoder, EncoderDeleter>;

  H264Encoder(EncoderPtr encoder, h264::EncoderSettings settings);
  vx::Status initialise(bool on_slices);
  // Replaces the library's encoder, which ends itself when a picture overflows its buffers, by
  // a new one with the same settings.
  vx::Status restart();
  vx::Status check_i420(std::size_t size) const;
  void enable_multi_slice();

  EncoderPtr encoder_;
  h264::EncoderSettings settings_;
  std::vector<std::uint8_t> yuv_;
  std::vector<std::uint8_t> stream_;
  std::vector<std::uint8_t> sps_;
  std::vector<std::uint8_t> pps_;
  bool initialised_ = false;
  bool multi_slice_pending_ = false;
  bool on_slices_ = false;
  bool broken_ = false;
};

class H264Decoder {
 public:
  static vx::Result<H264Decoder> create();

  H264Decoder(H264Decoder&&) noexcept = default;
  H264Decoder& operator=(H264Decoder&&) noexcept = default;
  ~H264Decoder() = default;

  // Feeds one Annex B access unit; gives the picture the decoder has ready, if any. Pictures
  // still buffered in the decoder come out only through flush.
  vx::Result<std::optional<DecodedPicture>> decode(std::span<const std::uint8_t> annexb);
  // Drains the pictures the decoder still holds, converted to RGBA in output order.
  vx::Result<std::vector<vx_core::RgbaImage>> flush();

 private:
  struct DecoderDeleter {
    void operator()(ISVCDecoder* decoder) const;
  };
  using DecoderPtr = std::unique_ptr<ISVCDecoder, DecoderDeleter>;

  explicit H264Decoder(DecoderPtr decoder) : decoder_(std::move(decoder)) {}

  DecoderPtr decoder_;
};

}  // namespace vx_capture::video
