/*
 * Writes and reads GIF data through giflib, with callbacks in place of files. The encoder keeps
 * its stream in a heap-allocated state that giflib points back to: giflib hands bytes to a
 * callback, which passes them to the caller's sink and stores a sink failure until the giflib call
 * returns and can report it. A stream is created, given extensions and frames, then finished; one
 * dropped earlier is closed without reaching the sink. The still export reduces an image to a
 * palette and drives that encoder once. The decoder walks the records up to the first image and
 * paints it onto a canvas.
 */
#include "core/gif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "base/pool.hpp"
#include "core/neuquant.hpp"

namespace vx_core::gif {
namespace {

std::string gif_error_text(int code) {
  // GifErrorString gives null for codes it does not know, so the number itself is shown then.
  const char* text = GifErrorString(code);
  return text ? text : fmt::format("GIF error {}", code);
}

struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// A giflib colour map of the RGB bytes, or null for none.
vx::Result<ColourMap> make_map(std::span<const std::uint8_t> rgb) {
  if (rgb.empty()) return ColourMap();
  const std::size_t count = rgb.size() / 3;
  // A power of two shares no bit with the number below it: 4 & 3 is 0, while 6 & 5 is 4 and is
  // refused. One entry would pass that test, so the lower bound is checked separately.
  if (rgb.size() % 3 != 0 || count < 2 || count > 256 || (count & (count - 1)) != 0)
    return vx::fail("colour table of {} bytes is not 2 to 256 RGB entries, a power of two",
                    rgb.size());
  std::vector<GifColorType> colours(count);
  for (std::size_t i = 0; i < count; ++i) colours[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
  // giflib copies the colours into the map, so the local vector may go out of scope.
  ColourMap map(GifMakeMapObject(static_cast<int>(count), colours.data()));
  if (!map) return vx::fail("out of memory");
  return map;
}

}  // namespace

// giflib holds a raw pointer to this object as its user data. It therefore lives on the heap,
// where its address stays the same when the Encoder is moved.
struct Encoder::State {
  Sink sink;
  std::optional<vx::Error> sink_error;
  bool discard = false;  // set while an unfinished stream is abandoned
  GifFileType* gif = nullptr;

  ~State() {
    if (gif) {
      // Closing makes giflib write a trailer. With discard set, the callback swallows those bytes,
      // so an abandoned stream does not look complete to the sink and the sink is not called
      // during destruction.
      discard = true;
      int ignored = 0;
      EGifCloseFile(gif, &ignored);
    }
  }

