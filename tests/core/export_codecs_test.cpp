// Image decoders: our own files and ImageMagick's decode back to the pixels they hold, and
// damaged files made from good ones give errors, never a crash or a huge allocation.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/export/decode.hpp"
#include "core/export/document.hpp"
#include "core/export/images.hpp"
#include "core/export/jpeg.hpp"
#include "core/export/tiff.hpp"
#include "core/export/webp.hpp"
#include "core/png.hpp"
#include "support/tools.hpp"

namespace {

using namespace vx_core;
using namespace vx_core::export_;
using vx_test::read_bytes;
using vx_test::run_on_path;
using Bytes = std::vector<std::uint8_t>;

RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      img.set_pixel(
          x, y,
          Rgba8{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                static_cast<std::uint8_t>((x * 7 + y * 3) & 0xff),
                static_cast<std::uint8_t>(100 + (x + y) % 156)});
    }
  }
  return img;
}

int max_difference(const RgbaImage& a, const RgbaImage& b, bool alpha = true) {
  if (a.width() != b.width() || a.height() != b.height()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.bytes().size(); ++i) {
    if (!alpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(int{a.bytes()[i]} - int{b.bytes()[i]}));
  }
  return worst;
}

RgbaImage opaque(const RgbImage& rgb) {
  RgbaImage out(rgb.width, rgb.height);
  for (std::size_t i = 0; i < std::size_t{rgb.width} * rgb.height; ++i) {
    for (int c = 0; c < 3; ++c) out.bytes()[i * 4 + c] = rgb.bytes[i * 3 + c];
    out.bytes()[i * 4 + 3] = 255;
  }
  return out;
}

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An uncompressed 8-bit grey TIFF header claiming the size, with a few bytes of pixels.
Bytes tiny_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t bits = 8,
                std::uint16_t sample_format = 1) {
  Bytes b = {'I', 'I', 42, 0};
  put32(b, 8);
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  const std::uint32_t data_at = 8 + 2 + 10 * 12 + 4;
  const Entry entries[] = {{256, 4, width},
                           {257, 4, height},
                           {258, 3, bits},
                           {259, 3, 1},
                           {262, 3, 1},
                           {273, 4, data_at},
                           {277, 3, 1},
                           {278, 4, height},
                           {279, 4, width * height},
                           {339, 3, sample_format}};
  put16(b, 10);
  for (const Entry& e : entries) {
    put16(b, e.tag);
    put16(b, e.type);
    put32(b, 1);
    put32(b, e.value);
  }
  put32(b, 0);
  for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(i * 16));
  return b;
}

