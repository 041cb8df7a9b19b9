/*
 * Writes an animated GIF in which each frame codes only the rectangle that differs from the
 * picture already shown. add_frame compares the input with a canvas, builds a palette and indices
 * for the changed pixels, and keeps the new frame pending until the next differing one arrives, so
 * that repeated pictures only lengthen its delay. Encoded bytes go through a buffer to a temporary
 * file, which finish renames over the target. A writer dropped before that leaves the target as it
 * was.
 */
#include "capture/gif.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/fd.hpp"
#include "base/fs.hpp"
#include "base/pool.hpp"
#include "core/neuquant.hpp"

namespace vx_capture::gif {
namespace {

namespace stdfs = std::filesystem;
using vx_core::RgbaImage;

constexpr std::uint32_t kMaxSide = 65535;
constexpr std::uint16_t kMinDelay = 2;
constexpr std::uint8_t kOpaqueAlpha = 128;
constexpr int kChangeThreshold = 7;
// One short of the 256 entries a GIF colour table can hold, so an index is always left for
// transparency. The quantiser is held to the same number below.
constexpr std::size_t kExactLimit = 255;
constexpr int kQuantisedColours = 255;
constexpr std::size_t kBufferSize = 8192;
constexpr std::uint8_t kDoNotDispose = 1;
constexpr std::size_t kRowGrain = 16;

// NeuQuant's sampling factor, which trades quality for speed as the pixel count grows: 65536
// pixels give 1, 65537 give 4 and 500001 give 10.
int sampling_for(std::size_t collected) {
  if (collected <= 65536) return 1;
  if (collected <= 500000) return 4;
  return 10;
}

// GIF colour tables have a power of two of entries, at least 2: 1 used entry gives 2, 101 give
// 128. Callers pass at most 256.
std::size_t table_entries(std::size_t used) {
  std::size_t n = 2;
  while (n < used) n *= 2;
  return n;
}

// GIF pixels are either shown or transparent, so alpha is cut at one threshold: 128 counts as
// opaque, 127 does not.
bool opaque(const std::uint8_t* p) {
  return p[3] >= kOpaqueAlpha;
}

}  // namespace

// The output: a private temporary beside the target, written through an 8192-byte buffer.
struct OutputFile {
  vx::UniqueFd fd;
  stdfs::path temp;
  stdfs::path target;
  std::vector<std::uint8_t> buffer;
  bool placed = false;

  // Removes the temporary on every path that did not reach the rename. It is unlinked while fd is
  // still open, since members are destroyed after this body.
  ~OutputFile() {
    if (!placed && !temp.empty()) ::unlink(temp.c_str());
  }

