// The background jobs on their own: Grab Text's text and QR codes, batch conversion, the slides
// of a video from images, the repeat-capture timer, the Grab Text region and the attempts of the
// model download.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "app/workers/batch_convert.hpp"
#include "app/workers/model_download.hpp"
#include "app/workers/recognition.hpp"
#include "app/workers/repeat.hpp"
#include "app/workers/spawn.hpp"
#include "app/workers/start.hpp"
#include "app/workers/video_from_images.hpp"
#include "core/export/document.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/log_file.hpp"
#include "support/tools.hpp"

namespace vantelorix::workers {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vx_ocr::OcrLine;
using vx_ocr::OcrWord;
using vx_ocr::QrCode;

// Joins the words with single spaces, so "Hello" and "world" become "Hello world". The box is that
// of the first word alone, not the union of them all. The list must not be empty, because front()
// needs an element.
OcrLine line(std::vector<OcrWord> words) {
  OcrLine l;
  for (const OcrWord& w : words) l.text += (l.text.empty() ? "" : " ") + w.text;
  // Has to come before the move below, which takes the elements out of words.
  l.box = words.front().box;
  l.words = std::move(words);
  return l;
}

// Pins how recognised lines and QR codes become one text: a blank line stands before the first
// code, codes follow each other on lines of their own, and a recogniser failure counts only when
// there is no code to give instead.
TEST(GrabTextCombine, TextCodesAndFailures) {
  // The code covers x and y from 100 up to 150. Both words of hello have their centres far outside
  // it, at (20, 5) and (65, 5), so that line stays whole.
  const QrCode code{"https://example.org", {100, 100, 50, 50}};
  const OcrLine hello = line({{"Hello", {0, 0, 40, 10}}, {"world", {45, 0, 40, 10}}});
  // "junk" has its centre (124, 124) on the code, "x" its centre exactly on the code's right
  // edge (150 is outside).
  const OcrLine mixed = line({{"junk", {120, 120, 8, 8}}, {"x", {148, 110, 4, 4}}});
  // Its one word has its centre at (106, 106), on the code. The line loses all its words and must
  // leave no empty line in the expected text.
  const OcrLine only_code = line({{"zz", {101, 101, 10, 10}}});
  using Lines = std::vector<OcrLine>;
  struct Case {
    const char* name;
    std::vector<QrCode> codes;
    vx::Result<Lines> recognized;
    Outcome<std::string> expected;
  };
  const Case cases[] = {
      {"text only", {}, Lines{hello}, "Hello world"},
      {"failure without codes stays a failure",
       {},
       vx::fail("no engine"),
       std::unexpected(std::string("no engine"))},
      {"code only", {code}, Lines{}, "QR code: https://example.org"},
      {"words on the code are dropped",
       {code},
       Lines{hello, mixed, only_code},
       "Hello world\n\nx\n\nQR code: https://example.org"},
      {"failure with a code gives the code",
       {code},
       vx::fail("no engine"),
       "QR code: https://example.org"},
      {"two codes in order",
       {code, {"second", {0, 200, 10, 10}}},
       Lines{},
       "QR code: https://example.org\nQR code: second"},
  };
  for (const Case& c : cases) {
    const Outcome<std::string> got = combine_text_and_codes(c.codes, c.recognized);
    // Both sides must agree on success before the next line, which compares text with text or
    // error with error. Both are plain strings, so a failure could otherwise pass for a result
    // with the same wording.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    EXPECT_EQ(got ? *got : got.error(), c.expected ? *c.expected : c.expected.error()) << c.name;
  }
}

// The wish to copy travels inside the title as a trailing \x01 byte. Whoever takes the result has
// to strip it before showing the title, as the tests of the running application check.
TEST(GrabTextJob, CopyFlagMarksTheTitle) {
  // Stands in for the engine and finds no lines, so the job runs without any model files.
  const Recognizer none = [](const vx_core::RgbaImage&) {
    return vx::Result<std::vector<OcrLine>>(std::vector<OcrLine>{});
  };
  const vx_core::RgbaImage white(40, 20, {255, 255, 255, 255});
  GrabTextJob job;
  job.source.picture = white;
  job.title = "Grab Text";
  job.copy = true;
  EXPECT_EQ(grab_text(job, none).title, "Grab Text\x01");
  job.copy = false;
  EXPECT_EQ(grab_text(job, none).title, "Grab Text");
}

// A document is rendered by the job itself, objects included, and cut to the crop.
TEST(GrabTextJob, TheJobRendersTheDocumentAndCropsIt) {
  // The red square covers x 10 to 13 and y 5 to 8 of a white 40 x 20 picture. In the crop that
  // starts at (8, 4) it moves to x 2 to 5 and y 1 to 4, so crop pixel (3, 2) is document pixel
  // (11, 6) and red, while (0, 0) is document pixel (8, 4) and white.
  vx_core::Document doc =
      vx_core::Document::create(vx_core::RgbaImage(40, 20, {255, 255, 255, 255}));
  vx_core::ShapeObj shape;
  shape.rect = {10, 5, 4, 4};
  shape.fill = vx_core::paint::Solid{vx_core::Color::rgb(255, 0, 0)};
  vx_core::Object object;
  object.kind = shape;
  ASSERT_TRUE(doc.add_object(object));
  std::optional<vx_core::RgbaImage> seen;
  // Keeps a copy of the picture it is handed, so the pixels can be checked after the job has
  // returned. An empty seen means the recogniser was not called.
  const Recognizer spy = [&](const vx_core::RgbaImage& image) {
    seen = image;
    return vx::Result<std::vector<OcrLine>>(std::vector<OcrLine>{});
  };
  const vx_core::Rgba8 red{255, 0, 0, 255}, white{255, 255, 255, 255};
  GrabTextJob job;
  job.source.picture = drawing_of(doc);
  job.source.crop = vx_core::PixelRect{8, 4, 10, 6};
  job.title = "Grab Text";
  (void)grab_text(job, spy);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->width(), 10u);
  EXPECT_EQ(seen->height(), 6u);
  EXPECT_EQ(seen->pixel(3, 2), red);
  EXPECT_EQ(seen->pixel(0, 0), white);
  // Without the reset the picture from grab_text would still be there, and the next assertion
  // would hold even if analyse_text never called the recogniser.
  seen.reset();
  (void)analyse_text({{drawing_of(doc), std::nullopt}, text_job::AutoSimplify{}, 1}, spy);
  // With no crop the recogniser gets the whole picture, 40 wide, and the square is back at its
  // document position.
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->width(), 40u);
  EXPECT_EQ(seen->pixel(11, 6), red);
  EXPECT_EQ(seen->pixel(30, 15), white);
}

