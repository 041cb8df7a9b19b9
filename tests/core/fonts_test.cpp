#include "core/render/fonts.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/render/stamps.hpp"
#include "core/render/text.hpp"
#include "support/tools.hpp"

namespace vx_core::fonts {
namespace {

TEST(FontsTest, GenericFamiliesResolveCaseInsensitively) {
  const std::pair<const char*, const char*> cases[] = {
      {"SANS-SERIF", "Inter"}, {"sans-serif", "Inter"},      {"System-UI", "Inter"},
      {"", "Inter"},           {"Serif", "Times New Roman"}, {"cursive", "Comic Sans MS"},
      {"FANTASY", "Impact"},   {"monospace", "Courier New"}, {"DejaVu Sans", "DejaVu Sans"},
      {"inter", "inter"},
  };
  for (const auto& [family, expected] : cases) {
    EXPECT_EQ(resolve_family(family), expected) << family;
  }
}

TEST(FontsTest, LocaleFromLang) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "en-US"},           {"", "en-US"},        {"C", "en-US"},
      {"POSIX", "en-US"},           {"C.UTF-8", "en-US"}, {"de_DE.UTF-8", "de-DE"},
      {"fr_CA.ISO8859-1", "fr-CA"}, {"en_GB", "en-GB"},   {"ja", "ja"},
      {"\xff\xfe", "en-US"},
  };
  for (const auto& [lang, expected] : cases) {
    EXPECT_EQ(locale_from_lang(lang), expected) << (lang ? lang : "(unset)");
  }
}

// Sets or clears an environment variable for one scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FontsTest, OptionsFromEnvironment) {
  {
    EnvScope no_system("VANTELORIX_NO_SYSTEM_FONTS", "");
    EnvScope lang("LANG", "de_DE.UTF-8");
    const Options o = options_from_env();
    EXPECT_FALSE(o.system_fonts);  // set, even to nothing
    EXPECT_EQ(o.locale, "de-DE");
  }
  {
    EnvScope no_system("VANTELORIX_NO_SYSTEM_FONTS", nullptr);
    EnvScope lang("LANG", nullptr);
    const Options o = options_from_env();
    EXPECT_TRUE(o.system_fonts);
    EXPECT_EQ(o.locale, "en-US");
  }
}

TEST(FontsTest, EmbeddedFacesAreTheInterFiles) {
  const std::pair<Embedded, const char*> faces[] = {{Embedded::regular, "Regular"},
                                                    {Embedded::bold, "Bold"},
                                                    {Embedded::italic, "Italic"},
                                                    {Embedded::bold_italic, "BoldItalic"}};
  for (const auto& [face, name] : faces) {
    const auto bytes = embedded_face(face);
    ASSERT_GT(bytes.size(), 4u) << name;
    // OpenType with CFF outlines.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "OTTO") << name;
    const std::filesystem::path file =
        std::string("/usr/share/fonts/opentype/inter/Inter-") + name + ".otf";
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) {
      EXPECT_EQ(bytes.size(), size) << name;
    }
  }
}

TEST(FontsTest, BuiltInDatabaseMatchesWeightAndStyle) {
  auto db = FontDatabase::create({.system_fonts = false, .locale = "en-US"});
  EXPECT_EQ(db->face_count(), 4u);
  EXPECT_EQ(db->family_names(), std::vector<std::string>{"Inter"});
  EXPECT_EQ(db->match("Inter", 400, false), 0u);
  EXPECT_EQ(db->match("inter", 700, false), 1u);
  EXPECT_EQ(db->match("Inter", 400, true), 2u);
  EXPECT_EQ(db->match("INTER", 700, true), 3u);
  EXPECT_EQ(db->match("Inter", 900, false), 1u);  // the nearest weight
  // Without system fonts every family ends at the default family.
  EXPECT_EQ(db->match("Times New Roman", 700, false), 1u);
  EXPECT_TRUE(db->has_glyph(0, U'A'));
  EXPECT_FALSE(db->has_glyph(0, U'\U0001F600'));
  // Nothing covers an emoji: the primary face stays.
  EXPECT_EQ(db->fallback(U"\U0001F600", 1, true), 1u);
  const FaceMetrics m = db->metrics(0);
  EXPECT_GT(m.ascent, 0.5f);
  EXPECT_GT(m.descent, 0.0f);
}

