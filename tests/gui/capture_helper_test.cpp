// The capture helper of the real executable on a private X server showing a known picture on
// its root window: a dragged region confirmed with Enter, Escape, the full screen and the
// previous region each give their reply, and every image equals its part of the picture.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/capture/protocol.hpp"
#include "capture/stitch_page.hpp"
#include "capture/video/marks.hpp"
#include "capture/video/reader.hpp"
#include "core/png.hpp"
#include "platform/process.hpp"
#include "support/tools.hpp"
// Last: its X11 headers define macros that clash with names above.
#include "platform/x11_server.hpp"

namespace vantelorix::capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace kind = settings::selection_kind;

const fs::path& program() {
  static const fs::path exe =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "vantelorix";
  return exe;
}

// Every pixel different from its neighbours, so an image shifted by one pixel never matches.
vx_core::RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  vx_core::RgbaImage image(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      image.set_pixel(x, y,
                      {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                       static_cast<std::uint8_t>((x + y) * 3), 255});
    }
  }
  return image;
}

class CaptureHelperProgram : public ::testing::Test {
 protected:
  explicit CaptureHelperProgram(unsigned width = 640, unsigned height = 480)
      : server_(width, height), picture_(picture(width, height)) {
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    fs::create_directories(dir_ / "out");
    fs::permissions(dir_ / "out", fs::perms::owner_all);
  }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(program())) << program();
    ASSERT_TRUE(vx_core::png::write_file(dir_ / "picture.png", picture_));
    // Puts the picture on the root window and returns.
    vx_test::run_tool("/usr/bin/env", {"DISPLAY=" + server_.name(), "display", "-window", "root",
                                       (dir_ / "picture.png").string()});
  }

  SelectRequest select(settings::SelectionKind k, settings::CaptureMode mode) {
    SelectRequest s;
    s.mode = mode;
    s.selection = k;
    s.output_dir = dir_ / "out";
    return s;
  }

  // Starts the helper on its own thread; `finished()` joins it and reads its reply line.
  void start(const SelectRequest& request) { start(HelperRequest{request::Select{request}}); }
  void start(const HelperRequest& request) {
    done_ = false;
    const std::string json = request.serialize().value();
    std::ofstream(dir_ / "request.json") << json;
    thread_ = std::thread([this] {
      // Killed when even the Escape of finished() does not end it.
      result_ = vx_platform::process::run(
          {.program = "/usr/bin/env",
           .args = {"DISPLAY=" + server_.name(), "LIBGL_ALWAYS_SOFTWARE=1",
                    "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                    "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "VANTELORIX_LOG=debug",
                    program().string(), "--capture-helper", (dir_ / "request.json").string()},
           .out = vx_platform::process::Output::capture,
           .err = vx_platform::process::Output::discard,
           .time_limit = 120s});
      done_ = true;
    });
  }

  HelperResponse finished() {
    // A helper still waiting after 30 s is stopped with Escape, so the test fails, never hangs.
    for (int i = 0; i < 300 && !done_; ++i) std::this_thread::sleep_for(100ms);
    if (!done_) xdotool({"key", "Escape"});
    thread_.join();
    EXPECT_TRUE(result_);
    if (!result_) return HelperResponse{response::Error{"not started"}};
    EXPECT_EQ(result_->exit_code, 0);
    auto reply = last_reply(result_->out);
    EXPECT_TRUE(reply && *reply) << result_->out;
    if (!reply || !*reply) return HelperResponse{response::Error{"no reply"}};
    return std::move(**reply);
  }

  vx_test::RunResult xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"DISPLAY=" + server_.name(), "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return vx_test::run_tool("/usr/bin/env", all);
  }

  // A drag on the overlay, then Enter. Pauses long enough for a frame of the software renderer
  // between the steps, also on a busy machine; Enter is repeated until the helper has answered.
  void drag_and_confirm(int x0, int y0, int x1, int y1) {
    const auto at = [](int v) { return std::to_string(v); };
    for (const auto& step :
         std::vector<std::vector<std::string>>{{"mousemove", at(x0), at(y0)},
                                               {"mousedown", "1"},
                                               {"mousemove", at((x0 + x1) / 2), at((y0 + y1) / 2)},
                                               {"mousemove", at(x1), at(y1)},
                                               {"mouseup", "1"}}) {
      xdotool(step);
      std::this_thread::sleep_for(700ms);
    }
    for (int i = 0; i < 20 && !done_; ++i) {
      xdotool({"key", "Return"});
      std::this_thread::sleep_for(1s);
    }
  }

  // The overlay is up once its window has drawn its first frames, which the helper logs.
  bool wait_for_overlay() { return wait_for_window("Vantelorix Capture"); }
  bool wait_for_window(const std::string& title) {
    const fs::path log = dir_ / "config" / "vantelorix" / "vantelorix.log";
    for (int i = 0; i < 300; ++i) {
      std::ifstream in(log);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      if (text.find("\"" + title + "\" shows its first frames") != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The image of an Image reply, checked against the picture's part at the reply's region.
  void expect_region_of_picture(const HelperResponse& reply, GRect expected) {
    ASSERT_TRUE(std::holds_alternative<response::Image>(reply.value)) << reply.serialize().value();
    const ImageResult& image = std::get<response::Image>(reply.value).image;
    EXPECT_EQ(image.region, expected);
    EXPECT_EQ(image.path.parent_path(), dir_ / "out");
    auto png = vx_core::png::read_file(image.path);
    ASSERT_TRUE(png) << png.error().message();
    ASSERT_EQ(png->width(), expected.w);
    ASSERT_EQ(png->height(), expected.h);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < expected.h; ++y) {
      for (std::uint32_t x = 0; x < expected.w; ++x) {
        const auto want = picture_.pixel(x + expected.x, y + expected.y);
        if (!(png->pixel(x, y) == want)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u);
    struct stat st {};
    ASSERT_EQ(::stat(image.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  vx_test::ScratchDir dir_;
  vx_test::x11::PrivateServer server_;
  vx_core::RgbaImage picture_;
  std::thread thread_;
  std::atomic<bool> done_ = false;
  vx::Result<vx_platform::process::Finished> result_ = std::unexpected(vx::Error("not run"));
};

TEST_F(CaptureHelperProgram, DraggedRegionConfirmedWithEnter) {
  start(select(kind::Region{}, settings::CaptureMode::all_in_one));
  ASSERT_TRUE(wait_for_overlay());
  drag_and_confirm(100, 80, 260, 190);
  expect_region_of_picture(finished(), GRect{100, 80, 160, 110});
}

TEST_F(CaptureHelperProgram, EscapeCancelsAndWritesNothing) {
  start(select(kind::Region{}, settings::CaptureMode::image));
  ASSERT_TRUE(wait_for_overlay());
  xdotool({"key", "Escape"});
  EXPECT_EQ(finished(), (HelperResponse{response::Cancelled{}}));
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(CaptureHelperProgram, FullScreenAndPreviousRegionAnswerAtOnce) {
  start(select(kind::Fullscreen{}, settings::CaptureMode::image));
  expect_region_of_picture(finished(), GRect{0, 0, 640, 480});

  SelectRequest previous = select(kind::PreviousRegion{}, settings::CaptureMode::image);
  previous.previous_region = GRect{33, 44, 55, 66};
  start(previous);
  expect_region_of_picture(finished(), GRect{33, 44, 55, 66});
}

TEST_F(CaptureHelperProgram, BadRequestFileStillGivesOneReplyLine) {
  auto finished =
      vx_platform::process::run({.program = program(),
                                 .args = {"--capture-helper", (dir_ / "missing.json").string()},
                                 .out = vx_platform::process::Output::capture,
                                 .err = vx_platform::process::Output::discard,
                                 .time_limit = 30s});
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->exit_code, 0);
  EXPECT_TRUE(finished->out.starts_with("VXRESULT:{\"Error\":\"bad helper request: "))
      << finished->out;
  EXPECT_EQ(std::count(finished->out.begin(), finished->out.end(), '\n'), 1);
}

// One 3840 × 1080 screen split into two monitors by hand, as `xrandr --setmonitor` sets up a
// wide display: every monitor gets its overlay, and the images are exact on both.
class TwoMonitorProgram : public CaptureHelperProgram {
 protected:
  TwoMonitorProgram() : CaptureHelperProgram(3840, 1080) {}

  void SetUp() override {
    CaptureHelperProgram::SetUp();
    const auto xrandr = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"DISPLAY=" + server_.name(), "xrandr"});
      return vx_test::run_tool("/usr/bin/env", args).exit_code;
    };
    ASSERT_EQ(xrandr({"--setmonitor", "VX-LEFT", "1920/508x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(xrandr({"--setmonitor", "VX-RIGHT", "1920/508x1080/286+1920+0", "none"}), 0);
  }

  // The x of every visible overlay window, left to right.
  std::vector<int> overlay_xs() {
    const vx_test::RunResult found =
        xdotool({"search", "--onlyvisible", "--name", "^Vantelorix Capture$", "getwindowgeometry",
                 "--shell", "%@"});
    std::vector<int> xs;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("X=")) xs.push_back(std::stoi(line.substr(2)));
    std::sort(xs.begin(), xs.end());
    return xs;
  }
};

TEST_F(TwoMonitorProgram, AllScreensGiveTheWholePicture) {
  start(select(kind::AllScreens{}, settings::CaptureMode::image));
  expect_region_of_picture(finished(), GRect{0, 0, 3840, 1080});
}

TEST_F(TwoMonitorProgram, EachMonitorHasAnOverlayAndARegionOnTheSecondIsExact) {
  xdotool({"mousemove", "2000", "100"});
  start(select(kind::Region{}, settings::CaptureMode::all_in_one));
  ASSERT_TRUE(wait_for_overlay());
  std::vector<int> xs;
  for (int i = 0; i < 50 && (xs = overlay_xs()).size() < 2; ++i) std::this_thread::sleep_for(200ms);
  EXPECT_EQ(xs, (std::vector<int>{0, 1920}));
  drag_and_confirm(2100, 200, 2301, 351);
  expect_region_of_picture(finished(), GRect{2100, 200, 201, 151});
}

// The session windows on a full-HD screen, where the step window sits at (1566, 48) and the
// scrolling window beside its region.
class SessionProgram : public CaptureHelperProgram {
 protected:
  SessionProgram() : CaptureHelperProgram(1920, 1080) {}
  ~SessionProgram() override {
    if (root_painter_ != nullptr) XCloseDisplay(root_painter_);
  }

  void draw_and_record(bool composited);

  // Publishes the picture as the desktop's root pixmap, which a compositor paints under the
  // windows (the root window's own background it does not show). The pixmap lives as long as
  // the connection that made it.
  void publish_root_pixmap() {
    root_painter_ = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(root_painter_, nullptr);
    Display* d = root_painter_;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const unsigned w = picture_.width(), h = picture_.height();
    const Pixmap pixmap = XCreatePixmap(d, root, w, h, DefaultDepth(d, screen));
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                                 nullptr, w, h, 32, 0);
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * h));
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        const vx_core::Rgba8 p = picture_.pixel(x, y);
        XPutPixel(image, int(x), int(y),
                  (static_cast<unsigned long>(p.r) << 16) | (p.g << 8u) | p.b);
      }
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, w, h);
    XFreeGC(d, gc);
    XDestroyImage(image);
    const long id = static_cast<long>(pixmap);
    XChangeProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(d, False);
  }
  Display* root_painter_ = nullptr;

  // A press held long enough for the capture's pointer polling, then a pause for its grab.
  void press_at(int x, int y) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(300ms);
    xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(150ms);
    xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(700ms);
  }

  // The centre of the pixels of one colour inside a rectangle of the screen, from a screenshot;
  // none when fewer than 50 have it.
  std::optional<std::pair<int, int>> centre_of(vx_core::Rgba8 colour, int x0, int y0, int x1,
                                               int y1) {
    const fs::path shot = dir_ / "screen.png";
    vx_test::run_tool("/usr/bin/env",
                      {"DISPLAY=" + server_.name(), "import", "-window", "root", shot.string()});
    auto image = vx_core::png::read_file(shot);
    if (!image) return std::nullopt;
    long sx = 0, sy = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const auto p = image->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        if (p.r == colour.r && p.g == colour.g && p.b == colour.b) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    }
    if (n < 50) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(sx / n), static_cast<int>(sy / n)};
  }
};

