#pragma once
// The player of a video tab: its derived lengths, the time → picture mapping through the
// recording's sample times, play and pause against a given clock, cuts merged with undo, the
// frame-step keys, Save Frame, and the picture kept up to date from the tab's frame feed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/tabs.hpp"
#include "core/document.hpp"

namespace vantelorix::video {

// The recording's duration in seconds; 0 without a reader.
float duration(const VideoTab& tab);
// Frames per second, at least 1; 30 without a reader.
float frame_rate(const VideoTab& tab);
// The duration, at least 0.001.
float timeline_length(const VideoTab& tab);
// The position shown at time `t`: the last sample starting at or before it; 0 without a
// reader, and never past the last sample.
std::uint64_t display_index(const VideoTab& tab, float t);
// "m:ss.s", rounded to tenths before the minutes are taken, so 59.96 s reads "1:00.0".
std::string time_text(float seconds);

bool playing(const VideoTab& tab);
// Play from the playhead (from 0 when it is within 0.05 s of the end) or pause.
void toggle(VideoTab& tab);
// Moves the playhead of a playing tab to clock time `now` (seconds), jumping over the first
// cut it lands in and pausing at the end. True while it plays, so another frame is needed.
bool advance(VideoTab& tab, double now);
// One frame back (-1) or forward (+1), paused, within 0 .. duration.
void step(VideoTab& tab, int direction);

// The cuts with (lo, hi) added, sorted by start and with overlapping or touching ranges merged.
CutList merged(CutList cuts, float lo, float hi);
// Cuts the selection (dropped either way; shorter than 0.02 s it cuts nothing) and moves the
// playhead to its end.
void cut_selection(VideoTab& tab);
// Undoably removes every cut.
void restore_cuts(VideoTab& tab);
// The length left after the cuts, at least 0.
float kept_length(const VideoTab& tab);

// A new capture of `frame`: a document as a fresh one, marked as a video frame.
vx_core::Document frame_document(vx_core::RgbaImage frame);
// Save Frame: the shown picture when it is the playhead's, else a request the picture update
// fulfils when the feed has decoded it. Nothing without a reader.
std::optional<vx_core::Document> save_frame(VideoTab& tab);

// What the picture update hands out: a new picture to show, and a frame saved.
struct PictureUpdate {
  bool changed = false;
  std::optional<vx_core::Document> saved_frame;
};
// Starts the tab's feed when it has none (`wake` goes to it), tells it the playhead's position
// and takes the picture when it is decoded; `upload` makes the texture of a new picture.
PictureUpdate update_picture(
    VideoTab& tab, const std::function<void()>& wake,
    const std::function<std::unique_ptr<services::Texture>(const vx_core::RgbaImage&)>& upload);

}  // namespace vantelorix::video