TEST(FontsTest, SystemFontsAddFamiliesSortedWithoutDuplicates) {
  auto db = FontDatabase::create({.system_fonts = true, .locale = "en-US"});
  const std::vector<std::string> names = db->family_names();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Inter"), names.end());
  if (db->face_count() == 4) GTEST_SKIP() << "no system fonts installed";
  const bool has_emoji = std::find(names.begin(), names.end(), "Noto Color Emoji") != names.end();
  if (has_emoji) {
    const FaceId face = db->fallback(U"\U0001F600", 0, true);
    EXPECT_EQ(db->family_of(face), "Noto Color Emoji");
  }
}

TEST(FontsTest, SvgTextUsesTheBuiltInFaces) {
  // An SVG asking for the generic family gets the same face as one asking for Inter, even on a
  // thread whose own font map would choose differently.
  auto svg = [](const char* family) {
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="80" height="30">)") +
           R"(<text x="2" y="24" font-size="22" font-weight="bold" font-family=")" + family +
           R"(">Wig</text></svg>)";
  };
  const auto inter = render::render_svg(svg("Inter"), 80, 30);
  const auto sans = render::render_svg(svg("sans-serif"), 80, 30);
  const auto unknown = render::render_svg(svg("No Such Family"), 80, 30);
  // Installed system families are not seen by SVG text either.
  const auto system = render::render_svg(svg("DejaVu Sans"), 80, 30);
  ASSERT_TRUE(inter && sans && unknown && system);
  std::size_t inked = 0;
  for (std::uint32_t y = 0; y < inter->height(); ++y) {
    for (std::uint32_t x = 0; x < inter->width(); ++x) inked += inter->pixel(x, y).a > 128;
  }
  EXPECT_GT(inked, 60u);
  EXPECT_EQ(*inter, *sans);
  EXPECT_EQ(*inter, *unknown);
  EXPECT_EQ(*inter, *system);
}

}  // namespace
}  // namespace vx_core::fonts

