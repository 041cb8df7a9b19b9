/*
 * Finds, loads, shapes and draws fonts, and prepares a separate font setup for SVG text. A lookup
 * turns a family, weight and slant into a FaceId, an index into one list of faces; fontconfig only
 * lists and suggests faces, FreeType reads glyphs, and HarfBuzz shapes. Files are opened when
 * first needed, and a face that fails to load is marked and passed over from then on, so the
 * lookups retry until a face loads or a last resort is left. Shaping results and outlines leave in
 * em units, so callers scale them by the font size. Lookups, shaping and drawing all change memos,
 * faces or one buffer without locking, which is why the process-wide database is handed out
 * together with a held mutex. SVG text goes through Pango instead, with a font map per thread that
 * a scope object installs and takes away again.
 */
#include "core/render/fonts.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <harfbuzz/hb-ft.h>
#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "base/num.hpp"

extern "C" {
// Each pair marks a block of bytes: the _end symbol lies just past the last byte, so the length is
// the distance between the two and is not stored anywhere.
extern const std::uint8_t vx_font_inter_regular[], vx_font_inter_regular_end[];
extern const std::uint8_t vx_font_inter_bold[], vx_font_inter_bold_end[];
extern const std::uint8_t vx_font_inter_italic[], vx_font_inter_italic_end[];
extern const std::uint8_t vx_font_inter_bolditalic[], vx_font_inter_bolditalic_end[];
}

namespace vx_core::fonts {
namespace {

constexpr std::string_view kTarget = "vx_core::render::fonts";
// The built-in faces are registered under this name and the SVG aliases spell it out again, so a
// change here must be made there too.
constexpr std::string_view kDefaultFamily = "Inter";
// Entries of each lookup memo before it starts again.
constexpr std::size_t kMemoLimit = 4096;

// The deleters below let unique_ptr release the C libraries' handles. unique_ptr skips them for a
// null handle, so a creation that failed needs no extra test on clean-up.
struct FtLibraryDone {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FtFaceDone {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
// HarfBuzz objects are reference counted: this drops one reference, and the object lives on while
// another one holds it. opentype_font relies on that for its blob and face.
struct HbFontDestroy {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct HbBlobDestroy {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct HbFaceDestroy {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct HbBufferDestroy {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};
struct FcConfigDestroyer {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct FcFontSetDestroyer {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct FcPatternDestroyer {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FcObjectSetDestroyer {
  void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
};
using FtLibrary = std::unique_ptr<FT_LibraryRec_, FtLibraryDone>;
using FtFace = std::unique_ptr<FT_FaceRec_, FtFaceDone>;
using HbFont = std::unique_ptr<hb_font_t, HbFontDestroy>;
using HbBlob = std::unique_ptr<hb_blob_t, HbBlobDestroy>;
using HbFace = std::unique_ptr<hb_face_t, HbFaceDestroy>;
using HbBuffer = std::unique_ptr<hb_buffer_t, HbBufferDestroy>;
using FcConfigPtr = std::unique_ptr<FcConfig, FcConfigDestroyer>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDestroyer>;
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDestroyer>;
using FcObjectSetPtr = std::unique_ptr<FcObjectSet, FcObjectSetDestroyer>;

// Lowers A to Z only and does not depend on the process locale. Bytes of multi-byte UTF-8
// characters pass through unchanged, so names that differ in the case of an accented letter remain
// different.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Glyphs the shaping buffer may keep room for between layouts.
constexpr unsigned kBufferKeepGlyphs = 1u << 16;

// Glyph outlines kept for reuse: FreeType decodes each glyph once per database.
constexpr std::size_t kOutlineCacheLimit = 16384;

// Stores an outline as a list of operations beside one flat list of coordinates. A move or line
// owns 2 floats, a quad 4, a cubic 6 and a close none: move, line, close gives 3 operations and 4
// floats.
class RecordedOutline final : public OutlineSink {
 public:
  void move_to(float x, float y) override { add(Op::move, {x, y}); }
  void line_to(float x, float y) override { add(Op::line, {x, y}); }
  void quad_to(float cx, float cy, float x, float y) override { add(Op::quad, {cx, cy, x, y}); }
  void cubic_to(float ax, float ay, float bx, float by, float x, float y) override {
    add(Op::cubic, {ax, ay, bx, by, x, y});
  }
  void close() override { add(Op::close, {}); }

  // Walks both lists in step. The amount c advances in each case must equal the number of floats
  // the matching method recorded, or every later point would be read from the wrong place. The
  // outline is not changed, so it can be replayed any number of times.
  void replay(OutlineSink& sink) const {
    const float* c = coords_.data();
    for (const Op op : ops_) {
      switch (op) {
        case Op::move:
          sink.move_to(c[0], c[1]);
          c += 2;
          break;
        case Op::line:
          sink.line_to(c[0], c[1]);
          c += 2;
          break;
        case Op::quad:
          sink.quad_to(c[0], c[1], c[2], c[3]);
          c += 4;
          break;
        case Op::cubic:
          sink.cubic_to(c[0], c[1], c[2], c[3], c[4], c[5]);
          c += 6;
          break;
        case Op::close:
          sink.close();
          break;
      }
    }
  }

