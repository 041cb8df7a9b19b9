#pragma once
// Style commands: an object's style kept as a quick style or a favourite of its tool, and an
// image or SVG file made the Stamp tool's picture.

#include <filesystem>
#include <optional>
#include <string>

#include "core/document.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix::styles {

// Appends the object as the tool's quick style "Custom {n}", n the list's new length; returns
// the name. Names are not made unique.
std::string add_to_quick_styles(settings::Settings& settings, vx_core::Tool tool,
                                vx_core::Object proto);
// Appends a favourite "Favorite {n}", n the new number of favourites; returns the name.
std::string add_to_favorites(settings::Settings& settings, vx_core::Tool tool,
                             vx_core::Object proto);

// The stamp picture of a file: an ".svg" (any letter case) as its UTF-8 text, anything else
// decoded as an image under a fresh asset id. None when the file cannot be read or decoded.
std::optional<vx_core::StampSource> stamp_source_from_file(const std::filesystem::path& path);
// Gives the Stamp tool's current style the source, keeping its rectangle and tint.
void set_stamp_source(settings::Settings& settings, vx_core::StampSource source);

}  // namespace vantelorix::styles
