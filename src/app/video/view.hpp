#pragma once
// The video view of the central area for a video tab: the picture, the timeline with its
// filmstrip, the controls row with the save controls, the Create GIF window and the save
// request. The keys of the player are applied by the frame code through `apply_keys`.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "app/actions/action.hpp"
#include "app/services.hpp"
#include "app/tabs.hpp"
#include "app/video/save.hpp"
#include "settings/settings.hpp"

namespace vantelorix::video {

// What the video view uses of the application.
struct ViewContext {
  SaveContext save;
  services::Textures& textures;
  settings::Settings& settings;
  std::optional<std::chrono::milliseconds>& repaint;  // asked of the frame while it plays
  double now;                                         // the input clock, in seconds
};

// Draws into the current window's remaining content region, already filled.
void show(const ViewContext& ctx, VideoTab& tab, std::vector<Action>& frame_actions);

// The row under the timeline: play, times, the selection's commands, then the save controls.
void controls(VideoTab& tab, settings::Settings& settings, bool hevc_available,
              std::vector<Action>& frame_actions);
// Right-aligned on the row that starts at `row_top` (window coordinates): save, codec, GIF,
// Save Frame, Restore cuts.
void save_controls(settings::Settings& settings, bool hevc_available, VideoTab& tab,
                   std::vector<Action>& frame_actions, float row_top);

// Space plays or pauses; each press of Left and Right steps one frame.
void apply_keys(VideoTab& tab, bool space, std::size_t left, std::size_t right);

}  // namespace vantelorix::video
