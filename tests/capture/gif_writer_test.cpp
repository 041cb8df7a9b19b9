// The animated GIF writer, checked byte by byte where the layout is fixed and otherwise by
// gifsicle (structure, delays, loop) and ImageMagick (the frames a viewer shows).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "capture/gif.hpp"
#include "core/neuquant.hpp"
#include "support/tools.hpp"

namespace vx_capture::gif {
namespace {

namespace stdfs = std::filesystem;
using vx_core::Rgba8;
using vx_core::RgbaImage;

// One image as gifsicle --info describes it.
struct InfoImage {
  // Taken from the "+ image #" line. The offsets stay 0 when that line gives no position, so a
  // full-size image needs no special case.
  std::uint32_t width = 0, height = 0, left = 0, top = 0;
  bool transparent = false;
  int delay = 0;  // hundredths
  // The text between the brackets of the "local color table" line, such as "4" or "256". It stays
  // empty when the image has no such line.
  std::string table;
};

// What gifsicle reports about a whole file. A failed run leaves ok false and the list empty, so
// tests check either ok or the image count before indexing.
struct Info {
  bool ok = false;
  bool loop_forever = false;
  std::vector<InfoImage> images;
};

// Reads the digits at the start of the text and stops at the first other character, so "16x12"
// gives 16. Text that starts with no digit, or a value too large for 32 bits, gives 0.
std::uint32_t number(std::string_view text) {
  std::uint32_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Walks the output line by line. An image line opens a new entry, and the delay and colour table
// lines after it are attached to the latest entry, which is why both of those branches first check
// that an entry exists.
Info gifsicle_info(const stdfs::path& file) {
  Info info;
  auto run = vx_test::run_on_path("gifsicle", {"--info", file.string()});
  if (run.exit_code != 0) return info;
  info.ok = true;
  std::size_t p = 0;
  const std::string& text = run.out;
  while (p < text.size()) {
    std::size_t end = text.find('\n', p);
    // The last line may lack a newline. Ending it at the text's size keeps it from being lost and
    // lets p pass the end, which stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string_view line(&text[p], end - p);
    p = end + 1;
    if (line.find("loop forever") != std::string_view::npos) info.loop_forever = true;
    if (auto at = line.find("+ image #"); at != std::string_view::npos) {
      InfoImage img;
      // The marker is 9 characters long, so the search starts at the image's index and stops at
      // the space behind it. What remains begins with the size, for example "1x1 at 5,3".
      std::string_view rest = line.substr(line.find(' ', at + 9) + 1);
      img.width = number(rest);
      img.height = number(rest.substr(rest.find('x') + 1));
      if (auto pos = rest.find(" at "); pos != std::string_view::npos) {
        img.left = number(rest.substr(pos + 4));
        img.top = number(rest.substr(rest.find(',', pos) + 1));
      }
      img.transparent = rest.find("transparent") != std::string_view::npos;
      info.images.push_back(img);
    } else if (auto d = line.find("delay "); d != std::string_view::npos && !info.images.empty()) {
      std::string_view v = line.substr(d + 6);
      // The delay is printed in seconds with two decimals. "0.05s" gives 0 * 100 + 5 = 5 and
      // "655.35s" gives 655 * 100 + 35 = 65535. A single decimal would be read wrongly, as the
      // fraction's digits are taken as a plain number.
      std::uint32_t whole = number(v);
      std::uint32_t frac = number(v.substr(v.find('.') + 1));
      info.images.back().delay = static_cast<int>(whole * 100 + frac);
    } else if (auto t = line.find("local color table [");
               t != std::string_view::npos && !info.images.empty()) {
      // The searched text is 19 characters long, so the bracket's content starts at t + 19 and
      // runs to the closing bracket.
      info.images.back().table = std::string(line.substr(t + 19, line.find(']') - t - 19));
    }
  }
  return info;
}

// The frames a viewer shows, composed by ImageMagick.
std::vector<RgbaImage> shown_frames(const stdfs::path& file, std::uint32_t w, std::uint32_t h) {
  // Coalescing lays each partial image over the ones before it, so every output frame has the full
  // size and can be compared with a source frame. The raw RGBA output has no header, only the
  // frames one after another.
  auto run = vx_test::run_on_path("convert", {file.string(), "-coalesce", "-depth", "8", "rgba:-"});
  std::vector<RgbaImage> frames;
  const std::size_t size = std::size_t{w} * h * 4;
  // A failed run or a stray size yields no frames, which the callers catch by asserting the frame
  // count. Width and height must not be zero, or this would divide by zero.
  if (run.exit_code != 0 || run.out.size() % size != 0) return frames;
  for (std::size_t off = 0; off < run.out.size(); off += size)
    frames.push_back(RgbaImage::from_bytes(
        w, h, std::vector<std::uint8_t>(run.out.begin() + off, run.out.begin() + off + size)));
  return frames;
}

// Mean absolute difference per colour channel, with alpha left out. The loop runs over the bytes
// of a, so b must be at least as large. If each channel is off by 3, the result is 3.
double mean_error(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.bytes().size(); i += 4)
    for (int c = 0; c < 3; ++c) sum += std::abs(a.bytes()[i + c] - b.bytes()[i + c]);
  return sum / static_cast<double>(a.bytes().size() / 4 * 3);
}

// A screen-like picture: a light page, dark "text" bars, a few coloured buttons, and a cursor
// box that moves with the frame number.
RgbaImage screen(std::uint32_t w, std::uint32_t h, int frame) {
  // Only four opaque colours are ever used here, and any two of them differ by far more than the
  // writer's change tolerance, so these frames can be expected back exactly.
  RgbaImage img(w, h, {246, 246, 248, 255});
  for (std::uint32_t y = 6; y + 6 < h; y += 10)
    for (std::uint32_t x = 4; x + 4 < w; ++x)
      if ((x * 7 + y * 3) % 11 < 6) img.set_pixel(x, y, {30, 30, 40, 255});
  for (std::uint32_t x = 0; x < w; ++x) img.set_pixel(x, 0, {40, 90, 200, 255});
  // The box moves 3 pixels right and 2 down per frame: frame 5 at 96 x 64 puts it at (15, 10). The
  // modulo keeps the whole 4 x 4 box inside the picture, which needs a width and height above 4.
  // It is drawn last, so it covers bars and the top row.
  const std::uint32_t cx = static_cast<std::uint32_t>(frame * 3) % (w - 4);
  const std::uint32_t cy = static_cast<std::uint32_t>(frame * 2) % (h - 4);
  for (std::uint32_t y = cy; y < cy + 4; ++y)
    for (std::uint32_t x = cx; x < cx + 4; ++x) img.set_pixel(x, y, {200, 40, 40, 255});
  return img;
}

// Smooth colour everywhere: far more than 255 colours.
RgbaImage photo(std::uint32_t w, std::uint32_t h) {
  // Red rises from left to right, green from top to bottom, and blue swings between 28 and 228.
  // Both sides must be at least 2, as the ramps divide by the side minus one.
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      img.set_pixel(x, y,
                    {static_cast<std::uint8_t>(x * 255 / (w - 1)),
                     static_cast<std::uint8_t>(y * 255 / (h - 1)),
                     static_cast<std::uint8_t>(128 + 100 * std::sin((x + y) * 0.05)), 255});
  return img;
}

// One call to add_frame: the picture and its delay in hundredths of a second.
struct Frame {
  RgbaImage image;
  std::uint16_t delay;
};

// Runs the full sequence of create, add_frame and finish, and returns the path even after a
// failure, since the expectations here do not stop the calling test. Calls that keep the default
// name replace the same file, so a test has to read one result before it writes the next.
stdfs::path write_gif(const vx_test::ScratchDir& dir, std::uint32_t w, std::uint32_t h,
                      const std::vector<Frame>& frames, bool loop = true, bool dither = false,
                      const std::string& name = "out.gif") {
  stdfs::path out = dir / name;
  auto writer = GifWriter::create(out, w, h, loop, dither);
  EXPECT_TRUE(writer) << writer.error().display();
  // Without a writer there is nothing to dereference below.
  if (!writer) return out;
  for (const Frame& f : frames) {
    auto s = writer->add_frame(f.image, f.delay);
    EXPECT_TRUE(s) << s.error().display();
  }
  // finish is called on an rvalue, so the writer is used up here and must not be touched
  // afterwards.
  auto done = std::move(*writer).finish();
  EXPECT_TRUE(done) << done.error().display();
  return out;
}

TEST(GifWriter, RefusesSizesOutsideTheRangeAndCreatesNoFile) {
  struct Case {
    std::uint32_t w, h;
    const char* message;
  };
  // GIF stores each side in 16 bits, so 65535 is the largest value. The cases take 0 and 65536 for
  // each side in turn, with the other side valid.
  const Case cases[] = {{0, 10, "invalid GIF size 0x10"},
                        {10, 0, "invalid GIF size 10x0"},
                        {65536, 1, "invalid GIF size 65536x1"},
                        {1, 65536, "invalid GIF size 1x65536"}};
  vx_test::ScratchDir dir;
  for (const Case& c : cases) {
    auto writer = GifWriter::create(dir / "x.gif", c.w, c.h, true, false);
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error().display(), c.message);
  }
  // A refusal must come before anything is opened, so not even a temporary file may be left.
  EXPECT_TRUE(stdfs::is_empty(dir.path()));
  // The size is valid this time, so creation gets as far as opening a file and fails on the absent
  // folder, which the writer does not make itself.
  auto missing = GifWriter::create(dir / "no" / "x.gif", 4, 4, false, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "creating " + (dir / "no" / "x.gif").string() + ": No such file or directory");
}

TEST(GifWriter, WithoutFramesWritesHeaderLoopAndTrailerOnly) {
  vx_test::ScratchDir dir;
  // Sizes are little-endian: 300 is 0x012C, stored as 2C 01, and 7 is 07 00. The packed byte 0x80
  // announces a global table with size field 0, which means two entries, here the six zero bytes
  // at the end.
  const std::vector<std::uint8_t> head = {'G',  'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x07, 0x00,
                                          0x80, 0,   0,   0,   0,   0,   0,    0,    0};
  // The application extension: an 11-byte identifier, then a 3-byte sub-block holding 1 and a
  // 16-bit repeat count of 0, which means forever, then the empty block that closes it.
  const std::vector<std::uint8_t> loop = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                          'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  for (bool looping : {false, true}) {
    stdfs::path out = write_gif(dir, 300, 7, {}, looping, false, looping ? "l.gif" : "n.gif");
    std::vector<std::uint8_t> want = head;
    if (looping) want.insert(want.end(), loop.begin(), loop.end());
    want.push_back(0x3B);
    EXPECT_EQ(vx_test::read_bytes(out), want) << looping;
  }
}

