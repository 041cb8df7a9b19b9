#pragma once
// The rows that edit one whole-image effect, for every one of the twelve kinds; the effects
// panel writes the edited list back and records its undo step.

#include <cstdint>
#include <span>

#include "core/document.hpp"

namespace vantelorix::panels {

// The seed "Randomize" gives: 7919 further on, wrapping around at 2^32.
std::uint32_t next_seed(std::uint32_t seed);

// Draws the effect's rows; whether any of them changed it ("Randomize" always does).
bool effect_editor(vx_core::Effect& effect, std::span<const vx_core::Color> palette);

}  // namespace vantelorix::panels
