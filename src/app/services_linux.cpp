/*
 * Passes the application's requests for programs, dialogs, the clipboard, textures and windows on
 * to the platform layer and the window host. Most methods only translate arguments and results
 * between the two sides. The dialogs also turn a failure into a log line and an empty answer, so
 * their callers need no error path. Starting or running a program first resolves its name, so one
 * that is missing from PATH is reported before a process is made.
 */
#include "app/services_linux.hpp"

#include "base/log.hpp"
#include "platform/file_dialog.hpp"
#include "platform/open.hpp"

namespace vantelorix::services {
namespace {

// Owns the GL texture behind the application's Texture interface. Destroying this object deletes
// the texture, which needs the host's GL context to exist still.
class HostTexture final : public Texture {
 public:
  explicit HostTexture(shell::Texture texture) : texture_(std::move(texture)) {}
  ImTextureID id() const override { return texture_.imgui_id(); }

 private:
  shell::Texture texture_;
};

// A program named with a "/" is taken as it is; a bare name is looked up on PATH.
vx::Result<std::filesystem::path> find_program(const std::filesystem::path& program) {
  // For example "bin/tool" has a slash and comes back unchanged, without a check that it exists,
  // while "tool" goes on to the search.
  if (program.string().find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  // getenv gives a null pointer when PATH is not set; an empty text is passed on in its place.
  std::optional<std::filesystem::path> found = vx_platform::process::find_in(
      vx_platform::process::path_folders(path != nullptr ? path : ""), program.string());
  if (!found) return vx::fail("{} is not on PATH", program.string());
  return *found;
}

}  // namespace

vx::Status SystemLauncher::start(const std::string& program, const std::vector<std::string>& args) {
  std::filesystem::path found = VX_TRY(find_program(program));
  return vx_platform::open::start_detached({.program = std::move(found), .args = args});
}

vx::Result<vx_platform::process::Finished> SystemLauncher::run(
    vx_platform::process::Command command) {
  // The command is this call's own copy, so writing the resolved path into it does not touch the
  // caller's.
  command.program = VX_TRY(find_program(command.program));
  return vx_platform::process::run(command);
}

vx::Status SystemLauncher::open(std::string_view path_or_url) {
  return vx_platform::open::open_with_default(path_or_url);
}

vx::Status SystemLauncher::reveal(const std::filesystem::path& path) {
  return vx_platform::open::reveal(path);
}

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
  // Only a filter's name and extensions are carried over; the dialog's title comes from the
  // request, not from the title of a filter.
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
  // An empty image or one beyond the GPU's size limit returns here with the host's error.
  // Otherwise ownership of the GL texture moves into the HostTexture.
  shell::Texture texture = VX_TRY(host_.upload_texture(image));
  return std::make_unique<HostTexture>(std::move(texture));
}

vx::Result<std::uint32_t> HostWindows::open(const WindowSpec& spec, std::function<void()> frame,
                                            std::function<void()> close_requested) {
  // Options that the spec has no counterpart for keep the defaults of WindowOptions.
  shell::WindowOptions options;
  options.title = spec.title;
  options.width = spec.width;
  options.height = spec.height;
  options.min_width = spec.min_width;
  options.min_height = spec.min_height;
  options.x = spec.x;
  options.y = spec.y;
  options.take_focus = spec.take_focus;
  // The frame code does not get the FrameContext, so it asks for repaints and for closing through
  // wake() and close() of this class.
  return host_.open(
      options, [frame = std::move(frame)](shell::FrameContext&) { frame(); },
      [close_requested = std::move(close_requested)] {
        close_requested();
        // False keeps the window open: the request is only passed on, and the window goes when
        // close() is called with its id.
        return false;
      });
}

std::optional<MonitorRect> HostWindows::main_monitor() {
  // This is the monitor the main window is on now, which need not be the desktop's primary one.
  const auto bounds = host_.display_bounds(main_);
  if (!bounds) return std::nullopt;
  return MonitorRect{(*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]};
}

vx::Result<hotkeys::Hotkeys> start_hotkeys(shell::Host& host) {
  // The waker holds only an event type and a window id, no reference to the host.
  return hotkeys::init(host.waker());
}

vx::Result<background::Tray> start_tray(shell::Host& host,
                                        const std::vector<settings::CapturePreset>& presets) {
  return background::create_tray(host.waker(), presets);
}

}  // namespace vantelorix::services
