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

// The id of a temporary value's name.
ImGuiID temp_id(std::string_view name);

// The context's temporary memory, made on first use and freed when the context is destroyed.
TempMemory& temp_memory(ImGuiContext* ctx);

}  // namespace vantelorix::ui