 private:
  enum class Op : std::uint8_t { move, line, quad, cubic, close };
  // The only way into the two lists, which keeps them in step.
  void add(Op op, std::initializer_list<float> coords) {
    ops_.push_back(op);
    coords_.insert(coords_.end(), coords);
  }
  std::vector<Op> ops_;
  std::vector<float> coords_;
};

// One style of one family. The descriptive fields are filled when the database is created; the
// handles and measurements further down are filled by Impl::load on first use. The family list is
// never empty, since add_system_fonts skips fonts without a name, and other methods call front()
// on it unchecked.
struct Face {
  std::vector<std::string> families;
  std::vector<std::string> families_lower;
  int weight = 400;
  int stretch = 100;  // fontconfig's width, 100 = normal
  bool italic = false;
  bool color = false;
  // An OpenType file (TrueType or CFF outlines), which HarfBuzz reads itself; other formats
  // (Type 1) are shaped through FreeType and lose ties to an OpenType file of the same style.
  bool opentype = true;
  // Either built-in bytes or a file with a face index.
  std::span<const std::uint8_t> data;
  // Empty for a built-in face, and tested as such to choose between memory and file.
  std::string path;
  // As fontconfig gives it: the low 16 bits are the face within the file, the high bits the named
  // instance of a variable font counted from 1, with 0 for none. 0x00030000 means face 0, instance
  // 3.
  int index = 0;
  // Borrowed from the system font set, which the database keeps.
  const FcCharSet* charset = nullptr;
  // Null for the built-in faces, which best_fallback therefore treats as not covering the
  // language.
  const FcLangSet* langs = nullptr;

  // Set once and never cleared: searches skip the face, load gives up at once, and the retry loops
  // end because of it.
  bool load_failed = false;
  // Null until load has succeeded completely, so a set handle also means that hb and the
  // measurements below are ready.
  FtFace ft;
  HbFont hb;
  float upem = 1000;
  // Not always equal to upem: a font made by freetype_font counts 64 positions per font unit, so
  // 1000 units per em give 64000 here. Dividing by this value yields ems in both cases.
  float hb_scale = 1000;  // HarfBuzz's positions per em
  FaceMetrics metrics;
};

}  // namespace

// The spans point at data linked into the program, which stays valid for the life of the process;
// FreeType and HarfBuzz read it in place without a copy.
std::span<const std::uint8_t> embedded_face(Embedded face) {
  switch (face) {
    case Embedded::regular:
      return {vx_font_inter_regular, vx_font_inter_regular_end};
    case Embedded::bold:
      return {vx_font_inter_bold, vx_font_inter_bold_end};
    case Embedded::italic:
      return {vx_font_inter_italic, vx_font_inter_italic_end};
    case Embedded::bold_italic:
      return {vx_font_inter_bolditalic, vx_font_inter_bolditalic_end};
  }
  return {};
}

// Generic names are recognised in any letter case; any other name comes back with its spelling
// untouched. FontDatabase::match does no such translation itself. The SVG aliases hold the same
// pairs and have to be kept in step.
std::string resolve_family(std::string_view family) {
  const std::string lower = ascii_lower(family);
  if (lower == "serif") return "Times New Roman";
  if (lower == "sans-serif" || lower == "system-ui" || lower.empty()) {
    return std::string(kDefaultFamily);
  }
  if (lower == "cursive") return "Comic Sans MS";
  if (lower == "fantasy") return "Impact";
  if (lower == "monospace") return "Courier New";
  return std::string(family);
}

// Cuts the encoding and turns underscores into hyphens: "de_DE.UTF-8" becomes "de_DE", then
// "de-DE". "C.UTF-8" is cut to "C" first and so ends as en-US, as do an unset, empty or non-ASCII
// value and one with control characters.
std::string locale_from_lang(const char* lang) {
  if (lang == nullptr) return "en-US";
  std::string_view text(lang);
  // Only ASCII counts as valid text here: a locale name is never anything else.
  if (std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20;
      })) {
    return "en-US";
  }
  text = text.substr(0, text.find('.'));
  std::string out(text);
  std::replace(out.begin(), out.end(), '_', '-');
  if (out.empty() || out == "C" || out == "POSIX") return "en-US";
  return out;
}

// The presence of the variable alone switches system fonts off, whatever its value: setting it to
// 0 does so as well.
Options options_from_env() {
  Options options;
  options.system_fonts = std::getenv("VANTELORIX_NO_SYSTEM_FONTS") == nullptr;
  options.locale = locale_from_lang(std::getenv("LANG"));
  return options;
}

// The order of the members matters, as they are destroyed from the last to the first: the faces go
// before the fontconfig set their charsets point into, and before the FreeType library that must
// outlive every FT_Face.
struct FontDatabase::Impl {
  FtLibrary library;
  Options options;
  std::string language;  // lower-case locale, fontconfig's spelling
  // HarfBuzz keeps languages in a table of its own, so this pointer is not released.
  hb_language_t hb_language = nullptr;
  FcConfigPtr fc_config;
  FcFontSetPtr fc_fonts;
  // Filled during create and not resized afterwards. FaceIds are indexes into it, and the Face
  // pointers from load stay valid for the same reason.
  std::vector<Face> faces;
  // Holds system faces only; it leads from a fontconfig match back to a FaceId.
  std::map<std::pair<std::string, int>, FaceId> by_file;
  std::unordered_map<std::string, FaceId> match_cache;
  std::unordered_map<std::u32string, FaceId> fallback_cache;
  HbBuffer buffer;
  // Outlines in em units by (face, glyph); none for glyphs without one.
  std::unordered_map<std::uint64_t, std::optional<RecordedOutline>> outline_cache;

  bool decompose(FaceId face, std::uint32_t glyph, OutlineSink& sink);

