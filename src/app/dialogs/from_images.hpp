#pragma once
// Create Image from Template lays the chosen captures out in a page template and adds the page
// to the library; Create Video from Images hands them to a background job that writes a
// slideshow video.

#include <optional>
#include <vector>

#include "app/dialogs/modal.hpp"
#include "app/workers/video_from_images.hpp"

namespace vantelorix::dialogs {

// The state each opening starts from, around the rendered images of the chosen captures.
modal::CreateFromTemplate open_create_from_template(std::vector<vx_core::RgbaImage> images);
modal::CreateVideoFromImages open_create_video(std::vector<vx_core::RgbaImage> images);

void body(modal::CreateFromTemplate& dialog, std::vector<Action>& frame_actions, bool& open);
// The slideshow job to start, once the dialog is confirmed.
std::optional<workers::VideoFromImagesJob> body(modal::CreateVideoFromImages& dialog, bool& open);

}  // namespace vantelorix::dialogs
