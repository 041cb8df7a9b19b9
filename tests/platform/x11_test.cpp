// gtest and our headers come before Xlib's, whose macros (None, Status) clash with them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/x11/cursor.hpp"
#include "platform/x11/display.hpp"
#include "platform/x11/input.hpp"
#include "platform/x11/screen.hpp"
#include "platform/x11/windows.hpp"

#include <unistd.h>

#include <fstream>

#include "x11_server.hpp"

namespace vx_platform::x11 {
namespace {

using vx_test::x11::Painter;
using vx_test::x11::pattern;
using vx_test::x11::PrivateServer;

// One server serves all tests of this fixture in turn, while each test gets two fresh connections:
// conn() for the code under test and painter() for the client that sets up windows, properties and
// cursors. Windows go with the painter's connection, but properties set on the root window stay on
// the server, so a test that sets one has to delete it.
class X11 : public ::testing::Test {
 protected:
  // Expectations further down count on this size, among them the full-screen grabs and the
  // rectangles that leave the screen.
  static void SetUpTestSuite() { server_ = std::make_unique<PrivateServer>(1280, 720); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    auto c = Connection::open(server_->name());
    // A fatal failure in SetUp makes gtest skip the test body, so conn() and painter() are not
    // used on empty optionals.
    ASSERT_TRUE(c) << c.error().display();
    connection_.emplace(std::move(*c));
    painter_.emplace(server_->name());
  }
  void TearDown() override {
    // The server destroys a client's windows when its connection closes, so the next test does not
    // meet the ones painted here.
    painter_.reset();
    connection_.reset();
  }
  const Connection& conn() const { return *connection_; }
  Painter& painter() { return *painter_; }

  static inline std::unique_ptr<PrivateServer> server_;
  std::optional<Connection> connection_;
  std::optional<Painter> painter_;
};

// Compares a gapless RGBA grab with the pattern of `seed`. dx and dy say where the grab starts
// inside the painted window: a grab at 110,60 of a window at 100,50 needs 10,10. An ASSERT in here
// ends this function at the first wrong pixel, but not the calling test.
void expect_window_pixels(const std::vector<std::uint8_t>& rgba, unsigned w, unsigned h,
                          unsigned seed, unsigned dx = 0, unsigned dy = 0) {
  ASSERT_EQ(rgba.size(), std::size_t{w} * h * 4);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      // The colour depends on the position, so a shifted grab shows up: with seed 3, pixel 10,10
      // is (73, 139, 15), and its right neighbour has a red of 80.
      auto c = pattern(seed, x + dx, y + dy);
      ASSERT_EQ((vx_test::x11::Rgb{p[0], p[1], p[2]}), c) << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
}

TEST(X11Connection, AMissingDisplayIsAnError) {
  auto c = Connection::open(":4093");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().display(), "cannot open X display :4093");
}

TEST_F(X11, TheOneOutputCoversTheScreen) {
  auto list = outputs(conn());
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 1u);
  const Output& o = list->front();
  // The id and name are the server's choice, so they only have to be present; the geometry is what
  // the fixture asked for.
  EXPECT_NE(o.id, 0u);
  EXPECT_FALSE(o.device_name.empty());
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.y, 0);
  EXPECT_EQ(o.width, 1280u);
  EXPECT_EQ(o.height, 720u);
}

TEST(X11NoRandr, TheRootWindowIsTheOnlyOutput) {
  // With RANDR switched off there are no outputs to list, and outputs falls back to a single entry
  // made from the root window, with a fixed name and marked as primary.
  PrivateServer server(640, 480, {"-extension", "RANDR"});
  auto c = Connection::open(server.name());
  ASSERT_TRUE(c);
  auto list = outputs(*c);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, c->root());
  EXPECT_EQ(list->front().device_name, "screen");
  EXPECT_EQ(list->front().width, 640u);
  EXPECT_EQ(list->front().height, 480u);
  EXPECT_TRUE(list->front().primary);
}

