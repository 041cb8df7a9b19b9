#pragma once
// RAII wrappers of Cairo's C handles (surface, pattern, context) with guarded helpers.
//
// Cairo puts a context or pattern into a permanent error state when handed a singular matrix,
// a bad dash array or an error pattern, and its 24.8 fixed-point coordinates wrap silently
// far from the origin. Everything here checks its input first: non-finite values are dropped,
// path segments are projected onto a box around the surface in device space (each segment is
// split where it crosses the box's sides and every piece clamped, so what lies inside the box,
// the visible area with it, keeps its exact lines and fill), and a transform that is not
// invertible is refused
// and makes the drawing calls that follow no-ops until the matching restore().

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace vx_core::cairo {

// Cairo image surfaces hold at most this many pixels per side.
inline constexpr int kMaxSurfaceSide = 32767;
// Paths are projected onto the box this far outside a surface, well inside the fixed-point
// range even after strokes widen them.
inline constexpr double kDeviceMargin = 2097152.0;

// An affine map in Cairo's layout: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct Matrix {
  double xx = 1.0, yx = 0.0, xy = 0.0, yy = 1.0, x0 = 0.0, y0 = 0.0;

  static Matrix identity() { return {}; }
  static Matrix translation(double dx, double dy) { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }
  static Matrix scaling(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
  // With y pointing down a positive angle turns clockwise on screen.
  static Matrix rotation(double radians);

  // a * b applies b first, then a.
  friend Matrix operator*(const Matrix& a, const Matrix& b);
  std::array<double, 2> apply(double x, double y) const;
  bool finite() const;
  // Finite, with a determinant far enough from 0 that the inverse is finite too.
  bool invertible() const;
  std::optional<Matrix> inverse() const;

  friend bool operator==(const Matrix&, const Matrix&) = default;
};

// Edges of an axis-aligned box (x1 <= x2, y1 <= y2).
struct Extents {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  bool empty() const { return !(x2 > x1 && y2 > y1); }
  friend bool operator==(const Extents&, const Extents&) = default;
};

enum class Format { argb32, a8 };
enum class Filter { fast, good, best, nearest, bilinear };
enum class Extend { none, repeat, reflect, pad };
enum class FillRule { winding, even_odd };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class Antialias { normal, none, gray, fast, good, best };
enum class Operator {
  clear,
  source,
  over,
  in,
  out,
  atop,
  dest,
  dest_over,
  dest_in,
  dest_out,
  dest_atop,
  xor_,
  add,
  saturate,
  multiply,
  screen,
  overlay,
  darken,
  lighten,
  color_dodge,
  color_burn,
  hard_light,
  soft_light,
  difference,
  exclusion,
  hsl_hue,
  hsl_saturation,
  hsl_color,
  hsl_luminosity,
};

// An image surface: owned memory, or borrowed memory that the caller keeps alive and unmoved
// for the surface's lifetime.
class Surface {
 public:
  // A zero-filled surface of 1 ... kMaxSurfaceSide pixels per side.
  static vx::Result<Surface> create(Format format, int width, int height);
  // Draws onto `data` (rows `stride` bytes apart, stride a multiple of 4 and at least the
  // format's row size). ARGB32 data is premultiplied B,G,R,A in memory on little-endian hosts.
  static vx::Result<Surface> for_data(std::uint8_t* data, Format format, int width, int height,
                                      int stride);

  Surface(Surface&&) noexcept = default;
  Surface& operator=(Surface&&) noexcept = default;

  int width() const;
  int height() const;
  int stride() const;
  Format format() const;
  // Row-major bytes, stride() apart. Call flush() first after drawing with Cairo and
  // mark_dirty() after changing them directly.
  std::span<std::uint8_t> data();
  void flush();
  void mark_dirty();
  // Device offset: drawing at user (0, 0) under the identity lands at surface pixel (dx, dy).
  void set_device_offset(double dx, double dy);

 private:
  friend class Context;
  friend class Pattern;
  struct Deleter {
    void operator()(cairo_surface_t* s) const;
  };
  explicit Surface(cairo_surface_t* s) : handle_(s) {}
  std::unique_ptr<cairo_surface_t, Deleter> handle_;
};

// A source or mask: solid colour, gradient or surface. Gradient stops, extend and filter are
// set after creation; a pattern never enters Cairo's error state.
class Pattern {
 public:
  // Colour components in 0 ... 1, straight alpha; NaN becomes 0, others are clamped.
  static Pattern solid(double r, double g, double b, double a);
  // Non-finite points give no pattern.
  static std::optional<Pattern> linear(double x0, double y0, double x1, double y1);
  static std::optional<Pattern> radial(double cx0, double cy0, double r0, double cx1, double cy1,
                                       double r1);
  // Samples `surface` (which must outlive the pattern) with the given filter.
  static Pattern for_surface(const Surface& surface, Filter filter);

  Pattern(Pattern&&) noexcept = default;
  Pattern& operator=(Pattern&&) noexcept = default;

  // Offset clamped to 0 ... 1; a non-finite offset is dropped. Only for gradients.
  void add_color_stop(double offset, double r, double g, double b, double a);
  int color_stop_count() const;
  void set_extend(Extend extend);
  void set_filter(Filter filter);
  // The map from user space to pattern space; refused (false) unless invertible.
  bool set_matrix(const Matrix& m);

 private:
  friend class Context;
  struct Deleter {
    void operator()(cairo_pattern_t* p) const;
  };
  explicit Pattern(cairo_pattern_t* p) : handle_(p) {}
  std::unique_ptr<cairo_pattern_t, Deleter> handle_;
};

// A drawing context on one surface. Path coordinates are user coordinates under the current
// matrix; every segment is checked and projected onto the device box before it reaches Cairo.
class Context {
 public:
  // Creates a context drawing on `surface`, which must outlive it.
  static vx::Result<Context> create(Surface& surface);

  Context(Context&&) noexcept = default;
  Context& operator=(Context&&) noexcept = default;

  // False only if Cairo reports an error, which the guards are there to prevent.
  bool ok() const;
  // Cairo's description of the context's status ("no error has occurred" when ok()).
  const char* status_message() const;

  void save();
  // Ignored without a matching save() (Cairo would enter its error state).
  void restore();

  // Each refuses (returns false) a result that is not invertible; the refused state then
  // draws nothing until the enclosing restore().
  bool translate(double dx, double dy);
  bool scale(double sx, double sy);
  bool rotate(double radians);
  bool transform(const Matrix& m);
  bool set_matrix(const Matrix& m);
  void identity_matrix();
  Matrix matrix() const;
  // True while a refused transform or a zero-size request is in force.
  bool degenerate() const { return degenerate_; }
  // Makes the drawing calls no-ops until the enclosing restore(), for callers that find a
  // degenerate transform of their own (a zero scale) before handing it to Cairo.
  void set_degenerate() { degenerate_ = true; }

  // Path building. A point with a non-finite coordinate is dropped.
  void new_path();
  void new_sub_path();
  void move_to(double x, double y);
  void line_to(double x, double y);
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
  void close_path();
  void rectangle(double x, double y, double w, double h);
  // Angles in radians; sweeps beyond a full turn are cut to a full turn.
  void arc(double xc, double yc, double radius, double angle1, double angle2);
  void arc_negative(double xc, double yc, double radius, double angle1, double angle2);
  bool has_current_point() const;

  // Colour components in 0 ... 1, straight alpha; NaN becomes 0, others are clamped.
  void set_source_rgba(double r, double g, double b, double a);
  void set_source(const Pattern& pattern);
  // Paints `surface` with its top-left corner at user (x, y) using `filter`.
  void set_source_surface(const Surface& surface, double x, double y, Filter filter);
  void set_operator(Operator op);
  void set_fill_rule(FillRule rule);
  void set_antialias(Antialias aa);
  // Non-finite widths are ignored; negative ones become 0, and widths reaching far beyond the
  // device range under the current matrix are cut to it.
  void set_line_width(double width);
  void set_line_cap(LineCap cap);
  void set_line_join(LineJoin join);
  void set_miter_limit(double limit);
  // Turns dashing off for an empty, non-finite, negative or all-zero pattern.
  void set_dash(std::span<const double> dashes, double offset);
  void set_tolerance(double tolerance);

  void fill();
  void fill_preserve();
  void stroke();
  void stroke_preserve();
  void paint();
  void paint_with_alpha(double alpha);
  void mask(const Pattern& pattern);
  void mask_surface(const Surface& surface, double x, double y);
  void clip();
  void clip_preserve();
  void reset_clip();
  // Draws into a temporary group; pop_group_to_source() makes it the source.
  void push_group();
  void pop_group_to_source();

  Extents fill_extents() const;
  Extents stroke_extents() const;
  Extents path_extents() const;
  Extents clip_extents() const;
  // False for points outside the clamped device box, which no path reaches and which Cairo's
  // fixed-point hit test would wrap onto the surface.
  bool in_fill(double x, double y) const;
  bool in_stroke(double x, double y) const;

  // The handle, for path code that replays its own clamped segments onto it; the guards above
  // do not apply to what is done through it.
  cairo_t* raw() const { return handle_.get(); }

 private:
  struct Deleter {
    void operator()(cairo_t* cr) const;
  };
  Context(cairo_t* cr, Extents device_box) : handle_(cr), device_box_(device_box) {}
  struct DevicePoint {
    double x, y;
  };
  // The device point of a user point; false for a non-finite point. A finite point whose
  // device coordinates overflow is clamped to the box side by side.
  bool to_device(double x, double y, DevicePoint& d) const;
  bool inside(const DevicePoint& d) const;
  // Hands Cairo the user point of the box point nearest to `d` (`user`, the point as given,
  // when `d` lies inside the box).
  void emit(const DevicePoint& d, bool move, std::optional<DevicePoint> user);
  // The segment from the current point to `d`, split where it crosses the box's sides so
  // that clamping each piece is the exact projection of the segment onto the box.
  void clipped_line(const DevicePoint& d, std::optional<DevicePoint> user);
  // A cubic from the current point (`user`: the control points as given), halved until each
  // piece's control points lie in one of the nine regions the box's sides cut the plane into,
  // where clamping is an affine map and so keeps the piece a cubic, or until a piece that
  // straddles a side is small next to the margin.
  void clipped_curve(const std::array<DevicePoint, 4>& curve, const std::array<double, 6>& user);
  // Whether a finite user point maps inside the device box.
  bool in_device_box(double x, double y) const;
  bool drawing_allowed() const;
  bool apply_matrix(const Matrix& m);
  void arc_segments(double xc, double yc, double radius, double a1, double a2);

  std::unique_ptr<cairo_t, Deleter> handle_;
  Extents device_box_;
  // The path's current point and the start of its sub-path in device space, unclamped.
  std::optional<DevicePoint> current_;
  std::optional<DevicePoint> start_;
  bool degenerate_ = false;
  // One entry per open save() or push_group(): whether it was a group, and the degenerate
  // flag to bring back when it closes.
  struct Level {
    bool group;
    bool degenerate;
  };
  std::vector<Level> levels_;
};

}  // namespace vx_core::cairo
