/*
 * Keeps a document's picture as a grid of textures, redraws the parts that changed and adds the
 * grid to an ImGui draw list. A frame enters at update_frame, which may lift dragged objects into
 * a layer of their own, and goes on to update_dirty, which takes the document's dirty region and
 * refreshes either the full-size tiles or a reduced level for small scales. Pixels are rendered on
 * the worker pool, while textures are made and filled afterwards on the calling thread. paint and
 * opaque_at choose between the two sets by scale, so they need the scale the last update was
 * given.
 */
#include "app/editor/tiles.hpp"

// Must come before both GL headers: glext.h declares functions such as glBlendFuncSeparate only
// when this is defined, and gl.h may include glext.h itself.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "app/util.hpp"
#include "base/pool.hpp"
#include "core/geom.hpp"

namespace vantelorix::tiles {

namespace {

// Undoes the cast at the end of make_texture: a TextureId here is the GL texture name widened to
// pointer size, not an address to follow.
GLuint gl_name(TextureId id) {
  return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
}

// The tiles hold premultiplied pixels; the rest of the painter's list is straight alpha.
void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
  // The colour was multiplied by alpha already, so its source factor is one. Half-transparent
  // white is stored as 128; GL_SRC_ALPHA would halve it again to about 64 and darken soft edges.
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
// Puts the blending back for the commands that follow the tiles in the same list; paint_tiles adds
// it after the last tile when it has switched to premultiplied blending.
void straight_blend(const ImDrawList*, const ImDrawCmd*) {
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Clearing the vector destroys each TileTexture, which releases its texture. Width, height,
// columns and the reduced level stay as they were, so callers set the sizes themselves.
void release_all(TileCache& cache) {
  cache.tiles.clear();
  cache.pending.clear();
}

// The length of tile `index` along an axis: full tiles give `span`, the last one what is left.
// With size 2500 and span 1024, index 2 gives 2500 - 2048 = 452. The tile must start inside the
// size, or the unsigned subtraction wraps.
std::uint32_t span_of(std::uint32_t size, std::uint32_t index, std::uint32_t span = kTileSize) {
  return std::min(size - index * span, span);
}

// Tile (c, r) as a rectangle in pixels of the whole picture, cut at its right and bottom edges.
vx_core::PixelRect tile_window(std::uint32_t width, std::uint32_t height, std::uint32_t c,
                               std::uint32_t r, std::uint32_t span = kTileSize) {
  return {static_cast<std::int32_t>(c * span), static_cast<std::int32_t>(r * span),
          span_of(width, c, span), span_of(height, r, span)};
}

// Whether every alpha byte (the fourth of each pixel) is 255.
bool all_opaque(std::span<const std::uint8_t> bytes) {
  // ANDing keeps 255 only while every value has all its bits set, so one lower alpha is enough to
  // change the result. No bytes at all count as opaque.
  std::uint8_t alpha = 255;
  for (std::size_t i = 3; i < bytes.size(); i += 4) alpha &= bytes[i];
  return alpha == 255;
}

// Renders every tile of the whole document that meets `visible` (all without it) on the worker
// pool, each straight into a pixmap of its own size, and makes its texture; the others are left
// unmade. The tiles go a batch at a time, as many as the pool has threads, so that the pixels
// waiting for upload never reach a copy of the whole image.
vx::Result<std::vector<TileTexture>> render_tiles(const TileCache& cache, TextureStore& store,
                                                  const vx_core::Document& doc,
                                                  const vx_core::render::RenderOptions& options,
                                                  std::uint32_t columns, std::uint32_t rows,
                                                  std::optional<vx_core::PixelRect> visible,
                                                  bool& opaque) {
  const std::uint32_t width = doc.base.width(), height = doc.base.height();
  // `i` is the row-major tile index, so the column is the remainder and the row the quotient by
  // `columns`.
  const auto seen = [&](std::size_t i) {
    const vx_core::PixelRect tile =
        tile_window(width, height, static_cast<std::uint32_t>(i % columns),
                    static_cast<std::uint32_t>(i / columns));
    if (!visible) return true;
    const auto overlap = [](std::int64_t a, std::int64_t a_len, std::int64_t b,
                            std::int64_t b_len) {
      // The ranges are half open, so tiles that merely touch the visible area do not count, and a
      // visible area of no size meets no tile. The sums are 64-bit so that an origin plus a length
      // cannot overflow.
      return std::max(a, b) < std::min(a + a_len, b + b_len);
    };
    return overlap(tile.x, tile.w, visible->x, visible->w) &&
           overlap(tile.y, tile.h, visible->y, visible->h);
  };
  const std::size_t count = std::size_t{columns} * rows;
  // At least one, or the loop below would not advance if the pool reported no threads.
  const std::size_t batch = std::max<std::size_t>(1, vx::pool::threads());
  std::vector<TileTexture> out;
  out.reserve(count);
  std::vector<std::optional<vx::Result<vx_core::Pixmap>>> rendered;
  // One char per tile rather than vector<bool>, whose packed bits would make workers writing
  // neighbouring entries race on the same byte.
  std::vector<char> covered;
  opaque = true;
  for (std::size_t first = 0; first < count; first += batch) {
    const std::size_t n = std::min(batch, count - first);
    // Clears the last batch's results. A slot still empty after the parallel loop marks a tile
    // that was not in view.
    rendered.assign(n, std::nullopt);
    covered.assign(n, 0);
    vx::pool::parallel_for(0, n, 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t k = lo; k < hi; ++k) {
        const std::size_t i = first + k;
        if (!seen(i)) continue;
        const auto c = static_cast<std::uint32_t>(i % columns);
        const auto r = static_cast<std::uint32_t>(i / columns);
        rendered[k].emplace(vx_core::render::render_region(doc, tile_window(width, height, c, r),
                                                           doc.objects.size(), options));
        // The alpha check runs on the worker too; a failed render counts as not covered and is
        // reported below.
        covered[k] = *rendered[k] && all_opaque((*rendered[k])->data());
      }
    });
    // Uploads run here in index order, after the workers are done, because a GL context is current
    // on one thread at a time.
    for (std::size_t k = 0; k < n; ++k) {
      if (!rendered[k]) {
        // An empty entry holds the place, so that tile (c, r) stays at index r * columns + c.
        // update_tiles makes it once it comes into view.
        out.emplace_back();
        continue;
      }
      // Returning destroys `out`, which releases the textures made so far; the cache has not been
      // touched yet.
      if (!*rendered[k]) return vx::fail(std::move(rendered[k]->error()));
      // Tiles left unmade have no say in this; update_tiles checks their pixels when it makes
      // them.
      opaque = opaque && covered[k] != 0;
      const std::size_t i = first + k;
      const auto c = static_cast<std::uint32_t>(i % columns);
      const auto r = static_cast<std::uint32_t>(i / columns);
      out.emplace_back(store, store.create(tile_name(cache, c, r), **rendered[k]));
      // Frees the pixels as soon as they are uploaded instead of at the end of the batch.
      rendered[k].reset();
    }
  }
  return out;
}

// A rectangle as its edges, wide enough that no sum overflows.
struct Box {
  // The right and bottom edges are exclusive, and the default box is empty. A PixelRect pairs a
  // 32-bit signed origin with a 32-bit unsigned size, so their sum needs the wider type.
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
Box box_of(vx_core::PixelRect r) {
  return {r.x, r.y, std::int64_t{r.x} + r.w, std::int64_t{r.y} + r.h};
}
// Boxes that do not overlap give one whose edges are crossed, which empty() reports. Test that
// before rect_of.
Box meet(Box a, Box b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
// The smallest box around both. An empty box is not ignored: joining with {0, 0, 0, 0} would
// stretch the result to the origin, so callers join boxes that have an area.
Box join(Box a, Box b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
// Needs x0 <= x1 and y0 <= y1, since a negative length would wrap to a huge unsigned one, and
// edges that fit PixelRect's 32-bit fields.
vx_core::PixelRect rect_of(Box b) {
  return {static_cast<std::int32_t>(b.x0), static_cast<std::int32_t>(b.y0),
          static_cast<std::uint32_t>(b.x1 - b.x0), static_cast<std::uint32_t>(b.y1 - b.y0)};
}

// Adds `changed` (image pixels, inside the image) to the tiles' pending parts, then renders and
// uploads the pending part of every tile that meets `visible` (every tile without it). Each tile
// renders its own part, on the worker pool when there are several, and the uploads follow in
// row-major order. A failed render keeps every part pending and touches no texture.
vx::Status update_tiles(TileCache& cache, TextureStore& store, const vx_core::Document& doc,
                        const vx_core::render::RenderOptions& options, Box changed,
                        std::optional<vx_core::PixelRect> visible) {
  // One slot per tile. The list is empty after release_all, and growing it adds empty slots while
  // keeping parts that earlier calls left pending.
  cache.pending.resize(cache.tiles.size());
  struct Job {
    std::size_t index;
    Box part;
  };
  std::vector<Job> jobs;
  const std::uint32_t rows = cache.rows();
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cache.columns; ++c) {
      const std::size_t index = std::size_t{r} * cache.columns + c;
      if (index >= cache.tiles.size()) continue;
      const Box tile = box_of(tile_window(cache.width, cache.height, c, r));
      std::optional<vx_core::PixelRect>& pending = cache.pending[index];
      // The part of the change that falls in this tile, which is recorded even for tiles out of
      // view. Successive parts grow into one box: columns 10 to 20 and later 40 to 50 leave 10 to
      // 50 pending.
      const Box hit = meet(changed, tile);
      if (!hit.empty()) pending = rect_of(pending ? join(box_of(*pending), hit) : hit);
      const bool made = cache.tiles[index].made();
      // A made tile with nothing pending is up to date, and one out of view waits with its part
      // recorded. An unmade tile in view goes on even without a change.
      if ((made && !pending) || (visible && meet(box_of(*visible), tile).empty())) continue;
      // A tile without a texture has nothing to patch, so it is rendered whole whatever part is
      // pending.
      jobs.push_back({index, made ? box_of(*pending) : tile});
    }
  }
  // One slot per job, so that workers write to separate elements and need no lock.
  std::vector<std::optional<vx::Result<vx_core::Pixmap>>> rendered(jobs.size());
  const auto render = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i)
      rendered[i].emplace(
          vx_core::render::render_region(doc, rect_of(jobs[i].part), doc.objects.size(), options));
  };
  // A single job, the usual case for a small edit, is rendered on this thread.
  if (jobs.size() > 1) {
    vx::pool::parallel_for(0, jobs.size(), 1, render);
  } else {
    render(0, jobs.size());
  }
  // All results are checked before the first upload; otherwise a failure halfway would leave some
  // tiles new and others old.
  for (auto& one : rendered) {
    if (!*one) return vx::fail(std::move(one->error()).add_context("drawing the changed area"));
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::size_t index = jobs[i].index;
    const auto c = static_cast<std::int64_t>(index % cache.columns);
    const auto r = static_cast<std::int64_t>(index / cache.columns);
    if (!cache.tiles[index].made()) {
      cache.tiles[index] = TileTexture(
          store, store.create(
                     tile_name(cache, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)),
                     **rendered[i]));
    } else {
      // The part is in image pixels and the texture counts from its tile's corner. With 1024-pixel
      // tiles, a part starting at x 1100 in column 1 goes to texel 1100 - 1024 = 76.
      store.update(cache.tiles[index].id(),
                   static_cast<std::uint32_t>(jobs[i].part.x0 - c * kTileSize),
                   static_cast<std::uint32_t>(jobs[i].part.y0 - r * kTileSize), **rendered[i]);
    }
    // Cleared once the texture holds the pixels, and not earlier, so that the part is not
    // forgotten if rendering fails.
    cache.pending[index].reset();
    // This can turn the flag off but not on again: the rest of the tiles are not looked at here.
    // It is worked out afresh when the tiles are made anew.
    cache.opaque = cache.opaque && all_opaque((*rendered[i])->data());
  }
  return {};
}

