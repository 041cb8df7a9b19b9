/*
 * Runs the step capture's control window from its opening to the reply. Each frame draws the panel
 * first and then acts on the pressed button, with finish_steps and cancel_steps changing the one
 * StepWindow that the panel reads. Steps move one way: out of the running capture into
 * `unwritten`, into `written` once their file exists, and then into the reply. A failed write
 * sends no reply, so the window stays open and Finish can be pressed again for the rest.
 */
#include "app/capture/step_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/capture/panel.hpp"
#include "app/shell.hpp"
#include "app/ui/theme.hpp"
#include "base/uuid.hpp"
#include "core/png.hpp"

namespace vantelorix::capture::sessions {
namespace {

namespace screen = vx_capture::screen;
namespace steps = vx_capture::step_capture;

// No facility or a failed query gives an empty list, which step_window_position answers with its
// fixed fallback.
std::vector<screen::MonitorInfo> monitor_list(screen::Facility* facility) {
  std::vector<screen::MonitorInfo> list;
  if (facility == nullptr) return list;
  for (const auto& m : screen::monitors(*facility).value_or(std::vector<screen::MonitorEntry>{}))
    list.push_back(m.info);
  return list;
}

// What the window's frame asks of the shell.
struct FrameOutcome {
  // Buttons are only recorded while drawing, so files are written and the state changes after the
  // panel has been closed.
  bool finish = false;
  bool cancel = false;
};

FrameOutcome draw(const StepWindow& w) {
  FrameOutcome out;
  panel::begin("step-capture");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddCircleFilled({at.x + 7.0f, at.y + 7.0f}, 6.0f,
                                              IM_COL32(255, 59, 48, 255));
  ImGui::Dummy({14.0f, 14.0f});
  ImGui::SameLine();
  const std::string heading = fmt::format("Step Capture \u2014 {} step(s)", step_count(w));
  panel::strong_text(heading.c_str(), 14.0f);
  ImGui::PushFont(ui::font(ui::Family::proportional, 12.0f));
  ImGui::TextDisabled("Click through your workflow. Each click takes a screenshot.");
  ImGui::PopFont();
  out.finish = panel::filled_button("\u25A0 Finish", IM_COL32(255, 59, 48, 255));
  ImGui::SameLine();
  out.cancel = ImGui::Button("Cancel");
  if (w.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 120, 100, 255));
    ImGui::TextWrapped("%s", w.error->c_str());
    ImGui::PopStyleColor();
  }
  panel::end();
  return out;
}

}  // namespace

// The first primary monitor counts. At x 0 and width 1920 the result is 1920 - 354 = 1566, the
// same as the fallback; at x 1920 and width 2560 it is 4126. The sums are 64-bit and clamped to
// int at the end.
std::pair<int, int> step_window_position(const std::vector<screen::MonitorInfo>& monitors) {
  for (const screen::MonitorInfo& m : monitors) {
    if (!m.is_primary) continue;
    return {panel::clamp_int(m.x + static_cast<std::int64_t>(m.width) - (kStepWindowWidth + 24)),
            panel::clamp_int(static_cast<std::int64_t>(m.y) + 48)};
  }
  return {1566, 48};
}

// A window at (1566, 48) gives a rectangle at (1562, 8), 338 by 140. The taller error size need
// not be covered, because an error appears only after finish_steps has stopped the capture.
screen::Rect step_ignore_rect(int x, int y) {
  return screen::Rect{panel::clamp_int(static_cast<std::int64_t>(x) - 4),
                      panel::clamp_int(static_cast<std::int64_t>(y) - 40), kStepWindowWidth + 8,
                      kStepWindowHeight + 48};
}

// While the capture runs both lists are empty. After a Finish that failed for 2 of 5 steps the sum
// is 3 + 2, so the heading still says 5.
std::size_t step_count(const StepWindow& w) {
  if (w.capture) return w.capture->step_count();
  return w.written.size() + w.unwritten.size();
}

