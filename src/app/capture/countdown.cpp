/*
 * Runs the countdown from opening its window to the reply. countdown_window places and opens the
 * window, and its frame callback measures the time passed and hands it to countdown_frame, which
 * draws the panel and puts the outcome in the shared slot. The function itself returns only a
 * status, so the caller takes the reply from the slot once the host's loop has ended.
 */
#include "app/capture/countdown.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/capture/panel.hpp"
#include "app/icons.hpp"
#include "app/shell.hpp"
#include "app/ui/theme.hpp"

namespace vantelorix::capture::sessions {

std::pair<int, int> countdown_position(
    const std::vector<vx_capture::screen::MonitorInfo>& monitors) {
  for (const auto& m : monitors) {
    if (!m.is_primary) continue;
    // Widening to 64 bits keeps the sums signed, also for a monitor left of or above the origin. A
    // monitor 2560 wide at x = 1920 gives 1920 + 2560 - 204 = 4276.
    return {static_cast<int>(m.x + static_cast<std::int64_t>(m.width) - 204),
            static_cast<int>(m.y + static_cast<std::int64_t>(m.height) - 136)};
  }
  // The same corner a 1920x1080 monitor at the origin gives.
  return {1716, 944};
}

std::uint32_t seconds_left(std::uint32_t secs, double elapsed) {
  const float remaining = static_cast<float>(secs) - static_cast<float>(elapsed);
  // With 3 seconds, 0.4 elapsed shows 3 and 2.9 elapsed shows 1. The test comes before the cast
  // because converting a negative float to an unsigned integer is undefined.
  return remaining <= 0.0f ? 0u : static_cast<std::uint32_t>(std::ceil(remaining));
}

void countdown_frame(std::uint32_t secs, double elapsed, ResponseSlot& slot) {
  const float remaining = static_cast<float>(secs) - static_cast<float>(elapsed);
  if (remaining <= 0.0f) slot.respond(HelperResponse{response::Done{}});
  panel::begin("countdown");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  icons::paint_tool_icon(ImGui::GetWindowDrawList(), ImRect(at, {at.x + 22, at.y + 22}),
                         icons::Icon::Timer, ui::kWhite);
  ImGui::Dummy({28.0f, 22.0f});
  ImGui::SameLine();
  const std::string left = fmt::format("{}", seconds_left(secs, elapsed));
  ImGui::PushFont(ui::bold_font(30.0f));
  ImGui::TextUnformatted(left.c_str());
  ImGui::PopFont();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) slot.respond(HelperResponse{response::Cancelled{}});
  panel::end();
}

vx::Status countdown_window(std::uint32_t secs, const std::shared_ptr<ResponseSlot>& slot) {
  std::vector<vx_capture::screen::MonitorInfo> monitors;
  // Failing to reach the X server or to list its monitors is not fatal here: the list stays empty
  // and the fallback position is used.
  if (auto facility = vx_capture::screen::open_x11()) {
    for (const auto& m : vx_capture::screen::monitors(**facility)
                             .value_or(std::vector<vx_capture::screen::MonitorEntry>{})) {
      monitors.push_back(m.info);
    }
  }
  const auto [x, y] = countdown_position(monitors);
  shell::Host host = VX_TRY(shell::Host::create());
  slot->set_close(host.quitter());
  shell::WindowOptions options;
  options.title = "Vantelorix Countdown";
  options.width = 180;
  options.height = 64;
  options.min_width = 180;
  options.min_height = 64;
  options.x = x;
  options.y = y;
  options.borderless = true;
  options.resizable = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  // Taken before the window opens, so the time spent opening it counts towards the delay. The
  // steady clock ignores changes of the system time.
  const auto started = std::chrono::steady_clock::now();
  // The callback captures locals by reference, which holds because the loop runs inside this
  // function.
  const shell::WindowId id = VX_TRY(host.open(options, [&](shell::FrameContext& frame) {
    countdown_frame(
        secs, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
        *slot);
    // Without this request the number would stand still while no input arrives, and the end of the
    // time would go unnoticed.
    frame.request_repaint_after(std::chrono::milliseconds(100));
  }));
  ui::install_fonts(host.context(id));
  host.context(id)->IO.Fonts->SetTexID(nullptr);
  ui::apply_theme_mode(host.context(id), true);
  return host.run();
}

}  // namespace vantelorix::capture::sessions
