#pragma once
// Temporary values kept per ImGui context and per id: they carry values from one widget to
// another and from one frame to the next, live as long as the context and are never saved.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <imgui.h>

#include "app/ui/keys.hpp"
#include "core/document/values.hpp"

namespace vantelorix::ui {

// A colour picked from the image for the colour field whose request key it carries.
struct PickResult {
  std::uint64_t key = 0;
  vx_core::Color color;
};

// Values that arrive for one frame: files dropped onto the window, a close request, key
// presses.
struct FrameFiles {
  int frame = 0;
  std::vector<std::string> paths;
};
struct FrameFlag {
  int frame = 0;
};
struct FrameKeys {
  int frame = 0;
  std::vector<KeyDown> presses;
};

using TempValue =
    std::variant<std::uint64_t, PickResult, std::string, FrameFiles, FrameFlag, FrameKeys>;

struct TempMemory {
  std::unordered_map<ImGuiID, TempValue> values;
};

// The X cursor name a widget asks the window host to show this frame, for shapes the toolkit
// lacks, and the frame it asked in (a FrameFlag).
inline constexpr std::string_view kNamedCursorKey = "vx-named-cursor";
inline constexpr std::string_view kNamedCursorFrameKey = "vx-named-cursor-frame";

// The id of a temporary value's name.
ImGuiID temp_id(std::string_view name);

// The context's temporary memory, made on first use and freed when the context is destroyed.
TempMemory& temp_memory(ImGuiContext* ctx);

// The number of the frame under way.
int frame_number(ImGuiContext* ctx);

// The per-frame value of type `T` (one of the Frame records) stored under `id` for the frame
// under way; null when there is none or the one stored belongs to another frame.
template <class T>
T* this_frame_value(ImGuiContext* ctx, ImGuiID id) {
  auto& values = temp_memory(ctx).values;
  const auto it = values.find(id);
  if (it == values.end()) return nullptr;
  auto* value = std::get_if<T>(&it->second);
  return value != nullptr && value->frame == frame_number(ctx) ? value : nullptr;
}

// The per-frame value of type `T` under `id` for the frame that starts next, a fresh one when
// none is stored for that frame yet. Values are added between frames, so they belong to the
// frame that follows.
template <class T>
T& next_frame_value(ImGuiContext* ctx, ImGuiID id) {
  TempValue& slot = temp_memory(ctx).values[id];
  auto* value = std::get_if<T>(&slot);
  if (value == nullptr || value->frame != frame_number(ctx) + 1) {
    value = &slot.emplace<T>();
    value->frame = frame_number(ctx) + 1;
  }
  return *value;
}

}  // namespace vantelorix::ui
