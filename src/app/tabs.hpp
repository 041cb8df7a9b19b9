#pragma once
// The tabs of the main window: an editor tab or a video tab, and the video tab's own record.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/editor/tab.hpp"
#include "app/library/thumbnails.hpp"
#include "app/services.hpp"
#include "app/video/filmstrip.hpp"
#include "app/video/frame_feed.hpp"
#include "base/optional_box.hpp"

namespace vx_capture::video {
class VideoReader;
}  // namespace vx_capture::video

namespace vantelorix {

using CutList = std::vector<std::pair<float, float>>;  // (start, end) in seconds

namespace video {
struct Paused {
  friend bool operator==(const Paused&, const Paused&) = default;
};
// The position is anchor_position + (now - anchor_time); a NaN anchor_time anchors itself on
// the next frame.
struct Playing {
  double anchor_time = 0;
  float anchor_position = 0;
};
using PlayState = std::variant<Paused, Playing>;
}  // namespace video

struct VideoTab {
  std::uint64_t key = 0;  // names the tab to the jobs that work for it; unique in the process
  std::filesystem::path path;
  std::optional<std::string> library_id;
  std::optional<std::string> display_name;
  // Read on the UI thread for the recording's facts and sample times only; the pictures
  // come from `feed`, which decodes on a thread of its own.
  // Boxed: the decoder's types stay out of every file that sees the tabs.
  vx::OptionalBox<vx_capture::video::VideoReader> reader;
  std::optional<std::string> open_error;  // why the file could not be opened
  video::PlayState play_state = video::Paused{};
  float playhead = 0;
  CutList cuts;  // sorted by start, not overlapping
  std::vector<CutList> undo_stack;
  std::vector<CutList> redo_stack;
  std::optional<std::pair<float, float>> selection;  // drag start first until the drag ends
  std::optional<float> drag_anchor;
  std::unique_ptr<video::FrameFeed> feed;
  std::unique_ptr<video::Filmstrip> filmstrip;  // started once the recording's facts are known
  std::unique_ptr<services::Texture> frame_texture;
  std::uint64_t frame_index = 0;                  // position of the picture in frame_texture
  std::optional<vx_core::RgbaImage> frame_image;  // that picture, for Save Frame
  std::optional<std::uint64_t> save_frame_at;     // Save Frame waits for this position
  std::optional<library_view::Thumbnail> poster;  // frame 0, at most 200 on its longer side
  bool poster_decoding = false;                   // a job makes the poster's picture
  // A poster whose frame could not be decoded is asked for again from then on.
  std::chrono::steady_clock::time_point poster_retry{};
  bool gif_open = false;
  bool save_requested = false;  // Save or Save As: the video view saves on its next frame
  std::uint32_t gif_fps = 12;
  std::uint32_t gif_max_width = 800;
  bool gif_loop = true;
  bool gif_dither = true;

  // Opens the file; a file that cannot be read still makes a tab, showing the reason.
  static VideoTab open(std::filesystem::path path, std::optional<std::string> library_id);
  // The poster's picture: frame 0 of the file, reduced to at most 200 on its longer side and
  // never enlarged. Reads the file with a reader of its own, for a job thread.
  static vx::Result<vx_core::RgbaImage> poster_picture(const std::filesystem::path& path);

  void push_undo();
  void undo();
  void redo();
  // The display name, else the file name, else "Video".
  std::string title() const;
};

using Tab = std::variant<std::unique_ptr<editor::EditorTab>, std::unique_ptr<VideoTab>>;

const std::optional<std::string>& library_id(const Tab& tab);
editor::EditorTab* as_editor(Tab& tab);
VideoTab* as_video(Tab& tab);

}  // namespace vantelorix
