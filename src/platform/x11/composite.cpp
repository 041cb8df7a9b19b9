/*
 * Captures a rectangle of the desktop as if chosen windows were not there, by repainting it on the
 * X server. An off-screen canvas gets the desktop background, then each remaining top-level window
 * from the bottom up, and the grabber finally reads the canvas. Windows may vanish at any moment,
 * so requests about them run under error traps and a failed one costs only that window's part. Two
 * further queries tell whether a compositor runs and which visual carries an alpha channel.
 */
#include "platform/x11/composite.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace vx_platform::x11 {
namespace {

// A server-side pixmap and its picture, freed together.
class Canvas {
 public:
  Canvas(Display* d, Window root, std::uint32_t w, std::uint32_t h, int depth,
         XRenderPictFormat* format)
      : d_(d),
        pixmap_(XCreatePixmap(d, root, w, h, static_cast<unsigned>(depth))),
        picture_(XRenderCreatePicture(d, pixmap_, format, 0, nullptr)) {}
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas() {
    // The picture refers to the pixmap, so it is freed first.
    XRenderFreePicture(d_, picture_);
    XFreePixmap(d_, pixmap_);
  }
  Pixmap pixmap() const { return pixmap_; }
  Picture picture() const { return picture_; }

 private:
  // The constructor relies on this order of members: picture_ is created from pixmap_, which must
  // exist by then.
  Display* d_;
  Pixmap pixmap_;
  Picture picture_;
};

// A rectangle in root coordinates, its right and bottom edges excluded. The 64-bit fields let
// position, size and borders be added without overflow.
struct Box {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Box intersect(Box a, Box b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool has_alpha(const XRenderPictFormat& f) {
  return f.type == PictTypeDirect && f.direct.alphaMask != 0;
}

// The desktop background the compositor paints under every window: the root pixmap that
// desktop tools publish, else black, as compositors paint a desktop without one. (The root
// window on screen is no background: it holds the compositor's picture, our windows in it.)
void paint_background(const Connection& c, Picture dst, XRenderPictFormat* format, std::int32_t x,
                      std::int32_t y, std::uint32_t w, std::uint32_t h) {
  Display* d = c.display();
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    const std::uint32_t atom = c.atom(name, true);
    if (atom == 0) continue;
    auto prop = read_property(c, c.root(), atom, XA_PIXMAP);
    if (!prop || !*prop || (*prop)->items.empty() || (*prop)->items[0] == 0) continue;
    ErrorTrap trap(c);
    XRenderPictureAttributes pa{};
    // The pixmap repeats from the root's origin, and x, y are used as the source offset, so the
    // pattern lines up with the screen. With a pixmap 1920 wide, x = 2000 starts at its column 80.
    pa.repeat = RepeatNormal;
    const Picture tile = XRenderCreatePicture(d, (*prop)->items[0], format, CPRepeat, &pa);
    XRenderComposite(d, PictOpSrc, tile, None, dst, x, y, 0, 0, 0, 0, w, h);
    XRenderFreePicture(d, tile);
    // The published id may be stale or of another depth, which shows only as an X error after a
    // round trip; then the next name is tried, and at last black.
    if (trap.sync()) return;
  }
  // Covers the whole canvas, as the contents of a new pixmap are undefined.
  const XRenderColor black{0, 0, 0, 0xFFFF};
  XRenderFillRectangle(d, PictOpSrc, dst, &black, 0, 0, w, h);
}

// Paints one top-level window's part of the rectangle onto `dst`, clipped to its shape: its
// own pixmap where the compositor redirects it, else the window as it is on screen.
void paint_window(const Connection& c, Window win, Picture dst, Box area) {
  Display* d = c.display();
  ErrorTrap trap(c);
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, win, &a) == 0 || !trap.check()) return;
  // Unmapped windows and input-only ones have no pixels to paint.
  if (a.map_state != IsViewable || a.c_class == InputOnly) return;
  const std::int64_t bw = a.border_width;
  // X gives a window's position as its border's outer corner and its size without the border: x =
  // 10, width 100 and border 2 span 10 to 114.
  const Box outer{a.x, a.y, std::int64_t{a.x} + a.width + 2 * bw,
                  std::int64_t{a.y} + a.height + 2 * bw};
  const Box part = intersect(outer, area);
  if (part.empty()) return;
  XRenderPictFormat* format = XRenderFindVisualFormat(d, a.visual);
  if (format == nullptr) return;
  Pixmap own = XCompositeNameWindowPixmap(d, win);
  // A window the compositor does not redirect has no pixmap of its own.
  if (!trap.sync()) own = None;
  ErrorTrap paint(c);
  XRenderPictureAttributes pa{};
  // Lets child windows show in the source when it is the window itself; by default they would be
  // cut out.
  pa.subwindow_mode = IncludeInferiors;
  const Picture src =
      XRenderCreatePicture(d, own != None ? own : win, format, CPSubwindowMode, &pa);
  // A window's pixmap starts at its border's corner, the window itself inside the border.
  const std::int64_t origin_x = own != None ? a.x : a.x + bw;
  // Turns root coordinates into source coordinates. With a.y = 10, border 2 and part.y0 = 50, the
  // pixmap is read from row 40, the window from row 38.
  const std::int64_t origin_y = own != None ? a.y : a.y + bw;
  const XserverRegion clip = XFixesCreateRegionFromWindow(d, win, WindowRegionBounding);
  // The region is relative to the window's inside corner and is moved to canvas coordinates here:
  // a.x = 110, border 2 and area.x0 = 100 shift it by 12.
  XFixesTranslateRegion(d, clip, static_cast<int>(a.x + bw - area.x0),
                        static_cast<int>(a.y + bw - area.y0));
  XFixesSetPictureClipRegion(d, dst, 0, 0, clip);
  // Windows with alpha are blended over what lies beneath; others replace it, as their format has
  // no alpha to blend with.
  XRenderComposite(d, has_alpha(*format) ? PictOpOver : PictOpSrc, src, None, dst,
                   static_cast<int>(part.x0 - origin_x), static_cast<int>(part.y0 - origin_y), 0, 0,
                   static_cast<int>(part.x0 - area.x0), static_cast<int>(part.y0 - area.y0),
                   static_cast<unsigned>(part.x1 - part.x0),
                   static_cast<unsigned>(part.y1 - part.y0));
  // The destination is shared by all windows, so a clip left in place would cut the next one to
  // this shape.
  XFixesSetPictureClipRegion(d, dst, 0, 0, None);
  XFixesDestroyRegion(d, clip);
  XRenderFreePicture(d, src);
  // Naming the pixmap gave us a reference of our own, which must be freed even though the window
  // lives on.
  if (own != None) XFreePixmap(d, own);
  // A window that vanished half-way leaves its part unpainted; the next frame no longer lists it.
  (void)paint.sync();
}

}  // namespace

