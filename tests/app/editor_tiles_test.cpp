// The tile cache over a recording texture store: which tiles are made, named, updated and
// painted.

#include "app/editor/tiles.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "base/pool.hpp"
#include "core/render/render.hpp"

namespace {

using namespace vx_core;
namespace tiles = vantelorix::tiles;

struct Upload {
  std::uintptr_t texture;
  std::uint32_t x, y;
  Pixmap pixels;
};

struct SmoothUpload {
  std::uintptr_t texture;
  std::uint32_t x, y;
  RgbaImage pixels;
};

class RecordingStore final : public tiles::TextureStore {
 public:
  tiles::TextureId create(std::string_view name, const Pixmap& pixels) override {
    names.emplace_back(name);
    created.push_back(pixels);
    return reinterpret_cast<tiles::TextureId>(++last);
  }
  tiles::TextureId create_smooth(std::string_view name, const RgbaImage& pixels) override {
    smooth.emplace_back(name);
    smooth_made.push_back(pixels);
    return reinterpret_cast<tiles::TextureId>(++last);
  }
  void update_smooth(tiles::TextureId texture, std::uint32_t x, std::uint32_t y,
                     const RgbaImage& pixels) override {
    smooth_updates.push_back({reinterpret_cast<std::uintptr_t>(texture), x, y, pixels});
  }
  tiles::TextureId create_pattern(const Pixmap&) override {
    return reinterpret_cast<tiles::TextureId>(++last);
  }
  void update(tiles::TextureId texture, std::uint32_t x, std::uint32_t y,
              const Pixmap& pixels) override {
    updates.push_back({reinterpret_cast<std::uintptr_t>(texture), x, y, pixels});
  }
  void release(tiles::TextureId texture) override {
    released.push_back(reinterpret_cast<std::uintptr_t>(texture));
  }