TEST_F(X11, GrabsArePixelExactWithAndWithoutSharedMemory) {
  painter().window(100, 50, 64, 48, 3, "pattern");
  for (auto mode :
       {Grabber::Mode::automatic, Grabber::Mode::shared_memory, Grabber::Mode::get_image}) {
    // One grabber does all the grabs of its mode, so anything it keeps from one grab could spoil
    // the next.
    Grabber grabber(conn(), mode);
    auto whole = grabber.grab(100, 50, 64, 48);
    ASSERT_TRUE(whole) << whole.error().display();
    expect_window_pixels(*whole, 64, 48, 3);
    // The automatic mode has to settle on shared memory with this local server; only get_image
    // goes without.
    EXPECT_EQ(grabber.used_shared_memory(), mode != Grabber::Mode::get_image);
    // A smaller part after it reuses nothing of the larger image.
    auto part = grabber.grab(110, 60, 20, 10);
    ASSERT_TRUE(part);
    expect_window_pixels(*part, 20, 10, 3, 10, 10);
    // Into a buffer of another size, then again into the same storage: the same pixels.
    std::vector<std::uint8_t> reused(7, 1);
    // The vector overload resizes its target: 7 bytes become 64 * 48 * 4 = 12288.
    ASSERT_TRUE(grabber.grab_into(reused, 100, 50, 64, 48));
    expect_window_pixels(reused, 64, 48, 3);
    const std::uint8_t* storage = reused.data();
    // Cleared first, so that the right pixels can only come from the second grab and not be left
    // over from the first.
    std::fill(reused.begin(), reused.end(), 0);
    ASSERT_TRUE(grabber.grab_into(reused, 100, 50, 64, 48));
    EXPECT_EQ(reused.data(), storage);
    expect_window_pixels(reused, 64, 48, 3);
    // Into storage of exactly the size, with a row that ends in a part of the vector width.
    std::vector<std::uint8_t> exact(std::size_t{23} * 10 * 4, 0);
    // A span cannot grow, so this overload needs room for the whole grab beforehand: 23 * 10 * 4 =
    // 920 bytes.
    ASSERT_TRUE(grabber.grab_into(std::span<std::uint8_t>(exact), 110, 60, 23, 10));
    expect_window_pixels(exact, 23, 10, 3, 10, 10);
    std::vector<std::uint8_t> short_by_one(std::size_t{23} * 10 * 4 - 1, 0);
    auto refused = grabber.grab_into(std::span<std::uint8_t>(short_by_one), 110, 60, 23, 10);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "a 23x10 grab does not fit 919 bytes");
  }
}

// A grab of the whole screen comes in several bands through shared memory: every band lands
// in its own rows, also the shorter last one, with the rectangle starting below the top, and
// from a pixmap. A rectangle whose later bands leave the screen is an error after the first
// band has come, named by the whole rectangle.
TEST_F(X11, LargeGrabsArePixelExactInEveryBand) {
  painter().window(0, 0, 1280, 720, 9, "screen");
  // The part taken from it below ends exactly at its far corner: 1 + 1099 = 1100 and 2 + 698 =
  // 700.
  const Pixmap pixmap = painter().pixmap(1100, 700, 4);
  for (auto mode : {Grabber::Mode::shared_memory, Grabber::Mode::get_image}) {
    Grabber grabber(conn(), mode);
    auto whole = grabber.grab(0, 0, 1280, 720);
    ASSERT_TRUE(whole) << whole.error().display();
    expect_window_pixels(*whole, 1280, 720, 9);
    // Starts off the origin and still reaches the last column and row: 3 + 1277 = 1280 and 1 + 719
    // = 720.
    auto lower = grabber.grab(3, 1, 1277, 719);
    ASSERT_TRUE(lower) << lower.error().display();
    expect_window_pixels(*lower, 1277, 719, 9, 3, 1);
    std::vector<std::uint8_t> from_pixmap(std::size_t{1099} * 698 * 4);
    ASSERT_TRUE(grabber.grab_drawable_into(from_pixmap, static_cast<std::uint32_t>(pixmap), 1, 2,
                                           1099, 698));
    expect_window_pixels(from_pixmap, 1099, 698, 4, 1, 2);
    // Asks for rows 100 to 799, of which those from 720 on are off the screen.
    auto leaving = grabber.grab(0, 100, 1280, 700);
    ASSERT_FALSE(leaving);
    const std::string text = leaving.error().display();
    // rfind with position 0 matches only at the start of the text, so this tests a prefix.
    EXPECT_EQ(text.rfind("grabbing 1280x700 at 0,100: ", 0), 0u) << text;
    EXPECT_NE(text.find("BadMatch"), std::string::npos) << text;
    // The failed grab must leave nothing behind that disturbs the next one from the same grabber.
    auto again = grabber.grab(0, 0, 1280, 720);
    ASSERT_TRUE(again) << again.error().display();
    expect_window_pixels(*again, 1280, 720, 9);
  }
  XFreePixmap(painter().display(), pixmap);
}