// Only the last extension is cut, and a leading dot does not start one. A path that ends in a
// slash has no file name and falls back to "image". A byte that is not valid UTF-8 turns into the
// replacement character U+FFFD, written here as its three bytes.
TEST(BatchConvert, StemsOfFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/shot.png", "shot"},
      {"/a/archive.tar.gz", "archive.tar"},
      {"/a/.hidden", ".hidden"},
      {"/a/..", ".."},
      {"/a/", "image"},
      {"noext", "noext"},
      {"/a/bad\xff.png", "bad\xEF\xBF\xBD"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(output_stem(path), stem) << path;
}

class BatchConvertFiles : public ::testing::Test {
 protected:
  // Makes the missing parent folders, writes an opaque picture of one colour and hands the path
  // back, so a test can create and name a file in one expression.
  fs::path png(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    fs::create_directories(path.parent_path());
    // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a path.
    EXPECT_TRUE(vx_core::png::write_file(path, vx_core::RgbaImage(w, h, {10, 20, 30, 255})));
    return path;
  }
  vx_test::ScratchDir dir;
};

// The broken file stands between two good ones, so c.jpg can exist only if the job went on after
// the failure.
TEST_F(BatchConvertFiles, OneFailureDoesNotStopTheOthers) {
  const fs::path a = png(dir / "in" / "a.png", 8, 6);
  const fs::path bad = dir / "in" / "b.png";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the job reads it.
  std::ofstream(bad) << "not an image";
  const fs::path c = png(dir / "in" / "c.png", 5, 5);
  BatchConvertJob job;
  job.files = {a, bad, c};
  job.format = vx_core::ExportFormat::jpeg;
  job.output_folder = dir / "out";
  fs::create_directories(dir / "out");
  const std::string text = batch_convert(job).text;
  EXPECT_THAT(text, ::testing::StartsWith("Converted 2 file(s); 1 failed: " + bad.string() + ": "));
  // The search begins at "failed", behind the semicolon that follows the count of converted files.
  // Another one after it would mean a second entry in the list of failures.
  EXPECT_EQ(text.find(';', text.find("failed")), std::string::npos) << text;
  EXPECT_EQ(vx_test::folder_names(dir / "out"), (std::vector<std::string>{"a.jpg", "c.jpg"}));

  // With no failure the whole second half of the message has to go, not just show a zero.
  job.files = {a, c};
  EXPECT_EQ(batch_convert(job).text, "Converted 2 file(s)");
}

TEST_F(BatchConvertFiles, SameStemsAndTheSourceFolderNeverOverwrite) {
  const fs::path first = png(dir / "one" / "shot.png", 4, 4);
  const fs::path second = png(dir / "two" / "shot.png", 6, 3);
  BatchConvertJob job;
  job.files = {first, second};
  job.output_folder = dir / "out";
  fs::create_directories(dir / "out");
  EXPECT_EQ(batch_convert(job).text, "Converted 2 file(s)");
  // The names are expected in byte order, where the space of "shot 2.png" sorts before the dot of
  // "shot.png".
  EXPECT_EQ(vx_test::folder_names(dir / "out"),
            (std::vector<std::string>{"shot 2.png", "shot.png"}));
  // The picture 6 wide is the second one: the earlier file keeps the plain name and the later one
  // gets the number.
  EXPECT_EQ(vx_core::png::read_file(dir / "out" / "shot 2.png")->width(), 6u);

  // Into the file's own folder in its own format: a new file beside it, the source kept.
  const std::vector<std::uint8_t> before = vx_test::read_bytes(first);
  job.files = {first};
  // With no output folder the result goes beside its source. Stem and extension are then the same
  // as the source's, so the name is already taken and the number is added.
  job.output_folder.reset();
  EXPECT_EQ(batch_convert(job).text, "Converted 1 file(s)");
  // Compares the bytes on disk, so even writing the same picture again in another encoding would
  // show.
  EXPECT_EQ(vx_test::read_bytes(first), before);
  EXPECT_TRUE(fs::exists(dir / "one" / "shot 2.png"));
}

// No output folder is set, so the project is expected next to a.png under the same stem.
TEST_F(BatchConvertFiles, ProjectsCarryTheGivenEffectsUnrendered) {
  const fs::path a = png(dir / "a.png", 10, 10);
  BatchConvertJob job;
  job.files = {a};
  job.format = vx_core::ExportFormat::project;
  vx_core::effect::Border border;
  border.width = 7;
  job.effects = {border};
  EXPECT_EQ(batch_convert(job).text, "Converted 1 file(s)");
  vx::Result<vx_core::Document> saved = vx_core::project::load(dir / "a.vxproj");
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(saved->effects, job.effects);
  // The effects come back as a list of settings and the base keeps its width of 10, so the border
  // was stored beside the picture and not drawn into it.
  EXPECT_EQ(saved->base.width(), 10u);
}

// All slides share one size, the largest width by the largest height: 100 x 50 and 40 x 80 give
// 100 x 80. Centring leaves (80 - 50) / 2 = 15 rows above the first image and (100 - 40) / 2 = 30
// columns left of the second.
TEST(VideoFromImages, SlidesCentreEachImageOnWhite) {
  const vx_core::Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  const std::vector<vx_core::RgbaImage> out =
      slides({vx_core::RgbaImage(100, 50, red), vx_core::RgbaImage(40, 80, blue)});
  ASSERT_EQ(out.size(), 2u);
  for (const vx_core::RgbaImage& s : out) {
    EXPECT_EQ(s.width(), 100u);
    EXPECT_EQ(s.height(), 80u);
  }
  // The first at (0, 15), the second at (30, 0).
  EXPECT_EQ(out[0].pixel(0, 14), white);
  // The pixels are taken in pairs on both sides of an edge, so an offset or size wrong by one
  // fails: red fills rows 15 to 64, blue fills columns 30 to 69.
  EXPECT_EQ(out[0].pixel(0, 15), red);
  EXPECT_EQ(out[0].pixel(99, 64), red);
  EXPECT_EQ(out[0].pixel(99, 65), white);
  EXPECT_EQ(out[1].pixel(29, 0), white);
  EXPECT_EQ(out[1].pixel(30, 0), blue);
  EXPECT_EQ(out[1].pixel(69, 79), blue);
  EXPECT_EQ(out[1].pixel(70, 79), white);
}

// NaN needs its own case, since every ordered comparison with it is false and a plain test for
// zero or less would let it through.
TEST(VideoFromImages, TimesThatMakeNoVideoAreRefused) {
  vx_test::ScratchDir dir;
  for (float seconds : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()}) {
    VideoFromImagesJob job{{vx_core::RgbaImage(16, 16, {1, 2, 3, 255})}, seconds, 15};
    worker_result::VideoFromImages r = video_from_images(job, dir / "v.mp4");
    EXPECT_FALSE(r.result) << seconds;
    // The title is set on failure too, so a result can be told apart even when it holds no video.
    EXPECT_EQ(r.title, "Video from Images");
  }
  EXPECT_FALSE(fs::exists(dir / "v.mp4"));
}

