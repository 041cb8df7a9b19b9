/*
 * Checks the drawing of stamps, key caps, cursors and raw SVG by rendering them and probing single
 * pixels or counting inked ones. An id goes through render_stamp, which serves both catalogue
 * pictures and labels prefixed with key:, while render_keycap and render_svg are also called
 * directly for geometry and refused input. Rendered stamps stay in a cache shared by the tests of
 * one process, so tests compare its counts before and after their own calls instead of expecting
 * it to start empty.
 */
#include "core/render/stamps.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/fs.hpp"

namespace vx_core::stamps {
namespace {

// Counts pixels with any alpha at all, so the faintest antialiased edge is ink too.
std::size_t inked(const Pixmap& p) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < p.height(); ++y) {
    for (std::uint32_t x = 0; x < p.width(); ++x) n += p.pixel(x, y).a > 0;
  }
  return n;
}

// The bytes are promoted to int before subtracting, so a difference may be negative. The tolerance
// is inclusive and holds for alpha as well.
bool near(Rgba8 a, Rgba8 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

TEST(StampsTest, CatalogueAndCategories) {
  const auto stamps = catalogue();
  EXPECT_EQ(stamps.size(), 43u);
  std::set<std::string_view> ids;
  for (const StampInfo& s : stamps) ids.insert(s.id);
  // The set drops duplicates, so equal sizes mean that no id occurs twice.
  EXPECT_EQ(ids.size(), stamps.size());
  EXPECT_EQ(category_names(),
            (std::vector<std::string>{"Basic", "Badges", "Cursors", "Devices", "Keys"}));
  EXPECT_EQ(keycap_labels().size(), 31u);
}

TEST(StampsTest, EveryStampRendersAtItsSize) {
  for (const StampInfo& s : catalogue()) {
    const auto square = render_stamp(s.id, 48, 48);
    ASSERT_TRUE(square) << s.id;
    EXPECT_EQ(square->width(), 48u);
    EXPECT_EQ(square->height(), 48u);
    // 48 × 48 / 20 is 115 in whole numbers: enough to tell a picture from a blank or nearly blank
    // result.
    EXPECT_GT(inked(*square), 48u * 48u / 20) << s.id;
    // A size of another shape must come back exactly as asked, not reduced to fit the picture's
    // proportions.
    const auto wide = render_stamp(s.id, 60, 20);
    ASSERT_TRUE(wide) << s.id;
    EXPECT_EQ(wide->width(), 60u);
    EXPECT_EQ(wide->height(), 20u);
  }
  for (std::string_view label : keycap_labels()) {
    const std::string id = "key:" + std::string(label);
    const auto key = render_stamp(id, 50, 30);
    ASSERT_TRUE(key) << id;
    EXPECT_EQ(key->width(), 50u);
    EXPECT_EQ(key->height(), 30u);
    // The label is drawn in dark grey on the light face.
    bool label_ink = false;
    // The outer grey 0x9A and the face 0xFA both lie above 0x80, so neither can pass for label
    // ink.
    for (std::uint32_t y = 3; y < 24; ++y) {
      for (std::uint32_t x = 4; x < 46; ++x) label_ink = label_ink || key->pixel(x, y).r < 0x80;
    }
    EXPECT_TRUE(label_ink) << id;
  }
}

TEST(StampsTest, StretchedPictureAndCaseSensitiveIds) {
  const auto check = render_stamp("check", 64, 64);
  const auto wide = render_stamp("check", 128, 64);
  ASSERT_TRUE(check && wide);
  // Green disc at the centre, transparent corners, at both sizes.
  EXPECT_TRUE(near(check->pixel(32, 14), {0x2E, 0xB8, 0x4F, 255}, 2));
  EXPECT_EQ(check->pixel(1, 1).a, 0);
  for (std::uint32_t x : {8u, 20u, 40u, 56u}) {
    for (std::uint32_t y : {10u, 32u, 50u}) {
      // The wide picture is stretched, not centred, so column 2x shows what column x shows in the
      // square one. The loose tolerance allows for edges that are sampled differently at the two
      // widths.
      EXPECT_TRUE(near(wide->pixel(2 * x, y), check->pixel(x, y), 40)) << x << "," << y;
    }
  }
  // The same request is served from the cache.
  EXPECT_EQ(render_stamp("check", 64, 64), check);

  const std::size_t before = cache_stats().entries;
  EXPECT_FALSE(render_stamp("Check", 64, 64));
  EXPECT_FALSE(render_stamp("no-such-stamp", 64, 64));
  EXPECT_FALSE(render_stamp("", 64, 64));
  EXPECT_EQ(cache_stats().entries, before);  // failures are not cached
}

TEST(StampsTest, KeycapGeometry) {
  // Key caps have a smallest side of 4, so a request for 2 × 2 is enlarged instead of refused.
  const auto tiny = render_stamp("key:Esc", 2, 2);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width(), 4u);
  EXPECT_EQ(tiny->height(), 4u);

  // 100 × 40: outer key grey from (1, 1), face #FAFAFA at (6, 2) of 88 × 31.2.
  const auto key = render_keycap("", 100, 40);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->pixel(0, 20).a, 0);
  EXPECT_TRUE(near(key->pixel(3, 20), {0x9A, 0x9A, 0x9A, 255}, 1));
  EXPECT_TRUE(near(key->pixel(50, 37), {0x9A, 0x9A, 0x9A, 255}, 1));
  EXPECT_TRUE(near(key->pixel(50, 20), {0xFA, 0xFA, 0xFA, 255}, 1));
  EXPECT_TRUE(near(key->pixel(7, 20), {0xFA, 0xFA, 0xFA, 255}, 1));
  // The face ends at 2 + 31.2 = 33.2, so row 34 already shows the outer key below it.
  EXPECT_TRUE(near(key->pixel(50, 34), {0x9A, 0x9A, 0x9A, 255}, 1));

  // The label is set at 0.42 × 40 = 16.8 pixels: a capital E is about 0.73 of that tall.
  const auto e_key = render_keycap("E", 100, 40);
  ASSERT_TRUE(e_key);
  // The limits start crossed over, so the first dark pixel sets both; with no ink the height would
  // come to -40 and fail below.
  int e_top = 40, e_bottom = -1;
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      // Alpha is tested as well because a transparent pixel may hold any red value, and one
      // outside the key must not count as label.
      if (e_key->pixel(x, y).a == 255 && e_key->pixel(x, y).r < 0x70) {
        e_top = std::min(e_top, static_cast<int>(y));
        e_bottom = std::max(e_bottom, static_cast<int>(y));
      }
    }
  }
  // 0.73 × 16.8 is 12.3, so 11 to 13 rows pass. The added 1 counts both end rows.
  EXPECT_NEAR(e_bottom - e_top + 1, 0.73 * 16.8, 1.5);
  EXPECT_NEAR((e_top + e_bottom + 1) / 2.0, 2 + 0.39 * 40, 2);  // centred on the face

  // A long label shrinks to 85 % of the face width, centred on the face.
  const auto long_key = render_keycap("Shift Lock Wide Label", 100, 40);
  ASSERT_TRUE(long_key);
  int left = 100, right = -1;
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      if (long_key->pixel(x, y).a == 255 && long_key->pixel(x, y).r < 0x70) {
        left = std::min(left, static_cast<int>(x));
        right = std::max(right, static_cast<int>(x));
      }
    }
  }
  // Without ink right would stay -1 and the width would be -100, which passes the upper limit that
  // follows.
  ASSERT_GE(right, 0);
  // 85 % of the 88 pixel face is 74.8. The upper limit leaves about a pixel for soft edges, and
  // the lower one catches a label shrunk too far.
  EXPECT_LE(right - left + 1, 76);
  EXPECT_GE(right - left + 1, 65);
  EXPECT_NEAR((left + right + 1) / 2.0, 50, 2);

  // Not every oversized request is drawn smaller: this one gives no picture at all.
  EXPECT_FALSE(render_keycap("A", 536870912, 10));
}

