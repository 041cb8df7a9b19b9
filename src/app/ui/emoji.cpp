/*
 * Opens the system's colour emoji face with FreeType and copies its bitmaps, rescaled, into
 * ImGui's font atlas. The constructor publishes its state only once the library, the emoji face
 * and Inter are all open; without it the other two steps return at once. Reserving runs for a font
 * before the atlas is built and appends one list entry per emoji rectangle; drawing then takes
 * that list and the same atlas and fills in the pixels. Both steps load into the one glyph slot of
 * the shared emoji face, so a loaded bitmap lasts only until the next load.
 */
#include "app/ui/emoji.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "core/render/fonts.hpp"

namespace vantelorix::ui::emoji {

namespace {

constexpr const char* kEmojiPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// The emoji of the Basic Multilingual Plane (ImGui's 16-bit characters reach no further).
constexpr ImWchar kRanges[][2] = {{0x2600, 0x27BF}, {0x2B00, 0x2BFF}, {0x231A, 0x23FF}};
// Inter's ascent in em: the emoji sit on the text's baseline.
constexpr float kAscent = 0.96875f;

struct LibraryDone {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FaceDone {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};

// A colour glyph's place in the face's strike, in the strike's pixels.
struct Strike {
  unsigned width = 0, rows = 0;
  // Distances from the pen to the bitmap's left edge and from the baseline up to its top edge.
  int left = 0, top = 0;
  float advance = 0;
};

}  // namespace

struct Face::Impl {
  // Declared before the faces so that it is destroyed after them: closing the library also frees
  // the faces it owns.
  std::unique_ptr<FT_LibraryRec_, LibraryDone> library;
  std::unique_ptr<FT_FaceRec_, FaceDone> emoji;
  std::unique_ptr<FT_FaceRec_, FaceDone> inter;
  // Every font size reserves the same glyphs: each is decoded once (a PNG each, the bulk of
  // the start-up's font work), none when it has no colour bitmap.
  std::unordered_map<unsigned, std::optional<Strike>> strikes;

  const std::optional<Strike>& strike(FT_UInt glyph) {
    // A new entry starts as none and stays so when the load fails or the bitmap is not BGRA, so
    // failures are remembered too and not tried again.
    const auto [at, added] = strikes.try_emplace(glyph);
    if (added && FT_Load_Glyph(emoji.get(), glyph, FT_LOAD_COLOR) == 0) {
      const FT_GlyphSlot slot = emoji->glyph;
      if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
        // FreeType counts the advance in 1/64 pixel: 8704 becomes 136.
        at->second = Strike{slot->bitmap.width, slot->bitmap.rows, slot->bitmap_left,
                            slot->bitmap_top, static_cast<float>(slot->advance.x) / 64.0f};
      }
    }
    return at->second;
  }
};

// Each early return destroys the local `impl`, which closes whatever was opened so far and leaves
// `impl_` null.
Face::Face() {
  auto impl = std::make_unique<Impl>();
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  impl->library.reset(lib);
  FT_Face face = nullptr;
  if (FT_New_Face(lib, kEmojiPath, 0, &face) != 0) return;
  impl->emoji.reset(face);
  // Selecting the first strike fixes the size that later loads and the `y_ppem` metric refer to.
  if (!FT_HAS_COLOR(face) || face->num_fixed_sizes < 1 || FT_Select_Size(face, 0) != 0) return;
  const auto inter = vx_core::fonts::embedded_face(vx_core::fonts::Embedded::regular);
  FT_Face inter_face = nullptr;
  // FreeType reads from this memory without copying it, so the embedded bytes have to outlive the
  // face.
  if (FT_New_Memory_Face(lib, inter.data(), static_cast<FT_Long>(inter.size()), 0, &inter_face) !=
      0) {
    return;
  }
  impl->inter.reset(inter_face);
  impl_ = std::move(impl);
}

Face::~Face() = default;

void Face::reserve(ImFontAtlas& atlas, ImFont* font, float size, const ImWchar* inter_ranges,
                   std::vector<Pending>& out) {
  // Dereferences `impl_`, so it may be called only after the null check below. The ranges are
  // inclusive pairs, ended by a zero.
  const auto inter_draws = [&](unsigned cp) {
    if (inter_ranges == nullptr || FT_Get_Char_Index(impl_->inter.get(), cp) == 0) return false;
    for (const ImWchar* r = inter_ranges; r[0] != 0; r += 2) {
      if (cp >= r[0] && cp <= r[1]) return true;
    }
    return false;
  };
  if (!impl_) return;
  FT_Face face = impl_->emoji.get();
  const float ppem = static_cast<float>(face->size->metrics.y_ppem);
  if (!(ppem > 0)) return;
  // Strike pixels to font pixels: a size of 16 on a strike of 100 pixels per em gives 0.16, and a
  // bitmap 136 pixels wide becomes 22.
  const float k = size / ppem;
  for (const auto& range : kRanges) {
    for (unsigned cp = range[0]; cp <= range[1]; ++cp) {
      const FT_UInt glyph = FT_Get_Char_Index(face, cp);
      if (glyph == 0) continue;
      if (inter_draws(cp)) continue;
      const std::optional<Strike>& strike = impl_->strike(glyph);
      if (!strike) continue;
      // Never below one pixel, because drawing divides by the rectangle's width and height.
      const int w = std::max(1, static_cast<int>(std::lround(strike->width * k)));
      const int h = std::max(1, static_cast<int>(std::lround(strike->rows * k)));
      const float advance = strike->advance * k;
      // The vertical offset runs down from the top of the line: at size 16 the baseline is at
      // 15.5, and a scaled top of 15.2 puts the glyph at 0.3.
      const ImVec2 offset{static_cast<float>(strike->left) * k,
                          kAscent * size - static_cast<float>(strike->top) * k};
      const int rect =
          atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(cp), w, h, advance, offset);
      out.push_back({rect, font, static_cast<ImWchar>(cp), size});
    }
  }
}