// Another client fills a window red and blue in turn while the screen is grabbed: each grab is
// of one moment, never red above and blue below, though it comes in bands.
TEST_F(X11, AGrabInBandsIsOfOneMoment) {
  const Window win = painter().window(0, 0, 1280, 720, 2, "flashing");
  std::atomic<bool> stop{false};
  std::atomic<unsigned long> fills{0};
  // The filler paints over a connection of its own, since a Display is not to be used by two
  // threads at once without Xlib's thread support. Window ids are valid for every client of the
  // server, so it can fill the painter's window.
  std::thread filler([&] {
    Painter other(server_->name());
    GC gc = XCreateGC(other.display(), win, 0, nullptr);
    for (unsigned long n = 0; !stop.load(); ++n) {
      XSetForeground(other.display(), gc, n % 2 == 0 ? 0xFF0000 : 0x0000FF);
      XFillRectangle(other.display(), win, gc, 0, 0, 1280, 720);
      // Waits until the server has done the fill, so a count above 0 means that the pattern is
      // already painted over.
      XSync(other.display(), False);
      fills = n + 1;
    }
    XFreeGC(other.display(), gc);
  });
  while (fills.load() == 0) std::this_thread::yield();
  // From here on the screen is a single flat colour at any moment, so a grab of one moment has all
  // its pixels equal to the first.
  Grabber grabber(conn(), Grabber::Mode::shared_memory);
  int torn = 0;
  for (int i = 0; i < 40; ++i) {
    auto grabbed = grabber.grab(0, 0, 1280, 720);
    ASSERT_TRUE(grabbed) << grabbed.error().display();
    const std::uint8_t* first = grabbed->data();
    for (std::size_t at = 0; at < grabbed->size(); at += 4)
      if (std::memcmp(first, grabbed->data() + at, 4) != 0) {
        // Counts torn grabs, not pixels: one differing pixel settles the matter for this grab.
        ++torn;
        break;
      }
  }
  // The thread uses `stop` and `fills` of this function by reference, so it has to end before they
  // do.
  stop = true;
  filler.join();
  EXPECT_EQ(torn, 0);
}

TEST_F(X11, GrabsOutsideTheScreenAreErrorsAndTheConnectionStaysUsable) {
  painter().window(0, 0, 16, 16, 5, "corner");
  for (auto mode : {Grabber::Mode::shared_memory, Grabber::Mode::get_image}) {
    Grabber grabber(conn(), mode);
    // Runs over both edges: 1200 + 200 = 1400 of 1280 columns and 700 + 100 = 800 of 720 rows.
    auto outside = grabber.grab(1200, 700, 200, 100);
    ASSERT_FALSE(outside);
    EXPECT_NE(outside.error().display().find("BadMatch"), std::string::npos)
        << outside.error().display();
    EXPECT_FALSE(grabber.grab(0, 0, 0, 10));
    // A position the protocol cannot carry would be cut to 0,10 and grab that.
    auto cut = grabber.grab(0, -65526, 16, 16);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().display(), "cannot grab at 0,-65526");
    auto inside = grabber.grab(0, 0, 16, 16);
    ASSERT_TRUE(inside) << inside.error().display();
    expect_window_pixels(*inside, 16, 16, 5);
  }
}