TEST(StampsTest, KeycapWidth) {
  // The expected values fit 0.8 + 0.28 per character, held between 1 and 3.2: Ctrl gives 0.8 + 4 ×
  // 0.28 = 1.92, an empty label 0.8 and so 1, and ten letters 3.6 and so 3.2. Characters are
  // counted, not UTF-8 bytes, as the arrows show. An id without the exact lower-case prefix gets
  // 1.
  const std::pair<const char*, float> cases[] = {
      {"key:Ctrl", 1.92f}, {"key:", 1.0f},      {"warning", 1.0f},
      {"key:A", 1.08f},    {"key:Shift", 2.2f}, {"key:ABCDEFGHIJ", 3.2f},
      {"key:⌘", 1.08f},    {"key:←→", 1.36f},   {"Key:Ctrl", 1.0f},
  };
  for (const auto& [id, expected] : cases) EXPECT_FLOAT_EQ(keycap_width(id), expected) << id;
}

TEST(StampsTest, CursorImage) {
  const RgbaImage cursor = cursor_image(64);
  ASSERT_EQ(cursor.width(), 64u);
  ASSERT_EQ(cursor.height(), 64u);
  EXPECT_EQ(cursor.pixel(20, 30), (Rgba8{0, 0, 0, 255}));  // inside the black arrow
  EXPECT_EQ(cursor.pixel(60, 4).a, 0);
  EXPECT_EQ(cursor.pixel(14, 3).a, 255);  // the white edge around the tip at (14, 4)
  const RgbaImage small = cursor_image(16);
  EXPECT_EQ(small.width(), 16u);
  EXPECT_EQ(small.height(), 16u);
  // Size 0 gives an empty image, unlike render_svg, which raises a side of 0 to 1.
  EXPECT_TRUE(cursor_image(0).empty());
  // An absurd size is bounded before anything is allocated.
  const RgbaImage huge = cursor_image(4000000000u);
  EXPECT_EQ(huge.width(), kMaxCursorSide);
  EXPECT_EQ(huge.height(), kMaxCursorSide);
  // This is the point (20, 30) of the 64 pixel cursor scaled up. Multiplying before dividing keeps
  // the whole-number division from losing precision.
  EXPECT_EQ(huge.pixel(kMaxCursorSide * 20 / 64, kMaxCursorSide * 30 / 64), (Rgba8{0, 0, 0, 255}));
}

