#include "core/png.hpp"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "support/tools.hpp"

namespace vx_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes zip(const Bytes& raw) {
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(len);
  EXPECT_EQ(compress(out.data(), &len, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  out.resize(len);
  return out;
}

// A PNG of the given header whose image data is the filtered rows `raw` (filter bytes
// included), plus optional PLTE and tRNS chunks.
Bytes make_png(std::uint32_t w, std::uint32_t h, int depth, int color, const Bytes& raw,
               const Bytes& plte = {}, const Bytes& trns = {}, int interlace = 0) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(color), 0, 0,
                           static_cast<std::uint8_t>(interlace)});
  chunk(out, "IHDR", ihdr);
  if (!plte.empty()) chunk(out, "PLTE", plte);
  if (!trns.empty()) chunk(out, "tRNS", trns);
  chunk(out, "IDAT", zip(raw));
  chunk(out, "IEND", {});
  return out;
}

RgbaImage noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  RgbaImage img(w, h);
  std::mt19937 rng(seed);
  for (auto& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
  return img;
}

TEST(Png, RoundTripsRgbaExactly) {
  for (auto [w, h] : {std::pair{1u, 1u}, std::pair{37u, 11u}, std::pair{3u, 64u}}) {
    const RgbaImage img = noise(w, h, w * h);
    for (int level : {0, 6, 9}) {
      const Bytes bytes = png::encode(img, level).value();
      EXPECT_EQ(png::decode(bytes).value(), img) << w << "x" << h << " level " << level;
    }
  }
  EXPECT_FALSE(png::encode(RgbaImage()).has_value());
}

