#include "app/dialogs/from_images.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <memory>

#include "app/app.hpp"
#include "base/log.hpp"
#include "core/templates.hpp"

namespace vantelorix::dialogs {
namespace {

constexpr std::uint32_t kFrameRates[] = {10, 15, 24, 30};

// Where the slideshow job starts; the job itself comes with the background workers.
void start_video_job(App&, std::vector<vx_core::RgbaImage> images, float seconds_per_image,
                     std::uint32_t frame_rate) {
  vx::log::info("vantelorix::dialogs",
                "the video of {} images ({} s each, {} fps) is not available in this build",
                images.size(), seconds_per_image, frame_rate);
}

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

void body(App&, modal::CreateFromTemplate& dialog, std::vector<Action>& frame_actions, bool& open) {
  heading("Create Image from Template");
  const std::string count = fmt::format("{} image(s) selected", dialog.images.size());
  ImGui::TextUnformatted(count.c_str());
  ImGui::TextUnformatted("Title");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##title", &dialog.title);
  for (const vx_core::templates::Template& row : vx_core::templates::all()) {
    const bool usable = dialog.images.size() >= row.min_images;
    const std::string text = fmt::format("{} \u2014 {}", row.name, row.description);
    ImGui::BeginDisabled(!usable);
    if (ImGui::RadioButton(text.c_str(), dialog.template_id == row.id) && usable)
      dialog.template_id = std::string(row.id);
    ImGui::EndDisabled();
  }
  const ButtonRow buttons = button_row("Create");
  if (buttons.confirm) {
    if (std::optional<vx_core::Document> page =
            vx_core::templates::build(dialog.template_id, dialog.images, dialog.title)) {
      frame_actions.emplace_back(
          action::AddCapture{std::make_unique<vx_core::Document>(std::move(*page))});
    }
  }
  if (buttons.confirm || buttons.cancel) open = false;
}

void body(App& app, modal::CreateVideoFromImages& dialog, std::vector<Action>&, bool& open) {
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
  if (buttons.confirm) {
    start_video_job(app, std::exchange(dialog.images, {}), dialog.seconds_per_image,
                    dialog.frame_rate);
  }
  if (buttons.confirm || buttons.cancel) open = false;
}

}  // namespace vantelorix::dialogs
