#include "app/ui/saved_widths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <imgui_internal.h>

namespace vantelorix::ui {

namespace {

// A window settings entry of its own per key: the toolkit saves and loads those entries whether
// or not a window of that name exists, and no window uses this prefix.
std::string entry_name(std::string_view key) {
  return "vx-panel-width:" + std::string(key);
}

}  // namespace

void load_saved_settings(std::string_view text) {
  // The toolkit takes a size of zero for a C string to measure: an empty text loads nothing.
  if (text.empty()) return;
  ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

float saved_width(std::string_view key, float fallback) {
  const std::string name = entry_name(key);
  const ImGuiWindowSettings* s = ImGui::FindWindowSettings(ImHashStr(name.c_str()));
  return s != nullptr && s->Size.x > 0 ? static_cast<float>(s->Size.x) : fallback;
}

void save_width(std::string_view key, float width) {
  if (!std::isfinite(width)) return;
  const auto points = static_cast<short>(
      std::clamp(std::lround(width), 1L, static_cast<long>(std::numeric_limits<short>::max())));
  const std::string name = entry_name(key);
  ImGuiWindowSettings* s = ImGui::FindWindowSettings(ImHashStr(name.c_str()));
  if (s == nullptr) s = ImGui::CreateNewWindowSettings(name.c_str());
  if (s->Size.x == points) return;
  s->Size.x = points;
  ImGui::MarkIniSettingsDirty();
}

}  // namespace vantelorix::ui
