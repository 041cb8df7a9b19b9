/*
 * Writes converted sample blocks to a WAV file while counting frames for the final result. After
 * create, blocks go through write_received while the stream runs and write_drained once it has
 * stopped, and finish then closes the file and hands the count over. Both write paths add to the
 * same frame counter, but only the first successful write_received uses up the lead-in.
 */
#include "capture/video/audio_track.hpp"

#include <string>

#include "capture/video/audio_samples.hpp"

namespace vx_capture::video::audio {

vx::Result<TrackWriter> TrackWriter::create(const std::filesystem::path& path,
                                            std::uint16_t channels, std::uint32_t sample_rate) {
  auto writer =
      vx::context(wav::Writer::create(path, channels, sample_rate), "creating {}", path.string());
  if (!writer) return vx::fail(std::move(writer).error());
  return TrackWriter(std::move(*writer), AudioResult{path, 0, sample_rate, channels});
}

vx::Status TrackWriter::write_received(std::span<const std::int16_t> block,
                                       const std::function<LeadInClock()>& clock) {
  if (first_) {
    const LeadInClock now = clock();
    const std::uint64_t lead = lead_in_frames(now.elapsed_seconds, block.size(), result_.channels,
                                              result_.sample_rate, now.paused);
    // Silence is written in samples but counted in frames, hence the multiplication here and not
    // below.
    VX_TRY_VOID(writer_.write_silence(lead * result_.channels));
    frames_ += lead;
  }
  VX_TRY_VOID(writer_.write(block));
  frames_ += block.size() / result_.channels;
  // Cleared only after both writes succeed, so a failed call leaves the lead-in still due.
  first_ = false;
  return {};
}

vx::Status TrackWriter::write_drained(std::span<const std::int16_t> block) {
  VX_TRY_VOID(writer_.write(block));
  frames_ += block.size() / result_.channels;
  return {};
}

vx::Result<AudioResult> TrackWriter::finish() && {
  VX_TRY_VOID(vx::context(writer_.finalize(), std::string("finalizing WAV")));
  result_.frames = frames_;
  return std::move(result_);
}

}  // namespace vx_capture::video::audio
