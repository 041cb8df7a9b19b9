/*
 * Lists the monitors of the root window and copies rectangles of a drawable into RGBA rows. A grab
 * checks the connection, rectangle and buffer size, then has the server write into a shared-memory
 * segment that is kept between grabs, or asks XGetImage for a fresh image; both paths end in the
 * same pixel conversion. Large shared grabs are fetched in bands while the pool converts the rows
 * already there. The segment, and the flag that shared memory was refused, live in the Grabber and
 * steer its later calls.
 */
#include "platform/x11/screen.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

#include "base/pool.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx_platform::x11 {
namespace {

// A shared-memory grab of this many bytes or more is split into at most kGrabBands bands of
// rows (a 1080p screen's 8 MB into bands of 1 MB).
constexpr std::size_t kSplitGrabBytes = std::size_t{2} << 20;
constexpr std::size_t kGrabBands = 8;

// The free function is a template argument, so the deleter has no state and a unique_ptr using it
// is no larger than a plain pointer.
template <typename T, auto Free>
struct Deleter {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
using Resources =
    std::unique_ptr<XRRScreenResources, Deleter<XRRScreenResources, XRRFreeScreenResources>>;
using OutputInfo = std::unique_ptr<XRROutputInfo, Deleter<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, Deleter<XRRCrtcInfo, XRRFreeCrtcInfo>>;
using MonitorList = std::unique_ptr<XRRMonitorInfo, Deleter<XRRMonitorInfo, XRRFreeMonitors>>;

// XDestroyImage is a macro over the image's own destroy function.
struct ImageDeleter {
  void operator()(XImage* image) const {
    if (image != nullptr) XDestroyImage(image);
  }
};

// Returns a view into the same text, so the result lives no longer than what `s` points to. A
// carriage return is dropped at the end only, where CRLF text leaves one.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::vector<std::uint8_t>> output_edid(const Connection& c, RROutput output) {
  Atom edid = c.atom("EDID", true);
  if (edid == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units: 128 of them read at most 512 bytes, the 128-byte base
  // block and up to three extension blocks.
  int status = XRRGetOutputProperty(c.display(), output, edid, 0, 128, False, False,
                                    AnyPropertyType, &type, &format, &count, &after, &data);
  // Owned before the checks below, so that a property of an unexpected format is freed too.
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  // With format 8 `count` is a number of bytes; with 16 or 32 it would count wider items, and the
  // copy below would take the wrong length.
  if (status != Success || format != 8 || data == nullptr) return std::nullopt;
  return std::vector<std::uint8_t>(data, data + count);
}

// The monitors of RandR 1.5, which also holds the ones set up by hand: one output split into
// several monitors, or several outputs joined into one. A monitor made for one output keeps
// that output's id and EDID name; one set up by hand is known by its name's atom.
std::vector<Output> randr_monitors(const Connection& c) {
  Display* d = c.display();
  std::vector<Output> list;
  int count = 0;
  // True asks for active monitors only. The result is one array with a single free call, hence the
  // indexing through get() below.
  MonitorList monitors(XRRGetMonitors(d, c.root(), True, &count));
  if (!monitors) return list;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors.get()[i];
    if (m.width <= 0 || m.height <= 0) continue;
    Output o;
    std::unique_ptr<char, int (*)(void*)> name(XGetAtomName(d, m.name), XFree);
    if (name) o.device_name = name.get();
    // Both conditions matter: a monitor set up by hand may also cover a single output, and taking
    // that output's id would give two halves of a split output the same id.
    const bool one_output = m.automatic && m.noutput == 1;
    o.id = static_cast<std::uint32_t>(one_output ? m.outputs[0] : m.name);
    if (one_output) {
      if (auto edid = output_edid(c, m.outputs[0])) o.edid_name = edid_monitor_name(*edid);
    }
    o.x = m.x;
    o.y = m.y;
    o.width = static_cast<std::uint32_t>(m.width);
    o.height = static_cast<std::uint32_t>(m.height);
    o.primary = m.primary != 0;
    list.push_back(std::move(o));
  }
  return list;
}

// Picks the source by RandR version: below 1.3 nothing, since the current-resources and
// primary-output requests used here came with 1.3; from 1.5 the monitor list; and the connected
// outputs when that list is empty or not available. An empty result makes outputs() fall back to
// the whole root window.
std::vector<Output> randr_outputs(const Connection& c) {
  Display* d = c.display();
  std::vector<Output> list;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event_base, &error_base)) return list;
  if (!XRRQueryVersion(d, &major, &minor) || (major == 1 && minor < 3)) return list;
  if (major > 1 || minor >= 5) {
    list = randr_monitors(c);
    if (!list.empty()) return list;
  }
  Window root = c.root();
  // The "current" variant returns the configuration the server already knows; the plain one may
  // probe the hardware, which is slow and can make screens flicker.
  Resources res(XRRGetScreenResourcesCurrent(d, root));
  if (!res) return list;
  RROutput primary = XRRGetOutputPrimary(d, root);
  for (int i = 0; i < res->noutput; ++i) {
    OutputInfo info(XRRGetOutputInfo(d, res.get(), res->outputs[i]));
    // An output can be connected and still switched off: it then has no CRTC and shows no part of
    // the root window.
    if (!info || info->connection != RR_Connected || info->crtc == None) continue;
    CrtcInfo crtc(XRRGetCrtcInfo(d, res.get(), info->crtc));
    if (!crtc || crtc->mode == None || crtc->width == 0 || crtc->height == 0) continue;
    Output o;
    o.id = static_cast<std::uint32_t>(res->outputs[i]);
    o.device_name.assign(info->name, static_cast<std::size_t>(std::max(info->nameLen, 0)));
    if (auto edid = output_edid(c, res->outputs[i])) o.edid_name = edid_monitor_name(*edid);
    // Position and size come from the CRTC and not from its mode, because the CRTC's size already
    // takes rotation into account: a 1920x1080 mode turned by 90 degrees gives 1080x1920 here.
    o.x = crtc->x;
    o.y = crtc->y;
    o.width = crtc->width;
    o.height = crtc->height;
    o.primary = res->outputs[i] == primary;
    list.push_back(std::move(o));
  }
  return list;
}