// A BMP file of the picture header, four palette colours and the given pixel data.
Bytes bmp_file(std::uint32_t width, std::uint32_t height, std::uint16_t bpp,
               std::uint32_t compression, const Bytes& data) {
  Bytes b = {'B', 'M'};
  put32(b, 14 + 40 + 16 + static_cast<std::uint32_t>(data.size()));
  put32(b, 0);
  put32(b, 14 + 40 + 16);
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, bpp);
  put32(b, compression);
  for (int i = 0; i < 5; ++i) put32(b, i == 3 ? 4 : 0);  // four colours used
  // Colours 0 grey (9, 9, 9), 1 red, 2 green, 3 blue, each stored blue, green, red, unused.
  b.insert(b.end(), {9, 9, 9, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// An icon of one BMP picture: header (height counting the mask too), colours, pixels, mask.
Bytes icon_file(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, const Bytes& colours,
                const Bytes& pixels, const Bytes& mask) {
  Bytes dib;
  put32(dib, 40);
  put32(dib, width);
  put32(dib, height * 2);
  put16(dib, 1);
  put16(dib, bpp);
  for (int i = 0; i < 6; ++i)
    put32(dib, i == 4 ? static_cast<std::uint32_t>(colours.size() / 4) : 0);
  dib.insert(dib.end(), colours.begin(), colours.end());
  dib.insert(dib.end(), pixels.begin(), pixels.end());
  dib.insert(dib.end(), mask.begin(), mask.end());
  Bytes b;
  put16(b, 0);
  put16(b, 1);
  put16(b, 1);
  b.insert(b.end(), {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), 0, 0});
  put16(b, 1);
  put16(b, bpp);
  put32(b, static_cast<std::uint32_t>(dib.size()));
  put32(b, 22);
  b.insert(b.end(), dib.begin(), dib.end());
  return b;
}

TEST(ExportCodecsTest, HandMadeBmpAndIconForms) {
  constexpr Rgba8 o{9, 9, 9, 255}, r{255, 0, 0, 255}, g{0, 255, 0, 255}, b{0, 0, 255, 255};
  struct Case {
    const char* what;
    ExportFormat format;
    Bytes file;
    std::uint32_t width;
    std::vector<Rgba8> pixels;  // rows top to bottom
  };
  const Case cases[] = {
      // Bottom row: a run of three, three literal pixels (padded); then a jump of two across and
      // one up, leaving the middle row unwritten, a run of two and the end of the picture.
      {"8-bit runs, literals, a jump and an early end",
       ExportFormat::bmp,
       bmp_file(6, 3, 8, 1, {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 1}),
       6,
       {o, o, b, b, o, o, o, o, o, o, o, o, r, r, r, g, b, r}},
      {"4-bit runs alternate their two colours",
       ExportFormat::bmp,
       bmp_file(6, 1, 4, 2, {3, 0x12, 0, 3, 0x23, 0x10, 0, 1}),
       6,
       {r, g, r, g, b, r}},
      {"a run past the row's end is cut off",
       ExportFormat::bmp,
       bmp_file(2, 1, 8, 1, {5, 3, 0, 1}),
       2,
       {b, b}},
      {"uncompressed 4-bit rows bottom-up",
       ExportFormat::bmp,
       bmp_file(3, 2, 4, 0, {0x12, 0x30, 0, 0, 0x33, 0x10, 0, 0}),
       3,
       {b, b, r, r, g, b}},
      {"4-bit icon: transparency from the mask",
       ExportFormat::ico,
       icon_file(3, 1, 4, {9, 9, 9, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0},
                 {0x12, 0x30, 0, 0}, {0b10100000, 0, 0, 0}),
       3,
       {Rgba8{255, 0, 0, 0}, g, Rgba8{0, 0, 255, 0}}},
      {"32-bit icon without alpha: the mask decides",
       ExportFormat::ico,
       icon_file(2, 1, 32, {}, {0, 0, 255, 0, 255, 0, 0, 0}, {0b01000000, 0, 0, 0}),
       2,
       {r, Rgba8{0, 0, 255, 0}}},
      {"32-bit icon with alpha: the mask is ignored",
       ExportFormat::ico,
       icon_file(2, 1, 32, {}, {0, 0, 255, 128, 255, 0, 0, 255}, {0b11000000, 0, 0, 0}),
       2,
       {Rgba8{255, 0, 0, 128}, b}},
  };
  for (const Case& c : cases) {
    auto image = decode_image(c.file, c.format);
    ASSERT_TRUE(image) << c.what << ": " << image.error().display();
    ASSERT_EQ(image->width(), c.width) << c.what;
    ASSERT_EQ(std::size_t{image->width()} * image->height(), c.pixels.size()) << c.what;
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
      EXPECT_EQ(image->pixel(static_cast<std::uint32_t>(i % c.width),
                             static_cast<std::uint32_t>(i / c.width)),
                c.pixels[i])
          << c.what << " at " << i;
    }
  }
}

