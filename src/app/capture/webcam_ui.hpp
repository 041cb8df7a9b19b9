#pragma once
// The widgets that place a recording's webcam picture: its camera, corner, size, shape and
// border, edited in place in a preset's recording options. The recorder window shows them as
// one row, the capture window as three labelled rows. They keep no state of their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/presets.hpp"

namespace vantelorix::capture::webcam_ui {

// The system's camera names, listed once on first use and kept for the process.
const std::vector<std::string>& camera_names();
// An empty list, for hosts without cameras.
const std::vector<std::string>& no_cameras();

// "Top left", "Top right", "Bottom left", "Bottom right".
std::string_view corner_name(settings::WebcamCorner corner);

// The selected camera's name, or "Camera N" (the index + 1) past the end of the list.
std::string camera_label(const std::vector<std::string>& cameras, std::uint32_t index);
// The recorder's camera button cycles through the list.
std::uint32_t next_camera(const std::vector<std::string>& cameras, std::uint32_t index);
// The first 14 characters of a name (whole UTF-8 characters).
std::string short_name(std::string_view name);

struct ChipResponse {
  bool clicked = false;
  bool hovered = false;
};
// One 26 × 22 corner button: a miniature frame with a mark in `corner`.
ChipResponse corner_chip(settings::WebcamCorner corner, bool selected, std::string_view tooltip);

// The size slider (8–50 %), Circle/Rounded and Border, the slider `slider_width` wide.
void size_shape_border(settings::VideoOptions& video, float slider_width);

// The recorder window's one-row panel.
void placement(settings::VideoOptions& video, const std::vector<std::string>& cameras);
// The capture window's Camera, Position and Size rows.
void option_rows(settings::VideoOptions& video, const std::vector<std::string>& cameras);

}  // namespace vantelorix::capture::webcam_ui