void Face::draw(ImFontAtlas& atlas, const std::vector<Pending>& pending) {
  if (!impl_ || pending.empty()) return;
  unsigned char* pixels = nullptr;
  int tex_w = 0, tex_h = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &tex_w, &tex_h);
  if (pixels == nullptr) return;
  FT_Face face = impl_->emoji.get();
  // By code point, so that each glyph is decoded once for all the sizes that show it.
  std::vector<std::size_t> order(pending.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return pending[a].code_point < pending[b].code_point;
  });
  // Empty at first, which differs from any code point, so the first packed entry always loads its
  // glyph.
  std::optional<ImWchar> loaded;
  bool decoded = false;
  for (const std::size_t i : order) {
    const Pending& p = pending[i];
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
    if (r->X == 0xFFFF) continue;  // not packed
    if (loaded != p.code_point) {
      loaded = p.code_point;
      decoded = FT_Load_Glyph(face, FT_Get_Char_Index(face, p.code_point), FT_LOAD_COLOR) == 0;
    }
    if (!decoded) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) continue;
    // Each target pixel averages the premultiplied source pixels under it, then is stored
    // with straight alpha as the atlas holds it.
    const float sx = static_cast<float>(bm.width) / r->Width;
    const float sy = static_cast<float>(bm.rows) / r->Height;
    for (int y = 0; y < r->Height; ++y) {
      // The source rows under target row y, at least one even when enlarging. With 128 rows drawn
      // into 20, `sy` is 6.4 and the first three target rows take source rows 0 to 5, 6 to 11 and
      // 12 to 18.
      const int y0 = static_cast<int>(y * sy);
      const int y1 =
          std::max(y0 + 1, std::min(static_cast<int>(bm.rows), static_cast<int>((y + 1) * sy)));
      for (int x = 0; x < r->Width; ++x) {
        const int x0 = static_cast<int>(x * sx);
        const int x1 =
            std::max(x0 + 1, std::min(static_cast<int>(bm.width), static_cast<int>((x + 1) * sx)));
        std::uint32_t b = 0, g = 0, rr = 0, a = 0, n = 0;
        for (int yy = y0; yy < y1; ++yy) {
          const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(yy) * bm.pitch;
          for (int xx = x0; xx < x1; ++xx) {
            b += row[xx * 4 + 0];
            g += row[xx * 4 + 1];
            rr += row[xx * 4 + 2];
            a += row[xx * 4 + 3];
            ++n;
          }
        }
        unsigned char* dst =
            pixels + (static_cast<std::ptrdiff_t>(r->Y + y) * tex_w + r->X + x) * 4;
        // Divides the colour sum by the alpha sum, rounded; the pixel count cancels out. Sums of
        // 300 and 600 give (76500 + 300) / 600 = 128.
        const auto straight = [&](std::uint32_t c) {
          return a == 0 ? 0u : std::min(255u, (c * 255u + a / 2) / a);
        };
        dst[0] = static_cast<unsigned char>(straight(rr));
        dst[1] = static_cast<unsigned char>(straight(g));
        dst[2] = static_cast<unsigned char>(straight(b));
        dst[3] = static_cast<unsigned char>((a + n / 2) / n);
      }
    }
    // The custom glyph is the one the font looks up (it was added last).
    if (p.code_point < p.font->IndexLookup.Size) {
      const ImWchar index = p.font->IndexLookup[p.code_point];
      // A coloured glyph keeps the texture's own colours instead of being tinted with the text
      // colour.
      if (index != static_cast<ImWchar>(-1)) p.font->Glyphs[index].Colored = 1;
    }
  }
  atlas.TexPixelsUseColors = true;
}

}  // namespace vantelorix::ui::emoji
