#include "app/capture/jobs.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.hpp"

namespace vantelorix::capture {
namespace {

namespace fs = std::filesystem;

// A private folder with a stub helper: a shell script whose body the test writes. The stub
// keeps a copy of the request it was given beside itself.
class StubHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vx-capture-jobs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    ASSERT_TRUE(vx::fs::ensure_private_dir(dir_));
    helper_.program = dir_ / "helper.sh";
    helper_.temp_dir = dir_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void stub(const std::string& body) {
    {
      std::ofstream out(helper_.program);
      out << "#!/bin/sh\n"
          << "[ \"$1\" = --capture-helper ] || exit 90\n"
          // Started ahead: the request file's path comes on standard input.
          << "if [ \"$2\" = - ]; then printf 'ahead ' >> \"" << (dir_ / "requests").string()
          << "\"; read -r f; set -- \"$1\" \"$f\"; fi\n"
          << "cat \"$2\" >> \"" << (dir_ / "requests").string() << "\"\n"
          << "echo >> \"" << (dir_ / "requests").string() << "\"\n"
          << body << "\n";
    }
    fs::permissions(helper_.program, fs::perms::owner_all);
  }

  std::string requests() const {
    std::ifstream in(dir_ / "requests");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The files left in the folder besides the stub and its record.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "helper.sh" && name != "requests") out.push_back(name);
    }
    return out;
  }

  fs::path dir_;
  HelperProgram helper_;
};

HelperRequest countdown(std::uint32_t secs) {
  return HelperRequest{request::Countdown{secs}};
}

TEST_F(StubHelper, OutputAndExitCodeDecideTheReply) {
  const struct {
    std::string body;
    std::optional<HelperResponse> reply;  // none: the run fails with `error`
    std::string error;
  } cases[] = {
      {"echo 'VXRESULT:\"Done\"'", HelperResponse{response::Done{}}, ""},
      {"printf 'noise\\nVXRESULT:\"Done\"\\r\\nmore\\nVXRESULT:\"Cancelled\"\\r\\n'",
       HelperResponse{response::Cancelled{}}, ""},
      {"echo 'VXRESULT:{\"Error\":\"x\"}'; exit 4", HelperResponse{response::Error{"x"}}, ""},
      {"echo hello", HelperResponse{response::Cancelled{}}, ""},
      {"exit 3", std::nullopt, "capture helper failed (exit code: 3)"},
      {"kill -9 $$", std::nullopt, "capture helper failed (signal: SIGKILL)"},
      {"echo 'VXRESULT:not json'", std::nullopt, " at line 1 column "},
      {"printf 'VXRESULT:\"Done\"\\n\\377\\n'", std::nullopt, "stream did not contain valid UTF-8"},
      // Past 1 MiB of output the helper is ended at once, not waited for.
      {"head -c 2000000 /dev/zero | tr '\\0' x; exec sleep 30", std::nullopt,
       "the capture helper wrote more than 1 MiB of output and was ended"},
  };
  for (const auto& c : cases) {
    stub(c.body);
    auto got = run_helper(countdown(2), helper_);
    if (c.reply) {
      ASSERT_TRUE(got) << c.body << ": " << got.error().message();
      EXPECT_EQ(*got, *c.reply) << c.body;
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_NE(got.error().message().find(c.error), std::string::npos)
          << c.body << ": " << got.error().message();
    }
    // The request file is gone on every path.
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.body;
  }
  EXPECT_NE(requests().find("{\"Countdown\":{\"secs\":2}}\n"), std::string::npos);
}

