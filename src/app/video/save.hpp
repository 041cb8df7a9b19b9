#pragma once
// Writing an edited recording out of the video view: the MP4 of its kept ranges (H.264, or
// H.265 through the outside encoder) and an animated GIF of the whole recording or of the
// selection, each on a worker that reports one `ExportDone` result.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services.hpp"
#include "app/tabs.hpp"
#include "app/workers/result.hpp"
#include "app/workers/spawn.hpp"
#include "base/channel.hpp"
#include "capture/video/edit.hpp"
#include "settings/settings.hpp"

namespace vantelorix::video {

struct CodecChoice {
  std::string_view label;
  bool hevc = false;
};
std::array<CodecChoice, 2> codec_choices();

// Whether the outside encoder offers HEVC; asked once per process on a thread of its own, so
// the first frames answer false until the answer is known.
bool hevc_known_available();

// The text after the last "." of the file name, unless that dot leads the name or the name is
// ".." (or the text is not UTF-8); otherwise "mp4".
std::string extension_of(const std::filesystem::path& path);
// The ranges between the cuts, up to `duration`; none without cuts.
std::optional<std::vector<vx_capture::video::KeptRange>> kept_ranges(const CutList& cuts,
                                                                     float duration);
// A time of the video view as a duration, to the nearest nanosecond.
std::chrono::nanoseconds to_duration(float seconds);

struct SaveJob {
  std::filesystem::path input, output;
  std::optional<std::vector<vx_capture::video::KeptRange>> kept;
  bool hevc = false;
};
// Writes the job's output; H.265 with ranges goes through a temporary file beside the output,
// unique to this save and removed afterwards.
vx::Status run_save(const SaveJob& job);
// Creates that temporary file, ".vx-save-<pid>-<n>.<ext>", exclusively.
vx::Result<std::filesystem::path> create_save_temp(const std::filesystem::path& output);

// The GIF's frames: when each is taken and how long it shows, in hundredths of a second.
struct GifFrame {
  std::chrono::nanoseconds at{0};
  std::uint16_t delay = 0;
};
// From `start` to `end` at `fps` (0 counts as 1, at most 50); fails with "empty GIF range"
// unless start is before end.
vx::Result<std::vector<GifFrame>> gif_schedule(std::chrono::nanoseconds start,
                                               std::chrono::nanoseconds end, std::uint32_t fps);
// The GIF's size: `max_width` wide when that is given, not 0 and narrower than the video.
std::pair<std::uint32_t, std::uint32_t> gif_size(std::uint32_t width, std::uint32_t height,
                                                 std::optional<std::uint32_t> max_width);
// "clip.mp4" → "clip.gif": trailing ".mp4", then trailing ".mov", taken off.
std::string gif_name(std::string title);

struct GifJob {
  std::filesystem::path input, output;
  std::optional<std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>> range;
  std::uint32_t max_width = 800;
  std::uint32_t fps = 12;
  bool loop = true, dither = true;
};
vx::Status run_gif_export(const GifJob& job);

// Sends the `ExportDone` of a finished job: the output on success, else the error's whole
// chain; then wakes the UI.
void send_export_done(const vx::Status& status, const std::filesystem::path& output,
                      const vx::Sender<workers::WorkerResult>& tx,
                      const std::function<void()>& wake);
// The worker bodies: run the job, then `send_export_done`.
void video_save_worker(SaveJob job, vx::Sender<workers::WorkerResult> tx,
                       std::function<void()> wake);
void gif_export_worker(GifJob job, vx::Sender<workers::WorkerResult> tx,
                       std::function<void()> wake);

// What the save and GIF requests use of the application.
struct SaveContext {
  services::FileDialogs& dialogs;
  workers::Jobs& jobs;
  const vx::Sender<workers::WorkerResult>& worker_tx;
  const std::function<void()>& wake;
  const settings::Settings& settings;
  std::function<void(std::string)> toast;  // a job that cannot start is told
};

// The Create GIF window while the tab asks for it.
void gif_window(const SaveContext& ctx, VideoTab& tab);
// The save asked for by the save button (or Save / Save As): the dialog, then the worker.
void save_request(const SaveContext& ctx, VideoTab& tab);

}  // namespace vantelorix::video