  // Opens a face on first use and returns null if it cannot be drawn or shaped. FreeType and
  // HarfBuzz each get their own view of the font; the handles are moved into the face only at the
  // end, so a failure halfway leaves no half-loaded face. The reason is logged once, because later
  // calls stop at load_failed.
  Face* load(FaceId id) {
    Face& f = faces[id];
    if (f.ft) return &f;
    if (f.load_failed) return nullptr;
    FT_Face raw = nullptr;
    const FT_Error err = f.path.empty()
                             ? FT_New_Memory_Face(library.get(), f.data.data(),
                                                  static_cast<FT_Long>(f.data.size()), 0, &raw)
                             : FT_New_Face(library.get(), f.path.c_str(), f.index, &raw);
    if (err != 0 || raw == nullptr) {
      vx::log::warn(kTarget, "cannot load font {} (FreeType error {})",
                    f.path.empty() ? f.families.front() : f.path, err);
      f.load_failed = true;
      return nullptr;
    }
    FtFace ft(raw);
    // HarfBuzz reads SFNT files directly. When that yields nothing, a file gets a second chance
    // through FreeType; built-in bytes do not, as freetype_font opens by path.
    HbFont font = FT_IS_SFNT(ft.get()) ? opentype_font(f) : nullptr;
    if (!font && !f.path.empty()) font = freetype_font(f);
    if (!font) {
      vx::log::warn(kTarget, "cannot shape with font {}", f.path);
      f.load_failed = true;
      return nullptr;
    }
    // A font reporting no units per em would lead to a division by zero in decompose, hence the
    // fallback of 1000.
    const unsigned upem = hb_face_get_upem(hb_font_get_face(font.get()));
    f.upem = upem > 0 ? static_cast<float>(upem) : 1000.0f;
    int x_scale = 0, y_scale = 0;
    hb_font_get_scale(font.get(), &x_scale, &y_scale);
    f.hb_scale = x_scale > 0 ? static_cast<float>(x_scale) : f.upem;
    hb_position_t asc = 0, desc = 0;
    // Descenders are negative below the baseline, while the stored descent is a positive distance.
    // With a scale of 2000, an ascender of 1900 and a descender of -500 give 0.95 and 0.25. A pair
    // without any height is refused and FreeType's figures are tried; if they fail too, the
    // default metrics stay.
    if (hb_ot_metrics_get_position(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc) &&
        hb_ot_metrics_get_position(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &desc) &&
        asc - desc > 0) {
      f.metrics.ascent = static_cast<float>(asc) / f.hb_scale;
      f.metrics.descent = static_cast<float>(-desc) / f.hb_scale;
    } else if (ft->units_per_EM > 0 && ft->ascender - ft->descender > 0) {
      f.metrics.ascent = static_cast<float>(ft->ascender) / ft->units_per_EM;
      f.metrics.descent = static_cast<float>(-ft->descender) / ft->units_per_EM;
    }
    // Either source is enough: fontconfig's flag lets best_fallback judge a face before it is
    // opened, and FreeType's answer is added once it is.
    f.color = f.color || FT_HAS_COLOR(ft.get());
    f.ft = std::move(ft);
    f.hb = std::move(font);
    return &f;
  }

  // HarfBuzz over the face's own bytes, at one unit per font unit; none when it finds no glyphs.
  static HbFont opentype_font(const Face& f) {
    // Built-in bytes are borrowed, not copied. The blob and the face here are local, but the font
    // keeps a reference to its face and the face to its blob, so both outlive this method.
    const HbBlob blob(f.path.empty() ? hb_blob_create(reinterpret_cast<const char*>(f.data.data()),
                                                      static_cast<unsigned>(f.data.size()),
                                                      HB_MEMORY_MODE_READONLY, nullptr, nullptr)
                                     : hb_blob_create_from_file_or_fail(f.path.c_str()));
    if (!blob) return nullptr;
    const HbFace hb_face(hb_face_create(blob.get(), static_cast<unsigned>(f.index & 0xFFFF)));
    if (hb_face_get_glyph_count(hb_face.get()) == 0) return nullptr;
    HbFont font(hb_font_create(hb_face.get()));
    // Variable faces: the named instance fontconfig listed.
    if ((f.index >> 16) > 0) hb_font_set_var_named_instance(font.get(), (f.index >> 16) - 1);
    // With a scale equal to the units per em, one HarfBuzz position is one font unit and advances
    // are not rounded to pixels.
    const unsigned upem = hb_face_get_upem(hb_face.get());
    const int scale = upem > 0 ? static_cast<int>(upem) : 1000;
    hb_font_set_scale(font.get(), scale, scale);
    return font;
  }

  // HarfBuzz cannot read Type 1 and other files it finds no glyphs in: it shapes them with
  // FreeType's character map and advances, on a face of its own set to one pixel per font unit, so
  // that drawing at other sizes never changes what it measures.
  HbFont freetype_font(const Face& f) {
    // A second FT_Face for the same file, because image sets pixel sizes on the face in Face::ft
    // and would otherwise alter the advances measured here.
    FT_Face raw = nullptr;
    if (FT_New_Face(library.get(), f.path.c_str(), f.index, &raw) != 0 || raw == nullptr) {
      return nullptr;
    }
    FtFace ft(raw);
    // At 72 dpi a point is a pixel, so a font of 1000 units is set to 1000 pixels per em. FreeType
    // takes the size in 1/64 points, hence the factor 64.
    if (!FT_IS_SCALABLE(ft.get()) || ft->units_per_EM == 0 ||
        FT_Set_Char_Size(ft.get(), 0, FT_F26Dot6{ft->units_per_EM} * 64, 72, 72) != 0) {
      return nullptr;
    }
    // Ownership passes to the HarfBuzz font, whose destroy callback closes the FreeType face.
    // Without release() it would be closed twice.
    return HbFont(hb_ft_font_create(ft.release(),
                                    [](void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }));
  }

