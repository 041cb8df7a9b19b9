// The automatic scrolling capture on a private X server: a client window that scrolls its page
// on wheel buttons 4-7 is scrolled through XTest and captured whole.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capture/scrolling.hpp"
#include "scrolling_fake.hpp"

// Last: Xlib's macros would clash with the names above.
#include "platform/x11_server.hpp"

namespace vx_capture::scrolling {
namespace {

using vx_core::RgbaImage;
namespace page = vx_test::stitch_page;

// A window of the test process on its own connection, showing `band` rows of the page from
// its scroll offset. Buttons 5 and 4 scroll down and up, 7 and 6 right and left (sideways
// windows show the page turned on its side); each notch moves 15 pixels.
class PageWindow {
 public:
  // Returns only once the window thread has painted the page, so a grab taken right after
  // construction can't see an unpainted window. The thread gets its own copies of display, x and
  // y.
  PageWindow(const std::string& display, page::Page pg, std::uint32_t band, bool sideways, int x,
             int y)
      : page_(std::move(pg)), band_(band), sideways_(sideways) {
    // Started in the body rather than the initialiser list: run() reads the members at once, and
    // thread_ is declared last, so by now all of them are set.
    thread_ = std::thread([this, display, x, y] { run(display, x, y); });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The join has to come before the members go away, since the thread reads them until it sees
  // quit_; destroying a std::thread that is still joinable would end the process.
  ~PageWindow() {
    quit_ = true;
    thread_.join();
  }
  // The position isn't stored, so x and y must be the ones given to the constructor.
  screen::Rect rect(int x, int y) const {
    const RgbaImage v = frame();
    return {x, y, v.width(), v.height()};
  }
  const page::Page& page() const { return page_; }
  std::uint32_t offset() const { return offset_; }

 private:
  // Called from both the test's thread and the window's. That works without a lock because the
  // page, band and direction stay fixed after construction and the offset is atomic.
  RgbaImage frame() const {
    RgbaImage v = page::view(page_, offset_, band_);
    return sideways_ ? stitch::transpose(v) : v;
  }

  void draw(Display* d, Window w) {
    const RgbaImage v = frame();
    const int screen = DefaultScreen(d);
    // With no data and a row length of 0, Xlib works out bytes_per_line itself, padded to 32 bits;
    // the buffer is then sized from it.
    XImage* img = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, nullptr, v.width(),
                               v.height(), 32, 0);
    // Has to come from malloc, because XDestroyImage releases the pixel buffer with free.
    img->data =
        static_cast<char*>(std::malloc(static_cast<std::size_t>(img->bytes_per_line) * v.height()));
    for (std::uint32_t py = 0; py < v.height(); ++py)
      for (std::uint32_t px = 0; px < v.width(); ++px) {
        // Packs red into the high byte, so {1, 2, 3} becomes 0x010203; this relies on a 24-bit
        // visual with that channel order.
        const vx_core::Rgba8 c = v.pixel(px, py);
        XPutPixel(img, static_cast<int>(px), static_cast<int>(py),
                  (static_cast<unsigned long>(c.r) << 16) | (c.g << 8) | c.b);
      }
    GC gc = XCreateGC(d, w, 0, nullptr);
    XPutImage(d, w, gc, img, 0, 0, 0, 0, v.width(), v.height());
    XFreeGC(d, gc);
    XDestroyImage(img);
    // Waits until the server has handled the drawing, so ready_ isn't set while the pixels are
    // still queued.
    XSync(d, False);
  }

  void run(const std::string& display, int x, int y) {
    // This connection is opened, used and closed on this thread alone.
    Display* d = XOpenDisplay(display.c_str());
    const RgbaImage v = frame();
    XSetWindowAttributes attrs{};
    // A wheel notch reaches an X client as a button press, so ButtonPressMask is what makes the
    // window scroll.
    attrs.event_mask = ExposureMask | ButtonPressMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, v.width(), v.height(), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attrs);
    XMapRaised(d, w);
    XSync(d, False);
    // The largest offset, here 600 - 200 = 400. The subtraction is unsigned, so the band must not
    // be taller than the content.
    const std::uint32_t range = page_.content.height() - band_;
    bool drawn = false;
    while (!quit_) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        // A count of 0 marks the last of a group of expose events; draw() repaints the whole
        // window, so once per group is enough.
        if (e.type == Expose && e.xexpose.count == 0) {
          draw(d, w);
          drawn = true;
        } else if (e.type == ButtonPress) {
          const unsigned forward = sideways_ ? 7 : 5, back = sideways_ ? 6 : 4;
          // Signed, so a notch back from 0 gives -15 and is clamped to 0 instead of wrapping. At
          // the far end 390 + 15 = 405 becomes 400.
          std::int64_t to = offset_;
          if (e.xbutton.button == forward) to += 15;
          if (e.xbutton.button == back) to -= 15;
          offset_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(to, 0, range));
          draw(d, w);
        }
      }
      if (drawn) ready_ = true;
      // Polls instead of blocking in XNextEvent, which would not wake up when quit_ is set.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  page::Page page_;
  std::uint32_t band_;
  bool sideways_;
  std::atomic<std::uint32_t> offset_{0};
  std::atomic<bool> ready_{false};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

class ScrollingCaptureX11 : public testing::TestWithParam<bool> {};

TEST_P(ScrollingCaptureX11, ScrollsAWindowThroughItsWholePage) {
  const bool sideways = GetParam();
  vx_test::x11::PrivateServer server(800, 600);
  PageWindow window(server.name(), page::make(300, 600, 20, 16), 200, sideways, 120, 90);
  const screen::Rect region = window.rect(120, 90);
  auto facility = screen::open_x11(server.name());
  ASSERT_TRUE(facility) << facility.error().display();
  vx_test::scrolling_fake::Helper helper;
  AutoScrollEnvironment env;
  env.facility = *facility;
  env.open_input = [&] { return open_x11_input(server.name()); };
  env.helper = &helper;
  std::atomic<bool> stop{false};
  Slot<RgbaImage> preview;
  Slot<HelperResponse> reply;
  auto_scroll_capture(region, sideways, "page.png", stop, preview, reply, env);
  const auto r = reply.copy();
  ASSERT_TRUE(r);
  ASSERT_TRUE(std::holds_alternative<ImageReply>(*r)) << std::get<ErrorReply>(*r).text;
  EXPECT_EQ(std::get<ImageReply>(*r).result.region, region);
  ASSERT_TRUE(helper.saved);
  RgbaImage expected = page::whole(window.page());
  if (sideways) expected = stitch::transpose(expected);
  EXPECT_EQ(helper.saved->width(), expected.width());
  EXPECT_EQ(helper.saved->height(), expected.height());
  EXPECT_TRUE(*helper.saved == expected);
  // The page's end: 600 content rows less the band of 200. As 400 is no multiple of 15, the last
  // notch is a short one.
  EXPECT_EQ(window.offset(), 400u);
}

INSTANTIATE_TEST_SUITE_P(Axis, ScrollingCaptureX11, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sideways" : "Down"; });

}  // namespace
}  // namespace vx_capture::scrolling