  // The reason of the last failure: the sink's own error, or giflib's.
  vx::Error failure(int code) {
    // The sink's error comes first because giflib would describe the same failure only as a failed
    // write. It is moved out, so it is reported once.
    if (sink_error) return std::exchange(sink_error, std::nullopt).value();
    return vx::Error(gif_error_text(code));
  }
  vx::Status check(int rc) {
    // A stored sink error counts even when rc is GIF_OK, since giflib does not pass on the result
    // of every write.
    if (rc == GIF_OK && !sink_error) return {};
    return vx::fail(failure(gif ? gif->Error : 0));
  }
};

namespace {

// The callback giflib calls for each piece of output. Returning size means all of it was taken;
// returning 0 tells giflib that the write failed. After a sink error the sink is not called again
// while that error is pending.
int write_to_sink(GifFileType* gif, const GifByteType* data, int size) {
  auto* state = static_cast<Encoder::State*>(gif->UserData);
  if (state->discard) return size;
  if (state->sink_error) return 0;
  vx::Status s = state->sink(std::span<const std::uint8_t>(data, static_cast<std::size_t>(size)));
  if (!s) {
    state->sink_error = std::move(s).error();
    return 0;
  }
  return size;
}

}  // namespace

Encoder::Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These are defaulted here because unique_ptr needs the complete State to destroy it. A moved-from
// Encoder has a null state_, which its methods report as a finished stream.
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;
Encoder::~Encoder() = default;

vx::Result<Encoder> Encoder::create(Sink sink, std::uint16_t width, std::uint16_t height,
                                    std::span<const std::uint8_t> global_palette) {
  auto state = std::make_unique<State>();
  state->sink = std::move(sink);
  ColourMap map = VX_TRY(make_map(global_palette));
  int err = 0;
  state->gif = EGifOpen(state.get(), write_to_sink, &err);
  if (!state->gif) return vx::fail(gif_error_text(err));
  // The version goes out with the header, which the screen descriptor call writes, so it must be
  // set before that call.
  EGifSetGifVersion(state->gif, true);
  // giflib keeps its own copy of the map, so this one may be freed on return. If the call fails,
  // the destructor of State closes the stream.
  VX_TRY_VOID(state->check(EGifPutScreenDesc(state->gif, width, height, 1, 0, map.get())));
  return Encoder(std::move(state));
}

vx::Status Encoder::write_loop_forever() {
  if (!state_ || !state_->gif) return vx::fail("the GIF stream is finished");
  static constexpr GifByteType kId[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // The 1 marks the loop sub-block, and the two zeros are the 16-bit repeat count, low byte first.
  static constexpr GifByteType kLoop[] = {1, 0, 0};
  GifFileType* gif = state_->gif;
  VX_TRY_VOID(state_->check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE)));
  VX_TRY_VOID(state_->check(EGifPutExtensionBlock(gif, sizeof kId, kId)));
  VX_TRY_VOID(state_->check(EGifPutExtensionBlock(gif, sizeof kLoop, kLoop)));
  return state_->check(EGifPutExtensionTrailer(gif));
}

vx::Status Encoder::write_frame(const Frame& frame) {
  if (!state_ || !state_->gif) return vx::fail("the GIF stream is finished");
  if (frame.width == 0 || frame.height == 0 ||
      frame.indices.size() != std::size_t{frame.width} * frame.height)
    return vx::fail("frame of {}x{} with {} indices", frame.width, frame.height,
                    frame.indices.size());
  ColourMap map = VX_TRY(make_map(frame.palette));
  // An empty palette is refused even when the stream has a global table; a frame does not fall
  // back to it.
  if (!map) return vx::fail("frame without a colour table");
  GifFileType* gif = state_->gif;
  // The first byte holds the disposal method from bit 2 up and the transparency flag in bit 0:
  // disposal 1 with a transparent colour gives 5. The delay is stored low byte first, so 300
  // becomes 44, 1.
  if (frame.control) {
    // Built by hand: the index byte is 0, not 0xFF, when there is no transparent colour.
    GifByteType gce[4] = {
        static_cast<GifByteType>((frame.disposal & 7) << 2 | (frame.transparent ? 1 : 0)),
        static_cast<GifByteType>(frame.delay & 0xFF), static_cast<GifByteType>(frame.delay >> 8),
        frame.transparent.value_or(0)};
    // A graphic control extension applies to the image that follows it, so it has to precede the
    // image descriptor.
    VX_TRY_VOID(state_->check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce)));
  }
  VX_TRY_VOID(state_->check(
      EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, map.get())));
  // giflib masks the line in place, so each row goes through a copy.
  std::vector<GifPixelType> row(frame.width);
  for (std::size_t y = 0; y < frame.height; ++y) {
    std::memcpy(row.data(), &frame.indices[y * frame.width], frame.width);
    VX_TRY_VOID(state_->check(EGifPutLine(gif, row.data(), frame.width)));
  }
  return {};
}

vx::Status Encoder::finish() {
  if (!state_ || !state_->gif) return vx::fail("the GIF stream is finished");
  int err = 0;
  // The pointer is cleared before the close because giflib releases the stream there; otherwise
  // the destructor of State would close it a second time. The trailer still passes through the
  // sink, so the sink can fail here too.
  int rc = EGifCloseFile(std::exchange(state_->gif, nullptr), &err);
  if (state_->sink_error) return vx::fail(state_->failure(err));
  if (rc != GIF_OK) return vx::fail(gif_error_text(err));
  return {};
}

namespace {

constexpr std::uint32_t kMaxSide = 65535;
constexpr int kStillSampling = 10;

// Rounds up to the next power of two that a colour table can have: 0 gives 2, 5 gives 8 and 256
// stays 256.
std::size_t table_entries(std::size_t used) {
  std::size_t n = 2;
  while (n < used) n *= 2;
  return n;
}

}  // namespace