// The blocks of a GIF file after its screen descriptor and global table: each graphic control
// extension's four bytes, and each image's descriptor (9 bytes after 0x2C), local table and LZW
// minimum code size; the compressed data is skipped.
struct Blocks {
  std::vector<std::vector<std::uint8_t>> controls, images;
  // True only when the trailer was reached and is the file's last byte, so truncated data, unknown
  // blocks and trailing bytes all leave it false.
  bool complete = false;
};

// Steps from block to block without decoding any pixels. It stops at the trailer, at a byte that
// starts no known block, or at the end of the data.
Blocks blocks(const std::vector<std::uint8_t>& f) {
  Blocks out;
  // The signature and screen descriptor take 13 bytes, with the packed field at byte 10. Its top
  // bit says whether a table follows, and its low three bits n give 3 * 2^(n + 1) bytes: 0x80
  // means 6, so the blocks start at 19.
  std::size_t p = 13 + (f.size() > 10 && (f[10] & 0x80) ? 3u << ((f[10] & 7) + 1) : 0);
  auto skip_sub_blocks = [&] {
    while (p < f.size() && f[p] != 0) p += f[p] + 1u;
    // Steps over the zero byte that ends the chain. In truncated data p may land past the end,
    // which the outer loop's condition handles.
    ++p;
  };
  while (p < f.size()) {
    if (f[p] == 0x3B) {
      out.complete = p + 1 == f.size();
      break;
    }
    if (f[p] == 0x21 && p + 2 < f.size()) {
      // A graphic control extension has label F9 and one sub-block of 4 bytes, which start behind
      // the introducer, the label and the length.
      if (f[p + 1] == 0xF9 && f[p + 2] == 4 && p + 7 < f.size())
        out.controls.emplace_back(f.begin() + p + 3, f.begin() + p + 7);
      // Now p stands on the first sub-block's length, so every kind of extension is skipped the
      // same way. For the loop extension this passes 11 bytes, then 3, then the terminator.
      p += 2;
      skip_sub_blocks();
    } else if (f[p] == 0x2C && p + 10 < f.size()) {
      // The descriptor's packed field at p + 9 is read like the global one. The end lies behind
      // the local table and one more byte, the LZW code size: without a table that is p + 11, with
      // two entries p + 17.
      std::size_t end = p + 10 + (f[p + 9] & 0x80 ? 3u << ((f[p + 9] & 7) + 1) : 0) + 1;
      if (end > f.size()) break;
      out.images.emplace_back(f.begin() + p + 1, f.begin() + end);
      p = end;
      skip_sub_blocks();
    } else {
      break;
    }
  }
  return out;
}