TEST(Png, ExpandsEveryColourTypeToRgba8) {
  // Grey, 1 bit: 10 then 01 in a 2x2 image.
  const RgbaImage grey1 = png::decode(make_png(2, 2, 1, 0, {0, 0x80, 0, 0x40})).value();
  EXPECT_EQ(grey1.pixel(0, 0), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(grey1.pixel(1, 0), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(grey1.pixel(1, 1), (Rgba8{255, 255, 255, 255}));

  // Palette with a transparent first entry.
  const RgbaImage pal =
      png::decode(make_png(2, 1, 8, 3, {0, 0, 1}, {10, 20, 30, 40, 50, 60}, {0})).value();
  EXPECT_EQ(pal.pixel(0, 0), (Rgba8{10, 20, 30, 0}));
  EXPECT_EQ(pal.pixel(1, 0), (Rgba8{40, 50, 60, 255}));

  // 16-bit RGB keeps the high bytes.
  const RgbaImage rgb16 =
      png::decode(make_png(1, 1, 16, 2, {0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc})).value();
  EXPECT_EQ(rgb16.pixel(0, 0), (Rgba8{0x12, 0x56, 0x9a, 255}));

  // Grey with alpha, and grey with a tRNS key colour.
  EXPECT_EQ(png::decode(make_png(1, 1, 8, 4, {0, 77, 99})).value().pixel(0, 0),
            (Rgba8{77, 77, 77, 99}));
  const RgbaImage keyed = png::decode(make_png(2, 1, 8, 0, {0, 5, 6}, {}, {0, 5})).value();
  EXPECT_EQ(keyed.pixel(0, 0).a, 0);
  EXPECT_EQ(keyed.pixel(1, 0), (Rgba8{6, 6, 6, 255}));

  // Adam7: a 1x2 grey image is pass 1 (row 0) then pass 6 (row 1).
  const RgbaImage laced = png::decode(make_png(1, 2, 8, 0, {0, 11, 0, 22}, {}, {}, 1)).value();
  EXPECT_EQ(laced.pixel(0, 0).r, 11);
  EXPECT_EQ(laced.pixel(0, 1).r, 22);
}

TEST(Png, RefusesBrokenAndOversizedData) {
  const Bytes good = png::encode(noise(8, 8, 1)).value();
  EXPECT_FALSE(png::decode({}).has_value());
  EXPECT_FALSE(png::decode(Bytes(good.begin(), good.begin() + 7)).has_value());
  const auto truncated = png::decode(Bytes(good.begin(), good.begin() + good.size() / 2));
  ASSERT_FALSE(truncated.has_value());
  EXPECT_NE(truncated.error().message().find("invalid PNG"), std::string::npos);

  Bytes bad_crc = good;
  bad_crc[bad_crc.size() - 20] ^= 0xff;  // inside the image data
  EXPECT_FALSE(png::decode(bad_crc).has_value());

  // Too few rows of data for the header.
  EXPECT_FALSE(png::decode(make_png(4, 4, 8, 2, Bytes(13, 0))).has_value());

  // Headers promising more pixels than allowed, or than the data could inflate to, are
  // refused before the pixels are allocated.
  EXPECT_FALSE(png::decode(make_png(100000, 100000, 8, 6, Bytes(10, 0))).has_value());
  const auto lie = png::decode(make_png(30000, 30000, 8, 6, Bytes(100, 0)));
  ASSERT_FALSE(lie.has_value());
  EXPECT_NE(lie.error().message().find("cannot fit"), std::string::npos);
  EXPECT_FALSE(png::decode(make_png(0, 5, 8, 6, {})).has_value());
}

// Files of about seventy bytes whose headers claim sides of up to 2^31 - 1 pixels are refused
// from the header, before libpng sets up a row or a pixel is allocated.
TEST(Png, HugeHeadersAreRefusedBeforeAnyBuffer) {
  struct Case {
    std::uint32_t width, height;
    int depth;
    const char* error;
  };
  const Case cases[] = {
      {0x7fffffff, 0x7fffffff, 8, "Invalid IHDR data"},  // beyond our side limit
      {0x7fffffff, 1, 16, "Invalid IHDR data"},
      {std::uint32_t{1} << 30, 1, 16, "cannot fit"},  // one row of 8 GiB
      {std::uint32_t{1} << 30, 2, 8, "too large"},
  };
  for (const Case& c : cases) {
    const Bytes file = make_png(c.width, c.height, c.depth, 6, Bytes(2, 0));
    EXPECT_LT(file.size(), 80u);
    // The refusal must be the header's own: libpng turns a failed allocation into an error too.
    EXPECT_TRUE(vx_test::within_memory(std::size_t{64} << 20,
                                       [&] {
                                         const auto decoded = png::decode(file);
                                         if (decoded || decoded.error().message().find(c.error) ==
                                                            std::string::npos)
                                           ::_exit(3);
                                       }))
        << c.width << "x" << c.height << " is not refused with " << c.error;
  }
}

// The largest file a header allows holds every file of that picture we write, interlaced
// rows included, and is refused for what is not a PNG header or beyond the pixel rule.
TEST(Png, LargestFileOfAHeader) {
  for (const auto& [w, h] : {std::pair{1u, 1u}, {300u, 2u}, {2u, 700u}, {257u, 255u}}) {
    const Bytes file = png::encode(noise(w, h, w + h), 0).value();
    const std::uint64_t limit = png::largest_file_bytes(file).value();
    EXPECT_GE(limit, file.size()) << w << "x" << h;
    EXPECT_LE(limit, std::uint64_t{w} * h * 5 + h + png::kAncillaryBytes) << w << "x" << h;
  }
  const Bytes interlaced = make_png(3000, 1, 8, 6, Bytes(12001, 0), {}, {}, 1);
  EXPECT_EQ(png::largest_file_bytes(interlaced).value(), 12008 + 12008 / 64 + png::kAncillaryBytes);
  const Bytes good = png::encode(noise(4, 4, 1)).value();
  EXPECT_FALSE(png::largest_file_bytes(Bytes(good.begin(), good.begin() + 32)));
  Bytes not_ihdr = good;
  not_ihdr[12] = 'X';
  EXPECT_FALSE(png::largest_file_bytes(not_ihdr));
  EXPECT_FALSE(png::largest_file_bytes(make_png(0x7fffffff, 4, 8, 6, {})));
  EXPECT_FALSE(png::largest_file_bytes(make_png(0, 4, 8, 6, {})));
}

TEST(Png, CorruptedBytesGiveErrorsNotCrashes) {
  const RgbaImage img = noise(13, 7, 5);
  const Bytes good = png::encode(img).value();
  std::mt19937 rng(99);
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes bad = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k)
      bad[8 + rng() % (bad.size() - 8)] = static_cast<std::uint8_t>(rng());
    if (round % 3 == 0) bad.resize(8 + rng() % (bad.size() - 8));
    const auto result = png::decode(bad);
    if (result) {
      ++decoded;
      EXPECT_EQ(result->bytes().size(), std::size_t{result->width()} * result->height() * 4);
    }
  }
  // Most damage is caught by the chunk checksums.
  EXPECT_LT(decoded, 100);
}

TEST(Png, FilesRoundTripThroughATemporarySibling) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "vx_png_test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "shot.png";
  const RgbaImage img = noise(9, 4, 3);
  ASSERT_TRUE(png::write_file(file, img).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "shot.png.tmp"));
  EXPECT_EQ(png::read_file(file).value(), img);
  const auto missing = png::read_file(dir / "missing.png");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().contexts().empty());
  std::filesystem::remove_all(dir);
}

// A picture with the texture of a screenshot: flat areas, gradients, a little noise.
RgbaImage screen_like(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  std::mt19937 rng(4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool panel = (x / 97 + y / 61) % 3 == 0;
      const auto g = static_cast<std::uint8_t>(panel ? 240 : (x + 2 * y) / 7);
      const auto n = static_cast<std::uint8_t>(x % 13 == 0 ? rng() % 40 : 0);
      img.set_pixel(x, y,
                    Rgba8{static_cast<std::uint8_t>(g + n), g, static_cast<std::uint8_t>(255 - g),
                          static_cast<std::uint8_t>(y % 50 == 0 ? 128 : 255)});
    }
  }
  return img;
}

