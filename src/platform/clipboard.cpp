/*
 * Moves text and images between the program and the system clipboard. Text goes straight through
 * SDL on the calling thread, while image work is handed to the GTK loop, which is started first,
 * and runs there as a synchronous job that writes its outcome into a local of the caller. Images
 * read back pass through repack, which turns the pixbuf's possibly padded rows into tight RGBA;
 * writing does the reverse row by row.
 */
#include "platform/clipboard.hpp"

#include <SDL.h>
#include <gtk/gtk.h>

#include <cstring>
#include <limits>

#include "platform/gtk_loop.hpp"

namespace vx_platform::clipboard {

vx::Result<void> set_text(std::string_view text) {
  // SDL needs a terminated string, which a string_view does not promise; text after an embedded
  // NUL is not passed on.
  std::string owned(text);
  if (SDL_SetClipboardText(owned.c_str()) != 0) return vx::fail("{}", SDL_GetError());
  return {};
}

std::optional<std::string> text() {
  if (!SDL_HasClipboardText()) return std::nullopt;
  char* got = SDL_GetClipboardText();
  if (got == nullptr) return std::nullopt;
  std::string out(got);
  SDL_free(got);
  return out;
}

vx::Result<Image> repack(const std::uint8_t* pixels, std::size_t size, std::uint32_t width,
                         std::uint32_t height, std::size_t rowstride, int channels) {
  if (channels != 3 && channels != 4) return vx::fail("{} channels per pixel", channels);
  if (width == 0 || height == 0) return vx::fail("an empty image");
  const std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const std::size_t row = std::size_t{width} * static_cast<std::size_t>(channels);
  if (rowstride < row) return vx::fail("rows of {} bytes {} apart", row, rowstride);
  // Dividing instead of multiplying keeps the check itself from wrapping; height is at least 1
  // here, so height - 1 does not wrap either.
  if (rowstride > 0 && height - 1 > (kMax - row) / rowstride) return vx::fail("image too large");
  // The last row counts without padding: 3 RGB pixels by 2 rows at stride 12 need 12 + 9 = 21
  // bytes, not 24.
  const std::size_t needed = rowstride * (height - 1) + row;
  if (size < needed) return vx::fail("{} bytes for {}×{} pixels", size, width, height);
  // RGB input grows by a third when alpha is added, so the output size needs its own bound.
  if (std::size_t{width} * height > kMax / 4) return vx::fail("image too large");
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::uint8_t* out = image.rgba.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels + rowstride * y;
    if (channels == 4) {
      std::memcpy(out, in, row);
      out += row;
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  }
  return image;
}

vx::Result<void> set_image(const Image& image) {
  VX_TRY_VOID(gtk_loop::start());
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return vx::fail("the image bytes do not match its size");
  // GdkPixbuf takes int sizes, and the division by 4 keeps a row's byte count within int as well.
  if (image.width > static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4) ||
      image.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    return vx::fail("image too large for the clipboard");
  vx::Result<void> result;
  gtk_loop::run_sync([&] {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                       static_cast<int>(image.height));
    if (pixbuf == nullptr) {
      result = vx::fail("no memory for a {}×{} clipboard image", image.width, image.height);
      return;
    }
    const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
    const std::size_t row = std::size_t{image.width} * 4;
    // Copied row by row because the pixbuf may pad its rows, whereas rgba has no padding.
    for (std::uint32_t y = 0; y < image.height; ++y)
      std::memcpy(dst + stride * y, image.rgba.data() + row * y, row);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
    // The clipboard holds its own reference to the pixbuf, so this drops only ours.
    g_object_unref(pixbuf);
  });
  return result;
}

vx::Result<std::optional<Image>> image() {
  VX_TRY_VOID(gtk_loop::start());
  // Stays none when the clipboard offers no image, which is not an error.
  vx::Result<std::optional<Image>> result = std::nullopt;
  gtk_loop::run_sync([&] {
    GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (pixbuf == nullptr) return;
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
      result = vx::fail("a clipboard image of {} bits per sample",
                        gdk_pixbuf_get_bits_per_sample(pixbuf));
    } else {
      gsize size = 0;
      const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
      size = gdk_pixbuf_get_byte_length(pixbuf);
      vx::Result<Image> packed =
          repack(pixels, size, static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                 static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)),
                 static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf)),
                 gdk_pixbuf_get_n_channels(pixbuf));
      if (packed) {
        result = std::move(*packed);
      } else {
        result = std::unexpected(packed.error());
      }
    }
    g_object_unref(pixbuf);
  });
  return result;
}

}  // namespace vx_platform::clipboard
