// The small widgets of the dialogs: the confirm buttons with Enter and Escape wherever the
// focus is, the format picker, and the layout rows of the template dialog.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/imgui_harness.hpp"
#include "app/menus/confirm_buttons.hpp"
#include "app/menus/format_picker.hpp"
#include "app/menus/template_rows.hpp"

namespace {

using vx_core::ExportFormat;
namespace dialog = vantelorix::dialog;
namespace dialogs = vantelorix::dialogs;
namespace ui = vantelorix::ui;

// Receives both results of confirm_buttons. They are independent: Enter and Escape in one frame
// set both.
struct Flags {
  bool confirmed = false, cancelled = false;
};

TEST(ConfirmButtons, EnterAndEscapeCountWhereverTheFocusIs) {
  struct Case {
    std::vector<ImGuiKey> keys;
    bool in_text_field;
    Flags expected;
  };
  const std::vector<Case> cases = {
      {{ImGuiKey_Enter}, false, {true, false}},
      {{ImGuiKey_Enter}, true, {true, false}},
      {{ImGuiKey_KeyPadEnter}, true, {true, false}},
      {{ImGuiKey_Escape}, true, {false, true}},
      {{ImGuiKey_Enter, ImGuiKey_Escape}, false, {true, true}},
      {{ImGuiKey_Tab}, true, {false, false}},
      {{}, false, {false, false}},
  };
  for (const Case& c : cases) {
    vx_test::ImGuiHarness h;
    char text[32] = "name";
    Flags got;
    ImRect field;
    const auto body = [&] {
      ImGui::InputText("##field", text, sizeof text);
      field = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
      dialog::confirm_buttons("Create", got.confirmed, got.cancelled);
    };
    // The frames before the click give field its rectangle; without them its centre would be the
    // zero point.
    h.frames(2, body);
    if (c.in_text_field) {
      h.click(field.GetCenter(), body);
      // WantTextInput proves that the click gave the field the focus, without which the case would
      // test nothing new.
      ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    }
    // Cleared after the click so that only the keys count. The flags are read after the release
    // frame, so one set on the press has to survive another call of confirm_buttons; clearing is
    // left to the caller.
    got = {};
    for (ImGuiKey k : c.keys) h.key(k, true);
    h.frame(body);
    for (ImGuiKey k : c.keys) h.key(k, false);
    h.frame(body);
    EXPECT_EQ(got.confirmed, c.expected.confirmed) << c.keys.size() << c.in_text_field;
    EXPECT_EQ(got.cancelled, c.expected.cancelled) << c.keys.size() << c.in_text_field;
  }
}

// The confirm button ends at the right edge, at least 80 × 26, with "Cancel" before it; a
// click on each sets its own flag only.
TEST(ConfirmButtons, ConfirmAtTheRightEdgeCancelBeforeIt) {
  vx_test::ImGuiHarness h(true, {400, 200});
  Flags got;
  ImRect confirm;
  const auto body = [&] {
    ImGui::SetCursorPos({0, 50});
    dialog::confirm_buttons("OK", got.confirmed, got.cancelled);
    // The last item's rectangle is taken, so confirm_buttons has to submit the confirm button
    // after "Cancel".
    confirm = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  };
  h.frames(2, body);
  EXPECT_NEAR(confirm.Max.x, 400, 1.0f);
  EXPECT_GE(confirm.GetWidth(), 80.0f);
  EXPECT_GE(confirm.GetHeight(), 26.0f);
  h.click(confirm.GetCenter(), body);
  EXPECT_TRUE(got.confirmed);
  EXPECT_FALSE(got.cancelled);
  got = {};
  h.click({confirm.Min.x - 30, confirm.GetCenter().y}, body);  // on "Cancel"
  EXPECT_FALSE(got.confirmed);
  EXPECT_TRUE(got.cancelled);
}

TEST(FormatPicker, NineFormatsInOrderAndAClickStoresOne) {
  vx_test::ImGuiHarness h;
  ExportFormat format = ExportFormat::jpeg;
  const auto body = [&] { ui::format_picker(format); };
  h.frames(2, body);
  const std::vector<std::string> labels = {
      "PNG", "JPEG", "GIF", "BMP", "TIFF", "WebP", "ICO", "PDF", "Vantelorix Project"};
  const std::vector<ExportFormat> formats = {
      ExportFormat::png, ExportFormat::jpeg, ExportFormat::gif,
      ExportFormat::bmp, ExportFormat::tiff, ExportFormat::webp,
      ExportFormat::ico, ExportFormat::pdf,  ExportFormat::project};
  for (std::size_t i = 0; i < formats.size(); ++i)
    EXPECT_EQ(ui::format_label(formats[i]), labels[i]);
  // Rows are found by height alone: row i has its middle at i * row + row / 2, so with a height of
  // 20 row 8 is clicked at 170. This needs the list to start at the window's top.
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // Going from the last row to the first makes every click change the value, the first one from
  // JPEG to the project format. The test i-- > 0 ends the unsigned count after row 0 without
  // wrapping.
  for (std::size_t i = formats.size(); i-- > 0;) {
    h.click({20, row * static_cast<float>(i) + row / 2}, body);
    EXPECT_EQ(format, formats[i]) << labels[i];
  }
}

// Rows enable at their layout's fewest captures; a click on an enabled row chooses it, a
// disabled row ignores the click and a chosen disabled row stays chosen.
TEST(TemplateRows, EnabledByCountChosenByClick) {
  const auto layouts = vx_core::templates::all();
  ASSERT_EQ(layouts.size(), 6u);
  struct Case {
    std::size_t captures;
    std::vector<bool> enabled;
  };
  // One capture enables the first and last layouts; the other four need two.
  const std::vector<Case> cases = {
      {0, {false, false, false, false, false, false}},
      {1, {true, false, false, false, false, true}},
      {2, {true, true, true, true, true, true}},
      {9, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    for (std::size_t target = 0; target < layouts.size(); ++target) {
      vx_test::ImGuiHarness h;
      std::string chosen = "grid";
      std::vector<ImRect> rects;
      const auto body = [&] {
        // body runs once per frame, so without clearing the list would grow and index target would
        // keep the first frame's rectangle.
        rects.clear();
        for (const auto& layout : layouts) {
          dialogs::template_choice_row(c.captures >= layout.min_images, chosen, layout);
          rects.push_back({ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
        }
      };
      h.frames(2, body);
      h.click(rects[target].GetCenter(), body);
      const std::string expected = c.enabled[target] ? std::string(layouts[target].id) : "grid";
      EXPECT_EQ(chosen, expected) << c.captures << " captures, row " << target;
    }
  }
}

TEST(TemplateRows, LabelIsNameDashDescription) {
  vx_test::ImGuiHarness h;
  std::string chosen;
  std::string log;
  h.frame([&] {
    // ImGui's log capture collects the text that is drawn. The copy is taken before LogFinish,
    // which empties the buffer.
    GImGui->LogBuffer.clear();
    ImGui::LogToBuffer();
    dialogs::template_choice_row(true, chosen, vx_core::templates::all()[4]);
    log = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
  });
  EXPECT_EQ(log, "Do / Don't \u2014 Compare a correct and an incorrect example.");
}

// Inside the modal dialog a choice only moves the highlight: the dialog stays open.
TEST(TemplateRows, AChoiceKeepsTheDialogOpen) {
  vx_test::ImGuiHarness h;
  std::string chosen = "grid";
  ImRect quick_tip;
  // OpenPopup is called in the first frame only; calling it again would reopen a dialog that the
  // click had closed and hide the failure.
  bool open = true;
  const auto body = [&] {
    if (open) ImGui::OpenPopup("dialog");
    open = false;
    ImGui::SetNextWindowPos({40, 40});
    if (!ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    for (const auto& layout : vx_core::templates::all()) {
      dialogs::template_choice_row(true, chosen, layout);
      // Overwritten by each row, so it ends as the last layout's rectangle, the one whose id is
      // quick-tip.
      quick_tip = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    }
    ImGui::EndPopup();
  };
  h.frames(2, body);
  h.click(quick_tip.GetCenter(), body);
  EXPECT_EQ(chosen, "quick-tip");
  // ImGui's Selectable closes the popup around it unless told otherwise; one entry left on the
  // stack means the dialog is still open.
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
}

}  // namespace