  std::uintptr_t last = 0;
  std::vector<std::string> names;
  std::vector<Pixmap> created;
  std::vector<std::string> smooth;  // names of the smooth textures
  std::vector<RgbaImage> smooth_made;
  std::vector<SmoothUpload> smooth_updates;
  std::vector<Upload> updates;
  std::vector<std::uintptr_t> released;
};

// A 2500 × 1100 picture, red except one blue pixel in the bottom-right corner.
Document wide_document() {
  RgbaImage image(2500, 1100, Rgba8{255, 0, 0, 255});
  image.set_pixel(2499, 1099, Rgba8{0, 0, 255, 255});
  return Document::create(std::move(image));
}

TEST(Tiles, WideImageMakesThreeByTwoNamedTiles) {
  RecordingStore store;
  Document doc = wide_document();
  tiles::TileCache cache = tiles::TileCache::named("doc");
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  EXPECT_EQ(doc.dirty, DirtyRegion{DirtyClean{}});
  EXPECT_EQ(cache.columns, 3u);
  EXPECT_EQ(cache.rows(), 2u);
  ASSERT_EQ(store.created.size(), 6u);
  // Row-major, each name the prefix with the column and the row.
  const char* suffixes[] = {"-0-0", "-1-0", "-2-0", "-0-1", "-1-1", "-2-1"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(store.names[i], cache.prefix + suffixes[i]);
  }
  EXPECT_EQ(cache.prefix.rfind("doc-", 0), 0u);
  EXPECT_EQ(cache.prefix.size(), 4u + 36u);
  EXPECT_NE(cache.prefix, tiles::TileCache::named("doc").prefix);
  EXPECT_EQ(store.created[2].width(), 452u);
  EXPECT_EQ(store.created[2].height(), 1024u);
  EXPECT_EQ(store.created[5].width(), 452u);
  EXPECT_EQ(store.created[5].height(), 76u);
  EXPECT_EQ(store.created[5].pixel(451, 75), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(store.created[5].pixel(450, 75), (Rgba8{255, 0, 0, 255}));
}

// The tiles are drawn a batch at a time: past the first batch each still gets its own name,
// place in the list and pixels.
TEST(Tiles, ManyBatchesOfTilesKeepTheirNamesOrderAndPixels) {
  const std::uint32_t columns = static_cast<std::uint32_t>(vx::pool::threads()) * 2 + 3;
  RgbaImage image(columns * tiles::kTileSize, 1, Rgba8{0, 0, 0, 255});
  for (std::uint32_t c = 0; c < columns; ++c)
    image.set_pixel(c * tiles::kTileSize, 0, Rgba8{static_cast<std::uint8_t>(c), 9, 9, 255});
  Document doc = Document::create(std::move(image));
  RecordingStore store;
  tiles::TileCache cache = tiles::TileCache::named("doc");
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  ASSERT_EQ(store.created.size(), columns);
  ASSERT_EQ(cache.tiles.size(), columns);
  for (std::uint32_t c = 0; c < columns; ++c) {
    EXPECT_EQ(store.names[c], fmt::format("{}-{}-0", cache.prefix, c));
    EXPECT_EQ(store.created[c].pixel(0, 0), (Rgba8{static_cast<std::uint8_t>(c), 9, 9, 255})) << c;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(cache.tiles[c].id()), c + 1u);
  }
}

TEST(Tiles, DirtyRectanglesUpdateOnlyTheTilesTheyTouch) {
  struct Case {
    const char* name;
    Rect dirty;
    std::vector<std::uintptr_t> textures;  // 1-based, row-major
    std::vector<PixelRect> parts;          // tile-local x, y and size
  };
  const Case cases[] = {
      {"inside one", {10, 20, 30, 5}, {1}, {{10, 20, 30, 5}}},
      {"across a column boundary", {1020, 10, 10, 5}, {1, 2}, {{1020, 10, 4, 5}, {0, 10, 6, 5}}},
      {"across four tiles",
       {2040, 1020, 20, 10},
       {2, 3, 5, 6},
       {{1016, 1020, 8, 4}, {0, 1020, 12, 4}, {1016, 0, 8, 6}, {0, 0, 12, 6}}},
      {"partly outside", {-5, -5, 10, 10}, {1}, {{0, 0, 5, 5}}},
      {"outside", {3000, 10, 10, 10}, {}, {}},
  };
  for (const Case& c : cases) {
    RecordingStore store;
    Document doc = wide_document();
    tiles::TileCache cache = tiles::TileCache::named("doc");
    ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
    doc.mark_dirty(c.dirty);
    ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {})) << c.name;
    EXPECT_EQ(doc.dirty, DirtyRegion{DirtyClean{}}) << c.name;
    EXPECT_EQ(store.created.size(), 6u) << c.name;
    ASSERT_EQ(store.updates.size(), c.textures.size()) << c.name;
    for (std::size_t i = 0; i < c.textures.size(); ++i) {
      const Upload& u = store.updates[i];
      EXPECT_EQ(u.texture, c.textures[i]) << c.name;
      EXPECT_EQ((PixelRect{static_cast<std::int32_t>(u.x), static_cast<std::int32_t>(u.y),
                           u.pixels.width(), u.pixels.height()}),
                c.parts[i])
          << c.name << " " << i;
    }
  }
}