// `region` of the document (its edges multiples of `factor` or the image's) at 1/factor of its
// size in straight RGBA: each pixel the mean of the premultiplied pixels of its block that lie
// in the image. Bands of rows render and reduce on the worker pool, so that no full-size copy of
// the region is made.
vx::Result<vx_core::RgbaImage> render_reduced(const vx_core::Document& doc,
                                              const vx_core::render::RenderOptions& options,
                                              Box region, std::uint32_t factor) {
  const auto width = static_cast<std::uint32_t>(region.x1 - region.x0);
  const auto height = static_cast<std::uint32_t>(region.y1 - region.y0);
  // Rounded up so that a partial last block gets a pixel of its own: a width of 1001 at factor 4
  // gives 251, the last covering a single column.
  const std::uint32_t out_w = (width + factor - 1) / factor;
  const std::uint32_t out_h = (height + factor - 1) / factor;
  vx_core::RgbaImage out = vx_core::RgbaImage::for_overwrite(out_w, out_h);
  // The picture's bytes are not set at creation, so every pixel must be written below. A region of
  // no size ends here as well.
  if (out.empty()) return vx::fail("no room for a {}×{} reduced picture", out_w, out_h);
  // About 64 full-size rows a band, whole blocks each.
  const std::uint32_t band_rows = std::max<std::uint32_t>(1, 64 / factor);
  // Bands are counted in output rows. At factor 4 a band is 16 output rows, or 64 source rows; 100
  // output rows then make 7 bands, the last of 4 rows.
  const std::size_t bands = (out_h + band_rows - 1) / band_rows;
  // One slot per band lets workers report failures without sharing anything.
  std::vector<std::optional<vx::Error>> failed(bands);
  vx::pool::parallel_for(0, bands, 1, [&](std::size_t lo, std::size_t hi) {
    // Four channel totals per output pixel, reused for each row of blocks this worker reduces. 32
    // bits suffice up to factor 64: 64 × 64 × 255 = 1044480, and even that times 255 in `straight`
    // stays below 2^32.
    std::vector<std::uint32_t> sums(std::size_t{out_w} * 4);
    for (std::size_t b = lo; b < hi; ++b) {
      const auto first = static_cast<std::uint32_t>(b * band_rows);
      const std::uint32_t rows = std::min(band_rows, out_h - first);
      const std::uint32_t y0 = first * factor;
      // The last band may end inside a block, so it stops at the region's edge.
      const std::uint32_t y1 = std::min(height, (first + rows) * factor);
      auto band = vx_core::render::render_region(
          doc,
          {static_cast<std::int32_t>(region.x0), static_cast<std::int32_t>(region.y0 + y0), width,
           y1 - y0},
          doc.objects.size(), options);
      if (!band) {
        failed[b] = std::move(band.error());
        continue;
      }
      for (std::uint32_t oy = 0; oy < rows; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const std::uint32_t sy0 = oy * factor;
        const std::uint32_t sy1 = std::min(y1 - y0, sy0 + factor);
        // Source rows are read in memory order, each pixel added to its block's total, instead of
        // gathering one block at a time.
        for (std::uint32_t sy = sy0; sy < sy1; ++sy) {
          const std::uint8_t* src = band->row(sy).data();
          for (std::uint32_t ox = 0; ox < out_w; ++ox) {
            std::uint32_t* sum = &sums[std::size_t{ox} * 4];
            const std::uint32_t x1 = std::min(width, (ox + 1) * factor);
            for (std::uint32_t x = ox * factor; x < x1; ++x) {
              const std::uint8_t* p = src + std::size_t{x} * 4;
              sum[0] += p[0];
              sum[1] += p[1];
              sum[2] += p[2];
              sum[3] += p[3];
            }
          }
        }
        // Source bytes are B, G, R, A premultiplied; these are R, G, B, A straight.
        std::uint8_t* dst = out.row(first + oy).data();
        const std::uint32_t block_h = sy1 - sy0;
        for (std::uint32_t ox = 0; ox < out_w; ++ox) {
          const std::uint32_t* sum = &sums[std::size_t{ox} * 4];
          // The block's source pixels that exist. At width 1001 and factor 4, output pixel 250
          // covers min(1001, 1004) - 1000 = 1 column, so its mean is not thinned by pixels outside
          // the picture.
          const std::uint32_t n = (std::min(width, (ox + 1) * factor) - ox * factor) * block_h;
          const std::uint32_t a = sum[3];
          // Dividing the colour total by the alpha total cancels the pixel count and undoes the
          // premultiplication, rounding to nearest. One opaque red and one clear pixel total 255
          // and 255, giving red 255, with alpha (255 + 1) / 2 = 128: half transparent, not dark. A
          // fully clear block gives 0 instead of dividing by zero.
          const auto straight = [a](std::uint32_t c) {
            return a == 0 ? std::uint8_t{0}
                          : static_cast<std::uint8_t>(
                                std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
          };
          std::uint8_t* q = dst + std::size_t{ox} * 4;
          q[0] = straight(sum[2]);
          q[1] = straight(sum[1]);
          q[2] = straight(sum[0]);
          q[3] = static_cast<std::uint8_t>((a + n / 2) / n);
        }
      }
    }
  });
  // Looked at in band order, so the error reported is that of the topmost failed band, whichever
  // worker finished first.
  for (std::optional<vx::Error>& e : failed) {
    if (e) return vx::fail(std::move(*e));
  }
  return out;
}

// Level pixels a reduced tile shows. Its texture holds them and one pixel of each neighbour: the
// right and bottom ones just after them, the left and top ones in its last column and row, where
// the texture's repeat reaches them; so sampling across a tile's edge finds what lies beyond it.
constexpr std::uint32_t kReducedSpan = kTileSize - 2;

// The texture side for `span` shown pixels: two more for the neighbours, rounded up to a power of
// two. A span of 300 needs 302 and gets 512; the spare texels repeat the level's edge pixel.
std::uint32_t reduced_texels(std::uint32_t span) {
  return std::bit_ceil(span + 2);
}

// The level pixel that texel `t` of a `texels`-wide reduced tile starting at `first` holds, along
// an axis `size` level pixels long.
std::uint32_t reduced_source(std::uint32_t t, std::uint32_t first, std::uint32_t texels,
                             std::uint32_t size) {
  // The last texel stands for the pixel before the tile, the others count on from its start, and
  // both are clamped to the level. With first 0, texels 512 and size 300, texel 299 holds pixel
  // 299, texels 300 to 510 repeat 299, and texel 511 would be -1 and holds 0.
  const std::int64_t at = t + 1 == texels ? std::int64_t{first} - 1 : std::int64_t{first} + t;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(at, 0, std::int64_t{size} - 1));
}