TEST_F(SessionProgram, ThreeClicksGiveThreeStepsAndClicksOnItsOwnWindowNone) {
  start(HelperRequest{request::StepCapture{dir_ / "out"}});
  ASSERT_TRUE(wait_for_window("Vantelorix Step Capture"));
  const std::vector<std::pair<int, int>> clicks = {{200, 300}, {900, 500}, {1500, 900}};
  for (const auto& [x, y] : clicks) press_at(x, y);
  press_at(1566 + 80, 48 + 12);  // the heading
  press_at(1566 - 3, 48 + 40);   // the margin beside the window
  // The red Finish button, below the heading's red dot.
  const auto button = centre_of({255, 59, 48, 255}, 1566, 48 + 30, 1566 + 330, 48 + 92);
  ASSERT_TRUE(button);
  press_at(button->first, button->second);
  const HelperResponse reply = finished();
  ASSERT_TRUE(std::holds_alternative<response::Steps>(reply.value)) << reply.serialize().value();
  const auto& items = std::get<response::Steps>(reply.value).items;
  ASSERT_EQ(items.size(), clicks.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].click.x, static_cast<float>(clicks[i].first)) << i;
    EXPECT_EQ(items[i].click.y, static_cast<float>(clicks[i].second)) << i;
    EXPECT_EQ(items[i].path.parent_path(), dir_ / "out");
    auto png = vx_core::png::read_file(items[i].path);
    ASSERT_TRUE(png) << items[i].path;
    ASSERT_EQ(png->width(), 1920u);
    const auto x = static_cast<std::uint32_t>(clicks[i].first);
    const auto y = static_cast<std::uint32_t>(clicks[i].second);
    EXPECT_EQ(png->pixel(x, y), picture_.pixel(x, y)) << i;
  }
}

