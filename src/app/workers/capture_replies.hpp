#pragma once
// What the per-frame poll does with a finished capture job: an image becomes a library capture
// and a tab (with the mouse cursor drawn in when it was recorded), a recording becomes a
// library item or a file kept in the user's videos folder, a chosen region starts the helper's
// second run, and a cancel or a failure stops a repeat series and brings the window back.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/capture/jobs.hpp"
#include "base/error.hpp"
#include "core/document.hpp"
#include "core/image.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::workers {

// Decodes the helper's PNG. The file is removed afterwards, also when it does not decode, but
// only when it lies directly in `folder` (the folder the request named): a reply never makes
// us delete a file elsewhere.
vx::Result<vx_core::RgbaImage> read_capture_image(const std::filesystem::path& path,
                                                  const std::filesystem::path& folder);

// The recorded mouse cursor as an image object of side round(scale × 32), placed so that the
// stamp's hot spot (14/64, 4/64 of its side) lies on `at`; none when the side is 0.
std::optional<vx_core::Object> cursor_object(vx_core::Point at, float scale);

// The document of an image reply: the picture, the preset's effects, the reply's metadata and
// the cursor object; it counts as saved, so the cursor is no unsaved change.
vx_core::Document capture_document(vx_core::RgbaImage image, const capture::ImageResult& reply,
                                   const settings::CapturePreset& preset);

// Moves a recording the library did not take into `folder` (created when missing) under its
// own name, "<stem> (2).<ext>" and so on when that is taken; never replaces a file. The new
// path.
vx::Result<std::filesystem::path> keep_recording(const std::filesystem::path& recording,
                                                 const std::filesystem::path& folder);

// Where a recording the library refused is kept: the videos folder of user-dirs.dirs, else
// ~/Videos.
std::optional<std::filesystem::path> kept_recordings_folder();

// Handles one reply, in the frame that took it from the capture channel.
void handle_capture_reply(App& app, capture::CaptureReply reply);

// Handles, in arrival order, the replies the capture jobs sent since the last frame; how many.
std::size_t handle_capture_replies(App& app);

}  // namespace vantelorix::workers