TEST(Tiles, TilesOutOfSightWaitUntilTheyAreSeen) {
  struct Step {
    std::vector<Rect> dirty;                                    // marked before the update
    PixelRect visible;                                          // image pixels in view
    std::vector<std::pair<std::uintptr_t, PixelRect>> uploads;  // texture, tile-local part
  };
  const PixelRect first_tile{0, 0, 1024, 1024}, third_column{2100, 0, 100, 1100};
  const std::vector<Step> steps = {
      // A change across the first two tiles with only the first in view.
      {{{1020, 10, 10, 5}}, first_tile, {{1, {1020, 10, 4, 5}}}},
      // Two more changes out of sight, in the third column's two tiles.
      {{{2100, 30, 5, 5}}, first_tile, {}},
      {{{2200, 1050, 4, 4}}, first_tile, {}},
      // The second tile comes into view with nothing newly changed.
      {{}, {1000, 0, 100, 100}, {{2, {0, 10, 6, 5}}}},
      // A later change joins the part still waiting in the third tile: one upload of both.
      {{{2400, 100, 2, 2}}, third_column, {{3, {52, 30, 302, 72}}, {6, {152, 26, 4, 4}}}},
      // Nothing is left waiting.
      {{}, {0, 0, 2500, 1100}, {}},
  };
  RecordingStore store;
  Document doc = wide_document();
  tiles::TileCache cache = tiles::TileCache::named("doc");
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (const Rect& r : steps[i].dirty) doc.mark_dirty(r);
    store.updates.clear();
    ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, steps[i].visible));
    ASSERT_EQ(store.updates.size(), steps[i].uploads.size()) << "step " << i;
    for (std::size_t k = 0; k < store.updates.size(); ++k) {
      const Upload& u = store.updates[k];
      EXPECT_EQ(u.texture, steps[i].uploads[k].first) << "step " << i;
      EXPECT_EQ((PixelRect{static_cast<std::int32_t>(u.x), static_cast<std::int32_t>(u.y),
                           u.pixels.width(), u.pixels.height()}),
                steps[i].uploads[k].second)
          << "step " << i << " upload " << k;
    }
  }
  EXPECT_EQ(store.created.size(), 6u);
}

TEST(Tiles, ARebuildMakesOnlyTheTilesInSightAndTheRestWhenSeen) {
  RecordingStore store;
  Document doc = wide_document();  // red, blue at the bottom-right pixel
  tiles::TileCache cache = tiles::TileCache::named("doc");
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, PixelRect{0, 0, 1100, 100}));
  EXPECT_EQ(store.names, (std::vector<std::string>{cache.prefix + "-0-0", cache.prefix + "-1-0"}));
  ASSERT_EQ(cache.tiles.size(), 6u);
  // Painted, the unmade tiles are left out.
  vx_test::ImGuiHarness ui(true, {800, 600});
  EXPECT_EQ(ui.painted([&](ImDrawList* dl) {
                tiles::paint(cache, dl, {0, 0}, 0.25f);
              }).size(),
            2u * 4u);
  // A change to an unmade tile uploads nothing; seen, the tile is made whole, as it is now.
  RgbaImage changed = *doc.base.image;
  changed.set_pixel(2400, 1050, Rgba8{0, 255, 0, 255});
  doc.replace_base(std::move(changed), {2400, 1050, 1, 1});
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, PixelRect{0, 0, 1100, 100}));
  EXPECT_TRUE(store.updates.empty());
  EXPECT_EQ(store.names.size(), 2u);
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, PixelRect{2300, 1030, 200, 70}));
  EXPECT_TRUE(store.updates.empty());
  ASSERT_EQ(store.names.size(), 3u);
  EXPECT_EQ(store.names[2], cache.prefix + "-2-1");
  EXPECT_EQ(store.created[2].pixel(2400 - 2048, 1050 - 1024), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(store.created[2].pixel(451, 75), (Rgba8{0, 0, 255, 255}));
}

