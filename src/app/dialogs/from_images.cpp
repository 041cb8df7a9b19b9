/*
 * Seeds and draws two dialogs that work on a set of images handed over by value. The open
 * functions move the images into the dialog state; the matching body then runs once per frame,
 * edits that state in place and clears `open` on confirm or cancel. The template body builds its
 * page at once and queues it as an action, while the video body returns a job and leaves starting
 * it to the caller.
 */
#include "app/dialogs/from_images.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <memory>
#include <utility>

#include "app/actions/action.hpp"
#include "app/menus/template_rows.hpp"
#include "core/templates.hpp"

namespace vantelorix::dialogs {
namespace {

constexpr std::uint32_t kFrameRates[] = {10, 15, 24, 30};

}  // namespace

modal::CreateFromTemplate open_create_from_template(std::vector<vx_core::RgbaImage> images) {
  modal::CreateFromTemplate dialog;
  dialog.images = std::move(images);
  return dialog;
}

modal::CreateVideoFromImages open_create_video(std::vector<vx_core::RgbaImage> images) {
  modal::CreateVideoFromImages dialog;
  dialog.images = std::move(images);
  return dialog;
}

void body(modal::CreateFromTemplate& dialog, std::vector<Action>& frame_actions, bool& open) {
  heading("Create Image from Template");
  const std::string count = fmt::format("{} image(s) selected", dialog.images.size());
  ImGui::TextUnformatted(count.c_str());
  ImGui::TextUnformatted("Title");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##title", &dialog.title);
  // The flag tells the row whether enough images were chosen: with two images, a template whose
  // `min_images` is 3 gets false.
  for (const vx_core::templates::Template& row : vx_core::templates::all())
    template_choice_row(dialog.images.size() >= row.min_images, dialog.template_id, row);
  const ButtonRow buttons = button_row("Create");
  if (buttons.confirm) {
    // A build that yields no page queues nothing; the dialog closes all the same.
    if (std::optional<vx_core::Document> page =
            vx_core::templates::build(dialog.template_id, dialog.images, dialog.title)) {
      frame_actions.emplace_back(
          action::AddCapture{std::make_unique<vx_core::Document>(std::move(*page))});
    }
  }
  if (buttons.confirm || buttons.cancel) open = false;
}

std::optional<workers::VideoFromImagesJob> body(modal::CreateVideoFromImages& dialog, bool& open) {
  heading("Create Video from Images");
  const std::string count =
      fmt::format("{} image(s) \u2014 each shown as a slide", dialog.images.size());
  ImGui::TextUnformatted(count.c_str());
  ImGui::SliderFloat("Seconds per image", &dialog.seconds_per_image, 0.5f, 20.0f, "%.1f",
                     ImGuiSliderFlags_AlwaysClamp);
  ImGui::TextUnformatted("Frame rate");
  for (std::uint32_t rate : kFrameRates) {
    ImGui::SameLine();
    const std::string label = std::to_string(rate);
    if (ImGui::Selectable(label.c_str(), dialog.frame_rate == rate, 0,
                          ImGui::CalcTextSize(label.c_str())))
      dialog.frame_rate = rate;
  }
  const ButtonRow buttons = button_row("Create Video");
  std::optional<workers::VideoFromImagesJob> job;
  if (buttons.confirm) {
    // The images move into the job without a copy of their pixels, leaving the dialog's list
    // empty; confirming also closes the dialog, so the list is not needed again.
    job = workers::VideoFromImagesJob{std::exchange(dialog.images, {}), dialog.seconds_per_image,
                                      dialog.frame_rate};
  }
  if (buttons.confirm || buttons.cancel) open = false;
  return job;
}

}  // namespace vantelorix::dialogs
