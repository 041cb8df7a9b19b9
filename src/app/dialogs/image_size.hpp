#pragma once
// New Image, Resize Image and Canvas Size: the numbers of the pixel-size commands. Sizes the
// system cannot hold are refused with a message before anything is allocated.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/modal.hpp"
#include "base/error.hpp"

namespace vantelorix::settings {
struct Settings;
}

namespace vantelorix::dialogs {

// The largest side New Image offers, and the one Resize Image and Canvas Size offer.
inline constexpr std::uint32_t kNewImageMax = 20000;
inline constexpr std::uint32_t kResizeMax = 30000;

struct SizePreset {
  const char* label;
  std::uint32_t width;
  std::uint32_t height;
};
// "HD", "Full HD", "Square", "Letter", "A4" (the paper sizes at 96 pixels per inch).
inline constexpr SizePreset kSizePresets[] = {
    {"HD", 1280, 720},     {"Full HD", 1920, 1080}, {"Square", 1080, 1080},
    {"Letter", 816, 1056}, {"A4", 794, 1123},
};

// cw × ch scaled by `percent`, each side rounded half away from zero and at least 1.
std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t cw, std::uint32_t ch,
                                                    float percent);
// The side that keeps the proportion `to` : `from` for a new `side`, at least 1.
std::uint32_t proportional(std::uint32_t side, std::uint32_t to, std::uint32_t from);

// Whether an image of width × height can be made with `available` bytes free: the image, its
// picture on screen and the working copy of the operation. None for `available` means unknown,
// and only the raster limit applies.
vx::Status fits_in_memory(std::uint64_t width, std::uint64_t height,
                          std::optional<std::uint64_t> available);

// Runs a change of the active image's geometry to width × height under the undo step `label`,
// after checking that the new image fits in memory; the step is taken back and the failure
// appended to `toasts` when it fails. Resets the tab after a change.
bool change_geometry(std::vector<std::string>& toasts, editor::EditorTab& tab, const char* label,
                     std::uint64_t width, std::uint64_t height,
                     const std::function<vx::Status()>& change);

// New Image writes its size and colour back to `settings`; Resize Image and Canvas Size change
// `tab`, the active image tab (none without one). Failures are appended to `toasts`.
void body(settings::Settings& settings, modal::NewImage& dialog, std::vector<Action>& frame_actions,
          std::vector<std::string>& toasts, bool& open);
void body(editor::EditorTab* tab, modal::ResizeImage& dialog, std::vector<std::string>& toasts,
          bool& open);
void body(editor::EditorTab* tab, std::span<const vx_core::Color> my_colors,
          modal::CanvasSize& dialog, std::vector<std::string>& toasts, bool& open);

// The initial states: New Image from the settings, the other two from the active image tab
// (none without one).
modal::NewImage open_new_image(const settings::Settings& settings);
std::optional<modal::ResizeImage> open_resize_image(const editor::EditorTab* tab);
std::optional<modal::CanvasSize> open_canvas_size(const editor::EditorTab* tab,
                                                  const settings::Settings& settings);

}  // namespace vantelorix::dialogs