TEST(Tiles, UpdatesCarryTheNewPixelsAndResizingRebuilds) {
  RecordingStore store;
  Document doc = wide_document();
  tiles::TileCache cache = tiles::TileCache::named("doc");
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  // Nothing dirty: nothing to do.
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  EXPECT_TRUE(store.updates.empty());

  RgbaImage changed = *doc.base.image;
  changed.set_pixel(1030, 12, Rgba8{0, 255, 0, 128});
  doc.replace_base(std::move(changed), {1030, 12, 1, 1});
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  ASSERT_EQ(store.updates.size(), 1u);
  EXPECT_EQ(store.updates[0].texture, 2u);
  EXPECT_EQ(store.updates[0].x, 6u);
  EXPECT_EQ(store.updates[0].pixels.pixel(0, 0), (Rgba8{0, 128, 0, 128}));  // premultiplied

  // A crop gives a base of another size: every tile is made anew.
  doc.replace_base_shifted(RgbaImage(1500, 900, Rgba8{1, 2, 3, 255}), 0, 0);
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  EXPECT_EQ(store.released, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(store.created.size(), 6u + 2u);
  EXPECT_EQ(cache.columns, 2u);
  EXPECT_EQ(cache.rows(), 1u);

  // A base that only grew taller, with no more than a rectangle marked: still rebuilt.
  doc.replace_base_shifted(RgbaImage(1500, 1100, Rgba8{1, 2, 3, 255}), 0, 0);
  doc.dirty = PixelRect{0, 0, 1, 1};
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  EXPECT_EQ(store.created.size(), 6u + 2u + 4u);
  EXPECT_EQ(cache.rows(), 2u);
}

TEST(Tiles, AReducingViewShowsAReducedLevelUntilFullSizeIsNeeded) {
  EXPECT_EQ(tiles::reduction_for(1.0f), 1u);
  EXPECT_EQ(tiles::reduction_for(0.51f), 1u);
  EXPECT_EQ(tiles::reduction_for(0.5f), 2u);
  EXPECT_EQ(tiles::reduction_for(0.3f), 2u);
  EXPECT_EQ(tiles::reduction_for(0.2f), 4u);
  EXPECT_EQ(tiles::reduction_for(0.0001f), 64u);

  RecordingStore store;
  Document doc = wide_document();  // red, one blue pixel at the bottom-right corner
  RgbaImage base = *doc.base.image;
  base.set_pixel(0, 0, Rgba8{0, 0, 255, 255});
  base.set_pixel(1, 0, Rgba8{0, 0, 0, 0});
  base.set_pixel(2043, 0, Rgba8{0, 0, 255, 255});  // either side of the level's tile edge
  base.set_pixel(2044, 0, Rgba8{0, 255, 0, 255});
  doc.replace_base(std::move(base), {0, 0, 2045, 1});
  doc.dirty = DirtyAll{};
  tiles::TileCache cache = tiles::TileCache::named("doc");
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, std::nullopt, 0.3f));
  // 2500 × 1100 at half size: 1250 × 550, in two smooth tiles of straight pixels in textures of
  // powers of two; a block's pixel is the mean of its premultiplied pixels, and the last row and
  // column are whole pixels of what lies in the image. Each texture holds the pixel beyond each
  // side of its part (its own at the level's edges), the left and top ones in its last column and
  // row, where the texture repeats.
  EXPECT_TRUE(cache.tiles.empty());
  EXPECT_TRUE(store.created.empty());
  ASSERT_EQ(store.smooth,
            (std::vector<std::string>{cache.prefix + "-r2-0-0", cache.prefix + "-r2-1-0"}));
  const RgbaImage& left = store.smooth_made[0];
  const RgbaImage& right = store.smooth_made[1];
  EXPECT_EQ(left.width(), 1024u);
  EXPECT_EQ(right.width(), 256u);
  EXPECT_EQ(right.height(), 1024u);
  // Blue, clear, red, red: at three quarters' cover, two thirds red and one third blue.
  EXPECT_EQ(left.pixel(0, 0), (Rgba8{170, 0, 85, 191}));
  EXPECT_EQ(left.pixel(1, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(left.pixel(1023, 1023), (Rgba8{170, 0, 85, 191}));
  EXPECT_EQ(right.pixel(227, 549), (Rgba8{191, 0, 64, 255}));
  EXPECT_EQ(right.pixel(228, 550), (Rgba8{191, 0, 64, 255}));
  EXPECT_EQ(left.pixel(1021, 0), (Rgba8{191, 0, 64, 255}));
  EXPECT_EQ(right.pixel(255, 0), (Rgba8{191, 0, 64, 255}));
  EXPECT_EQ(right.pixel(0, 0), (Rgba8{191, 64, 0, 255}));
  EXPECT_EQ(left.pixel(1022, 0), (Rgba8{191, 64, 0, 255}));
  EXPECT_FALSE(tiles::opaque_at(cache, 0.3f));

  // A change re-renders its blocks into the tiles that hold them, their neighbours' edges too.
  RgbaImage changed = *doc.base.image;
  changed.set_pixel(0, 0, Rgba8{255, 0, 0, 255});
  changed.set_pixel(1, 0, Rgba8{255, 0, 0, 255});
  changed.set_pixel(2049, 3, Rgba8{0, 255, 0, 255});
  doc.replace_base(std::move(changed), {1, 0, 2049, 4});
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, std::nullopt, 0.3f));
  const auto& updates = store.smooth_updates;
  ASSERT_EQ(updates.size(), 6u);
  EXPECT_EQ(updates[0].texture, 1u);
  EXPECT_EQ(updates[0].pixels.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(updates[1].texture, 1u);
  EXPECT_EQ(updates[1].y, 1023u);
  EXPECT_EQ(updates[1].pixels.pixel(0, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(updates[2].texture, 2u);
  EXPECT_EQ(updates[2].x, 0u);
  EXPECT_EQ(updates[2].pixels.width(), 4u);
  EXPECT_EQ(updates[2].pixels.pixel(2, 1), (Rgba8{191, 64, 0, 255}));
  EXPECT_EQ(updates[3].x, 255u);
  EXPECT_EQ(updates[3].pixels.pixel(0, 0), (Rgba8{191, 0, 64, 255}));

  // Drawn at 0.3 from the level, without the premultiplied blending, to the image's edge, each
  // texel where its pixel lies.
  vx_test::ImGuiHarness ui(true, {800, 600});
  auto verts = ui.painted([&](ImDrawList* dl) { tiles::paint(cache, dl, {10, 20}, 0.3f); });
  ASSERT_EQ(verts.size(), 2u * 4u);
  EXPECT_FLOAT_EQ(verts[4].pos.x, 10 + 1022 * 2 * 0.3f);
  EXPECT_FLOAT_EQ(verts[6].pos.x, 10 + 2500 * 0.3f);
  EXPECT_FLOAT_EQ(verts[6].pos.y, 20 + 1100 * 0.3f);
  EXPECT_FLOAT_EQ(verts[4].uv.x, 0.0f);
  EXPECT_NEAR(verts[6].uv.x, 228.0f / 256, 1e-5);
  EXPECT_NEAR(verts[6].uv.y, 550.0f / 1024, 1e-5);

  // At full size the tiles are made and the level goes.
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, std::nullopt, 1.0f));
  EXPECT_EQ(cache.tiles.size(), 6u);
  EXPECT_EQ(cache.reduced.factor, 0u);
  EXPECT_EQ(store.released, (std::vector<std::uintptr_t>{1, 2}));
  EXPECT_TRUE(tiles::opaque_at(cache, 1.0f));
}

