// The outside encoder: finding it, probing it, running it, and the HEVC re-encode with its
// fallbacks, against a scripted stand-in and against the real ffmpeg and ffprobe.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "capture/video/h264.hpp"
#include "capture/video/hevc.hpp"
#include "capture/video/mp4.hpp"
#include "video_fixtures.hpp"

namespace vx_capture::video {
namespace {

namespace stdfs = std::filesystem;

// Sets or clears an environment variable for the life of the object.
class EnvVar {
 public:
  // A nullopt value removes the variable, while an empty string sets it to empty. The two must
  // stay distinct, because the first table of cases below passes both.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, since the storage getenv points to may be altered
    // or replaced by setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // A variable that was absent before is removed again rather than left empty. Two objects for the
  // same name must end in reverse order of creation, which block scope gives.
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The stream is a temporary, so the file is flushed and closed when the statement ends. Scripts
// depend on this: Linux refuses to execute a file that is still open for writing.
void write_text(const stdfs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A stand-in for ffmpeg: lists a few encoders, records each run's arguments in "calls", writes
// the output file and fails for the encoders named in $STUB_FAIL (or dies of a signal for
// $STUB_KILL).
stdfs::path make_stub(const stdfs::path& dir) {
  // The folder's path is pasted into the script between single quotes, so it must not contain one
  // itself.
  stdfs::path stub = dir / "ffmpeg";
  // The encoder query exits before "calls" is written, so only real runs are recorded, one line
  // each. Its list holds two near misses, hevc_nvenc_extra and hevc_amf2, to catch prefix
  // matching. The last argument is taken as the output and gets "partial" first, so a failed run
  // leaves a file behind; success replaces that with the encoder's name. The spaces around
  // $STUB_FAIL and $enc make the match work on whole words.
  write_text(stub,
             "#!/bin/sh\n"
             "if [ $# -eq 2 ] && [ \"$1\" = -hide_banner ] && [ \"$2\" = -encoders ]; then\n"
             "  printf ' V..... hevc_qsv   Quick\\n V....D libx265 x265\\n'\n"
             "  printf ' V..... hevc_nvenc_extra  longer\\n A.....\\thevc_amf2\\n'\n"
             "  exit 0\n"
             "fi\n"
             "printf '%s\\n' \"$*\" >> '" +
                 (dir / "calls").string() +
                 "'\n"
                 "enc=; prev=; out=\n"
                 "for a in \"$@\"; do [ \"$prev\" = -c:v ] && enc=$a; prev=$a; out=$a; done\n"
                 "echo partial > \"$out\"\n"
                 "[ -n \"$STUB_KILL\" ] && kill -TERM $$\n"
                 "case \" $STUB_FAIL \" in *\" $enc \"*) printf '\\n  %s broke  \\n' $enc "
                 ">&2; exit 1;; esac\n"
                 "echo \"$enc\" > \"$out\"\n");
  ::chmod(stub.c_str(), 0755);
  return stub;
}

// A missing file gives an empty list, which is how a test sees that the stub was never run. Lines
// pile up over all runs within one scratch folder.
std::vector<std::string> calls(const stdfs::path& dir) {
  std::vector<std::string> lines;
  std::ifstream in(dir / "calls");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Ffmpeg, EnvironmentChoosesOrRefusesTheProgram) {
  fixtures::ScratchDir dir;
  const stdfs::path stub = make_stub(dir.path());
  using Opt = std::optional<std::string>;
  struct Case {
    Opt no, chosen;
    std::optional<stdfs::path> found;
  };
  // Any value of the first variable except empty and "0" switches the program off, so "00" and
  // "no" do too, even though the stub exists. With the switch unset, a chosen path that is
  // missing, is a folder or is empty gives nothing rather than falling back to a search.
  const Case cases[] = {
      {"1", stub.string(), std::nullopt},
      {"00", stub.string(), std::nullopt},
      {"no", stub.string(), std::nullopt},
      {"", stub.string(), stub},
      {"0", stub.string(), stub},
      {std::nullopt, stub.string(), stub},
      {std::nullopt, (dir / "missing").string(), std::nullopt},
      {std::nullopt, dir.path().string(), std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Both objects end with each pass of the loop, so no case sees the settings of the one before.
    EnvVar no("VX_CAPTURE_NO_FFMPEG", c.no);
    EnvVar chosen("VX_CAPTURE_FFMPEG", c.chosen);
    EXPECT_EQ(ffmpeg::find(), c.found) << c.no.value_or("(unset)") << " " << *c.chosen;
  }
  // With the switch on, the answer is the same whether or not the machine has an ffmpeg.
  EnvVar no("VX_CAPTURE_NO_FFMPEG", "1");
  EXPECT_FALSE(hevc::hevc_available());
}

TEST(Ffmpeg, SearchTakesThePathEntriesThenTheFixedFolders) {
  fixtures::ScratchDir dir;
  stdfs::create_directories(dir / "a" / "ffmpeg");  // a folder is not the program
  stdfs::create_directories(dir / "b");
  stdfs::create_directories(dir / "c");
  // These files are empty and get no execute permission, yet the one in "b" is expected to be
  // found: the search asks for a file, not for one that can run.
  write_text(dir / "b" / "ffmpeg", "");
  write_text(dir / "c" / "ffmpeg", "");
  // "a" is passed over because its ffmpeg is a folder, then "b" wins before "c" is reached.
  const std::string path =
      (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string();
  EXPECT_EQ(ffmpeg::search_path(path), dir / "b" / "ffmpeg");
  // Without PATH only the fixed folders are searched.
  auto fixed = ffmpeg::search_path(std::nullopt);
  // The result depends on the machine, so finding nothing is accepted here as well.
  if (fixed) {
    bool in_fixed = false;
    for (std::string_view f : ffmpeg::kFixedFolders) in_fixed |= fixed->parent_path() == f;
    EXPECT_TRUE(in_fixed) << *fixed;
  }
  // A PATH without a usable entry falls through to the fixed folders, so it must give the same
  // result as no PATH, whatever is installed.
  EXPECT_EQ(ffmpeg::search_path((dir / "a").string()), fixed);
}

// A program that writes `out` (printf escapes) to standard output and `err` to standard error
// and exits with `code`.
stdfs::path make_printer(const stdfs::path& dir, const std::string& out, const std::string& err,
                         int code) {
  // Each call overwrites the same script, so a returned path stands for the latest call only. The
  // texts become printf formats inside single quotes, so they must hold no single quote and no
  // stray percent sign.
  stdfs::path script = dir / "printer";
  write_text(script, "#!/bin/sh\nprintf '" + out + "'\nprintf '" + err + "' >&2\nexit " +
                         std::to_string(code) + "\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(Ffmpeg, ProbeKeepsExactNamesInTableOrder) {
  fixtures::ScratchDir dir;
  EXPECT_EQ(ffmpeg::list_encoders(make_stub(dir.path())),
            (std::vector<std::string>{"hevc_qsv", "libx265"}));
  // A program that cannot be started offers no encoders; it is not an error.
  EXPECT_TRUE(ffmpeg::list_encoders(dir / "missing").empty());
  // Tokens end at any Unicode white space (here U+00A0, U+3000, U+2009), not only at ASCII;
  // invalid bytes are no separator; the exit status does not matter.
  EXPECT_EQ(
      ffmpeg::list_encoders(make_printer(
          dir.path(), " V hevc_mf\\302\\240MF\\n V libx265\\343\\200\\200x265", "hevc_qsv", 3)),
      (std::vector<std::string>{"hevc_mf", "libx265"}));
  // U+2009 ends the first token, so hevc_amf matches. The bytes \377 and \302 are not separators
  // and stay attached to the names before them, so neither hevc_qsv nor libx265 is an exact match.
  EXPECT_EQ(ffmpeg::list_encoders(make_printer(
                dir.path(), "hevc_amf\\342\\200\\211 hevc_qsv\\377 libx265\\302", "", 0)),
            (std::vector<std::string>{"hevc_amf"}));
}

TEST(Ffmpeg, FailureTextIsTrimmedOfUnicodeWhiteSpace) {
  fixtures::ScratchDir dir;
  auto s =
      ffmpeg::run(make_printer(dir.path(), "",
                               "\\342\\200\\250 \\tbad \\377input\\302\\205\\n\\343\\200\\200", 7),
                  std::vector<std::string>{});
  ASSERT_FALSE(s);
  // U+2028, space and tab go from the front, and U+0085, newline and U+3000 from the end. The
  // space inside stays, and the invalid byte \377 becomes U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(s.error().display(), "ffmpeg exited with exit code: 7: bad \xEF\xBF\xBDinput");
}

TEST(Ffmpeg, RunPutsTheLeadingArgumentsFirstAndReportsFailures) {
  fixtures::ScratchDir dir;
  const stdfs::path stub = make_stub(dir.path());
  const std::string out = (dir / "o.mp4").string();
  ASSERT_TRUE(ffmpeg::run(stub, std::vector<std::string>{"-c:v", "x", out}));
  EXPECT_EQ(calls(dir.path()),
            (std::vector<std::string>{"-y -hide_banner -nostdin -loglevel error -c:v x " + out}));
  {
    // The stub inherits this through the environment. It prints a newline, two spaces, "x broke",
    // two spaces and a newline, of which only the words remain in the message.
    EnvVar fail("STUB_FAIL", "x");
    auto s = ffmpeg::run(stub, std::vector<std::string>{"-c:v", "x", out});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), "ffmpeg exited with exit code: 1: x broke");
  }
  {
    // The stub dies before it prints anything, so the text after the last colon is empty.
    EnvVar kill("STUB_KILL", "1");
    auto s = ffmpeg::run(stub, std::vector<std::string>{out});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), "ffmpeg exited with signal: SIGTERM: ");
  }
  // A program that never started is reported with the system's error text and a different opening
  // from one that ran and failed.
  auto missing = ffmpeg::run(dir / "missing", std::vector<std::string>{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "running ffmpeg: No such file or directory");
}

TEST(Hevc, EncodersAreTriedInTableOrderUntilOneWorks) {
  fixtures::ScratchDir dir;
  const stdfs::path stub = make_stub(dir.path());
  const stdfs::path in = dir / "in.mp4", out = dir / "out.mp4";
  write_text(in, "source");
  stdfs::path log_file = dir / "log.txt";
  // The log goes to a file so that the warning about the failed encoder can be read back. The
  // setting outlives this scope, so it has to be undone before the test ends.
  vx::log::install(vx::log::Filter::parse("warn"), vx::log::ColorChoice::never,
                   vx::UniqueFd(::open(log_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  EnvVar fail("STUB_FAIL", "hevc_nvenc");
  // Offered in the reverse of the order in which they are tried: hevc_nvenc runs first and fails,
  // hevc_qsv works, and libx265 is never started.
  const std::vector<std::string> offered = {"libx265", "hevc_qsv", "hevc_nvenc"};
  ASSERT_TRUE(hevc::transcode_with(stub, offered, in, out));
  // Each encoder gets its own quality options. The input is plain text that does not parse as a
  // video, so the audio option is "copy", and the "?" lets ffmpeg accept an input without audio.
  const std::vector<std::string> want = {
      "-y -hide_banner -nostdin -loglevel error -i " + in.string() +
          " -map 0:v:0 -map 0:a? -c:v hevc_nvenc -preset p5 -cq 28 -pix_fmt yuv420p -tag:v hvc1 "
          "-c:a copy -movflags +faststart " +
          out.string(),
      "-y -hide_banner -nostdin -loglevel error -i " + in.string() +
          " -map 0:v:0 -map 0:a? -c:v hevc_qsv -global_quality 26 -pix_fmt yuv420p -tag:v hvc1 "
          "-c:a copy -movflags +faststart " +
          out.string()};
  EXPECT_EQ(calls(dir.path()), want);
  // On success the stub writes the encoder's name and a newline, so the content shows which run
  // produced the final file.
  EXPECT_EQ(fixtures::read_bytes(out),
            (std::vector<std::uint8_t>{'h', 'e', 'v', 'c', '_', 'q', 's', 'v', '\n'}));
  std::string logged = vx_test::read_text(log_file);
  // Put back before the checks on the text, so that later tests do not log into this test's file.
  vx::log::install(vx::log::Filter::default_filter(), vx::log::ColorChoice::never, std::nullopt);
  EXPECT_NE(logged.find("HEVC encoder hevc_nvenc failed: ffmpeg exited with exit code: 1: "
                        "hevc_nvenc broke"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("hevc_qsv failed"), std::string::npos);
}

TEST(Hevc, EveryFailureIsReportedAndNoOutputRemains) {
  fixtures::ScratchDir dir;
  const stdfs::path stub = make_stub(dir.path());
  const stdfs::path in = dir / "in.mp4", out = dir / "out.mp4";
  write_text(in, "source");
  EnvVar fail("STUB_FAIL", "hevc_qsv libx265");
  auto s = hevc::transcode_with(stub, std::vector<std::string>{"libx265", "hevc_qsv"}, in, out);
  ASSERT_FALSE(s);
  // The failures are listed in the order tried, hevc_qsv first, although libx265 was offered
  // first.
  EXPECT_EQ(s.error().display(),
            "H.265 encoding failed: hevc_qsv: ffmpeg exited with exit code: 1: hevc_qsv broke; "
            "libx265: ffmpeg exited with exit code: 1: libx265 broke");
  // The stub had written "partial" here before each failure, so the file is gone only because the
  // transcoder removed it.
  EXPECT_FALSE(stdfs::exists(out));
  EXPECT_EQ(vx_test::read_text(in), "source");

  auto none = hevc::transcode_with(stub, std::vector<std::string>{"hevc_vaapi"}, in, out);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "no H.265 encoder available (install ffmpeg with libx265)");
  // Still the two runs from the first attempt: with no usable encoder offered, nothing is started.
  EXPECT_EQ(calls(dir.path()).size(), 2u);

  EnvVar no("VX_CAPTURE_NO_FFMPEG", "1");
  auto off = hevc::transcode(in, out);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().display(), "no H.265 encoder available (install ffmpeg with libx265)");
}

TEST(Hevc, AnOutputThatNamesTheInputIsRefusedBeforeAnythingRuns) {
  fixtures::ScratchDir dir;
  const stdfs::path stub = make_stub(dir.path());
  stdfs::create_directories(dir / "sub");
  const stdfs::path in = dir / "in.mp4";
  write_text(in, "source");
  // A hard link has its own path with nothing to resolve, so comparing cleaned-up paths is not
  // enough; the files themselves must be compared.
  stdfs::create_hard_link(in, dir / "hard.mp4");
  stdfs::create_symlink(in, dir / "soft.mp4");
  const std::string text = in.string();
  const stdfs::path cases[] = {
      in,
      dir.path() / "." / "in.mp4",
      stdfs::path(dir.path().string() + "//in.mp4"),
      dir / "sub" / ".." / "in.mp4",
      dir / "hard.mp4",
      dir / "soft.mp4",
  };
  // Lets hevc::transcode find the stub, so that it is refused for the paths and not for want of an
  // encoder.
  EnvVar chosen("VX_CAPTURE_FFMPEG", stub.string());
  for (const stdfs::path& out : cases) {
    for (bool through_find : {false, true}) {
      auto s = through_find
                   ? hevc::transcode(in, out)
                   : hevc::transcode_with(stub, std::vector<std::string>{"libx265"}, in, out);
      ASSERT_FALSE(s) << out;
      EXPECT_EQ(s.error().display(), "input and output must differ") << out;
    }
  }
  // Equal paths are refused even when no such file exists yet.
  auto missing = hevc::transcode_with(stub, std::vector<std::string>{"libx265"}, dir / "gone.mp4",
                                      dir.path() / "sub" / ".." / "gone.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "input and output must differ");
  // Relative to the working folder, too.
  const stdfs::path cwd = stdfs::current_path();
  // The working folder belongs to the whole process, so it is restored before the next ASSERT,
  // which could leave the test early.
  stdfs::current_path(dir.path());
  auto relative = hevc::transcode_with(stub, std::vector<std::string>{"libx265"}, "in.mp4", in);
  stdfs::current_path(cwd);
  ASSERT_FALSE(relative);
  // Shows that no encode was started; a query for the encoder list would not appear here. Since
  // runs pass -y, an encode onto the input would have overwritten it.
  EXPECT_TRUE(calls(dir.path()).empty());
  EXPECT_EQ(vx_test::read_text(in), "source");
}

// ffprobe's "key=value" lines.
std::map<std::string, std::string> probe(const stdfs::path& ffprobe, const stdfs::path& file,
                                         const std::string& stream) {
  // With -count_frames ffprobe reads the whole stream and fills nb_read_frames with what it found,
  // rather than trusting a count in the header.
  auto r = fixtures::run_tool(
      ffprobe, {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                "stream=codec_name,codec_tag_string,nb_read_frames,"
                "width,height,duration",
                "-of", "default=noprint_wrappers=1", file.string()});
  std::map<std::string, std::string> kv;
  std::size_t p = 0;
  while (p < r.out.size()) {
    std::size_t end = r.out.find('\n', p);
    // A last line without a newline is still taken.
    if (end == std::string::npos) end = r.out.size();
    std::string line = r.out.substr(p, end - p);
    // The split is at the first "=", so a value may contain more of them; lines without one are
    // skipped. A key that is absent reads as an empty string through operator[], so a missing
    // stream fails the comparison.
    if (auto eq = line.find('='); eq != std::string::npos)
      kv.emplace(line.substr(0, eq), line.substr(eq + 1));
    p = end + 1;
  }
  return kv;
}

// 24 frames at 30 per second last 0.8 s, the length the audio below is built to match.
constexpr std::uint32_t kW = 192, kH = 128, kFrames = 24;

// Our recording; with `pcm`, a QuickTime file with 0.8 s of 16-bit mono PCM audio, as the
// recorder writes when the audio could not be muxed.
void record(const stdfs::path& out, bool pcm = false) {
  auto enc = H264Encoder::create(kW, kH, 30);
  // The time scale of 90000 makes each frame 90000 / 30 = 3000 units, the duration passed with
  // every sample.
  auto w = Mp4Writer::create(out, kW, kH, 90000);
  ASSERT_TRUE(enc && w);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    // The frame times are whole milliseconds, rounded down: 0, 33, 66, 100 and so on.
    auto s = enc->encode(fixtures::synthetic_frame(kW, kH, static_cast<int>(i)), i * 1000 / 30);
    ASSERT_TRUE(s && *s);
    // The parameter sets are taken from the encoder once it has produced a frame, and handed over
    // before the first sample is written.
    if (!w->has_parameter_sets()) w->set_parameter_sets(enc->sps(), enc->pps());
    ASSERT_TRUE(w->write_video_sample((*s)->data, 3000, (*s)->is_key));
  }
  if (pcm) {
    // 0.8 s at 48000 samples per second is 38400.
    std::size_t left = 38400;
    // Called for one block at a time; it returns how many samples it filled, and 0 once none are
    // left.
    auto frames = w->add_pcm_audio(48000, 1, [&](std::span<std::int16_t> out) {
      const std::size_t n = std::min(left, out.size());
      // left - i counts down across blocks, so the sawtooth continues without a jump where one
      // ends. It runs from -15000 to 99 * 300 - 15000 = 14700, within 16 bits. As i stays below n,
      // which is at most left, the subtraction cannot wrap.
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>((left - i) % 100 * 300 - 15000);
      left -= n;
      return vx::Result<std::size_t>(n);
    });
    ASSERT_TRUE(frames && *frames == 38400u);
  }
  ASSERT_TRUE(w->finish(out, pcm));
}

TEST(Hevc, OurRecordingBecomesHvc1WithTheSameFrames) {
  auto ffprobe = fixtures::find_tool("ffprobe");
  if (!ffprobe || !fixtures::find_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  fixtures::ScratchDir dir;
  const stdfs::path in = dir / "rec.mp4", out = dir / "rec-hevc.mp4";
  record(in);
  const auto before = fixtures::read_bytes(in);
  // Both variables are cleared so that settings in the caller's environment neither switch the
  // encoder off nor point to another program.
  EnvVar no("VX_CAPTURE_NO_FFMPEG", std::nullopt);
  EnvVar chosen("VX_CAPTURE_FFMPEG", std::nullopt);
  ASSERT_TRUE(hevc::hevc_available());
  auto s = hevc::transcode(in, out);
  ASSERT_TRUE(s) << s.error().display();
  auto kv = probe(*ffprobe, out, "v:0");
  EXPECT_EQ(kv["codec_name"], "hevc");
  EXPECT_EQ(kv["codec_tag_string"], "hvc1");
  EXPECT_EQ(kv["nb_read_frames"], std::to_string(kFrames));
  EXPECT_EQ(kv["width"], std::to_string(kW));
  EXPECT_EQ(fixtures::read_bytes(in), before);
}

// An MP4 cannot hold the PCM audio of our QuickTime recording: re-encoded into one, the audio
// becomes AAC; into a QuickTime file it is copied.
TEST(Hevc, PcmAudioIsEncodedWhereTheOutputCannotHoldIt) {
  auto ffprobe = fixtures::find_tool("ffprobe");
  if (!ffprobe || !fixtures::find_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  fixtures::ScratchDir dir;
  const stdfs::path in = dir / "rec.mov";
  record(in, true);
  EnvVar no("VX_CAPTURE_NO_FFMPEG", std::nullopt);
  EnvVar chosen("VX_CAPTURE_FFMPEG", std::nullopt);
  // The upper-case ".MOV" checks that the extension is recognised whatever its case.
  const struct {
    const char* name;
    const char* audio;
  } cases[] = {{"out.mp4", "aac"}, {"out.MOV", "pcm_s16le"}};
  for (const auto& c : cases) {
    const stdfs::path out = dir / c.name;
    auto s = hevc::transcode(in, out);
    ASSERT_TRUE(s) << c.name << ": " << s.error().display();
    EXPECT_EQ(probe(*ffprobe, out, "v:0")["codec_name"], "hevc") << c.name;
    EXPECT_EQ(probe(*ffprobe, out, "a:0")["codec_name"], c.audio) << c.name;
  }
  // Compressed audio, and a file that does not parse, are copied.
  write_text(dir / "text.mp4", "source");
  EXPECT_EQ(ffmpeg::audio_codec_for(dir / "text.mp4", dir / "b.mp4"), ffmpeg::AudioCodec::copy);
  // This is the file the loop above produced, whose audio is already AAC, so the order of these
  // steps matters.
  EXPECT_EQ(ffmpeg::audio_codec_for(dir / "out.mp4", dir / "b.mp4"), ffmpeg::AudioCodec::copy);
  EXPECT_EQ(ffmpeg::audio_codec_for(in, dir / "b.m4v"), ffmpeg::AudioCodec::aac);
  // The audio is encoded as the recorder encodes its own: AAC at 160 kbit/s.
  const auto args = ffmpeg::hevc_args(in, "libx265", {}, dir / "b.mp4", ffmpeg::AudioCodec::aac);
  const std::vector<std::string> tail = {
      "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart", (dir / "b.mp4").string()};
  // Guards the step back of seven elements below, which would be invalid on a shorter list.
  ASSERT_GE(args.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(args.end() - 7, args.end()), tail);
}

TEST(Ffmpeg, MuxArgumentsAddAacAudioCutToTheVideo) {
  auto ffprobe = fixtures::find_tool("ffprobe");
  auto ffmpeg = fixtures::find_tool("ffmpeg");
  if (!ffprobe || !ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  fixtures::ScratchDir dir;
  const stdfs::path video = dir / "video.mp4", audio = dir / "audio.wav", out = dir / "out.mp4";
  record(video);
  // Two seconds of a 48 kHz mono tone, longer than the video's 0.8 s.
  const std::uint32_t samples = 96000;
  std::vector<std::uint8_t> wav;
  // Written lowest byte first, as WAV requires, whatever the byte order of the machine.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    wav.push_back(static_cast<std::uint8_t>(v));
    wav.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36, plus 192000 bytes of samples.
  u32(36 + samples * 2);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // A 16-byte format chunk: PCM, one channel, 48000 samples per second, 48000 * 2 = 96000 bytes
  // per second, 2 bytes per sample frame, 16 bits.
  u32(16), u16(1), u16(1), u32(48000), u32(96000), u16(2), u16(16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i % 100) * 300));
  std::ofstream(audio, std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));

  // apad extends the audio with endless silence and -shortest stops at the end of the video, so
  // both longer and shorter audio end with the picture. Without -shortest the padded audio would
  // never end.
  auto args = ffmpeg::mux_audio_args(video, audio, out);
  const std::vector<std::string> want = {
      "-i",    video.string(), "-i",        audio.string(), "-map",       "0:v:0",     "-map",
      "1:a:0", "-c:v",         "copy",      "-c:a",         "aac",        "-b:a",      "160k",
      "-af",   "apad",         "-shortest", "-movflags",    "+faststart", out.string()};
  EXPECT_EQ(args, want);
  auto s = ffmpeg::run(*ffmpeg, args);
  ASSERT_TRUE(s) << s.error().display();
  auto v = probe(*ffprobe, out, "v:0");
  auto a = probe(*ffprobe, out, "a:0");
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["nb_read_frames"], std::to_string(kFrames));
  EXPECT_EQ(a["codec_name"], "aac");
  // The uncut tone would last 2 s. The limit lies a little above 0.8 s because AAC is stored in
  // blocks of 1024 samples, about 21 ms each, and so need not end exactly with the video.
  EXPECT_LT(std::stod(a["duration"]), 1.0);
}

}  // namespace
}  // namespace vx_capture::video
