#pragma once
// PowerPoint guides: a PresentationML package with a 16:9 title slide (the title and the number
// of steps) and one slide per step, its heading above its picture.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/guides/package.hpp"
#include "core/guides/step.hpp"

namespace vx_core::guides {

inline constexpr std::int64_t kSlideCx = 12192000;
inline constexpr std::int64_t kSlideCy = 6858000;

struct EmuBox {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t cx = 0;
  std::int64_t cy = 0;
  friend bool operator==(const EmuBox&, const EmuBox&) = default;
};

// Where a step's picture goes: fitted into 11460480 by 5440680 EMU (never enlarged), centred
// across the slide (the half EMU dropped), 1143000 from the top.
EmuBox pptx_picture_box(std::uint32_t width, std::uint32_t height);

// A text box shape (p:sp) holding one run of the escaped text in the guide's text colour.
std::string pptx_text_box(std::uint32_t id, std::string_view name, EmuBox box,
                          std::string_view text, std::uint32_t size_points, bool bold,
                          std::string_view align);

// The slide of every step, in order: its heading in a caption box, then its picture.
std::vector<std::string> pptx_step_slides(std::span<const GuideStep> steps);

// The theme part.
std::string pptx_theme_xml();

// Writes the package through a temporary sibling renamed over the target.
vx::Status write_pptx(std::string_view title, std::span<const GuideStep> steps,
                      const std::filesystem::path& target);

}  // namespace vx_core::guides