// A stub body that writes "shot.png" into the folder its request names (or that of the picture
// it names), then runs `rest`.
std::string image_then(const std::string& rest) {
  return "out=$(sed 's/.*\"output\\(_dir\\)\\{0,1\\}\":\"\\([^\"]*\\)\".*/\\2/' \"$2\")\n"
         "case $out in *.png) out=$(dirname \"$out\");; esac\n"
         "printf x > \"$out/shot.png\"\n" +
         rest;
}
// The reply line naming that image.
const std::string kImageReply =
    "echo "
    "\"VXRESULT:{\\\"Image\\\":{\\\"path\\\":\\\"$out/shot.png\\\",\\\"region\\\":{\\\"x\\\":0,"
    "\\\"y\\\":0,\\\"w\\\":1,\\\"h\\\":1},\\\"scale\\\":1.0,\\\"capture_type\\\":\\\"region\\\"}}"
    "\"\n";

// The helper writes into a folder of the run: the image the kept reply names is moved up to
// where it was asked for, and on a refused output every image goes with the run's folder, also
// one that only a line past the 1 MiB cap names.
TEST_F(StubHelper, ImagesOfARunLeaveNothingBehind) {
  const struct {
    std::string body;
    bool kept;  // the run gives the image; otherwise it fails
  } cases[] = {
      {image_then(kImageReply), true},
      {image_then(kImageReply + "echo 'VXRESULT:{'"), false},
      {image_then("head -c 2000000 /dev/zero | tr '\\0' x\n" + kImageReply + "exec sleep 30"),
       false},
  };
  SelectRequest select;
  select.output_dir = dir_;
  const HelperRequest requests_of[] = {
      HelperRequest{request::Select{select}},
      HelperRequest{request::Panoramic{GRect{0, 0, 1, 1}, dir_ / "shot.png"}},
  };
  for (const HelperRequest& asked : requests_of) {
    for (const auto& c : cases) {
      stub(c.body);
      auto got = run_helper(asked, helper_);
      ASSERT_EQ(got.has_value(), c.kept) << c.body;
      if (c.kept) {
        const auto* image = std::get_if<response::Image>(&got->value);
        ASSERT_NE(image, nullptr) << c.body;
        EXPECT_EQ(image->image.path, dir_ / "shot.png");
        EXPECT_EQ(leftovers(), std::vector<std::string>{"shot.png"});
        fs::remove(dir_ / "shot.png");
      } else {
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.body;
      }
    }
  }
  // A file of the kept image's name is not replaced: the run fails instead.
  std::ofstream(dir_ / "shot.png") << "mine";
  stub(image_then(kImageReply));
  EXPECT_FALSE(run_helper(requests_of[0], helper_));
  EXPECT_EQ(leftovers(), std::vector<std::string>{"shot.png"});
  std::ifstream mine(dir_ / "shot.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
  // The helper was told a folder of its own inside the one asked for.
  for (const char* field : {"\"output_dir\":\"", "\"output\":\""}) {
    EXPECT_NE(requests().find(field + (dir_ / "run-").string()), std::string::npos) << requests();
  }
}

// The program ends without waiting for a capture job: the run's request file, folder and
// images go at once, though the helper is still running, and its reply finds nothing to keep.
TEST_F(StubHelper, RunsUnderWayAreRemovedWhenTheProgramEnds) {
  // The stub replies once its folder is gone, or after 5 s.
  stub(
      image_then("i=0\nwhile [ -d \"$out\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n" +
                 kImageReply));
  SelectRequest select;
  select.output_dir = dir_;
  std::optional<vx::Result<HelperResponse>> got;
  std::thread job([&] { got = run_helper(HelperRequest{request::Select{select}}, helper_); });
  bool written = false;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !written && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const std::string& name : leftovers()) {
      written = written || (name.starts_with("run-") && fs::exists(dir_ / name / "shot.png"));
    }
  }
  EXPECT_TRUE(written) << "the helper wrote no image";
  remove_unfinished_runs();
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "while the helper runs";
  job.join();
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(StubHelper, RequestFilesOnlyInAPrivateFolderOfOurs) {
  stub("echo 'VXRESULT:\"Done\"'");
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  helper_.temp_dir = shared;
  // The folder is made private before the request goes into it.
  EXPECT_TRUE(run_helper(countdown(1), helper_));
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(shared));
  // A link in its place is refused, and nothing runs.
  fs::remove(shared);
  fs::create_directory_symlink(dir_, shared);
  fs::remove(dir_ / "requests");
  EXPECT_FALSE(run_helper(countdown(1), helper_));
  EXPECT_EQ(requests(), "");
}