  // Before a system face is loaded, fontconfig's character set answers, so a scan over many fonts
  // opens hardly any files. Built-in faces have no such set and are loaded for the answer. Glyph
  // index 0 is the missing glyph and counts as absent.
  bool has_glyph(FaceId id, char32_t cp) {
    Face& f = faces[id];
    if (f.load_failed) return false;
    if (!f.ft && f.charset != nullptr) return FcCharSetHasChar(f.charset, cp) != 0;
    Face* loaded = load(id);
    return loaded != nullptr && FT_Get_Char_Index(loaded->ft.get(), cp) != 0;
  }

  // The lowest score wins, and an equal one keeps the earlier face. The factors form ranks, as
  // weights differ by less than 10000: for upright 700, a regular 400 scores 300 * 2 = 600 and an
  // italic 700 scores 10000 * 2 = 20000, so the regular is taken. Doubling leaves the last unit
  // free for the OpenType tie-break. The name must already be in lower case.
  std::optional<FaceId> find_family(const std::string& lower, int weight, bool italic) {
    std::optional<FaceId> best;
    int best_score = 0;
    for (FaceId i = 0; i < faces.size(); ++i) {
      const Face& f = faces[i];
      if (f.load_failed) continue;
      if (std::find(f.families_lower.begin(), f.families_lower.end(), lower) ==
          f.families_lower.end()) {
        continue;
      }
      // Normal stretch first, then the style, then the nearest weight, then OpenType.
      const int score = (std::abs(f.stretch - 100) * 100000 + (f.italic != italic ? 10000 : 0) +
                         std::abs(f.weight - weight)) *
                            2 +
                        (f.opentype ? 0 : 1);
      if (!best || score < best_score) {
        best = i;
        best_score = score;
      }
    }
    return best;
  }

  // The best face of a family that loads: a face that cannot be drawn never hides the text.
  std::optional<FaceId> find_loadable(const std::string& lower, int weight, bool italic) {
    // Ends because each failed load marks its face and find_family skips marked faces, so every
    // round has one candidate fewer.
    std::optional<FaceId> id = find_family(lower, weight, italic);
    while (id && load(*id) == nullptr) id = find_family(lower, weight, italic);
    return id;
  }

  // A fallback face among those not known to fail loading (see `FontDatabase::fallback`).
  FaceId best_fallback(std::u32string_view code_points, FaceId primary, bool emoji) {
    const Face& p = faces[primary];
    const auto* lang = reinterpret_cast<const FcChar8*>(language.c_str());
    // The best face that has every code point, and the best one that has at least the first.
    std::optional<FaceId> whole, first;
    int whole_score = 0, first_score = 0;
    for (FaceId i = 0; i < faces.size(); ++i) {
      const Face& f = faces[i];
      if (f.load_failed) continue;
      int score = 0;
      if (emoji && !f.color) score += 1000000;
      if (f.langs == nullptr || FcLangSetHasLang(f.langs, lang) == FcLangDifferentLang) {
        score += 100000;
      }
      score += (f.italic != p.italic ? 10000 : 0) + std::abs(f.weight - p.weight);
      score = score * 2 + (f.opentype ? 0 : 1);
      const bool better_whole = !whole || score < whole_score;
      const bool better_first = !first || score < first_score;
      // The score is cheap and the glyph test is not: a face that could improve neither result is
      // dropped before its characters are looked up.
      if (!better_whole && !better_first) continue;
      if (!has_glyph(i, code_points.front())) continue;
      if (better_first) {
        first = i;
        first_score = score;
      }
      if (better_whole && std::all_of(code_points.begin() + 1, code_points.end(),
                                      [&](char32_t c) { return has_glyph(i, c); })) {
        whole = i;
        whole_score = score;
      }
    }
    // A face covering the whole sequence wins even over a better-scored one that has only the
    // first code point. With neither, the primary comes back, which FontDatabase::fallback takes
    // as the end of the search.
    return whole ? *whole : first.value_or(primary);
  }

  // Fontconfig's substitute for a family that no face has, if that face is loaded.
  std::optional<FaceId> substitute(std::string_view family, int weight, bool italic) {
    if (!fc_config) return std::nullopt;
    FcPatternPtr pattern(FcPatternCreate());
    const std::string name(family);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
    if (!FcConfigSubstitute(fc_config.get(), pattern.get(), FcMatchPattern)) return std::nullopt;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcPatternPtr found(FcFontMatch(fc_config.get(), pattern.get(), &result));
    if (!found) return std::nullopt;
    // The string belongs to the matched pattern, so it must be used before that pattern is
    // destroyed at the end of the method.
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    FcPatternGetInteger(found.get(), FC_INDEX, 0, &index);
    const auto it = by_file.find({reinterpret_cast<const char*>(file), index});
    if (it == by_file.end() || faces[it->second].load_failed) return std::nullopt;
    return it->second;
  }

