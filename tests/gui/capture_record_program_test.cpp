// A recording started from the capture window of the real executable, on a private X server and
// a private sound server: a video preset double-clicked in the presets list, a region dragged on
// the overlay and confirmed, a 3 s recording with the microphone, and the library then holds an
// MP4 whose video and audio streams ffprobe reads with one length.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/pulse_server.hpp"
#include "settings/settings.hpp"
#include "support/program.hpp"
#include "support/tools.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<std::pair<int, int>> window_origin(const vx_test::Program& p,
                                                 const std::string& title) {
  vx_test::RunResult found = p.xdotool(
      {"search", "--onlyvisible", "--name", "^" + title + "$", "getwindowgeometry", "--shell"});
  if (found.exit_code != 0) return std::nullopt;
  std::optional<int> x, y;
  std::istringstream lines(found.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("X=")) x = std::stoi(line.substr(2));
    if (line.starts_with("Y=")) y = std::stoi(line.substr(2));
  }
  if (!x || !y) return std::nullopt;
  return std::pair<int, int>{*x, *y};
}

std::optional<fs::path> library_mp4(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".mp4") return it->path();
  }
  return std::nullopt;
}

struct Stream {
  std::string type;
  double duration = 0;
};

// codec_type and duration of every stream, from ffprobe.
std::vector<Stream> probe(const fs::path& file) {
  const vx_test::RunResult r = vx_test::run_tool(
      "/usr/bin/env", {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration",
                       "-of", "csv=p=0", file.string()});
  std::vector<Stream> streams;
  if (r.exit_code != 0) return streams;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    Stream s;
    s.type = line.substr(0, comma);
    s.duration = std::strtod(line.c_str() + comma + 1, nullptr);
    streams.push_back(s);
  }
  return streams;
}

TEST(CaptureRecordProgram, ThreeSecondsFromTheCaptureWindowLandInTheLibrary) {
  if (!vx_test::PulseServer::binary()) GTEST_SKIP() << "no pulseaudio";
  vx_test::PulseServer pulse;
  ASSERT_TRUE(pulse.ready()) << pulse.log();

  vx_test::Program p;
  vantelorix::settings::Settings& s = p.settings();
  s.show_capture_window_on_start = true;
  s.auto_start_recording = true;
  s.video_countdown = false;
  vantelorix::settings::CapturePreset rec =
      vantelorix::settings::CapturePreset::make("Rec", vantelorix::settings::CaptureMode::video,
                                                vantelorix::settings::selection_kind::Region{});
  rec.video.microphone = true;
  rec.video.microphone_device = "Sine source at 440 Hz";
  rec.video.max_duration_secs = 3;
  rec.video.countdown = false;
  s.presets = {rec};
  ASSERT_TRUE(
      p.start({}, {std::string("PULSE_SERVER=") + std::getenv("PULSE_SERVER"),
                   std::string("PULSE_CLIENTCONFIG=") + std::getenv("PULSE_CLIENTCONFIG")}));

  std::optional<std::pair<int, int>> at;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] { return (at = window_origin(p, "Vantelorix Capture")).has_value(); }, 20s));
  // The only preset's row, under the list's header; a double click captures with it.
  ASSERT_TRUE(p.move(at->first + 90, at->second + 50));
  p.xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  // The overlay has the capture window's title: its first frames are the second ones logged.
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        const std::string log = p.log();
        const std::string line = "\"Vantelorix Capture\" shows its first frames";
        const auto first = log.find(line);
        return first != std::string::npos && log.find(line, first + 1) != std::string::npos;
      },
      30s))
      << p.log();
  std::this_thread::sleep_for(500ms);
  // Pauses long enough for a frame of the software renderer between the steps.
  for (const auto& step : std::vector<std::vector<std::string>>{{"mousemove", "300", "300"},
                                                                {"mousedown", "1"},
                                                                {"mousemove", "500", "400"},
                                                                {"mousemove", "700", "560"},
                                                                {"mouseup", "1"}}) {
    p.xdotool(step);
    std::this_thread::sleep_for(700ms);
  }
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        p.key("Return");
        return window_origin(p, "Vantelorix Recorder").has_value();
      },
      20s))
      << p.log();

  std::optional<fs::path> mp4;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] { return (mp4 = library_mp4(p.library_root())).has_value(); }, 40s))
      << p.log();
  // The file is listed once it is complete; ffprobe may still need a moment on a busy machine.
  std::vector<Stream> streams;
  ASSERT_TRUE(
      vx_test::Program::wait_until([&] { return (streams = probe(*mp4)).size() == 2; }, 10s));
  const Stream* video = nullptr;
  const Stream* audio = nullptr;
  for (const Stream& st : streams) {
    if (st.type == "video") video = &st;
    if (st.type == "audio") audio = &st;
  }
  ASSERT_TRUE(video && audio);
  EXPECT_NEAR(video->duration, 3.0, 0.4);
  // Within two frames at 30 frames a second.
  EXPECT_NEAR(audio->duration, video->duration, 2.0 / 30.0)
      << "video " << video->duration << " s, audio " << audio->duration << " s";
}

}  // namespace