TEST(ExportCodecsTest, OurFilesDecodeBack) {
  const RgbaImage img = picture(37, 23);
  const RgbaImage flat = opaque(flatten_on_background(img, Color{255, 255, 255, 255}));
  struct Case {
    ExportFormat format;
    const RgbaImage* expected;
    int tolerance;
  };
  const Case cases[] = {
      {ExportFormat::png, &img, 0}, {ExportFormat::tiff, &img, 0}, {ExportFormat::webp, &img, 0},
      {ExportFormat::ico, &img, 0}, {ExportFormat::bmp, &flat, 0}, {ExportFormat::jpeg, &flat, 16},
  };
  ExportOptions options;
  options.jpeg_quality = 95;
  for (const Case& c : cases) {
    auto bytes = encode_image(img, c.format, options);
    ASSERT_TRUE(bytes) << format_name(c.format) << ": " << bytes.error().display();
    auto back = decode_image(*bytes, c.format);
    ASSERT_TRUE(back) << format_name(c.format) << ": " << back.error().display();
    EXPECT_LE(max_difference(*back, *c.expected), c.tolerance) << format_name(c.format);
  }
  // GIF keeps a picture of few colours exactly, with fully transparent pixels kept clear.
  RgbaImage few(19, 7, Rgba8{0, 0, 0, 0});
  for (std::uint32_t y = 0; y < few.height(); ++y) {
    for (std::uint32_t x = 0; x < few.width(); ++x) {
      if ((x + y) % 3 != 0) {
        few.set_pixel(x, y, Rgba8{static_cast<std::uint8_t>(x * 13), 40, 200, 255});
      }
    }
  }
  auto gif = encode_image(few, ExportFormat::gif, options);
  ASSERT_TRUE(gif) << gif.error().display();
  auto gif_back = decode_image(*gif, ExportFormat::gif);
  ASSERT_TRUE(gif_back) << gif_back.error().display();
  EXPECT_EQ(*gif_back, few);
  // An opaque picture is encoded without flattening, to the same bytes.
  RgbaImage solid = picture(37, 23);
  for (std::size_t i = 3; i < solid.bytes().size(); i += 4) solid.bytes()[i] = 255;
  const RgbImage solid_rgb = flatten_on_background(solid, Color{1, 2, 3, 255});
  EXPECT_EQ(*encode_image(solid, ExportFormat::jpeg, options),
            *jpeg::encode(solid_rgb.bytes, jpeg::Packing::rgb, 37, 23, options.jpeg_quality));
  // Lossless WebP keeps the colour under fully transparent pixels too.
  RgbaImage hidden(3, 1, Rgba8{10, 20, 30, 0});
  auto webp = webp::encode(hidden);
  ASSERT_TRUE(webp);
  EXPECT_EQ(*webp::decode(*webp), hidden);
  // Beyond the format's 16383 pixels a side WebP fails; TIFF refuses an empty picture.
  EXPECT_FALSE(webp::encode(RgbaImage(16384, 1)));
  EXPECT_FALSE(tiff::encode(RgbaImage()));
}