TEST(StampsTest, RenderSvgRefusesBadInput) {
  EXPECT_FALSE(render::render_svg("not an svg", 10, 10));
  EXPECT_FALSE(render::render_svg("", 10, 10));
  EXPECT_FALSE(render::render_svg(stamp_svg(catalogue()[0]), 536870912, 1));
  // External references are not followed: without a base location there is nothing to load.
  // The referenced file is a picture that would ink every pixel.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vx-stamps-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string solid = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
                            R"(<rect id="r" width="8" height="8" fill="#000"/></svg>)";
  ASSERT_TRUE(vx::fs::write_atomic(dir / "solid.svg", solid, vx::fs::kSharedFileMode));
  // Proves that the target really inks all 64 pixels, so a blank result below means that it was
  // not loaded.
  const auto drawn = render::render_svg(solid, 8, 8);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(inked(*drawn), 64u);
  // A bare element instead of a whole document, so that XInclude or an entity can place it inside
  // another SVG.
  const std::string rect = R"(<rect width="8" height="8" fill="#000"/>)";
  ASSERT_TRUE(vx::fs::write_atomic(dir / "rect.xml", rect, vx::fs::kSharedFileMode));
  const std::string url = "file://" + (dir / "solid.svg").string();
  const std::string fragment = "file://" + (dir / "rect.xml").string();
  const std::string open =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
      R"(xmlns:xi="http://www.w3.org/2001/XInclude" width="8" height="8">)";
  // Four ways to reach a file: an image, a use of its element r, an XInclude and an external
  // entity.
  for (const std::string& doc : {
           open + R"(<image width="8" height="8" xlink:href=")" + url + R"("/></svg>)",
           open + R"(<use xlink:href=")" + url + R"(#r"/></svg>)",
           open + R"(<xi:include href=")" + fragment + R"(" parse="xml"/></svg>)",
           R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY ext SYSTEM ")" + fragment + R"(">]>)" +
               open + "&ext;</svg>",
       }) {
    const auto external = render::render_svg(doc, 8, 8);
    // Refusing the document and drawing it blank are both accepted; only ink is a failure.
    if (external) {
      EXPECT_EQ(inked(*external), 0u) << doc;
    }
  }
  std::filesystem::remove_all(dir);
  // A side of 0 becomes 1.
  const auto one = render::render_svg(stamp_svg(catalogue()[0]), 0, 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width(), 1u);
}