  vx::Status write(std::span<const std::uint8_t> bytes) {
    // What is buffered goes out first, so bytes keep their order even when the new piece is large
    // enough to skip the buffer.
    if (buffer.size() + bytes.size() > kBufferSize) VX_TRY_VOID(flush());
    if (bytes.size() >= kBufferSize) return write_fd(bytes);
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    return {};
  }
  vx::Status flush() {
    VX_TRY_VOID(write_fd(buffer));
    buffer.clear();
    return {};
  }
  vx::Status write_fd(std::span<const std::uint8_t> bytes) {
    if (int err = vx::write_all(fd.get(), bytes.data(), bytes.size()); err != 0)
      return vx::fail(vx::errno_text(err));
    return {};
  }
};

struct GifWriter::State {
  // Declared before the encoder, whose sink holds a plain pointer to it, so that the encoder is
  // destroyed first. Being on the heap, it keeps its address when the state moves.
  std::unique_ptr<OutputFile> file;
  std::optional<vx_core::gif::Encoder> encoder;
  RgbaImage canvas;
  // The latest frame, complete but not yet encoded, because its delay may still grow.
  std::optional<vx_core::gif::Frame> pending;
  std::uint32_t width = 0, height = 0;
  bool first = true;
  bool dither = false;
  std::vector<std::uint8_t> changed;  // one flag a pixel
};

namespace {

vx::Result<std::unique_ptr<OutputFile>> open_output(const stdfs::path& target) {
  auto file = std::make_unique<OutputFile>();
  file->target = target;
  file->buffer.reserve(kBufferSize);
  // Locked until it is renamed or removed, so that the sweep of another write to the folder
  // takes it for no dead writer's leftover.
  auto temp = vx::fs::create_temporary(target, 0644);
  if (!temp) {
    return vx::fail(
        vx::Error(temp.error().message()).add_context(fmt::format("creating {}", target.string())));
  }
  file->fd = std::move(temp->fd);
  file->temp = std::move(temp->path);
  return file;
}

// Per row: the least and greatest changed column, or lo > hi for none.
struct RowSpan {
  std::int64_t lo, hi;
};

}  // namespace

GifWriter::GifWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifWriter::GifWriter(GifWriter&&) noexcept = default;
GifWriter& GifWriter::operator=(GifWriter&&) noexcept = default;
// The special members are defined here because destroying a State needs its full definition.
GifWriter::~GifWriter() = default;

vx::Result<GifWriter> GifWriter::create(const stdfs::path& output, std::uint32_t width,
                                        std::uint32_t height, bool loop, bool dither) {
  // GIF stores sides in 16 bits, so this check also makes the narrowing casts below exact.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return vx::fail("invalid GIF size {}x{}", width, height);
  if (std::uint64_t{width} * height > vx_core::kMaxImagePixels)
    return vx::fail("GIF of {}x{} is too large", width, height);
  auto state = std::make_unique<State>();
  state->file = VX_TRY(open_output(output));
  OutputFile* file = state->file.get();
  vx_core::gif::Sink sink = [file](std::span<const std::uint8_t> bytes) {
    return file->write(bytes);
  };
  // A global table of two black entries; each frame brings its own palette.
  static constexpr std::uint8_t kBlackPair[6] = {};
  auto encoder = vx_core::gif::Encoder::create(sink, static_cast<std::uint16_t>(width),
                                               static_cast<std::uint16_t>(height), kBlackPair);
  if (!encoder) return vx::fail("GIF encoder: {}", encoder.error().display());
  state->encoder = std::move(*encoder);
  // The loop marker has to precede the first frame, and frames are written only from add_frame and
  // finish.
  if (loop) {
    if (auto s = state->encoder->write_loop_forever(); !s)
      return vx::fail("GIF encoder: {}", s.error().display());
  }
  state->canvas = RgbaImage(width, height);
  state->changed.assign(std::size_t{width} * height, 0);
  state->width = width;
  state->height = height;
  state->dither = dither;
  return GifWriter(std::move(state));
}

vx::Status GifWriter::add_frame(const RgbaImage& input, std::uint16_t delay) {
  if (!state_) return vx::fail("the GIF writer is finished");
  State& s = *state_;
  delay = std::max(delay, kMinDelay);
  RgbaImage resized;
  const RgbaImage* image = &input;
  if (input.width() != s.width || input.height() != s.height) {
    resized =
        VX_TRY(vx_core::image::resize(input, s.width, s.height, vx_core::image::Filter::triangle));
    image = &resized;
  }
  const std::uint32_t w = s.width, h = s.height;
  const std::span<const std::uint8_t> src = image->bytes();
  const std::span<std::uint8_t> canvas = s.canvas.bytes();

  // Change detection, with the changed columns of every row.
  std::vector<RowSpan> rows(h);
  const bool first = s.first;
  // Each piece writes only the flags and spans of its own rows, so no lock is needed; the spans
  // are merged after the loop has returned.
  vx::pool::parallel_for(0, h, kRowGrain, [&](std::size_t y0, std::size_t y1) {
    for (std::size_t y = y0; y < y1; ++y) {
      RowSpan span{w, -1};
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t i = y * w + x;
        const std::uint8_t* a = &src[i * 4];
        const std::uint8_t* b = &canvas[i * 4];
        // The first frame marks every pixel, so it covers the whole picture whatever the canvas
        // holds.
        bool changed = first;
        if (!changed) {
          const bool oa = opaque(a), ob = opaque(b);
          if (oa != ob) {
            changed = true;
          } else if (oa) {
            // Channel differences of 3, 2 and 1 add up to 6 and are ignored; 3, 3 and 1 reach 7
            // and count. An ignored pixel leaves the canvas alone, so a slow drift is measured
            // against the colour last coded and shows once it adds up. Two transparent pixels are
            // equal whatever their colours.
            changed = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) >=
                      kChangeThreshold;
          }
        }
        s.changed[i] = changed ? 1 : 0;
        if (changed) {
          span.lo = std::min<std::int64_t>(span.lo, static_cast<std::int64_t>(x));
          span.hi = static_cast<std::int64_t>(x);
        }
      }
      rows[y] = span;
    }
  });
  std::int64_t left = w, right = -1, top = -1, bottom = -1;
  for (std::uint32_t y = 0; y < h; ++y) {
    // A row without changes still has lo = w and hi = -1, and is skipped.
    if (rows[y].lo > rows[y].hi) continue;
    left = std::min(left, rows[y].lo);
    right = std::max(right, rows[y].hi);
    if (top < 0) top = y;
    bottom = y;
  }
  // Nothing changed, so the pending frame stays on screen longer. The sum is formed in 32 bits and
  // capped at 65535, the most the 16-bit delay can hold.
  if (top < 0) {
    if (s.pending)
      s.pending->delay = static_cast<std::uint16_t>(
          std::min<std::uint32_t>(std::uint32_t{s.pending->delay} + delay, 65535));
    return {};
  }
  const auto rx = static_cast<std::uint32_t>(left), ry = static_cast<std::uint32_t>(top);
  // Both ends are inclusive: columns 3 to 7 give a width of 5.
  const auto rw = static_cast<std::uint32_t>(right - left + 1);
  const auto rh = static_cast<std::uint32_t>(bottom - top + 1);

  // The colours to code, in row-major order, and the exact palette while it lasts.
  std::vector<std::uint8_t> collected;
  std::vector<std::uint8_t> exact_index;
  std::unordered_map<std::uint32_t, std::uint8_t> exact;
  std::vector<std::uint8_t> palette;
  bool quantised = false;
  bool transparency = false;
  for (std::uint32_t y = ry; y < ry + rh; ++y) {
    for (std::uint32_t x = rx; x < rx + rw; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      const std::uint8_t* p = &src[i * 4];
      // An unchanged pixel inside the rectangle gets the transparent index, which lets the earlier
      // picture show through.
      if (!s.changed[i] || !opaque(p)) {
        transparency = true;
        continue;
      }
      // Collected even after the exact palette is given up, because the quantiser learns from all
      // the coded pixels.
      collected.insert(collected.end(), {p[0], p[1], p[2], 255});
      if (quantised) continue;
      const std::uint32_t key = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
      auto found = exact.find(key);
      if (found == exact.end()) {
        // The 256th distinct colour ends the exact palette. The indices gathered so far are then
        // left unused.
        if (exact.size() == kExactLimit) {
          quantised = true;
          continue;
        }
        // The new index is the size before insertion, at most 254, and matches the position of the
        // colour appended to the palette.
        found = exact.emplace(key, static_cast<std::uint8_t>(exact.size())).first;
        palette.insert(palette.end(), {p[0], p[1], p[2]});
      }
      exact_index.push_back(found->second);
    }
  }
  std::optional<vx_core::neuquant::NeuQuant> quant;
  if (quantised) {
    quant = vx_core::neuquant::NeuQuant::learn(collected, kQuantisedColours,
                                               sampling_for(collected.size() / 4));
    palette = quant->colour_map();
  }
  // With no pixel to code, one black entry keeps used at 1, so limit does not wrap below zero and
  // the transparent index is 1.
  if (palette.empty()) palette = {0, 0, 0};
  const std::size_t used = palette.size() / 3;
  const auto transparent_index = static_cast<std::uint8_t>(used);

  vx_core::gif::Frame frame;
  frame.left = static_cast<std::uint16_t>(rx);
  frame.top = static_cast<std::uint16_t>(ry);
  frame.width = static_cast<std::uint16_t>(rw);
  frame.height = static_cast<std::uint16_t>(rh);
  // Starts as all transparent; the branches below fill in only the coded pixels.
  frame.indices.assign(std::size_t{rw} * rh, transparent_index);
  // The last real colour. Quantiser results are clamped to it so that none lands on the
  // transparent index.
  const auto limit = static_cast<std::uint8_t>(used - 1);

  // Has to select the same pixels as the collecting loop above, in the same row-major order, or
  // exact_index would fall out of step with them.
  auto coded = [&](std::size_t i) { return s.changed[i] && opaque(&src[i * 4]); };
  if (!quantised) {
    std::size_t next = 0;
    for (std::uint32_t y = 0; y < rh; ++y)
      for (std::uint32_t x = 0; x < rw; ++x)
        if (coded(std::size_t{ry + y} * w + rx + x))
          frame.indices[std::size_t{y} * rw + x] = exact_index[next++];
  } else if (!s.dither) {
    // Lookups do not depend on each other here, so rows can be split over the pool; the dithering
    // below carries error from pixel to pixel and runs serially.
    vx::pool::parallel_for(0, rh, kRowGrain, [&](std::size_t y0, std::size_t y1) {
      for (std::size_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = 0; x < rw; ++x) {
          const std::size_t i = (ry + y) * w + rx + x;
          if (!coded(i)) continue;
          const std::uint8_t* p = &src[i * 4];
          frame.indices[y * rw + x] = std::min(quant->index_of(p[0], p[1], p[2]), limit);
        }
      }
    });
  } else {
    // Floyd–Steinberg in sixteenths, with a guard entry on each side of both error rows.
    std::vector<std::int32_t> current((std::size_t{rw} + 2) * 3, 0);
    std::vector<std::int32_t> below((std::size_t{rw} + 2) * 3, 0);
    const std::vector<std::uint8_t>& map = quant->colour_map();
    for (std::uint32_t y = 0; y < rh; ++y) {
      for (std::uint32_t x = 0; x < rw; ++x) {
        const std::size_t i = std::size_t{ry + y} * w + rx + x;
        // Error that reached an uncoded pixel stops there and is not passed on.
        if (!coded(i)) continue;
        const std::uint8_t* p = &src[i * 4];
        // Shifted by one entry for the guard, so e - 3 at the first column and e + 3 at the last
        // stay inside the rows.
        const std::size_t e = (std::size_t{x} + 1) * 3;
        std::int32_t want[3];
        for (int c = 0; c < 3; ++c) want[c] = std::clamp(p[c] + current[e + c] / 16, 0, 255);
        const std::uint8_t index = std::min(
            quant->index_of(static_cast<std::uint8_t>(want[0]), static_cast<std::uint8_t>(want[1]),
                            static_cast<std::uint8_t>(want[2])),
            limit);
        frame.indices[std::size_t{y} * rw + x] = index;
        for (int c = 0; c < 3; ++c) {
          // Measured from the clamped colour, which bounds the error. An error of 16 adds 112, 48,
          // 80 and 16, which read back as 7, 3, 5 and 1 after the division by 16.
          const std::int32_t err = want[c] - map[std::size_t{index} * 3 + c];
          current[e + 3 + c] += 7 * err;
          below[e - 3 + c] += 3 * err;
          below[e + c] += 5 * err;
          below[e + 3 + c] += err;
        }
      }
      // The row below becomes the current one, and the spent row is cleared to collect the next
      // errors.
      std::swap(current, below);
      std::fill(below.begin(), below.end(), 0);
    }
  }

  // Every changed pixel, opaque or not, is now part of the picture shown.
  vx::pool::parallel_for(ry, ry + rh, kRowGrain, [&](std::size_t y0, std::size_t y1) {
    // Pixels under the threshold are left out, so the canvas keeps the colour they were last coded
    // from.
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = rx; x < rx + rw; ++x) {
        const std::size_t i = y * w + x;
        if (s.changed[i]) std::copy_n(&src[i * 4], 4, &canvas[i * 4]);
      }
  });

  // Padded with black to a full table: 100 colours and transparency need 101 entries and get 128.
  palette.resize(table_entries(used + (transparency ? 1 : 0)) * 3, 0);
  frame.palette = std::move(palette);
  frame.delay = delay;
  if (transparency) frame.transparent = transparent_index;
  frame.disposal = kDoNotDispose;
  s.first = false;

  // The frame before this one can no longer grow, so it is encoded now, and this one waits in its
  // place.
  std::optional<vx_core::gif::Frame> previous = std::exchange(s.pending, std::move(frame));
  if (previous) {
    if (auto written = s.encoder->write_frame(*previous); !written)
      return vx::fail("writing GIF frame: {}", written.error().display());
  }
  return {};
}

