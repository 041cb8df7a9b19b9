// The window state file that the main window reads at start-up (the toolkit's settings text,
// kept in the user's config folder): any bytes load, and every saved panel width read back from
// them is a number the panels can clamp, never a fault.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <imgui.h>

#include "app/ui/saved_widths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  vantelorix::ui::load_saved_settings(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const char* key : {"properties", "effects", "lib-sidebar", "lib-details"}) {
    const float width = vantelorix::ui::saved_width(key, 100.0f);
    if (!std::isfinite(width) || width <= 0.0f) std::abort();
    vantelorix::ui::save_width(key, width + 1.0f);
  }
  (void)ImGui::SaveIniSettingsToMemory();
  ImGui::DestroyContext(context);
  return 0;
}
