/*
 * Creates video tabs, makes their poster pictures, keeps their cut history and looks inside the
 * tab variant. The history is two stacks of whole cut lists: an edit first saves the current list,
 * and undo or redo then trades it for the top of one stack while putting it on the other. The
 * poster code uses no tab state, only the path.
 */
#include "app/tabs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/num.hpp"
#include "capture/video/reader.hpp"
#include "core/image.hpp"

namespace vantelorix {

VideoTab VideoTab::open(std::filesystem::path path, std::optional<std::string> library_id) {
  static std::atomic<std::uint64_t> next_key{1};
  VideoTab tab;
  // Relaxed order is enough because only the number's uniqueness matters; counting from 1 leaves
  // the default key 0 unused.
  tab.key = next_key.fetch_add(1, std::memory_order_relaxed);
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

vx::Result<vx_core::RgbaImage> VideoTab::poster_picture(const std::filesystem::path& path) {
  vx::Result<vx_capture::video::VideoReader> reader = vx_capture::video::VideoReader::open(path, 0);
  if (!reader) return vx::fail(std::move(reader).error());
  vx::Result<vx_core::RgbaImage> frame = reader->frame_at(0);
  if (!frame) return frame;
  const float longer = static_cast<float>(std::max({frame->width(), frame->height(), 1u}));
  // A 1000x500 frame gives 0.2, so 200x100; a 100x50 one is capped at 1 and keeps its size. For
  // 4000x4 the height rounds to 0 and side() lifts it to 1.
  const float factor = std::min(200.0f / longer, 1.0f);
  const auto side = [&](std::uint32_t s) {
    return std::max<std::uint32_t>(1, vx::sat_round<std::uint32_t>(static_cast<float>(s) * factor));
  };
  return vx_core::image::resize(*frame, side(frame->width()), side(frame->height()),
                                vx_core::image::Filter::triangle);
}

// Call before changing cuts; a new edit ends the redo branch.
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
  // The held pointer must not be null; the reference points into that tab and dies with it.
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