bool compositor_running(const Connection& c) {
  if (c.broken()) return false;
  Display* d = c.display();
  // By convention a compositing manager owns this selection for its screen, such as _NET_WM_CM_S0
  // for screen 0.
  const std::string name = fmt::format("_NET_WM_CM_S{}", DefaultScreen(d));
  return XGetSelectionOwner(d, c.atom(name.c_str())) != None;
}

std::optional<std::uint32_t> argb_visual(const Connection& c) {
  if (c.broken()) return std::nullopt;
  Display* d = c.display();
  XVisualInfo want{};
  want.screen = DefaultScreen(d);
  want.depth = 32;
  want.c_class = TrueColor;
  int count = 0;
  XVisualInfo* infos =
      XGetVisualInfo(d, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &count);
  std::optional<std::uint32_t> found;
  for (int i = 0; i < count && !found; ++i) {
    const XRenderPictFormat* f = XRenderFindVisualFormat(d, infos[i].visual);
    // Depth 32 alone does not prove an alpha channel, so the render format must have 8 alpha bits
    // at bit 24 and red, green and blue at 16, 8 and 0, which is 0xAARRGGBB. The first match is
    // taken.
    if (f == nullptr || f->type != PictTypeDirect || f->direct.alphaMask != 0xFF ||
        f->direct.alpha != 24 || f->direct.red != 16 || f->direct.green != 8 || f->direct.blue != 0)
      continue;
    found = static_cast<std::uint32_t>(infos[i].visualid);
  }
  if (infos != nullptr) XFree(infos);
  return found;
}

vx::Result<void> grab_leaving_out(const Connection& c, Grabber& grabber,
                                  std::span<const std::uint32_t> leave_out, std::int32_t x,
                                  std::int32_t y, std::uint32_t width, std::uint32_t height,
                                  std::span<std::uint8_t> out) {
  VX_TRY_VOID(c.usable());
  VX_TRY_VOID(check_grab_rectangle(x, y, width, height));
  Display* d = c.display();
  const int screen = DefaultScreen(d);
  XRenderPictFormat* format = XRenderFindVisualFormat(d, DefaultVisual(d, screen));
  if (format == nullptr) return vx::fail("the X server has no picture format for its screen");
  ErrorTrap trap(c);
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, c.root(), &root_return, &parent, &children, &count) == 0)
    return vx::fail("cannot list the top-level windows");
  // Bottom first, as the compositor paints them.
  std::vector<Window> stack(children, children + count);
  if (children != nullptr) XFree(children);
  // Uses the screen's own depth and format, so the canvas matches the default visual's pixels.
  Canvas canvas(d, c.root(), width, height, DefaultDepth(d, screen), format);
  paint_background(c, canvas.picture(), format, x, y, width, height);
  const Box area{x, y, std::int64_t{x} + width, std::int64_t{y} + height};
  for (Window win : stack) {
    // The ids are compared with direct children of the root only; the id of a window nested inside
    // a frame would match nothing.
    if (std::ranges::find(leave_out, static_cast<std::uint32_t>(win)) != leave_out.end()) continue;
    paint_window(c, win, canvas.picture(), area);
  }
  // The round trip makes sure the painting has been processed, and its errors are known, before
  // the pixels are read.
  VX_TRY_VOID(
      vx::context(trap.sync(), "painting {}x{} at {},{} without our windows", width, height, x, y));
  // The canvas starts at the rectangle's corner, so it is read from 0,0 and not from x, y.
  return grabber.grab_drawable_into(out, static_cast<std::uint32_t>(canvas.pixmap()), 0, 0, width,
                                    height);
}

}  // namespace vx_platform::x11