// A recording with two marks drawn through the real recorder window: an arrow, solid on
// screen, and a highlighter line, blended on screen only while a compositor runs. The video
// holds each once, the highlighter blended over the picture a single time.
void SessionProgram::draw_and_record(bool composited) {
  RecordRequest record;
  record.region = GRect{200, 150, 800, 500};
  record.video.fps = 10;
  record.video.record_cursor = false;
  record.video.highlight_clicks = false;
  record.video.countdown = false;
  record.output = dir_ / "out" / "rec.mp4";
  record.auto_start = true;
  start(HelperRequest{request::Record{record}});
  ASSERT_TRUE(wait_for_window("Vantelorix Recorder"));
  // The window sits 12 below the region, centred: 470 wide at (365, 662). Its fifth button,
  // Screen Draw, appears once the recording runs.
  const auto drawing = [&] {
    return xdotool({"search", "--name", "^Vantelorix Screen Draw$"}).exit_code == 0;
  };
  for (int i = 0; i < 20 && !drawing(); ++i) {
    xdotool({"mousemove", "560", "687"});
    xdotool({"click", "1"});
    std::this_thread::sleep_for(1s);
  }
  ASSERT_TRUE(drawing());
  const auto drag = [&](int x0, int y0, int x1, int y1) {
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"mousemove", std::to_string(x0), std::to_string(y0)},
             {"mousedown", "1"},
             {"mousemove", std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2)},
             {"mousemove", std::to_string(x1), std::to_string(y1)},
             {"mouseup", "1"}}) {
      xdotool(step);
      std::this_thread::sleep_for(300ms);
    }
  };
  drag(300, 250, 700, 410);  // an arrow, the first tool
  xdotool({"key", "2"});
  std::this_thread::sleep_for(300ms);
  drag(300, 550, 800, 550);  // a highlighter line
  std::this_thread::sleep_for(1s);

  const fs::path shot = dir_ / "drawn.png";
  vx_test::run_tool("/usr/bin/env",
                    {"DISPLAY=" + server_.name(), "import", "-window", "root", shot.string()});
  auto screen = vx_core::png::read_file(shot);
  ASSERT_TRUE(screen);
  const vx_core::Rgba8 red{0xEB, 0x3B, 0x2D, 255};
  EXPECT_EQ(screen->pixel(500, 330), red);
  vx_capture::video::ScreenDrawStroke mark;
  mark.kind = vx_capture::video::MarkKind::highlighter;
  mark.color = vx_core::Color::rgb(red.r, red.g, red.b);
  const float a = vx_capture::video::marks::effective_alpha(mark);
  if (composited) {
    // Blended over the picture by the compositor, as the recorder blends it.
    const vx_core::Rgba8 shown = screen->pixel(550, 550);
    const vx_core::Rgba8 under = picture_.pixel(550, 550);
    EXPECT_NEAR(shown.g, a * red.g + (1 - a) * under.g, 2.0);
    EXPECT_GT(std::abs(shown.g - under.g), 24);
  }
  // Everything else is the picture: outside the arrow, the region's frame and the recorder
  // window; without a compositor the highlighter is left to the video.
  std::size_t changed = 0;
  for (std::uint32_t y = 0; y < 1080; ++y) {
    for (std::uint32_t x = 0; x < 1920; ++x) {
      const bool arrow = x >= 280 && x < 720 && y >= 230 && y < 430;
      const bool frame = x >= 197 && x < 1003 && y >= 147 && y < 653 &&
                         !(x >= 200 && x < 1000 && y >= 150 && y < 650);
      const bool toolbar = x >= 365 && x < 365 + 575 && y >= 662 && y < 662 + 100;
      const bool highlighter = composited && x >= 285 && x < 815 && y >= 535 && y < 565;
      if (!arrow && !frame && !toolbar && !highlighter &&
          !(screen->pixel(x, y) == picture_.pixel(x, y)))
        ++changed;
    }
  }
  EXPECT_EQ(changed, 0u);

  std::this_thread::sleep_for(1s);
  xdotool({"mousemove", "392", "687"});  // Stop recording
  xdotool({"click", "1"});
  const HelperResponse reply = finished();
  ASSERT_TRUE(std::holds_alternative<response::Video>(reply.value)) << reply.serialize().value();
  auto reader = vx_capture::video::VideoReader::open(std::get<response::Video>(reply.value).path);
  ASSERT_TRUE(reader) << reader.error().display();
  auto frame = reader->frame_at(reader->frame_count() - 1);
  ASSERT_TRUE(frame) << frame.error().display();
  ASSERT_EQ(frame->width(), 800u);
  const vx_core::Rgba8 arrow = frame->pixel(500 - 200, 330 - 150);
  EXPECT_NEAR(arrow.r, red.r, 40);
  EXPECT_NEAR(arrow.g, red.g, 40);
  // The highlighter blended once over the picture, in the green channel, which the picture
  // keeps flat along a row; blended twice it would be far darker.
  double got = 0, under = 0;
  for (std::uint32_t y = 548; y < 553; ++y) {
    for (std::uint32_t x = 540; x < 560; ++x) {
      got += frame->pixel(x - 200, y - 150).g;
      under += picture_.pixel(x, y).g;
    }
  }
  got /= 100.0;
  under /= 100.0;
  const double once = a * red.g + (1 - a) * under;
  const double twice = a * red.g + (1 - a) * once;
  EXPECT_NEAR(got, once, 12.0) << "twice would be " << twice;
  EXPECT_GT(std::abs(once - twice), 24.0);
}