TEST(ExportCodecsTest, PeerFilesDecodeLikeThePeer) {
  vx_test::ScratchDir dir;
  ASSERT_TRUE(png::write_file(dir / "source.png", picture(21, 13)));
  struct Case {
    const char* file;
    std::vector<std::string> args;
    int tolerance;
    // Written from the previous case's copy after its settings, so that the peer's slow colour
    // reduction runs once for several files.
    bool same_copy = false;
    // Whether the peer's alpha is a reference. Its reader of BMPs without an alpha channel
    // gives stray alpha values on some machines (run-length coded ones with ImageMagick
    // 6.9.11-60 of Debian 12's update 16, palette ones where other packages changed its
    // configuration): there only the colours, which both define, are compared, and ours must
    // be opaque.
    bool peer_alpha = true;
  };
  const Case cases[] = {
      {"rgba.tif", {"-depth", "8", "-compress", "zip"}, 0},
      {"rgb16.tif", {"-alpha", "off", "-depth", "16", "-compress", "lzw"}, 1},
      {"gray4.tif", {"-alpha", "off", "-colorspace", "gray", "-depth", "4"}, 1},
      {"grayalpha.tif", {"-colorspace", "gray", "-compress", "none"}, 1},
      {"premultiplied.tif", {"-define", "tiff:alpha=associated"}, 3},
      {"big-endian.tif", {"-define", "tiff:endian=msb", "-depth", "16"}, 1},
      {"tiled.tif", {"-alpha", "off", "-define", "tiff:tile-geometry=16x16"}, 0},
      {"tiled-alpha.tif", {"-define", "tiff:tile-geometry=16x16"}, 3},
      {"planes.tif", {"-alpha", "off", "-interlace", "plane"}, 0},
      {"cmyk.tif", {"-alpha", "off", "-colorspace", "cmyk"}, 2},
      {"ycbcr-jpeg.tif", {"-alpha", "off", "-compress", "jpeg", "-quality", "95"}, 12},
      {"baseline.jpg", {"-alpha", "off", "-quality", "80"}, 2},
      {"progressive.jpg", {"-alpha", "off", "-interlace", "plane"}, 2},
      {"gray.jpg", {"-alpha", "off", "-colorspace", "gray"}, 2},
      {"lossless.webp", {"-define", "webp:lossless=true"}, 0},
      {"lossy.webp", {"-quality", "60"}, 3},
      {"rgb24.bmp", {"-alpha", "off", "BMP3:"}, 0, false, false},
      {"rle8.bmp", {"-alpha", "off", "-colors", "64", "BMP3:"}, 0, false, false},
      {"palette8.bmp", {"-compress", "none", "BMP3:"}, 0, true, false},
      {"palette.tif", {}, 1, true},
      {"rgb565.bmp", {"-alpha", "off", "-define", "bmp:subtype=RGB565", "BMP:"}, 1, false, false},
      {"mono.bmp", {"-alpha", "off", "-monochrome", "BMP3:"}, 0, false, false},
      {"bilevel.tif", {"-compress", "group4"}, 0, true},
      {"bitfields.bmp", {"BMP:"}, 0},
      {"icon.ico", {}, 0},
      {"cmyk.jpg", {"-alpha", "off", "-colorspace", "cmyk", "-quality", "95"}, 3},
  };
  // One run of the peer writes every file, each from its own copy of the source with its own
  // settings; a second one decodes them all again as the references.
  std::vector<std::string> write = {"-respect-parentheses", (dir / "source.png").string()};
  std::vector<std::string> decode;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string target = (dir / c.file).string();
    if (!c.same_copy) {
      if (i > 0) write.insert(write.end(), {"+delete", ")"});
      write.insert(write.end(), {"(", "+clone"});
    }
    for (const std::string& a : c.args) {
      if (a.ends_with(':')) {
        target = a + target;
      } else {
        write.push_back(a);
      }
    }
    write.insert(write.end(), {"-write", target});
    // The reader is named, so that no delegate another package adds picks up the file.
    const std::string_view extension =
        std::string_view(c.file).substr(std::string_view(c.file).rfind('.') + 1);
    const std::string reader = extension == "bmp" ? "BMP:" : "";
    decode.insert(decode.end(), {"(", reader + (dir / c.file).string(), "-write",
                                 "PNG32:" + (dir / c.file).string() + ".png", "+delete", ")"});
  }
  write.insert(write.end(), {"+delete", ")", "null:"});
  decode.insert(decode.end(), {(dir / "source.png").string(), "null:"});
  // The peer reads palette BMPs differently when XDG_CONFIG_HOME names a folder without its
  // configuration (as the test command's private one does), so it runs without that variable.
  write.insert(write.begin(), {"-u", "XDG_CONFIG_HOME", "convert"});
  decode.insert(decode.begin(), {"-u", "XDG_CONFIG_HOME", "convert"});
  const auto written = run_on_path("env", write);
  ASSERT_EQ(written.exit_code, 0) << written.all();
  const auto decoded = run_on_path("env", decode);
  ASSERT_EQ(decoded.exit_code, 0) << decoded.all();
  for (const Case& c : cases) {
    const std::string reference = (dir / c.file).string() + ".png";
    auto expected = png::read_file(reference);
    ASSERT_TRUE(expected) << c.file;
    auto ours = open_document(dir / c.file);
    ASSERT_TRUE(ours) << c.file << ": " << ours.error().display();
    const RgbaImage& image = *ours->base.image;
    EXPECT_LE(max_difference(image, *expected, c.peer_alpha), c.tolerance) << c.file;
    if (!c.peer_alpha) {
      for (std::size_t i = 3; i < image.bytes().size(); i += 4)
        ASSERT_EQ(image.bytes()[i], 255) << c.file << " at byte " << i;
    }
  }
}

