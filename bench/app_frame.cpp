// The frame of the application object with 20 open 3840 × 2160 tabs, once each tab's picture
// is on its texture: NewFrame, the logic and UI hooks, Render. The peer is the toolkit's own
// floor for the same picture: a bare frame with one window that draws the one texture.

#include <benchmark/benchmark.h>

#include "medians.hpp"
#include "support/app_fakes.hpp"

namespace {

constexpr int kTabs = 20;

void ours(benchmark::State& state) {
  vx_test::AppHarness h({}, {}, false);
  for (int i = 0; i < kTabs; ++i) {
    h.app().add_tab(std::make_unique<vantelorix::editor::EditorTab>(
        vantelorix::editor::EditorTab::create(vx_core::Document::create(
            vx_core::RgbaImage(3840, 2160, {static_cast<std::uint8_t>(i * 10), 80, 160, 255})))));
  }
  h.frames(3);  // the active tab's picture is rendered and uploaded once
  for (auto _ : state) h.frame();
  state.counters["uploads"] = static_cast<double>(h.textures.uploads.size());
}

void imgui(benchmark::State& state) {
  vx_test::AppHarness h({}, {}, false);
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(h.io().DisplaySize);
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(std::intptr_t{7}), {40, 40},
                                         {1240, 715});
    ImGui::End();
    ImGui::Render();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("ours/frame_20_tabs_4k", ours)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("imgui/frame_20_tabs_4k", imgui)->Unit(benchmark::kMicrosecond);
  vx_bench::RatioReporter reporter("imgui/", "bare ImGui frame");
  return vx_bench::run_with_medians(argc, argv, 5, reporter);
}