// Each frame adds to the one before, so its image should hold just the newly changed pixels. The
// four steps cover a full first frame, one opaque change, one pixel turned clear, and two changes
// in opposite corners.
TEST(GifWriter, FramesCarryTheirControlDescriptorAndLocalTable) {
  vx_test::ScratchDir dir;
  const Rgba8 grey{100, 100, 100, 255}, red{200, 10, 20, 255};
  RgbaImage first(4, 3, grey);
  RgbaImage dot = first;
  dot.set_pixel(2, 1, red);
  RgbaImage cleared = dot;
  cleared.set_pixel(1, 2, {7, 7, 7, 0});
  RgbaImage both = cleared;
  both.set_pixel(0, 0, red);
  both.set_pixel(3, 2, {1, 2, 3, 255});
  // The delay of 1 is raised to 2, and 300 is stored little-endian as 2C 01. The transparent index
  // follows the collected colours: 1 behind the single black entry, 2 behind the two colours of
  // the last frame.
  stdfs::path out = write_gif(dir, 4, 3, {{first, 10}, {dot, 1}, {cleared, 300}, {both, 2}}, false);
  Blocks b = blocks(vx_test::read_bytes(out));
  EXPECT_TRUE(b.complete);
  // Disposal 1 in the packed field, the delay, the transparent flag and index (0 when clear).
  const std::vector<std::vector<std::uint8_t>> controls = {
      {0x04, 10, 0, 0}, {0x04, 2, 0, 0}, {0x05, 0x2C, 0x01, 1}, {0x05, 2, 0, 2}};
  EXPECT_EQ(b.controls, controls);
  using V = std::vector<std::uint8_t>;
  // Left, top, width and height take two bytes each, followed by the packed field, the table and
  // the LZW code size. In the last image the changes at (0, 0) and (3, 2) stretch the rectangle
  // over the whole 4 x 3 picture.
  const std::vector<V> images = {
      // Whole screen, one colour: a table of two entries (size field 0), LZW code size 2.
      {0, 0, 0, 0, 4, 0, 3, 0, 0x80, 100, 100, 100, 0, 0, 0, 2},
      // One changed opaque pixel: 1 x 1 at its place, no transparency.
      {2, 0, 1, 0, 1, 0, 1, 0, 0x80, 200, 10, 20, 0, 0, 0, 2},
      // A pixel turned clear: no colour collected, one black entry and the transparent one.
      {1, 0, 2, 0, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, 2},
      // Two colours and the transparent entry, padded to four.
      {0, 0, 0, 0, 4, 0, 3, 0, 0x81, 200, 10, 20, 1, 2, 3, 0, 0, 0, 0, 0, 0, 2},
  };
  EXPECT_EQ(b.images, images);
}

