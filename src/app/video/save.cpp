/*
 * Turns the state of a video tab into files. `save_request` and `gif_window` run with the UI, ask
 * for an output path and copy what the export needs into a job for a spawned worker. There
 * `run_save` trims and, if asked, transcodes, while `run_gif_export` decodes, scales and writes
 * one frame for each time in the schedule. Both end in `send_export_done`, so success and failure
 * return through one channel. A worker holds its own job and never the tab, so later edits leave a
 * running export alone.
 */
#include "app/video/save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "app/video/player.hpp"
#include "capture/gif.hpp"
#include "capture/video/hevc.hpp"
#include "capture/video/reader.hpp"
#include "core/image.hpp"
#include "settings/probes.hpp"

namespace vantelorix::video {
namespace {

using std::chrono::nanoseconds;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// The lead byte gives the sequence length, and each byte after it must start with the bits 10. For
// example 0xC3 >> 5 is 6, so one more byte must follow; a sequence running past the end fails.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// Rounds to the nearest integer, halves away from zero, within the type's range.
std::int64_t round_half_away(double v) {
  // NaN is caught first because `clamp` would let it through and casting it to an integer is
  // undefined. The bound 9.0e18 lies just below the largest 64-bit value, about 9.22e18, so the
  // cast fits.
  if (!(v == v)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::round(v), -9.0e18, 9.0e18));
}

}  // namespace

// The labels are string literals and thus end in a zero byte; the codec combo relies on that when
// it passes `label.data()` on as a C string.
std::array<CodecChoice, 2> codec_choices() {
  return {{{"H.264 (most compatible)", false}, {"H.265 / HEVC (about half the size)", true}}};
}

bool hevc_known_available() {
  // 0: not asked, 1: being asked, 2: no, 3: yes.
  static std::atomic<int> state = 0;
  int expected = 0;
  // Only the caller that moves the state from 0 to 1 starts the thread; later calls find 1, 2 or 3
  // and just read it. The UI can therefore ask in every frame without waiting.
  if (state.compare_exchange_strong(expected, 1)) {
    std::thread([] {
      const bool yes = settings::cached_hevc_available(vx_capture::video::hevc::hevc_available);
      state = yes ? 3 : 2;
    }).detach();
  }
  return state.load() == 3;
}

std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".mov" gives "mp4". The name ".."
  // needs its own test because its last dot is at index 1.
  if (dot == std::string::npos || dot == 0 || name == "..") return "mp4";
  std::string ext = name.substr(dot + 1);
  return valid_utf8(ext) ? ext : "mp4";
}

nanoseconds to_duration(float seconds) {
  const double s = std::isfinite(seconds) ? std::max(double(seconds), 0.0) : 0.0;
  // Infinity and NaN have already become 0, and negative times too. Capping at 9.0e9 seconds keeps
  // the product within 9.0e18, the range the rounding keeps as well.
  return nanoseconds(round_half_away(std::min(s, 9.0e9) * double(kNsPerSecond)));
}

// Walks the gaps between cuts with `p` as the end of the last cut, which needs the cuts sorted and
// disjoint, as `merged` leaves them. With cuts 2–4 and 6–7 in 10 s it gives 0–2, 4–6 and 7–10. A
// cut starting at 0 adds no empty range. When everything is cut the result is an empty list, which
// differs from the `nullopt` that stands for no cuts.
std::optional<std::vector<vx_capture::video::KeptRange>> kept_ranges(const CutList& cuts,
                                                                     float duration) {
  if (cuts.empty()) return std::nullopt;
  std::vector<vx_capture::video::KeptRange> out;
  float p = 0.0f;
  for (const auto& [start, end] : cuts) {
    if (p < start) out.push_back({to_duration(p), to_duration(start)});
    p = end;
  }
  if (p < duration) out.push_back({to_duration(p), to_duration(duration)});
  return out;
}

