#pragma once
// The application's clipboard operations: text, and images as RGBA.

#include <optional>
#include <string>
#include <string_view>

#include "core/image.hpp"

namespace vantelorix::clipboard {

// The handle of the application object. The image side of the system clipboard is connected
// on first use.
class Clipboard {};

// None when the clipboard holds no image or cannot be read; an image of padded rows or of RGB
// pixels is repacked to tight RGBA.
std::optional<vx_core::RgbaImage> read_image(Clipboard& clipboard);
// None when the clipboard holds no text or cannot be read.
std::optional<std::string> read_text(Clipboard& clipboard);
// Whether the text is on the clipboard now.
bool copy_text(Clipboard& clipboard, std::string_view text);
// Whether the image is on the clipboard now; a failure is logged ("copy image: {}").
bool copy_image(Clipboard& clipboard, const vx_core::RgbaImage& image);

}  // namespace vantelorix::clipboard