vx::Status GifWriter::finish() && {
  if (!state_) return vx::fail("the GIF writer is finished");
  // Taking the state ends the writer whatever happens next: later calls report it finished, and an
  // early return destroys the output file object, which removes the temporary.
  std::unique_ptr<State> owned = std::move(state_);
  State& s = *owned;
  if (s.pending) {
    if (auto written = s.encoder->write_frame(*s.pending); !written)
      return vx::fail("writing GIF frame: {}", written.error().display());
  }
  if (auto done = s.encoder->finish(); !done)
    return vx::fail("finishing GIF: {}", done.error().display());
  OutputFile& file = *s.file;
  // The encoder's last bytes may still be in the buffer, so flushing has to follow its finish and
  // precede fsync.
  VX_TRY_VOID(vx::context(file.flush(), std::string("flushing GIF")));
  // The data is synced before the rename, so that a crash does not leave the target name on a file
  // whose contents never reached the disk.
  if (::fsync(file.fd.get()) != 0)
    return vx::fail(vx::Error(vx::errno_text(errno)).add_context("flushing GIF"));
  file.fd.reset();
  if (::rename(file.temp.c_str(), file.target.c_str()) != 0)
    return vx::fail(vx::Error(vx::errno_text(errno))
                        .add_context(fmt::format("replacing {}", file.target.string())));
  // From here the temporary's name is gone, and the destructor must not try to unlink it.
  file.placed = true;
  return {};
}

}  // namespace vx_capture::gif
