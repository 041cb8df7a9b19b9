/*
 * Builds two modal dialogs, one for recognised text and one for covering sensitive findings, and
 * carries out the covering. The open functions put fresh state into the shared modal slot, and the
 * body functions draw from that state and edit it in place, so ticks, style and text last from one
 * frame to the next. For Smart Redact, the matches become padded boxes once, at opening;
 * confirming passes the dialog state to redact, which adds the covers to the document. A body
 * closes its dialog only by setting open to false.
 */
#include "app/dialogs/text_result.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/actions/action.hpp"
#include "app/dialogs/redact_row.hpp"
#include "app/editor/tab.hpp"
#include "app/panels/color_popup.hpp"
#include "app/ui/input.hpp"
#include "app/ui/theme.hpp"
#include "core/imageops.hpp"

namespace vantelorix::dialogs {
namespace {

// The margin each cover takes beyond its finding, in image pixels.
constexpr float kCoverMargin = 3.0f;
// One strength for the covers of all three styles; the dialog offers no control for it.
constexpr float kCoverIntensity = 45.0f;

// Only Solid takes the colour chosen in the dialog; the other two modes are built with their
// defaults.
vx_core::BlurMode mode_of(const modal::SmartRedact& dialog) {
  switch (dialog.style) {
    case RedactStyle::Pixelate:
      return vx_core::blur_mode::Pixelate{};
    case RedactStyle::Blur:
      return vx_core::blur_mode::Gaussian{};
    case RedactStyle::Solid:
      return vx_core::blur_mode::Solid{dialog.color};
  }
  // Reached only by a style value outside the three cases, which then still gets a mode that
  // covers.
  return vx_core::blur_mode::Pixelate{};
}

}  // namespace

void open_text_result(std::optional<Modal>& modal, std::string title, std::string text) {
  modal = modal::TextResult{std::move(title), std::move(text)};
}

// The image size is needed only here, to clip the boxes; the dialog keeps the finished findings
// and not the matches.
void open_smart_redact(std::optional<Modal>& modal, std::span<const vx_ocr::RedactMatch> matches,
                       std::uint32_t image_width, std::uint32_t image_height) {
  modal::SmartRedact dialog;
  dialog.findings = findings_from(matches, image_width, image_height);
  modal = std::move(dialog);
}

std::vector<RedactFinding> findings_from(std::span<const vx_ocr::RedactMatch> matches,
                                         std::uint32_t image_width, std::uint32_t image_height) {
  std::vector<RedactFinding> out;
  out.reserve(matches.size());
  const float iw = static_cast<float>(image_width), ih = static_cast<float>(image_height);
  for (const vx_ocr::RedactMatch& match : matches) {
    const vx_core::Rect& b = match.box;
    // The padding follows the text height, with a floor for small print: a box 20 high gets 4
    // across and 2.4 down, one 5 high gets the floors 2 and 1.
    const float pad_x = std::max(0.2f * b.h, 2.0f), pad_y = std::max(0.12f * b.h, 1.0f);
    // The four edges are clipped one by one and the size is taken from them afterwards, so
    // clipping one side does not shift the other. With x = 1, w = 50 and h = 20 in a wide image,
    // left goes from -3 to 0, right is 55 and the width is 55.
    const float left = std::clamp(b.x - pad_x, 0.0f, iw);
    const float top = std::clamp(b.y - pad_y, 0.0f, ih);
    const float right = std::clamp(b.x + b.w + pad_x, 0.0f, iw);
    const float bottom = std::clamp(b.y + b.h + pad_y, 0.0f, ih);
    out.push_back(RedactFinding{std::string(vx_ocr::redact::label(match.category)), match.text,
                                vx_core::Rect{left, top, right - left, bottom - top}, true});
  }
  return out;
}

// The undo step is pushed before the first cover is added, so it holds the document without any of
// them. A failing add ends the loop at once and returns its error.
vx::Status redact(vx_core::Document& document, const modal::SmartRedact& dialog) {
  document.push_undo("Smart Redact");
  std::vector<std::uint64_t> added;
  for (const RedactFinding& finding : dialog.findings) {
    if (!finding.selected) continue;
    vx_core::BlurObj cover;
    // The origin moves out by the margin and the size grows by twice that: a finding at 10, 10 of
    // 50 by 20 becomes a cover at 7, 7 of 56 by 26. This is not clipped again, so a cover at the
    // border may reach past the image.
    cover.rect = {finding.box.x - kCoverMargin, finding.box.y - kCoverMargin,
                  finding.box.w + 2 * kCoverMargin, finding.box.h + 2 * kCoverMargin};
    cover.shape = vx_core::AreaShape::rounded_rectangle;
    cover.mode = mode_of(dialog);
    cover.intensity = kCoverIntensity;
    cover.smart = true;
    vx_core::Object object;
    object.kind = cover;
    vx::Result<std::uint64_t> id = document.add_object(std::move(object));
    if (!id) return vx::fail(id.error());
    // The ids are kept so that burning in flattens just these covers.
    added.push_back(*id);
  }
  if (!dialog.burn_in) return {};
  if (!added.empty()) {
    // A failed flatten returns before the history is cleared, so the undo steps are still there.
    if (vx::Status flat = vx_core::imageops::flatten(document, added); !flat) return flat;
  }
  // Every earlier state still holds the uncovered picture.
  document.undo_steps.clear();
  document.redo_steps.clear();
  return {};
}

void body(ImGuiContext* ctx, modal::TextResult& dialog, std::vector<Action>& frame_actions,
          bool& open) {
  heading(dialog.title);
  // The area is as high as the box, up to 360 points: a height left to the toolkit would be
  // the rest of a window that sizes itself to its content, which cut the box to two lines.
  const float box_height = ImGui::GetTextLineHeight() * 12 + 8.0f;
  ImGui::BeginChild("text-scroll", ImVec2(536.0f, std::min(360.0f, box_height)), false);
  // The field edits the dialog's own string, so the copy button below takes the text with the
  // user's changes.
  ImGui::InputTextMultiline("##text", &dialog.text, ImVec2(520.0f, box_height));
  ImGui::EndChild();
  if (ImGui::Button("Copy All Text")) frame_actions.emplace_back(action::CopyText{dialog.text});
  ImGui::SameLine();
  if (ImGui::Button("Close")) open = false;
  if (ui::escape_pressed(ctx)) open = false;
}

void body(editor::EditorTab* tab, std::span<const vx_core::Color> my_colors,
          modal::SmartRedact& dialog, std::vector<std::string>& toasts, bool& open) {
  heading("Smart Redact");
  if (!dialog.findings.empty()) {
    const std::string found =
        fmt::format("Found {} item(s). Choose what to redact:", dialog.findings.size());
    ImGui::TextUnformatted(found.c_str());
    const float row = ImGui::GetFrameHeightWithSpacing();
    // Three rows of 25 points give a list 79 high; from about a dozen such rows on, the limit of
    // 300 holds and the list scrolls.
    const float height = std::min(300.0f, row * static_cast<float>(dialog.findings.size()) + 4);
    ImGui::BeginChild("findings", ImVec2(460.0f, height), false);
    for (std::size_t i = 0; i < dialog.findings.size(); ++i) {
      RedactFinding& finding = dialog.findings[i];
      // The index keeps widget ids apart when two findings have the same label and text.
      ImGui::PushID(static_cast<int>(i));
      redact_finding_row(finding.label, finding.text, finding.selected);
      ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::TextUnformatted("Style");
    // The order must match the values of RedactStyle, because the loop casts the index straight to
    // it.
    static constexpr const char* kStyles[] = {"Pixelate", "Blur", "Solid"};
    for (std::uint8_t i = 0; i < 3; ++i) {
      ImGui::SameLine();
      const auto style = static_cast<RedactStyle>(i);
      // The explicit size keeps a choice as wide as its word; a selectable without one would take
      // the rest of the line.
      if (ImGui::Selectable(kStyles[i], dialog.style == style, 0, ImGui::CalcTextSize(kStyles[i])))
        dialog.style = style;
    }
    if (dialog.style == RedactStyle::Solid) panels::labeled_row("Color", dialog.color, my_colors);
  } else {
    ImGui::TextUnformatted("No sensitive information was found.");
  }
  ImGui::Checkbox("Burn into the image (on by default)", &dialog.burn_in);
  ImGui::TextDisabled(dialog.burn_in
                          ? "The covered text is gone for good: Undo cannot bring it back."
                          : "The covers stay objects: the text under them can be uncovered.");
  const ButtonRow buttons = button_row("Redact");
  if (buttons.confirm) {
    if (tab != nullptr) {
      if (vx::Status done = redact(tab->document, dialog); !done)
        toasts.push_back(fmt::format("Smart Redact failed: {}", done.error()));
      // The selection is dropped after a failure too, since redact may have changed the objects by
      // then.
      tab->selected.clear();
    }
  }
  if (buttons.confirm || buttons.cancel) open = false;
}

}  // namespace vantelorix::dialogs
