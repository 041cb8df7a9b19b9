/*
 * Draws the webcam settings in two layouts, a compact row and labelled rows, which share the
 * corner chips and the size, shape and border controls. Every control writes straight into the
 * caller's VideoOptions in the frame it is used, so there is nothing to apply afterwards. The
 * camera is stored as an index into the list the caller passes, and the small text helpers turn
 * that index into a label even when the list no longer reaches it.
 */
#include "app/capture/webcam_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/ui/palette.hpp"
#include "capture/video/webcam.hpp"

namespace vantelorix::capture::webcam_ui {
namespace {

using settings::WebcamCorner;

// The order in which the chips are drawn, from left to right.
constexpr std::array<WebcamCorner, 4> kCorners = {WebcamCorner::TopLeft, WebcamCorner::TopRight,
                                                  WebcamCorner::BottomLeft,
                                                  WebcamCorner::BottomRight};

void corner_chips(settings::VideoOptions& video) {
  for (std::size_t i = 0; i < kCorners.size(); ++i) {
    // A spacing of -1 means ImGui's default gap, which sets the first chip off from the item
    // before it; the others stand 2 pixels apart. Callers must have drawn an item on the line
    // already.
    ImGui::SameLine(0.0f, i == 0 ? -1.0f : 2.0f);
    // corner_chip uses the same widget id for every chip, so the pushed index is what tells them
    // apart.
    ImGui::PushID(static_cast<int>(i));
    const WebcamCorner c = kCorners[i];
    if (corner_chip(c, video.webcam_corner == c, corner_name(c)).clicked) video.webcam_corner = c;
    ImGui::PopID();
  }
}

}  // namespace

const std::vector<std::string>& camera_names() {
  // The cameras are listed once, on the first call, which bears the cost. A camera plugged in
  // later does not appear while the program runs.
  static const std::vector<std::string> names = vx_capture::video::webcam::list_cameras();
  return names;
}

const std::vector<std::string>& no_cameras() {
  static const std::vector<std::string> none;
  return none;
}

std::string_view corner_name(WebcamCorner corner) {
  static constexpr std::array<std::string_view, 4> kNames = {"Top left", "Top right", "Bottom left",
                                                             "Bottom right"};
  // Indexed by the enum's numeric value, so the names must follow the enum's order. The remainder
  // keeps an out-of-range value inside the table.
  return kNames[static_cast<std::size_t>(corner) % kNames.size()];
}

// A stored index can lie past the end of the present list: index 2 with one camera gives "Camera
// 3". The sum is 64-bit, so the largest index does not wrap to 0.
std::string camera_label(const std::vector<std::string>& cameras, std::uint32_t index) {
  if (index < cameras.size()) return cameras[index];
  return "Camera " + std::to_string(std::uint64_t{index} + 1);
}

// With three cameras, index 2 goes to 0, and a stale index 7 goes to 8 % 3 = 2. An empty list
// returns the index unchanged, which avoids a division by zero and keeps the stored choice.
std::uint32_t next_camera(const std::vector<std::string>& cameras, std::uint32_t index) {
  if (cameras.empty()) return index;
  return static_cast<std::uint32_t>((std::uint64_t{index} + 1) % cameras.size());
}

// Cuts to 14 UTF-8 code points, not bytes: "Integrated Camera" becomes "Integrated Cam".
std::string short_name(std::string_view name) {
  std::size_t end = 0;
  for (int chars = 0; end < name.size() && chars < 14; ++chars) {
    // Takes one byte whatever it is, so the loop moves on even in malformed text; the inner loop
    // then adds the continuation bytes (10xxxxxx), so no character is split.
    ++end;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(name.substr(0, end));
}

ChipResponse corner_chip(WebcamCorner corner, bool selected, std::string_view tooltip) {
  const ImVec2 size(26.0f, 22.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // Supplies only the layout space, click and hover; all that is visible is painted over the same
  // rectangle below.
  ImGui::InvisibleButton("corner", size);
  ChipResponse r{ImGui::IsItemClicked(ImGuiMouseButton_Left), ImGui::IsItemHovered()};
  const bool dark = ui::dark_mode();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  if (selected || r.hovered) {
    const ui::Premul fill = selected ? (dark ? ui::rgb(0x48484A) : ui::rgb(0xD1D1D6))
                                     : (dark ? ui::rgb(0x333336) : ui::rgb(0xDEDEE2));
    dl->AddRectFilled(min, max, ui::to_imgui(fill), 4.0f);
  }
  const ImU32 ink = ui::to_imgui(ui::text_color(dark));
  const ImVec2 fmin(min.x + 5.0f, min.y + 5.0f), fmax(max.x - 5.0f, max.y - 5.0f);
  dl->AddRect(fmin, fmax, ink, 2.0f, 0, 1.2f);
  const bool right = corner == WebcamCorner::TopRight || corner == WebcamCorner::BottomRight;
  const bool bottom = corner == WebcamCorner::BottomLeft || corner == WebcamCorner::BottomRight;
  // The marker is 6 by 5 and sits 1.5 inside the outline. For a chip at (0, 0) the outline runs
  // from (5, 5) to (21, 17), so the bottom right marker starts at (13.5, 10.5) and the top left
  // one at (6.5, 6.5).
  const float mx = right ? fmax.x - 1.5f - 6.0f : fmin.x + 1.5f;
  const float my = bottom ? fmax.y - 1.5f - 5.0f : fmin.y + 1.5f;
  dl->AddRectFilled(ImVec2(mx, my), ImVec2(mx + 6.0f, my + 5.0f), selected ? IM_COL32_WHITE : ink,
                    1.0f);
  // The length is passed along because a string_view need not end in a null character.
  if (r.hovered && !tooltip.empty())
    ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  return r;
}

void size_shape_border(settings::VideoOptions& video, float slider_width) {
  ImGui::SetNextItemWidth(slider_width);
  // The clamp affects only what is shown: a stored 0.7 reads 50% and stays 0.7 until the slider is
  // moved. Rounding avoids losing a percent when the float product falls just under a whole
  // number.
  int percent = static_cast<int>(std::lround(std::clamp(video.webcam_size, 0.08f, 0.5f) * 100.0f));
  if (ImGui::SliderInt("##webcam-size", &percent, 8, 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    video.webcam_size = static_cast<float>(percent) / 100.0f;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Size");
  ImGui::SameLine();
  if (ImGui::RadioButton("Circle", video.webcam_circular)) video.webcam_circular = true;
  ImGui::SameLine();
  if (ImGui::RadioButton("Rounded", !video.webcam_circular)) video.webcam_circular = false;
  ImGui::SameLine();
  ImGui::Checkbox("Border", &video.webcam_border);
}

void placement(settings::VideoOptions& video, const std::vector<std::string>& cameras) {
  ImGui::PushID("webcam-placement");
  if (cameras.empty()) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("No camera");
  } else {
    // Read before the button, so the tooltip still names the old camera in the frame of the click.
    const std::string name = camera_label(cameras, video.webcam_device);
    if (ImGui::Button(short_name(name).c_str())) {
      video.webcam_device = next_camera(cameras, video.webcam_device);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s (click for the next camera)", name.c_str());
  }
  corner_chips(video);
  ImGui::SameLine();
  size_shape_border(video, 70.0f);
  ImGui::PopID();
}

void option_rows(settings::VideoOptions& video, const std::vector<std::string>& cameras) {
  ImGui::PushID("webcam-rows");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Camera");
  ImGui::SameLine();
  if (cameras.empty()) {
    ImGui::TextUnformatted("No camera found");
  } else {
    ImGui::SetNextItemWidth(220.0f);
    // With a stored index past the list the closed box shows the "Camera N" label and no row is
    // marked as selected.
    if (ImGui::BeginCombo("##webcam-device", camera_label(cameras, video.webcam_device).c_str())) {
      for (std::size_t i = 0; i < cameras.size(); ++i) {
        // Two cameras of the same model can share a name; the pushed index keeps their rows
        // distinct.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(cameras[i].c_str(), video.webcam_device == i))
          video.webcam_device = static_cast<std::uint32_t>(i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Position");
  corner_chips(video);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Size");
  ImGui::SameLine();
  size_shape_border(video, 110.0f);
  ImGui::PopID();
}

}  // namespace vantelorix::capture::webcam_ui
