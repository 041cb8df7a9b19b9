#pragma once
// The glyph outlines of a text layout: every distinct outline is kept once, and each use of it
// is a pen position on a line, so that a long text costs a few bytes per glyph instead of the
// points of all its outlines. Replaying them gives, point for point, the one path that holds
// every outline in layout order (quadratic segments become the same cubics that
// `render::Path` makes of them).

#include <cstdint>
#include <optional>
#include <vector>

#include "core/cairo.hpp"
#include "core/render/fonts.hpp"
#include "core/render/path.hpp"

namespace vx_core::text {

class GlyphPath {
 public:
  // Records one glyph outline, given in em units with y up, as pixels from the pen.
  class Recorder final : public fonts::OutlineSink {
   public:
    explicit Recorder(float size) : size_(size) {}
    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void quad_to(float cx, float cy, float x, float y) override;
    void cubic_to(float ax, float ay, float bx, float by, float x, float y) override;
    void close() override;

   private:
    friend class GlyphPath;
    void add(std::uint8_t op, std::initializer_list<float> em);
    float size_;
    std::vector<std::uint8_t> ops_;
    std::vector<float> coords_;  // x × size and y × size, y up
  };

  static constexpr std::uint32_t kNoShape = UINT32_MAX;

  // Keeps a recorded outline as a shape whose pen stands `drop` pixels below the baseline
  // (above it when negative); kNoShape for an outline without segments.
  std::uint32_t add_shape(const Recorder& outline, float drop);
  // The glyphs placed from now on sit on this baseline.
  void begin_line(float baseline);
  // Places a shape with its pen at `pen_x` on the current line.
  void place(std::uint32_t shape, float pen_x);

  bool empty() const { return xs_.empty(); }
  // The box of every point, control points included, as the one path would have it.
  std::optional<render::PathBounds> bounds() const { return bounds_; }
  // Roughly the bytes held.
  std::size_t footprint() const;

  // The one path of every placed outline.
  render::Path to_path() const;
  // Adds every placed outline to the context's current path.
  void replay(cairo::Context& cr) const;
  // Adds the outlines of the lines whose points reach device rows top .. bottom under `m`.
  void replay_rows(cairo::Context& cr, const cairo::Matrix& m, double top, double bottom) const;

 private:
  struct Shape {
    std::uint32_t first_op, op_count, first_coord;
    float drop;
  };
  struct Line {
    std::size_t end;  // one past its last placed glyph
    float baseline;
    std::optional<render::PathBounds> ink;
  };

  std::uint32_t shape_at(std::size_t i) const { return wide_ ? ids32_[i] : ids16_[i]; }
  template <typename Sink>
  void emit(std::uint32_t shape, float pen_x, float baseline, Sink& sink) const;
  template <typename Sink>
  void emit_lines(Sink& sink, const cairo::Matrix* m, double top, double bottom) const;

  std::vector<std::uint8_t> ops_;
  std::vector<float> coords_;
  std::vector<Shape> shapes_;
  // Each placed glyph is a pen x and a shape index, the index in 16 bits while the shapes
  // allow it: a glyph then costs six bytes.
  std::vector<float> xs_;
  std::vector<std::uint16_t> ids16_;
  std::vector<std::uint32_t> ids32_;
  bool wide_ = false;
  std::vector<Line> lines_;
  std::optional<render::PathBounds> bounds_;
};

}  // namespace vx_core::text
