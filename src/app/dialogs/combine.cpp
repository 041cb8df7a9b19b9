/*
 * Lets the user set how a list of images is joined and turns the result into a new document. The
 * widgets edit the dialog's state in place, and on confirmation `combined_document` builds the
 * capture from that state. The document then travels as an action, so it is added when the frame's
 * actions are run and not while the dialog draws.
 */
#include "app/dialogs/combine.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <memory>

#include "app/actions/action.hpp"
#include "app/panels/color_popup.hpp"
#include "core/imageops.hpp"

namespace vantelorix::dialogs {

modal::CombineImages open_combine_images(std::vector<vx_core::RgbaImage> images) {
  modal::CombineImages dialog;
  dialog.images = std::move(images);
  return dialog;
}

vx::Result<vx_core::Document> combined_document(const modal::CombineImages& dialog) {
  vx_core::RgbaImage image = VX_TRY(vx_core::imageops::combine_images(
      dialog.images, dialog.direction == modal::CombineDirection::Vertical, dialog.spacing,
      dialog.background));
  vx_core::Document document = vx_core::Document::create(std::move(image));
  // The joined picture gets fresh metadata of its own; the type is set afterwards, since this
  // assignment replaces the whole record.
  document.meta = vx_core::CaptureMetadata::create();
  document.meta.capture_type = vx_core::CaptureType::combined;
  return document;
}

void body(std::span<const vx_core::Color> my_colors, modal::CombineImages& dialog,
          std::vector<Action>& frame_actions, std::vector<std::string>& toasts, bool& open) {
  heading("Combine Images");
  const std::string count = fmt::format("{} image(s)", dialog.images.size());
  ImGui::TextUnformatted(count.c_str());
  const std::pair<const char*, modal::CombineDirection> directions[] = {
      {"Vertical", modal::CombineDirection::Vertical},
      {"Horizontal", modal::CombineDirection::Horizontal}};
  for (const auto& [label, direction] : directions) {
    if (direction == modal::CombineDirection::Horizontal) ImGui::SameLine();
    // The label's own size is given because a selectable otherwise fills the rest of the row,
    // leaving no room for the second one beside it.
    if (ImGui::Selectable(label, dialog.direction == direction, 0, ImGui::CalcTextSize(label)))
      dialog.direction = direction;
  }
  // `SliderScalar` reads the limits through untyped pointers, so their type must match
  // `ImGuiDataType_U32` and the field.
  const std::uint32_t lo = 0, hi = 100;
  ImGui::SliderScalar("Spacing", ImGuiDataType_U32, &dialog.spacing, &lo, &hi, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
  panels::labeled_row("Background", dialog.background, my_colors);
  const ButtonRow buttons = button_row("Combine");
  if (buttons.confirm) {
    vx::Result<vx_core::Document> document = combined_document(dialog);
    if (!document) {
      toasts.push_back(fmt::format("Combine failed: {}", document.error()));
      // Leaves before the line that clears `open`, so after a failure the dialog stays up with its
      // images and settings.
      return;
    }
    frame_actions.emplace_back(
        action::AddCapture{std::make_unique<vx_core::Document>(std::move(*document))});
  }
  if (buttons.confirm || buttons.cancel) open = false;
}

}  // namespace vantelorix::dialogs