TEST(ExportCodecsTest, DamagedFilesGiveErrors) {
  const RgbaImage img = picture(40, 30);
  std::vector<std::pair<ExportFormat, Bytes>> good;
  for (ExportFormat f :
       {ExportFormat::png, ExportFormat::jpeg, ExportFormat::bmp, ExportFormat::tiff,
        ExportFormat::webp, ExportFormat::ico, ExportFormat::gif}) {
    good.emplace_back(f, *encode_image(img, f, {}));
  }
  struct Case {
    std::string what;
    ExportFormat format;
    Bytes bytes;
    std::string message;  // part of the error, when it is ours
  };
  std::vector<Case> cases;
  for (const auto& [format, bytes] : good) {
    const std::string name(format_name(format));
    cases.push_back({name + " cut to two thirds", format,
                     Bytes(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3), ""});
    cases.push_back(
        {name + " cut to 10 bytes", format, Bytes(bytes.begin(), bytes.begin() + 10), ""});
    cases.push_back({name + " empty", format, {}, ""});
    const Bytes& foreign = format == ExportFormat::png ? good[1].second : good[0].second;
    cases.push_back({name + " holding another format", format, foreign, ""});
  }
  Bytes jpeg = good[1].second;
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = jpeg[i + 7] = 0x30;  // 12288 x 12288 from a few kilobytes
      jpeg[i + 6] = jpeg[i + 8] = 0x00;
      break;
    }
  }
  cases.push_back({"jpeg of 12288 x 12288", ExportFormat::jpeg, jpeg, "cannot be held in"});
  Bytes webp = good[4].second;
  // The lossless header's 14-bit width and height minus one, both at their largest.
  const std::uint32_t sizes = 0x3fff | 0x3fffu << 14 | (webp[24] & 0xf0u) << 24;
  for (int i = 0; i < 4; ++i) webp[21 + i] = static_cast<std::uint8_t>(sizes >> (8 * i));
  cases.push_back({"webp of 16384 x 16384", ExportFormat::webp, webp, "cannot be held in"});
  Bytes bmp = good[2].second;
  bmp[18] = bmp[22] = 0x60;  // 60000 x 60000
  bmp[19] = bmp[23] = 0xea;
  cases.push_back({"bmp of 60000 x 60000", ExportFormat::bmp, bmp, "too large"});
  Bytes bmp_short = good[2].second;
  bmp_short[22] = 31;  // 31 rows, the pixels of 30
  cases.push_back({"bmp rows beyond the data", ExportFormat::bmp, bmp_short, "cut short"});
  // One bit a pixel packs eight pixels a byte: a large bilevel picture is judged by its data.
  cases.push_back({"bmp of one bit a pixel, a byte short", ExportFormat::bmp,
                   bmp_file(16384, 5000, 1, 0, Bytes(std::size_t{2048} * 5000 - 1)),
                   "pixel data cut short"});
  Bytes bmp_rle = good[2].second;
  bmp_rle[30] = 1;
  cases.push_back(
      {"bmp run-length coded", ExportFormat::bmp, bmp_rle, "run-length coding of 24 bits"});
  cases.push_back(
      {"tiff of 20000 x 20000", ExportFormat::tiff, tiny_tiff(20000, 20000), "cannot be held in"});
  cases.push_back(
      {"tiff of 100000 x 100000", ExportFormat::tiff, tiny_tiff(100000, 100000), "too large"});
  cases.push_back({"tiff of 0 x 4", ExportFormat::tiff, tiny_tiff(0, 4), ""});
  cases.push_back(
      {"tiff of half-precision floats", ExportFormat::tiff, tiny_tiff(2, 2, 16, 3), "floating"});
  Bytes ico = good[5].second;
  ico[18] = 0xff;  // the picture's offset beyond the file
  cases.push_back({"ico image outside the file", ExportFormat::ico, ico, "icon image cut short"});
  Bytes ico_png = good[5].second;
  ico_png[22 + 16] = ico_png[22 + 20] = 0x7f;  // the PNG's own header: 2 billion pixels a side
  cases.push_back({"ico holding a huge png", ExportFormat::ico, ico_png, ""});

  for (const Case& c : cases) {
    auto decoded = decode_image(c.bytes, c.format);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_NE(decoded.error().display().find(c.message), std::string::npos)
        << c.what << ": " << decoded.error().display();
  }
  // The small TIFF itself reads: the header helper is sound.
  auto small = decode_image(tiny_tiff(4, 4), ExportFormat::tiff);
  ASSERT_TRUE(small) << small.error().display();
  EXPECT_EQ(small->pixel(1, 0), (Rgba8{16, 16, 16, 255}));
}

}  // namespace
