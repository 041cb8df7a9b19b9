// The single-frame GIF export and reading the first frame of a GIF file, checked against each
// other, against ImageMagick's and gifsicle's reading, and on broken files.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/gif.hpp"
#include "core/neuquant.hpp"
#include "support/tools.hpp"

namespace vx_core::gif {
namespace {

namespace stdfs = std::filesystem;

// The stream is flushed and closed when it goes out of scope, so an outside tool started after the
// call sees the whole file.
void write_file(const stdfs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A picture with `colours` distinct opaque colours, and alpha-0 pixels on its first row when
// asked.
RgbaImage palette_picture(std::uint32_t colours, bool holes) {
  // The 768 pixels cycle through the colours row by row, so with 255 or 256 of them each one
  // appears at least three times, and punching holes in the first row removes none from the
  // picture.
  RgbaImage img(32, 24);
  for (std::uint32_t y = 0; y < 24; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      // Blue is k itself, which keeps the colours distinct for counts up to 256 whatever the other
      // two channels do.
      std::uint32_t k = (y * 32 + x) % colours;
      img.set_pixel(x, y, {std::uint8_t(k * 37), std::uint8_t(k * 11 + 3), std::uint8_t(k), 255});
    }
  // The holes carry a visible colour under alpha 0, so a test passes only if that colour is
  // cleared on the way through.
  if (holes)
    for (std::uint32_t x = 0; x < 32; x += 3) img.set_pixel(x, 0, {50, 60, 70, 0});
  return img;
}

// Dividing by w - 1 and h - 1 makes the last column and row reach exactly 255, so both sides must
// be at least 2. At 160 by 120 this gives far more than 256 colours, which forces quantisation.
RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      img.set_pixel(x, y,
                    {std::uint8_t(x * 255 / (w - 1)), std::uint8_t(y * 255 / (h - 1)),
                     std::uint8_t((x * 255 / (w - 1) + y * 255 / (h - 1)) / 2), 255});
  return img;
}

// What a reader shows: alpha-0 pixels transparent black, every other one opaque.
RgbaImage as_shown(RgbaImage img) {
  // The image is taken by value and edited in place, so the caller's picture keeps its original
  // alpha for later comparisons.
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      Rgba8 p = img.pixel(x, y);
      img.set_pixel(x, y, p.a == 0 ? Rgba8{} : Rgba8{p.r, p.g, p.b, 255});
    }
  return img;
}

// The average runs over every byte, alpha included. b must hold at least as many bytes as a, and a
// must not be empty, since its size is the divisor. The bytes are promoted to int before
// subtracting, so negative differences are handled by abs.
double mean_error(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.bytes().size(); ++i) sum += std::abs(a.bytes()[i] - b.bytes()[i]);
  return sum / static_cast<double>(a.bytes().size());
}

