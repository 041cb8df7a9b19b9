// Finished recording jobs in the running application: a chosen region starts the recording,
// recordings the library refuses are kept where the user finds them, and a kept recording
// goes into the library with its options.

#include "capture_replies_fixture.hpp"

namespace vantelorix::workers {
namespace {

using namespace reply_tests;

// A chosen region starts the second run at once, with the same preset and the job kept in
// flight, so no other capture starts in between.
TEST_F(CaptureReplies, ChosenRegionStartsTheRecording) {
  settings::CapturePreset preset = preset_opening_in(settings::OpenIn::editor);
  preset.video.countdown = false;
  h.app().settings.video_countdown = true;
  // The stub records its request and ends without a reply.
  const fs::path stub = h.dir() / "helper.sh";
  {
    std::ofstream out(stub);
    out << "#!/bin/sh\ncat \"$2\" > \"" << (h.dir() / "request.json").string() << "\"\n";
  }
  fs::permissions(stub, fs::perms::owner_all);
  h.app().capture.helper.program = stub;
  send({response::StartVideo{{1, 2, 300, 200}}}, preset);
  h.frame();
  EXPECT_TRUE(h.app().capture_in_flight);
  ASSERT_TRUE(h.app().settings.last_region);
  EXPECT_EQ(h.app().settings.last_region->w, 300u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (h.app().capture_in_flight && std::chrono::steady_clock::now() < deadline) h.frame();
  ASSERT_FALSE(h.app().capture_in_flight);
  std::ifstream in(h.dir() / "request.json");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  vx::Result<capture::HelperRequest> request = capture::HelperRequest::deserialize(text);
  ASSERT_TRUE(request) << text;
  const auto* record = std::get_if<capture::request::Record>(&request->value);
  ASSERT_NE(record, nullptr) << text;
  EXPECT_EQ(record->record.region, (capture::GRect{1, 2, 300, 200}));
  EXPECT_FALSE(record->record.countdown);
  EXPECT_EQ(record->record.output.parent_path(), folder());
  EXPECT_EQ(record->record.output.extension(), ".mp4");
}

// A recording goes into the library; one the library refuses, or with no library at all, is
// moved into the videos folder and the toast says where, never left in the private folder.
class RecordingReplies : public ::testing::TestWithParam<bool> {};

TEST_P(RecordingReplies, RefusedRecordingIsKeptWhereTheUserFindsIt) {
  const bool library_open = GetParam();
  vx_test::ScratchDir config;
  const fs::path videos = config.path() / "My Videos";
  fs::create_directories(videos);
  std::ofstream(config.path() / "user-dirs.dirs")
      << "XDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
  const char* old_config = ::getenv("XDG_CONFIG_HOME");
  const std::string saved_config = old_config != nullptr ? old_config : "";
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  {
    vx_test::AppHarness h({}, {}, library_open);
    App& app = h.app();
    const fs::path capture_dir = h.dir() / "capture";
    ASSERT_TRUE(vx::fs::ensure_private_dir(capture_dir));
    app.capture.helper.temp_dir = capture_dir;
    if (library_open) {
      // The month folders cannot be made: the library refuses the recording.
      fs::remove_all(app.settings.library_root / "Captures");
      std::ofstream(app.settings.library_root / "Captures") << "not a folder";
    }
    const fs::path recording = capture_dir / "rec.mp4";
    std::ofstream(recording) << "not really a video";
    std::ofstream(videos / "rec.mp4");  // taken: the kept one gets a name of its own
    settings::CapturePreset preset = preset_opening_in(settings::OpenIn::library_only);
    app.capture.in_flight = true;
    app.capture.result_sender.send(
        {{response::Video{recording, 64, 48, 1.5f, false, std::nullopt}}, preset});
    h.frame();
    EXPECT_FALSE(fs::exists(recording));
    const fs::path kept = videos / "rec (2).mp4";
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(toast_texts(app), std::vector<std::string>{"Recording saved to " + kept.string()});
    if (library_open) {
      EXPECT_TRUE(app.library->items().empty());
    }
  }
  if (old_config != nullptr) {
    ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryOpenOrNot, RecordingReplies, ::testing::Bool());

// A recording the library takes opens in a tab of its own when the preset opens the editor,
// and the changed recording options reach every preset of that id.
TEST_F(CaptureReplies, RecordingGoesIntoTheLibraryAndItsOptionsAreKept) {
  settings::CapturePreset preset = h.app().settings.presets.front();
  preset.open_in = settings::OpenIn::editor;
  settings::VideoOptions changed = preset.video;
  changed.microphone = !changed.microphone;
  const fs::path recording = folder() / "rec.mp4";
  std::ofstream(recording) << "not really a video";
  send({response::Video{recording, 64, 48, 1.5f, false, changed}}, preset);
  h.frame();
  ASSERT_TRUE(h.opens_settled());
  EXPECT_FALSE(fs::exists(recording));
  ASSERT_EQ(h.app().library->items().size(), 1u);
  EXPECT_EQ(h.app().library->items()[0].kind, vx_core::library::ItemKind::video);
  ASSERT_NE(h.app().active_video(), nullptr);
  EXPECT_EQ(h.app().active_video()->library_id, h.app().library->items()[0].id);
  EXPECT_EQ(h.app().settings.presets.front().video, changed);
  EXPECT_EQ(settings::load().presets.front().video, changed);
}

}  // namespace
}  // namespace vantelorix::workers
