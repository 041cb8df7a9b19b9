// Tile textures on a real OpenGL context: the premultiplied pixels arrive as RGBA, partial
// uploads land at their place, the filters are set and released textures are gone.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/editor/tiles.hpp"
#include "app/shell.hpp"
#include "gui/host_display.hpp"

namespace {

using vantelorix::tiles::GlTextureStore;

// The id carries the GL name itself in a pointer-sized value, so casting it back needs no lookup
// in the store.
GLuint name_of(vantelorix::tiles::TextureId id) {
  return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
}

// Texel (x, y) of a texture as R, G, B, A.
std::array<std::uint8_t, 4> texel(GLuint texture, int width, int height, int x, int y) {
  // `width` and `height` must be the texture's real size: glGetTexImage writes the whole of level
  // 0, and a smaller buffer would be overrun.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4));
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  // Rows are packed without gaps: texel (2, 1) of a 3 × 2 texture starts at (1 * 3 + 2) * 4 = 20,
  // the last four of 24 bytes.
  const std::size_t i = static_cast<std::size_t>((y * width + x) * 4);
  return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

TEST(TileTextures, UploadAndUpdateKeepThePremultipliedChannels) {
  const std::string& display = vx_test::lasting_display();
  ASSERT_FALSE(display.empty());
  // GL calls need a current context, so the host comes before the store; declared first, it also
  // outlives it.
  auto host = vantelorix::shell::Host::create();
  ASSERT_TRUE(host) << host.error().display();

  vx_core::Pixmap pixels = vx_core::Pixmap::create(3, 2).value();
  pixels.fill(vx_core::Rgba8{10, 20, 30, 255});
  // Half transparent, so that a second multiplication by alpha would show: 100 would come back as
  // about 50.
  pixels.set_pixel(2, 1, vx_core::Rgba8{100, 50, 0, 128});
  GlTextureStore store;
  const auto id = store.create("doc-test-0-0", pixels);
  const GLuint texture = name_of(id);
  EXPECT_EQ(texel(texture, 3, 2, 0, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_EQ(texel(texture, 3, 2, 2, 1), (std::array<std::uint8_t, 4>{100, 50, 0, 128}));
  GLint mag = 0, min = 0, wrap = 0;
  // These queries read the bound texture, which is the one the last texel() call left bound.
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(mag, GL_NEAREST);
  EXPECT_EQ(min, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

  vx_core::Pixmap part = vx_core::Pixmap::create(2, 1).value();
  part.fill(vx_core::Rgba8{0, 0, 200, 200});
  // Covers (1, 0) and (2, 0) only; the texels to the left and below must keep their first values.
  store.update(id, 1, 0, part);
  EXPECT_EQ(texel(texture, 3, 2, 0, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_EQ(texel(texture, 3, 2, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 200, 200}));
  EXPECT_EQ(texel(texture, 3, 2, 2, 0), (std::array<std::uint8_t, 4>{0, 0, 200, 200}));
  EXPECT_EQ(texel(texture, 3, 2, 2, 1), (std::array<std::uint8_t, 4>{100, 50, 0, 128}));

  store.release(id);
  // texel() has bound this name, so it counted as a texture until now, and false means it was
  // deleted.
  EXPECT_FALSE(glIsTexture(texture));
}

}  // namespace