vx::Result<std::filesystem::path> create_save_temp(const std::filesystem::path& output) {
  // Unique per save: several saves may run at once, also into one folder.
  static std::atomic<std::uint64_t> counter = 0;
  // The file goes in the output's own folder and keeps its extension. The process id separates
  // running programs, the counter the saves within one.
  const std::filesystem::path folder = output.parent_path();
  const std::string ext = extension_of(output);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path temp =
        folder / fmt::format(".vx-save-{}-{}.{}", ::getpid(), counter.fetch_add(1), ext);
    // O_EXCL makes the call fail if the name exists, so an existing file is never opened or
    // truncated. Mode 0600 keeps the unfinished recording private to the user.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      // The file stays behind, empty and closed, to hold the name; the caller writes to it by path
      // and has to remove it.
      return temp;
    }
    // Only a taken name is worth another try with the next number. Errors such as a missing folder
    // or denied access would repeat, so they end the search at once.
    if (errno != EEXIST) return vx::fail("creating {}: {}", temp.string(), std::strerror(errno));
  }
  return vx::fail("creating a temporary file in {}: every name is taken", folder.string());
}

vx::Status run_save(const SaveJob& job) {
  // Has to come before any writing: the input is still being read while the output is produced, so
  // writing onto it would destroy the recording.
  if (vx_capture::video::edit::same_file(job.input, job.output))
    return vx::fail("cannot export onto the input file {}; choose another name",
                    job.output.string());
  if (!job.hevc) return vx_capture::video::edit::export_trimmed(job.kept, job.input, job.output);
  // Without cuts there is nothing to trim, so the recording is transcoded directly and no
  // temporary file is made.
  if (!job.kept) return vx_capture::video::hevc::transcode(job.input, job.output);
  const std::filesystem::path temp = VX_TRY(create_save_temp(job.output));
  vx::Status done = vx_capture::video::edit::export_trimmed(job.kept, job.input, temp);
  // Runs only if trimming succeeded, and the removal waits until it has finished reading the
  // temporary file. The removal happens after a failure too, and its own error is dropped so that
  // `done` still reports the export's result.
  if (done) done = vx_capture::video::hevc::transcode(temp, job.output);
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
  return done;
}

// Spaces the frames 1/r s apart and derives each delay from rounded absolute times instead of
// rounding 1/r itself, so rounding errors do not add up. One second at 12 fps puts the boundaries
// at 0, 8, 17 and 25 hundredths, giving delays of 8, 9, 8 and so on, 100 in total. The 128-bit
// products are needed because nanoseconds times the rate can exceed 64 bits.
vx::Result<std::vector<GifFrame>> gif_schedule(nanoseconds start, nanoseconds end,
                                               std::uint32_t fps) {
  if (start >= end) return vx::fail("empty GIF range");
  const std::int64_t r = fps == 0 ? 1 : std::min<std::uint32_t>(fps, 50);
  const std::int64_t span = (end - start).count();
  // n = ceil(span × r / 1 s), in integers.
  const auto n = static_cast<std::int64_t>((static_cast<__int128>(span) * r + kNsPerSecond - 1) /
                                           kNsPerSecond);
  // Hundredths from the start to frame i's time, rounded half away from zero (from i/r s).
  // Hundredths of a second from the start to frame i's time (i / r, the end at most),
  // rounded half away from zero.
  const auto hundredths = [&](std::int64_t i) {
    // The cap at the span shortens the last frame: 0.25 s at 10 fps gives three frames with delays
    // 10, 10 and 5.
    const double seconds = std::min(double(i) / double(r), double(span) / double(kNsPerSecond));
    return round_half_away(100.0 * seconds);
  };
  std::vector<GifFrame> frames;
  frames.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)));
  for (std::int64_t i = 0; i < std::max<std::int64_t>(n, 1); ++i) {
    // A very short last frame can round to 0, as with 0.201 s at 10 fps, where both its boundaries
    // round to 20; it is raised to 1.
    const std::int64_t delay =
        std::clamp<std::int64_t>(hundredths(i + 1) - hundredths(i), 1, 65535);
    // The time rounded up to whole nanoseconds, so that i/r s finds the sample starting then.
    const __int128 offset = (static_cast<__int128>(i) * kNsPerSecond + r - 1) / r;
    frames.push_back({start + nanoseconds(static_cast<std::int64_t>(offset)),
                      static_cast<std::uint16_t>(delay)});
  }
  return frames;
}