TEST_F(StubHelper, StartFailureNamesTheHelperOnly) {
  helper_.program = dir_ / "missing";
  auto reply = capture_job(countdown(1), helper_);
  EXPECT_EQ(reply, (HelperResponse{response::Error{"starting the capture helper (" +
                                                   helper_.program.string() + ")"}}));
}

TEST_F(StubHelper, DelayedSelectRunsCountdownFirst) {
  settings::CapturePreset preset = settings::CapturePreset::make(
      "p", settings::CaptureMode::image, settings::selection_kind::Region{});
  preset.delay.enabled = true;
  preset.delay.seconds = 3;
  const HelperRequest select = build_request(preset, settings::Settings{}, dir_, 7);

  // Done: the select follows with no delay of its own.
  stub(
      "case \"$(cat \"$2\")\" in '{\"Countdown\"'*) echo 'VXRESULT:\"Done\"';; "
      "*) echo 'VXRESULT:{\"StartVideo\":{\"region\":{\"x\":1,\"y\":2,\"w\":3,\"h\":4}}}';; esac");
  EXPECT_EQ(capture_job(select, helper_),
            (HelperResponse{response::StartVideo{GRect{1, 2, 3, 4}}}));
  const std::string runs = requests();
  EXPECT_EQ(runs.find("{\"Countdown\":{\"secs\":3}}\n"), 0u) << runs;
  EXPECT_NE(runs.find("\"delay_secs\":0,"), std::string::npos) << runs;

  // Cancelled countdown: no selection runs.
  fs::remove(dir_ / "requests");
  stub("echo 'VXRESULT:\"Cancelled\"'");
  EXPECT_EQ(capture_job(select, helper_), (HelperResponse{response::Cancelled{}}));
  EXPECT_EQ(requests(), "{\"Countdown\":{\"secs\":3}}\n");
}

// Every reply of the runner's job, waited for with a deadline.
std::vector<CaptureReply> wait_replies(CaptureRunner& runner) {
  std::vector<CaptureReply> replies;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       replies.empty() && std::chrono::steady_clock::now() < deadline;) {
    replies = poll_job(runner);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return replies;
}

TEST_F(StubHelper, SelectionsGoToTheHelperStartedAheadAndADeadOneIsReplaced) {
  stub("echo 'VXRESULT:\"Cancelled\"'");
  CaptureRunner runner;
  runner.helper = helper_;
  runner.keep_spare = true;
  const settings::Settings s;
  const settings::CapturePreset region = settings::CapturePreset::make(
      "p", settings::CaptureMode::image, settings::selection_kind::Region{});

  keep_spare(runner);
  ASSERT_TRUE(runner.spare);
  request_capture(runner, region, s);
  EXPECT_FALSE(runner.spare);
  std::vector<CaptureReply> replies = wait_replies(runner);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].response, (HelperResponse{response::Cancelled{}}));
  EXPECT_TRUE(requests().starts_with("ahead {\"Select\"")) << requests();

  // The next poll after the capture starts the next one; a helper that died meanwhile is not
  // handed the request, one is started for it.
  EXPECT_TRUE(poll_job(runner).empty());
  ASSERT_TRUE(runner.spare);
  ASSERT_EQ(::kill(runner.spare->pid(), SIGKILL), 0);
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       runner.spare->running() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(runner.spare->running());
  fs::remove(dir_ / "requests");
  request_capture(runner, region, s);
  replies = wait_replies(runner);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].response, (HelperResponse{response::Cancelled{}}));
  EXPECT_TRUE(requests().starts_with("{\"Select\"")) << requests();
  // Nothing but a selection is handed to it.
  keep_spare(runner);
  ASSERT_TRUE(runner.spare);
  const int spare = runner.spare->pid();
  request_capture(runner,
                  settings::CapturePreset::make("steps", settings::CaptureMode::image,
                                                settings::selection_kind::StepCapture{}),
                  s);
  EXPECT_EQ(wait_replies(runner).size(), 1u);
  ASSERT_TRUE(runner.spare);
  EXPECT_EQ(runner.spare->pid(), spare);
}