// The delay is 3 seconds in each preset, also when it is switched off, so the tests can tell
// whether enabled is respected.
settings::CapturePreset repeating(std::optional<std::uint32_t> interval, std::uint32_t count,
                                  bool delay_on) {
  settings::CapturePreset p = settings::CapturePreset::make("Series", settings::CaptureMode::image,
                                                            settings::selection_kind::Region{});
  p.delay.repeat_interval = interval;
  p.delay.repeat_count = count;
  p.delay.enabled = delay_on;
  p.delay.seconds = 3;
  return p;
}

// The due time is now plus the interval, plus the delay if that is on: 100 + 10 = 110, or 113 with
// 3 seconds of delay. The first capture of the series is not counted in remaining, so a count of 3
// leaves 2. A count of 1 leaves nothing to repeat and arms no timer.
TEST(RepeatTimer, ArmingNeedsAnIntervalAndTwoCaptures) {
  struct Case {
    std::optional<std::uint32_t> interval;
    std::uint32_t count;
    bool delay_on;
    std::optional<double> due;
    std::uint32_t remaining;
  };
  const Case cases[] = {
      {10, 3, false, 110.0, 2},        {10, 3, true, 113.0, 2},
      {10, 1, false, std::nullopt, 0}, {std::nullopt, 3, false, std::nullopt, 0},
      {5, 2, false, 105.0, 1},
  };
  for (const Case& c : cases) {
    const std::optional<RepeatCapture> timer =
        arm_repeat(repeating(c.interval, c.count, c.delay_on), 100.0);
    ASSERT_EQ(timer.has_value(), c.due.has_value()) << c.count;
    if (!timer) continue;
    // Exact comparison is fine here, as these small whole numbers have exact double values.
    EXPECT_EQ(timer->due, *c.due);
    EXPECT_EQ(timer->remaining, c.remaining);
  }
}