TEST(StampsTest, CacheIsBoundedByCountAndBytes) {
  std::size_t largest = 0;
  bool cleared = false;
  // Each width is a new request, so the cache has to take in up to 300 pictures. A count that
  // drops after a call shows that it discarded entries.
  for (std::uint32_t i = 1; i <= 300; ++i) {
    const std::size_t before = cache_stats().entries;
    ASSERT_TRUE(render_stamp("plus", i, 2));
    const std::size_t after = cache_stats().entries;
    largest = std::max(largest, after);
    cleared = cleared || after < before;
  }
  EXPECT_TRUE(cleared);
  // One entry above the limit is allowed here, whereas the byte limit below is checked without any
  // margin.
  EXPECT_LE(largest, kCacheEntries + 1);

  // Key caps are cheap to draw large: each is 36 MB of pixels.
  for (std::uint32_t i = 0; i < 5; ++i) {
    // The width changes each time so that no request is answered by an earlier picture: 3000 ×
    // 3000 × 4 bytes is 36 MB.
    ASSERT_TRUE(render_stamp("key:X", 3000 + i, 3000));
    EXPECT_LE(cache_stats().bytes, kCacheBytes);
  }
  EXPECT_GT(cache_stats().bytes, 0u);
}

TEST(StampsTest, HugeStampsAreDrawnSmallerNotAllocatedWhole) {
  const auto svg = render::render_svg(stamp_svg(catalogue()[1]), 200000, 50000);
  ASSERT_TRUE(svg);
  // The request is for 10,000,000,000 pixels and the limit is 67,108,864, so each side must shrink
  // by a factor of about 12.2 or more. The product is taken in 64 bits because two 32-bit sides
  // could overflow.
  EXPECT_LE(std::uint64_t{svg->width()} * svg->height(), std::uint64_t{1} << 26);
  // Both sides must shrink by the same factor, which keeps the ratio of 200000 to 50000.
  EXPECT_NEAR(static_cast<double>(svg->width()) / svg->height(), 4.0, 0.01);
  const auto key = render_keycap("Esc", 3, 1u << 30);
  ASSERT_TRUE(key);
  EXPECT_LE(std::uint64_t{key->width()} * key->height(), std::uint64_t{1} << 26);
}

TEST(StampsTest, ConcurrentRendering) {
  std::vector<std::thread> threads;
  std::vector<bool> ok(4, true);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &ok] {
      // All threads ask for the same ids in the same ten sizes, so they compete for the same
      // pictures in the shared cache.
      for (int i = 0; i < 10; ++i) {
        const auto a = render_stamp("badge-tip", 40 + i, 20);
        const auto b = render_stamp("key:Ctrl", 50, 20 + i);
        ok[t] = ok[t] && a && b && inked(*a) > 0 && inked(*b) > 0;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace
}  // namespace vx_core::stamps