TEST(X11Image, OtherPixelLayoutsGoThroughTheirMasks) {
  // 16-bit 5-6-5 pixels, as a 16-bit server sends them.
  std::vector<char> data(8);
  XImage image{};
  image.width = 3;
  image.height = 1;
  image.format = ZPixmap;
  image.data = data.data();
  image.byte_order = LSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 16;
  image.depth = 16;
  image.bits_per_pixel = 16;
  image.red_mask = 0xF800;
  image.green_mask = 0x07E0;
  image.blue_mask = 0x001F;
  // Sets up the functions that XPutPixel goes through and works out the line length left at 0:
  // three 16-bit pixels take 6 of the 8 bytes.
  ASSERT_TRUE(XInitImage(&image));
  XPutPixel(&image, 0, 0, 0xF800);
  XPutPixel(&image, 1, 0, 0x07E0 | 0x0010);
  XPutPixel(&image, 2, 0, 0x8410);
  auto rgba = image_to_rgba(image);
  ASSERT_TRUE(rgba);
  // Each channel is scaled from its own width to 0..255 and rounded: 16 of 31 gives 131.6, so 132,
  // and 32 of 63 gives 129.5, so 130. Alpha is 255 throughout.
  EXPECT_EQ(*rgba,
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 132, 255, 132, 130, 132, 255}));
}

TEST(X11Edid, MonitorNameDescriptor) {
  // Builds a 128-byte EDID block: the fixed header, then the given bytes at their offsets, zeros
  // elsewhere. No checksum is worked out, so these cases also show that the name is read without
  // one. The caller keeps offset plus length within 128, as the copy does not check it.
  auto edid = [](std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> blocks) {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::copy(header, header + 8, e.begin());
    for (auto& [at, bytes] : blocks) std::copy(bytes.begin(), bytes.end(), e.begin() + at);
    return e;
  };
  // Builds an 18-byte display descriptor whose type, 0xFC in byte 3, marks a monitor name. The
  // text starts at byte 5, is cut after 13 characters and is padded with blanks.
  auto name = [](std::string text) {
    std::vector<std::uint8_t> d(18, 0x20);
    d[0] = d[1] = d[2] = d[4] = 0;
    d[3] = 0xFC;
    for (std::size_t i = 0; i < text.size() && 5 + i < d.size(); ++i)
      d[5 + i] = static_cast<std::uint8_t>(text[i]);
    return d;
  };
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> expected;
  };
  // The descriptors start at bytes 54, 72, 90 and 108, and one of another type, such as the 0xFF
  // here, is passed over. The name ends at a newline or with the field, padding blanks are
  // trimmed, and bytes that are not printable ASCII are dropped. A name of blanks alone counts as
  // none, and the last block lacks even the header.
  std::vector<Case> cases = {
      {edid({{54, name("DELL U2720Q\n")}}), "DELL U2720Q"},
      {edid({{54, {0, 0, 0, 0xFF, 0, 'S', 'N'}}, {72, name("LG ULTRAFINE")}}), "LG ULTRAFINE"},
      {edid({{108, name("Side\n")}}), "Side"},
      {edid({{54, name("   \n")}}), std::nullopt},
      {edid({{54, name("Dr\x01op\xC3\n")}}), "Drop"},
      {edid({}), std::nullopt},
      {std::vector<std::uint8_t>(128, 0), std::nullopt},
  };
  // The name in it is complete, but a block one byte short is refused as a whole.
  auto short_one = edid({{54, name("Cut\n")}});
  short_one.resize(127);
  cases.push_back({short_one, std::nullopt});
  for (const Case& c : cases) EXPECT_EQ(edid_monitor_name(c.bytes), c.expected);
}