// Channel value of a pixel under `mask`, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // A zero mask would make the shift as wide as the type and the divisor below zero.
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  unsigned long max = mask >> shift;
  unsigned long v = (pixel & mask) >> shift;
  // Adding max / 2 rounds to the nearest value. For a 5-bit channel max is 31: 16 becomes (4080 +
  // 15) / 31 = 132, and 31 becomes exactly 255.
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// One row of B,G,R,X pixels as R,G,B,A with alpha 255.
void bgrx_row_to_rgba(const std::uint8_t* src, std::size_t width, std::uint8_t* dst) {
  std::size_t x = 0;
#if defined(__SSE2__)
  // Read as a little-endian 32-bit number, a source pixel is 0xXXRRGGBB and the result has to be
  // 0xFFBBGGRR: green stays in place, red and blue trade places, and the unused byte is
  // overwritten with 255. So 0x00112233 turns into 0xFF332211.
  const __m128i low = _mm_set1_epi32(0xFF), green = _mm_set1_epi32(0xFF00);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= width; x += 4) {
    // Unaligned loads and stores, because neither the image rows nor the caller's buffer promise
    // 16-byte alignment.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4));
    __m128i q = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low), _mm_and_si128(p, green));
    q = _mm_or_si128(_mm_or_si128(q, _mm_slli_epi32(_mm_and_si128(p, low), 16)), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4), q);
  }
#endif
  // Finishes what the four-pixel loop left, such as the last 2 of 10 pixels, or does the whole row
  // where SSE2 is not available. The arithmetic must match the vector code, or the right edge
  // would differ from the rest.
  for (; x < width; ++x) {
    std::uint32_t p;
    // memcpy avoids a misaligned or wrongly typed access to the byte buffers.
    std::memcpy(&p, src + x * 4, 4);
    std::uint32_t q = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16) | 0xFF000000u;
    std::memcpy(dst + x * 4, &q, 4);
  }
}

// B,G,R,X bytes in memory: the common layout, converted without reordering where it can be.
bool is_bgrx(const XImage& image) {
  // All the conditions are needed: the masks describe the pixel as a number, and only together
  // with 32 bits a pixel and the low byte first do they put blue at byte 0. Any other layout goes
  // through XGetPixel.
  return image.format == ZPixmap && image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
         image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
}

