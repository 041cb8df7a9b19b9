#include "app/services_linux.hpp"

#include "base/log.hpp"
#include "platform/file_dialog.hpp"

namespace vantelorix::services {
namespace {

class HostTexture final : public Texture {
 public:
  explicit HostTexture(shell::Texture texture) : texture_(std::move(texture)) {}
  ImTextureID id() const override { return texture_.imgui_id(); }

 private:
  shell::Texture texture_;
};

}  // namespace

std::vector<std::filesystem::path> GtkFileDialogs::open_files(const FileFilter& filter) {
  vx::Result<std::vector<std::filesystem::path>> chosen =
      vx_platform::file_dialog::open_files(filter.title, {filter.name, filter.extensions});
  if (!chosen) {
    vx::log::error("vantelorix::app", "open dialog: {}", chosen.error());
    return {};
  }
  return std::move(*chosen);
}

std::optional<std::filesystem::path> GtkFileDialogs::save_file(const SaveFileRequest& request) {
  vx_platform::file_dialog::SaveOptions options{
      request.title, request.suggested_name, {}, request.start_folder};
  for (const FileFilter& filter : request.filters)
    options.filters.push_back({filter.name, filter.extensions});
  vx::Result<std::optional<std::filesystem::path>> chosen =
      vx_platform::file_dialog::save_file(options);
  if (!chosen) {
    vx::log::error("vantelorix::app", "save dialog: {}", chosen.error());
    return std::nullopt;
  }
  return std::move(*chosen);
}

std::optional<std::filesystem::path> GtkFileDialogs::choose_folder(
    const std::optional<std::filesystem::path>& start_folder) {
  vx::Result<std::optional<std::filesystem::path>> chosen =
      vx_platform::file_dialog::choose_folder("Choose Folder", start_folder);
  if (!chosen) {
    vx::log::error("vantelorix::app", "folder dialog: {}", chosen.error());
    return std::nullopt;
  }
  return std::move(*chosen);
}

std::optional<vx_core::RgbaImage> SystemClipboard::read_image() {
  return clipboard::read_image(handle_);
}
std::optional<std::string> SystemClipboard::read_text() {
  return clipboard::read_text(handle_);
}

bool SystemClipboard::copy_text(std::string_view text) {
  return clipboard::copy_text(handle_, text);
}
bool SystemClipboard::copy_image(const vx_core::RgbaImage& image) {
  return clipboard::copy_image(handle_, image);
}

vx::Result<std::unique_ptr<Texture>> HostTextures::upload(const vx_core::RgbaImage& image) {
  shell::Texture texture = VX_TRY(host_.upload_texture(image));
  return std::make_unique<HostTexture>(std::move(texture));
}

vx::Result<hotkeys::Hotkeys> start_hotkeys(shell::Host& host) {
  return hotkeys::init(host.waker());
}

vx::Result<background::Tray> start_tray(shell::Host& host,
                                        const std::vector<settings::CapturePreset>& presets) {
  return background::create_tray(host.waker(), presets);
}

}  // namespace vantelorix::services