TEST_F(StubHelper, ASpareThatEndsBeforeTheHandOverIsReplacedByOneStartedForTheRequest) {
  stub("echo 'VXRESULT:\"Cancelled\"'");
  auto spare = start_spare(helper_);
  ASSERT_TRUE(spare);
  ASSERT_EQ(::kill(spare->pid(), SIGKILL), 0);
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       spare->running() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(spare->running());
  // The spare may have written its mark before it was killed; only what follows counts.
  fs::remove(dir_ / "requests");
  const HelperRequest select =
      build_request(settings::CapturePreset::make("p", settings::CaptureMode::image,
                                                  settings::selection_kind::Region{}),
                    settings::Settings{}, dir_, 7);
  auto run = begin_run(select, helper_, std::move(*spare));
  ASSERT_TRUE(run) << run.error().display();
  auto reply = finish_run(std::move(*run));
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(*reply, (HelperResponse{response::Cancelled{}}));
  EXPECT_TRUE(requests().starts_with("{\"Select\"")) << requests();
}

TEST_F(StubHelper, HelpersStartedAheadThatKeepEndingAreNotStartedAgain) {
  {
    std::ofstream out(helper_.program);
    out << "#!/bin/sh\necho started >> \"" << (dir_ / "requests").string() << "\"\nexit 3\n";
  }
  fs::permissions(helper_.program, fs::perms::owner_all);
  CaptureRunner runner;
  runner.helper = helper_;
  runner.keep_spare = true;
  for (int frame = 0; frame < 10; ++frame) {
    keep_spare(runner);
    if (!runner.spare) continue;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         runner.spare->running() && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(runner.spare->running()) << "the stand-in helper did not end";
  }
  EXPECT_FALSE(runner.keep_spare);
  EXPECT_FALSE(runner.spare);
  EXPECT_EQ(requests(), "started\nstarted\nstarted\n");
}

TEST_F(StubHelper, ARunBegunAheadIsTakenOverOnlyByItsOwnRequest) {
  stub("echo 'VXRESULT:\"Cancelled\"'");
  CaptureRunner runner;
  runner.helper = helper_;
  settings::Settings s;
  const auto own_pid = static_cast<std::uint32_t>(::getpid());
  const settings::CapturePreset region = settings::CapturePreset::make(
      "p", settings::CaptureMode::image, settings::selection_kind::Region{});
  auto begun = begin_run(build_request(region, s, dir_, own_pid), helper_);
  ASSERT_TRUE(begun) << begun.error().display();
  runner.started = std::move(*begun);
  request_capture(runner, region, s);
  EXPECT_EQ(wait_replies(runner).size(), 1u);
  EXPECT_EQ(requests().find('\n') + 1, requests().size()) << "one run only: " << requests();

  // Settings changed since: the run begun with the old ones is dropped, and a new one runs.
  begun = begin_run(build_request(region, s, dir_, own_pid), helper_);
  ASSERT_TRUE(begun);
  runner.started = std::move(*begun);
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       requests().find('\n', requests().find('\n') + 1) == std::string::npos &&
       std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::size_t before = requests().size();
  s.show_magnifier = !s.show_magnifier;
  request_capture(runner, region, s);
  EXPECT_EQ(wait_replies(runner).size(), 1u);
  EXPECT_FALSE(runner.started);
  const std::string after = requests().substr(before);
  EXPECT_NE(after.find(s.show_magnifier ? "\"show_magnifier\":true" : "\"show_magnifier\":false"),
            std::string::npos)
      << requests();
}