// Rows first to last of a B,G,R,X image into the same rows of `out` (the image's width × 4
// bytes a row), on the pool.
void bgrx_rows_to_rgba(const XImage& image, std::size_t first, std::size_t last,
                       std::span<std::uint8_t> out) {
  const auto w = static_cast<std::size_t>(image.width);
  const auto stride = static_cast<std::size_t>(image.bytes_per_line);
  const auto* pixels = reinterpret_cast<const std::uint8_t*>(image.data);
  // Each piece writes its own rows of `out`, so the pieces need no locking. Source rows are
  // bytes_per_line apart and may carry padding, while the output rows are packed at w * 4.
  vx::pool::parallel_for(first, last, vx::pool::rows_per_piece(w * 4),
                         [&](std::size_t lo, std::size_t hi) {
                           for (std::size_t y = lo; y < hi; ++y)
                             bgrx_row_to_rgba(pixels + y * stride, w, out.data() + y * w * 4);
                         });
}

}  // namespace

std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid) {
  static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // The base block is 128 bytes long, so passing this check keeps every descriptor read below in
  // bounds.
  if (edid.size() < 128 || std::memcmp(edid.data(), kHeader, 8) != 0) return std::nullopt;
  // The base block has four 18-byte descriptors, at 54, 72, 90 and 108; the last one ends at 126,
  // where the condition stops the loop.
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    const std::uint8_t* block = edid.data() + at;
    // A detailed timing starts with a non-zero pixel clock, so the leading zero bytes tell a text
    // descriptor from a timing whose fourth byte happens to be 0xFC.
    if (block[0] != 0 || block[1] != 0 || block[2] != 0 || block[3] != 0xFC) continue;
    std::string name;
    // The text takes bytes 5 to 17, at most 13 characters; a name that fills them all has no line
    // feed to end it.
    for (std::size_t i = 5; i < 18 && block[i] != 0x0A; ++i) {
      // The name is ASCII: anything else is not kept.
      if (block[i] >= 0x20 && block[i] < 0x7F) name.push_back(static_cast<char>(block[i]));
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The first name descriptor decides: when nothing printable is left in it, later descriptors
    // are not tried.
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

std::optional<double> xft_dpi(std::string_view resources) {
  while (!resources.empty()) {
    std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    // The last line may lack a line feed. Without this case npos + 1 would wrap to 0 and the same
    // text would be read again forever.
    resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
    std::size_t colon = line.find(':');
    // The whole key has to match, in this spelling: "Xft.dpiScale" or a wildcard such as "*dpi" is
    // passed over.
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    std::string_view value = trim(line.substr(colon + 1));
    double dpi = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), dpi);
    // The number has to fill the value, so "96dpi" gives none, and a bad first match ends the
    // search instead of moving on to a later line. from_chars ignores the locale, so "96.5" reads
    // the same everywhere.
    if (ec != std::errc() || ptr != value.data() + value.size()) return std::nullopt;
    return dpi;
  }
  return std::nullopt;
}