void finish_steps(StepWindow& w, const StepImageWriter& write) {
  if (w.capture) {
    // stop() consumes the capture, so it is reset at once and a second Finish skips this block and
    // only retries the held steps.
    std::vector<steps::CapturedStep> taken = std::move(*w.capture).stop();
    w.capture.reset();
    // The index is the number of steps already held, so it counts 0, 1, 2 as the list grows. It
    // stays with the step through every retry.
    for (std::size_t i = 0; i < taken.size(); ++i)
      w.unwritten.push_back(HeldStep{w.written.size() + w.unwritten.size(), std::move(taken[i])});
  }
  std::vector<HeldStep> kept;
  std::optional<std::string> first_error;
  // One failure does not end the loop: later steps are still tried, and only the first error is
  // shown.
  for (HeldStep& held : w.unwritten) {
    // Each attempt gets a new uuid, so a retry does not write over what a failed attempt left. The
    // name uses the index from 0 and the message counts from 1: index 2 is reported as step 3.
    const std::filesystem::path path =
        w.output_dir / fmt::format("step-{}-{}.png", vx::uuid_v4_hex(), held.index);
    if (vx::Status done = write(path, held.step.image); !done) {
      if (!first_error) {
        first_error =
            fmt::format("Could not save step {}: {}", held.index + 1, done.error().display());
      }
      kept.push_back(std::move(held));
      continue;
    }
    settings::StepItem item;
    item.path = path;
    item.click = vx_core::Point{static_cast<float>(held.step.click.x),
                                static_cast<float>(held.step.click.y)};
    item.title = held.step.title;
    item.app = held.step.app_name;
    w.written.emplace_back(held.index, std::move(item));
  }
  // Replaced only after the loop, which walks this list; the images of written steps are released
  // with the old one.
  w.unwritten = std::move(kept);
  if (first_error) {
    w.error = fmt::format("{}. {} step(s) kept: press Finish to try again.", *first_error,
                          w.unwritten.size());
    return;
  }
  w.error.reset();
  if (w.written.empty()) {
    // Also the answer when the capture could never start, since there are no steps then either.
    w.reply->respond(HelperResponse{response::Cancelled{}});
    return;
  }
  // A retried step is appended behind later ones: 0 and 2 written first, then 1, has to become 0,
  // 1, 2 again.
  std::ranges::sort(w.written, {}, &std::pair<std::size_t, settings::StepItem>::first);
  response::Steps reply;
  for (auto& [index, item] : w.written) reply.items.push_back(std::move(item));
  w.written.clear();
  w.reply->respond(HelperResponse{std::move(reply)});
}

void cancel_steps(StepWindow& w) {
  if (w.capture) {
    (void)std::move(*w.capture).stop();
    w.capture.reset();
  }
  // Files exist here only after an earlier Finish that failed in part. The error code keeps a
  // failed removal from throwing, so the reply is still sent.
  for (const auto& [index, item] : w.written) {
    std::error_code ec;
    std::filesystem::remove(item.path, ec);
  }
  w.written.clear();
  w.unwritten.clear();
  w.reply->respond(HelperResponse{response::Cancelled{}});
}

vx::Status step_window(const std::filesystem::path& output_dir,
                       const std::shared_ptr<ResponseSlot>& slot) {
  std::shared_ptr<screen::Facility> facility;
  if (auto f = screen::open_x11()) facility = std::move(*f);
  // The position comes first because the capture needs the ignored rectangle from its very start.
  const auto [x, y] = step_window_position(monitor_list(facility.get()));
  StepWindow w;
  w.output_dir = output_dir;
  w.reply = slot;
  if (facility) w.capture.emplace(steps::StepCapture::start(facility, {step_ignore_rect(x, y)}));

  shell::Host host = VX_TRY(shell::Host::create());
  slot->set_close(host.quitter());
  shell::WindowOptions options;
  options.title = "Vantelorix Step Capture";
  options.width = kStepWindowWidth;
  options.height = kStepWindowHeight;
  options.min_width = kStepWindowWidth;
  options.min_height = kStepWindowHeight;
  options.x = x;
  options.y = y;
  options.borderless = true;
  options.resizable = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  // Declared ahead because the frame function uses it by reference, while open() returns its value
  // only later.
  shell::WindowId id = 0;
  bool tall = false;
  const StepImageWriter write_png = [](const std::filesystem::path& path,
                                       const vx_core::RgbaImage& image) {
    return vx_core::png::write_file(path, image);
  };
  id = VX_TRY(host.open(options, [&](shell::FrameContext& frame) {
    const FrameOutcome out = draw(w);
    if (out.cancel) {
      cancel_steps(w);
    } else if (out.finish) {
      finish_steps(w, write_png);
    }
    // The window is resized only when an error appears or goes away, not on every frame.
    if (w.error.has_value() != tall) {
      tall = w.error.has_value();
      host.set_geometry(id, x, y, kStepWindowWidth,
                        tall ? kStepWindowErrorHeight : kStepWindowHeight);
    }
    // Clicks that add steps land outside this window, so the count needs a timed repaint.
    frame.request_repaint_after(std::chrono::milliseconds(200));
  }));
  ui::install_fonts(host.context(id));
  host.context(id)->IO.Fonts->SetTexID(nullptr);
  ui::apply_theme_mode(host.context(id), true);
  return host.run();
}

}  // namespace vantelorix::capture::sessions