// The runs of texels along one axis whose level pixels lie in [lo, hi).
std::vector<std::pair<std::uint32_t, std::uint32_t>> reduced_runs(std::uint32_t first,
                                                                  std::uint32_t texels,
                                                                  std::uint32_t size,
                                                                  std::int64_t lo,
                                                                  std::int64_t hi) {
  // The texel for the left or top neighbour lies at the far end, so one range of pixels can give
  // two runs. With first 1022, texels 1024, size 3000 and pixels [1020, 1025), texels 0 to 2 make
  // one run and texel 1023, which holds pixel 1021, the other.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (std::uint32_t t = 0; t < texels; ++t) {
    const std::int64_t at = reduced_source(t, first, texels, size);
    if (at < lo || at >= hi) continue;
    if (!runs.empty() && runs.back().second == t)
      runs.back().second = t + 1;
    else
      runs.emplace_back(t, t + 1);
  }
  return runs;
}

// Texels [x0, x1) × [y0, y1) of reduced tile (c, r) from `pixels`, the level's pixels in `part`.
vx_core::RgbaImage reduced_texels_of(const ReducedLevel& level, const vx_core::RgbaImage& pixels,
                                     Box part, std::uint32_t c, std::uint32_t r,
                                     std::pair<std::uint32_t, std::uint32_t> xs,
                                     std::pair<std::uint32_t, std::uint32_t> ys) {
  // `part` must cover every level pixel the wanted texels map to, as nothing below checks it. The
  // runs from reduced_runs, taken with the same `part`, meet this.
  const vx_core::PixelRect window = tile_window(level.width, level.height, c, r, kReducedSpan);
  const std::uint32_t tw = reduced_texels(window.w), th = reduced_texels(window.h);
  vx_core::RgbaImage out =
      vx_core::RgbaImage::for_overwrite(xs.second - xs.first, ys.second - ys.first);
  for (std::uint32_t ty = ys.first; ty < ys.second; ++ty) {
    const std::uint32_t sy =
        reduced_source(ty, static_cast<std::uint32_t>(window.y), th, level.height);
    // `pixels` starts at the part's corner, so level coordinates are shifted by it before
    // indexing.
    const std::uint8_t* src = pixels.row(static_cast<std::uint32_t>(sy - part.y0)).data();
    std::uint8_t* dst = out.row(ty - ys.first).data();
    // Texels before the last follow their level pixels one for one up to the level's edge.
    const std::uint32_t direct =
        std::min({xs.second, tw - 1, level.width - static_cast<std::uint32_t>(window.x)});
    std::uint32_t tx = xs.first;
    // Copies that stretch in one go. It is skipped when the run starts past the level's edge or is
    // just the wrapped last texel.
    if (tx < direct) {
      std::memcpy(dst, src + static_cast<std::size_t>(window.x + tx - part.x0) * 4,
                  std::size_t{direct - tx} * 4);
      tx = direct;
    }
    // The remaining texels are clamped or wrapped, so each looks up its own source pixel.
    for (; tx < xs.second; ++tx) {
      const std::uint32_t sx =
          reduced_source(tx, static_cast<std::uint32_t>(window.x), tw, level.width);
      std::memcpy(dst + std::size_t{tx - xs.first} * 4,
                  src + static_cast<std::size_t>(sx - part.x0) * 4, 4);
    }
  }
  return out;
}

