#pragma once
// Shared by the tests of finished capture jobs: a headless application whose helper folder is
// private, PNG replies in it, and the toasts and library titles they lead to.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/actions/action.hpp"
#include "app/capture/protocol.hpp"
#include "app/workers/capture_replies.hpp"
#include "base/fs.hpp"
#include "core/png.hpp"
#include "support/app_fakes.hpp"

namespace vantelorix::workers::reply_tests {

namespace fs = std::filesystem;
using capture::HelperResponse;
namespace response = capture::response;

using vx_test::toast_texts;

inline settings::CapturePreset preset_opening_in(settings::OpenIn open_in) {
  settings::CapturePreset p = settings::CapturePreset::make("Region", settings::CaptureMode::image,
                                                            settings::selection_kind::Region{});
  p.open_in = open_in;
  p.copy_to_clipboard = false;
  return p;
}

class CaptureReplies : public ::testing::Test {
 protected:
  CaptureReplies() {
    EXPECT_TRUE(vx::fs::ensure_private_dir(folder()));
    h.app().capture.helper.temp_dir = folder();
  }
  fs::path folder() const { return h.dir() / "capture"; }

  // A PNG in the helper's folder, one pixel of `shade`, w × 10.
  capture::ImageResult png(const std::string& name, std::uint8_t shade, std::uint32_t w = 20) {
    capture::ImageResult r;
    r.path = folder() / (name + ".png");
    EXPECT_TRUE(vx_core::png::write_file(r.path, vx_core::RgbaImage(w, 10, {shade, 0, 0, 255})));
    r.region = {5, 6, w, 10};
    r.window_title = name;
    return r;
  }
  void send(HelperResponse response, settings::CapturePreset preset) {
    h.app().capture.in_flight = true;
    ASSERT_TRUE(h.app().capture.result_sender.send({std::move(response), std::move(preset)}));
  }
  std::vector<std::string> library_titles() {
    std::vector<std::string> out;
    for (const auto& item : h.app().library->items())
      out.push_back(item.window_title.value_or("-"));
    return out;
  }

  vx_test::AppHarness h;
};

}  // namespace vantelorix::workers::reply_tests