  // Turns fontconfig's listing into faces after the built-in ones. Only the listed properties are
  // fetched: a property read in the loop below has to be named in the object set, or it would
  // always appear missing.
  void add_system_fonts() {
    FcConfigPtr config(FcInitLoadConfigAndFonts());
    if (!config) {
      vx::log::warn(kTarget, "fontconfig could not be initialised; no system fonts");
      return;
    }
    FcPatternPtr all(FcPatternCreate());
    FcObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_FILE,
                                            FC_INDEX, FC_CHARSET, FC_LANG, FC_COLOR, FC_FONTFORMAT,
                                            nullptr));
    FcFontSetPtr set(FcFontList(config.get(), all.get(), objects.get()));
    if (!set) return;
    std::vector<FcPattern*> patterns(set->fonts, set->fonts + set->nfont);
    // Builds the key used both for sorting and for by_file. A pattern without a file gets an empty
    // name and is skipped in the loop.
    auto file_of = [](FcPattern* p) {
      FcChar8* file = nullptr;
      FcPatternGetString(p, FC_FILE, 0, &file);
      int index = 0;
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      return std::pair<std::string, int>(file ? reinterpret_cast<const char*>(file) : "", index);
    };
    // The listing order is fontconfig's hash order; sort for a stable database.
    std::sort(patterns.begin(), patterns.end(),
              [&](FcPattern* a, FcPattern* b) { return file_of(a) < file_of(b); });
    for (FcPattern* p : patterns) {
      auto [file, index] = file_of(p);
      if (file.empty()) continue;
      Face f;
      FcChar8* name = nullptr;
      // A font can carry several family names, often in different languages. Each one is
      // searchable, and the first is the one shown.
      for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
        f.families.emplace_back(reinterpret_cast<const char*>(name));
        f.families_lower.push_back(ascii_lower(f.families.back()));
      }
      if (f.families.empty()) continue;
      // The starting value stands when the pattern has none. Fontconfig's scale differs from the
      // one used here: its regular, 80, converts to 400 and its bold, 200, to 700.
      int weight = FC_WEIGHT_REGULAR;
      FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      f.weight = FcWeightToOpenType(weight);
      int slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      f.italic = slant != FC_SLANT_ROMAN;
      FcPatternGetInteger(p, FC_WIDTH, 0, &f.stretch);
      FcBool color = FcFalse;
      FcPatternGetBool(p, FC_COLOR, 0, &color);
      f.color = color != FcFalse;
      FcChar8* format = nullptr;
      if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
        const std::string_view name(reinterpret_cast<const char*>(format));
        f.opentype = name == "TrueType" || name == "CFF";
      }
      FcCharSet* charset = nullptr;
      // A borrowed pointer into the font set: the set is therefore kept in the database at the
      // end.
      if (FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) == FcResultMatch) f.charset = charset;
      FcLangSet* langs = nullptr;
      if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch) f.langs = langs;
      f.path = file;
      f.index = index;
      // The id is the index the face is about to get, so this has to come before push_back. For a
      // repeated file and index, emplace keeps the first entry.
      by_file.emplace(std::pair(file, index), static_cast<FaceId>(faces.size()));
      faces.push_back(std::move(f));
    }
    // Moving the set does not move the patterns it owns, so the charset and language pointers in
    // the faces stay valid.
    fc_fonts = std::move(set);
    fc_config = std::move(config);
  }
};

FontDatabase::FontDatabase(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontDatabase::~FontDatabase() = default;

// Always returns a database, even without FreeType. The built-in faces come first, so ids 0 to 3
// exist in every case and 0 is the upright regular one that match falls back to.
std::unique_ptr<FontDatabase> FontDatabase::create(const Options& options) {
  auto impl = std::make_unique<Impl>();
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    vx::log::error(kTarget, "FreeType could not be initialised; text is not drawn");
  }
  impl->library.reset(library);
  impl->options = options;
  impl->language = ascii_lower(options.locale);
  impl->hb_language = hb_language_from_string(options.locale.c_str(), -1);
  impl->buffer.reset(hb_buffer_create());

  struct Builtin {
    Embedded face;
    int weight;
    bool italic;
  };
  for (const Builtin& b :
       {Builtin{Embedded::regular, 400, false}, Builtin{Embedded::bold, 700, false},
        Builtin{Embedded::italic, 400, true}, Builtin{Embedded::bold_italic, 700, true}}) {
    Face f;
    f.families = {std::string(kDefaultFamily)};
    f.families_lower = {ascii_lower(kDefaultFamily)};
    f.weight = b.weight;
    f.italic = b.italic;
    f.data = embedded_face(b.face);
    impl->faces.push_back(std::move(f));
  }
  if (!impl->library) {
    // Without FreeType nothing can be opened. Marking the faces makes lookups settle on id 0 while
    // shaping, outlines and images come back empty.
    for (Face& f : impl->faces) f.load_failed = true;
  } else if (options.system_fonts) {
    impl->add_system_fonts();
  }
  return std::unique_ptr<FontDatabase>(new FontDatabase(std::move(impl)));
}

const std::string& FontDatabase::locale() const {
  return impl_->options.locale;
}
std::size_t FontDatabase::face_count() const {
  return impl_->faces.size();
}

// Takes the first name of each face, including faces that later failed to load. Sorting comes
// before unique, which removes only neighbouring duplicates.
std::vector<std::string> FontDatabase::family_names() const {
  std::vector<std::string> names;
  names.reserve(impl_->faces.size());
  for (const Face& f : impl_->faces) names.push_back(f.families.front());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The id is not checked and must come from this database. The reference stays valid as long as the
// database does.
const std::string& FontDatabase::family_of(FaceId face) const {
  return impl_->faces[face].families.front();
}

// Tries the family itself, then fontconfig's substitute, then the built-in family, and accepts a
// face only if it loads. The answer is remembered, so the search and any failed loading happen
// once per request while the memo lasts.
FaceId FontDatabase::match(std::string_view family, int weight, bool italic) {
  const std::string lower = ascii_lower(family);
  std::string key = lower;
  // The zero byte keeps name and weight apart: without it "arial1" at 400 and "arial" at 1400
  // would share the key "arial1400n".
  key += '\0';
  key += std::to_string(weight);
  key += italic ? 'i' : 'n';
  if (const auto it = impl_->match_cache.find(key); it != impl_->match_cache.end()) {
    return it->second;
  }
  std::optional<FaceId> id = impl_->find_loadable(lower, weight, italic);
  if (!id) {
    id = impl_->substitute(family, weight, italic);
    // find_loadable has already loaded its face, but a substitute has not been opened yet; one
    // that fails gives way to the default family.
    if (id && impl_->load(*id) == nullptr) id.reset();
  }
  if (!id) id = impl_->find_loadable(ascii_lower(kDefaultFamily), weight, italic);
  const FaceId result = id.value_or(0);
  // Documents may name any family: the memo is emptied rather than left to grow.
  if (impl_->match_cache.size() >= kMemoLimit) impl_->match_cache.clear();
  impl_->match_cache.emplace(std::move(key), result);
  return result;
}

FaceId FontDatabase::fallback(std::u32string_view code_points, FaceId primary, bool emoji) {
  if (code_points.empty()) return primary;
  std::u32string key(code_points);
  // The primary and the kind always take the last two places, so keys of sequences with different
  // lengths cannot be confused.
  key += static_cast<char32_t>(primary);
  key += emoji ? U'e' : U't';
  if (const auto it = impl_->fallback_cache.find(key); it != impl_->fallback_cache.end()) {
    return it->second;
  }
  FaceId result = impl_->best_fallback(code_points, primary, emoji);
  // Each failed load marks the face, so the next scan picks another one. The primary is accepted
  // without loading, as nothing better is left.
  while (result != primary && impl_->load(result) == nullptr) {
    result = impl_->best_fallback(code_points, primary, emoji);
  }
  if (impl_->fallback_cache.size() >= kMemoLimit) impl_->fallback_cache.clear();
  impl_->fallback_cache.emplace(std::move(key), result);
  return result;
}

bool FontDatabase::has_glyph(FaceId face, char32_t cp) {
  return impl_->has_glyph(face, cp);
}

// A face that cannot be loaded yields the default metrics, so callers get usable values without an
// error path.
FaceMetrics FontDatabase::metrics(FaceId face) {
  const Face* f = impl_->load(face);
  return f != nullptr ? f->metrics : FaceMetrics{};
}

// Shapes one run of the text with one face. The result is in the order HarfBuzz delivers, which is
// visual order: for a right-to-left run the clusters go down. It is empty for a zero length or a
// face that does not load.
std::vector<ShapedGlyph> FontDatabase::shape(FaceId face, std::u16string_view text,
                                             std::size_t start, std::size_t length, bool rtl,
                                             std::uint32_t script_tag) {
  std::vector<ShapedGlyph> out;
  const Face* f = impl_->load(face);
  if (f == nullptr || length == 0) return out;
  hb_buffer_t* buf = impl_->buffer.get();
  // Clearing also resets direction, script and language, which is why they are set again for each
  // run.
  hb_buffer_clear_contents(buf);
  // HarfBuzz receives the whole text with the run marked inside it, so letters can join across the
  // edges of the run. Cluster values therefore count from the start of the text, not from the
  // start of the run.
  hb_buffer_add_utf16(buf, reinterpret_cast<const std::uint16_t*>(text.data()),
                      static_cast<int>(text.size()), static_cast<unsigned>(start),
                      static_cast<int>(length));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // The tag must be in HarfBuzz's form, the four letters of the ISO 15924 script code packed into
  // 32 bits.
  hb_buffer_set_script(buf, static_cast<hb_script_t>(script_tag));
  hb_buffer_set_language(buf, impl_->hb_language);
  // At this level a combining mark keeps a cluster of its own instead of being merged with its
  // base letter from the outset, so glyphs can be traced back to single characters more often.
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_shape(f->hb.get(), buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  out.reserve(count);
  // Turns positions into ems: with a scale of 2048, an advance of 1024 becomes 0.5.
  const float inv = 1.0f / f->hb_scale;
  for (unsigned i = 0; i < count; ++i) {
    out.push_back({info[i].codepoint, info[i].cluster, static_cast<float>(pos[i].x_advance) * inv,
                   static_cast<float>(pos[i].y_advance) * inv,
                   static_cast<float>(pos[i].x_offset) * inv,
                   static_cast<float>(pos[i].y_offset) * inv});
  }
  // The shared buffer keeps its largest size: after a very long run it starts afresh rather
  // than hold that memory for the life of the process.
  if (count > kBufferKeepGlyphs) impl_->buffer.reset(hb_buffer_create());
  return out;
}

// Replays the glyph from the cache after decoding it if needed, so the sink is fed by the same
// path on the first call and on later ones. Failures are stored as well and not tried again. A
// glyph with an empty outline, such as a space, returns true without touching the sink.
bool FontDatabase::outline(FaceId face, std::uint32_t glyph, OutlineSink& sink) {
  // Face in the upper half, glyph in the lower: face 2 and glyph 5 give 0x200000005.
  const std::uint64_t key = (std::uint64_t{face} << 32) | glyph;
  auto it = impl_->outline_cache.find(key);
  if (it == impl_->outline_cache.end()) {
    // Emptied before the insertion, so the entry used below is not among those removed.
    if (impl_->outline_cache.size() >= kOutlineCacheLimit) impl_->outline_cache.clear();
    std::optional<RecordedOutline> recorded;
    RecordedOutline r;
    if (impl_->decompose(face, glyph, r)) recorded = std::move(r);
    it = impl_->outline_cache.emplace(key, std::move(recorded)).first;
  }
  if (!it->second) return false;
  it->second->replay(sink);
  return true;
}

// Reads one glyph in font units and sends it to the sink in ems. All checks come before the first
// sink call, so a false result means that nothing was sent.
bool FontDatabase::Impl::decompose(FaceId face, std::uint32_t glyph, OutlineSink& sink) {
  Face* f = load(face);
  if (f == nullptr) return false;
  FT_Face ft = f->ft.get();
  // Colour faces are drawn from their glyph images, whatever monochrome outline they carry.
  if (FT_HAS_COLOR(ft) || !FT_IS_SCALABLE(ft)) return false;
  // Unscaled loading gives pure font units and does not depend on the pixel size that image last
  // set on the same face.
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return false;
  }
  struct Ctx {
    OutlineSink* sink;
    float scale;
    // FreeType reports where a contour starts but not where it ends. This flag lets the next
    // move_to close the contour before it, and the line after the decomposition closes the last
    // one.
    bool open = false;
  } ctx{&sink, 1.0f / f->upem};
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto* c = static_cast<Ctx*>(user);
    if (c->open) c->sink->close();
    c->sink->move_to(static_cast<float>(to->x) * c->scale, static_cast<float>(to->y) * c->scale);
    c->open = true;
    // FreeType stops the decomposition on any other value, so each callback returns 0.
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    auto* c = static_cast<Ctx*>(user);
    c->sink->line_to(static_cast<float>(to->x) * c->scale, static_cast<float>(to->y) * c->scale);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* ctl, const FT_Vector* to, void* user) {
    auto* c = static_cast<Ctx*>(user);
    c->sink->quad_to(static_cast<float>(ctl->x) * c->scale, static_cast<float>(ctl->y) * c->scale,
                     static_cast<float>(to->x) * c->scale, static_cast<float>(to->y) * c->scale);
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* c = static_cast<Ctx*>(user);
    const float s = c->scale;
    c->sink->cubic_to(static_cast<float>(c1->x) * s, static_cast<float>(c1->y) * s,
                      static_cast<float>(c2->x) * s, static_cast<float>(c2->y) * s,
                      static_cast<float>(to->x) * s, static_cast<float>(to->y) * s);
    return 0;
  };
  FT_Outline_Decompose(&ft->glyph->outline, &funcs, &ctx);
  if (ctx.open) sink.close();
  return true;
}

// Renders a glyph to four bytes per pixel: colour glyphs keep their picture, other ones repeat the
// coverage in all four bytes. Position and drawn size are given apart from the pixel count,
// because a strike may have to be scaled. Glyphs without pixels, such as a space, give none.
std::optional<GlyphImage> FontDatabase::image(FaceId face, std::uint32_t glyph, float size) {
  Face* f = impl_->load(face);
  if (f == nullptr) return std::nullopt;
  FT_Face ft = f->ft.get();
  float scale = 1.0f;
  if (FT_HAS_FIXED_SIZES(ft) && !FT_IS_SCALABLE(ft)) {
    // Bitmap strikes (colour emoji): the smallest strike at least as large as the text, or the
    // largest one; the picture is scaled to the font size when drawn.
    int pick = 0;
    for (int i = 0; i < ft->num_fixed_sizes; ++i) {
      const float ppem = static_cast<float>(ft->available_sizes[i].y_ppem) / 64.0f;
      const float best = static_cast<float>(ft->available_sizes[pick].y_ppem) / 64.0f;
      // The first half climbs while the choice is still too small, the second comes down to a
      // smaller one that is still large enough. With strikes of 32, 64 and 128 pixels, a size of
      // 50 takes 64 and a size of 200 takes 128, whatever their order in the file.
      if ((best < size && ppem > best) || (ppem >= size && ppem < best)) pick = i;
    }
    if (FT_Select_Size(ft, pick) != 0) return std::nullopt;
    const float ppem = static_cast<float>(ft->available_sizes[pick].y_ppem) / 64.0f;
    // A 64-pixel strike drawn at size 50 gets 50 / 64 = 0.78, which applies to the offsets and the
    // drawn size but not to the pixels.
    scale = ppem > 0 ? size / ppem : 1.0f;
  } else {
    // Scalable faces are rendered at a whole pixel size of 1 to 2000 and keep the scale 1. A width
    // of 0 tells FreeType to use the height for both.
    const auto px = static_cast<FT_UInt>(std::clamp(vx::sat_round<int>(size), 1, 2000));
    if (FT_Set_Pixel_Sizes(ft, 0, px) != 0) return std::nullopt;
  }
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_RENDER | FT_LOAD_COLOR) != 0) return std::nullopt;
  const FT_Bitmap& bm = ft->glyph->bitmap;
  GlyphImage img;
  img.left = static_cast<float>(ft->glyph->bitmap_left) * scale;
  img.top = static_cast<float>(ft->glyph->bitmap_top) * scale;
  std::uint32_t width = bm.width;
  // An LCD bitmap counts three subpixels for each pixel, so its width is three times that of the
  // picture.
  if (bm.pixel_mode == FT_PIXEL_MODE_LCD) width /= 3;
  img.width = width;
  img.height = bm.rows;
  if (width == 0 || bm.rows == 0) return std::nullopt;
  img.size_w = static_cast<float>(width) * scale;
  img.size_h = static_cast<float>(bm.rows) * scale;
  img.pixels.assign(std::size_t{width} * bm.rows * 4, 0);
  for (std::uint32_t y = 0; y < bm.rows; ++y) {
    // Rows may be padded, so they are stepped by the pitch and not by the width.
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    std::uint8_t* dst = &img.pixels[std::size_t{y} * width * 4];
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t cov = 0;
      switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_BGRA:
          img.color = true;
          std::memcpy(dst + x * 4, src + x * 4, 4);
          // Goes on to the next pixel of the loop, past the memset below that would overwrite the
          // copied colour.
          continue;
        case FT_PIXEL_MODE_GRAY:
          cov = src[x];
          break;
        case FT_PIXEL_MODE_LCD:
          // The strongest of the three subpixels becomes the coverage, which turns the coloured
          // edges into grey ones.
          cov = std::max({src[x * 3], src[x * 3 + 1], src[x * 3 + 2]});
          break;
        case FT_PIXEL_MODE_MONO:
          // Eight pixels to a byte, leftmost in the highest bit: pixel 10 is in byte 1 under the
          // mask 0x80 >> 2 = 0x20.
          cov = (src[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
          break;
        default:
          return std::nullopt;
      }
      std::memset(dst + x * 4, cov, 4);
    }
  }
  return img;
}

}  // namespace vx_core::fonts

