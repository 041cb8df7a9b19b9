/*
 * Passes the application's clipboard operations on to the platform layer and reduces its results
 * to an optional or a bool. The handle parameter is not read by these functions.
 */
#include "app/clipboard.hpp"

#include "base/log.hpp"
#include "platform/clipboard.hpp"

namespace vantelorix::clipboard {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::clipboard";

}  // namespace

std::optional<vx_core::RgbaImage> read_image(Clipboard&) {
  vx::Result<std::optional<vx_platform::clipboard::Image>> got = vx_platform::clipboard::image();
  // Two empty cases meet here: the read failed, or it succeeded and found no image. Only after
  // both tests may the result be dereferenced twice.
  if (!got || !*got) return std::nullopt;
  vx_platform::clipboard::Image& image = **got;
  return vx_core::RgbaImage::from_bytes(image.width, image.height, std::move(image.rgba));
}

std::optional<std::string> read_text(Clipboard&) {
  return vx_platform::clipboard::text();
}

bool copy_text(Clipboard&, std::string_view text) {
  return vx_platform::clipboard::set_text(text).has_value();
}

bool copy_image(Clipboard&, const vx_core::RgbaImage& image) {
  vx_platform::clipboard::Image data{
      image.width(), image.height(), {image.bytes().begin(), image.bytes().end()}};
  vx::Result<void> copied = vx_platform::clipboard::set_image(data);
  if (!copied) vx::log::error(kLogTarget, "copy image: {}", copied.error());
  return copied.has_value();
}

}  // namespace vantelorix::clipboard
