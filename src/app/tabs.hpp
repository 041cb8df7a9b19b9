#pragma once
// The tabs of the main window: an editor tab or a video tab, and the video tab's own record.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/editor/tab.hpp"
#include "capture/video/reader.hpp"

namespace vantelorix {

using CutList = std::vector<std::pair<float, float>>;  // (start, end) in seconds

struct VideoTab {
  std::filesystem::path path;
  std::optional<std::string> library_id;
  std::optional<std::string> display_name;
  std::optional<vx_capture::video::VideoReader> reader;
  std::optional<std::string> status;  // why the file could not be opened
  float playhead = 0;
  CutList cut_list;
  std::vector<CutList> undo_stack;
  std::vector<CutList> redo_stack;
  bool gif_options_open = false;
  bool save_requested = false;  // Save or Save As: the video view saves on its next frame

  // Opens the file; a file that cannot be read still makes a tab, showing the reason.
  static VideoTab open(std::filesystem::path path, std::optional<std::string> library_id);

  void push_undo();
  void undo();
  void redo();
  // "W × H  •  F fps  •  m:ss.s  •  path" with the kept duration; else the status text.
  std::string info_line() const;
  // The display name, else the file name, else "Video".
  std::string title() const;
};

using Tab = std::variant<std::unique_ptr<editor::EditorTab>, std::unique_ptr<VideoTab>>;

const std::optional<std::string>& library_id(const Tab& tab);
editor::EditorTab* as_editor(Tab& tab);
VideoTab* as_video(Tab& tab);

}  // namespace vantelorix
