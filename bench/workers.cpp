// The UI thread while a text recognition runs in the background, for a 1920 × 1080, a
// 3840 × 2160 and a 7680 × 4320 picture: the longest frame of the headless application from
// the frame that starts Grab Text (it hands the document over) to the arrival of the result.
// The peer is the longest of as many frames of the same application with no job running. The
// recognition takes longer with every size; the longest frame must not follow it.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "app/actions/action.hpp"
#include "medians.hpp"
#include "support/app_fakes.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
  const char* name;
  std::uint32_t width, height;
};
constexpr Size kSizes[] = {{"1080p", 1920, 1080}, {"4k", 3840, 2160}, {"8k", 7680, 4320}};

// A capture with lines of dark text on light grey over its whole height, so the recognition
// has work in proportion to the picture.
vx_core::Document text_document(const Size& size) {
  vx_core::Document doc =
      vx_core::Document::create(vx_core::RgbaImage(size.width, size.height, {236, 236, 236, 255}));
  const float scale = static_cast<float>(size.height) / 2160.0f;
  for (int i = 0; i < 12; ++i) {
    vx_core::TextObj text;
    text.rect = {200.0f * scale, (120.0f + 160.0f * static_cast<float>(i)) * scale, 3000.0f * scale,
                 80.0f * scale};
    text.text = "Invoice 20" + std::to_string(10 + i) + " total amount due before March";
    text.style.font.size = 48.0f * scale;
    vx_core::Object object;
    object.kind = std::move(text);
    (void)doc.add_object(std::move(object));
  }
  return doc;
}

struct Harness {
  explicit Harness(const Size& size) {
    ::setenv("VANTELORIX_OCR_MODELS", VX_SOURCE_DIR "/resources/ocr-models", 1);
    h.app().add_tab(std::make_unique<vantelorix::editor::EditorTab>(
        vantelorix::editor::EditorTab::create(text_document(size))));
    h.frames(3);
  }
  vx_test::AppHarness h{{}, {}, false};
};

double timed_frame(vx_test::AppHarness& h) {
  const Clock::time_point start = Clock::now();
  h.frame();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Frames of the last recognition of each size, for the idle run of the same size.
std::map<std::string, int> frames_of_job;

void ours(benchmark::State& state, Size size) {
  Harness run(size);
  vantelorix::App& app = run.h.app();
  for (auto _ : state) {
    // Queued like the menu item: the next frame's logic hook starts the job.
    app.pending_actions.push_back(vantelorix::action::GrabText{});
    const Clock::time_point started = Clock::now();
    double longest = timed_frame(run.h);
    int frames = 1;
    while (!app.status_line.empty()) {
      longest = std::max(longest, timed_frame(run.h));
      ++frames;
    }
    const double job = std::chrono::duration<double>(Clock::now() - started).count();
    frames_of_job[size.name] = frames;
    app.modal.reset();
    state.SetIterationTime(longest);
    state.counters["frames"] = frames;
    state.counters["job_ms"] = job * 1000.0;
  }
}

void idle(benchmark::State& state, Size size) {
  Harness run(size);
  for (auto _ : state) {
    double longest = 0;
    const int frames = std::max(frames_of_job[size.name], 1);
    for (int i = 0; i < frames; ++i) longest = std::max(longest, timed_frame(run.h));
    state.SetIterationTime(longest);
    state.counters["frames"] = frames;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Size& size : kSizes) {
    const std::string name = std::string("longest_frame_recognition_") + size.name;
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, size)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("idle/" + name).c_str(), idle, size)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  vx_bench::RatioReporter reporter("idle/", "idle frames");
  return vx_bench::run_with_medians(argc, argv, 5, reporter);
}
