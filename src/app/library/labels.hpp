#pragma once
// The short texts the library view and the sidebar show for a capture: its length, its pixel
// size, its kind, its name on a tile and the month of a filter entry.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/library.hpp"

namespace vantelorix::library_view {

// "m:ss.s": minutes, a colon and the seconds with one decimal, zero-padded to four characters.
// The length is rounded to tenths before it is split, so 59.96 s reads 1:00.0, never 0:60.0.
// A negative length or one that is not a number reads 0:00.0; minutes stop at 4294967295.
std::string duration_label(double seconds);

// "1920 × 1080".
std::string size_label(std::uint32_t width, std::uint32_t height);

// "Image", "Video", "GIF".
std::string_view kind_name(vx_core::library::ItemKind kind);

// The first `count` characters (code points) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count);

// "March 2026"; empty for a month outside 1 to 12.
std::string month_label(std::int64_t year, std::uint32_t month);

}  // namespace vantelorix::library_view
