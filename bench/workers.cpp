// The UI thread while a text recognition of a 3840 × 2160 picture runs in the background: the
// longest frame of the headless application between the start of Grab Text and the arrival of
// its result (the start's own frame, which renders the picture to hand it over, is left out).
// The peer is the longest of as many frames of the same application with no job running; the
// two stay alike however long the recognition takes.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "app/workers/start.hpp"
#include "medians.hpp"
#include "support/app_fakes.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A 4K capture with a few lines of dark text on light grey, so the recognition has work.
vx_core::Document text_document() {
  vx_core::Document doc =
      vx_core::Document::create(vx_core::RgbaImage(3840, 2160, {236, 236, 236, 255}));
  for (int i = 0; i < 12; ++i) {
    vx_core::TextObj text;
    text.rect = {200.0f, 120.0f + 160.0f * static_cast<float>(i), 3000, 80};
    text.text = "Invoice 20" + std::to_string(10 + i) + " total amount due before March";
    text.style.font.size = 48;
    vx_core::Object object;
    object.kind = std::move(text);
    (void)doc.add_object(std::move(object));
  }
  return doc;
}

struct Harness {
  Harness() {
    ::setenv("VANTELORIX_OCR_MODELS", VX_SOURCE_DIR "/resources/ocr-models", 1);
    h.app().add_tab(std::make_unique<vantelorix::editor::EditorTab>(
        vantelorix::editor::EditorTab::create(text_document())));
    h.frames(3);
  }
  vx_test::AppHarness h{{}, {}, false};
};

double longest_frame(vx_test::AppHarness& h) {
  const Clock::time_point start = Clock::now();
  h.frame();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int frames_of_last_job = 60;

void ours(benchmark::State& state) {
  Harness run;
  for (auto _ : state) {
    vantelorix::workers::grab_text(run.h.app(), std::nullopt);
    double longest = 0;
    int frames = 0;
    while (!run.h.app().status_line.empty()) {
      longest = std::max(longest, longest_frame(run.h));
      ++frames;
    }
    frames_of_last_job = std::max(frames, 1);
    run.h.app().modal.reset();
    state.SetIterationTime(longest);
    state.counters["frames"] = frames;
  }
}

void idle(benchmark::State& state) {
  Harness run;
  for (auto _ : state) {
    double longest = 0;
    for (int i = 0; i < frames_of_last_job; ++i) longest = std::max(longest, longest_frame(run.h));
    state.SetIterationTime(longest);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("ours/longest_frame_4k_recognition", ours)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("idle/longest_frame_4k_recognition", idle)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  vx_bench::RatioReporter reporter("idle/", "idle frames");
  return vx_bench::run_with_medians(argc, argv, 3, reporter);
}
