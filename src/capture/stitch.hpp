#pragma once
// Joins repeated grabs of one screen region, taken while its content scrolls, into one long
// image. Each new frame is matched against the previous one to find how far the content moved;
// only the new rows are appended, rows that never move (fixed headers and footers) are kept
// once, and a narrow band at the trailing edge that kept moving against the content (a
// scrollbar) is cut off when composing.
//
// All matching works on rows: in horizontal mode every frame is transposed on the way in and
// the results are transposed back, so rows, width and height below are those of that working
// orientation. A shift s between the previous frame P and a new frame F means that row y of F
// shows what row y + s of P showed; positive is forward (content moved up).

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/image.hpp"

namespace vx_capture::stitch {

// The state of one stitch. Callers serialise access: one thread at a time.
struct ScrollStitcher {
  // The stitched rows so far, width × 4 bytes per row.
  std::vector<std::uint8_t> strip;
  // One counter per checked trailing column (index 0 is x = width − 1): how many voting rounds
  // found that column moving against the content.
  std::vector<std::uint32_t> column_votes;
  // The last frame accepted or judged unchanged, in working orientation.
  std::optional<vx_core::RgbaImage> previous;
  std::optional<std::uint32_t> last_shift;
  std::uint32_t last_top_static = 0;
  std::uint32_t last_bottom_static = 0;
  std::uint64_t frames = 0;
  std::uint32_t width = 0;
  std::uint32_t frame_height = 0;
  std::uint32_t strip_rows = 0;
  // How many leading rows of `previous` the strip already holds; the rows below are a fixed
  // footer, added only when composing.
  std::uint32_t frame_rows_in_strip = 0;
  std::uint32_t vote_rounds = 0;
  bool horizontal = false;

  static ScrollStitcher create(bool horizontal);

  // The length of the composed image along the scroll direction.
  std::uint32_t length() const;
};

struct First {
  friend bool operator==(const First&, const First&) = default;
};
struct Appended {
  std::uint32_t rows = 0;
  friend bool operator==(const Appended&, const Appended&) = default;
};
struct Unchanged {
  friend bool operator==(const Unchanged&, const Unchanged&) = default;
};
struct Backward {
  std::uint32_t rows = 0;
  friend bool operator==(const Backward&, const Backward&) = default;
};
struct NoMatch {
  friend bool operator==(const NoMatch&, const NoMatch&) = default;
};
struct SizeChanged {
  friend bool operator==(const SizeChanged&, const SizeChanged&) = default;
};

// The result of adding a frame. Only First, Appended and Unchanged change the stitcher.
using StitchOutcome = std::variant<First, Appended, Unchanged, Backward, NoMatch, SizeChanged>;

// Adds a frame. `hint` is the shift the caller expects, if it has any idea.
StitchOutcome stitch_frames(ScrollStitcher& s, const vx_core::RgbaImage& frame,
                            std::optional<std::int32_t> hint);

// The whole stitched image in screen orientation; a 1 × 1 transparent pixel when empty.
vx_core::RgbaImage compose(const ScrollStitcher& s);
// compose, keeping at most the first `limit` pixels along the scroll direction (0: no limit).
vx_core::RgbaImage compose_limited(const ScrollStitcher& s, std::uint32_t limit);
// A downscaled composite whose longer side is at most max_side; never upscaled.
vx_core::RgbaImage preview(const ScrollStitcher& s, std::uint32_t max_side);

// out(x, y) = in(y, x).
vx_core::RgbaImage transpose(const vx_core::RgbaImage& image);

// The building blocks of the match, exposed for their tests.

// Fraction of sampled pixels of F rows [first_row, end_row) that differ from P row y + shift,
// the worst of 16 column bins left out on images at least 128 wide. There only the sampled
// columns with content count (some pixel in either frame stands out from the column's first
// pixel of F), 0 when no column has any, and the worst bin is left out while the other bins
// hold more of the content than it does.
float match_score(const vx_core::RgbaImage& p, const vx_core::RgbaImage& f, std::int64_t first_row,
                  std::int64_t end_row, std::int64_t shift);
// Mean luma × 16 of each of `bands` column bands, per row of [first_row, end_row).
std::vector<std::int32_t> row_signatures(const vx_core::RgbaImage& image, std::uint32_t first_row,
                                         std::uint32_t end_row, std::uint32_t bands);
// The number of column bands row_signatures uses for an image this wide.
std::uint32_t signature_bands(std::uint32_t width);
// Mean band distance of every stride-th compared row for a shift, on band-relative rows; with
// `drop_largest` the largest band term of each row is left out.
double signature_score(std::span<const std::int32_t> p, std::span<const std::int32_t> f,
                       std::uint32_t bands, std::uint32_t span, std::int64_t shift,
                       std::uint32_t stride, bool drop_largest);
// Whether row y has at least two luma steps above 8 between samples `step` apart.
bool textured_row(const vx_core::RgbaImage& image, std::uint32_t y, std::uint32_t step);
// How many trailing columns compose removes as a moving edge band (0 = none).
std::uint32_t moving_edge_columns(const ScrollStitcher& s);

}  // namespace vx_capture::stitch