// The pattern beneath a picture is left out only while every pixel shown is opaque: an opaque
// edit elsewhere does not hide a clear pixel it left alone, at either size.
TEST(Tiles, AnOpaqueEditKeepsTheClearPixelsElsewhereSeen) {
  for (const float scale : {0.3f, 1.0f}) {
    SCOPED_TRACE(scale);
    RecordingStore store;
    Document doc = wide_document();
    tiles::TileCache cache = tiles::TileCache::named("doc");
    ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, std::nullopt, scale));
    EXPECT_TRUE(tiles::opaque_at(cache, scale));

    RgbaImage clear = *doc.base.image;
    clear.set_pixel(0, 0, Rgba8{0, 0, 0, 0});
    doc.replace_base(std::move(clear), {0, 0, 1, 1});
    ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, std::nullopt, scale));
    EXPECT_FALSE(tiles::opaque_at(cache, scale));

    RgbaImage far = *doc.base.image;
    far.set_pixel(2049, 3, Rgba8{0, 255, 0, 255});
    doc.replace_base(std::move(far), {2049, 3, 1, 1});
    ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}, std::nullopt, scale));
    EXPECT_FALSE(tiles::opaque_at(cache, scale));
  }
}

TEST(Tiles, TheEditedTextIsLeftOutOfTheTiles) {
  RecordingStore store;
  Document doc = Document::create(RgbaImage(60, 40, Rgba8{255, 255, 255, 255}));
  ShapeObj box;
  box.rect = {10, 10, 20, 20};
  box.fill = paint::Solid{kBlack};
  Object o;
  o.kind = box;
  const auto id = doc.add_object(o).value();
  tiles::TileCache cache = tiles::TileCache::named("doc");
  render::RenderOptions options;
  options.exclude = {id};
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, options));
  EXPECT_EQ(store.created[0].pixel(20, 20), (Rgba8{255, 255, 255, 255}));
  doc.mark_dirty({0, 0, 60, 40});
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  EXPECT_EQ(store.updates[0].pixels.pixel(20, 20), (Rgba8{0, 0, 0, 255}));
}