// Assigning an empty level destroys the old tiles, which releases their textures.
void drop_reduced(TileCache& cache) {
  cache.reduced = ReducedLevel{};
}

// Brings the reduced level for `factor` up to date with `dirty`: a rectangle re-renders the
// blocks it touches and uploads them into the tiles they meet; anything else makes the level
// anew.
vx::Status update_reduced(TileCache& cache, TextureStore& store, const vx_core::Document& doc,
                          const vx_core::render::RenderOptions& options,
                          const vx_core::DirtyRegion& dirty, std::uint32_t factor) {
  ReducedLevel& level = cache.reduced;
  const std::uint32_t width = doc.base.width(), height = doc.base.height();
  // The level can be patched only if it was made for this factor and this image size; otherwise
  // its blocks would not line up with the document's pixels.
  const bool current = level.factor == factor && level.source_width == width &&
                       level.source_height == height && !level.tiles.empty();
  const auto* rect = std::get_if<vx_core::PixelRect>(&dirty);
  if (current && std::holds_alternative<vx_core::DirtyClean>(dirty)) return {};
  if (current && rect != nullptr) {
    // Clipped to the image; a change wholly outside it alters no block.
    Box changed = meet(box_of(*rect), {0, 0, width, height});
    if (changed.empty()) return {};
    const std::int64_t f = factor;
    // Widened to whole blocks, because a block's mean needs all its pixels. At factor 4, columns 5
    // to 10 become 4 to 12. The far edge stops at the image, where the last block may be partial.
    changed = {changed.x0 / f * f, changed.y0 / f * f,
               std::min<std::int64_t>(width, (changed.x1 + f - 1) / f * f),
               std::min<std::int64_t>(height, (changed.y1 + f - 1) / f * f)};
    // The pixel beyond each side too: the neighbouring tiles hold it.
    const Box part{
        std::max<std::int64_t>(0, changed.x0 / f - 1),
        std::max<std::int64_t>(0, changed.y0 / f - 1),
        std::min<std::int64_t>(level.width, changed.x1 / f + 1 + (changed.x1 % f != 0)),
        std::min<std::int64_t>(level.height, changed.y1 / f + 1 + (changed.y1 % f != 0))};
    // `part` is in level pixels, so it is scaled back to document pixels to render. Columns 4 to
    // 12 at factor 4 are level pixels 1 to 3, with neighbours 0 to 4, hence source columns 0 to
    // 16. When the far edge is not a multiple of the factor, the partial block adds one more pixel
    // to `part`.
    const vx_core::RgbaImage pixels =
        VX_TRY(render_reduced(doc, options,
                              {part.x0 * f, part.y0 * f, std::min<std::int64_t>(width, part.x1 * f),
                               std::min<std::int64_t>(height, part.y1 * f)},
                              factor));
    const std::uint32_t rows = (level.height + kReducedSpan - 1) / kReducedSpan;
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < level.columns; ++c) {
        const std::size_t index = std::size_t{r} * level.columns + c;
        if (index >= level.tiles.size()) continue;
        const vx_core::PixelRect window =
            tile_window(level.width, level.height, c, r, kReducedSpan);
        // A tile the part does not reach gets no runs on at least one axis, so the loops below
        // upload nothing for it.
        const auto xs = reduced_runs(static_cast<std::uint32_t>(window.x), reduced_texels(window.w),
                                     level.width, part.x0, part.x1);
        const auto ys = reduced_runs(static_cast<std::uint32_t>(window.y), reduced_texels(window.h),
                                     level.height, part.y0, part.y1);
        // Each pair of runs is one rectangle of the texture. A change around a tile's corner can
        // give two runs on both axes and so four uploads.
        for (const auto& y : ys) {
          for (const auto& x : xs) {
            store.update_smooth(level.tiles[index].id(), x.first, y.first,
                                reduced_texels_of(level, pixels, part, c, r, x, y));
          }
        }
      }
    }
    // As in update_tiles, a patch can turn this off but not on; making the level anew works it out
    // again.
    level.opaque = level.opaque && all_opaque(pixels.bytes());
    return {};
  }
  const vx_core::RgbaImage pixels =
      VX_TRY(render_reduced(doc, options, {0, 0, width, height}, factor));
  // Built aside and moved into the cache when complete, so the cache does not hold a half-made
  // level.
  ReducedLevel made;
  made.factor = factor;
  made.source_width = width;
  made.source_height = height;
  made.width = pixels.width();
  made.height = pixels.height();
  made.columns = (made.width + kReducedSpan - 1) / kReducedSpan;
  made.opaque = all_opaque(pixels.bytes());
  const Box whole{0, 0, made.width, made.height};
  const std::uint32_t rows = (made.height + kReducedSpan - 1) / kReducedSpan;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < made.columns; ++c) {
      const vx_core::PixelRect window = tile_window(made.width, made.height, c, r, kReducedSpan);
      // The "r" and the factor in the name keep these apart from full-size tiles with the same
      // prefix, column and row. Tiles are added in row-major order, as the patching above and
      // paint_tiles index them.
      made.tiles.emplace_back(
          store, store.create_smooth(
                     fmt::format("{}-r{}-{}-{}", cache.prefix, factor, c, r),
                     reduced_texels_of(made, pixels, whole, c, r, {0, reduced_texels(window.w)},
                                       {0, reduced_texels(window.h)})));
    }
  }
  level = std::move(made);
  return {};
}