namespace vx_core::text {
namespace {

// The flag guards the creation, the mutex every later use.
struct GlobalFonts {
  std::once_flag once;
  std::mutex mutex;
  std::unique_ptr<fonts::FontDatabase> db;
};

GlobalFonts& global_fonts() {
  static GlobalFonts g;
  return g;
}

}  // namespace

// May be called early to pay for the font listing at a chosen time, and again without effect.
// Threads arriving during the first call wait until the database exists.
void init_font_database() {
  GlobalFonts& g = global_fonts();
  std::call_once(g.once, [&g] {
    const fonts::Options options = fonts::options_from_env();
    g.db = fonts::FontDatabase::create(options);
    vx::log::info("vx_core::render::fonts", "font database: {} faces, locale {}",
                  g.db->face_count(), options.locale);
  });
}

// The reference may be used only while the returned lock is held, since even a lookup can load a
// face or clear a memo. The mutex is not recursive: asking again on a thread that still holds the
// lock would block it.
LockedFonts lock_font_database() {
  init_font_database();
  GlobalFonts& g = global_fonts();
  return {std::unique_lock(g.mutex), *g.db};
}

}  // namespace vx_core::text

namespace vx_core::render {

// A fontconfig setup of its own for SVG text. It starts empty and adds no font directories, so
// only the built-in files given to it are found. If the configuration cannot be created, config()
// is null and callers have to test for that.
class SvgFontDatabase {
 public:
  SvgFontDatabase() {
    config_.reset(FcConfigCreate());
    if (!config_) return;
    // Turns off fontconfig's periodic check for changed files, as these fonts do not change.
    FcConfigSetRescanInterval(config_.get(), 0);
    // Fontconfig and Pango open fonts by path: the built-in faces are handed over as anonymous
    // in-memory files, kept open for the life of the process.
    for (auto face : {fonts::Embedded::regular, fonts::Embedded::bold}) {
      const auto bytes = fonts::embedded_face(face);
      vx::UniqueFd fd(memfd_create("vantelorix-font", MFD_CLOEXEC));
      if (!fd || vx::write_all(fd.get(), bytes.data(), bytes.size()) != 0) {
        vx::log::warn("vx_core::render::fonts", "cannot prepare the fonts of SVG text");
        continue;
      }
      // The path names the open descriptor, so it works only in this process and only while the
      // descriptor stays open. Hence files_ keeps it; if fontconfig refuses the font, the
      // descriptor is closed at the end of the round.
      const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
      if (FcConfigAppFontAddFile(config_.get(), reinterpret_cast<const FcChar8*>(path.c_str()))) {
        files_.push_back(std::move(fd));
      }
    }
    static constexpr char kAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>sans-serif</family><prefer><family>Inter</family></prefer></alias>
  <alias binding="same"><family>system-ui</family><prefer><family>Inter</family></prefer></alias>
  <alias binding="same"><family>serif</family><prefer><family>Times New Roman</family></prefer></alias>
  <alias binding="same"><family>cursive</family><prefer><family>Comic Sans MS</family></prefer></alias>
  <alias binding="same"><family>fantasy</family><prefer><family>Impact</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>Courier New</family></prefer></alias>
</fontconfig>)";
    FcConfigParseAndLoadFromMemory(config_.get(), reinterpret_cast<const FcChar8*>(kAliases),
                                   FcFalse);
  }