vx::Result<std::vector<std::uint8_t>> encode_still(const RgbaImage& input) {
  if (input.empty()) return vx::fail("cannot write an empty image as GIF");
  RgbaImage resized;
  // Points at the input unless a resized copy is needed, which spares copying the usual image.
  const RgbaImage* image = &input;
  if (input.width() > kMaxSide || input.height() > kMaxSide) {
    resized = VX_TRY(image::resize(input, std::min(input.width(), kMaxSide),
                                   std::min(input.height(), kMaxSide), image::Filter::triangle));
    image = &resized;
  }
  const std::uint32_t w = image->width(), h = image->height();
  const std::span<const std::uint8_t> px = image->bytes();
  const std::size_t count = std::size_t{w} * h;

  bool transparent = false;
  for (std::size_t i = 0; i < count && !transparent; ++i) transparent = px[i * 4 + 3] == 0;
  // One of the 256 entries is set aside for the transparent index when some pixel has alpha 0.
  const std::size_t limit = transparent ? 255 : 256;

  Frame frame;
  // Both sides are at most 65535 by now, so the casts lose nothing.
  frame.width = static_cast<std::uint16_t>(w);
  frame.height = static_cast<std::uint16_t>(h);
  frame.indices.assign(count, 0);
  frame.control = transparent;

  // The quantiser keeps the colours exactly when they fit the table.
  std::vector<std::uint8_t> opaque;
  std::span<const std::uint8_t> sample = px;
  // Fully transparent pixels are left out of the sample, so that their invisible colours take no
  // palette entries.
  if (transparent) {
    opaque.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i)
      if (px[i * 4 + 3] != 0) opaque.insert(opaque.end(), &px[i * 4], &px[i * 4 + 4]);
    sample = opaque;
  }
  std::vector<std::uint8_t> palette;
  // The sample is empty when every pixel is transparent. The quantiser is then skipped, and the
  // single black entry added below leaves index 1 for transparency in a table of two.
  if (!sample.empty()) {
    const auto quant = neuquant::NeuQuant::learn(sample, static_cast<int>(limit), kStillSampling);
    palette = quant.colour_map();
    // Each task writes the indices of its own rows only, so the tasks need no lock.
    vx::pool::parallel_for(0, h, 16, [&](std::size_t y0, std::size_t y1) {
      for (std::size_t i = y0 * w; i < y1 * w; ++i) {
        const std::uint8_t* p = &px[i * 4];
        if (p[3] != 0) frame.indices[i] = quant.index_of(p[0], p[1], p[2]);
      }
    });
  }
  if (palette.empty()) palette = {0, 0, 0};
  const std::size_t used = palette.size() / 3;
  if (transparent) {
    // The transparent index comes right after the real colours. With the limit of 255 colours it
    // is at most 255 and fits a byte.
    frame.transparent = static_cast<std::uint8_t>(used);
    for (std::size_t i = 0; i < count; ++i)
      if (px[i * 4 + 3] == 0) frame.indices[i] = *frame.transparent;
  }
  // Pads with black up to a permitted size: 5 colours and the transparent one make 6, so the table
  // grows to 8 entries.
  palette.resize(table_entries(used + (transparent ? 1 : 0)) * 3, 0);
  frame.palette = std::move(palette);

  std::vector<std::uint8_t> out;
  Sink sink = [&out](std::span<const std::uint8_t> bytes) -> vx::Status {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
  };
  auto encoder = VX_TRY(Encoder::create(sink, frame.width, frame.height, {}));
  VX_TRY_VOID(encoder.write_frame(frame));
  // The trailer is written here, so out is a complete file only after this call.
  VX_TRY_VOID(encoder.finish());
  return out;
}