// An outside decoder: Python checks every chunk's CRC, inflates the joined image data as one
// zlib stream (its checksum included), undoes the row filters and compares with the raw pixels.
void expect_python_reads(const std::filesystem::path& png, const std::filesystem::path& raw) {
  const vx_test::RunResult r = vx_test::run_on_path(
      "python3",
      {"-c",
       "import sys, struct, zlib\n"
       "b = open(sys.argv[1], 'rb').read(); raw = open(sys.argv[2], 'rb').read()\n"
       "assert b[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
       "i, idat = 8, b''\n"
       "while i < len(b):\n"
       "    n, t = struct.unpack('>I4s', b[i:i+8]); d = b[i+8:i+8+n]\n"
       "    assert struct.unpack('>I', b[i+8+n:i+12+n])[0] == zlib.crc32(t + d), t\n"
       "    if t == b'IHDR': w, h = struct.unpack('>II', d[:8])\n"
       "    if t == b'IDAT': idat += d\n"
       "    i += 12 + n\n"
       "assert t == b'IEND' and i == len(b)\n"
       "z = zlib.decompressobj(); f = z.decompress(idat)\n"
       "assert z.eof and not z.unused_data\n"
       "s = w * 4; prev = bytearray(s); out = bytearray()\n"
       "for y in range(h):\n"
       "    k = f[y*(s+1)]; row = bytearray(f[y*(s+1)+1:(y+1)*(s+1)])\n"
       "    for x in range(s):\n"
       "        a = row[x-4] if x >= 4 else 0; c = prev[x-4] if x >= 4 else 0; up = prev[x]\n"
       "        if k == 1: p = a\n"
       "        elif k == 2: p = up\n"
       "        elif k == 3: p = (a + up) // 2\n"
       "        elif k == 4:\n"
       "            e = a + up - c; pa, pb, pc = abs(e - a), abs(e - up), abs(e - c)\n"
       "            p = a if pa <= pb and pa <= pc else (up if pb <= pc else c)\n"
       "        else: p = 0\n"
       "        row[x] = (row[x] + p) & 255\n"
       "    out += row; prev = row\n"
       "assert len(f) == h * (s + 1) and bytes(out) == raw, 'pixels differ'\n",
       png.string(), raw.string()});
  EXPECT_EQ(r.exit_code, 0) << png << ": " << r.err;
}

// Bands of rows deflated apart and joined: every band size gives one valid stream and the same
// pixels, as our decoder and an outside one read them.
TEST(Png, BandsJoinIntoOneStreamWithTheSamePixels) {
  const struct {
    const char* name;
    RgbaImage image;
    int level;
    std::vector<std::uint32_t> band_rows;
  } cases[] = {
      {"noise", noise(45, 23, 9), 6, {1, 2, 7, 23, 100}},
      {"screen", screen_like(130, 90), 9, {1, 4, 89}},
      {"screen fastest", screen_like(70, 40), 1, {3}},
      {"stored", noise(20, 9, 2), 0, {2}},
  };
  vx_test::ScratchDir dir;
  int n = 0;
  for (const auto& c : cases) {
    for (const std::uint32_t rows : c.band_rows) {
      const Bytes bytes = png::encode_in_bands(c.image, c.level, rows).value();
      EXPECT_EQ(png::decode(bytes).value(), c.image) << c.name << " rows " << rows;
      if (rows == c.band_rows.front()) {
        std::string stem = "p";
        stem += std::to_string(n++);
        std::FILE* f = std::fopen((dir / (stem + ".png")).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        f = std::fopen((dir / (stem + ".raw")).c_str(), "wb");
        std::fwrite(c.image.bytes().data(), 1, c.image.bytes().size(), f);
        std::fclose(f);
        expect_python_reads(dir / (stem + ".png"), dir / (stem + ".raw"));
      }
    }
  }
}

// Joined bands cost little: within 2 % of libpng writing the picture alone on one thread at the
// same level.
TEST(Png, BandedSizeIsWithinTwoPercentOfOneStream) {
  const RgbaImage img = screen_like(1600, 900);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width();
  image.height = img.height();
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, img.bytes().data(), 0, nullptr));
  Bytes single(size);
  ASSERT_TRUE(
      png_image_write_to_memory(&image, single.data(), &size, 0, img.bytes().data(), 0, nullptr));
  const Bytes ours = png::encode(img, 6).value();
  EXPECT_EQ(png::decode(ours).value(), img);
  const double ratio = static_cast<double>(ours.size()) / static_cast<double>(size);
  EXPECT_GT(ratio, 0.98) << ours.size() << " against " << size;
  EXPECT_LT(ratio, 1.02) << ours.size() << " against " << size;
  // The picture spans several bands, so the joins are measured.
  EXPECT_GT(img.bytes().size(), std::size_t{4} << 20);
}

}  // namespace
}  // namespace vx_core