TEST(CaptureRequest, PresetAndSettingsFillTheRequest) {
  using settings::CaptureMode;
  namespace kind = settings::selection_kind;
  settings::Settings s;
  s.show_magnifier = false;
  s.show_capture_help = false;
  auto make = [](CaptureMode mode, settings::SelectionKind k) {
    return settings::CapturePreset::make("p", mode, k);
  };

  settings::CapturePreset off = make(CaptureMode::image, kind::Region{});
  off.delay.seconds = 5;  // not enabled
  auto sel = std::get<request::Select>(build_request(off, s, "/o", 9).value).select;
  EXPECT_EQ(sel.delay_secs, 0u);
  EXPECT_FALSE(sel.show_magnifier);
  EXPECT_TRUE(sel.show_crosshairs);
  EXPECT_FALSE(sel.show_help);
  EXPECT_EQ(sel.previous_region, std::nullopt);
  EXPECT_EQ(sel.output_dir, "/o");
  EXPECT_EQ(sel.exclude_pid, 9u);

  // The recording cursor counts only for a video preset.
  settings::CapturePreset video = make(CaptureMode::video, kind::Region{});
  video.video.record_cursor = true;
  EXPECT_TRUE(
      std::get<request::Select>(build_request(video, s, "/o", 9).value).select.capture_cursor);
  settings::CapturePreset image = make(CaptureMode::image, kind::Region{});
  image.video.record_cursor = true;
  EXPECT_FALSE(
      std::get<request::Select>(build_request(image, s, "/o", 9).value).select.capture_cursor);

  s.last_region = settings::SavedRect{-5, 6, 70, 80};
  EXPECT_EQ(
      std::get<request::Select>(build_request(image, s, "/o", 9).value).select.previous_region,
      (GRect{-5, 6, 70, 80}));
  // A stored region no message can carry is left out instead of failing every capture.
  for (const settings::SavedRect r :
       {settings::SavedRect{-70000, 0, 10, 10}, settings::SavedRect{0, 70000, 10, 10},
        settings::SavedRect{0, 0, 70000, 10}}) {
    s.last_region = r;
    const HelperRequest built = build_request(image, s, "/o", 9);
    EXPECT_EQ(std::get<request::Select>(built.value).select.previous_region, std::nullopt);
    EXPECT_TRUE(HelperRequest::deserialize(built.serialize().value()).has_value());
  }

  settings::CapturePreset steps = make(CaptureMode::image, kind::StepCapture{});
  steps.delay.enabled = true;
  EXPECT_EQ(build_request(steps, s, "/o", 9), (HelperRequest{request::StepCapture{"/o"}}));
}

TEST_F(StubHelper, OneJobAtATimeAndTheWindowHidesBeforeTheHelperStarts) {
  stub("echo 'VXRESULT:\"Cancelled\"'");
  CaptureRunner runner;
  runner.helper = helper_;
  int hides = 0;
  runner.hide_window = [&] {
    // As long as a window manager may take to unmap the window: no helper may start meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(requests().empty()) << "the helper ran before the window was hidden";
    ++hides;
  };
  settings::Settings s;
  s.hide_while_capturing = true;
  auto preset = [](std::string name) {
    return settings::CapturePreset::make(std::move(name), settings::CaptureMode::image,
                                         settings::selection_kind::Region{});
  };

  request_capture(runner, preset("first"), s);
  request_capture(runner, preset("second"), s);  // dropped: the first is in flight
  EXPECT_TRUE(runner.in_flight);
  EXPECT_TRUE(runner.window_hidden);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(runner.current_preset->name, "first");

  std::vector<CaptureReply> replies;
  while (replies.empty()) {
    replies = poll_job(runner);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].preset.name, "first");
  EXPECT_EQ(replies[0].response, (HelperResponse{response::Cancelled{}}));
  EXPECT_FALSE(runner.in_flight);
  EXPECT_EQ(requests().size(), requests().find('\n') + 1);  // one run only
}

}  // namespace
}  // namespace vantelorix::capture