TEST(X11Resources, XftDpi) {
  // The key has to match up to its colon, so Xft.dpis does not count, and the value has to be a
  // number to the end of its line, so 144dpi does not either. The blank after the colon and the
  // final newline may be missing.
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"Xft.dpi:\t144\n", 144.0},
      {"Xcursor.size:\t24\nXft.dpi: 120.5\nXft.hinting:\t1\n", 120.5},
      {"Xft.dpi:96", 96.0},
      {"Xft.dpis:\t144\n", std::nullopt},
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpi:\t144dpi\n", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [text, dpi] : cases) EXPECT_EQ(xft_dpi(text), dpi) << text;
}

TEST_F(X11, XftDpiIsReadFromTheServerEachTime) {
  EXPECT_EQ(xft_dpi(conn()), std::nullopt);
  std::string text = "Xft.dpi:\t192\n";
  // Set by another client after conn() was opened. XResourceManagerString would miss it, since
  // Xlib keeps the text it read on opening the display.
  XChangeProperty(painter().display(), DefaultRootWindow(painter().display()), XA_RESOURCE_MANAGER,
                  XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XSync(painter().display(), False);
  EXPECT_EQ(xft_dpi(conn()), 192.0);
  // The root window is shared by the whole suite and the first check of this test expects no
  // value, so the property must not stay.
  XDeleteProperty(painter().display(), DefaultRootWindow(painter().display()), XA_RESOURCE_MANAGER);
  XSync(painter().display(), False);
}

TEST_F(X11, WindowsInStackingOrderWithTitlesBoundsAndOwner) {
  Window low = painter().window(10, 10, 50, 40, 1, "Low window");
  // The literal is split because a hex escape takes in every hex digit that follows: \xBC and the
  // b of "ber" would be read as one number.
  Window high = painter().window(30, 20, 60, 30, 2,
                                 "Hoch \xC3\xBC"
                                 "ber");
  auto list = top_level_windows(conn());
  ASSERT_TRUE(list) << list.error().display();
  // Gives the place in the list, or the list's size for a window that is absent. It refers to
  // `list` itself, so it also works on the second list assigned below.
  auto at = [&](Window w) { return std::find(list->begin(), list->end(), w) - list->begin(); };
  // The topmost window comes first. Together with the next check this also shows that both are in
  // the list, since `high` stands before `low` and `low` is within it.
  ASSERT_LT(at(high), at(low));
  ASSERT_LT(static_cast<std::size_t>(at(low)), list->size());
  EXPECT_EQ(window_title(conn(), high).value(),
            "Hoch \xC3\xBC"
            "ber");
  // Without frame extents on the window, the bounds are just its own rectangle.
  auto b = frame_bounds(conn(), low);
  ASSERT_TRUE(b);
  EXPECT_EQ((std::tuple{b->x, b->y, b->width, b->height}), (std::tuple{10, 10, 50u, 40u}));
  // The painter belongs to this process, so the owner is our own pid.
  EXPECT_EQ(window_pid(conn(), low), static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(is_minimized(conn(), low).value(), false);
  // Raising the lower one puts it first.
  XRaiseWindow(painter().display(), low);
  XSync(painter().display(), False);
  list = top_level_windows(conn());
  ASSERT_TRUE(list);
  EXPECT_LT(at(low), at(high));
}

TEST_F(X11, TheWindowManagersListsAndExtentsAreUsedWhenPresent) {
  Window a = painter().window(100, 100, 50, 40, 1, "a");
  Window b = painter().window(300, 100, 50, 40, 2, "b");
  Window root = DefaultRootWindow(painter().display());
  // The stacking list runs bottom to top.
  painter().set_longs(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW,
                      {static_cast<long>(b), static_cast<long>(a)});
  // `b` was created last and lies above `a` on the server, but the property puts `a` on top.
  // Getting `a` first shows that the property wins over the server's order and that it is read
  // backwards.
  auto list = top_level_windows(conn());
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(a),
                                               static_cast<std::uint32_t>(b)}));
  // left, right, top, bottom
  painter().set_longs(a, "_NET_FRAME_EXTENTS", XA_CARDINAL, {4, 6, 20, 2});
  // The extents are added around the window: x is 100 - 4 = 96, y is 100 - 20 = 80, the width 50 +
  // 4 + 6 = 60 and the height 40 + 20 + 2 = 62.
  auto bounds = frame_bounds(conn(), a);
  ASSERT_TRUE(bounds);
  EXPECT_EQ((std::tuple{bounds->x, bounds->y, bounds->width, bounds->height}),
            (std::tuple{96, 80, 60u, 62u}));
  painter().set_longs(b, "_NET_WM_PID", XA_CARDINAL, {4242});
  // The server knows the real owner, which wins over what the window claims.
  EXPECT_EQ(window_pid(conn(), b), static_cast<std::uint32_t>(getpid()));
  painter().set_longs(root, "_NET_ACTIVE_WINDOW", XA_WINDOW, {static_cast<long>(b)});
  EXPECT_EQ(active_window(conn()), static_cast<std::uint32_t>(b));
  // With the property gone, active_window has to fall back on the window that has the input focus.
  // Both deletions also keep these lists from later tests, as the root window outlives this one.
  XDeleteProperty(painter().display(), root,
                  XInternAtom(painter().display(), "_NET_ACTIVE_WINDOW", False));
  XDeleteProperty(painter().display(), root,
                  XInternAtom(painter().display(), "_NET_CLIENT_LIST_STACKING", False));
  // The server refuses the focus to a window that is not viewable; the painter has waited until
  // `a` is.
  XSetInputFocus(painter().display(), a, RevertToParent, CurrentTime);
  XSync(painter().display(), False);
  EXPECT_EQ(active_window(conn()), static_cast<std::uint32_t>(a));
}