std::optional<double> xft_dpi(const Connection& c) {
  auto prop = read_property(c, c.root(), XA_RESOURCE_MANAGER, XA_STRING);
  // A failed read and a missing property both come back as none, so a caller cannot tell them
  // apart.
  if (!prop || !*prop) return std::nullopt;
  const auto& bytes = (*prop)->bytes;
  return xft_dpi(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

vx::Result<std::vector<Output>> outputs(const Connection& c) {
  VX_TRY_VOID(c.usable());
  ErrorTrap trap(c);
  std::vector<Output> list = randr_outputs(c);
  // An X error while listing fails the call. The whole-screen fallback below is meant for a list
  // that is empty without an error, not for one cut short.
  VX_TRY_VOID(vx::context(trap.check(), std::string("reading the XRandR outputs")));
  if (!list.empty()) return list;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(c.display(), c.root(), &attrs))
    return vx::fail("cannot read the root window's size");
  VX_TRY_VOID(trap.check());
  Output whole;
  whole.id = c.root();
  whole.device_name = "screen";
  whole.width = static_cast<std::uint32_t>(std::max(attrs.width, 0));
  whole.height = static_cast<std::uint32_t>(std::max(attrs.height, 0));
  whole.primary = true;
  list.push_back(std::move(whole));
  return list;
}

vx::Result<std::vector<std::uint8_t>> image_to_rgba(const XImage& image) {
  std::vector<std::uint8_t> out;
  VX_TRY_VOID(image_to_rgba_into(image, out));
  return out;
}

vx::Result<void> image_to_rgba_into(const XImage& image, std::vector<std::uint8_t>& out) {
  if (image.width <= 0 || image.height <= 0) return vx::fail("the X image is empty");
  out.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
  // The explicit span selects the other overload; passing `out` itself would call this function
  // again without end.
  return image_to_rgba_into(image, std::span<std::uint8_t>(out));
}

vx::Result<void> image_to_rgba_into(const XImage& image, std::span<std::uint8_t> out) {
  if (image.width <= 0 || image.height <= 0) return vx::fail("the X image is empty");
  const auto w = static_cast<std::size_t>(image.width);
  const auto h = static_cast<std::size_t>(image.height);
  // The converters below index `out` without bounds checks and rely on this exact size.
  if (out.size() != w * h * 4)
    return vx::fail("a {}x{} grab does not fit {} bytes", w, h, out.size());
  if (is_bgrx(image)) {
    // The common case: B,G,R,X bytes in memory.
    bgrx_rows_to_rgba(image, 0, h, out);
    return {};
  }
  if (image.format != ZPixmap) return vx::fail("the X image is not in ZPixmap format");
  // XGetPixel wants a non-const image although it only reads it. It goes through the image's own
  // accessor for each pixel, which copes with any depth and byte order but is far slower than the
  // path above.
  auto& any = const_cast<XImage&>(image);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      unsigned long p = XGetPixel(&any, static_cast<int>(x), static_cast<int>(y));
      std::uint8_t* dst = out.data() + (y * w + x) * 4;
      dst[0] = channel(p, image.red_mask);
      dst[1] = channel(p, image.green_mask);
      dst[2] = channel(p, image.blue_mask);
      dst[3] = 255;
    }
  }
  return {};
}

namespace {

// A grab of a pixmap comes back without colour masks (a pixmap has no visual): its pixels are
// those of the screen's visual, as the root window's are.
void set_screen_masks(Display* d, XImage& image) {
  const Visual* v = DefaultVisual(d, DefaultScreen(d));
  image.red_mask = v->red_mask;
  image.green_mask = v->green_mask;
  image.blue_mask = v->blue_mask;
}

}  // namespace

// Owns one segment with its image and server attachment. It can be destroyed at any stage of
// prepare_segment, so each cleanup step first tests whether its part was ever set up.
struct Grabber::Shm {
  Display* display = nullptr;
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  bool attached = false;
  bool broken_connection = false;

