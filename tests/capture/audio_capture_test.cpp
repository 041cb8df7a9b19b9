// Audio capture against a private sound server: the sine source recorded to WAV (its tone,
// rate and length, also read by ffprobe), the lead-in silence before the first block, paused
// time left out, the monitor of the null sink recording what is played into it, the device
// list, and the failures that must end quickly: no server, an unknown device, and a source
// that goes away while recording.

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/pulse_server.hpp"
#include "capture/video/audio.hpp"
#include "capture/video/wav.hpp"
#include "support/tools.hpp"

namespace vx_capture::video::audio {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 44100;
// How far a recording's length may differ from the time it ran: the server delivers 10 ms
// buffers, and the writer notices a stop within 50 ms and keeps what was queued by then.
// Stops are allowed a few seconds where only a hang must be caught: finishing a track flushes
// it to a disk that other tests may keep busy.
constexpr double kLengthSlack = 0.15;

#define REQUIRE_SERVER(server)                       \
  do {                                               \
    if (!vx_test::PulseServer::binary()) {           \
      GTEST_SKIP() << "pulseaudio is not installed"; \
    }                                                \
    ASSERT_TRUE(server.ready()) << server.log();     \
  } while (false)

SharedFlag paused_flag() {
  return std::make_shared<std::atomic<bool>>(true);
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

struct Track {
  wav::Info info;
  std::vector<std::int16_t> samples;
};

Track read_track(const stdfs::path& path) {
  const auto bytes = vx_test::read_bytes(path);
  auto info = wav::parse(bytes);
  EXPECT_TRUE(info) << path;
  if (!info) return {};
  return {*info, wav::pcm16_samples(bytes, *info)};
}

// Channel 0 of frames [begin, end).
std::vector<std::int16_t> channel0(const Track& t, std::size_t begin, std::size_t end) {
  std::vector<std::int16_t> out;
  for (std::size_t f = begin; f < end; ++f) out.push_back(t.samples[f * t.info.channels]);
  return out;
}

// The tone's frequency from its rising zero crossings.
double frequency(const std::vector<std::int16_t>& s, double rate) {
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return double(crossings - 1) / (double(last - first) / rate);
}

// The first and one past the last frame whose channel-0 sample is louder than `level`.
std::pair<std::size_t, std::size_t> loud_span(const Track& t, int level) {
  const std::size_t frames = t.samples.size() / t.info.channels;
  std::size_t begin = frames, end = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    if (std::abs(int(t.samples[f * t.info.channels])) > level) {
      begin = std::min(begin, f);
      end = f + 1;
    }
  }
  return {begin, end};
}

std::string ffprobe_field(const std::string& out, const std::string& key) {
  const auto at = out.find(key + "=");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 1;
  return out.substr(start, out.find('\n', start) - start);
}

// A running capture, or none (with the reason reported) when it did not start.
std::optional<AudioCapture> started(AudioSource source, const stdfs::path& path,
                                    const SharedFlag& paused) {
  auto pending = AudioCapture::start(std::move(source), path, paused);
  if (!pending) {
    ADD_FAILURE() << pending.error().display();
    return std::nullopt;
  }
  auto capture = AudioCapture::wait_started(std::move(*pending));
  if (!capture) {
    ADD_FAILURE() << capture.error().display();
    return std::nullopt;
  }
  return std::move(*capture);
}

// Whether the tone runs on without a jump: every period between rising zero crossings has
// its length. A block lost or written twice inside the track shifts the phase at its edge.
bool continuous_tone(const std::vector<std::int16_t>& s, double rate, double hz) {
  const double period = rate / hz;
  std::size_t last = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (last != 0 && std::abs(double(i - last) - period) > 1.5) return false;
      last = i;
    }
  }
  return last != 0;
}