std::pair<std::uint32_t, std::uint32_t> gif_size(std::uint32_t width, std::uint32_t height,
                                                 std::optional<std::uint32_t> max_width) {
  // Never enlarges. Past this line `max_width` is at least 1 and below `width`, so the division
  // has a nonzero divisor. For 1920 × 1080 and 800 the height becomes 450; a height that rounds to
  // 0 becomes 1.
  if (!max_width || *max_width == 0 || *max_width >= width) return {width, height};
  const double h = double(*max_width) * double(height) / double(width);
  const std::int64_t rounded = std::clamp<std::int64_t>(round_half_away(h), 0, 4294967295);
  return {*max_width, static_cast<std::uint32_t>(std::max<std::int64_t>(rounded, 1))};
}

// The order of the loops matters: "clip.mov.mp4" becomes "clip.gif", but "clip.mp4.mov" loses only
// ".mov" and becomes "clip.mp4.gif".
std::string gif_name(std::string title) {
  while (title.ends_with(".mp4")) title.resize(title.size() - 4);
  while (title.ends_with(".mov")) title.resize(title.size() - 4);
  return title + ".gif";
}

vx::Status run_gif_export(const GifJob& job) {
  vx_capture::video::VideoReader reader = VX_TRY(vx_capture::video::VideoReader::open(
      job.input, vx_capture::video::VideoReader::export_read_ahead_bytes()));
  const nanoseconds duration = reader.duration();
  nanoseconds s{0}, e = duration;
  if (job.range) std::tie(s, e) = *job.range;
  // A selection comes from float times and may pass the exact duration, so both ends are cut back
  // to it. A range wholly beyond the end becomes empty and fails in `gif_schedule`, before the
  // output is created.
  s = std::min(s, duration);
  e = std::min(e, duration);
  const std::vector<GifFrame> frames = VX_TRY(gif_schedule(s, e, job.fps));
  const auto [w, h] = gif_size(reader.width(), reader.height(), job.max_width);
  vx_capture::gif::GifWriter writer =
      VX_TRY(vx_capture::gif::GifWriter::create(job.output, w, h, job.loop, job.dither));
  for (const GifFrame& frame : frames) {
    vx_core::RgbaImage image = VX_TRY(reader.frame_at(reader.frame_index_at(frame.at)));
    // The writer was created for w × h, so a decoded picture of another size is scaled first.
    if (image.width() != w || image.height() != h)
      image = VX_TRY(vx_core::image::resize(image, w, h, vx_core::image::Filter::lanczos3));
    VX_TRY_VOID(writer.add_frame(image, frame.delay));
  }
  return std::move(writer).finish();
}

void send_export_done(const vx::Status& status, const std::filesystem::path& output,
                      const vx::Sender<workers::WorkerResult>& tx,
                      const std::function<void()>& wake) {
  workers::worker_result::ExportDone result;
  if (status) {
    result.result = output;
  } else {
    result.result = std::unexpected(status.error().display());
  }
  // Sent before the wake, so that the UI finds the result when it runs.
  tx.send(std::move(result));
  if (wake) wake();
}

void video_save_worker(SaveJob job, vx::Sender<workers::WorkerResult> tx,
                       std::function<void()> wake) {
  send_export_done(run_save(job), job.output, tx, wake);
}