TEST(GifWriter, TheQuantiserSamplesByTheNumberOfCollectedPixels) {
  vx_test::ScratchDir dir;
  struct Case {
    std::uint32_t w, h;
    int sampling;
  };
  // The pixel counts sit around the two switches: 65536 still samples by 1, 65792 by 4, 500000
  // still by 4, and 501000 by 10.
  const Case cases[] = {{256, 256, 1}, {256, 257, 4}, {1000, 500, 4}, {1000, 501, 10}};
  for (const Case& c : cases) {
    RgbaImage rich = photo(c.w, c.h);
    stdfs::path out = write_gif(dir, c.w, c.h, {{rich, 5}}, false);
    Blocks b = blocks(vx_test::read_bytes(out));
    ASSERT_EQ(b.images.size(), 1u);
    // With a single frame every pixel is collected, in row order and with alpha 255. The quantiser
    // must be given the same bytes in the same order to learn the same palette.
    std::vector<std::uint8_t> collected;
    for (std::size_t i = 0; i < rich.bytes().size(); i += 4)
      collected.insert(collected.end(),
                       {rich.bytes()[i], rich.bytes()[i + 1], rich.bytes()[i + 2], 255});
    auto q = vx_core::neuquant::NeuQuant::learn(collected, 255, c.sampling);
    // The table: the 255 learnt colours and one unused entry.
    std::vector<std::uint8_t> table(b.images[0].begin() + 9, b.images[0].end() - 1);
    // 255 colours plus one entry make 256, a power of two, so there is no further padding.
    ASSERT_EQ(table.size(), 256u * 3) << c.w << "x" << c.h;
    // The spare last entry is cut off, as no learnt colour corresponds to it.
    table.resize(255 * 3);
    EXPECT_EQ(table, q.colour_map()) << c.w << "x" << c.h;
  }
}

