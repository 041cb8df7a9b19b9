#pragma once
// The output formats, in their stored order.

#include <cstdint>

namespace vx_core {

enum class ExportFormat : std::uint8_t { png, jpeg, gif, bmp, tiff, webp, ico, pdf, project };

}  // namespace vx_core
