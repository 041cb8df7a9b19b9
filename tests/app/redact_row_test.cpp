#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs/redact_row.hpp"
#include "imgui_harness.hpp"

namespace {

struct Finding {
  std::string label, text;
  bool chosen = true;
};

// The rows as the dialog draws them, one horizontal row each.
void rows(std::vector<Finding>& findings) {
  for (std::size_t i = 0; i < findings.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    vantelorix::dialogs::redact_finding_row(findings[i].label, findings[i].text,
                                            findings[i].chosen);
    ImGui::PopID();
  }
}

TEST(RedactFindingRow, TickingOneRowChangesOnlyItsFinding) {
  vx_test::ImGuiHarness ui;
  std::vector<Finding> findings = {{"Email addresses", "a@b.example"},
                                   {"Phone numbers", "+1 555 0100"},
                                   {"API keys & secrets", "sk_live_x"}};
  const std::vector<Finding> before = findings;
  ui.frame([&] { rows(findings); });
  // The second row's box: rows stack top-down at the frame height plus spacing.
  const float row = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
  const float box = ImGui::GetFrameHeight() * 0.5f;
  ui.click({box, row + box}, [&] { rows(findings); });
  EXPECT_TRUE(findings[0].chosen);
  EXPECT_FALSE(findings[1].chosen);
  EXPECT_TRUE(findings[2].chosen);
  for (std::size_t i = 0; i < findings.size(); ++i) {
    EXPECT_EQ(findings[i].label, before[i].label);
    EXPECT_EQ(findings[i].text, before[i].text);
  }
  // A click on the label does not tick: only the box is bound.
  ui.click({box * 2 + 60.0f, box}, [&] { rows(findings); });
  EXPECT_TRUE(findings[0].chosen);
  ui.click({box, row + box}, [&] { rows(findings); });
  EXPECT_TRUE(findings[1].chosen);
}

}  // namespace