TEST_F(X11, MinimisedStates) {
  Window w = painter().window(0, 0, 20, 20, 1, "w");
  Atom wm_state = XInternAtom(painter().display(), "WM_STATE", False);
  // The first value is the ICCCM state: 3 is iconic and 1 is normal. The second is the icon
  // window, here none.
  painter().set_longs(w, "WM_STATE", wm_state, {3, 0});
  EXPECT_EQ(is_minimized(conn(), w).value(), true);
  painter().set_longs(w, "WM_STATE", wm_state, {1, 0});
  EXPECT_EQ(is_minimized(conn(), w).value(), false);
  Atom hidden = XInternAtom(painter().display(), "_NET_WM_STATE_HIDDEN", False);
  Atom above = XInternAtom(painter().display(), "_NET_WM_STATE_ABOVE", False);
  // WM_STATE still says normal, so from here on only the hidden atom can make the window count as
  // minimised. Another state on its own does not, and the atom is found also when it is not the
  // first of the list.
  painter().set_longs(w, "_NET_WM_STATE", XA_ATOM, {static_cast<long>(above)});
  EXPECT_EQ(is_minimized(conn(), w).value(), false);
  painter().set_longs(w, "_NET_WM_STATE", XA_ATOM,
                      {static_cast<long>(above), static_cast<long>(hidden)});
  EXPECT_EQ(is_minimized(conn(), w).value(), true);
}