  FcConfig* config() const { return config_.get(); }

 private:
  struct Destroy {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
  };
  std::unique_ptr<FcConfig, Destroy> config_;
  std::vector<vx::UniqueFd> files_;
};

// Built on the first call and shared by all threads; the language makes concurrent first calls
// wait for one construction.
const SvgFontDatabase& init_svg_font_database() {
  static const SvgFontDatabase db;
  return db;
}

namespace {

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};

// Pango font maps are not thread-safe: one per thread, all over the same configuration.
PangoFontMap* svg_font_map() {
  thread_local std::unique_ptr<PangoFontMap, GObjectUnref> map;
  // A map that could not be created is tried again on the next call. Without a configuration of
  // its own, the map keeps Pango's default one.
  if (!map) {
    map.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    if (map && init_svg_font_database().config() != nullptr) {
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map.get()), init_svg_font_database().config());
    }
  }
  return map.get();
}

}  // namespace

// Makes this thread's map the Pango default for the life of the object and remembers the former
// one. If no map is available, the default stays as it was.
SvgFontScope::SvgFontScope() {
  PangoFontMap* map = svg_font_map();
  if (map == nullptr) return;
  PangoFontMap* previous = pango_cairo_font_map_get_default();
  // Setting a new default drops Pango's own reference to the old map, so this one keeps it alive
  // until the destructor puts it back.
  previous_ = g_object_ref(previous);
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
}

// Must run on the thread that built the object, because Pango keeps a default map for each thread.
// Nested scopes have to end in reverse order so that each restores the map it found. The reference
// is dropped only after Pango has taken its own.
SvgFontScope::~SvgFontScope() {
  if (previous_ == nullptr) return;
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(previous_));
  g_object_unref(previous_);
}

}  // namespace vx_core::render