namespace {

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

int read_from_span(GifFileType* gif, GifByteType* out, int size) {
  auto* r = static_cast<Reader*>(gif->UserData);
  // A negative size counts as 0, and pos never passes the end, so the subtraction cannot wrap.
  // Returning fewer bytes than asked tells giflib that the data has ended.
  std::size_t n = std::min(static_cast<std::size_t>(std::max(size, 0)), r->bytes.size() - r->pos);
  std::memcpy(out, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

struct DecoderDeleter {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

vx::Error decoder_error(int code) {
  return vx::Error(fmt::format("GIF decoder: {}", gif_error_text(code)));
}

// An LZW code of w bits stands for at most 2^w pixels (no longer string fits the table), so the
// 12-bit codes of a full table describe the most: 4096 pixels per 12 bits of the file.
constexpr std::uint64_t kPixelsPerByte = 4096 * 8 / 12 + 1;

// The row of the k-th line of an interlaced image: the four passes start at rows 0, 4, 2, 1
// and step by 8, 8, 4, 2.
std::uint32_t interlaced_row(std::uint32_t k, std::uint32_t height) {
  static constexpr std::uint32_t kStart[] = {0, 4, 2, 1};
  static constexpr std::uint32_t kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    std::uint32_t rows =
        height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (k < rows) return kStart[pass] + k * kStep[pass];
    k -= rows;
  }
  // Not reached for k below height, because the four passes together hold exactly height rows.
  return height - 1;
}

}  // namespace

vx::Result<RgbaImage> decode_first_frame(std::span<const std::uint8_t> bytes) {
  Reader reader{bytes};
  int err = 0;
  std::unique_ptr<GifFileType, DecoderDeleter> gif(DGifOpen(&reader, read_from_span, &err));
  if (!gif) return vx::fail(decoder_error(err));

  // The start value is -1, which equals no pixel index. A later graphic control extension before
  // the image replaces an earlier one.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return vx::fail(decoder_error(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return vx::fail("GIF file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK)
        return vx::fail(decoder_error(gif->Error));
      // The first byte of an extension block is its length, and a graphic control block has 4
      // bytes of data after it.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read until giflib gives null, or the next record type
      // would be taken from the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK)
          return vx::fail(decoder_error(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return vx::fail("GIF file holds an unknown record");
    break;
  }
  if (DGifGetImageDesc(gif.get()) != GIF_OK) return vx::fail(decoder_error(gif->Error));
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
    return vx::fail("GIF image of {}x{} at {},{}", desc.Width, desc.Height, desc.Left, desc.Top);
  // The image's own colour table takes precedence over the global one.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount <= 0)
    return vx::fail("GIF image has no colour table");
  const auto iw = static_cast<std::uint32_t>(desc.Width);
  const auto ih = static_cast<std::uint32_t>(desc.Height);
  std::uint32_t cw = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth) : 0;
  std::uint32_t ch = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight) : 0;
  // If either screen side is missing, both come from the image: a 20x10 picture at (5, 3) gives a
  // 25x13 canvas.
  if (cw == 0 || ch == 0) {
    cw = static_cast<std::uint32_t>(desc.Left) + iw;
    ch = static_cast<std::uint32_t>(desc.Top) + ih;
  }
  // Without a screen size the frame's offset sets the canvas, which a GIF side cannot exceed.
  if (cw > 65535 || ch > 65535)
    return vx::fail("GIF image at {},{} reaches beyond 65535 pixels", desc.Left, desc.Top);
  // The picture and the screen it is composed on are both held to the size rule of every
  // decoder before either is allocated.
  VX_TRY_VOID(check_decode_size(iw, ih, bytes.size(), kPixelsPerByte));
  // The screen needs its own check because its size is independent of the picture: a 1x1 image may
  // declare a screen of 65535x65535, about 17 GB of RGBA pixels.
  VX_TRY_VOID(check_decode_size(cw, ch, bytes.size(), kPixelsPerByte));

  // The indices grow line by line, so a short file fails before a large buffer exists.
  std::vector<GifPixelType> indices;
  for (std::uint32_t k = 0; k < ih; ++k) {
    indices.resize(std::size_t{k + 1} * iw);
    // The address is taken after the resize, which may have moved the buffer.
    if (DGifGetLine(gif.get(), &indices[std::size_t{k} * iw], desc.Width) != GIF_OK)
      return vx::fail(decoder_error(gif->Error));
  }

  RgbaImage canvas(cw, ch);
  for (std::uint32_t k = 0; k < ih; ++k) {
    const std::uint32_t row = desc.Interlace ? interlaced_row(k, ih) : k;
    const std::uint64_t y = std::uint64_t(desc.Top) + row;
    // This skips the line instead of ending the loop, because later lines of an interlaced image
    // can belong higher up. Columns only rise, so the inner loop may stop at the right edge.
    if (y >= ch) continue;
    for (std::uint32_t x = 0; x < iw; ++x) {
      const std::uint64_t cx = std::uint64_t(desc.Left) + x;
      if (cx >= cw) break;
      const int index = indices[std::size_t{k} * iw + x];
      // This test comes before the table lookup, so a transparent index beyond the colour table
      // still leaves the canvas untouched. Any other index beyond the table is painted opaque
      // black.
      if (index == transparent) continue;
      Rgba8 c{0, 0, 0, 255};
      if (index < map->ColorCount) {
        const GifColorType& g = map->Colors[index];
        c = {g.Red, g.Green, g.Blue, 255};
      }
      canvas.set_pixel(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(y), c);
    }
  }
  return canvas;
}

}  // namespace vx_core::gif