TEST(GifWriter, UnchangedFramesLengthenTheDelayAndShortDelaysBecomeTwo) {
  vx_test::ScratchDir dir;
  RgbaImage a = screen(40, 30, 0), b = screen(40, 30, 5);
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<int> delays;
  };
  // Delays are raised to at least 2 before they are added up: in "two stays" the repeated frame
  // asks for 0 and still adds 2, giving 7 + 2 = 9. Three times 30000 would be 90000, which is held
  // at 65535, the most 16 bits can store.
  const Case cases[] = {
      {"same twice", {{a, 10}, {a, 10}}, {20}},
      {"zero and one", {{a, 0}, {b, 1}}, {2, 2}},
      {"two stays", {{a, 2}, {b, 7}, {b, 0}}, {2, 9}},
      {"saturates", {{a, 30000}, {a, 30000}, {a, 30000}, {b, 5}}, {65535, 5}},
  };
  for (const Case& c : cases) {
    Info info = gifsicle_info(write_gif(dir, 40, 30, c.frames));
    ASSERT_TRUE(info.ok) << c.name;
    EXPECT_TRUE(info.loop_forever) << c.name;
    ASSERT_EQ(info.images.size(), c.delays.size()) << c.name;
    for (std::size_t i = 0; i < c.delays.size(); ++i)
      EXPECT_EQ(info.images[i].delay, c.delays[i]) << c.name << " image " << i;
  }
  Info once = gifsicle_info(write_gif(dir, 40, 30, {{a, 4}}, false));
  EXPECT_FALSE(once.loop_forever);
}

