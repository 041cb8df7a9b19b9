/*
 * Checks how a recording is exported as a trimmed video or as a GIF. Tables of inputs pin down the
 * small calculations: which ranges survive the cuts, when GIF frames fall, how large they are and
 * what the files are called. Other tests write a short recording into a scratch folder, run a
 * whole save or GIF job on it and read the output back. kept_ranges links the two halves, since
 * its result is handed straight to the save job.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "app/tabs.hpp"
#include "app/video/player.hpp"
#include "app/video/save.hpp"
#include "support/tools.hpp"
#include "video_fixture.hpp"

namespace {

using std::chrono::nanoseconds;
using vantelorix::CutList;
using vx_capture::video::KeptRange;
namespace video = vantelorix::video;

// Adding 0.5 before the cast rounds to the nearest nanosecond, where truncation alone could lose
// one if the product falls just below a whole number. This holds for times from zero up, which is
// what the tests pass.
nanoseconds sec(double s) {
  return nanoseconds(static_cast<std::int64_t>(s * 1e9 + 0.5));
}

// The recording is 10 s long. Ranges of no length are left out: a cut from 0 to 1.5 leaves the
// single range 1.5 to 10, with no empty one before it.
TEST(VideoSave, KeptRangesLieBetweenTheCuts) {
  struct Case {
    CutList cuts;
    // None means that there are no cuts and the file can be copied whole, so it must stay distinct
    // from a list without ranges.
    std::optional<std::vector<KeptRange>> kept;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{{2.0f, 4.0f}}, std::vector<KeptRange>{{sec(0), sec(2)}, {sec(4), sec(10)}}},
      {{{0.0f, 1.5f}}, std::vector<KeptRange>{{sec(1.5), sec(10)}}},
      {{{8.0f, 10.0f}}, std::vector<KeptRange>{{sec(0), sec(8)}}},
      {{{1.0f, 2.0f}, {3.0f, 4.0f}},
       std::vector<KeptRange>{{sec(0), sec(1)}, {sec(2), sec(3)}, {sec(4), sec(10)}}},
      {{{0.0f, 10.0f}}, std::vector<KeptRange>{}},  // all cut: an empty list, not none
  };
  for (const Case& c : cases) EXPECT_EQ(video::kept_ranges(c.cuts, 10.0f), c.kept);
}

// A finished save or GIF job reports its output, or the failure with its context lines, and
// wakes the UI once.
TEST(VideoSave, AFinishedJobSendsItsOutputOrItsError) {
  const std::filesystem::path output = "/tmp/out.mp4";
  const vx::Status failed = std::unexpected(vx::Error("disk full").add_context("write out.mp4"));
  const struct {
    vx::Status status;
    bool ok;
  } cases[] = {{vx::Status{}, true}, {failed, false}};
  for (const auto& c : cases) {
    auto [tx, rx] = vx::channel<vantelorix::workers::WorkerResult>();
    int wakes = 0;
    video::send_export_done(c.status, output, tx, [&] { ++wakes; });
    // try_recv does not wait, so the message must already be in the channel when send_export_done
    // returns.
    std::optional<vantelorix::workers::WorkerResult> got = rx.try_recv();
    ASSERT_TRUE(got);
    const auto& done = std::get<vantelorix::workers::worker_result::ExportDone>(*got);
    ASSERT_EQ(done.result.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*done.result, output);
    } else {
      // The error travels as display text, so the context line added above has to be part of it.
      EXPECT_EQ(done.result.error(), failed.error().display());
    }
    EXPECT_EQ(wakes, 1);
    // A second receive finds nothing: one job sends one message.
    EXPECT_FALSE(rx.try_recv());
  }
}

// The extension keeps its case, as MOV shows, and just the last one counts. A name without one, a
// name that merely starts with a dot and an extension that is not valid UTF-8 fall back to mp4.
TEST(VideoSave, TheExtensionOfTheRecordingNamesTheDialogsFilter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/clip.mp4", "mp4"}, {"/a/clip.MOV", "MOV"},  {"/a/x.y.webm", "webm"},
      {"/a/.hidden", "mp4"},  {"/a/noext", "mp4"},     {"..", "mp4"},
      {"/a/clip.", ""},       {"/a/c.\xff\xfe", "mp4"}};
  for (const auto& [path, ext] : cases) EXPECT_EQ(video::extension_of(path), ext) << path;
}

TEST(VideoSave, GifFramesAndTheirDelays) {
  // GIF delays are whole hundredths of a second, and a twelfth is 8.33 of them. Rounding the
  // running time instead of each delay gives 8, 17, 25, hence steps of 8, 9, 8. The twelve delays
  // add up to exactly 100, so playback does not drift.
  const std::vector<video::GifFrame> second = *video::gif_schedule(sec(2), sec(3), 12);
  std::vector<std::uint16_t> delays;
  for (const video::GifFrame& f : second) delays.push_back(f.delay);
  EXPECT_EQ(delays, (std::vector<std::uint16_t>{8, 9, 8, 8, 9, 8, 8, 9, 8, 8, 9, 8}));

  // The tenth frame starts at 0.9 s and the range ends at 0.95 s, so its delay is cut to 5
  // hundredths.
  const std::vector<video::GifFrame> tenth = *video::gif_schedule(sec(0), sec(0.95), 10);
  ASSERT_EQ(tenth.size(), 10u);
  EXPECT_EQ(tenth.back().delay, 5);
  EXPECT_EQ(tenth[3].at, sec(0.3));

  // The times are the exact i / r, rounded up to whole nanoseconds.
  const std::vector<video::GifFrame> twelfth = *video::gif_schedule(sec(0), sec(1), 12);
  EXPECT_EQ(twelfth[1].at, nanoseconds(83'333'334));
  EXPECT_EQ(twelfth[6].at, nanoseconds(500'000'000));

  EXPECT_EQ(video::gif_schedule(sec(0), sec(2), 0)->size(), 2u);    // 0 fps counts as 1
  EXPECT_EQ(video::gif_schedule(sec(0), sec(1), 60)->size(), 50u);  // at most 50
  EXPECT_EQ(video::gif_schedule(sec(0), sec(0.001), 12)->size(), 1u);
  EXPECT_EQ(video::gif_schedule(sec(0), sec(0.001), 12)->front().delay, 1);  // at least 1
  // A range of no length and a reversed one give the same error, not an empty schedule.
  for (const auto& [s, e] : {std::pair{0.0, 0.0}, std::pair{3.0, 2.0}}) {
    const auto empty = video::gif_schedule(sec(s), sec(e), 12);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "empty GIF range");
  }
}

// The third argument limits the width, and the height follows in proportion: 1080 * 800 / 1920 =
// 450. A picture is never enlarged, and a limit of 0 or none keeps its size.
TEST(VideoSave, GifSizes) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(video::gif_size(1920, 1080, 800), (Size{800, 450}));
  EXPECT_EQ(video::gif_size(1280, 720, 1920), (Size{1280, 720}));
  EXPECT_EQ(video::gif_size(1280, 720, 1280), (Size{1280, 720}));
  EXPECT_EQ(video::gif_size(1280, 720, 0), (Size{1280, 720}));
  EXPECT_EQ(video::gif_size(1280, 720, std::nullopt), (Size{1280, 720}));
  EXPECT_EQ(video::gif_size(1000, 5, 160), (Size{160, 1}));  // 0.8 rounds to 1
  EXPECT_EQ(video::gif_size(4000, 1, 160), (Size{160, 1}));  // 0.04 is raised to 1
  EXPECT_EQ(video::gif_size(200, 125, 160), (Size{160, 100}));
  EXPECT_EQ(video::gif_size(320, 3, 160), (Size{160, 2}));  // 1.5 rounds away from zero
}

TEST(VideoSave, GifNamesComeFromTheTabTitle) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"clip.mp4", "clip.gif"},
      {"Video", "Video.gif"},
      {"a.mp4.mov", "a.mp4.gif"},
      {"a.mov.mp4", "a.gif"},
      {"a.mp4.mp4", "a.gif"},
      {"A.MP4", "A.MP4.gif"},
      {"a.mov.mp4.mov", "a.mov.mp4.gif"}};
  for (const auto& [title, name] : cases) EXPECT_EQ(video::gif_name(title), name) << title;
}

TEST(VideoSave, EverySaveHasItsOwnTemporaryFile) {
  vx_test::ScratchDir dir;
  const auto a = video::create_save_temp(dir / "out.mp4");
  const auto b = video::create_save_temp(dir / "out.mp4");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // The temporary file lies beside the output, so moving it into place would not have to cross
  // file systems.
  EXPECT_EQ(a->parent_path(), dir.path());
  // The process id keeps two running programs apart; the inequality above covers two saves within
  // one program.
  EXPECT_TRUE(a->filename().string().starts_with(".vx-save-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(a->extension(), ".mp4");
  EXPECT_TRUE(std::filesystem::exists(*a) && std::filesystem::exists(*b));
  // A missing folder is reported as an error and not created.
  EXPECT_FALSE(video::create_save_temp(dir / "missing" / "out.mp4"));
}

// A recording of 100 frames at 10 per second, so 10 s long. dir must be declared before path,
// whose initializer uses it. The constructor uses EXPECT because the fatal ASSERT macros cannot be
// used in constructors.
struct Recording {
  vx_test::ScratchDir dir;
  std::filesystem::path path = dir / "ten.mp4";
  Recording() { EXPECT_TRUE(vx_test::write_video(path, 100, 10)); }
};

// Mean absolute difference per byte, from 0 for equal pictures to 255. Pictures of different sizes
// get the maximum, so they cannot pass as the closer match.
double mean_difference(const vx_core::RgbaImage& a, const vx_core::RgbaImage& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 255.0;
  double sum = 0;
  for (std::size_t i = 0; i < a.bytes().size(); ++i) sum += std::abs(a.bytes()[i] - b.bytes()[i]);
  return sum / double(a.bytes().size());
}

TEST(VideoSave, SavesTheKeptRanges) {
  Recording r;
  const std::filesystem::path out = r.dir / "out.mp4";
  video::SaveJob job{r.path, out, video::kept_ranges({{2.0f, 4.0f}}, 10.0f), false};
  ASSERT_TRUE(video::run_save(job));
  vx_capture::video::VideoReader saved = *vx_capture::video::VideoReader::open(out);
  vx_capture::video::VideoReader source = *vx_capture::video::VideoReader::open(r.path);
  // 10 s less the 2 s cut leaves 8 s; the tolerance is a little over one frame of 0.1 s.
  EXPECT_NEAR(std::chrono::duration<double>(saved.duration()).count(), 8.0, 0.11);
  // 1.5 s is before the cut; 2.5 s of the output is 4.5 s of the source.
  for (const auto& [at_out, at_source] : {std::pair{1.5, 1.5}, std::pair{2.5, 4.5}}) {
    const auto a = *saved.frame_at(saved.frame_index_at(sec(at_out)));
    const auto b = *source.frame_at(source.frame_index_at(sec(at_source)));
    // The wrong frame is one a faulty cut could show. For 2.5 s it is the source at 2.5 s, as if
    // nothing had been removed; for 1.5 s it is the source at 4.5 s.
    const double other = at_out == at_source ? at_out + 3.0 : at_out;
    const auto wrong = *source.frame_at(source.frame_index_at(sec(other)));
    // Encoding need not preserve the exact bytes, so the right frame has to be closer than the
    // wrong one, not equal.
    EXPECT_LT(mean_difference(a, b), mean_difference(a, wrong)) << at_out;
  }
}

TEST(VideoSave, WithoutCutsTheFileIsCopiedAndNeverOntoItself) {
  Recording r;
  const std::filesystem::path out = r.dir / "copy.mp4";
  ASSERT_TRUE(video::run_save({r.path, out, std::nullopt, false}));
  EXPECT_EQ(vx_test::read_bytes(out), vx_test::read_bytes(r.path));
  const std::vector<std::uint8_t> before = vx_test::read_bytes(r.path);
  // Both codecs are tried with and without cuts, because the plain copy and the encoded save must
  // each refuse before they touch the input.
  for (bool hevc : {false, true}) {
    for (const auto& kept :
         {video::kept_ranges({}, 10.0f), video::kept_ranges({{1.0f, 2.0f}}, 10.0f)}) {
      const vx::Status onto = video::run_save({r.path, r.path, kept, hevc});
      ASSERT_FALSE(onto);
      EXPECT_NE(onto.error().display().find("cannot export onto the input file"),
                std::string::npos);
    }
  }
  EXPECT_EQ(vx_test::read_bytes(r.path), before);
}

TEST(VideoSave, TheTemporaryFileOfAnH265SaveIsRemovedAlsoOnFailure) {
  Recording r;
  ::setenv("VX_CAPTURE_NO_FFMPEG", "1", 1);
  // The variable makes this save fail. The result is stored and the variable cleared before the
  // checks, so that later tests in the same process do not inherit it.
  const vx::Status failed =
      video::run_save({r.path, r.dir / "out.mp4", video::kept_ranges({{1.0f, 2.0f}}, 10.0f), true});
  ::unsetenv("VX_CAPTURE_NO_FFMPEG");
  EXPECT_FALSE(failed);
  // The prefix is the one create_save_temp gives its files, so a leftover would show up here.
  for (const auto& entry : std::filesystem::directory_iterator(r.dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".vx-save-")) << entry.path();
}

TEST(VideoSave, AGifOfOneSecondAtTwelveFramesPerSecond) {
  const std::optional<std::filesystem::path> gifsicle = vx_test::find_tool("gifsicle");
  if (!gifsicle) GTEST_SKIP() << "gifsicle not installed";
  vx_test::ScratchDir dir;
  const std::filesystem::path input = dir / "wide.mp4";
  ASSERT_TRUE(vx_test::write_video(input, 48, 24, 1920, 1080));
  const std::filesystem::path out = dir / "out.gif";
  // The 2 s recording gives one second from its middle, at most 800 wide and 12 frames per second.
  video::GifJob job{input, out, {{sec(0.5), sec(1.5)}}, 800, 12, true, true};
  ASSERT_TRUE(video::run_gif_export(job));
  const vx_test::RunResult info = vx_test::run_tool(*gifsicle, {"--info", out.string()});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("logical screen 800x450"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("12 images"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("loop forever"), std::string::npos) << info.out;
  std::vector<std::string> delays;
  const std::regex delay("delay (\\d+\\.\\d+)s");
  for (auto it = std::sregex_iterator(info.out.begin(), info.out.end(), delay);
       it != std::sregex_iterator(); ++it)
    delays.push_back((*it)[1]);
  // The same 8, 9, 8 rhythm as in the schedule, now read back from the written file. Comparing
  // text avoids rounding of floating-point values.
  EXPECT_EQ(delays, (std::vector<std::string>{"0.08", "0.09", "0.08", "0.08", "0.09", "0.08",
                                              "0.08", "0.09", "0.08", "0.08", "0.09", "0.08"}));

  // Past the end the range is clamped; a recording clamped to nothing is an empty range.
  const vx::Status empty = video::run_gif_export({input, dir / "e.gif", {{sec(5), sec(6)}}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "empty GIF range");
}

}  // namespace