TEST_F(X11, VanishedWindowsGiveErrors) {
  Window w = painter().window(0, 0, 20, 20, 1, "gone soon");
  painter().destroy(w);
  // The first id was valid a moment ago; the second was not handed out by this test.
  for (std::uint32_t id : {static_cast<std::uint32_t>(w), 0x7FFFFFu}) {
    auto bounds = frame_bounds(conn(), id);
    ASSERT_FALSE(bounds);
    EXPECT_NE(bounds.error().display().find("BadWindow"), std::string::npos)
        << bounds.error().display();
    EXPECT_FALSE(window_title(conn(), id));
    EXPECT_FALSE(is_minimized(conn(), id));
  }
  // No process has pid 0 in /proc, so there is no name to read.
  EXPECT_FALSE(process_name(0));
  auto name = process_name(static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(name);
  std::ifstream comm("/proc/self/comm");
  std::string expected;
  std::getline(comm, expected);
  EXPECT_EQ(*name, expected);
}

TEST_F(X11, PointerMotionAndButtons) {
  ASSERT_TRUE(has_xtest(conn()));
  ASSERT_TRUE(move_pointer(conn(), 321, 123));
  auto p = query_pointer(conn());
  ASSERT_TRUE(p);
  EXPECT_EQ((std::pair{p->x, p->y}), (std::pair{321, 123}));
  EXPECT_FALSE(p->primary);
  // Each button with the expected primary and secondary state: 1 is primary, 3 is secondary, and
  // the middle button 2 sets neither.
  const std::pair<unsigned, std::pair<bool, bool>> cases[] = {
      {1, {true, false}}, {2, {false, false}}, {3, {false, true}}};
  for (auto [button, expected] : cases) {
    ASSERT_TRUE(press_button(conn(), button, true));
    auto down = query_pointer(conn());
    // Released before the answer is checked: an ASSERT that left the test in between would keep
    // the button held down on the server that later tests share.
    ASSERT_TRUE(press_button(conn(), button, false));
    ASSERT_TRUE(down);
    EXPECT_EQ((std::pair{down->primary, down->secondary}), expected) << button;
    auto up = query_pointer(conn());
    ASSERT_TRUE(up);
    EXPECT_FALSE(up->primary || up->secondary);
  }
  // X numbers its buttons from 1, so 0 is refused.
  EXPECT_FALSE(press_button(conn(), 0, true));
}

TEST_F(X11, WheelNotchesArriveAsButtons) {
  Display* d = painter().display();
  Window w = painter().window(400, 400, 100, 100, 1, "wheel");
  XSelectInput(d, w, ButtonPressMask);
  XSync(d, False);
  // Button events go to the window under the pointer, and this point lies inside the one that
  // selected them.
  ASSERT_TRUE(move_pointer(conn(), 450, 450));
  // Down and right are positive, and each notch is one press: 2 and -1 give 5, 5, 6, then -1 and 1
  // give 4, 7. The vertical notches come before the horizontal ones.
  ASSERT_TRUE(wheel(conn(), 2, -1));
  ASSERT_TRUE(wheel(conn(), -1, 1));
  std::vector<unsigned> buttons;
  // The events come over another connection in their own time, so this waits up to about a second.
  // The inner loop takes all that are pending, so a surplus press arriving with the fifth would
  // still fail the comparison.
  for (int i = 0; i < 200 && buttons.size() < 5; ++i) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ButtonPress) buttons.push_back(e.xbutton.button);
    }
    usleep(5000);
  }
  EXPECT_EQ(buttons, (std::vector<unsigned>{5, 5, 6, 4, 7}));
}

