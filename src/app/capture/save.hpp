#pragma once
// Writing captured images for the application to pick up: the hand-over PNG in the request's
// private folder (a new file, fast compression, since the application decodes and deletes it
// at once), and the saving of a stitched image at a given path with its Image reply.

#include <filesystem>

#include "app/capture/protocol.hpp"
#include "base/error.hpp"
#include "capture/screen.hpp"
#include "core/image.hpp"

namespace vantelorix::capture {

// A new "<32 hex digits>.png" in `folder`, which must be a private folder of ours (mode 0700,
// owned by us, no link); created with O_EXCL | O_NOFOLLOW and mode 0600.
vx::Result<std::filesystem::path> write_handover_png(const std::filesystem::path& folder,
                                                     const vx_core::RgbaImage& image);

// The image written at `output` (replacing a file there) and the Image reply for it: scale 1,
// no cursor, the application and title of the window under the region's centre (our own
// windows skipped) when `facility` finds one. Failures are Error replies "saving capture: ...".
HelperResponse save_capture_png(const vx_core::RgbaImage& image,
                                const std::filesystem::path& output, GRect region,
                                vx_core::CaptureType type, vx_capture::screen::Facility* facility);

}  // namespace vantelorix::capture