bool listed(std::span<const std::uint64_t> ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// can_lift refuses these objects: make_layer draws on a pixmap that holds none of the picture
// beneath, so what they take from it would be missing.
bool draws_from_below(const vx_core::Object& o) {
  return std::holds_alternative<vx_core::SpotlightObj>(o.kind) ||
         vx_core::render::backdrop_rect(o).has_value();
}

// The visual bounds of the objects of `ids` as whole pixels; empty when none is there.
vx_core::PixelRect area_of(const vx_core::Document& doc, std::span<const std::uint64_t> ids) {
  // Ids the document no longer has are skipped. Bounds go through to_pixel_rect first, since the
  // dirty region is kept in pixels.
  vx_core::PixelRect area{0, 0, 0, 0};
  for (const std::uint64_t id : ids) {
    if (const vx_core::Object* o = doc.find_object(id))
      area = vx_core::join_pixel_rects(area, vx_core::geom::to_pixel_rect(o->visual_bounds()));
  }
  return area;
}

// Adds `area` to the document's dirty region without counting as a change of the document.
void add_dirty(vx_core::Document& doc, vx_core::PixelRect area) {
  // DirtyAll covers every area already, and narrowing it to a rectangle would lose changes. An
  // empty area must not turn a clean document into a dirty one.
  if (std::holds_alternative<vx_core::DirtyAll>(doc.dirty) || area.w == 0 || area.h == 0) return;
  if (const auto* rect = std::get_if<vx_core::PixelRect>(&doc.dirty))
    area = vx_core::join_pixel_rects(*rect, area);
  doc.dirty = area;
}

// `options` is a copy, so the caller's own list of excluded objects stays as it was.
vx_core::render::RenderOptions leaving_out(vx_core::render::RenderOptions options,
                                           const MovingLayer& layer) {
  options.exclude.insert(options.exclude.end(), layer.ids.begin(), layer.ids.end());
  return options;
}

// The unlocked objects of `moving` drawn alone over their area, which is kept within a tile's
// size around the image: a part farther out shows once the drag ends.
vx::Result<MovingLayer> make_layer(TextureStore& store, const vx_core::Document& doc,
                                   std::span<const std::uint64_t> moving) {
  // At least one listed, unlocked object must exist, because ids.front() is read below;
  // update_frame makes sure of it by asking can_lift first. The ids are kept in document order,
  // not in the order of `moving`.
  MovingLayer layer;
  for (const vx_core::Object& o : doc.objects) {
    if (listed(moving, o.id) && !o.locked) layer.ids.push_back(o.id);
  }
  const Box reach{-std::int64_t{kTileSize}, -std::int64_t{kTileSize},
                  std::int64_t{doc.base.width()} + kTileSize,
                  std::int64_t{doc.base.height()} + kTileSize};
  Box area = meet(box_of(area_of(doc, layer.ids)), reach);
  // With nothing in reach the layer still gets one pixel, so that the pixmap and its tile have a
  // size.
  if (area.empty()) area = {0, 0, 1, 1};
  layer.area = rect_of(area);
  // The first object's bounds at lifting time. layer_position measures the drag against them,
  // while the two counts let update_frame notice an edit that was not a move.
  layer.anchor = doc.find_object(layer.ids.front())->visual_bounds();
  layer.object_count = doc.objects.size();
  layer.undo_count = doc.undo_steps.size();
  vx_core::Pixmap pixels = VX_TRY(vx_core::Pixmap::create(layer.area.w, layer.area.h));
  // Drawn in document order, so that lifted objects overlap one another as they do in the
  // document.
  for (std::size_t i = 0; i < doc.objects.size(); ++i) {
    const vx_core::Object& o = doc.objects[i];
    if (o.hidden || !listed(layer.ids, o.id)) continue;
    vx_core::render::draw_object_composited(pixels, layer.area.x, layer.area.y, o, std::nullopt,
                                            static_cast<std::uint32_t>(i));
  }
  rebuild(layer.tiles, store, pixels);
  return layer;
}
}  // namespace

