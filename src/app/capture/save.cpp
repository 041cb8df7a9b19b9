/*
 * Writes images as PNG files by two separate routes. write_handover_png() encodes in memory, then
 * writes through a descriptor it opens itself, so that it controls the name, the mode and the
 * clean-up. save_capture_png() leaves the file to the png module and turns the outcome into a
 * reply, looking up the window only once the file is written.
 */
#include "app/capture/save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/fs.hpp"
#include "base/uuid.hpp"
#include "core/png.hpp"

namespace vantelorix::capture {
namespace {

// zlib's fastest level: the file lives only until the application has read it.
constexpr int kHandoverLevel = 1;

// Empty text becomes an absent value, so the reply does not carry a blank name or title.
std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

vx::Result<std::filesystem::path> write_handover_png(const std::filesystem::path& folder,
                                                     const vx_core::RgbaImage& image) {
  // Checked before the encoding, so an unsuitable folder costs no work and leaves no file.
  VX_TRY_VOID(vx::fs::ensure_private_dir(folder));
  const std::vector<std::uint8_t> bytes = VX_TRY(vx_core::png::encode(image, kHandoverLevel));
  const std::filesystem::path path = folder / fmt::format("{}.png", vx::uuid_v4_hex());
  // The mode is given at creation, so the file is at no time open to other users. O_EXCL makes an
  // existing name an error instead of overwriting it.
  vx::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return vx::fail(vx::errno_text(errno));
  if (int err = vx::write_all(fd.get(), bytes.data(), bytes.size()); err != 0) {
    // Closes and removes the partial file; the cause is already in err, so these calls cannot
    // change it by setting errno.
    fd.reset();
    ::unlink(path.c_str());
    return vx::fail(vx::errno_text(err));
  }
  return path;
}

HelperResponse save_capture_png(const vx_core::RgbaImage& image,
                                const std::filesystem::path& output, GRect region,
                                vx_core::CaptureType type, vx_capture::screen::Facility* facility) {
  vx::Status written = vx_core::png::write_file(output, image);
  if (!written) {
    return HelperResponse{
        response::Error{fmt::format("saving capture: {}", written.error().message())}};
  }
  ImageResult result;
  result.path = output;
  result.region = region;
  result.scale = 1.0f;
  result.capture_type = type;
  if (facility != nullptr) {
    // The sum is made in 64 bits and then narrowed: x 100 with w 301 gives 250.
    const std::int32_t cx =
        static_cast<std::int32_t>(region.x + static_cast<std::int64_t>(region.w) / 2);
    const std::int32_t cy =
        static_cast<std::int32_t>(region.y + static_cast<std::int64_t>(region.h) / 2);
    // Finding no window is not a failure: the two fields stay unset and the Image reply still goes
    // out.
    if (auto window =
            vx_capture::screen::window_at(*facility, cx, cy, facility->own_process_id())) {
      result.app_name = non_empty(window->app_name);
      result.window_title = non_empty(window->title);
    }
  }
  return HelperResponse{response::Image{std::move(result)}};
}

}  // namespace vantelorix::capture
