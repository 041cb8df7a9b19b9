/*
 * Turns commands into background jobs. A starter gathers its input on the calling thread, moves it
 * with a copy of the worker sender into a lambda, and passes that to launch, which puts it on
 * app.jobs; the lambda sends one result back through the channel. Grab Text and the text analysis
 * first go through require_ocr_models, which parks the command in a dialog when the models are
 * missing. The repeated capture starts no job here and goes to the capture runner.
 */
#include "app/workers/start.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/app.hpp"
#include "app/util.hpp"
#include "app/workers/model_download.hpp"
#include "app/workers/recognition.hpp"
#include "app/workers/results.hpp"
#include "base/log.hpp"
#include "capture/video/reader.hpp"
#include "capture/video/webcam.hpp"
#include "ocr/models.hpp"

namespace vantelorix::workers {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app_actions";

// Starts the job; a thread the system refuses ends the job at once with a toast, and the
// status line it would have shown is taken back.
void launch(App& app, std::string_view name, std::function<void()> body) {
  if (vx::Status started = app.jobs.spawn(name, std::move(body)); !started) {
    vx::log::error(kLogTarget, "{}", started.error());
    // Starters set their status text before calling launch. Set afterwards, it would outlive a
    // failed start, since no result would come to clear it.
    app.status_line.clear();
    app.toast(started.error().display());
  }
}

bool models_ready() {
  return vx_ocr::models::models_present(vx_ocr::models::models_dir());
}

// The command to remember while the models are missing. Edit Text comes back as the choice of its
// tool, not as an analysis. The last branch takes every other kind, so a new kind needs a branch
// of its own or it will select that tool too.
Action pending_of(const TextJobKind& kind) {
  return std::visit(
      [](const auto& k) -> Action {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, text_job::SmartRedact>) {
          return action::SmartRedact{};
        } else if constexpr (std::is_same_v<T, text_job::AutoSimplify>) {
          return action::AutoSimplify{};
        } else {
          return action::SelectTool{vx_core::Tool::edit_text};
        }
      },
      kind);
}

}  // namespace

// On false the caller must stop: the action has moved into the dialog. The folder is asked again
// on each call, and no answer is kept here.
bool require_ocr_models(App& app, Action pending) {
  if (models_ready()) return true;
  vx::log::info(kLogTarget, "the text recognition models are missing in {}",
                vx_ocr::models::models_dir().string());
  app.modal = dialogs::modal::TextRecognitionSetup{false, std::move(pending), std::nullopt};
  return false;
}

std::optional<vx_core::PixelRect> grab_region(vx_core::Rect region, std::uint32_t width,
                                              std::uint32_t height) {
  // A negative width or height means a drag to the left or upwards, so the smaller end becomes the
  // left or top edge. With x = 10.5 and w = -5.25, left is 5.25 and right is 10.5.
  const double left = std::fmin(region.x, region.x + region.w);
  const double right = left + std::fabs(static_cast<double>(region.w));
  const double top = std::fmin(region.y, region.y + region.h);
  const double bottom = top + std::fabs(static_cast<double>(region.h));
  // fmin ignores a NaN operand, so a NaN width leaves left finite and shows only in right; hence
  // all four edges are tested.
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
      !std::isfinite(bottom))
    return std::nullopt;
  // Rounding outwards keeps partly covered pixels: 5.25 to 10.5 gives x0 = 5 and x1 = 11, six
  // columns. Clipping comes before the integer casts, so a far-off edge is cut to the image while
  // still a double.
  const double x0 = std::fmax(0.0, std::floor(left));
  const double x1 = std::fmin(static_cast<double>(width), std::ceil(right));
  const double y0 = std::fmax(0.0, std::floor(top));
  const double y1 = std::fmin(static_cast<double>(height), std::ceil(bottom));
  // A region wholly outside the image ends up with its edges equal or crossed; without this test
  // the unsigned width would come from a negative number.
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return vx_core::PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                            static_cast<std::uint32_t>(x1 - x0),
                            static_cast<std::uint32_t>(y1 - y0)};
}

void grab_text(App& app, std::optional<vx_core::Rect> region) {
  if (!require_ocr_models(app, action::GrabText{})) return;
  editor::EditorTab* tab = app.active_editor();
  if (tab == nullptr) return;
  // An explicit region wins over the selection, and an empty selection counts as none. Only the
  // selection's bounding box is used, not its shape.
  if (!region && tab->pixel_selection && !tab->pixel_selection->empty()) {
    const vx_core::SelectionBounds& b = tab->pixel_selection->bounds();
    region = vx_core::Rect{static_cast<float>(b.x), static_cast<float>(b.y),
                           static_cast<float>(b.w), static_cast<float>(b.h)};
  }
  TextSource source{drawing_of(tab->document), std::nullopt};
  if (region)
    source.crop = grab_region(*region, tab->document.base.width(), tab->document.base.height());
  start_grab_text(app, GrabTextJob{std::move(source), "Grab Text", false});
}

