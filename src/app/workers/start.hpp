#pragma once
// The starters of background jobs, run on the UI thread: each copies what its job needs, sets
// the status line where the job is long, and starts the job on a thread of its own. The jobs
// that read text first pass the recognition gate: without both model files the command is
// remembered and the Text Recognition dialog opens instead.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/actions/action.hpp"
#include "app/workers/batch_convert.hpp"
#include "app/workers/recognition.hpp"
#include "app/workers/result.hpp"
#include "app/workers/video_from_images.hpp"
#include "core/document/values.hpp"
#include "core/image.hpp"
#include "settings/presets.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::workers {

// True when both models are in the models folder (the action is dropped then); otherwise the
// open dialog is replaced by the Text Recognition dialog, which keeps the action.
bool require_ocr_models(App& app, Action pending);

// The pixel columns and rows a Grab Text region covers, clipped to the image; none when that
// leaves nothing (the whole image is read then). Regions dragged either way give the same.
std::optional<vx_core::PixelRect> grab_region(vx_core::Rect region, std::uint32_t width,
                                              std::uint32_t height);

// Grab Text on the active image tab: the region, else the pixel selection's bounds, else the
// whole picture (base and objects, no effects).
void grab_text(App& app, std::optional<vx_core::Rect> region);
// Grab Text on an image. Without the models the image is first kept as a new capture, so a
// text capture is not lost while the models are fetched.
void start_grab_text(App& app, vx_core::RgbaImage image, std::string title, bool copy);
// Grab Text of a job made ready; the models are there.
void start_grab_text(App& app, GrabTextJob job);

// The text analysis of the active image tab behind Smart Redact, Auto Simplify and Edit Text.
void start_text_analysis(App& app, TextJobKind kind);

// "Converting {n} files…"; the JPEG quality comes from the settings.
void start_batch_convert(App& app, BatchConvertJob job);
// "Creating video…"; the video goes to a new temporary MP4 file.
void start_video_from_images(App& app, VideoFromImagesJob job);
// "Taking a webcam photo…".
void start_webcam_photo(App& app, std::uint32_t camera);
void start_model_download(App& app);
// Copy All of a video frame that is not on screen: the frame is decoded by the job and copied
// when its result arrives.
void start_copy_video_frame(App& app, std::filesystem::path path, std::uint64_t index);

// The next capture of a repeat series, with the preset as the timer left it.
void start_repeated_capture(App& app, settings::CapturePreset preset);

}  // namespace vantelorix::workers