TEST(RepeatTimer, SeriesOfThreeWaitsForCapturesInFlight) {
  const settings::CapturePreset preset = repeating(10, 3, true);
  std::optional<RepeatCapture> timer = arm_repeat(preset, 0.0);
  struct Step {
    double now;
    bool in_flight;
    bool starts;
    bool recheck;
    std::optional<double> due;  // afterwards; none: cleared
  };
  // Armed at 0, the series is first due at 10 + 3 = 13. At 13 a capture is in flight, so it waits
  // with its due time unchanged. At 14.5 it starts, and the next is due at 14.5 + 10 = 24.5:
  // counted from the actual start, without the delay. The start at 30 is the last and clears the
  // timer. A start asks for no recheck, and neither does a cleared timer.
  const Step steps[] = {
      {5.0, false, false, true, 13.0},          {13.0, true, false, true, 13.0},
      {14.5, false, true, false, 24.5},         {20.0, false, false, true, 24.5},
      {30.0, false, true, false, std::nullopt}, {40.0, false, false, false, std::nullopt},
  };
  int started = 0;
  for (const Step& s : steps) {
    const RepeatTick tick = tick_repeat(timer, s.now, s.in_flight);
    EXPECT_EQ(tick.start.has_value(), s.starts) << s.now;
    EXPECT_EQ(tick.recheck, s.recheck) << s.now;
    ASSERT_EQ(timer.has_value(), s.due.has_value()) << s.now;
    if (timer) {
      EXPECT_EQ(timer->due, *s.due) << s.now;
    }
    if (!tick.start) continue;
    ++started;
    // The preset handed out must carry no interval, or capturing with it could arm a new series of
    // its own. The delay is off because the timer has already done the waiting.
    EXPECT_FALSE(tick.start->delay.repeat_interval);
    EXPECT_FALSE(tick.start->delay.enabled);
    EXPECT_EQ(tick.start->open_in, settings::OpenIn::library_only);
    EXPECT_EQ(tick.start->name, preset.name);
  }
  // Two starts from the timer and the capture that armed it make the series of three.
  EXPECT_EQ(started, 2);
}