TEST(GifStill, ExactColoursRoundTripAndPeersAgree) {
  struct Case {
    const char* name;
    RgbaImage image;
    bool transparent;
  };
  RgbaImage translucent = palette_picture(20, false);
  // Alpha 1 and 254 are the extremes of partial cover: both must come out fully opaque, because
  // only alpha 0 maps to the transparent entry.
  translucent.set_pixel(4, 4, {9, 9, 9, 1});
  translucent.set_pixel(5, 4, {99, 9, 9, 254});
  // The first two cases fill a 256-entry table to the brim: 256 colours without holes, or 255
  // colours plus the one entry that transparency needs. One colour more in either would no longer
  // fit exactly.
  const Case cases[] = {
      {"256 opaque colours", palette_picture(256, false), false},
      {"255 colours and holes", palette_picture(255, true), true},
      {"one colour", RgbaImage(7, 3, {1, 2, 3, 255}), false},
      {"all clear", RgbaImage(5, 5, {1, 2, 3, 0}), true},
      {"translucent becomes opaque", translucent, false},
  };
  vx_test::ScratchDir dir;
  for (const Case& c : cases) {
    auto bytes = encode_still(c.image);
    ASSERT_TRUE(bytes) << c.name << ": " << bytes.error().display();
    // Six signature bytes and seven of screen description make 13, so this check guards the
    // indexed reads below.
    ASSERT_GE(bytes->size(), 13u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 6), "GIF89a") << c.name;
    // Byte 10 follows the signature and two 16-bit sides; its top bit announces a global colour
    // table.
    EXPECT_EQ((*bytes)[10] & 0x80, 0) << c.name << ": no global colour table";
    auto decoded = decode_first_frame(*bytes);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().display();
    EXPECT_EQ(*decoded, as_shown(c.image)) << c.name;

    stdfs::path file = dir / "still.gif";
    write_file(file, *bytes);
    auto info = vx_test::run_on_path("gifsicle", {"--info", file.string()});
    ASSERT_EQ(info.exit_code, 0) << c.name << info.err;
    EXPECT_NE(info.out.find("1 image"), std::string::npos) << c.name << info.out;
    // A still must not carry a loop extension, which would mark it as an animation.
    EXPECT_EQ(info.out.find("loop"), std::string::npos) << c.name << info.out;
    EXPECT_EQ(info.out.find("transparent") != std::string::npos, c.transparent) << c.name;
    auto magick = vx_test::run_on_path("convert", {file.string(), "-depth", "8", "rgba:-"});
    ASSERT_EQ(magick.exit_code, 0) << magick.err;
    // Raw RGBA output has no header, so the size is taken from the source picture; the emptiness
    // check then stops the test before the pixel loop could pass without comparing anything.
    RgbaImage seen =
        RgbaImage::from_bytes(c.image.width(), c.image.height(),
                              std::vector<std::uint8_t>(magick.out.begin(), magick.out.end()));
    ASSERT_FALSE(seen.empty()) << c.name;
    for (std::uint32_t y = 0; y < seen.height(); ++y)
      for (std::uint32_t x = 0; x < seen.width(); ++x) {
        Rgba8 want = as_shown(c.image).pixel(x, y), got = seen.pixel(x, y);
        EXPECT_EQ(got.a, want.a) << c.name;
        // Under a transparent pixel only alpha is compared, as the colour another reader reports
        // there has no meaning.
        if (want.a != 0) {
          EXPECT_EQ(got, want) << c.name << " at " << x << "," << y;
        }
      }
  }
}

