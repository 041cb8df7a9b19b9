#pragma once
// The rendered document as GPU textures in 1024 × 1024-pixel tiles: a change re-renders and
// re-uploads only the tiles its dirty rectangle touches, and large images stay within texture
// size limits. The textures themselves live behind `TextureStore`, so that the cache's rules
// run without a GPU in tests.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/raster.hpp"
#include "core/render/render.hpp"

namespace vantelorix::tiles {

inline constexpr std::uint32_t kTileSize = 1024;

// A texture as the GUI toolkit's painter names it.
using TextureId = ImTextureID;

// Where tile textures are made. Pixels are premultiplied and in the pixmap's byte order;
// every texture magnifies by nearest neighbour, minifies linearly with mipmaps and clamps at
// its edges.
class TextureStore {
 public:
  virtual ~TextureStore() = default;
  virtual TextureId create(std::string_view name, const vx_core::Pixmap& pixels) = 0;
  // A texture of straight-alpha RGBA pixels that samples linearly both ways, without mipmaps,
  // and repeats at its edges: the state the painter's font texture has, so that drawing it needs
  // no renderer state of its own. Sizes are powers of two, as the font texture's.
  virtual TextureId create_smooth(std::string_view name, const vx_core::RgbaImage& pixels) = 0;
  // Replaces the texels of a smooth texture at (x, y) with `pixels`, which lie inside it.
  virtual void update_smooth(TextureId texture, std::uint32_t x, std::uint32_t y,
                             const vx_core::RgbaImage& pixels) = 0;
  // A small pattern that magnifies by nearest neighbour and repeats beyond its edges.
  virtual TextureId create_pattern(const vx_core::Pixmap& pixels) = 0;
  // Replaces the texels at (x, y) with `pixels`, which lie inside the texture.
  virtual void update(TextureId texture, std::uint32_t x, std::uint32_t y,
                      const vx_core::Pixmap& pixels) = 0;
  virtual void release(TextureId texture) = 0;
};

// The store of the running program: OpenGL textures on the current context.
class GlTextureStore final : public TextureStore {
 public:
  TextureId create(std::string_view name, const vx_core::Pixmap& pixels) override;
  TextureId create_smooth(std::string_view name, const vx_core::RgbaImage& pixels) override;
  void update_smooth(TextureId texture, std::uint32_t x, std::uint32_t y,
                     const vx_core::RgbaImage& pixels) override;
  TextureId create_pattern(const vx_core::Pixmap& pixels) override;
  void update(TextureId texture, std::uint32_t x, std::uint32_t y,
              const vx_core::Pixmap& pixels) override;
  void release(TextureId texture) override;
};

// One tile's texture, released through its store when dropped; none for a tile not made yet.
class TileTexture {
 public:
  TileTexture() : store_(nullptr), id_() {}
  TileTexture(TextureStore& store, TextureId id) : store_(&store), id_(id) {}
  TileTexture(TileTexture&& other) noexcept
      : store_(std::exchange(other.store_, nullptr)), id_(other.id_) {}
  TileTexture& operator=(TileTexture&& other) noexcept;
  TileTexture(const TileTexture&) = delete;
  TileTexture& operator=(const TileTexture&) = delete;
  ~TileTexture();

  TextureId id() const { return id_; }
  bool made() const { return store_ != nullptr; }
  TextureStore& store() const { return *store_; }

 private:
  TextureStore* store_;
  TextureId id_;
};

// The image at 1/factor of its size, for a view that shows it at half its size or less: tiles
// of their own (smooth textures, straight alpha, each the power of two that holds its part of the
// level and the pixel beyond each side), so that such a view uploads about a screenful instead
// of every full-size tile with its mipmaps.
struct ReducedLevel {
  std::uint32_t factor = 0;  // image pixels a side to one pixel of the level; 0 when there is none
  std::uint32_t source_width = 0, source_height = 0;  // of the image it was made from
  std::uint32_t width = 0, height = 0, columns = 0;   // of the level
  std::vector<TileTexture> tiles;                     // row-major
  bool opaque = false;                                // every pixel of it is
};

struct TileCache {
  std::vector<TileTexture> tiles;  // row-major
  std::string prefix;              // "doc-" or "fx-" and a UUID: texture names are prefix-c-r
  std::uint32_t width = 0;         // of the image the tiles were built from
  std::uint32_t height = 0;
  std::uint32_t columns = 0;
  // Per tile, the changed part (image pixels) not yet uploaded because the tile lay outside the
  // view when it changed; none when the texture is current.
  std::vector<std::optional<vx_core::PixelRect>> pending;
  bool opaque = false;  // every pixel of the tiles is, as far as the last uploads tell
  ReducedLevel reduced;