void gif_export_worker(GifJob job, vx::Sender<workers::WorkerResult> tx,
                       std::function<void()> wake) {
  send_export_done(run_gif_export(job), job.output, tx, wake);
}

void gif_window(const SaveContext& ctx, VideoTab& tab) {
  if (!tab.gif_open) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::Begin("Create GIF", nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  const std::uint32_t fps_min = 5, fps_max = 30, width_min = 160, width_max = 1920;
  ImGui::SliderScalar("Frames per second", ImGuiDataType_U32, &tab.gif_fps, &fps_min, &fps_max,
                      "%u", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SliderScalar("Max width", ImGuiDataType_U32, &tab.gif_max_width, &width_min, &width_max,
                      "%u", ImGuiSliderFlags_AlwaysClamp);
  ImGui::Checkbox("Loop forever", &tab.gif_loop);
  ImGui::Checkbox("Dither colors", &tab.gif_dither);
  std::optional<std::pair<float, float>> range;
  if (tab.selection)
    range = {{std::fmin(tab.selection->first, tab.selection->second),
              std::fmax(tab.selection->first, tab.selection->second)}};
  const std::string what =
      range ? fmt::format("Exports the selection ({:.1f}s – {:.1f}s)", range->first, range->second)
            : std::string("Exports the whole video (select a section to export part of it)");
  ImGui::TextUnformatted(what.c_str());
  const bool export_clicked = ImGui::Button("Export GIF…");
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel");
  ImGui::End();
  // Acted on only after `End`, which must match `Begin` on each path; returning from inside the
  // window would break ImGui's window stack.
  if (cancel) {
    tab.gif_open = false;
    return;
  }
  if (!export_clicked) return;
  services::SaveFileRequest request;
  request.suggested_name = gif_name(tab.title());
  request.filters = {services::FileFilter{"GIF", {"gif"}}};
  const std::optional<std::filesystem::path> output = ctx.dialogs.save_file(request);
  // Cancelling the file dialog keeps the Create GIF window open with its settings, whereas a job
  // that cannot start is told in a toast and closes it.
  if (!output) return;
  GifJob job{tab.path,    *output,      std::nullopt,  tab.gif_max_width,
             tab.gif_fps, tab.gif_loop, tab.gif_dither};
  if (range) job.range = {{to_duration(range->first), to_duration(range->second)}};
  if (vx::Status started =
          ctx.jobs.spawn("vx-gif-export", [job = std::move(job), tx = ctx.worker_tx,
                                           wake = ctx.wake] { gif_export_worker(job, tx, wake); });
      !started) {
    ctx.toast(fmt::format("Export failed: {}", started.error().display()));
  }
  tab.gif_open = false;
}

void save_request(const SaveContext& ctx, VideoTab& tab) {
  // Takes the request and clears it in one step, so a cancelled dialog is not opened again in the
  // next frame.
  if (!std::exchange(tab.save_requested, false)) return;
  const std::string ext = extension_of(tab.path);
  services::SaveFileRequest request;
  request.suggested_name = "Recording." + ext;
  request.filters = {services::FileFilter{"Video", {ext}}};
  const std::optional<std::filesystem::path> output = ctx.dialogs.save_file(request);
  if (!output) return;
  const float d = tab.reader ? duration(tab) : 0.0f;
  // H.265 needs both the setting and a positive answer from the encoder; while that answer is
  // pending the job is saved without transcoding.
  SaveJob job{tab.path, *output, kept_ranges(tab.cuts, d),
              ctx.settings.video_hevc && hevc_known_available()};
  if (vx::Status started =
          ctx.jobs.spawn("vx-video-save", [job = std::move(job), tx = ctx.worker_tx,
                                           wake = ctx.wake] { video_save_worker(job, tx, wake); });
      !started) {
    ctx.toast(fmt::format("Export failed: {}", started.error().display()));
  }
}

}  // namespace vantelorix::video