TEST(GifStill, ManyColoursAreQuantisedCloseToTheSource) {
  RgbaImage source = gradient(160, 120);
  RgbaImage holed = source;
  // One clear row across the middle takes the encoder down its path with a transparent entry,
  // while the rest of the picture stays equal to the first source.
  for (std::uint32_t x = 0; x < 160; ++x) holed.set_pixel(x, 60, {0, 0, 0, 0});
  for (const RgbaImage* img : {&source, &holed}) {
    auto bytes = encode_still(*img);
    ASSERT_TRUE(bytes);
    auto decoded = decode_first_frame(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_LT(mean_error(*decoded, as_shown(*img)), 5.0);
    // Exactly the colours of the quantiser at sampling 10 over the opaque pixels, with one
    // entry kept for the transparent colour when there is one.
    std::vector<std::uint8_t> opaque;
    for (std::size_t i = 0; i < img->bytes().size(); i += 4)
      if (img->bytes()[i + 3] != 0)
        opaque.insert(opaque.end(), &img->bytes()[i], &img->bytes()[i + 4]);
    // Four bytes are collected per opaque pixel, so equal sizes mean that none was skipped. The
    // holed picture gives 160 * 119 * 4 = 76160 bytes against 76800.
    const bool holes = opaque.size() != img->bytes().size();
    auto q = neuquant::NeuQuant::learn(opaque, holes ? 255 : 256, 10);
    RgbaImage want(img->width(), img->height());
    for (std::uint32_t y = 0; y < want.height(); ++y)
      for (std::uint32_t x = 0; x < want.width(); ++x) {
        Rgba8 p = img->pixel(x, y);
        // Skipped pixels keep the initial value of the new image, which the decoder's transparent
        // pixels must equal.
        if (p.a == 0) continue;
        // The map holds three bytes an entry, so entry 200 starts at byte 600.
        const std::size_t e = std::size_t{q.index_of(p.r, p.g, p.b)} * 3;
        want.set_pixel(x, y,
                       {q.colour_map()[e], q.colour_map()[e + 1], q.colour_map()[e + 2], 255});
      }
    EXPECT_EQ(*decoded, want) << holes;
    for (std::uint32_t x = 0; x < 160; ++x)
      EXPECT_EQ(decoded->pixel(x, 60).a, img->pixel(x, 60).a == 0 ? 0 : 255);
  }
}

TEST(GifStill, SidesBeyondTheFormatAreLimitedOneByOne) {
  // 65536 is one more than a 16-bit side can hold. Only the width is cut to 65535; the height of 2
  // stays, so the picture is not scaled in proportion.
  RgbaImage wide(65536, 2, {10, 200, 30, 255});
  auto bytes = encode_still(wide);
  ASSERT_TRUE(bytes) << bytes.error().display();
  auto decoded = decode_first_frame(*bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width(), 65535u);
  EXPECT_EQ(decoded->height(), 2u);
  EXPECT_EQ(decoded->pixel(40000, 1), (Rgba8{10, 200, 30, 255}));
  // The largest side that fits must pass unchanged, which pins the limit from below.
  RgbaImage at_limit(65535, 1, {1, 1, 1, 255});
  auto kept = decode_first_frame(encode_still(at_limit).value());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width(), 65535u);
  EXPECT_FALSE(encode_still(RgbaImage()));
}

TEST(GifFirstFrame, ReadsPeerFilesInterlacedAndOffset) {
  vx_test::ScratchDir dir;
  const RgbaImage source = palette_picture(40, true);
  write_file(dir / "still.gif", encode_still(source).value());
  const std::string still = (dir / "still.gif").string(), out = (dir / "out.gif").string();
  // gifsicle rewrites the file with a global colour table, interlaced rows, or the image at an
  // offset of a larger screen followed by a second image.
  RgbaImage offset(40, 30);
  for (std::uint32_t y = 0; y < source.height(); ++y)
    for (std::uint32_t x = 0; x < source.width(); ++x)
      offset.set_pixel(x + 5, y + 3, as_shown(source).pixel(x, y));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    RgbaImage want;
  };
  // In the last case the second image sits at (0, 0), so a decoder that went on past the first
  // frame would paint over the margin and fail. All cases write the same output file, so each has
  // to be decoded before the next run.
  const Case cases[] = {
      {"global table", {still, "-o", out}, as_shown(source)},
      {"interlaced", {"--interlace", still, "-o", out}, as_shown(source)},
      {"offset on a larger screen",
       {"--logical-screen", "40x30", "--position", "5,3", still, "--position", "0,0", still, "-o",
        out},
       offset},
  };
  for (const Case& c : cases) {
    auto run = vx_test::run_on_path("gifsicle", c.args);
    ASSERT_EQ(run.exit_code, 0) << c.name << run.err;
    auto decoded = decode_first_frame(vx_test::read_bytes(out));
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().display();
    EXPECT_EQ(*decoded, c.want) << c.name;
  }
}

