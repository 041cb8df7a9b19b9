// The recorder window's rules: the recorder's options from the toolbar's choices, where the
// window goes beside the region, its size, the clock text, the Video reply, and what closing it
// does while the file is finishing.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "app/capture/recorder_window.hpp"

namespace {

namespace sessions = vantelorix::capture::sessions;
namespace response = vantelorix::capture::response;
using vantelorix::capture::GRect;
using vantelorix::settings::VideoOptions;

TEST(RecorderWindow, RecordOptionsFollowTheToolbarWithinTheirLimits) {
  // One row: `edit` changes a default VideoOptions, and `check` looks at the RecordOptions made
  // from it.
  struct Case {
    const char* what;
    std::function<void(VideoOptions&)> edit;
    std::function<void(const sessions::rec::RecordOptions&)> check;
  };
  // Out-of-range numbers are pulled to the nearest limit and not refused: fps to 5 through 60,
  // webcam size to 0.08 through 0.5. The microphone and webcam switches decide whether those parts
  // exist at all, so a device name alone leaves the microphone off, and switched on without a name
  // it becomes "default".
  const std::vector<Case> cases = {
      {"fps 0", [](VideoOptions& v) { v.fps = 0; }, [](const auto& o) { EXPECT_EQ(o.fps, 5u); }},
      {"fps 3", [](VideoOptions& v) { v.fps = 3; }, [](const auto& o) { EXPECT_EQ(o.fps, 5u); }},
      {"fps 120", [](VideoOptions& v) { v.fps = 120; },
       [](const auto& o) { EXPECT_EQ(o.fps, 60u); }},
      {"microphone off", [](VideoOptions& v) { v.microphone_device = "USB"; },
       [](const auto& o) { EXPECT_FALSE(o.microphone); }},
      {"microphone unnamed", [](VideoOptions& v) { v.microphone = true; },
       [](const auto& o) { EXPECT_EQ(o.microphone, "default"); }},
      {"microphone named",
       [](VideoOptions& v) {
         v.microphone = true;
         v.microphone_device = "USB";
       },
       [](const auto& o) { EXPECT_EQ(o.microphone, "USB"); }},
      {"no limit", [](VideoOptions&) {}, [](const auto& o) { EXPECT_FALSE(o.max_duration); }},
      {"limit", [](VideoOptions& v) { v.max_duration_secs = 300; },
       [](const auto& o) { EXPECT_EQ(o.max_duration, std::chrono::seconds(300)); }},
      {"webcam off", [](VideoOptions&) {}, [](const auto& o) { EXPECT_FALSE(o.webcam); }},
      {"webcam small",
       [](VideoOptions& v) {
         v.webcam = true;
         v.webcam_size = 0.02f;
         v.webcam_device = 2;
         v.webcam_circular = false;
       },
       [](const auto& o) {
         // Guards the dereferences below. Inside a lambda, ASSERT_TRUE returns from that lambda
         // only, so the remaining rows still run.
         ASSERT_TRUE(o.webcam);
         EXPECT_EQ(o.webcam->size, 0.08f);
         EXPECT_EQ(o.webcam->camera, 2u);
         EXPECT_FALSE(o.webcam->circular);
         // No row sets a border, so it has to come from the conversion or its defaults.
         EXPECT_TRUE(o.webcam->border);
       }},
      {"webcam large",
       [](VideoOptions& v) {
         v.webcam = true;
         v.webcam_size = 0.9f;
         v.webcam_corner = vantelorix::settings::WebcamCorner::TopLeft;
       },
       [](const auto& o) {
         ASSERT_TRUE(o.webcam);
         EXPECT_EQ(o.webcam->size, 0.5f);
         EXPECT_EQ(o.webcam->corner, vx_capture::video::WebcamCorner::TopLeft);
       }},
      {"flags",
       [](VideoOptions& v) {
         v.record_cursor = false;
         v.highlight_clicks = false;
         v.system_audio = true;
         v.reduce_noise = true;
       },
       [](const auto& o) {
         EXPECT_FALSE(o.record_cursor);
         EXPECT_FALSE(o.highlight_clicks);
         EXPECT_TRUE(o.system_audio);
         EXPECT_TRUE(o.reduce_noise);
       }},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failures raised inside `check`, where the line number alone would not
    // tell which row was running.
    SCOPED_TRACE(c.what);
    VideoOptions v;
    c.edit(v);
    const auto o = sessions::record_options("/out.mp4", GRect{-10, 20, 640, 480}, v);
    // The output path and the region do not depend on the options, so they are checked for each
    // row; the negative x must come through unchanged.
    EXPECT_EQ(o.output, "/out.mp4");
    EXPECT_EQ(o.region.x, -10);
    EXPECT_EQ(o.region.width, 640u);
    c.check(o);
  }
}

TEST(RecorderWindow, ToolbarGoesBelowElseAboveElseInsideTheMonitor) {
  vx_capture::screen::MonitorInfo m;
  m.x = 0;
  m.y = 0;
  m.width = 1920;
  m.height = 1080;
  // When `monitor` is false, the call gets no monitor at all.
  struct Case {
    GRect region;
    bool monitor;
    float x, y;
  };
  // The toolbar is 470 by 58 and centred on the region: 100 + 400 / 2 - 470 / 2 = 65. In the
  // second row, below would end at 900 + 150 + 12 + 58 = 1120, past 1080, so it goes above. The
  // last row has no monitor, yet x is still held to 1446, the right limit of a screen 1920 wide.
  const std::vector<Case> cases = {
      {{100, 100, 400, 300}, true, 65, 412},     // below: 100 + 300 + 12
      {{100, 900, 400, 150}, true, 65, 830},     // above: 900 − 58 − 12
      {{0, 0, 1920, 1080}, true, 725, 1014},     // inside the lower edge: 1080 − 58 − 8
      {{-200, 100, 100, 100}, true, 4, 212},     // kept on the monitor's left
      {{1900, 100, 100, 100}, true, 1446, 212},  // and its right: 1920 − 470 − 4
      {{5000, 5000, 10, 10}, false, 1446, 5000 - 58 - 12},
  };
  for (const Case& c : cases) {
    const auto [x, y] = sessions::toolbar_position(
        c.region, c.monitor ? std::optional(m) : std::nullopt, 470.0f, 58.0f);
    // Exact float comparison works here because the sums are whole numbers, which a float of this
    // size holds without rounding.
    EXPECT_EQ(x, c.x) << c.region.x << "," << c.region.y;
    EXPECT_EQ(y, c.y) << c.region.x << "," << c.region.y;
  }
}

TEST(RecorderWindow, SizeGrowsForDrawingWebcamOptionsAndErrors) {
  using S = sessions::WindowSize;
  // The third argument says whether the window is idle. Drawing, or the webcam options while idle,
  // widens the window from 470 to 575 and raises it from 58 to 100.
  EXPECT_EQ(sessions::wanted_size(false, false, true, false), (S{470, 58}));
  EXPECT_EQ(sessions::wanted_size(true, false, false, false), (S{575, 100}));
  EXPECT_EQ(sessions::wanted_size(false, true, true, true), (S{575, 122}));
  // The webcam options only count while idle.
  EXPECT_EQ(sessions::wanted_size(false, true, false, false), (S{470, 58}));
  // An error line adds 22 to the height whatever else is shown: 58 becomes 80 here, and 100
  // becomes 122 above. It leaves the width alone.
  EXPECT_EQ(sessions::wanted_size(false, false, false, true), (S{470, 80}));
}

TEST(RecorderWindow, ClockText) {
  struct Case {
    float t;
    const char* text;
  };
  // Minutes are not padded, while seconds have two digits and one decimal: 723 is 12 * 60 + 3,
  // hence 12:03.0. Negative and NaN times show as zero.
  const std::vector<Case> cases = {{0.0f, "0:00.0"},  {7.4f, "0:07.4"},         {59.9f, "0:59.9"},
                                   {60.0f, "1:00.0"}, {723.0f, "12:03.0"},      {300.0f, "5:00.0"},
                                   {-3.0f, "0:00.0"}, {std::nanf(""), "0:00.0"}};
  for (const Case& c : cases) EXPECT_EQ(sessions::clock_text(c.t), c.text) << c.t;
}

TEST(RecorderWindow, TheReplyCarriesTheEditedOptionsAndARestartsRealCause) {
  sessions::RecorderWindow w;
  // Edits the window's own options, which the reply must carry back as they stand when the
  // recording finishes.
  w.video.fps = 24;
  w.video.microphone = true;
  vx_capture::video::recorder::RecordingResult r;
  r.path = "/rec.mp4";
  r.width = 640;
  r.height = 480;
  r.duration = std::chrono::milliseconds(3250);
  r.has_audio = true;
  const auto reply = sessions::finish_reply(w, r);
  // Points into `reply`, so `reply` must outlive it; a null pointer means some other variant came
  // back.
  const auto* video = std::get_if<response::Video>(&reply.value);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->path, "/rec.mp4");
  EXPECT_EQ(video->width, 640u);
  EXPECT_FLOAT_EQ(video->duration_secs, 3.25f);
  EXPECT_TRUE(video->has_audio);
  EXPECT_EQ(video->video, w.video);

