/*
 * Draws the timeline and turns the mouse into changes of the tab. `timeline` reserves the area as
 * one ImGui item, paints from back to front, then reads that item's mouse state into a
 * `TimelinePointer` for `apply_pointer`, the step that changes playhead, selection and play state.
 * Because painting comes first, a change made by the pointer shows in the next frame. The tab's
 * `drag_anchor` carries a drag from one frame to the next: set when it starts, cleared when it
 * stops.
 */
#include "app/video/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui_internal.h>

#include "app/ui/palette.hpp"
#include "app/video/filmstrip.hpp"
#include "app/video/player.hpp"

namespace vantelorix::video {
namespace {

// The share of the timeline a drag must pass before it selects.
constexpr float kSelectBeyond = 0.005f;

}  // namespace

// Needs a `length` above 0, which `timeline_length` ensures. Times outside the recording land on
// the nearest edge.
float x_of(float t, float left, float width, float length) {
  return left + std::clamp(t / length, 0.0f, 1.0f) * width;
}

float time_at(float x, float left, float width, float length) {
  const float share = width > 0.0f ? (x - left) / width : 0.0f;
  // A pointer dragged beyond either edge gives 0 or `length`, so dragging past the end still
  // selects up to the end.
  return std::clamp(std::isfinite(share) ? share : 0.0f, 0.0f, 1.0f) * length;
}

// The limits are exclusive: 120 s still gets a tick each 5 s, 121 s one each 30 s.
float tick_step(float length) {
  if (length > 120.0f) return 30.0f;
  if (length > 30.0f) return 5.0f;
  if (length > 8.0f) return 1.0f;
  return 0.5f;
}

// Compares the aspect ratios of cell and texture and trims the axis that is too long. A square
// cell with a 16:9 texture keeps 9/16 of the width, u from 0.21875 to 0.78125, and the full
// height. The cell height must not be 0.
Uv cover_uv(float cell_width, float cell_height, float texture_width, float texture_height) {
  const float c = cell_width / cell_height;
  const float r = std::fmax(texture_width, 1.0f) / std::fmax(texture_height, 1.0f);
  if (c < r) return {0.5f - 0.5f * c / r, 0.0f, 0.5f + 0.5f * c / r, 1.0f};
  return {0.0f, 0.5f - 0.5f * r / c, 1.0f, 0.5f + 0.5f * r / c};
}

void apply_pointer(VideoTab& tab, const TimelinePointer& pointer) {
  if (pointer.time) {
    const float t = *pointer.time;
    // Handled before `dragged`, since both can be set in the same frame and the selection below
    // needs the anchor. Playback is paused so that it does not move the playhead against the drag.
    if (pointer.drag_started) {
      tab.drag_anchor = pointer.press_time.value_or(t);
      tab.play_state = Paused{};
    }
    if (pointer.dragged) {
      // In a 60 s recording the drag must pass 0.3 s before it selects, so a shaky click keeps the
      // old selection. The pair is stored as dragged, and its first value is the larger one when
      // dragging left.
      if (tab.drag_anchor && std::fabs(t - *tab.drag_anchor) > kSelectBeyond * timeline_length(tab))
        tab.selection = {{*tab.drag_anchor, t}};
      tab.playhead = t;
    }
    if (pointer.clicked) {
      tab.playhead = t;
      tab.selection.reset();
      // A playing tab goes on playing from the clicked time, and a paused one stays paused. No
      // clock time is passed in here, hence the NaN.
      if (playing(tab)) tab.play_state = Playing{std::numeric_limits<double>::quiet_NaN(), t};
    }
  }
  // Stands outside the test for `time`, because a release away from the timeline has no time but
  // must still end the drag. From here on the selection is ordered, low end first.
  if (pointer.drag_stopped) {
    tab.drag_anchor.reset();
    if (tab.selection) {
      const auto [a, b] = *tab.selection;
      tab.selection = {{std::fmin(a, b), std::fmax(a, b)}};
    }
  }
}

void timeline(VideoTab& tab, bool dark) {
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = std::fmax(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 size(width, kTimelineHeight);
  // This must stay the last ImGui item before the mouse is read below, since the `IsItem…` calls
  // refer to the latest one. The drawing in between goes straight to the draw list and adds no
  // item.
  ImGui::InvisibleButton("video-timeline", size);
  const ImRect rect(top_left, ImVec2(top_left.x + width, top_left.y + kTimelineHeight));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ui::PanelPalette& palette = ui::panel_palette(dark);
  painter->AddRectFilled(rect.Min, rect.Max, ui::to_imgui(palette.slots[2]), 6.0f);

  const float length = timeline_length(tab);
  const auto x = [&](float t) { return x_of(t, rect.Min.x, width, length); };

  if (tab.filmstrip) {
    tab.filmstrip->take_new();
    const float cell = width / kFilmstripSlots;
    const float cell_top = rect.Min.y + 4.0f;
    const float cell_bottom = rect.Max.y - 4.0f;
    for (int i = 0; i < kFilmstripSlots; ++i) {
      const Filmstrip::Slot& slot = tab.filmstrip->slots[static_cast<std::size_t>(i)];
      // A slot without a picture leaves the background visible.
      if (!slot.texture) continue;
      const Uv uv = cover_uv(cell, cell_bottom - cell_top, float(slot.width), float(slot.height));
      painter->AddImage(slot.texture->id(), ImVec2(rect.Min.x + float(i) * cell, cell_top),
                        ImVec2(rect.Min.x + float(i + 1) * cell, cell_bottom), ImVec2(uv.u0, uv.v0),
                        ImVec2(uv.u1, uv.v1), IM_COL32(200, 200, 200, 255));
    }
  }

  const float step_seconds = tick_step(length);
  const ImU32 tick = ui::to_imgui(palette.slots[6]);
  for (int k = 0;; ++k) {
    // Multiplied from `k` instead of summed, so rounding does not drift. For 12 s the step is 1 s
    // and 13 ticks are drawn, both ends included.
    const float t = float(k) * step_seconds;
    if (t > length) break;
    painter->AddLine(ImVec2(x(t), rect.Max.y - 8.0f), ImVec2(x(t), rect.Max.y), tick, 1.0f);
  }
  for (const auto& [start, end] : tab.cuts) {
    painter->AddRectFilled(ImVec2(x(start), rect.Min.y), ImVec2(x(end), rect.Max.y),
                           IM_COL32(0, 0, 0, 150));
    for (float edge : {start, end})
      painter->AddLine(ImVec2(x(edge), rect.Min.y), ImVec2(x(edge), rect.Max.y),
                       IM_COL32(140, 140, 140, 255), 1.0f);
  }
  if (tab.selection) {
    const float lo = std::fmin(tab.selection->first, tab.selection->second);
    const float hi = std::fmax(tab.selection->first, tab.selection->second);
    painter->AddRectFilled(ImVec2(x(lo), rect.Min.y), ImVec2(x(hi), rect.Max.y),
                           IM_COL32(10, 132, 255, 89));
    painter->AddRect(ImVec2(x(lo), rect.Min.y), ImVec2(x(hi), rect.Max.y),
                     IM_COL32(10, 132, 255, 255), 0.0f, 0, 1.5f);
  }
  const ImU32 red = ui::to_imgui(ui::kAccentRed);
  const float px = x(tab.playhead);
  painter->AddLine(ImVec2(px, rect.Min.y), ImVec2(px, rect.Max.y), red, 2.0f);
  painter->AddCircleFilled(ImVec2(px, rect.Min.y + 4.0f), 5.0f, red);

  TimelinePointer pointer;
  const ImGuiIO& io = ImGui::GetIO();
  // An active item keeps the pointer's time while the mouse is outside the rectangle, so a drag
  // can leave the timeline without stopping.
  const bool held = ImGui::IsItemActive();
  if ((ImGui::IsItemHovered() || held) && ImGui::IsMousePosValid())
    pointer.time = time_at(io.MousePos.x, rect.Min.x, width, length);
  // The tab's drag anchor says whether a drag is under way.
  const bool moving = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  pointer.drag_started = moving && !tab.drag_anchor;
  if (pointer.drag_started)
    pointer.press_time =
        time_at(io.MouseClickedPos[ImGuiMouseButton_Left].x, rect.Min.x, width, length);
  pointer.dragged = moving;
  // True in the frame of the release. An anchor means that a drag ended; without one it is a
  // click, but only if the pointer is still over the timeline, so moving off before releasing does
  // nothing.
  if (ImGui::IsItemDeactivated()) {
    pointer.drag_stopped = tab.drag_anchor.has_value();
    pointer.clicked = !pointer.drag_stopped && ImGui::IsItemHovered();
  }
  apply_pointer(tab, pointer);
}

}  // namespace vantelorix::video