TEST(GifWriter, LaterFramesStoreTheChangedRectangleOnly) {
  vx_test::ScratchDir dir;
  RgbaImage base(16, 12, {100, 100, 100, 255});
  struct Case {
    const char* name;
    Rgba8 colour;  // put at (5, 3) in the second frame
    bool changed;  // whether a second image appears
  };
  // The absolute differences of the three channels are summed and up to 6 counts as unchanged: 2 +
  // 2 + 2 = 6 stores nothing, while 3 + 2 + 2 = 7 does. The last case takes an opaque pixel to
  // alpha 127, just under the limit of 128.
  const Case cases[] = {
      {"sum of six", {102, 98, 102, 255}, false},
      {"sum of seven", {103, 98, 102, 255}, true},
      {"one channel by seven", {100, 93, 100, 255}, true},
      {"translucent to translucent", {0, 0, 0, 127}, true},
  };
  for (const Case& c : cases) {
    RgbaImage next = base;
    next.set_pixel(5, 3, c.colour);
    Info info = gifsicle_info(write_gif(dir, 16, 12, {{base, 5}, {next, 5}}));
    ASSERT_EQ(info.images.size(), c.changed ? 2u : 1u) << c.name;
    EXPECT_EQ(info.images[0].width, 16u);
    EXPECT_FALSE(info.images[0].transparent);
    // With no second image there is nothing to index below.
    if (!c.changed) continue;
    const InfoImage& img = info.images[1];
    EXPECT_EQ(img.width, 1u) << c.name;
    EXPECT_EQ(img.height, 1u) << c.name;
    EXPECT_EQ(img.left, 5u) << c.name;
    EXPECT_EQ(img.top, 3u) << c.name;
    // A pixel turning transparent is coded transparent; an opaque change is not.
    EXPECT_EQ(img.transparent, c.colour.a < 128) << c.name;
  }

  // Translucent pixels count as one: changes among them are no change at all.
  RgbaImage clear(8, 8, {10, 20, 30, 100});
  RgbaImage other(8, 8, {200, 0, 90, 20});
  // The colours here differ by far more than 6, but both alphas are below 128, so the second frame
  // only lengthens the first one's delay.
  EXPECT_EQ(gifsicle_info(write_gif(dir, 8, 8, {{clear, 3}, {other, 3}})).images.size(), 1u);

  // Two changes far apart: the rectangle spans both, and the unchanged pixels in between are
  // transparent.
  RgbaImage both = base;
  both.set_pixel(2, 1, {0, 0, 0, 255});
  both.set_pixel(12, 9, {255, 255, 255, 255});
  Info info = gifsicle_info(write_gif(dir, 16, 12, {{base, 5}, {both, 5}}));
  ASSERT_EQ(info.images.size(), 2u);
  EXPECT_EQ(info.images[1].left, 2u);
  EXPECT_EQ(info.images[1].top, 1u);
  // Columns 2 to 12 are 11 wide, and rows 1 to 9 are 9 high.
  EXPECT_EQ(info.images[1].width, 11u);
  EXPECT_EQ(info.images[1].height, 9u);
  EXPECT_TRUE(info.images[1].transparent);
  // Three entries are needed, and table sizes are powers of two, so the table has 4.
  EXPECT_EQ(info.images[1].table, "4");  // two colours and the transparent entry
}

TEST(GifWriter, ViewersShowTheSourceFrames) {
  vx_test::ScratchDir dir;
  constexpr std::uint32_t kW = 96, kH = 64;
  std::vector<Frame> frames;
  for (int i = 0; i < 12; ++i) frames.push_back({screen(kW, kH, i), 4});
  stdfs::path out = write_gif(dir, kW, kH, frames);
  Info info = gifsicle_info(out);
  ASSERT_EQ(info.images.size(), frames.size());
  // The first image covers the whole screen, so the check starts at the second. The old and new
  // box together span at most 4 + 3 = 7 columns.
  for (std::size_t i = 1; i < info.images.size(); ++i) EXPECT_LT(info.images[i].width, kW);
  auto shown = shown_frames(out, kW, kH);
  ASSERT_EQ(shown.size(), frames.size());
  // Few colours: every frame exactly as given.
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(shown[i], frames[i].image) << "frame " << i;
}

