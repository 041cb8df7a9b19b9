/*
 * Finishes a recording from the encoder's output and the outcome of each audio capture. The
 * captures are reduced to at most one audio file, which ffmpeg muxes with a temporary video file,
 * or which is stored as PCM when ffmpeg is absent or fails. Either success returns early;
 * otherwise control falls through to a video-only finish. Audio trouble therefore costs the sound
 * but not the picture, while a failed join or a failed final write is returned as an error. The
 * same writer may be finished more than once along the way, so the call that consumes it comes
 * last.
 */
#include "capture/video/recorder/finish.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/num.hpp"
#include "capture/video/denoise.hpp"
#include "capture/video/hevc.hpp"
#include "capture/video/mp4.hpp"
#include "capture/video/recorder/mix.hpp"

namespace vx_capture::video::recorder {

namespace {

void remove_file(const std::filesystem::path& path) {
  // The error_code overload does not throw for file system errors, and a file that does not exist
  // is not an error, so paths that were perhaps not written can be passed.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) vx::log::debug(kLogTarget, "could not delete {}: {}", path.string(), ec.message());
}

// The usable track of one capture, or nothing after logging why there is none.
std::optional<Track> usable_track(std::string name, AudioOutcome outcome, bool denoise) {
  // Two layers are peeled off: an empty optional means the session had no such capture and is not
  // worth a warning, while a failed Result is one that went wrong.
  if (!outcome) return std::nullopt;
  if (!*outcome) {
    vx::log::warn(kLogTarget, "{} recording failed: {}", name, outcome->error());
    return std::nullopt;
  }
  audio::AudioResult& result = **outcome;
  if (result.frames == 0) {
    remove_file(result.path);
    vx::log::warn(kLogTarget, "{} delivered no audio", name);
    return std::nullopt;
  }
  if (denoise) {
    // A failed noise reduction only warns; the track is still used.
    if (auto status = denoise::denoise_wav(result.path); !status)
      vx::log::warn(kLogTarget, "noise reduction failed: {}", status.error());
  }
  return Track{std::move(name), std::move(result.path), result.frames, result.sample_rate,
               result.channels};
}

// Stores the audio file as PCM cut or padded to `frames_limit` frames and finishes the
// QuickTime file.
vx::Status store_pcm(Mp4Writer& writer, const std::filesystem::path& audio, double duration_seconds,
                     const std::filesystem::path& mov) {
  auto opened = WavSource::open(audio);
  if (!opened)
    return vx::fail(
        std::move(opened).error().add_context(fmt::format("opening {}", audio.string())));
  WavSource source = std::move(*opened);
  const std::uint16_t channels = source.channels();
  // The video sets the length. For 10.5 s at 48000 Hz the limit is 504000 frames, or 1008000
  // samples in stereo.
  const std::uint64_t frames_limit =
      vx::sat_round<std::uint64_t>(duration_seconds * double(source.sample_rate()));
  // Saturates instead of wrapping when the product would overflow; the max also keeps a channel
  // count of 0 from dividing by zero.
  const std::uint64_t total = frames_limit > UINT64_MAX / std::max<std::uint16_t>(channels, 1)
                                  ? UINT64_MAX
                                  : frames_limit * std::max<std::uint16_t>(channels, 1);
  std::uint64_t given = 0;
  bool file_ended = false;
  mp4::PcmSource samples = [&](std::span<std::int16_t> out) -> vx::Result<std::size_t> {
    // Cut to what is still owed, so once `given` reaches `total` the span is empty and the source
    // returns 0.
    out = out.first(std::size_t(std::min<std::uint64_t>(out.size(), total - given)));
    std::size_t filled = 0;
    if (!file_ended) {
      filled = VX_TRY(source.read(out));
      // A short read marks the end of the file, and from then on only zeros are given. With
      // 1000000 samples in the file and 1008000 owed, the last 8000 are silence.
      file_ended = filled < out.size();
    }
    std::fill(out.begin() + std::ptrdiff_t(filled), out.end(), std::int16_t{0});
    given += out.size();
    return out.size();
  };
  // The source refers to locals of this function, so the writer has to be finished before it
  // returns.
  VX_TRY(writer.add_pcm_audio(source.sample_rate(), channels, std::move(samples)));
  return writer.finish(mov, true);
}

}  // namespace

vx::Result<RecordingResult> finish_recording(FinishInput input) {
  if (!input.joined) {
    // Without video the audio files are useless; a capture that itself failed has no path to
    // remove.
    for (AudioOutcome* outcome : {&input.microphone, &input.system_audio})
      if (*outcome && **outcome) remove_file((**outcome)->path);
    vx::Error error = std::move(input.joined).error();
    if (input.last_error) error.add_context(std::move(*input.last_error));
    return vx::fail(std::move(error));
  }
  EncoderOutput& encoded = *input.joined;
  Mp4Writer& writer = encoded.writer;
  const Mp4Tables& tables = writer.tables();
  std::uint64_t total = 0;
  for (const Mp4VideoSample& s : tables.video) total += s.duration;
  // Frames left out lengthen the sample before them, so the durations are summed instead of
  // counting frames. With a timescale of 30000, 80 samples totalling 90000 ticks last 3 s, and the
  // rate below becomes about 26.7.
  const double duration_seconds =
      double(total) / double(std::max<std::uint32_t>(tables.timescale, 1));
  const bool quicktime = mp4::is_mov_path(input.output);

  RecordingResult result;
  result.path = input.output;
  result.duration =
      std::chrono::duration_cast<Duration>(std::chrono::duration<double>(duration_seconds));
  result.frames = tables.video.size();
  result.width = encoded.width;
  result.height = encoded.height;
  // A recording of zero length would divide by zero, so it reports the requested rate.
  result.fps =
      duration_seconds > 0 ? float(double(result.frames) / duration_seconds) : float(input.fps);

  std::vector<Track> tracks;
  if (auto microphone = usable_track("microphone", std::move(input.microphone), input.reduce_noise))
    tracks.push_back(std::move(*microphone));
  if (auto system = usable_track("system audio", std::move(input.system_audio), false))
    tracks.push_back(std::move(*system));

  std::optional<std::filesystem::path> audio;
  if (tracks.size() == 1) {
    audio = tracks.front().path;
  } else if (tracks.size() >= 2) {
    const std::filesystem::path mix_path = temp_sibling_path(input.output, "mix.wav");
    auto mixed = mix_tracks(tracks, mix_path);
    // The single tracks go whether or not the mix worked; if it failed, `audio` stays empty and
    // the video is saved alone.
    for (const Track& t : tracks) remove_file(t.path);
    if (mixed) {
      audio = mixed->path;
    } else {
      // A partly written mix is of no use.
      remove_file(mix_path);
      vx::log::warn(kLogTarget, "could not mix audio tracks: {}", mixed.error());
    }
  }

  if (audio) {
    bool stored = false;
    if (auto encoder = ffmpeg::find()) {
      std::filesystem::path video = temp_sibling_path(input.output, "video.mp4");
      if (auto written = writer.finish(video, false); !written) {
        remove_file(*audio);
        vx::log::warn(kLogTarget, "could not add audio, saving video only: {}", written.error());
        // Emptying `audio` also skips the PCM attempt below, leaving the video-only finish.
        audio.reset();
      } else {
        auto muxed = ffmpeg::run(*encoder, ffmpeg::mux_audio_args(video, *audio, input.output));
        remove_file(video);
        if (muxed) {
          remove_file(*audio);
          result.has_audio = true;
          stored = true;
        } else {
          vx::log::warn(kLogTarget, "ffmpeg audio mux failed, storing PCM audio instead: {}",
                        muxed.error());
          // Removes what ffmpeg may have partly written, which would otherwise stay beside the
          // ".mov" file.
          remove_file(input.output);
        }
      }
    }
    if (audio && !stored) {
      // An output of "clip.mp4" becomes "clip.mov", so on success result.path differs from the
      // requested path.
      std::filesystem::path mov = std::filesystem::path(input.output).replace_extension("mov");
      auto pcm = store_pcm(writer, *audio, duration_seconds, mov);
      remove_file(*audio);
      if (pcm) {
        result.has_audio = true;
        result.path = mov;
      } else {
        vx::log::warn(kLogTarget, "could not add audio, saving video only: {}", pcm.error());
        // The PCM source refers to locals of store_pcm, which has returned, so the track must be
        // gone before the writer is finished again below.
        writer.clear_audio();
      }
    }
    if (result.has_audio) return result;
  }

  // finish_in_place takes the writer as an rvalue, so nothing may use it afterwards. A payload of
  // exactly the limit still takes the other branch.
  if (writer.payload_size() > kInPlacePayloadBytes)
    VX_TRY_VOID(std::move(writer).finish_in_place(input.output, quicktime));
  else
    VX_TRY_VOID(writer.finish(input.output, quicktime));
  return result;
}

}  // namespace vx_capture::video::recorder