  ~Shm() {
    // The server is told to let go before the local mapping is removed below. On a broken
    // connection the Xlib call is left out, and the local cleanup still runs.
    if (attached && !broken_connection) XShmDetach(display, &info);
    if (image != nullptr) {
      // The pixels belong to the segment, which shmdt unmaps below; with the pointer cleared,
      // destroying the image cannot touch them.
      image->data = nullptr;
      XDestroyImage(image);
    }
    // shmat reports failure as (char*)-1 and not as null, and a Shm dropped after such a failure
    // still holds that value.
    if (info.shmaddr != nullptr && info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
  }
};

vx::Result<void> check_grab_rectangle(std::int32_t x, std::int32_t y, std::uint32_t width,
                                      std::uint32_t height) {
  if (width == 0 || height == 0) return vx::fail("cannot grab an empty rectangle");
  if (width > 32767 || height > 32767) return vx::fail("cannot grab {}x{} pixels", width, height);
  // The protocol carries 16-bit positions: a larger one would be cut to another place.
  constexpr std::int32_t kLeast = std::numeric_limits<std::int16_t>::min();
  constexpr std::int32_t kMost = std::numeric_limits<std::int16_t>::max();
  // An x of -40000, for example, would reach the server as 25536, a valid position far from the
  // one asked for.
  if (x < kLeast || x > kMost || y < kLeast || y > kMost)
    return vx::fail("cannot grab at {},{}", x, y);
  return {};
}

Grabber::Grabber(const Connection& c, Mode mode) : connection_(c), mode_(mode) {}

Grabber::~Grabber() {
  // shm_ is destroyed after this body has run, so this is the last point where its destructor can
  // be told that the connection is gone.
  if (shm_) shm_->broken_connection = connection_.broken();
}

vx::Result<std::vector<std::uint8_t>> Grabber::grab(std::int32_t x, std::int32_t y,
                                                    std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  VX_TRY_VOID(grab_into(out, x, y, width, height));
  return out;
}

vx::Result<void> Grabber::grab_into(std::vector<std::uint8_t>& out, std::int32_t x, std::int32_t y,
                                    std::uint32_t width, std::uint32_t height) {
  VX_TRY_VOID(connection_.usable());
  // Checked before the resize as well as in grab_drawable_into, so that a refused rectangle leaves
  // `out` as it was and allocates nothing.
  VX_TRY_VOID(check_grab_rectangle(x, y, width, height));
  out.resize(std::size_t{width} * height * 4);
  return grab_drawable_into(std::span<std::uint8_t>(out), connection_.root(), x, y, width, height);
}

vx::Result<void> Grabber::grab_into(std::span<std::uint8_t> out, std::int32_t x, std::int32_t y,
                                    std::uint32_t width, std::uint32_t height) {
  return grab_drawable_into(out, connection_.root(), x, y, width, height);
}

vx::Result<void> Grabber::grab_drawable_into(std::span<std::uint8_t> out, std::uint32_t drawable,
                                             std::int32_t x, std::int32_t y, std::uint32_t width,
                                             std::uint32_t height) {
  VX_TRY_VOID(connection_.usable());
  VX_TRY_VOID(check_grab_rectangle(x, y, width, height));
  if (out.size() != std::size_t{width} * height * 4)
    return vx::fail("a {}x{} grab does not fit {} bytes", width, height, out.size());
  // In automatic mode any failed shared grab is tried again through XGetImage in the same call.
  // Whether later calls skip shared memory depends on shm_refused_, which prepare_segment sets for
  // a missing extension or a failed attach, but not for a bad drawable or a failed shmget.
  if (mode_ != Mode::get_image && !shm_refused_) {
    auto shared = grab_shm(out, drawable, x, y, width, height);
    if (shared || mode_ == Mode::shared_memory) {
      last_shared_ = shared.has_value();
      return shared;
    }
  }
  last_shared_ = false;
  return grab_get_image(out, drawable, x, y, width, height);
}

vx::Result<std::optional<BgrxPixels>> Grabber::grab_bgrx(std::int32_t x, std::int32_t y,
                                                         std::uint32_t width,
                                                         std::uint32_t height) {
  VX_TRY_VOID(connection_.usable());
  VX_TRY_VOID(check_grab_rectangle(x, y, width, height));
  // An empty optional is no error: it tells the caller to use one of the converting grabs.
  if (mode_ == Mode::get_image || shm_refused_) return std::optional<BgrxPixels>();
  auto grabbed = grab_into_segment(connection_.root(), x, y, width, height);
  if (!grabbed) {
    // A refused segment leaves the other grabs to XGetImage; any other failure is the grab's.
    if (shm_refused_) return std::optional<BgrxPixels>();
    return vx::fail(std::move(grabbed).error());
  }
  last_shared_ = true;
  if (!is_bgrx(*shm_->image)) return std::optional<BgrxPixels>();
  // The pointer leads into the segment owned by shm_: a shared grab of the same size overwrites
  // the pixels, and one of another size unmaps them.
  return std::optional<BgrxPixels>(BgrxPixels{reinterpret_cast<std::uint8_t*>(shm_->image->data),
                                              static_cast<std::size_t>(shm_->image->bytes_per_line),
                                              width, height});
}

namespace {

// Holds the server for the bands of one grab, so that no other client draws between them and
// the picture is of one moment, as a single request's is. The server is busy copying for about
// that long anyway.
class ServerHold {
 public:
  // With `hold` false the object does nothing, so a grab in one piece can create it
  // unconditionally.
  ServerHold(const Connection& c, bool hold) : connection_(c), held_(hold) {
    if (held_) XGrabServer(connection_.display());
  }
  ServerHold(const ServerHold&) = delete;
  ServerHold& operator=(const ServerHold&) = delete;
  ~ServerHold() { release(); }
  // May be called repeatedly: grab_shm releases early and the destructor calls it again, but held_
  // lets the server be ungrabbed once.
  void release() {
    if (!held_) return;
    held_ = false;
    if (connection_.broken()) return;
    XUngrabServer(connection_.display());
    // The ungrab would otherwise wait in Xlib's output buffer, with every other client frozen
    // until something else flushed it.
    XFlush(connection_.display());
  }

