#pragma once
// Turning what a session's threads produced into the finished file: failed and empty audio
// tracks dropped, the microphone denoised, two tracks mixed, the audio muxed as AAC by the
// outside encoder or else stored as 16-bit PCM in a QuickTime ".mov" file, and the MP4
// finished. Every temporary file of the recording is gone afterwards.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "capture/video/audio_track.hpp"
#include "capture/video/recorder/loops.hpp"
#include "capture/video/recorder/state.hpp"

namespace vx_capture::video::recorder {

// How one audio capture ended; absent when the session had no such capture.
using AudioOutcome = std::optional<vx::Result<audio::AudioResult>>;

struct FinishInput {
  // The encoder thread's result as the session join gave it.
  vx::Result<EncoderOutput> joined;
  AudioOutcome microphone;
  AudioOutcome system_audio;
  // The capture thread's fatal error, if it stored one.
  std::optional<std::string> last_error;
  std::filesystem::path output;
  std::uint32_t fps = 30;
  bool reduce_noise = false;
};

// Payloads above this size are finished in place instead of copied.
inline constexpr std::uint64_t kInPlacePayloadBytes = 536'870'912;

vx::Result<RecordingResult> finish_recording(FinishInput input);

}  // namespace vx_capture::video::recorder
