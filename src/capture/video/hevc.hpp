#pragma once
// The optional outside encoder (an ffmpeg-compatible program): finding it, probing its HEVC
// encoders, running it, the argument lists for muxing AAC audio and for re-encoding a
// recording to H.265/HEVC with the first encoder that works.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vx_capture::video::ffmpeg {

inline constexpr std::string_view kExecutableName = "ffmpeg";
inline constexpr std::string_view kNoFfmpegVariable = "VX_CAPTURE_NO_FFMPEG";
inline constexpr std::string_view kFfmpegVariable = "VX_CAPTURE_FFMPEG";
// Searched after the PATH entries, in this order.
inline constexpr std::string_view kFixedFolders[] = {"/opt/homebrew/bin", "/usr/local/bin",
                                                     "/opt/local/bin", "/usr/bin"};
// Put before the caller's arguments by `run`.
inline constexpr std::string_view kLeadingArgs[] = {"-y", "-hide_banner", "-nostdin", "-loglevel",
                                                    "error"};

// The executable to use now: none when VX_CAPTURE_NO_FFMPEG is set to anything but "" or "0";
// the file VX_CAPTURE_FFMPEG names when that is set (none unless it is a regular file);
// otherwise the result of the search, which runs once per process.
std::optional<std::filesystem::path> find();

// The search over the PATH value (or no entries when it is unset) and then the fixed folders.
std::optional<std::filesystem::path> search_path(std::optional<std::string_view> path_value);

// The names of the HEVC encoder table that `executable -hide_banner -encoders` lists, in table
// order; empty when the program cannot be started.
std::vector<std::string> list_encoders(const std::filesystem::path& executable);

// The table names the first executable probed in this process offers; the probe runs once.
std::vector<std::string> available_hevc_encoders(const std::filesystem::path& executable);

// Runs the executable with the leading arguments and then `args`, waits for it and turns a
// failure into "ffmpeg exited with <status>: <its standard error, trimmed>".
vx::Status run(const std::filesystem::path& executable, std::span<const std::string> args);

// Muxing the (single or mixed) WAV track into the video as AAC, padded or cut to the video.
std::vector<std::string> mux_audio_args(const std::filesystem::path& video,
                                        const std::filesystem::path& audio,
                                        const std::filesystem::path& output);

// What becomes of the audio in a re-encode: copied as it is, or encoded to AAC.
enum class AudioCodec { copy, aac };

// Re-encoding the first video stream with `encoder` and its quality arguments; the audio is
// copied or encoded to AAC at 160 kbit/s.
std::vector<std::string> hevc_args(const std::filesystem::path& input, std::string_view encoder,
                                   std::span<const std::string_view> quality_args,
                                   const std::filesystem::path& output, AudioCodec audio);

// AAC when `input` is a movie with PCM audio and `output` is not a QuickTime file (an MP4 cannot
// hold PCM); otherwise, and for an input that does not parse, copy.
AudioCodec audio_codec_for(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace vx_capture::video::ffmpeg

namespace vx_capture::video::hevc {

struct HevcEncoder {
  std::string_view name;
  std::span<const std::string_view> quality_args;
};

// The encoders in order of preference.
std::span<const HevcEncoder> encoder_table();

// True when an executable is found and it offers at least one encoder of the table.
bool hevc_available();

// Writes `output` as an H.265 re-encode of `input`, audio copied (or encoded to AAC where the
// output cannot hold it, see audio_codec_for), trying the offered encoders
// in table order until one succeeds. Fails with "input and output must differ" when the two
// name the same file (the same path, or the same file through links), before anything runs.
vx::Status transcode(const std::filesystem::path& input, const std::filesystem::path& output);

// As transcode, with the executable and its offered encoder names given.
vx::Status transcode_with(const std::filesystem::path& executable,
                          std::span<const std::string> offered, const std::filesystem::path& input,
                          const std::filesystem::path& output);

}  // namespace vx_capture::video::hevc