// The sine source renders about two seconds ahead at a time, when the stream connects and
// again whenever that has been used up, so its length is known only to those bursts; the
// lengths to the frame are checked on the null sink's monitor below.
TEST(AudioCapture, RecordsTheSineSourceFromWhenPauseEnds) {
  vx_test::PulseServer server;
  REQUIRE_SERVER(server);
  const stdfs::path path = server.dir() / "mic.wav";
  const SharedFlag paused = paused_flag();
  // Lower case and only part of the listed name "Sine source at 440 Hz".
  std::optional<AudioCapture> capture = started(Microphone{"sine source"}, path, paused);
  ASSERT_TRUE(capture);
  // The first burst, delivered at once while paused, never reaches the file.
  std::this_thread::sleep_for(300ms);
  capture->set_started_at(Clock::now());
  paused->store(false);
  // Long enough for the next burst to arrive.
  std::this_thread::sleep_for(2000ms);
  auto result = capture->stop();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->path, path);
  EXPECT_EQ(result->sample_rate, 44100u);
  EXPECT_EQ(result->channels, 1u);
  EXPECT_GE(double(result->frames) / kRate, 1.9);
  EXPECT_LE(double(result->frames) / kRate, 4.6);

  const Track t = read_track(path);
  ASSERT_EQ(t.info.channels, 1u);
  EXPECT_EQ(t.info.sample_rate, 44100u);
  EXPECT_EQ(t.samples.size(), result->frames);
  EXPECT_NEAR(frequency(t.samples, kRate), 440.0, 0.5);
  EXPECT_TRUE(continuous_tone(t.samples, kRate, 440.0));
  // The track is the lead-in silence up to the first block after the pause ended, then the
  // one burst that arrived while running, to the end: the burst delivered while paused is not
  // in it, and no block is written twice.
  const auto [loud_begin, loud_end] = loud_span(t, 1000);
  EXPECT_GT(double(loud_begin) / kRate, 0.5);
  EXPECT_LT(double(loud_begin) / kRate, 2.0);
  // The tone runs to the end: the last loud sample lies within its final cycle.
  EXPECT_LE(double(result->frames - loud_end), kRate / 440);
  EXPECT_NEAR(double(loud_end - loud_begin) / kRate, 2.0, 0.05);

  if (!vx_test::find_tool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  const auto probe = vx_test::run_on_path(
      "ffprobe",
      {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-show_entries",
       "format=duration", "-of", "default=noprint_wrappers=1", path.string()});
  ASSERT_EQ(probe.exit_code, 0) << probe.all();
  EXPECT_EQ(ffprobe_field(probe.out, "codec_name"), "pcm_s16le");
  EXPECT_EQ(ffprobe_field(probe.out, "sample_rate"), "44100");
  EXPECT_EQ(ffprobe_field(probe.out, "channels"), "1");
  const std::string duration = ffprobe_field(probe.out, "duration");
  double probed = 0;
  std::from_chars(duration.data(), duration.data() + duration.size(), probed);
  EXPECT_NEAR(probed, double(result->frames) / kRate, 0.001) << probe.out;
}

// A source of silence that delivers in real time, in the short buffers the capture asks for
// (the sine source and a sink fed by a generator both run seconds ahead). Listed as "Steady";
// 24-bit, six channels.
void load_steady_source(const vx_test::PulseServer& server) {
  const auto loaded = server.pactl({"load-module", "module-null-source", "source_name=steady",
                                    "description=Steady", "format=s24le", "channels=6"});
  ASSERT_EQ(loaded.exit_code, 0) << loaded.all();
}