TEST(GifFirstFrame, BrokenFilesAreErrors) {
  // The uncut file is decoded at the end of the test, which shows that the cut variants fail
  // because of the cuts and not because of the source.
  auto good = encode_still(palette_picture(300, true)).value();
  std::vector<std::uint8_t> huge = {'G',  'I',  'F',  '8',  '9',  'a',  0xFF, 0xFF, 0xFF,
                                    0xFF, 0x80, 0,    0,    0,    0,    0,    0,    0,
                                    0,    0x2C, 0,    0,    0,    0,    0xFF, 0xFF, 0xFF,
                                    0xFF, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  std::vector<std::uint8_t> no_table = {'G',  'I', 'F',  '8',  '9',  'a',  2,    0,    2,   0,
                                        0x00, 0,   0,    0x2C, 0,    0,    0,    0,    2,   0,
                                        2,    0,   0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  std::vector<std::uint8_t> no_image = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x00, 0, 0, 0x3B};
  // No screen size and a frame at row 65535: the canvas would be taller than a GIF can be.
  std::vector<std::uint8_t> offset_beyond = {
      'G',  'I',  'F', '8', '9',  'a',  0, 0, 0, 0, 0x80, 0,    0,    0,    0,    0,    0xFF, 0xFF,
      0xFF, 0x2C, 0,   0,   0xFF, 0xFF, 1, 0, 1, 0, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // The non-GIF entry has 15 bytes, more than the 13 of signature and screen description, so it is
  // refused for its content and not for its length. The cut before the image keeps exactly those
  // 13 bytes.
  const Case cases[] = {
      {"empty", {}},
      {"not a GIF", {'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"header only", {'G', 'I', 'F', '8', '9', 'a'}},
      {"cut in the pixels",
       std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"cut before the image", std::vector<std::uint8_t>(good.begin(), good.begin() + 13)},
      {"too large", huge},
      {"no colour table", no_table},
      {"no image", no_image},
      {"frame offset beyond a GIF's size", offset_beyond},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode_first_frame(c.bytes)) << c.name;
  EXPECT_TRUE(decode_first_frame(good));
}

// A file of a few dozen bytes whose screen or image claims 2^30 pixels is refused by the size
// rule of every decoder before the picture is allocated; a screen as large as the data could
// fill is read.
TEST(GifFirstFrame, ClaimedSizesAreBoundedByTheFile) {
  // Builds the same small file with a square screen and a square image of the given sides. Sides
  // are stored low byte first: 32768 becomes 0x00, 0x80.
  const auto file = [](std::uint16_t screen, std::uint16_t image) {
    const auto lo = static_cast<std::uint8_t>(screen), hi = static_cast<std::uint8_t>(screen >> 8);
    const auto ilo = static_cast<std::uint8_t>(image), ihi = static_cast<std::uint8_t>(image >> 8);
    return std::vector<std::uint8_t>{'G',  'I',  'F',  '8',  '9',  'a',  lo,   hi,   lo,
                                     hi,   0x80, 0,    0,    0,    0,    0,    0xFF, 0xFF,
                                     0xFF, 0x2C, 0,    0,    0,    0,    ilo,  ihi,  ilo,
                                     ihi,  0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  };
  // The large claim is made by the screen alone, by the image alone on a screen of size 0, and by
  // both, so checking just one of the two sizes would not be enough.
  for (const auto& [screen, image] :
       {std::pair<std::uint16_t, std::uint16_t>{32768, 1}, {0, 32768}, {32768, 32768}}) {
    const std::vector<std::uint8_t> bytes = file(screen, image);
    ASSERT_EQ(bytes.size(), 35u);
    // 2^30 pixels of four bytes need 4 GiB, far above the 64 MiB allowed here. This run only
    // watches memory and discards the result, hence the second decode below.
    ASSERT_TRUE(
        vx_test::within_memory(std::size_t{64} << 20, [&] { (void)decode_first_frame(bytes); }))
        << screen << " " << image;
    EXPECT_FALSE(decode_first_frame(bytes)) << screen << " " << image;
  }
  // 2048 by 2048 is about four million pixels, or 16 MiB. The 1 by 1 image paints only the corner,
  // so its right neighbour stays transparent.
  auto small = decode_first_frame(file(2048, 1));
  ASSERT_TRUE(small) << small.error().display();
  EXPECT_EQ(small->width(), 2048u);
  EXPECT_EQ(small->pixel(0, 0), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(small->pixel(1, 0), (Rgba8{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vx_core::gif
