// The automatic scrolling capture of the real helper on a terminal pager: an xterm showing 500
// numbered lines in `less`, whose prompt line below the text changes as the text scrolls. The
// whole window is the region, as when the user picks it. The saved image holds every line once,
// in order, read back with tesseract.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/capture/protocol.hpp"
#include "core/png.hpp"
#include "platform/process.hpp"
#include "support/background.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

namespace vantelorix::capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kLines = 500;

const fs::path& program() {
  static const fs::path exe =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "vantelorix";
  return exe;
}

// The value of `NAME=` in the output of `xdotool getwindowgeometry --shell`.
std::optional<int> shell_value(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name + "=")) return std::stoi(line.substr(name.size() + 1));
  return std::nullopt;
}

// The line numbers tesseract reads in the image, in reading order.
std::vector<int> numbers_read(const fs::path& image, const fs::path& scratch) {
  const fs::path big = scratch / "big.png";
  // Enlarged smoothly, tesseract reads every line of the terminal's font right.
  vx_test::run_tool("/usr/bin/convert", {image.string(), "-resize", "150%", big.string()});
  const vx_test::RunResult r =
      vx_test::run_tool("/usr/bin/tesseract", {big.string(), "-", "--psm", "6"});
  std::vector<int> out;
  const std::regex line(R"(line\s*([0-9]{3}))", std::regex::icase);
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line);
       it != std::sregex_iterator(); ++it)
    out.push_back(std::stoi((*it)[1].str()));
  return out;
}

TEST(ScrollingCaptureProgram, APagerInATerminalGivesEveryLineOnceInOrder) {
  ASSERT_TRUE(vx_test::find_tool("xterm")) << "xterm is missing (scripts/packages.txt)";
  ASSERT_TRUE(vx_test::find_tool("tesseract")) << "tesseract is missing (scripts/packages.txt)";
  ASSERT_TRUE(fs::exists(program())) << program();
  vx_test::PrivateServer server(1024, 768);
  vx_test::ScratchDir dir;
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  fs::create_directories(dir / "out");
  {
    std::ofstream lines(dir / "lines.txt");
    for (int i = 1; i <= kLines; ++i)
      lines << "line " << std::setw(3) << std::setfill('0') << i << "\n";
  }
  const std::string display = "DISPLAY=" + server.name();
  vx_test::Background terminal(
      {"/usr/bin/xterm", "-fa", "DejaVu Sans Mono", "-fs", "11", "-geometry", "40x24+40+40", "-e",
       "less", "--mouse", (dir / "lines.txt").string()},
      std::vector<std::string>{display, "PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                               "LESSHISTFILE=-"});
  ASSERT_TRUE(terminal.started());
  std::optional<int> x, y, w, h;
  for (int i = 0; i < 100 && !h; ++i) {
    const vx_test::RunResult r = vx_test::run_tool(
        "/usr/bin/env",
        {display, "xdotool", "search", "--class", "XTerm", "getwindowgeometry", "--shell"});
    if (r.exit_code == 0) {
      x = shell_value(r.out, "X");
      y = shell_value(r.out, "Y");
      w = shell_value(r.out, "WIDTH");
      h = shell_value(r.out, "HEIGHT");
    }
    if (!h) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(x && y && w && h) << "the terminal did not open";
  // Until less has drawn its first screen.
  std::this_thread::sleep_for(1500ms);

  const GRect region{*x, *y, static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
  const fs::path output = dir / "out" / "scroll.png";
  std::ofstream(dir / "request.json")
      << HelperRequest{request::Scrolling{region, output, false}}.serialize().value();
  vx_platform::process::Command helper{
      "/usr/bin/env",
      {display, "LIBGL_ALWAYS_SOFTWARE=1", "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
       "XDG_CONFIG_HOME=" + (dir / "config").string(), program().string(), "--capture-helper",
       (dir / "request.json").string()},
      vx_platform::process::Output::capture,
      vx_platform::process::Output::discard};
  // 500 lines take well under a minute; a run that never ends is killed and fails here.
  helper.time_limit = 150s;
  const auto finished = vx_platform::process::run(helper);
  ASSERT_TRUE(finished) << finished.error().display();
  ASSERT_FALSE(finished->timed_out) << "the scrolling capture did not end";
  auto reply = last_reply(finished->out);
  ASSERT_TRUE(reply && *reply) << finished->out;
  ASSERT_TRUE(std::holds_alternative<response::Image>((*reply)->value))
      << (*reply)->serialize().value();
  EXPECT_EQ(std::get<response::Image>((*reply)->value).image.path, output);

  const std::vector<int> read = numbers_read(output, dir.path());
  std::vector<int> expected;
  for (int i = 1; i <= kLines; ++i) expected.push_back(i);
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace vantelorix::capture