// Lets go of its own texture before taking the other's. A null store_ is what marks an object as
// owning nothing, so `other` releases nothing later. Without the self check, moving onto itself
// would release the texture it goes on holding.
TileTexture& TileTexture::operator=(TileTexture&& other) noexcept {
  if (this != &other) {
    if (store_ != nullptr) store_->release(id_);
    store_ = std::exchange(other.store_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

// Calls back into the store, so the store must outlive every texture made from it.
TileTexture::~TileTexture() {
  if (store_ != nullptr) store_->release(id_);
}

namespace {

// A new texture of `pixels` (bytes in `order`) with these filters and edge mode; mipmaps when
// the filter uses them.
TextureId make_texture(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                       GLenum order, GLint magnify, GLint minify, GLint edges) {
  // The new texture is left bound to GL_TEXTURE_2D on return.
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnify);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minify);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, edges);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, edges);
  // Pixel-store settings belong to the whole context, so other drawing code may have changed them.
  // A row length of 0 means rows follow one another without gaps, and four-byte pixels fit the
  // alignment of 4.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, order, GL_UNSIGNED_BYTE, pixels);
  // With this filter a texture lacking its smaller levels is incomplete and would not be sampled
  // properly.
  if (minify == GL_LINEAR_MIPMAP_LINEAR) glGenerateMipmap(GL_TEXTURE_2D);
  return reinterpret_cast<TextureId>(static_cast<std::uintptr_t>(name));
}

// Replaces the texels at (x, y) of `texture`, which stays bound, with `pixels` (bytes in `order`).
void replace_texels(TextureId texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                    std::uint32_t height, const std::uint8_t* pixels, GLenum order) {
  glBindTexture(GL_TEXTURE_2D, gl_name(texture));
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                  static_cast<GLsizei>(width), static_cast<GLsizei>(height), order,
                  GL_UNSIGNED_BYTE, pixels);
}

}  // namespace

// A pixmap's bytes are B, G, R, A: read as BGRA the texture holds premultiplied RGBA.
TextureId GlTextureStore::create(std::string_view, const vx_core::Pixmap& pixels) {
  // Nearest sampling keeps pixels crisp when zoomed in, and mipmaps smooth the picture when it is
  // shrunk. Clamping stops a tile's edge from blending with its opposite side.
  return make_texture(pixels.width(), pixels.height(), pixels.data().data(), GL_BGRA, GL_NEAREST,
                      GL_LINEAR_MIPMAP_LINEAR, GL_CLAMP_TO_EDGE);
}

TextureId GlTextureStore::create_smooth(std::string_view, const vx_core::RgbaImage& pixels) {
  // Straight RGBA for the reduced level. GL_REPEAT is essential: sampling past the left or top
  // edge wraps to the last column or row, where reduced_source put the neighbour's pixels.
  return make_texture(pixels.width(), pixels.height(), pixels.bytes().data(), GL_RGBA, GL_LINEAR,
                      GL_LINEAR, GL_REPEAT);
}

TextureId GlTextureStore::create_pattern(const vx_core::Pixmap& pixels) {
  // Repeats, so that one small texture can fill a larger area through coordinates beyond 1, with
  // hard pixel edges at any size.
  return make_texture(pixels.width(), pixels.height(), pixels.data().data(), GL_BGRA, GL_NEAREST,
                      GL_NEAREST, GL_REPEAT);
}

void GlTextureStore::update(TextureId texture, std::uint32_t x, std::uint32_t y,
                            const vx_core::Pixmap& pixels) {
  replace_texels(texture, x, y, pixels.width(), pixels.height(), pixels.data().data(), GL_BGRA);
  // replace_texels writes the full-size level alone; the smaller ones would keep the old picture
  // when drawn shrunk. It works on the texture that call left bound.
  glGenerateMipmap(GL_TEXTURE_2D);
}

void GlTextureStore::update_smooth(TextureId texture, std::uint32_t x, std::uint32_t y,
                                   const vx_core::RgbaImage& pixels) {
  // No mipmaps to refresh, since create_smooth uses a filter without them.
  replace_texels(texture, x, y, pixels.width(), pixels.height(), pixels.bytes().data(), GL_RGBA);
}

void GlTextureStore::release(TextureId texture) {
  const GLuint name = gl_name(texture);
  glDeleteTextures(1, &name);
}

TileCache TileCache::named(std::string_view kind) {
  TileCache cache;
  // The random part keeps the tile names of two caches of the same kind apart.
  cache.prefix = fmt::format("{}-{}", kind, util::hyphenated_uuid());
  return cache;
}

std::string tile_name(const TileCache& cache, std::uint32_t column, std::uint32_t row) {
  return fmt::format("{}-{}-{}", cache.prefix, column, row);
}

// `window` and the origin share one coordinate system, with the source's top-left pixel at the
// origin. Pixels of the window outside the source are left as Pixmap::create made them.
vx_core::Pixmap copy_tile_pixels(const vx_core::Pixmap& source, vx_core::PixelRect window,
                                 std::int32_t origin_x, std::int32_t origin_y) {
  // A tile window is at most 1024 a side, far inside the pixmap limits.
  vx_core::Pixmap out = vx_core::Pixmap::create(window.w, window.h).value();
  const std::int64_t sx0 = std::int64_t{window.x} - origin_x;
  const std::int64_t sy0 = std::int64_t{window.y} - origin_y;
  // Columns of the window that the source covers.
  const std::int64_t c0 = std::max<std::int64_t>(0, -sx0);
  const std::int64_t c1 = std::min<std::int64_t>(window.w, std::int64_t{source.width()} - sx0);
  // Also keeps the length given to memcpy from going negative when the two do not overlap.
  if (c1 <= c0) return out;
  for (std::uint32_t row = 0; row < window.h; ++row) {
    const std::int64_t sy = sy0 + row;
    if (sy < 0 || sy >= source.height()) continue;
    const auto src = source.row(static_cast<std::uint32_t>(sy));
    const auto dst = out.row(row);
    std::memcpy(dst.data() + c0 * 4, src.data() + (sx0 + c0) * 4,
                static_cast<std::size_t>(c1 - c0) * 4);
  }
  return out;
}

