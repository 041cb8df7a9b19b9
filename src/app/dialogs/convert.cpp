/*
 * Two dialogs that write images in a chosen format. Export works at once: it renders the tab's
 * document, asks for a target and writes it through `export_to`, reporting by toast. Batch convert
 * only gathers files and options and returns them as a job for its caller to run. Both edit their
 * options in place and share the format and scale widgets.
 */
#include "app/dialogs/convert.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <string>
#include <system_error>

#include "app/editor/tab.hpp"
#include "app/menus/format_picker.hpp"
#include "app/services.hpp"
#include "base/fs.hpp"
#include "core/export/file_pattern.hpp"
#include "core/export/images.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"
#include "settings/settings.hpp"

namespace vantelorix::dialogs {
namespace {

const services::FileFilter& batch_filter() {
  static const services::FileFilter filter{
      "Images", {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "vxproj"}};
  return filter;
}

void format_combo(const char* id, vx_core::ExportFormat& format) {
  ImGui::TextUnformatted("Format");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(200.0f);
  // The label is copied into a string because ImGui needs a terminated text. `EndCombo` may be
  // called only when `BeginCombo` returned true, that is, while the list is open.
  if (ImGui::BeginCombo(id, std::string(ui::format_label(format)).c_str())) {
    ui::format_picker(format);
    ImGui::EndCombo();
  }
}

void scale_slider(float& scale) {
  ImGui::SliderFloat("Scale", &scale, 0.1f, 4.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
}

// Whether both paths name one existing file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // A path that does not exist sets `ec` and counts as different, so a new target is never taken
  // for the edited file.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

modal::Export open_export(const settings::Settings& settings) {
  modal::Export dialog;
  dialog.quality = settings.jpeg_quality;
  dialog.format = settings.default_format;
  return dialog;
}

vx::Status export_to(const editor::EditorTab& tab, const modal::Export& dialog,
                     const vx_core::RgbaImage& rendered, const std::filesystem::path& target) {
  // Refuses to replace the file being edited by another format: with a PNG open, a JPEG may not be
  // written over it, but a PNG may. The comparison is of files and not of spellings, so a link to
  // the same file is caught too.
  if (tab.path && same_file(*tab.path, target) &&
      vx_core::format_from_path(*tab.path) != dialog.format)
    return vx::fail(fmt::format("{} is the file being edited", target.string()));
  // A project is saved from the document itself along with the rendered picture; the scale,
  // quality and page options play no part in it.
  if (dialog.format == vx_core::ExportFormat::project)
    return vx_core::project::save(tab.document, rendered, target, nullptr, vx::fs::kSharedFileMode);
  vx_core::export_::ExportOptions options;
  options.scale = dialog.scale;
  options.jpeg_quality = dialog.quality;
  options.pdf_page = dialog.page;
  // Encoding is finished before the target is touched, so a failure here returns with an existing
  // file unchanged.
  const std::vector<std::uint8_t> bytes =
      VX_TRY(vx_core::export_::encode_image(rendered, dialog.format, options));
  return vx::fs::write_atomic(target, std::span<const std::uint8_t>(bytes), 0644);
}

std::optional<workers::BatchConvertJob> body(services::FileDialogs& dialogs,
                                             const editor::EditorTab* tab,
                                             const settings::Settings& settings,
                                             modal::BatchConvert& dialog, bool& open) {
  heading("Batch Convert Images");
  if (ImGui::Button("Add Files\u2026")) {
    for (std::filesystem::path& path : dialogs.open_files(batch_filter()))
      dialog.files.push_back(std::move(path));
  }
  ImGui::SameLine();
  if (ImGui::Button("Clear")) dialog.files.clear();
  ImGui::SameLine();
  const std::string count = fmt::format("{} file(s)", dialog.files.size());
  ImGui::TextUnformatted(count.c_str());
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // The list grows with its content up to 120 pixels and scrolls beyond that: at 20 pixels a line,
  // 3 files take 64, while 6 would need 124 and get 120.
  ImGui::BeginChild(
      "batch-files",
      ImVec2(460.0f, std::min(120.0f, line * static_cast<float>(dialog.files.size()) + 4)), false);
  ImGui::SetWindowFontScale(0.85f);
  for (const std::filesystem::path& path : dialog.files) ImGui::TextUnformatted(path.c_str());
  ImGui::SetWindowFontScale(1.0f);
  ImGui::EndChild();
  format_combo("##batch-fmt", dialog.format);
  scale_slider(dialog.scale);
  ImGui::Checkbox("Apply effects of the current image", &dialog.apply_effects);
  // The chooser's result is stored as it comes, so an empty one puts the dialog back to "(same
  // folder)".
  if (ImGui::Button("Output Folder\u2026"))
    dialog.output_folder = dialogs.choose_folder(std::nullopt);
  ImGui::SameLine();
  const std::string folder =
      dialog.output_folder ? dialog.output_folder->string() : std::string("(same folder)");
  ImGui::TextUnformatted(folder.c_str());
  const ButtonRow buttons = button_row("Convert");
  std::optional<workers::BatchConvertJob> job;
  // With no files listed, Convert does nothing and the dialog stays open.
  if (buttons.confirm && !dialog.files.empty()) {
    std::vector<vx_core::Effect> effects;
    // Without an active image tab the box may be ticked, but the list of effects stays empty.
    if (tab != nullptr && dialog.apply_effects) effects = tab->document.effects;
    // The job gets copies of the files, folder and effects, so it does not depend on the dialog or
    // the tab once this returns.
    job = workers::BatchConvertJob{dialog.files, dialog.format,      dialog.output_folder,
                                   dialog.scale, std::move(effects), settings.jpeg_quality};
    open = false;
  }
  if (buttons.cancel) open = false;
  return job;
}

void body(services::FileDialogs& dialogs, const editor::EditorTab* tab,
          const settings::Settings& settings, modal::Export& dialog,
          std::vector<std::string>& toasts, bool& open) {
  heading("Export");
  format_combo("##exp-fmt", dialog.format);
  if (dialog.format == vx_core::ExportFormat::jpeg) {
    const std::uint8_t lo = 10, hi = 100;
    // The slider's clamp flag limits only what the user enters, so a stored quality of 5 is raised
    // to 10 here first. For other formats the value is left alone.
    dialog.quality = std::clamp(dialog.quality, lo, hi);
    ImGui::SliderScalar("Quality", ImGuiDataType_U8, &dialog.quality, &lo, &hi, "%u",
                        ImGuiSliderFlags_AlwaysClamp);
  }
  if (dialog.format == vx_core::ExportFormat::pdf) {
    ImGui::TextUnformatted("Page");
    static constexpr const char* kPages[] = {"Fit image", "Letter", "A4"};
    for (std::uint8_t i = 0; i < 3; ++i) {
      ImGui::SameLine();
      // `page` holds the index into `kPages`, so the order of the names must agree with what the
      // encoder takes as `pdf_page`.
      if (ImGui::Selectable(kPages[i], dialog.page == i, 0, ImGui::CalcTextSize(kPages[i])))
        dialog.page = i;
    }
  }
  scale_slider(dialog.scale);
  const ButtonRow buttons = button_row("Export\u2026");
  if (buttons.confirm) {
    // Confirming closes the dialog whatever follows, including a save dialog left without a
    // target.
    open = false;
    if (tab == nullptr) return;
    // Rendered before the target is asked for, so no file name is requested for a picture that
    // cannot be made. The scale is applied later, in the encoding.
    vx::Result<vx_core::RgbaImage> rendered = vx_core::render::render_document(tab->document);
    if (!rendered) return;
    const std::string name = vx_core::export_::expand_file_pattern(
        settings.file_pattern, &tab->document, settings.capture_counter);
    const std::string extension(vx_core::format_extension(dialog.format));
    services::SaveFileRequest request;
    // The pattern gives only the stem: a name of "shot" with PNG chosen is suggested as
    // "shot.png".
    request.suggested_name = fmt::format("{}.{}", name, extension);
    request.filters = {{std::string(ui::format_label(dialog.format)), {extension}}};
    request.title = "Export";
    const std::optional<std::filesystem::path> target = dialogs.save_file(request);
    if (!target) return;
    if (vx::Status written = export_to(*tab, dialog, *rendered, *target); written) {
      toasts.push_back(fmt::format("Exported {}", target->string()));
    } else {
      toasts.push_back(fmt::format("Export failed: {}", written.error()));
    }
  }
  if (buttons.cancel) open = false;
}

}  // namespace vantelorix::dialogs
