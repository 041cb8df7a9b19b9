// Shortcut captures in the real program through the capture helper it keeps started ahead: the
// frozen overlay comes from that helper and its reply arrives, the next capture right after goes
// to the next helper started ahead, and killing the program leaves no helper behind.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/png.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
namespace kind = vantelorix::settings::selection_kind;

constexpr unsigned kWidth = 800, kHeight = 600;
constexpr vx_core::Rgba8 kBackground{40, 200, 60, 255};
const std::string kReady = "the capture helper started ahead is ready";
const std::string kOverlayShown = "\"Vantelorix Capture\" shows its first frames";
const std::string kCancelled = "capture reply \"Cancelled\"";

class CaptureSpareProgram : public ::testing::Test {
 protected:
  CaptureSpareProgram() : program_(kWidth, kHeight) {}

  void SetUp() override {
    vx_core::RgbaImage image(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) image.set_pixel(x, y, kBackground);
    ASSERT_TRUE(vx_core::png::write_file(program_.dir() / "green.png", image));
    vx_test::run_tool("/usr/bin/env", {"DISPLAY=" + program_.display(), "display", "-window",
                                       "root", (program_.dir() / "green.png").string()});
    auto& preset = program_.settings().presets.front();
    preset.hotkey = "ctrl+alt+K";
    preset.selection = kind::Region{};
    preset.mode = vantelorix::settings::CaptureMode::image;
    preset.delay.enabled = false;
    preset.delay.repeat_interval.reset();
    program_.settings().hide_while_capturing = true;
    ASSERT_TRUE(program_.start()) << program_.log();
  }

  std::size_t count(const std::string& text) const {
    const std::string log = program_.log();
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  bool wait_count(const std::string& text, std::size_t n) const {
    return vx_test::Program::wait_until([&] { return count(text) >= n; }, 30s);
  }

  // The pid of the latest helper started ahead, from the program's log.
  std::optional<int> spare_pid() const {
    static const std::regex started("capture helper (\\d+) started ahead");
    const std::string log = program_.log();
    std::optional<int> pid;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), started);
         it != std::sregex_iterator(); ++it)
      pid = std::stoi((*it)[1]);
    return pid;
  }

  // A process that is gone or a zombie no longer runs.
  static bool process_runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
  }

  // One capture by the shortcut, through the helper started ahead, cancelled on the overlay.
  void capture_through_spare(std::size_t nth) {
    ASSERT_TRUE(wait_count(kReady, nth)) << program_.log();
    // Waiting, it shows nothing.
    const std::optional<int> spare = spare_pid();
    ASSERT_TRUE(spare) << program_.log();
    const vx_test::RunResult shown =
        program_.xdotool({"search", "--onlyvisible", "--pid", std::to_string(*spare)});
    EXPECT_NE(shown.exit_code, 0) << "capture helper " << *spare << " shows " << shown.out;
    ASSERT_TRUE(program_.key("ctrl+alt+k"));
    ASSERT_TRUE(wait_count(kOverlayShown, nth)) << program_.log();
    EXPECT_EQ(count("started ahead has its request"), nth) << program_.log();
    // The frozen screen, dimmed evenly under the overlay.
    const std::optional<vx_core::RgbaImage> shot = program_.screenshot();
    ASSERT_TRUE(shot);
    const vx_core::Rgba8 probe = shot->pixel(120, 500);
    EXPECT_GT(probe.g, 60);
    EXPECT_LT(probe.g, 200);
    EXPECT_NEAR(probe.r * 200.0 / probe.g, 40, 12);
    ASSERT_TRUE(program_.key("Escape"));
    ASSERT_TRUE(wait_count(kCancelled, nth)) << program_.log();
  }

  vx_test::Program program_;
};

TEST_F(CaptureSpareProgram, CapturesGoThroughHelpersStartedAheadAndEndWithTheProgram) {
  capture_through_spare(1);
  capture_through_spare(2);
  ASSERT_TRUE(wait_count(kReady, 3)) << program_.log();
  const std::optional<int> spare = spare_pid();
  ASSERT_TRUE(spare) << program_.log();
  ASSERT_TRUE(process_runs(*spare));
  ASSERT_EQ(::kill(program_.process().pid(), SIGKILL), 0);
  EXPECT_TRUE(vx_test::Program::wait_until([&] { return !process_runs(*spare); }, 10s))
      << "capture helper " << *spare << " outlived the program";
}

}  // namespace