 private:
  const Connection& connection_;
  bool held_;
};

}  // namespace

vx::Result<void> Grabber::grab_shm(std::span<std::uint8_t> out, std::uint32_t drawable,
                                   std::int32_t x, std::int32_t y, std::uint32_t width,
                                   std::uint32_t height) {
  VX_TRY_VOID(prepare_segment(width, height));
  XImage& whole = *shm_->image;
  // Other pixel layouts are fetched in one request and converted by the general path, without
  // bands.
  if (!is_bgrx(whole)) {
    VX_TRY_VOID(vx::context(segment_rows(drawable, x, y, 0, height), "grabbing {}x{} at {},{}",
                            width, height, x, y));
    return image_to_rgba_into(whole, out);
  }
  // A large grab comes in bands: the server copies one into the segment while the pool
  // converts the one before. Eight bands of a 4K screen cost about one round trip each; a
  // small grab is not worth the round trips.
  const auto stride = static_cast<std::size_t>(whole.bytes_per_line);
  // A 1080p grab has 7680 * 1080 = 8294400 bytes, above the 2 MiB limit, so split is 8, band is
  // (1080 + 7) / 8 = 135 rows, and there are 8 bands.
  const std::size_t split = stride * height < kSplitGrabBytes ? 1 : kGrabBands;
  const auto band = static_cast<std::uint32_t>((height + split - 1) / split);
  // Counted anew from the rounded-up band height, since fewer than eight may do: 17 rows of 32767
  // pixels give bands of 3 rows, and 6 of them cover the grab, the last with 2 rows. Using split
  // here would start bands past the last row.
  const std::size_t bands = (height + band - 1) / band;
  vx::Result<void> grabbed;
  ServerHold hold(connection_, bands > 1);
  vx::pool::overlap(
      bands,
      [&](std::size_t i) {
        const auto first = static_cast<std::uint32_t>(i) * band;
        grabbed = segment_rows(drawable, x, y, first, std::min(band, height - first));
        // Released as soon as the last band is in the segment, or one has failed, so that other
        // clients need not wait for the remaining conversion.
        if (!grabbed || i + 1 == bands) hold.release();
        return grabbed.has_value();
      },
      [&](std::size_t i) {
        const std::size_t first = i * band;
        // Reads rows the server has already delivered, while the next request fills different rows
        // of the same segment; the bands must not overlap for this to work.
        bgrx_rows_to_rgba(whole, first, std::min<std::size_t>(first + band, height), out);
      });
  return vx::context(std::move(grabbed), "grabbing {}x{} at {},{}", width, height, x, y);
}

vx::Result<void> Grabber::grab_into_segment(std::uint32_t drawable, std::int32_t x, std::int32_t y,
                                            std::uint32_t width, std::uint32_t height) {
  // Fetches the rectangle in a single request and leaves it unconverted, so the server need not be
  // held as it is for bands.
  VX_TRY_VOID(prepare_segment(width, height));
  return vx::context(segment_rows(drawable, x, y, 0, height), "grabbing {}x{} at {},{}", width,
                     height, x, y);
}

vx::Result<void> Grabber::segment_rows(std::uint32_t drawable, std::int32_t x, std::int32_t y,
                                       std::uint32_t first, std::uint32_t rows) {
  // The rows are a shorter image over the same segment: the request names the segment and the
  // offset of the image's data in it. The library writes the colour masks of the reply (none
  // for a pixmap) into this copy only; the segment's image keeps the screen's.
  XImage part = *shm_->image;
  part.height = static_cast<int>(rows);
  // For the third band of a 1080p grab `first` is 270: the data moves on by 270 * 7680 = 2073600
  // bytes, and the request below asks for the rows from y + 270.
  part.data += static_cast<std::size_t>(part.bytes_per_line) * first;
  ErrorTrap trap(connection_);
  Bool ok = XShmGetImage(connection_.display(), drawable, &part, x,
                         y + static_cast<std::int32_t>(first), AllPlanes);
  // XShmGetImage waits for a reply, so an error has arrived by the time it returns; the one-way
  // attach in prepare_segment needs a sync instead.
  VX_TRY_VOID(trap.check());
  if (!ok) return vx::fail("the server sent no image");
  return {};
}

vx::Result<void> Grabber::prepare_segment(std::uint32_t width, std::uint32_t height) {
  Display* d = connection_.display();
  // Only an exact match is reused; a smaller rectangle gets a new segment too, so callers that
  // alternate between sizes pay for a new attachment each time.
  if (!shm_ || static_cast<std::uint32_t>(shm_->image->width) != width ||
      static_cast<std::uint32_t>(shm_->image->height) != height) {
    // Dropped before the new one is made, so the two are not held at once. If a later step fails,
    // shm_ stays null and the next attempt starts afresh.
    shm_.reset();
    if (!XShmQueryExtension(d)) {
      shm_refused_ = true;
      return vx::fail("the X server has no MIT-SHM");
    }
    // On the heap because XShmCreateImage keeps the address of `info` inside the image: moving the
    // unique_ptr into shm_ leaves that address unchanged, moving the struct would not.
    auto shm = std::make_unique<Shm>();
    shm->display = d;
    int screen = DefaultScreen(d);
    // Created without data, because the segment's size depends on bytes_per_line, which the
    // library works out here.
    shm->image =
        XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)),
                        ZPixmap, nullptr, &shm->info, width, height);
    if (shm->image == nullptr) return vx::fail("cannot create a shared-memory image");
    std::size_t bytes =
        static_cast<std::size_t>(shm->image->bytes_per_line) * static_cast<std::size_t>(height);
    shm->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm->info.shmid < 0) return vx::fail("shmget: {}", vx::errno_text(errno));
    shm->info.shmaddr = static_cast<char*>(shmat(shm->info.shmid, nullptr, 0));
    if (shm->info.shmaddr == reinterpret_cast<char*>(-1)) {
      // Saved first, as shmctl may overwrite errno.
      int err = errno;
      // Nothing is attached at this point, so the segment would outlive the process if it were not
      // removed here.
      shmctl(shm->info.shmid, IPC_RMID, nullptr);
      return vx::fail("shmat: {}", vx::errno_text(err));
    }
    shm->image->data = shm->info.shmaddr;
    // The server writes the pixels into the segment, so it needs more than read access.
    shm->info.readOnly = False;
    ErrorTrap trap(connection_);
    XShmAttach(d, &shm->info);
    // Waits until the server has handled the attach. This has to come before the removal below,
    // since a segment already marked for removal may not accept a new attachment on every system.
    auto attached = trap.sync();
    // Marked for removal at once: the segment goes away with its last user, even after a crash.
    shmctl(shm->info.shmid, IPC_RMID, nullptr);
    if (!attached) {
      // A server on another machine cannot attach our segment.
      shm_refused_ = true;
      return vx::fail(std::move(attached).error().add_context("attaching shared memory"));
    }
    // Set only after a confirmed attach, so the destructor does not ask the server to detach a
    // segment it refused.
    shm->attached = true;
    set_screen_masks(d, *shm->image);
    // Stored as the last step, so a non-null shm_ is fully set up: mapped, attached and with its
    // masks filled in.
    shm_ = std::move(shm);
  }
  return {};
}

vx::Result<void> Grabber::grab_get_image(std::span<std::uint8_t> out, std::uint32_t drawable,
                                         std::int32_t x, std::int32_t y, std::uint32_t width,
                                         std::uint32_t height) {
  ErrorTrap trap(connection_);
  Display* d = connection_.display();
  XImage* image = XGetImage(d, drawable, x, y, width, height, AllPlanes, ZPixmap);
  // Takes ownership before the error check, so an early return still frees the image.
  std::unique_ptr<XImage, ImageDeleter> owned(image);
  VX_TRY_VOID(vx::context(trap.check(), "grabbing {}x{} at {},{}", width, height, x, y));
  // XGetImage can return null without a trapped X error, so the pointer is tested separately.
  if (!owned) return vx::fail("cannot grab {}x{} at {},{}", width, height, x, y);
  set_screen_masks(d, *owned);
  return image_to_rgba_into(*owned, out);
}

}  // namespace vx_platform::x11