TEST_F(SessionProgram, ScreenDrawMarksShowOverThePictureAndReachTheVideoOnce) {
  draw_and_record(false);
}

TEST_F(SessionProgram, WithACompositorMarksBlendOverThePictureAndReachTheVideoOnce) {
  ASSERT_TRUE(vx_test::find_tool("xcompmgr")) << "xcompmgr is missing (scripts/packages.txt)";
  publish_root_pixmap();
  vx_test::x11::CompositingManager compositor(server_.name());
  ASSERT_TRUE(compositor.running());
  draw_and_record(true);
}

// A window that scrolls a long page of text-like lines under the wheel, 40 rows a notch, as a
// text view does, on its own connection and event thread. The page lives in a server pixmap and
// each view reaches the window in one CopyArea: Xlib splits a PutImage of a whole view into
// several requests, and a grab between them would see half of one view over half of another.
class ScrollPage {
 public:
  static constexpr int kX = 100, kY = 100, kW = 400, kH = 300, kPageH = 2000, kNotch = 40;

  explicit ScrollPage(const std::string& display)
      : page_(vx_test::stitch_page::text(kW, kPageH, 11)) {
    d_ = XOpenDisplay(display.c_str());
    const int screen = DefaultScreen(d_);
    const auto depth = static_cast<unsigned>(DefaultDepth(d_, screen));
    win_ = XCreateSimpleWindow(d_, RootWindow(d_, screen), kX, kY, kW, kH, 0, 0, 0);
    XSelectInput(d_, win_, ExposureMask | ButtonPressMask);
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(d_, win_, GCGraphicsExposures, &values);
    pixmap_ = XCreatePixmap(d_, win_, kW, kPageH, depth);
    XImage* image =
        XCreateImage(d_, DefaultVisual(d_, screen), depth, ZPixmap, 0, nullptr, kW, kPageH, 32, 0);
    image->data =
        static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * kPageH));
    for (std::uint32_t y = 0; y < kPageH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const auto p = page_.pixel(x, y);
        XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                  (static_cast<unsigned long>(p.r) << 16) | (p.g << 8) | p.b);
      }
    }
    XPutImage(d_, pixmap_, gc_, image, 0, 0, 0, 0, kW, kPageH);
    XDestroyImage(image);
    XMapRaised(d_, win_);
    XSync(d_, False);
    thread_ = std::thread([this] { loop(); });
  }
  ScrollPage(const ScrollPage&) = delete;
  ScrollPage& operator=(const ScrollPage&) = delete;
  ~ScrollPage() {
    stop_ = true;
    thread_.join();
    XFreePixmap(d_, pixmap_);
    XFreeGC(d_, gc_);
    XCloseDisplay(d_);
  }
  const vx_core::RgbaImage& page() const { return page_; }
  int offset() const { return offset_; }

 private:
  void paint() {
    XCopyArea(d_, pixmap_, win_, gc_, 0, offset_, kW, kH, 0, 0);
    XSync(d_, False);
  }
  void loop() {
    while (!stop_) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == Expose) paint();
        if (e.type == ButtonPress && (e.xbutton.button == 4 || e.xbutton.button == 5)) {
          const int step = e.xbutton.button == 5 ? kNotch : -kNotch;
          offset_ = std::clamp(offset_ + step, 0, kPageH - kH);
          paint();
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  vx_core::RgbaImage page_;
  Display* d_ = nullptr;
  Window win_ = 0;
  ::Pixmap pixmap_ = 0;
  GC gc_{};
  std::atomic<int> offset_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST_F(SessionProgram, ScrollingCaptureGivesTheWholePage) {
  ScrollPage window(server_.name());
  const GRect region{ScrollPage::kX, ScrollPage::kY, ScrollPage::kW, ScrollPage::kH};
  start(HelperRequest{request::Scrolling{region, dir_ / "out" / "scroll.png", false}});
  ASSERT_TRUE(wait_for_window("Vantelorix Scrolling Capture"));
  const HelperResponse reply = finished();
  ASSERT_TRUE(std::holds_alternative<response::Image>(reply.value)) << reply.serialize().value();
  const ImageResult& image = std::get<response::Image>(reply.value).image;
  EXPECT_EQ(image.path, dir_ / "out" / "scroll.png");
  EXPECT_EQ(image.capture_type, vx_core::CaptureType::scrolling);
  EXPECT_EQ(window.offset(), ScrollPage::kPageH - ScrollPage::kH);
  auto png = vx_core::png::read_file(image.path);
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width(), static_cast<std::uint32_t>(ScrollPage::kW));
  ASSERT_EQ(png->height(), static_cast<std::uint32_t>(ScrollPage::kPageH));
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < png->height(); ++y)
    for (std::uint32_t x = 0; x < png->width(); ++x)
      if (!(png->pixel(x, y) == window.page().pixel(x, y))) ++wrong;
  EXPECT_EQ(wrong, 0u);
}

