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
#include "support/program.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

namespace vantelorix::capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kLines = 500;

constexpr int kRows = 24;  // of the terminal; less keeps the last for its prompt

// What a tool wrote on its standard output; none when it failed or ran past `limit`, which on
// a busy machine is far more than any of these takes.
std::optional<std::string> tool_output(const std::string& display, std::vector<std::string> args,
                                       std::chrono::seconds limit = 60s) {
  args.insert(args.begin(), {display, "PATH=/usr/bin:/bin"});
  vx_platform::process::Command command{"/usr/bin/env", std::move(args),
                                        vx_platform::process::Output::capture,
                                        vx_platform::process::Output::discard};
  command.time_limit = limit;
  const auto finished = vx_platform::process::run(command);
  if (!finished || !finished->success()) return std::nullopt;
  return finished->out;
}

// The value of `NAME=` in the output of `xdotool getwindowgeometry --shell`.
std::optional<int> shell_value(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name + "=")) return std::stoi(line.substr(name.size() + 1));
  return std::nullopt;
}

// The line numbers tesseract reads in the image, in reading order.
std::vector<int> numbers_read(const std::string& display, const fs::path& image,
                              const fs::path& scratch) {
  const fs::path big = scratch / "big.png";
  // Enlarged smoothly, tesseract reads every line of the terminal's font right.
  if (!tool_output(display, {"convert", image.string(), "-resize", "150%", big.string()}))
    return {};
  const std::string text =
      tool_output(display, {"tesseract", big.string(), "-", "--psm", "6"}, 180s).value_or("");
  std::vector<int> out;
  const std::regex line(R"(line\s*([0-9]{3}))", std::regex::icase);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
       ++it)
    out.push_back(std::stoi((*it)[1].str()));
  return out;
}

TEST(ScrollingCaptureProgram, APagerInATerminalGivesEveryLineOnceInOrder) {
  ASSERT_TRUE(vx_test::find_tool("xterm")) << "xterm is missing (scripts/packages.txt)";
  ASSERT_TRUE(vx_test::find_tool("tesseract")) << "tesseract is missing (scripts/packages.txt)";
  const fs::path& program = vx_test::Program::executable();
  ASSERT_TRUE(fs::exists(program)) << program;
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
      {"/usr/bin/xterm", "-fa", "DejaVu Sans Mono", "-fs", "11", "-geometry",
       "40x" + std::to_string(kRows) + "+40+40", "-e", "less", "--mouse",
       (dir / "lines.txt").string()},
      std::vector<std::string>{display, "PATH=/usr/bin:/bin", "HOME=" + dir.path().string(),
                               "LESSHISTFILE=-"});
  ASSERT_TRUE(terminal.started());
  int x = 0, y = 0, w = 0, h = 0;
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    if (const std::optional<std::string> out = tool_output(
            display, {"xdotool", "search", "--class", "XTerm", "getwindowgeometry", "--shell"})) {
      const std::optional<int> sx = shell_value(*out, "X"), sy = shell_value(*out, "Y"),
                               sw = shell_value(*out, "WIDTH"), sh = shell_value(*out, "HEIGHT");
      // Found before xterm has sized it: a 1 x 1 window shows no line.
      if (sx && sy && sw && sh && *sw >= 8 && *sh >= 8) {
        x = *sx, y = *sy, w = *sw, h = *sh;
        found = true;
      }
    }
    if (!found) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(found) << "the terminal did not open";
  // Until less has drawn its first screen: a slow machine may take seconds to start it, and
  // a run that begins on an empty terminal has nothing to match.
  std::vector<int> first_screen;
  for (int i = 1; i < kRows; ++i) first_screen.push_back(i);
  const fs::path shown = dir / "shown.png";
  const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                           "+" + std::to_string(y);
  std::vector<int> seen;
  int grabs = 0;
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       seen != first_screen && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(250ms);
    if (tool_output(display,
                    {"import", "-window", "root", "-crop", crop, "+repage", shown.string()})) {
      ++grabs;
      seen = numbers_read(display, shown, dir.path());
    }
  }
  ASSERT_EQ(seen, first_screen) << "less did not show its first screen (" << grabs << " grabs)";

  const GRect region{x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  const fs::path output = dir / "out" / "scroll.png";
  std::ofstream(dir / "request.json")
      << HelperRequest{request::Scrolling{region, output, false}}.serialize().value();
  vx_platform::process::Command helper{
      "/usr/bin/env",
      {display, "LIBGL_ALWAYS_SOFTWARE=1", "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
       "XDG_CONFIG_HOME=" + (dir / "config").string(), program.string(), "--capture-helper",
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

  const std::vector<int> read = numbers_read(display, output, dir.path());
  std::vector<int> expected;
  for (int i = 1; i <= kLines; ++i) expected.push_back(i);
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace vantelorix::capture
