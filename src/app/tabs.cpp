#include "app/tabs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "capture/video/reader.hpp"

namespace vantelorix {

VideoTab VideoTab::open(std::filesystem::path path, std::optional<std::string> library_id) {
  VideoTab tab;
  // Playing goes through the frame feed's own reader; this one answers the odd frame (a copy
  // of the frame at the playhead), so it decodes nothing ahead.
  vx::Result<vx_capture::video::VideoReader> reader = vx_capture::video::VideoReader::open(path, 0);
  if (reader) {
    tab.reader.emplace(std::move(*reader));
  } else {
    tab.open_error = reader.error().display();
  }
  tab.path = std::move(path);
  tab.library_id = std::move(library_id);
  return tab;
}

void VideoTab::push_undo() {
  undo_stack.push_back(cuts);
  redo_stack.clear();
}

void VideoTab::undo() {
  if (undo_stack.empty()) return;
  redo_stack.push_back(std::exchange(cuts, std::move(undo_stack.back())));
  undo_stack.pop_back();
}

void VideoTab::redo() {
  if (redo_stack.empty()) return;
  undo_stack.push_back(std::exchange(cuts, std::move(redo_stack.back())));
  redo_stack.pop_back();
}

std::string VideoTab::title() const {
  if (display_name) return *display_name;
  const std::string name = path.filename().string();
  return name.empty() ? "Video" : name;
}

const std::optional<std::string>& library_id(const Tab& tab) {
  return std::visit(
      [](const auto& t) -> const std::optional<std::string>& { return t->library_id; }, tab);
}

editor::EditorTab* as_editor(Tab& tab) {
  auto* p = std::get_if<std::unique_ptr<editor::EditorTab>>(&tab);
  return p != nullptr ? p->get() : nullptr;
}

VideoTab* as_video(Tab& tab) {
  auto* p = std::get_if<std::unique_ptr<VideoTab>>(&tab);
  return p != nullptr ? p->get() : nullptr;
}

}  // namespace vantelorix