// Makes every tile at once from a finished picture, unlike update_dirty, which leaves those out of
// view for later. Old textures go first, so the two sets do not exist together.
void rebuild(TileCache& cache, TextureStore& store, const vx_core::Pixmap& image) {
  release_all(cache);
  cache.width = image.width();
  cache.height = image.height();
  cache.columns = (cache.width + kTileSize - 1) / kTileSize;
  cache.opaque = true;
  const std::uint32_t rows = cache.rows();
  cache.tiles.reserve(std::size_t{rows} * cache.columns);
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cache.columns; ++c) {
      const vx_core::PixelRect window{static_cast<std::int32_t>(c * kTileSize),
                                      static_cast<std::int32_t>(r * kTileSize),
                                      span_of(cache.width, c), span_of(cache.height, r)};
      const vx_core::Pixmap pixels = copy_tile_pixels(image, window, 0, 0);
      cache.opaque = cache.opaque && all_opaque(pixels.data());
      cache.tiles.emplace_back(store, store.create(tile_name(cache, c, r), pixels));
    }
  }
}

std::uint32_t reduction_for(float scale) {
  // Doubles while the reduced picture would still be drawn no larger than its own pixels, up to
  // 64. Scale 0.3 passes at 2 (0.6) and stops before 4 (1.2), giving 2; scale 0.25 gives 4;
  // anything above 0.5 stays at 1.
  std::uint32_t factor = 1;
  while (factor < 64 && scale * static_cast<float>(factor * 2) <= 1.0f) factor *= 2;
  return factor;
}

vx::Status update_dirty(TileCache& cache, TextureStore& store, vx_core::Document& doc,
                        const vx_core::render::RenderOptions& options,
                        std::optional<vx_core::PixelRect> visible, float scale) {
  // Takes the region and marks the document clean in one step; from here on the change lives in
  // `dirty` and in the tiles' pending parts.
  const vx_core::DirtyRegion dirty = std::exchange(doc.dirty, vx_core::DirtyClean{});
  const std::uint32_t width = doc.base.width();
  const std::uint32_t height = doc.base.height();
  const bool current = cache.width == width && cache.height == height && !cache.tiles.empty();
  const auto* rect = std::get_if<vx_core::PixelRect>(&dirty);
  const bool clean = std::holds_alternative<vx_core::DirtyClean>(dirty);
  // Empty for a clean document as well as for DirtyAll, which is told apart below by `rect` being
  // null.
  const Box changed = rect != nullptr ? meet(box_of(*rect), {0, 0, width, height}) : Box{};
  // An image without pixels counts as full size, so that it reaches the branch below that empties
  // the cache.
  const std::uint32_t factor = width == 0 || height == 0 ? 1 : reduction_for(scale);
  if (factor > 1) {
    // The full-size tiles keep the change pending, or go when they would be made anew.
    if (current && (clean || rect != nullptr)) {
      // The zero-size visible area meets no tile, so this renders nothing and just records the
      // change for when the full-size tiles are shown again.
      VX_TRY_VOID(
          update_tiles(cache, store, doc, options, changed, vx_core::PixelRect{0, 0, 0, 0}));
    } else if (!cache.tiles.empty()) {
      release_all(cache);
      // Zero sizes make `current` false next time, so a return to full size draws the tiles anew.
      cache.width = cache.height = cache.columns = 0;
    }
    return update_reduced(cache, store, doc, options, dirty, factor);
  }
  // Full-size frames do not pass changes on to the reduced level, so a kept one would go stale.
  drop_reduced(cache);
  if (current && (clean || rect != nullptr))
    return update_tiles(cache, store, doc, options, changed, visible);
  if (width == 0 || height == 0) {
    release_all(cache);
    cache.width = width;
    cache.height = height;
    cache.columns = 0;
    return {};
  }
  const std::uint32_t columns = (width + kTileSize - 1) / kTileSize;
  const std::uint32_t rows = (height + kTileSize - 1) / kTileSize;
  bool opaque = false;
  // The new tiles are made before the old are released, so for a moment both sets exist.
  auto rendered = render_tiles(cache, store, doc, options, columns, rows, visible, opaque);
  if (!rendered) return vx::fail(std::move(rendered.error()).add_context("drawing the document"));
  release_all(cache);
  cache.width = width;
  cache.height = height;
  cache.columns = columns;
  // Tiles out of view are empty entries here. The pending list is empty too, and update_tiles
  // sizes it on its next run.
  cache.tiles = std::move(*rendered);
  cache.opaque = opaque;
  return {};
}

// Lifted objects leave the tiles for a separate picture, so no visible object may lie above them.
// With A, B, C from bottom to top, C alone or B and C can be lifted, but B alone cannot while C
// shows. A locked object counts as staying put even when listed, and hidden ones do not matter.
bool can_lift(const vx_core::Document& doc, std::span<const std::uint64_t> ids) {
  bool lifted = false;
  for (const vx_core::Object& o : doc.objects) {
    if (listed(ids, o.id) && !o.locked) {
      if (draws_from_below(o)) return false;
      lifted = true;
    } else if (lifted && !o.hidden) {
      return false;
    }
  }
  // False when no listed object is unlocked, which keeps make_layer from running with an empty
  // list.
  return lifted;
}

// Where the layer's top-left belongs now: its first area shifted by how far the first object has
// moved, taking the others to move along with it. With area x 100, anchor x 105.5 and the object
// now at 125.5, the layer goes to 120.
std::optional<vx_core::Point> layer_position(const MovingLayer& layer,
                                             const vx_core::Document& doc) {
  if (layer.ids.empty()) return std::nullopt;
  const vx_core::Object* first = doc.find_object(layer.ids.front());
  if (first == nullptr) return std::nullopt;
  const vx_core::Rect now = first->visual_bounds();
  return vx_core::Point{static_cast<float>(layer.area.x) + (now.x - layer.anchor.x),
                        static_cast<float>(layer.area.y) + (now.y - layer.anchor.y)};
}

