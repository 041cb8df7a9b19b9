#pragma once
// Combine Images: several captures stacked or side by side, with a gap and a background, added
// to the library as one new capture.

#include <span>
#include <string>
#include <vector>

#include "app/dialogs/modal.hpp"
#include "base/error.hpp"

namespace vantelorix::dialogs {

// The state each opening starts from: vertical, 10 pixels apart, on white.
modal::CombineImages open_combine_images(std::vector<vx_core::RgbaImage> images);

// The combined capture the dialog adds.
vx::Result<vx_core::Document> combined_document(const modal::CombineImages& dialog);

// The background's palette is `my_colors`; a failure to combine is appended to `toasts`.
void body(std::span<const vx_core::Color> my_colors, modal::CombineImages& dialog,
          std::vector<Action>& frame_actions, std::vector<std::string>& toasts, bool& open);

}  // namespace vantelorix::dialogs
