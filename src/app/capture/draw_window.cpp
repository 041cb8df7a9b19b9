/*
 * Lets the user draw over a screen region and shows the strokes there. DrawWindow::open makes an
 * input window and a marks window on a connection of their own; handle_events turns their X events
 * into changes of the caller's ScreenDrawState, and show renders the strokes it is given into a
 * layer. Either show_shaped or show_blended then copies that layer into a pixmap which is the
 * marks window's background, so clearing an area of the window repaints it from the pixmap. The
 * mode is fixed when the window opens, and the object owns the X resources until destroy.
 */
#include "app/capture/draw_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <utility>

#include "capture/video/recorder/state.hpp"
#include "platform/x11/composite.hpp"

// Xlib names a type `Status`, as our error values do.
#undef Status

namespace vantelorix::capture::screen_draw {
namespace {

namespace x11 = vx_platform::x11;

// The marks' pixels go to the server as they are in memory (B, G, R and an ignored byte), which
// a 24-bit TrueColor visual in 32-bit pixels takes without conversion.
bool plain_true_color(Display* d) {
  const int screen = DefaultScreen(d);
  const Visual* v = DefaultVisual(d, screen);
  if (v->c_class != TrueColor || DefaultDepth(d, screen) != 24 || v->red_mask != 0xFF0000 ||
      v->green_mask != 0xFF00 || v->blue_mask != 0xFF)
    return false;
  // Depth 24 alone does not tell how pixels are stored: a server may pack them in 24 or 32 bits,
  // and only the format list says which.
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    found = found || (formats[i].depth == 24 && formats[i].bits_per_pixel == 32);
  XFree(formats);
  return found;
}

// The region's rectangles outside `clear` (both relative to the region's corner): up to four.
std::vector<XRectangle> outside(GRect region, std::optional<GRect> clear) {
  // The narrowing to 16 bits loses nothing for a region that open() accepted, as each value lies
  // between 0 and a side of at most 32767.
  auto rect = [](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                      static_cast<unsigned short>(h)};
  };
  const std::int64_t w = region.w, h = region.h;
  if (!clear) return {rect(0, 0, w, h)};
  // The edges of `clear` are moved to the region's corner and cut to its bounds. For a region of
  // 800x600 at (100, 100) and a clear area of 400x400 at (700, 500), x runs from 600 to 800 and y
  // from 400 to 600, leaving an 800x400 strip on top and a 600x200 one at the left.
  const std::int64_t x0 = std::clamp<std::int64_t>(std::int64_t{clear->x} - region.x, 0, w);
  const std::int64_t y0 = std::clamp<std::int64_t>(std::int64_t{clear->y} - region.y, 0, h);
  const std::int64_t x1 =
      std::clamp<std::int64_t>(std::int64_t{clear->x} + clear->w - region.x, 0, w);
  const std::int64_t y1 =
      std::clamp<std::int64_t>(std::int64_t{clear->y} + clear->h - region.y, 0, h);
  // A clear area that misses the region takes nothing away from it.
  if (x0 >= x1 || y0 >= y1) return {rect(0, 0, w, h)};
  std::vector<XRectangle> out;
  // The strips above and below take the full width and the side ones only the rows between them,
  // so none overlap. When `clear` covers the whole region the list is empty.
  if (y0 > 0) out.push_back(rect(0, 0, w, y0));
  if (y1 < h) out.push_back(rect(0, y1, w, h - y1));
  if (x0 > 0) out.push_back(rect(0, y0, x0, y1 - y0));
  if (x1 < w) out.push_back(rect(x1, y0, w - x1, y1 - y0));
  return out;
}

Visual* visual_by_id(Display* d, std::uint32_t id) {
  XVisualInfo want{};
  want.visualid = id;
  int count = 0;
  XVisualInfo* infos = XGetVisualInfo(d, VisualIDMask, &want, &count);
  // The visual belongs to the display, not to the list, so the pointer stays good after the list
  // is freed.
  Visual* v = count > 0 ? infos[0].visual : nullptr;
  if (infos != nullptr) XFree(infos);
  return v;
}

// Makes the layer transparent inside `clear` (layer pixels), where the recorder window is.
void clear_layer(vx_capture::video::MarkLayer& layer, GRect clear) {
  // Only the dirty box is sent to the server, so nothing outside it needs clearing.
  const vx_capture::video::MarkBox& box = layer.dirty;
  const std::int64_t x0 = std::max<std::int64_t>(clear.x, box.x0);
  const std::int64_t y0 = std::max<std::int64_t>(clear.y, box.y0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{clear.x} + clear.w, box.x1);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{clear.y} + clear.h, box.y1);
  if (x0 >= x1 || y0 >= y1) return;
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::span<std::uint8_t> row = layer.pixmap.row(static_cast<std::uint32_t>(y));
    // Four bytes a pixel. The colour bytes must become 0 along with alpha, because in
    // premultiplied pixels leftover colour would still be added to the screen.
    std::fill(row.begin() + x0 * 4, row.begin() + x1 * 4, std::uint8_t{0});
  }
}