TEST(AudioCapture, LeadInSilenceAndPausedTimeLeftOut) {
  vx_test::PulseServer server;
  REQUIRE_SERVER(server);
  load_steady_source(server);
  const stdfs::path path = server.dir() / "mic.wav";
  const SharedFlag paused = paused_flag();
  std::optional<AudioCapture> capture = started(Microphone{"Steady"}, path, paused);
  ASSERT_TRUE(capture);
  std::this_thread::sleep_for(200ms);
  const auto begin = Clock::now();
  // The recording began half a second before the first block can arrive: that much silence
  // comes first.
  capture->set_started_at(begin - 500ms);
  paused->store(false);
  std::this_thread::sleep_for(600ms);
  // The 24-bit source is read as 32-bit float.
  const auto outputs = server.pactl({"list", "source-outputs"});
  EXPECT_NE(outputs.out.find("float32le 6ch 44100Hz"), std::string::npos) << outputs.all();
  const auto pause = Clock::now();
  paused->store(true);
  std::this_thread::sleep_for(900ms);
  const auto resume = Clock::now();
  paused->store(false);
  std::this_thread::sleep_for(600ms);
  const double kept = 0.5 + seconds(Clock::now() - begin) - seconds(resume - pause);
  auto result = capture->stop();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->channels, 2u);
  EXPECT_NEAR(double(result->frames) / kRate, kept, kLengthSlack);
  EXPECT_EQ(read_track(path).samples.size(), result->frames * 2);
}

TEST(AudioCapture, SystemAudioRecordsWhatIsPlayedIntoTheDefaultOutput) {
  vx_test::PulseServer server;
  REQUIRE_SERVER(server);
  // 0.6 s of a 1000 Hz stereo tone at half scale.
  const stdfs::path tone = server.dir() / "tone.wav";
  {
    const std::uint32_t rate = 44100, frames = rate * 6 / 10;
    auto writer = wav::Writer::create(tone, 2, rate);
    ASSERT_TRUE(writer);
    std::vector<std::int16_t> s;
    for (std::uint32_t f = 0; f < frames; ++f) {
      const auto v = std::int16_t(
          std::lround(16384 * std::sin(2 * std::numbers::pi * 1000 * double(f) / rate)));
      s.insert(s.end(), {v, v});
    }
    ASSERT_TRUE(writer->write(s));
    ASSERT_TRUE(writer->finalize());
  }
  const stdfs::path path = server.dir() / "system.wav";
  const SharedFlag paused = paused_flag();
  std::optional<AudioCapture> capture = started(SystemAudio{}, path, paused);
  ASSERT_TRUE(capture);
  capture->set_started_at(Clock::now());
  paused->store(false);
  const auto played = vx_test::run_on_path("paplay", {"--device=vsink", tone.string()});
  ASSERT_EQ(played.exit_code, 0) << played.all();
  std::this_thread::sleep_for(200ms);
  auto result = capture->stop();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->channels, 2u);
  EXPECT_EQ(result->sample_rate, 44100u);

  const Track t = read_track(path);
  ASSERT_EQ(t.info.channels, 2u);
  const auto [loud_begin, loud_end] = loud_span(t, 4000);
  ASSERT_LT(loud_begin, loud_end);
  EXPECT_NEAR(double(loud_end - loud_begin) / kRate, 0.6, 0.02);
  EXPECT_NEAR(frequency(channel0(t, loud_begin, loud_end), kRate), 1000.0, 2.0);
  // Both channels carry it.
  EXPECT_EQ(t.samples[(loud_begin + 100) * 2], t.samples[(loud_begin + 100) * 2 + 1]);
}

TEST(AudioCapture, ListsInputSourcesByDescriptionWithoutMonitors) {
  vx_test::PulseServer server;
  REQUIRE_SERVER(server);
  EXPECT_EQ(list_input_devices(), std::vector<std::string>{"Sine source at 440 Hz"});
  // A second source is listed after the first, in the server's order.
  const auto loaded =
      server.pactl({"load-module", "module-sine-source", "source_name=mic2", "frequency=880"});
  ASSERT_EQ(loaded.exit_code, 0) << loaded.all();
  EXPECT_EQ(list_input_devices(),
            (std::vector<std::string>{"Sine source at 440 Hz", "Sine source at 880 Hz"}));
}