TEST(Tiles, CopyLeavesWhatFallsOutsideTheSourceTransparent) {
  Pixmap source = Pixmap::create(4, 3).value();
  source.fill(Rgba8{10, 20, 30, 255});
  const Pixmap part = tiles::copy_tile_pixels(source, {-2, 1, 8, 4}, 0, 0);
  EXPECT_EQ(part.width(), 8u);
  EXPECT_EQ(part.pixel(1, 0), (Rgba8{0, 0, 0, 0}));       // left of the source
  EXPECT_EQ(part.pixel(2, 0), (Rgba8{10, 20, 30, 255}));  // source (0, 1)
  EXPECT_EQ(part.pixel(5, 1), (Rgba8{10, 20, 30, 255}));  // source (3, 2)
  EXPECT_EQ(part.pixel(6, 1), (Rgba8{0, 0, 0, 0}));       // right of it
  EXPECT_EQ(part.pixel(3, 2), (Rgba8{0, 0, 0, 0}));       // below it
  // An origin shifts the source: the window (5, 5) of a source placed at (4, 4).
  EXPECT_EQ(tiles::copy_tile_pixels(source, {5, 5, 2, 2}, 4, 4).pixel(0, 0),
            (Rgba8{10, 20, 30, 255}));
}

TEST(Tiles, PaintDrawsOnlyTheVisibleTilesAtTheirScale) {
  RecordingStore store;
  Document doc = wide_document();
  tiles::TileCache cache = tiles::TileCache::named("doc");
  ASSERT_TRUE(tiles::update_dirty(cache, store, doc, {}));
  vx_test::ImGuiHarness ui(true, {800, 600});
  // Whole image at a scale of 0.25: all six tiles.
  auto verts = ui.painted([&](ImDrawList* dl) { tiles::paint(cache, dl, {10, 20}, 0.25f); });
  ASSERT_EQ(verts.size(), 6u * 4u);
  EXPECT_FLOAT_EQ(verts[20].pos.x, 10 + 2048 * 0.25f);  // the last tile's top-left corner
  EXPECT_FLOAT_EQ(verts[20].pos.y, 20 + 1024 * 0.25f);
  EXPECT_FLOAT_EQ(verts[22].pos.x, 10 + 2500 * 0.25f);  // and its bottom-right one
  EXPECT_FLOAT_EQ(verts[22].pos.y, 20 + 1100 * 0.25f);
  // At 8 points a pixel, moved so that only the second tile of the first row is on screen:
  // one image pixel is an 8 × 8-point square of it.
  verts = ui.painted([&](ImDrawList* dl) { tiles::paint(cache, dl, {-1024 * 8 - 4, -8}, 8.0f); });
  ASSERT_EQ(verts.size(), 4u);
  EXPECT_FLOAT_EQ(verts[0].pos.x, -4);
  EXPECT_FLOAT_EQ(verts[2].pos.x - verts[0].pos.x, 1024 * 8);
  EXPECT_EQ(verts[0].uv.x + verts[0].uv.y, 0.0f);
  EXPECT_EQ(verts[2].uv.x * verts[2].uv.y, 1.0f);
  // An empty cache draws nothing.
  EXPECT_TRUE(ui.painted([&](ImDrawList* dl) {
                  tiles::paint(tiles::TileCache{}, dl, {0, 0}, 1);
                }).empty());
}