TEST(GifWriter, ManyColoursAreQuantisedAndDitherOnlyActsThen) {
  vx_test::ScratchDir dir;
  constexpr std::uint32_t kW = 120, kH = 90;
  RgbaImage rich = photo(kW, kH);
  for (bool dither : {false, true}) {
    stdfs::path out = write_gif(dir, kW, kH, {{rich, 5}}, true, dither, dither ? "d.gif" : "p.gif");
    auto shown = shown_frames(out, kW, kH);
    ASSERT_EQ(shown.size(), 1u);
    // Dithering trades error in single pixels for a better average over an area, so its limit is
    // looser.
    EXPECT_LT(mean_error(shown[0], rich), dither ? 10.0 : 7.0) << dither;
    EXPECT_EQ(gifsicle_info(out).images.at(0).table, "256");
  }
  // The two results were given their own names so that both files are still there to compare.
  EXPECT_NE(vx_test::read_bytes(dir / "d.gif"), vx_test::read_bytes(dir / "p.gif"));

  // 255 colours stay exact, and dithering changes nothing about them.
  RgbaImage few(51, 5);
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 51; ++x)
      few.set_pixel(x, y,
                    {static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 60),
                     static_cast<std::uint8_t>(255 - x), 255});
  stdfs::path plain = write_gif(dir, 51, 5, {{few, 5}}, false, false, "f.gif");
  stdfs::path dithered = write_gif(dir, 51, 5, {{few, 5}}, false, true, "fd.gif");
  EXPECT_EQ(vx_test::read_bytes(plain), vx_test::read_bytes(dithered));
  auto shown = shown_frames(plain, 51, 5);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], few);

  // One colour more and the quantiser takes over.
  RgbaImage more(52, 5);
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 52; ++x) more.set_pixel(x, y, few.pixel(std::min(x, 50u), y));
  // Column 51 repeats column 50 except for this pixel. Its red of 1 is no multiple of 5, so it is
  // new and makes 256 colours. The two files can then differ only because dithering came into
  // play, which shows that the quantiser ran.
  more.set_pixel(51, 0, {1, 2, 3, 255});
  EXPECT_NE(vx_test::read_bytes(write_gif(dir, 52, 5, {{more, 5}}, false, false, "m.gif")),
            vx_test::read_bytes(write_gif(dir, 52, 5, {{more, 5}}, false, true, "md.gif")));
}

// Floyd–Steinberg over the quantiser's palette, worked out here pixel by pixel: the wanted
// colour is the pixel plus a sixteenth of the error carried to it, and the error of each pixel
// goes 7/16 right, 3/16 below-left, 5/16 below and 1/16 below-right.
RgbaImage dithered_reference(const RgbaImage& src) {
  std::vector<std::uint8_t> collected;
  for (std::uint32_t y = 0; y < src.height(); ++y)
    for (std::uint32_t x = 0; x < src.width(); ++x) {
      Rgba8 p = src.pixel(x, y);
      collected.insert(collected.end(), {p.r, p.g, p.b, 255});
    }
  // Sampling 1 is what the writer uses up to 65536 pixels, so this reference holds for pictures no
  // larger than that.
  auto q = vx_core::neuquant::NeuQuant::learn(collected, 255, 1);
  const auto& map = q.colour_map();
  const std::uint32_t w = src.width(), h = src.height();
  // Errors are kept in sixteenths. Column x is stored at x + 1, and there is a spare column on
  // each side and a spare row below, so the spreading at the picture's edges needs no bounds
  // checks.
  std::vector<std::vector<int>> err(h + 1, std::vector<int>((w + 2) * 3, 0));
  RgbaImage out(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgba8 p = src.pixel(x, y);
      int want[3] = {p.r, p.g, p.b};
      for (int c = 0; c < 3; ++c)
        want[c] = std::clamp(want[c] + err[y][(x + 1) * 3 + c] / 16, 0, 255);
      // Limits the result to the 255 learnt colours, indices 0 to 254.
      std::size_t i = std::min<std::size_t>(
          q.index_of(std::uint8_t(want[0]), std::uint8_t(want[1]), std::uint8_t(want[2])), 254);
      out.set_pixel(x, y, {map[i * 3], map[i * 3 + 1], map[i * 3 + 2], 255});
      for (int c = 0; c < 3; ++c) {
        // The error is taken from the clamped colour, not the raw sum, so what was cut off at 0 or
        // 255 is not carried on.
        int e = want[c] - map[i * 3 + c];
        // Shares are added undivided and divided by 16 only when their pixel is reached. An error
        // of 16 adds 112, 48, 80 and 16, which on their own become 7, 3, 5 and 1. The right
        // neighbour reads its share next, so rows must run from left to right.
        err[y][(x + 2) * 3 + c] += 7 * e;
        err[y + 1][x * 3 + c] += 3 * e;
        err[y + 1][(x + 1) * 3 + c] += 5 * e;
        err[y + 1][(x + 2) * 3 + c] += e;
      }
    }
  return out;
}