void start_grab_text(App& app, vx_core::RgbaImage image, std::string title, bool copy) {
  if (!models_ready()) {
    // The remembered action is a plain Grab Text, so title and copy are not carried over to the
    // later run.
    app.add_capture(vx_core::Document::create(std::move(image)), true);
    require_ocr_models(app, action::GrabText{});
    return;
  }
  start_grab_text(app, GrabTextJob{{std::move(image), std::nullopt}, std::move(title), copy});
}

void start_grab_text(App& app, GrabTextJob job) {
  app.status_line = "Recognizing text\u2026";
  // launch takes a std::function, so everything captured must be copyable. The job is moved in and
  // belongs to the lambda, out of reach of later edits to the tab.
  launch(app, "vx-grab-text",
         [tx = app.worker_tx, job = std::move(job)] { tx.send(grab_text(job, recognize_shared)); });
}

void start_text_analysis(App& app, TextJobKind kind) {
  if (!require_ocr_models(app, pending_of(kind))) return;
  editor::EditorTab* tab = app.active_editor();
  if (tab == nullptr) return;
  app.status_line = "Analyzing text\u2026";
  // The tab goes along as its key, not as a pointer: it may be closed or moved in the list before
  // the result arrives.
  TextAnalysisJob job{{drawing_of(tab->document), std::nullopt}, std::move(kind), tab->key};
  launch(app, "vx-text-analysis", [tx = app.worker_tx, job = std::move(job)] {
    tx.send(analyse_text(job, recognize_shared));
  });
}

void start_batch_convert(App& app, BatchConvertJob job) {
  // Replaces any quality the caller has put in the job.
  job.jpeg_quality = app.settings.jpeg_quality;
  app.status_line = fmt::format("Converting {} files\u2026", job.files.size());
  launch(app, "vx-batch-convert",
         [tx = app.worker_tx, job = std::move(job)] { tx.send(batch_convert(job)); });
}

void start_video_from_images(App& app, VideoFromImagesJob job) {
  // The path is made before the status line is set, so a failure here shows its toast and leaves
  // the line alone.
  vx::Result<std::filesystem::path> output = util::temp_file("mp4");
  if (!output) {
    app.toast(fmt::format("Video failed: {}", output.error().display()));
    return;
  }
  app.status_line = "Creating video\u2026";
  launch(app, "vx-video-images", [tx = app.worker_tx, job = std::move(job), out = *output] {
    tx.send(video_from_images(job, out));
  });
}

void start_webcam_photo(App& app, std::uint32_t camera) {
  app.toast("Taking a webcam photo\u2026");
  vx::log::debug(kLogTarget, "webcam photo from camera {}", camera);
  launch(app, "vx-webcam-photo", [tx = app.worker_tx, camera] {
    worker_result::WebcamPhoto result;
    vx::Result<vx_core::RgbaImage> photo = vx_capture::video::webcam::take_picture(camera);
    if (photo) {
      result.photo = std::move(*photo);
    } else {
      // A failure is sent as text in the same result type, so the UI thread hears of both
      // outcomes.
      result.photo = std::unexpected(photo.error().display());
    }
    tx.send(std::move(result));
  });
}

void start_copy_video_frame(App& app, std::filesystem::path path, std::uint64_t index) {
  launch(app, "vx-copy-frame", [tx = app.worker_tx, path = std::move(path), index] {
    worker_result::VideoFrame result;
    // A reader of the job's own, decoding nothing ahead: one frame is wanted.
    const auto decode = [&]() -> vx::Result<vx_core::RgbaImage> {
      vx_capture::video::VideoReader reader = VX_TRY(vx_capture::video::VideoReader::open(path, 0));
      return reader.frame_at(index);
    };
    vx::Result<vx_core::RgbaImage> frame = decode();
    if (frame) {
      result.frame = std::move(*frame);
    } else {
      result.frame = std::unexpected(frame.error().display());
    }
    tx.send(std::move(result));
  });
}

void start_repeated_capture(App& app, settings::CapturePreset preset) {
  // Straight to the runner: a repeat neither re-arms the series nor becomes the last preset.
  capture::request_capture(app.capture, std::move(preset), app.settings);
}

void start_model_download(App& app) {
  launch(app, "vx-model-dl",
         [tx = app.worker_tx, source = app.model_source] { tx.send(download_models_job(source)); });
}

}  // namespace vantelorix::workers
