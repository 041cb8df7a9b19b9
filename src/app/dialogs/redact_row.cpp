/*
 * Draws one finding on a single line; its tick box has the fixed ID "##pick", so a caller drawing
 * several rows must give each its own ID scope.
 */
#include "app/dialogs/redact_row.hpp"

#include <imgui.h>

#include "app/ui/theme.hpp"

namespace vantelorix::dialogs {

void redact_finding_row(std::string_view category, std::string_view text, bool& chosen) {
  ImGui::Checkbox("##pick", &chosen);
  ImGui::SameLine();
  ImGui::PushFont(ui::bold_font(13.5f));
  ImGui::TextUnformatted(category.data(), category.data() + category.size());
  ImGui::PopFont();
  ImGui::SameLine();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

}  // namespace vantelorix::dialogs