vx::Status update_frame(TileCache& cache, std::optional<MovingLayer>& layer, TextureStore& store,
                        vx_core::Document& doc, std::span<const std::uint64_t> moving,
                        const vx_core::render::RenderOptions& options,
                        std::optional<vx_core::PixelRect> visible, float scale) {
  if (layer) {
    // A changed number of objects or undo steps, a fully dirty document or a missing first object
    // means more than a drag happened, so the layer's pixels can no longer be relied on.
    const bool only_moved = doc.objects.size() == layer->object_count &&
                            doc.undo_steps.size() == layer->undo_count &&
                            !std::holds_alternative<vx_core::DirtyAll>(doc.dirty) &&
                            layer_position(*layer, doc).has_value();
    if (!only_moved) {
      // The tiles were drawn without the lifted objects, so everything is redrawn with them back
      // in.
      doc.dirty = vx_core::DirtyAll{};
      layer.reset();
    } else if (moving.empty()) {
      // The drag is over. The tiles already lack the objects at their old place, so just the area
      // where they landed needs drawing.
      add_dirty(doc, area_of(doc, layer->ids));
      layer.reset();
    } else {
      // While dragging, the objects' moves do not alter the tiles, which leave them out, so the
      // dirty region is dropped. The call still makes tiles that scrolled into view.
      doc.dirty = vx_core::DirtyClean{};
      return update_dirty(cache, store, doc, leaving_out(options, *layer), visible, scale);
    }
  }
  // Nothing is lifted until something has changed, so merely holding objects without moving them
  // makes no layer.
  if (moving.empty() || std::holds_alternative<vx_core::DirtyClean>(doc.dirty) ||
      !can_lift(doc, moving))
    return update_dirty(cache, store, doc, options, visible, scale);
  auto made = make_layer(store, doc, moving);
  if (!made) {
    // Without a layer the frame is drawn the ordinary way, objects included, before the error is
    // passed on.
    VX_TRY_VOID(update_dirty(cache, store, doc, options, visible, scale));
    return vx::fail(std::move(made.error()).add_context("lifting the moved objects"));
  }
  // The area they covered before this frame's step is in the dirty region already.
  add_dirty(doc, area_of(doc, made->ids));
  // Redraws the area with the objects left out, since their pixels are still in the tiles. The
  // layer is handed over after this succeeds, so it is not set while the tiles still show the
  // objects.
  VX_TRY_VOID(update_dirty(cache, store, doc, leaving_out(options, *made), visible, scale));
  layer = std::move(*made);
  return {};
}

namespace {

// Adds the tiles of a `width` × `height` set, `span` pixels apart, that meet the clip rectangle,
// each of its pixels `step` points a side, none beyond `limit` (the image's edge, in points from
// the origin). A smooth tile's pixels fill the top-left of its texture.
void paint_tiles(const std::vector<TileTexture>& tiles, std::uint32_t width, std::uint32_t height,
                 std::uint32_t columns, std::uint32_t span, ImDrawList* painter, ImVec2 origin,
                 float step, ImVec2 limit, bool smooth) {
  // The clip rectangle is in the list's own coordinates, as `origin` is, so the corners compare
  // directly.
  const ImVec2 clip_min = painter->GetClipRectMin();
  const ImVec2 clip_max = painter->GetClipRectMax();
  bool blending = false;
  const std::uint32_t rows = (height + span - 1) / span;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const float y0 = origin.y + static_cast<float>(r * span) * step;
    // The last reduced pixel may reach past the image. At width 1001 and factor 4 the level's 251
    // pixels span 1004 source columns, and `limit` cuts the drawing back to 1001.
    const float y1 =
        origin.y +
        std::fmin(static_cast<float>(r * span + span_of(height, r, span)) * step, limit.y);
    if (y1 < clip_min.y || y0 > clip_max.y) continue;
    for (std::uint32_t c = 0; c < columns; ++c) {
      const std::size_t index = std::size_t{r} * columns + c;
      if (index >= tiles.size()) break;
      if (!tiles[index].made()) continue;
      const float x0 = origin.x + static_cast<float>(c * span) * step;
      const float x1 =
          origin.x +
          std::fmin(static_cast<float>(c * span + span_of(width, c, span)) * step, limit.x);
      if (x1 < clip_min.x || x0 > clip_max.x) continue;
      ImVec2 uv1{1, 1};
      if (smooth) {
        const auto tw = static_cast<float>(reduced_texels(span_of(width, c, span)));
        const auto th = static_cast<float>(reduced_texels(span_of(height, r, span)));
        // Covers just the shown part of the texture, after the cut at `limit`, so the picture is
        // trimmed and not squeezed. In the 1001-wide case above, one tile shows 1001 / 4 = 250.25
        // pixels of a 256-texel texture.
        uv1 = {(x1 - x0) / step / tw, (y1 - y0) / step / th};
      } else if (!blending) {
        // Added once, before the first full-size tile drawn, and not at all when none is in view.
        // Reduced tiles hold straight alpha and use the list's usual blending.
        painter->AddCallback(premultiplied_blend, nullptr);
        blending = true;
      }
      painter->AddImage(tiles[index].id(), {x0, y0}, {x1, y1}, {0, 0}, uv1, IM_COL32_WHITE);
    }
  }
  if (blending) painter->AddCallback(straight_blend, nullptr);
}

// The level's factor must be the one this scale asks for; one made for another zoom is passed over
// in favour of the full-size tiles.
bool shows_reduced(const TileCache& cache, float scale) {
  return cache.reduced.factor > 1 && !cache.reduced.tiles.empty() &&
         cache.reduced.factor == reduction_for(scale);
}

}  // namespace

void paint(const TileCache& cache, ImDrawList* painter, ImVec2 origin, float scale) {
  if (shows_reduced(cache, scale)) {
    const ReducedLevel& level = cache.reduced;
    // A level pixel stands for `factor` image pixels, so its step on screen is that much larger.
    // The limit comes from the source size, not the rounded-up level size.
    paint_tiles(level.tiles, level.width, level.height, level.columns, kReducedSpan, painter,
                origin, scale * static_cast<float>(level.factor),
                {static_cast<float>(level.source_width) * scale,
                 static_cast<float>(level.source_height) * scale},
                true);
    return;
  }
  paint_tiles(
      cache.tiles, cache.width, cache.height, cache.columns, kTileSize, painter, origin, scale,
      {static_cast<float>(cache.width) * scale, static_cast<float>(cache.height) * scale}, false);
}

// Answers for the set that paint would show at this scale. Tiles not made yet are not taken into
// account, but an empty cache is not opaque.
bool opaque_at(const TileCache& cache, float scale) {
  if (shows_reduced(cache, scale)) return cache.reduced.opaque;
  return cache.opaque && !cache.tiles.empty();
}

}  // namespace vantelorix::tiles