TEST(AudioCapture, ChoosesTheExactNameElseTheFirstThatContainsIt) {
  vx_test::PulseServer server;
  REQUIRE_SERVER(server);
  struct Source {
    const char* name;
    const char* hz;
    const char* description;
  };
  for (const Source& s : {Source{"a", "880", "Tone at 880 Hz"}, Source{"b", "1320", "Tone at 880"},
                          Source{"c", "660", "ÄUSSERES MIKRO"}}) {
    const auto loaded = server.pactl(
        {"load-module", "module-sine-source", std::string("source_name=") + s.name,
         std::string("frequency=") + s.hz,
         std::string("source_properties='device.description=\"") + s.description + "\"'"});
    ASSERT_EQ(loaded.exit_code, 0) << loaded.all();
  }
  struct Case {
    std::string wanted;
    double hz;
  } cases[] = {
      {"Tone at 880", 1320},  // exact, over the earlier "Tone at 880 Hz"
      {"TONE AT 8", 880},     // the first that contains it, ignoring case
      {"äusseres", 660},      // lower-cased beyond ASCII
  };
  for (const Case& c : cases) {
    const stdfs::path path = server.dir() / "pick.wav";
    // Not paused: the first two seconds the source delivers are kept.
    auto paused = std::make_shared<std::atomic<bool>>(false);
    std::optional<AudioCapture> capture = started(Microphone{c.wanted}, path, paused);
    ASSERT_TRUE(capture);
    std::this_thread::sleep_for(100ms);
    auto result = capture->stop();
    ASSERT_TRUE(result) << result.error().display();
    const Track t = read_track(path);
    EXPECT_NEAR(frequency(t.samples, kRate), c.hz, 1.0) << c.wanted;
    stdfs::remove(path);
  }
}

TEST(AudioCapture, OpenFailuresEndTheStartQuickly) {
  vx_test::PulseServer server;
  REQUIRE_SERVER(server);
  const vx_test::LogCapture log(server.dir() / "log.txt");
  struct Case {
    AudioSource source;
    bool server_missing;
    std::string want;
  } cases[] = {
      {Microphone{"no such device"}, false, "audio input device 'no such device' not found"},
      {Microphone{""}, true, "cannot connect to the sound server"},
      {SystemAudio{}, true, "cannot connect to the sound server"},
  };
  for (const Case& c : cases) {
    std::optional<vx_test::ScopedEnv> gone;
    if (c.server_missing)
      gone.emplace("PULSE_SERVER", "unix:" + (server.dir() / "no-socket").string());
    const stdfs::path path = server.dir() / "failed.wav";
    const auto t0 = Clock::now();
    auto pending = AudioCapture::start(c.source, path, paused_flag());
    ASSERT_TRUE(pending);
    auto capture = AudioCapture::wait_started(std::move(*pending));
    EXPECT_LT(seconds(Clock::now() - t0), 3.0) << c.want;
    ASSERT_FALSE(capture) << c.want;
    EXPECT_NE(capture.error().display().find(c.want), std::string::npos)
        << capture.error().display();
    EXPECT_FALSE(stdfs::exists(path));
    if (c.server_missing) {
      EXPECT_TRUE(list_input_devices().empty());
    }
  }
  EXPECT_NE(log.text().find("cannot list audio input devices: cannot connect to the sound server"),
            std::string::npos)
      << log.text();
}