// A 1300 × 700 picture of stripes with a filled shape, a blur area, an arrow and a large filled
// shape on top, lowest first.
Document layered_document() {
  RgbaImage image(1300, 700, Rgba8{250, 250, 250, 255});
  for (std::uint32_t y = 0; y < 700; y += 7)
    for (std::uint32_t x = 0; x < 1300; ++x) image.set_pixel(x, y, Rgba8{20, 90, 160, 255});
  Document doc = Document::create(std::move(image));
  const auto add = [&](ObjectKind kind, float opacity) {
    Object o;
    o.kind = std::move(kind);
    o.opacity = opacity;
    return doc.add_object(std::move(o)).value();
  };
  ShapeObj small;
  small.rect = {40, 40, 200, 100};
  small.fill = paint::Solid{Color::hex(0x43A047)};
  add(small, 1.0f);
  BlurObj blur;
  blur.rect = {300, 300, 200, 200};
  blur.mode = blur_mode::Gaussian{};
  blur.intensity = 50;
  add(blur, 1.0f);
  ArrowObj arrow;
  arrow.start = {100, 600};
  arrow.end = {500, 400};
  arrow.stroke = Stroke{Color::hex(0xE53935), 6, DashStyle::solid};
  add(arrow, 1.0f);
  ShapeObj large;
  large.rect = {150, 100, 1100, 500};
  large.fill = paint::Solid{Color::hex(0x1E88E5)};
  add(large, 0.6f);
  return doc;
}

TEST(Tiles, OnlyObjectsDrawnLastOnTheirOwnAreLifted) {
  Document doc = layered_document();
  const auto id = [&](std::size_t i) { return doc.objects[i].id; };
  struct Case {
    const char* name;
    std::vector<std::uint64_t> ids;
    bool lifts;
  };
  const std::vector<Case> cases = {
      {"the top object", {id(3)}, true},
      {"the two top objects", {id(2), id(3)}, true},
      {"one with another above it", {id(2)}, false},
      {"a blur area", {id(1), id(2), id(3)}, false},
      {"none", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(tiles::can_lift(doc, c.ids), c.lifts) << c.name;
  doc.objects[3].hidden = true;
  EXPECT_TRUE(tiles::can_lift(doc, std::vector{id(2)})) << "the object above is hidden";
  doc.objects[3].hidden = false;
  doc.objects[3].locked = true;
  EXPECT_FALSE(tiles::can_lift(doc, std::vector{id(3)})) << "locked, so it does not move";
  EXPECT_FALSE(tiles::can_lift(doc, std::vector{id(2), id(3)})) << "a locked one above";
}

// The texture contents the store holds now: each as made, with every update written in.
std::vector<Pixmap> textures_now(const RecordingStore& store) {
  std::vector<Pixmap> now = store.created;
  for (const Upload& u : store.updates) {
    Pixmap& t = now[u.texture - 1];
    for (std::uint32_t y = 0; y < u.pixels.height(); ++y)
      for (std::uint32_t x = 0; x < u.pixels.width(); ++x)
        t.set_pixel(u.x + x, u.y + y, u.pixels.pixel(x, y));
  }
  return now;
}

// The document tiles' textures joined into one picture of the image's size.
Pixmap tiles_picture(const tiles::TileCache& cache, const RecordingStore& store) {
  const std::vector<Pixmap> now = textures_now(store);
  Pixmap out = Pixmap::create(cache.width, cache.height).value();
  for (std::size_t i = 0; i < cache.tiles.size(); ++i) {
    const Pixmap& t = now[reinterpret_cast<std::uintptr_t>(cache.tiles[i].id()) - 1];
    const auto c = static_cast<std::uint32_t>(i % cache.columns);
    const auto r = static_cast<std::uint32_t>(i / cache.columns);
    for (std::uint32_t y = 0; y < t.height(); ++y)
      for (std::uint32_t x = 0; x < t.width(); ++x)
        out.set_pixel(c * tiles::kTileSize + x, r * tiles::kTileSize + y, t.pixel(x, y));
  }
  return out;
}

Pixmap full_render(const Document& doc) {
  return render::render_region(doc, {0, 0, doc.base.width(), doc.base.height()}, doc.objects.size(),
                               {})
      .value();
}

void move_by(Document& doc, std::uint64_t id, float dx, float dy) {
  doc.update_object(id, [&](Object& o) { object_kind::translate(o.kind, dx, dy); });
}

TEST(Tiles, AMovedTopObjectIsDrawnApartUntilTheDragEnds) {
  RecordingStore store;
  Document doc = layered_document();
  const std::uint64_t top = doc.objects[3].id;
  const std::vector<std::uint64_t> moving = {top};
  tiles::TileCache cache = tiles::TileCache::named("doc");
  std::optional<tiles::MovingLayer> layer;
  ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, {}, {}));
  // Pressed on the shape: nothing has moved yet.
  ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, moving, {}));
  EXPECT_FALSE(layer);

  // The first step lifts the shape: the tiles show the picture without it, the layer the shape.
  move_by(doc, top, 7.5f, 3.0f);
  ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, moving, {}));
  ASSERT_TRUE(layer);
  EXPECT_EQ(doc.dirty, DirtyRegion{DirtyClean{}});
  render::RenderOptions without;
  without.exclude = moving;
  const Pixmap below = render::render_region(doc, {0, 0, 1300, 700}, 4, without).value();
  EXPECT_EQ(tiles_picture(cache, store), below);
  EXPECT_EQ(layer->ids, moving);
  EXPECT_EQ(layer->tiles.prefix.rfind("move-", 0), 0u);
  EXPECT_EQ(layer->tiles.columns, 2u);

  // Later steps render and upload nothing; the layer follows the shape.
  const std::size_t made = store.created.size(), updated = store.updates.size();
  const Point start = *tiles::layer_position(*layer, doc);
  for (int i = 0; i < 5; ++i) move_by(doc, top, -20.0f, 4.0f);
  ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, moving, {}));
  EXPECT_EQ(store.created.size(), made);
  EXPECT_EQ(store.updates.size(), updated);
  const Point now = *tiles::layer_position(*layer, doc);
  EXPECT_FLOAT_EQ(now.x - start.x, -100.0f);
  EXPECT_FLOAT_EQ(now.y - start.y, 20.0f);

  // The release puts it down: the tiles equal a full render and the layer's textures go.
  ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, {}, {}));
  EXPECT_FALSE(layer);
  EXPECT_EQ(tiles_picture(cache, store), full_render(doc));
  for (std::uintptr_t t = made - 1; t <= made; ++t)
    EXPECT_NE(std::find(store.released.begin(), store.released.end(), t), store.released.end());
}

