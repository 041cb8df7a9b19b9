#pragma once
// Word guides: a WordprocessingML package holding the title, then for each step a heading and
// its picture fitted to a US Letter page with one-inch margins.

#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "core/guides/package.hpp"
#include "core/guides/step.hpp"

namespace vx_core::guides {

// The box a Word picture is fitted into: 6.5 by 8 inches.
inline constexpr std::int64_t kDocxBoxCx = 5943600;
inline constexpr std::int64_t kDocxBoxCy = 7315200;

// Writes the package through a temporary sibling renamed over the target.
vx::Status write_docx(std::string_view title, std::span<const GuideStep> steps,
                      const std::filesystem::path& target);

}  // namespace vx_core::guides