// The smallest box around both. An empty box is passed over, as its corner would otherwise stretch
// the result: an empty box at (0, 0) joined with one from (50, 60) to (90, 80) gives just the
// second.
vx_capture::video::MarkBox joined(vx_capture::video::MarkBox a, vx_capture::video::MarkBox b) {
  if (a.x0 >= a.x1 || a.y0 >= a.y1) return b;
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

SolidMask solid_mask(const vx_capture::video::MarkLayer& layer, std::optional<GRect> keep_clear) {
  SolidMask m;
  m.width = layer.pixmap.width();
  m.height = layer.pixmap.height();
  // Rounded up to whole bytes: a width of 20 takes (20 + 7) / 8 = 3 bytes a row.
  const std::size_t row_bytes = (std::size_t{m.width} + 7) / 8;
  m.bits.assign(row_bytes * m.height, 0);
  const vx_capture::video::MarkBox& box = layer.dirty;
  for (std::uint32_t y = box.y0; y < std::min(box.y1, m.height); ++y) {
    const std::span<const std::uint8_t> row = layer.pixmap.row(y);
    for (std::uint32_t x = box.x0; x < std::min(box.x1, m.width); ++x) {
      // The fourth byte is alpha. A pixel that is even slightly transparent stays out of the mask.
      if (row[std::size_t{x} * 4 + 3] != 255) continue;
      // The comparisons are made in 64 bits because the clear area may start left of or above the
      // layer, at negative coordinates that an unsigned comparison would turn into huge ones.
      if (keep_clear && std::int64_t{x} >= keep_clear->x &&
          std::int64_t{x} < std::int64_t{keep_clear->x} + keep_clear->w &&
          std::int64_t{y} >= keep_clear->y &&
          std::int64_t{y} < std::int64_t{keep_clear->y} + keep_clear->h)
        continue;
      // In a layer 20 wide, pixel (10, 2) is in byte 2 * 3 + 1 = 7, as bit 2, value 4.
      m.bits[y * row_bytes + x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
      m.empty = false;
    }
  }
  return m;
}

// Flags are only ever set here, so one DrawKeys can gather several key presses.
void add_key(DrawKeys& keys, unsigned long keysym, bool ctrl) {
  switch (keysym) {
    case XK_z:
    case XK_Z:
      // Z without Ctrl is ignored, and Ctrl is recorded only together with Z.
      if (ctrl) {
        keys.z = true;
        keys.ctrl = true;
      }
      return;
    case XK_c:
    case XK_C:
      // Ctrl+C does nothing here.
      if (!ctrl) keys.c = true;
      return;
    case XK_Escape:
      keys.escape = true;
      return;
    default:
      break;
  }
  // The index counts from 0, so the 3 key sets digits[2].
  if (keysym >= XK_1 && keysym <= XK_5) keys.digits[keysym - XK_1] = true;
  if (keysym >= XK_KP_1 && keysym <= XK_KP_5) keys.digits[keysym - XK_KP_1] = true;
}

bool DrawWindow::supported(const x11::Connection& connection) {
  if (connection.broken()) return false;
  Display* d = connection.display();
  int event_base = 0, error_base = 0;
  // The shape extension is needed in blended mode too, where the marks window gets an empty input
  // shape.
  return XShapeQueryExtension(d, &event_base, &error_base) && plain_true_color(d);
}

std::optional<DrawMode> DrawWindow::mode_for(const x11::Connection& connection) {
  if (!supported(connection)) return std::nullopt;
  if (x11::compositor_running(connection) && x11::argb_visual(connection)) return DrawMode::blended;
  return DrawMode::shaped;
}

vx::Result<DrawWindow> DrawWindow::open(GRect region, std::string_view display) {
  // This connection serves only to choose the mode; the overload called below opens another one
  // for the windows.
  const x11::Connection probe = VX_TRY(x11::Connection::open(display));
  const std::optional<DrawMode> mode = mode_for(probe);
  if (!mode) return vx::fail("the X server cannot show shaped windows of 24-bit colour");
  return open(region, *mode, display);
}

vx::Result<DrawWindow> DrawWindow::open(GRect region, DrawMode mode, std::string_view display) {
  // X rejects windows with a zero side, and the upper limit keeps sizes within the signed 16-bit
  // numbers used for shape rectangles.
  if (region.w == 0 || region.h == 0 || region.w > 32767 || region.h > 32767)
    return vx::fail("cannot draw over a region of {}x{}", region.w, region.h);
  // From here on `w` holds each id as soon as it is made, so an early return releases what exists
  // through its destructor.
  DrawWindow w(VX_TRY(x11::Connection::open(display)), region, mode);
  if (!supported(*w.connection_))
    return vx::fail("the X server cannot show shaped windows of 24-bit colour");
  Display* d = w.connection_->display();
  Visual* visual = CopyFromParent;
  int depth = CopyFromParent;
  if (mode == DrawMode::blended) {
    const std::optional<std::uint32_t> argb = x11::argb_visual(*w.connection_);
    visual = argb ? visual_by_id(d, *argb) : nullptr;
    if (visual == nullptr) return vx::fail("the X server has no 32-bit visual to blend marks with");
    // Kept because show_blended looks the visual up again for its images.
    w.visual_ = *argb;
    depth = 32;
  }
  // X reports errors later than the calls that cause them, so the trap covers all the requests up
  // to the sync at the end.
  x11::ErrorTrap trap(*w.connection_);
  XSetWindowAttributes a{};
  // The window manager leaves override-redirect windows alone, which keeps them undecorated and
  // exactly over the region.
  a.override_redirect = True;
  a.event_mask = ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | KeyPressMask;
  // An input-only window must have border width and depth 0; it receives events but has no pixels.
  w.input_ = static_cast<std::uint32_t>(
      XCreateWindow(d, w.connection_->root(), region.x, region.y, region.w, region.h, 0, 0,
                    InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask, &a));
  XStoreName(d, w.input_, "Vantelorix Screen Draw");
  // A background pixmap must have the depth of its window, or the server refuses the window.
  w.pixmap_ = static_cast<std::uint32_t>(XCreatePixmap(d, w.connection_->root(), region.w, region.h,
                                                       mode == DrawMode::blended ? 32 : 24));
  XSetWindowAttributes m{};
  m.override_redirect = True;
  m.background_pixmap = w.pixmap_;
  // With a depth other than the parent's, the default border and colormap would be taken from the
  // parent and fail to match, so blended mode needs both set explicitly.
  m.border_pixel = 0;
  unsigned long mask = CWOverrideRedirect | CWBackPixmap | CWBorderPixel;
  if (mode == DrawMode::blended) {
    // Fully transparent until marks are drawn.
    GC gc = XCreateGC(d, w.pixmap_, 0, nullptr);
    // A new pixmap has undefined contents, and a new GC draws with pixel value 0, so this fill
    // makes alpha 0 everywhere.
    XFillRectangle(d, w.pixmap_, gc, 0, 0, region.w, region.h);
    XFreeGC(d, gc);
    w.colormap_ =
        static_cast<std::uint32_t>(XCreateColormap(d, w.connection_->root(), visual, AllocNone));
    m.colormap = w.colormap_;
    mask |= CWColormap;
  }
  w.marks_ = static_cast<std::uint32_t>(XCreateWindow(d, w.connection_->root(), region.x, region.y,
                                                      region.w, region.h, 0, depth, InputOutput,
                                                      visual, mask, &m));
  XStoreName(d, w.marks_, "Vantelorix Screen Draw Marks");
  // Nothing drawn yet: the window shows nothing, and the pointer always goes to the input window.
  if (mode == DrawMode::shaped)
    XShapeCombineRectangles(d, w.marks_, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  // Zero rectangles with ShapeSet mean an empty shape, not the default one. The pointer therefore
  // passes through the marks window, although it is stacked on top.
  XShapeCombineRectangles(d, w.marks_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  // The input window is raised first and the marks window second, which puts the marks above it;
  // show() repeats this order.
  XMapRaised(d, w.input_);
  XMapRaised(d, w.marks_);
  // The sync waits for the server to handle the requests above, so a failure in any of them
  // becomes this function's error.
  VX_TRY_VOID(vx::context(trap.sync(), std::string("opening the screen-draw window")));
  return w;
}

// The connection and ids are taken out of `other`, so its destructor finds nothing to release and
// the windows live on in the new object.
DrawWindow::DrawWindow(DrawWindow&& other) noexcept
    : connection_(std::exchange(other.connection_, std::nullopt)),
      region_(other.region_),
      mode_(other.mode_),
      marks_(std::exchange(other.marks_, 0)),
      input_(std::exchange(other.input_, 0)),
      pixmap_(std::exchange(other.pixmap_, 0)),
      colormap_(std::exchange(other.colormap_, 0)),
      visual_(other.visual_),
      painted_(other.painted_),
      shown_(std::move(other.shown_)),
      shown_clear_(other.shown_clear_),
      dragging_(other.dragging_) {}

DrawWindow& DrawWindow::operator=(DrawWindow&& other) noexcept {
  if (this != &other) {
    // The old windows must go while their own connection is still held, since the next line
    // replaces it.
    destroy();
    connection_ = std::exchange(other.connection_, std::nullopt);
    region_ = other.region_;
    mode_ = other.mode_;
    marks_ = std::exchange(other.marks_, 0);
    input_ = std::exchange(other.input_, 0);
    pixmap_ = std::exchange(other.pixmap_, 0);
    colormap_ = std::exchange(other.colormap_, 0);
    visual_ = other.visual_;
    painted_ = other.painted_;
    shown_ = std::move(other.shown_);
    shown_clear_ = other.shown_clear_;
    dragging_ = other.dragging_;
  }
  return *this;
}

DrawWindow::~DrawWindow() {
  destroy();
}

void DrawWindow::destroy() {
  // A moved-from object has no connection, and on a broken one requests can no longer be sent; the
  // server frees a client's resources when its connection closes.
  if (!connection_ || connection_->broken()) return;
  Display* d = connection_->display();
  if (marks_ != 0) XDestroyWindow(d, marks_);
  if (input_ != 0) XDestroyWindow(d, input_);
  if (pixmap_ != 0) XFreePixmap(d, pixmap_);
  if (colormap_ != 0) XFreeColormap(d, colormap_);
  // Zeroed ids make a second call release nothing twice.
  marks_ = input_ = pixmap_ = colormap_ = 0;
  XSync(d, False);
}

bool DrawWindow::handle_events(ScreenDrawState& state, Time now) {
  // A lost connection is not taken for Esc; show() reports it through usable().
  if (!connection_ || connection_->broken()) return false;
  Display* d = connection_->display();
  DrawKeys keys;
  // XPending does not wait for input, so the loop empties the queue and returns to the caller.
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case ButtonPress:
        if (e.xbutton.button != Button1) break;
        // Keys go to the window drawn in, as they go to the recorder window when it is clicked.
        XSetInputFocus(d, input_, RevertToParent, CurrentTime);
        // Event positions are relative to the input window, whose corner is the region's, so they
        // are already region coordinates.
        drag_started(state, Vec{static_cast<float>(e.xbutton.x), static_cast<float>(e.xbutton.y)});
        dragging_ = true;
        break;
      case MotionNotify:
        // The event mask asks for motion with any button held, so this test keeps a drag with
        // another button from drawing.
        if (dragging_)
          dragged(state, Vec{static_cast<float>(e.xmotion.x), static_cast<float>(e.xmotion.y)});
        break;
      case ButtonRelease:
        if (e.xbutton.button != Button1 || !dragging_) break;
        // The release position is added before the stroke ends, as the pointer may have moved
        // since the last motion event.
        dragged(state, Vec{static_cast<float>(e.xbutton.x), static_cast<float>(e.xbutton.y)});
        drag_stopped(state, now);
        dragging_ = false;
        break;
      case KeyPress:
        // Index 0 gives the key's symbol without modifiers, so Shift does not change which key is
        // seen.
        add_key(keys, XLookupKeysym(&e.xkey, 0), (e.xkey.state & ControlMask) != 0);
        break;
      default:
        break;
    }
  }
  // Ctrl+Z can drop the stroke being drawn; its release then starts nothing new.
  if (!state.current) dragging_ = false;
  // The gathered keys are applied once, after the pointer events of the same batch, whatever order
  // they arrived in.
  return handle_keys(state, keys);
}

vx::Status DrawWindow::show(std::span<const vx_capture::video::ScreenDrawStroke> strokes,
                            std::optional<GRect> keep_clear) {
  VX_TRY_VOID(connection_->usable());
  // Callers can call this repeatedly at little cost: with the same strokes and the same clear area
  // nothing is rendered or sent.
  if (shown_ && shown_clear_ == keep_clear &&
      vx_capture::video::recorder::same_strokes(strokes, *shown_))
    return {};
  Display* d = connection_->display();
  x11::ErrorTrap trap(*connection_);
  // The input window gets a hole at `keep_clear`, so clicks there reach the recorder window
  // underneath.
  const std::vector<XRectangle> input = outside(region_, keep_clear);
  // Xlib's parameter is not const, but the rectangles are only read.
  XShapeCombineRectangles(d, input_, ShapeInput, 0, 0, const_cast<XRectangle*>(input.data()),
                          static_cast<int>(input.size()), ShapeSet, Unsorted);
  std::optional<vx_capture::video::MarkLayer> layer =
      vx_capture::video::marks::render_marks(strokes, region_.w, region_.h, 1.0f);
  std::optional<GRect> clear;
  // From screen to layer coordinates: with the region at x = 1920, a window at x = 2000 starts at
  // layer x = 80. The result can be negative when the window sticks out of the region.
  if (keep_clear)
    clear = GRect{static_cast<std::int32_t>(std::int64_t{keep_clear->x} - region_.x),
                  static_cast<std::int32_t>(std::int64_t{keep_clear->y} - region_.y), keep_clear->w,
                  keep_clear->h};
  // The blended path takes the layer over because it erases pixels in it; the shaped path leaves
  // the pixels alone and cuts the clear area out of its mask.
  VX_TRY_VOID(mode_ == DrawMode::blended ? show_blended(std::move(layer), clear)
                                         : show_shaped(layer, clear));
  // Other windows may have been raised since the last call, so both are lifted again, the marks
  // last.
  XRaiseWindow(d, input_);
  XRaiseWindow(d, marks_);
  VX_TRY_VOID(vx::context(trap.sync(), std::string("showing the screen-draw marks")));
  // Recorded only after the server has accepted the drawing, so after a failure the next call with
  // the same strokes tries again.
  shown_.emplace(strokes.begin(), strokes.end());
  shown_clear_ = keep_clear;
  return {};
}

vx::Status DrawWindow::show_shaped(std::optional<vx_capture::video::MarkLayer>& layer,
                                   std::optional<GRect> clear) {
  Display* d = connection_->display();
  std::optional<SolidMask> mask;
  if (layer) mask = solid_mask(*layer, clear);
  // With no solid pixel to show, an empty bounding shape hides the window, and the pixmap can keep
  // its old contents unseen.
  if (!mask || mask->empty) {
    XShapeCombineRectangles(d, marks_, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    return {};
  }
  const vx_capture::video::MarkBox& box = layer->dirty;
  const int screen = DefaultScreen(d);
  // The image wraps the layer's memory without copying it, using the layer's stride as its row
  // length, so the layer must outlive it.
  XImage* image =
      XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0,
                   reinterpret_cast<char*>(layer->pixmap.data().data()), layer->pixmap.width(),
                   layer->pixmap.height(), 32, static_cast<int>(layer->pixmap.stride()));
  if (image == nullptr) return vx::fail("cannot make an X image of the marks");
  GC gc = XCreateGC(d, pixmap_, 0, nullptr);
  // Source and target offsets are equal because layer and pixmap both start at the region's
  // corner. Earlier marks may remain in the pixmap outside this box, where the new mask hides
  // them.
  XPutImage(d, pixmap_, gc, image, static_cast<int>(box.x0), static_cast<int>(box.y0),
            static_cast<int>(box.x0), static_cast<int>(box.y0), box.x1 - box.x0, box.y1 - box.y0);
  XFreeGC(d, gc);
  // The pixels belong to the layer.
  image->data = nullptr;
  // XDestroyImage frees the data pointer if it is still set, which would release memory the layer
  // owns.
  XDestroyImage(image);
  // SolidMask has the layout this call expects: rows of whole bytes, least significant bit first.
  Pixmap bitmap = XCreateBitmapFromData(d, marks_, reinterpret_cast<const char*>(mask->bits.data()),
                                        mask->width, mask->height);
  // The server works out the shape from the bitmap when it handles this request, so the bitmap can
  // be freed right after.
  XShapeCombineMask(d, marks_, ShapeBounding, 0, 0, bitmap, ShapeSet);
  XFreePixmap(d, bitmap);
  // Drawing into the pixmap does not repaint the window; clearing the area does, from the
  // background. False asks for no Expose events.
  XClearArea(d, marks_, static_cast<int>(box.x0), static_cast<int>(box.y0), box.x1 - box.x0,
             box.y1 - box.y0, False);
  return {};
}

vx::Status DrawWindow::show_blended(std::optional<vx_capture::video::MarkLayer> layer,
                                    std::optional<GRect> clear) {
  Display* d = connection_->display();
  GC gc = XCreateGC(d, pixmap_, 0, nullptr);
  // Copied before painted_ is reset, because the repaint at the end must also cover where the old
  // marks were.
  const vx_capture::video::MarkBox old = painted_;
  // The last marks go first; the new ones are drawn over transparent pixels.
  if (old.x0 < old.x1 && old.y0 < old.y1)
    XFillRectangle(d, pixmap_, gc, static_cast<int>(old.x0), static_cast<int>(old.y0),
                   old.x1 - old.x0, old.y1 - old.y0);
  // The pixmap holds no marks at this point, so the record stays right if making the image fails
  // below.
  painted_ = {};
  if (layer) {
    // This window has no bounding shape to cut, so the clear area is made transparent in the
    // pixels themselves.
    if (clear) clear_layer(*layer, *clear);
    const vx_capture::video::MarkBox& box = layer->dirty;
    XImage* image =
        XCreateImage(d, visual_by_id(d, visual_), 32, ZPixmap, 0,
                     reinterpret_cast<char*>(layer->pixmap.data().data()), layer->pixmap.width(),
                     layer->pixmap.height(), 32, static_cast<int>(layer->pixmap.stride()));
    if (image == nullptr) {
      XFreeGC(d, gc);
      return vx::fail("cannot make an X image of the marks");
    }
    // The layer's premultiplied B, G, R, A bytes are the visual's pixels in this byte order.
    image->byte_order = LSBFirst;
    XPutImage(d, pixmap_, gc, image, static_cast<int>(box.x0), static_cast<int>(box.y0),
              static_cast<int>(box.x0), static_cast<int>(box.y0), box.x1 - box.x0, box.y1 - box.y0);
    image->data = nullptr;
    XDestroyImage(image);
    painted_ = box;
  }
  XFreeGC(d, gc);
  // One box repaints both the removed and the new marks: old (10, 10) to (50, 50) and new (40, 40)
  // to (90, 90) give (10, 10) to (90, 90). Without new marks it is the old box, which wipes them
  // from the window.
  const vx_capture::video::MarkBox changed = joined(old, painted_);
  // An empty box must be skipped, since XClearArea takes a width or height of 0 to mean up to the
  // window's edge.
  if (changed.x0 < changed.x1 && changed.y0 < changed.y1)
    XClearArea(d, marks_, static_cast<int>(changed.x0), static_cast<int>(changed.y0),
               changed.x1 - changed.x0, changed.y1 - changed.y0, False);
  return {};
}

}  // namespace vantelorix::capture::screen_draw