TEST(Tiles, AChangeBeyondTheMovePutsTheLayerDown) {
  struct Case {
    const char* name;
    void (*change)(Document&);
  };
  const Case cases[] = {
      {"another object changed under an undo step",
       [](Document& d) {
         d.push_undo("Change Properties");
         d.update_object(d.objects[0].id, [](Object& o) {
           std::get<ShapeObj>(o.kind).fill = paint::Solid{Color::hex(0xFDD835)};
         });
       }},
      {"an object removed",
       [](Document& d) {
         const std::vector<std::uint64_t> first = {d.objects[0].id};
         d.remove_objects(first);
       }},
      {"the moved object gone",
       [](Document& d) {
         const std::vector<std::uint64_t> top = {d.objects.back().id};
         d.remove_objects(top);
       }},
      {"the picture flipped", [](Document& d) { d.flip(true); }},
  };
  for (const Case& c : cases) {
    RecordingStore store;
    Document doc = layered_document();
    const std::vector<std::uint64_t> moving = {doc.objects[3].id};
    tiles::TileCache cache = tiles::TileCache::named("doc");
    std::optional<tiles::MovingLayer> layer;
    ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, {}, {}));
    move_by(doc, moving[0], 30, 30);
    ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, moving, {}));
    ASSERT_TRUE(layer) << c.name;
    c.change(doc);
    // Still dragging, yet the tiles below the layer are out of date: everything is drawn again.
    ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, moving, {})) << c.name;
    ASSERT_TRUE(tiles::update_frame(cache, layer, store, doc, {}, {})) << c.name;
    EXPECT_FALSE(layer) << c.name;
    EXPECT_EQ(tiles_picture(cache, store), full_render(doc)) << c.name;
  }
}

}  // namespace