// A job that runs until it is let go (or a minute has passed, so a broken test cannot hang).
struct Gate {
  // Guards both flags. The two kinds of waiter share one condition variable with different
  // predicates, so each change notifies all of them.
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool finished = false;
  // Sets finished once the wait ends, whether the gate was opened or the minute ran out.
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return open; });
    finished = true;
    changed.notify_all();
  }
  void let_go() {
    std::lock_guard lock(mutex);
    // Changed under the lock, so a waiter cannot check the flag, miss the change and then sleep
    // through the notification.
    open = true;
    changed.notify_all();
  }
  bool wait_finished() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] { return finished; });
  }
};

// Quitting waits for the autosave and leaves a download running.
TEST(JobsAtExit, OnlyTheJobsThatMustFinishAreWaitedFor) {
  // The gates are shared with the job lambdas. The download's thread may still be using its gate
  // when the test gives up its own pointer.
  auto autosave = std::make_shared<Gate>();
  auto download = std::make_shared<Gate>();
  Jobs jobs;
  ASSERT_TRUE(jobs.spawn(
      "vx-autosave", [autosave] { autosave->wait(); }, AtExit::wait));
  ASSERT_TRUE(jobs.spawn("vx-model-dl", [download] { download->wait(); }));
  // leave_running blocks until the autosave is done, so it runs on a thread of its own while this
  // one stays free to open the gate.
  std::future<std::size_t> quitting =
      std::async(std::launch::async, [&jobs] { return jobs.leave_running(); });
  // Held by the autosave: quitting cannot be over while it runs.
  EXPECT_EQ(quitting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  autosave->let_go();
  ASSERT_EQ(quitting.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  // The one job counted is the download, and the list is empty afterwards although that job still
  // runs.
  EXPECT_EQ(quitting.get(), 1u);
  EXPECT_EQ(jobs.size(), 0u);
  {
    // The job's thread may touch the flag at the same time, so it is read under the gate's lock.
    std::lock_guard lock(download->mutex);
    EXPECT_FALSE(download->finished);
  }
  // Ends the job before the test does, so its thread is not left waiting at the gate.
  download->let_go();
  EXPECT_TRUE(download->wait_finished());
}

TEST(GrabTextRegion, NormalisedAndClipped) {
  using vx_core::PixelRect;
  using vx_core::Rect;
  struct Case {
    Rect region;
    std::optional<PixelRect> crop;
  };
  // The crop covers each pixel the region touches: 10.5 to 40.5 becomes 10 to 41, so 31 wide, and
  // 20.2 to 30.2 becomes 20 to 31, so 11 high. Negative sizes describe the same corners from the
  // other end. The rest is cut to the 100 x 50 picture: -5 to 15 keeps 0 to 15. Nothing left, no
  // width or a NaN gives no crop.
  const Case cases[] = {
      {{10.5f, 20.2f, 30.0f, 10.0f}, PixelRect{10, 20, 31, 11}},
      {{40.5f, 30.2f, -30.0f, -10.0f}, PixelRect{10, 20, 31, 11}},
      {{-5, -5, 20, 20}, PixelRect{0, 0, 15, 15}},
      {{90, 40, 50, 50}, PixelRect{90, 40, 10, 10}},
      {{200, 200, 10, 10}, std::nullopt},
      {{10, 10, 0, 5}, std::nullopt},
      {{std::numeric_limits<float>::quiet_NaN(), 0, 5, 5}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grab_region(c.region, 100, 50), c.crop) << c.region.x << "," << c.region.w;
  }
}

// A second attempt follows only if the message of the first points to certificates or TLS, and
// there is no third. Each failed attempt leaves one warning in the log.
TEST(ModelDownloadAttempts, RetriedWithBuiltInRootsOnlyForCertificateTrouble) {
  using vx_ocr::models::TrustRoots;
  struct Case {
    const char* name;
    std::vector<const char*> failures;  // of the attempts in order; past the end: success
    std::vector<TrustRoots> tried;
    bool ok;
    int warnings;
  };
  const Case cases[] = {
      {"first works", {}, {TrustRoots::Platform}, true, 0},
      {"certificate, then works",
       {"SSL peer Certificate was not OK"},
       {TrustRoots::Platform, TrustRoots::BuiltIn},
       true,
       1},
      {"TLS twice",
       {"TLS handshake failed", "tls alert"},
       {TrustRoots::Platform, TrustRoots::BuiltIn},
       false,
       2},
      {"network error is not retried",
       {"Could not resolve host"},
       {TrustRoots::Platform},
       false,
       1},
  };
  for (const Case& c : cases) {
    vx_test::LogFile log;
    std::vector<TrustRoots> tried;
    vx::Status done = download_with_retry([&](TrustRoots roots) -> vx::Status {
      // Recorded before the check, so the size is the number of this attempt counted from one.
      // With one failure listed, attempt 1 returns failures[0] and attempt 2 succeeds.
      tried.push_back(roots);
      if (tried.size() <= c.failures.size()) return vx::fail(c.failures[tried.size() - 1]);
      return {};
    });
    EXPECT_EQ(done.has_value(), c.ok) << c.name;
    EXPECT_EQ(tried, c.tried) << c.name;
    const std::string text = log.text();
    int warnings = 0;
    // Each search starts one past the last match, which counts every warning once and ends at
    // npos.
    for (std::size_t at = text.find("OCR model download failed ("); at != std::string::npos;
         at = text.find("OCR model download failed (", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, c.warnings) << c.name << "\n" << text;
    if (c.warnings > 0) {
      EXPECT_THAT(text, HasSubstr("(Platform roots): ")) << c.name;
    }
    if (!c.ok) {
      // The error of the last attempt is the one reported: "tls alert", not the handshake message
      // before it.
      EXPECT_EQ(done.error().display(), c.failures.back()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantelorix::workers
