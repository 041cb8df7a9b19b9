// The tile cache over a recording texture store: which tiles are made, named, updated and
// painted.

#include "app/editor/tiles.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"

namespace {

using namespace vx_core;
namespace tiles = vantelorix::tiles;

struct Upload {
  std::uintptr_t texture;
  std::uint32_t x, y;
  Pixmap pixels;
};

class RecordingStore final : public tiles::TextureStore {
 public:
  tiles::TextureId create(std::string_view name, const Pixmap& pixels) override {
    names.emplace_back(name);
    created.push_back(pixels);
    return reinterpret_cast<tiles::TextureId>(++last);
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

}  // namespace