TEST_F(X11, CursorImageIsStraightRgbaWithItsHotSpot) {
  Display* d = painter().display();
  Window w = painter().window(500, 300, 100, 100, 1, "cursor");
  // An 8x8 all-foreground cursor in pure red, hot spot (2, 3).
  Pixmap bits = XCreatePixmap(d, w, 8, 8, 1);
  GC gc = XCreateGC(d, bits, 0, nullptr);
  XSetForeground(d, gc, 1);
  XFillRectangle(d, bits, gc, 0, 0, 8, 8);
  XColor red{}, black{};
  red.red = 0xFFFF;
  red.flags = black.flags = DoRed | DoGreen | DoBlue;
  // The same bitmap serves as shape and mask, so all 64 pixels are opaque and in the foreground
  // colour; the black background does not show.
  Cursor cursor = XCreatePixmapCursor(d, bits, bits, &red, &black, 2, 3);
  XDefineCursor(d, w, cursor);
  XFreeGC(d, gc);
  XFreePixmap(d, bits);
  XSync(d, False);
  // The cursor shown is that of the window under the pointer, so the pointer has to be inside `w`
  // first.
  ASSERT_TRUE(move_pointer(conn(), 550, 350));
  auto img = cursor_image(conn());
  ASSERT_TRUE(img) << img.error().display();
  // x and y are the pointer's position, where the hot spot sits; the corner of the image would be
  // at 548,347.
  EXPECT_EQ((std::tuple{img->width, img->height, img->hot_x, img->hot_y, img->x, img->y}),
            (std::tuple{8u, 8u, 2, 3, 550, 350}));
  ASSERT_EQ(img->rgba.size(), 8u * 8 * 4);
  for (std::size_t i = 0; i < 64; ++i)
    ASSERT_EQ((std::vector<std::uint8_t>(img->rgba.begin() + i * 4, img->rgba.begin() + i * 4 + 4)),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
  XFreeCursor(d, cursor);
}

// Errors on a connection some other library opened, with no handler of its own installed,
// must not reach Xlib's default handler, which would end the process; neither must errors on
// our own connections outside any trap.
TEST(X11ErrorHandlers, StrayErrorsOnAnyConnectionNeverEndTheProcess) {
  PrivateServer server(320, 200);
  // Opened before our own first connection to this server, so whatever guards against errors also
  // has to cover a display it did not open.
  Display* foreign = XOpenDisplay(server.name().c_str());
  ASSERT_NE(foreign, nullptr);
  auto c = Connection::open(server.name());
  ASSERT_TRUE(c);
  const Window bogus = 0x3FFFFF0;
  for (Display* d : {foreign, c->display()}) {
    XWindowAttributes attrs{};
    // The two calls bring the error in by different ways: this one waits for a reply and fails
    // within the call, while XMapWindow has no reply and its error arrives during the XSync.
    EXPECT_EQ(XGetWindowAttributes(d, bogus, &attrs), 0);
    XMapWindow(d, bogus);
    XSync(d, False);
  }
  // A refused request is not a lost server: the connection must still count as whole and answer.
  EXPECT_FALSE(c->broken());
  EXPECT_TRUE(outputs(*c));
  XCloseDisplay(foreign);
}

TEST(X11LostServer, EveryOperationFailsWithoutEndingTheProcess) {
  // Stopped below, so it cannot be the server that the fixture shares.
  PrivateServer server(320, 200);
  auto c = Connection::open(server.name());
  ASSERT_TRUE(c);
  Grabber grabber(*c);
  // A grab that works first, so the grabber already holds what it set up on the server when that
  // goes away.
  ASSERT_TRUE(grabber.grab(0, 0, 32, 32));
  server.stop();
  // By default Xlib ends the process when it loses a server, so merely getting past this line is
  // part of the test.
  EXPECT_FALSE(outputs(*c));
  EXPECT_TRUE(c->broken());
  auto again = grabber.grab(0, 0, 32, 32);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "the X server connection was lost");
  EXPECT_FALSE(top_level_windows(*c));
  EXPECT_FALSE(query_pointer(*c));
  EXPECT_FALSE(cursor_image(*c));
  EXPECT_FALSE(move_pointer(*c, 1, 1));
  // Returns an optional without an error, so a lost server looks the same as having no active
  // window.
  EXPECT_EQ(active_window(*c), std::nullopt);
}

}  // namespace
}  // namespace vx_platform::x11
