/*
 * Moves a video tab's playhead and decides which picture goes with it. toggle, advance, step and
 * cut_selection change the state held in VideoTab; update_picture then turns the playhead into a
 * frame index, asks the feed for it and swaps the texture once the picture is there, possibly in a
 * later call. Cuts are ranges in seconds that playback jumps over. save_frame and update_picture
 * work together through save_frame_at when the picture is not at hand yet.
 */
#include "app/video/player.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "capture/video/reader.hpp"

namespace vantelorix::video {
namespace {

constexpr float kRestartWithin = 0.05f;
constexpr float kShortestCut = 0.02f;

}  // namespace

float duration(const VideoTab& tab) {
  if (!tab.reader) return 0.0f;
  return std::chrono::duration<float>(tab.reader->duration()).count();
}

float frame_rate(const VideoTab& tab) {
  if (!tab.reader) return 30.0f;
  // At least 1, which keeps the division in step() bounded.
  return std::fmax(tab.reader->fps(), 1.0f);
}

float timeline_length(const VideoTab& tab) {
  return std::fmax(duration(tab), 0.001f);
}

std::uint64_t display_index(const VideoTab& tab, float t) {
  if (!tab.reader || tab.reader->frame_count() == 0) return 0;
  if (!std::isfinite(t) || t <= 0.0f) return 0;
  // A time that stands for a frame's start (one frame step after another) lands within the
  // float's precision of it, often just below: one unit of that precision is added, so the
  // frame starting there is shown and not the one before.
  const double ulp = double(std::nextafter(t, std::numeric_limits<float>::infinity())) - double(t);
  // The cap also keeps the cast below in range: 9.0e18 nanoseconds still fit in an int64_t.
  const double seconds = std::min(double(t) + ulp, 9.0e9);  // beyond that, no recording has frames
  const auto ns = std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1'000'000'000.0));
  return std::min(tab.reader->frame_index_at(ns), tab.reader->frame_count() - 1);
}

std::string time_text(float seconds) {
  const double t = std::isfinite(seconds) ? std::max(double(seconds), 0.0) : 0.0;
  // Rounding comes before the split into minutes, so 59.96 gives 600 tenths and "1:00.0", not
  // "0:60.0". The cap keeps the cast to an integer defined.
  const double rounded = std::round(std::min(t * 10.0, 1.0e15));
  const auto tenths = static_cast<std::uint64_t>(rounded);
  const std::uint64_t minutes = tenths / 600;
  const std::uint64_t rest = tenths % 600;
  return fmt::format("{}:{:02}.{}", minutes, rest / 10, rest % 10);
}

bool playing(const VideoTab& tab) {
  return std::holds_alternative<Playing>(tab.play_state);
}

void toggle(VideoTab& tab) {
  if (playing(tab)) {
    tab.play_state = Paused{};
    return;
  }
  if (tab.playhead >= duration(tab) - kRestartWithin) tab.playhead = 0.0f;
  // No clock is at hand here: NaN marks the anchor time as unset, and the first advance() fills it
  // in.
  tab.play_state = Playing{std::numeric_limits<double>::quiet_NaN(), tab.playhead};
}

bool advance(VideoTab& tab, double now) {
  Playing* play = std::get_if<Playing>(&tab.play_state);
  if (play == nullptr) return false;
  if (std::isnan(play->anchor_time)) {
    play->anchor_time = now;
    return true;
  }
  // Measured from the anchor rather than added up per call, so rounding errors do not pile up.
  float t = play->anchor_position + static_cast<float>(now - play->anchor_time);
  for (const auto& [start, end] : tab.cuts) {
    if (start <= t && t < end) {
      // A jump sets a new anchor at the end of the cut: with a cut from 2 to 5, t = 2.01 becomes 5
      // and time counts on from there. One jump is enough, since merged() leaves no two ranges
      // touching.
      play->anchor_time = now;
      play->anchor_position = end;
      t = end;
      break;
    }
  }
  const float d = duration(tab);
  if (t >= d) {
    tab.playhead = d;
    tab.play_state = Paused{};
  } else {
    tab.playhead = t;
  }
  return true;
}

void step(VideoTab& tab, int direction) {
  tab.play_state = Paused{};
  const float next = tab.playhead + static_cast<float>(direction) / frame_rate(tab);
  tab.playhead = std::fmin(duration(tab), std::fmax(0.0f, next));
}

CutList merged(CutList cuts, float lo, float hi) {
  cuts.emplace_back(lo, hi);
  std::stable_sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) {
    // strong_order ranks NaN too, so the sort always gets a valid ordering.
    return std::strong_order(a.first, b.first) < 0;
  });
  CutList out;
  for (const auto& range : cuts) {
    // Touching ranges join as well: adding 2-3 to {1-2, 4-6} gives {1-3, 4-6}.
    if (!out.empty() && range.first <= out.back().second) {
      out.back().second = std::fmax(out.back().second, range.second);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

void cut_selection(VideoTab& tab) {
  if (!tab.selection) return;
  // The selection is cleared even when it then proves too short to cut.
  const auto [a, b] = *std::exchange(tab.selection, std::nullopt);
  const float lo = std::fmin(a, b);
  const float hi = std::fmax(a, b);
  if (hi - lo < kShortestCut) return;
  // Comes before the change, while tab.cuts still holds the old list.
  tab.push_undo();
  tab.cuts = merged(std::move(tab.cuts), lo, hi);
  tab.playhead = std::fmin(hi, duration(tab));
}

void restore_cuts(VideoTab& tab) {
  tab.push_undo();
  tab.cuts.clear();
}

float kept_length(const VideoTab& tab) {
  float cut = 0.0f;
  // Adding up lengths is right only while the ranges do not overlap, which merged() ensures.
  for (const auto& [start, end] : tab.cuts) cut += end - start;
  return std::fmax(0.0f, duration(tab) - cut);
}

vx_core::Document frame_document(vx_core::RgbaImage frame) {
  vx_core::Document document = vx_core::Document::create(std::move(frame));
  document.meta.capture_type = vx_core::CaptureType::video_frame;
  return document;
}

std::optional<vx_core::Document> save_frame(VideoTab& tab) {
  if (!tab.reader) return std::nullopt;
  const std::uint64_t index = display_index(tab, tab.playhead);
  if (tab.frame_image && tab.frame_index == index) return frame_document(*tab.frame_image);
  // The wanted picture is not the one held, so the request is noted; update_picture hands the
  // document out as saved_frame once it takes this index.
  tab.save_frame_at = index;
  return std::nullopt;
}

PictureUpdate update_picture(
    VideoTab& tab, const std::function<void()>& wake,
    const std::function<std::unique_ptr<services::Texture>(const vx_core::RgbaImage&)>& upload) {
  PictureUpdate out;
  if (!tab.reader) return out;
  if (!tab.feed) tab.feed = std::make_unique<FrameFeed>(tab.path, wake);
  const std::uint64_t index = display_index(tab, tab.playhead);
  // Comes before the early return below, so the feed learns of a change between playing and paused
  // even when the picture shown is still the right one.
  tab.feed->want(index, playing(tab));
  if (tab.frame_texture && tab.frame_index == index) return out;
  std::optional<vx_core::RgbaImage> frame = tab.feed->take(index);
  if (!frame) return out;
  // Done before the upload, so the document is handed out even if that fails. The picture is
  // copied for it, as the original is moved into the tab further down.
  if (tab.save_frame_at == index) {
    tab.save_frame_at.reset();
    out.saved_frame = frame_document(*frame);
  }
  // A failed upload keeps the old picture; the position is not taken again.
  if (std::unique_ptr<services::Texture> texture = upload(*frame)) {
    tab.frame_texture = std::move(texture);
    tab.frame_index = index;
    tab.frame_image = std::move(frame);
    out.changed = true;
  }
  return out;
}

}  // namespace vantelorix::video