TEST(GifWriter, DitheringSpreadsTheErrorFloydSteinberg) {
  vx_test::ScratchDir dir;
  RgbaImage rich = photo(40, 30);
  stdfs::path out = write_gif(dir, 40, 30, {{rich, 5}}, false, true);
  auto shown = shown_frames(out, 40, 30);
  ASSERT_EQ(shown.size(), 1u);
  // The match must be exact: another rounding, clamping or scan order in the writer would change
  // pixels.
  EXPECT_EQ(shown[0], dithered_reference(rich));
}

TEST(GifWriter, FramesOfAnotherSizeAreResizedFirst) {
  vx_test::ScratchDir dir;
  const Rgba8 blue{0, 120, 240, 255}, yellow{250, 250, 0, 255};
  RgbaImage small(32, 24, blue);
  RgbaImage big(64, 48, blue);
  for (std::uint32_t y = 16; y < 32; ++y)
    for (std::uint32_t x = 32; x < 48; ++x) big.set_pixel(x, y, yellow);
  // Compared at the writer's size: the block's change sits at half its coordinates, widened
  // by the filter's reach by at most a pixel.
  stdfs::path out = write_gif(dir, 32, 24, {{small, 5}, {big, 5}});
  Info info = gifsicle_info(out);
  ASSERT_EQ(info.images.size(), 2u);
  const InfoImage& img = info.images[1];
  // The yellow block at x 32 to 47, y 16 to 31 lands on x 16 to 23, y 8 to 15. One blurred pixel
  // on each side gives a left edge of 15 at the least and a width of 8 + 2 = 10 at the most.
  EXPECT_GE(img.left, 15u);
  EXPECT_LE(img.left, 16u);
  EXPECT_GE(img.top, 7u);
  EXPECT_LE(img.top, 8u);
  EXPECT_LE(img.width, 10u);
  EXPECT_LE(img.height, 10u);
  auto shown = shown_frames(out, 32, 24);
  ASSERT_EQ(shown.size(), 2u);
  // This point lies well inside the halved block, out of the filter's reach, so the colour must be
  // exact.
  EXPECT_EQ(shown[1].pixel(20, 12), yellow);
  EXPECT_EQ(shown[1].pixel(5, 5), blue);
}

TEST(GifWriter, TheTargetIsReplacedOnlyByAFinishedFile) {
  vx_test::ScratchDir dir;
  stdfs::path out = dir / "keep.gif";
  {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    std::fputs("old", f);
    std::fclose(f);
  }
  {
    // The writer goes out of scope with a frame added but without finish, as in a recording that
    // is given up.
    auto writer = GifWriter::create(out, 8, 8, true, false);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_frame(RgbaImage(8, 8, {1, 2, 3, 255}), 5));
  }
  EXPECT_EQ(vx_test::read_text(out), "old");
  // One entry means that the abandoned writer took its temporary file with it.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);
  write_gif(dir, 8, 8, {{RgbaImage(8, 8, {1, 2, 3, 255}), 5}}, true, false, "keep.gif");
  EXPECT_EQ(gifsicle_info(out).images.size(), 1u);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);
}

// Another write to the folder meanwhile sweeps the temporaries of dead writers; the GIF being
// written is none of them.
TEST(GifWriter, AWriteBesideItLeavesAGifInProgressAlone) {
  vx_test::ScratchDir dir;
  auto writer = GifWriter::create(dir / "clip.gif", 8, 8, true, false);
  ASSERT_TRUE(writer) << writer.error().display();
  ASSERT_TRUE(writer->add_frame(RgbaImage(8, 8, {1, 2, 3, 255}), 5));
  // This has to happen while the GIF is still open: if its temporary file were swept away here,
  // the finish below would have nothing to put in place.
  ASSERT_TRUE(vx::fs::write_atomic(dir / "other.txt", std::string_view("x"), 0600));
  auto done = std::move(*writer).finish();
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(gifsicle_info(dir / "clip.gif").images.size(), 1u);
}

}  // namespace
}  // namespace vx_capture::gif