  // With no restart_error set, the failure text passes through unchanged.
  const auto plain = sessions::finish_reply(w, std::string("recording is not running"));
  EXPECT_EQ(std::get<response::Error>(plain.value).message, "recording is not running");
  // A stored restart error replaces the text passed in, because "recording is not running" is only
  // what follows from the failed restart.
  w.restart_error = "starting the microphone: no such device";
  const auto restarted = sessions::finish_reply(w, std::string("recording is not running"));
  EXPECT_EQ(std::get<response::Error>(restarted.value).message,
            "starting the microphone: no such device");
}

// Closing the window while the file is finishing keeps it open until the reply is there.
TEST(RecorderWindow, ClosingWhileFinishingWaitsForTheFile) {
  sessions::RecorderWindow w;
  w.response_slot = std::make_shared<vantelorix::capture::ResponseSlot>();
  w.phase = sessions::phase::Idle{};
  EXPECT_TRUE(sessions::close_requested(w));
  auto slot = std::make_shared<sessions::OnceSlot<sessions::FinishResult>>();
  // The slot is left empty, so the result is still outstanding when the close request arrives.
  w.phase = sessions::phase::Finishing{slot};
  // False means that the window must stay open; close_pending then records that a close was asked
  // for.
  EXPECT_FALSE(sessions::close_requested(w));
  EXPECT_TRUE(w.close_pending);
}

}  // namespace
