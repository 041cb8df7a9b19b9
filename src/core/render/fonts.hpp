#pragma once
// The process-wide font database: the four built-in faces of the default family, the fonts
// installed on the system (through fontconfig), the generic family table and the locale used
// to pick fallback faces. A second, immutable database serves the SVG renderer.
//
// FreeType is not thread-safe, so a `FontDatabase` is used only under its owner's lock:
// `text::lock_font_database` hands out the process-wide one together with its lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx_core::fonts {

// The built-in faces, in this order.
enum class Embedded { regular, bold, italic, bold_italic };
std::span<const std::uint8_t> embedded_face(Embedded face);

// The family name that a style's family resolves to through the generic family table
// ("sans-serif", "system-ui" and "" → "Inter", "serif" → "Times New Roman", ...); any other
// name is returned as written.
std::string resolve_family(std::string_view family);

// The fallback locale from a `LANG` value: cut at the first ".", "_" turned into "-";
// unset, empty, "C" and "POSIX" give "en-US".
std::string locale_from_lang(const char* lang);

struct Options {
  bool system_fonts = true;
  std::string locale = "en-US";
};
// `VANTELORIX_NO_SYSTEM_FONTS` (set to anything, also empty) turns system fonts off.
Options options_from_env();

// Metrics of a face in units of its em (multiply by the font size for pixels).
struct FaceMetrics {
  float ascent = 0.8f;
  float descent = 0.2f;
};

// A glyph image for glyphs without an outline. Pixels are premultiplied, in the byte order of
// the drawing surfaces (B, G, R, A in memory); `size_w` × `size_h` is the size to draw it at,
// which differs from the pixel size for fixed-size colour bitmaps.
struct GlyphImage {
  bool color = false;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  float left = 0, top = 0;  // offset of the top-left corner from the pen, y up
  float size_w = 0, size_h = 0;
};

// One command of a glyph outline, in em units with y up.
struct OutlineSink {
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float cx, float cy, float x, float y) = 0;
  virtual void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
  virtual void close() = 0;

 protected:
  ~OutlineSink() = default;
};

using FaceId = std::uint32_t;

struct ShapedGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;  // UTF-16 index into the shaped text
  float x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;  // em units
};

class FontDatabase {
 public:
  // Builds a database; `options.system_fonts` adds the installed fonts.
  static std::unique_ptr<FontDatabase> create(const Options& options);
  ~FontDatabase();
  FontDatabase(const FontDatabase&) = delete;
  FontDatabase& operator=(const FontDatabase&) = delete;

  const std::string& locale() const;
  std::size_t face_count() const;
  // The first family name of every face, sorted by bytes, without duplicates.
  std::vector<std::string> family_names() const;
  // The first family name of a face.
  const std::string& family_of(FaceId face) const;

  // The best face for a family (already resolved through the generic table), weight and
  // style, OpenType files before others of the same style; faces that fail to load are passed
  // over. A family no face provides falls back to fontconfig's substitute among the loaded
  // faces, else to the default family.
  FaceId match(std::string_view family, int weight, bool italic);
  // A face for one grapheme, given as the code points that need glyphs: the best face that has
  // them all, else the best one that has the first, else `primary`. Colour faces come first
  // for emoji, then faces for the locale's language, then the primary's style and weight.
  FaceId fallback(std::u32string_view code_points, FaceId primary, bool emoji);
  bool has_glyph(FaceId face, char32_t cp);

  FaceMetrics metrics(FaceId face);
  // Shapes UTF-16 text [start, start + length) of `text` (the whole text is context).
  std::vector<ShapedGlyph> shape(FaceId face, std::u16string_view text, std::size_t start,
                                 std::size_t length, bool rtl, std::uint32_t script_tag);
  // Appends the outline of a glyph; false when the glyph has none.
  bool outline(FaceId face, std::uint32_t glyph, OutlineSink& sink);
  // The image of a glyph without outline at font size `size` pixels.
  std::optional<GlyphImage> image(FaceId face, std::uint32_t glyph, float size);

  struct Impl;

 private:
  explicit FontDatabase(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vx_core::fonts

namespace vx_core::text {

// The process-wide database with its lock held for the lifetime of the returned value.
struct LockedFonts {
  std::unique_lock<std::mutex> lock;
  fonts::FontDatabase& db;
};

// Builds the process-wide database on first use (options from the environment).
void init_font_database();
LockedFonts lock_font_database();

}  // namespace vx_core::text

namespace vx_core::render {

// The fonts of SVG text: the built-in Regular and Bold faces only, with the same generic
// table. Immutable once built.
class SvgFontDatabase;
const SvgFontDatabase& init_svg_font_database();

// While alive, the SVG renderer on this thread resolves fonts against the SVG font database;
// the thread's previous font map is restored afterwards.
class SvgFontScope {
 public:
  SvgFontScope();
  ~SvgFontScope();
  SvgFontScope(const SvgFontScope&) = delete;
  SvgFontScope& operator=(const SvgFontScope&) = delete;

 private:
  void* previous_ = nullptr;
};

}  // namespace vx_core::render