  // An empty cache whose textures are named "<kind>-<random UUID>-c-r".
  static TileCache named(std::string_view kind);
  std::uint32_t rows() const { return (height + kTileSize - 1) / kTileSize; }
};

// The name of tile (column, row): prefix, "-", column, "-", row.
std::string tile_name(const TileCache& cache, std::uint32_t column, std::uint32_t row);

// Frees every texture and builds all tiles anew from `image`.
void rebuild(TileCache& cache, TextureStore& store, const vx_core::Pixmap& image);

// How many image pixels a side one pixel of the level drawn at `scale` (points per image pixel)
// stands for: the largest power of two, up to 64, at which the level is not magnified; 1 for the
// full-size tiles.
std::uint32_t reduction_for(float scale);

// Brings the document cache up to date from the document's dirty state, which becomes clean:
// a dirty rectangle re-renders and uploads each touched tile's part of it; a new base size, an
// empty cache or everything dirty renders the whole document and rebuilds. With `visible` (image
// pixels) only tiles meeting it are rendered and uploaded; the others keep their changed part
// pending until an update finds them visible, so a drag far from the view costs nothing, and a
// rebuild makes their textures only then. At a `scale` that reduces the image, the reduced level
// is brought up to date instead and the full-size tiles wait (or, when they would be rebuilt, are
// dropped until a view needs them). A failed render leaves the tiles as they were and comes back
// as the error.
vx::Status update_dirty(TileCache& cache, TextureStore& store, vx_core::Document& doc,
                        const vx_core::render::RenderOptions& options,
                        std::optional<vx_core::PixelRect> visible = std::nullopt,
                        float scale = 1.0f);

// Objects being moved, drawn from tiles of their own that follow them over document tiles that
// leave them out, so that a frame of the drag renders and uploads nothing; on release they are
// drawn into the document tiles again.
struct MovingLayer {
  std::vector<std::uint64_t> ids;  // in list order
  TileCache tiles = TileCache::named("move");
  vx_core::PixelRect area;  // image pixels the layer's tiles covered when made
  vx_core::Rect anchor;     // the first object's bounds when made
  // The document's objects and undo steps when made: a change to either is more than the move.
  std::size_t object_count = 0;
  std::size_t undo_count = 0;
};

// Whether moving `ids` may go through a layer: at least one of them is there and unlocked, none
// of those draws from the pixels below it (blur, magnifier, spotlight), and every object above
// the lowest of them is one of them or hidden, so drawing them last shows the same picture.
bool can_lift(const vx_core::Document& doc, std::span<const std::uint64_t> ids);

// Brings the document tiles up to date for one frame. `moving` holds the objects a move drag
// holds (empty without one). While a drag moves objects that can be lifted, the first changed
// frame makes the layer and draws their area into the tiles without them; later frames drop the
// document's change (only the lifted objects moved) and render only tiles that come into view
// with parts pending. When the drag ends, or the document changes beyond the move, the layer is
// put down: the objects' area (everything, for another change) is marked dirty and drawn with
// them. Otherwise as `update_dirty`.
vx::Status update_frame(TileCache& cache, std::optional<MovingLayer>& layer, TextureStore& store,
                        vx_core::Document& doc, std::span<const std::uint64_t> moving,
                        const vx_core::render::RenderOptions& options,
                        std::optional<vx_core::PixelRect> visible = std::nullopt,
                        float scale = 1.0f);

// Where the layer's top-left pixel lies now, in image pixels: its area shifted as far as its
// first object moved; none when that object is gone.
std::optional<vx_core::Point> layer_position(const MovingLayer& layer,
                                             const vx_core::Document& doc);

// Adds the tiles that meet the draw list's clip rectangle, image pixel (x, y) at
// origin + (x, y) × scale: the reduced level's when it is the one for `scale`, else the full-size
// tiles with premultiplied blending.
void paint(const TileCache& cache, ImDrawList* painter, ImVec2 origin, float scale);

// Whether what `paint` draws at `scale` hides everything below it.
bool opaque_at(const TileCache& cache, float scale);

// A `window`-sized pixmap of `source`'s pixels, source pixel (window.x − origin_x,
// window.y − origin_y) at its top-left; what falls outside the source is transparent.
vx_core::Pixmap copy_tile_pixels(const vx_core::Pixmap& source, vx_core::PixelRect window,
                                 std::int32_t origin_x, std::int32_t origin_y);

}  // namespace vantelorix::tiles