TEST(AudioCapture, ASourceThatGoesAwayLeavesWhatWasRecordedAndALogLine) {
  if (!vx_test::PulseServer::binary()) {
    GTEST_SKIP() << "pulseaudio is not installed";
  }
  // The source unloaded, or the whole server killed.
  for (const bool kill_server : {false, true}) {
    vx_test::PulseServer server;
    ASSERT_TRUE(server.ready()) << server.log();
    const vx_test::LogCapture log(server.dir() / "log.txt");
    const stdfs::path path = server.dir() / "track.wav";
    auto paused = std::make_shared<std::atomic<bool>>(false);
    if (kill_server) load_steady_source(server);
    std::optional<AudioCapture> capture =
        started(Microphone{kill_server ? "Steady" : "Sine source at 440 Hz"}, path, paused);
    ASSERT_TRUE(capture);
    const auto begin = Clock::now();
    capture->set_started_at(begin);
    std::this_thread::sleep_for(500ms);
    // The source may go on until the kill is done, which a busy machine can take a while over.
    const double ran = seconds(Clock::now() - begin);
    if (kill_server)
      server.kill();
    else
      ASSERT_EQ(server.pactl({"unload-module", "module-sine-source"}).exit_code, 0);
    const double ran_until_killed = seconds(Clock::now() - begin);
    std::this_thread::sleep_for(300ms);
    const auto t0 = Clock::now();
    auto result = capture->stop();
    EXPECT_LT(seconds(Clock::now() - t0), 3.0) << "stopping";
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_GT(result->frames, 0u);
    if (kill_server) {
      EXPECT_GT(double(result->frames) / kRate, ran - kLengthSlack);
      EXPECT_LT(double(result->frames) / kRate, ran_until_killed + kLengthSlack);
    }
    EXPECT_EQ(read_track(path).samples.size(), result->frames * result->channels);
    EXPECT_NE(log.text().find("audio stream error: "), std::string::npos) << kill_server;
    const auto again = capture->stop();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "audio already stopped");
  }
}

TEST(AudioCapture, AServerThatStopsAnsweringNeverHangs) {
  vx_test::PulseServer server;
  REQUIRE_SERVER(server);
  // Frozen while recording: the stop still ends at once with what was written.
  {
    const stdfs::path path = server.dir() / "frozen.wav";
    auto paused = std::make_shared<std::atomic<bool>>(false);
    std::optional<AudioCapture> capture = started(Microphone{""}, path, paused);
    ASSERT_TRUE(capture);
    std::this_thread::sleep_for(100ms);
    server.freeze();
    std::this_thread::sleep_for(100ms);
    const auto t0 = Clock::now();
    auto result = capture->stop();
    EXPECT_LT(seconds(Clock::now() - t0), 3.0) << "stopping";
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(read_track(path).samples.size(), result->frames);
  }
  // Frozen before the start: opening gives up after its time-out, as does the listing.
  const auto t0 = Clock::now();
  auto listed = std::async(std::launch::async, [] { return list_input_devices(); });
  auto pending = AudioCapture::start(SystemAudio{}, server.dir() / "never.wav", paused_flag());
  ASSERT_TRUE(pending);
  auto capture = AudioCapture::wait_started(std::move(*pending));
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().display(), "cannot connect to the sound server: timed out");
  EXPECT_TRUE(listed.get().empty());
  EXPECT_LT(seconds(Clock::now() - t0), 9.0);
  server.thaw();
}

TEST(AudioCapture, PausedThroughoutGivesAnEmptyTrackAndDiscardDeletesIt) {
  vx_test::PulseServer server;
  REQUIRE_SERVER(server);
  const stdfs::path kept = server.dir() / "kept.wav", dropped = server.dir() / "dropped.wav";
  const SharedFlag paused = paused_flag();
  std::optional<AudioCapture> empty = started(Microphone{"DEFAULT"}, kept, paused);
  ASSERT_TRUE(empty);
  std::optional<AudioCapture> discarded = started(Microphone{"Default"}, dropped, paused);
  ASSERT_TRUE(discarded);
  std::this_thread::sleep_for(200ms);
  auto result = empty->stop();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->frames, 0u);
  EXPECT_EQ(stdfs::file_size(kept), wav::kHeaderBytes);
  EXPECT_TRUE(wav::parse(vx_test::read_bytes(kept)));

  EXPECT_TRUE(stdfs::exists(dropped));
  discarded->discard();
  EXPECT_FALSE(stdfs::exists(dropped));
  EXPECT_FALSE(discarded->stop());
}

}  // namespace
}  // namespace vx_capture::video::audio