TEST_F(SessionProgram, PanoramicCaptureOfAPageScrolledByHandGivesTheWholePage) {
  ScrollPage window(server_.name());
  const GRect region{ScrollPage::kX, ScrollPage::kY, ScrollPage::kW, ScrollPage::kH};
  start(HelperRequest{request::Panoramic{region, dir_ / "out" / "pano.png"}});
  ASSERT_TRUE(wait_for_window("Vantelorix Panoramic"));
  // The window sits 12 right of the region: 300 × 330 at (512, 100).
  const auto start_button = centre_of({10, 132, 255, 255}, 512, 100, 812, 430);
  ASSERT_TRUE(start_button);
  press_at(start_button->first, start_button->second);
  xdotool({"mousemove", "300", "250"});
  while (window.offset() < ScrollPage::kPageH - ScrollPage::kH) {
    xdotool({"click", "--repeat", "3", "--delay", "20", "5"});
    std::this_thread::sleep_for(500ms);
  }
  std::this_thread::sleep_for(1s);
  const auto stop_button = centre_of({255, 59, 48, 255}, 512, 100, 812, 430);
  ASSERT_TRUE(stop_button);
  press_at(stop_button->first, stop_button->second);
  const HelperResponse reply = finished();
  ASSERT_TRUE(std::holds_alternative<response::Image>(reply.value)) << reply.serialize().value();
  const ImageResult& image = std::get<response::Image>(reply.value).image;
  EXPECT_EQ(image.path, dir_ / "out" / "pano.png");
  EXPECT_EQ(image.region, region);
  EXPECT_EQ(image.capture_type, vx_core::CaptureType::panoramic);
  auto png = vx_core::png::read_file(image.path);
  ASSERT_TRUE(png);
  EXPECT_TRUE(*png == window.page()) << png->width() << "x" << png->height();
}

}  // namespace
}  // namespace vantelorix::capture