namespace vx_core::fonts {
namespace {

TEST(FontsTest, FallbackPrefersFacesForTheLocaleLanguage) {
  // U+2591 is missing from the default family. Among the installed faces that have it, the
  // DejaVu Math face comes first but covers no Armenian; DejaVu Sans does.
  auto en = FontDatabase::create({.system_fonts = true, .locale = "en-US"});
  const auto names = en->family_names();
  for (const char* family : {"DejaVu Sans", "DejaVu Math TeX Gyre"}) {
    if (std::find(names.begin(), names.end(), family) == names.end()) {
      GTEST_SKIP() << family << " is not installed";
    }
  }
  auto hy = FontDatabase::create({.system_fonts = true, .locale = "hy-AM"});
  const char32_t shade = U'\u2591';
  ASSERT_FALSE(en->has_glyph(0, shade));
  const std::u32string_view one(&shade, 1);
  const std::string for_hy = hy->family_of(hy->fallback(one, 0, false));
  EXPECT_EQ(for_hy, "DejaVu Sans");
  EXPECT_NE(en->family_of(en->fallback(one, 0, false)), for_hy);
}

TEST(FontsTest, FallbackCoversTheWholeGrapheme) {
  // The default family has "a" but not the combining plus sign below (U+031F).
  auto db = FontDatabase::create({.system_fonts = true, .locale = "en-US"});
  const auto names = db->family_names();
  if (std::find(names.begin(), names.end(), "DejaVu Sans") == names.end()) {
    GTEST_SKIP() << "DejaVu Sans is not installed";
  }
  const FaceId inter = db->match("Inter", 400, false);
  ASSERT_FALSE(db->has_glyph(inter, U'\u031F'));
  const FaceId whole = db->fallback(U"a\u031F", inter, false);
  EXPECT_TRUE(db->has_glyph(whole, U'a'));
  EXPECT_TRUE(db->has_glyph(whole, U'\u031F'));
  EXPECT_EQ(db->family_of(whole), "DejaVu Sans");
  // No face has a code point of the private use planes: the face for the first one is taken.
  EXPECT_EQ(db->fallback(U"a\U000FFFFD", inter, false), db->fallback(U"a", inter, false));
  EXPECT_EQ(db->fallback(U"\u2591\U000FFFFD", inter, false), db->fallback(U"\u2591", inter, false));
}

TEST(FontsTest, Type1FacesAreShapedAndDrawn) {
  // A fontconfig set-up that knows only the Type 1 files of the URW families, which HarfBuzz
  // cannot read: they must lay out and draw as the OpenType files of the same families do.
  const std::filesystem::path type1 = "/usr/share/fonts/type1/urw-base35";
  ASSERT_TRUE(std::filesystem::exists(type1 / "NimbusSans-Regular.t1"))
      << "fonts-urw-base35 is not installed (scripts/packages.txt)";
  const vx_test::ScratchDir dir;
  {
    std::ofstream conf(dir / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << type1.string() << "</dir><cachedir>"
         << (dir / "cache").string() << "</cachedir></fontconfig>\n";
  }
  std::unique_ptr<FontDatabase> only_type1;
  {
    const EnvScope file("FONTCONFIG_FILE", (dir / "fonts.conf").c_str());
    only_type1 = FontDatabase::create({.system_fonts = true, .locale = "en-US"});
  }
  const auto opentype = FontDatabase::create({.system_fonts = true, .locale = "en-US"});
  for (const char* family : {"Nimbus Sans", "Nimbus Mono PS", "Nimbus Roman", "URW Gothic"}) {
    TextStyle s;
    s.font.family = family;
    s.font.size = 40;
    const auto t1 = text::layout_with(*only_type1, "Hamburgefonstiv", s, false, 0);
    const auto otf = text::layout_with(*opentype, "Hamburgefonstiv", s, false, 0);
    ASSERT_TRUE(t1.glyph_path && otf.glyph_path) << family;
    EXPECT_NEAR(t1.width, otf.width, otf.width * 0.03f) << family;
    const render::PathBounds a = *t1.glyph_path->bounds(), b = *otf.glyph_path->bounds();
    EXPECT_NEAR(a.width(), b.width(), b.width() * 0.03f) << family;
    EXPECT_NEAR(a.height(), b.height(), 1.0f) << family;
    EXPECT_NEAR(t1.lines[0].height, otf.lines[0].height, 0.5f) << family;
  }
}

TEST(FontsTest, OpenTypeFilesWinTiesAndKeepTheirKerning) {
  // The URW families come as Type 1 and OpenType files of the same style; only the OpenType
  // ones carry the kerning HarfBuzz applies.
  const auto db = FontDatabase::create({.system_fonts = true, .locale = "en-US"});
  for (const char* family : {"Nimbus Sans", "Nimbus Roman"}) {
    TextStyle s;
    s.font.family = family;
    s.font.size = 40;
    const float pair = text::layout_with(*db, "AV", s, false, 0).width;
    const float apart = text::layout_with(*db, "A", s, false, 0).width +
                        text::layout_with(*db, "V", s, false, 0).width;
    EXPECT_LT(pair, apart - 1.0f) << family;
  }
}

TEST(FontsTest, FacesThatFailToLoadArePassedOver) {
  // Fontconfig keeps listing a file that was spoilt after its cache was written: the match
  // passes it over for the family's next file, then for the default family.
  const std::filesystem::path urw = "/usr/share/fonts";
  const std::filesystem::path otf = urw / "opentype/urw-base35/NimbusSans-Regular.otf";
  const std::filesystem::path t1 = urw / "type1/urw-base35/NimbusSans-Regular.t1";
  ASSERT_TRUE(std::filesystem::exists(otf) && std::filesystem::exists(t1))
      << "fonts-urw-base35 is not installed (scripts/packages.txt)";
  const struct {
    bool spoil_t1;
    const char* family;
  } cases[] = {{false, "Nimbus Sans"}, {true, "Inter"}};
  for (const auto& c : cases) {
    const vx_test::ScratchDir dir;
    std::filesystem::create_directory(dir / "fonts");
    std::filesystem::copy_file(otf, dir / "fonts/a.otf");
    std::filesystem::copy_file(t1, dir / "fonts/b.t1");
    {
      std::ofstream conf(dir / "fonts.conf");
      conf << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "fonts").string()
           << "</dir><cachedir>" << (dir / "cache").string() << "</cachedir></fontconfig>\n";
    }
    const EnvScope file("FONTCONFIG_FILE", (dir / "fonts.conf").c_str());
    const auto before = FontDatabase::create({.system_fonts = true, .locale = "en-US"});
    ASSERT_EQ(before->family_of(before->match("Nimbus Sans", 400, false)), "Nimbus Sans");
    // Rewriting a file in place leaves the folder's time, so the cache stays valid.
    std::ofstream(dir / "fonts/a.otf", std::ios::trunc) << "not a font";
    if (c.spoil_t1) std::ofstream(dir / "fonts/b.t1", std::ios::trunc) << "%!PS-AdobeFont-1.0";
    const auto db = FontDatabase::create({.system_fonts = true, .locale = "en-US"});
    ASSERT_EQ(db->face_count(), before->face_count()) << "the cache was not used";
    const FaceId face = db->match("Nimbus Sans", 400, false);
    EXPECT_EQ(db->family_of(face), c.family);
    TextStyle s;
    s.font.family = "Nimbus Sans";
    EXPECT_TRUE(text::layout_with(*db, "Ham", s, false, 0).glyph_path) << c.family;
  }
}

}  // namespace
}  // namespace vx_core::fonts
