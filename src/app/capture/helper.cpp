#include "app/capture/helper.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "app/capture/countdown.hpp"
#include "app/capture/overlay_view.hpp"
#include "app/capture/recorder_window.hpp"
#include "app/capture/save.hpp"
#include "app/capture/scroll_windows.hpp"
#include "app/capture/step_window.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/num.hpp"

namespace vantelorix::capture::helper {
namespace {

namespace screen = vx_capture::screen;
namespace kind = settings::selection_kind;

constexpr std::string_view kLogTarget = "vantelorix::capture::helper";
// The largest request file read: requests are a few hundred bytes.
constexpr std::uint64_t kMaxRequestBytes = 1 << 20;
// Lets the menu or key press that started the capture leave the screen before the grab.
constexpr std::chrono::milliseconds kSettleDelay{120};
// Far more than the private folder's path of a request file.
constexpr std::size_t kMaxRequestPath = 4096;

HelperResponse error_reply(const vx::Error& error) {
  return HelperResponse{response::Error{error.display()}};
}

vx::Result<std::vector<overlay::MonitorShot>> grab_monitors(screen::Facility& f) {
  std::vector<overlay::MonitorShot> shots;
  for (const screen::MonitorEntry& m : VX_TRY(screen::monitors(f))) {
    overlay::MonitorShot shot;
    shot.name = m.info.name;
    shot.rect = GRect{m.info.x, m.info.y, m.info.width, m.info.height};
    shot.primary = m.info.is_primary;
    shot.image = VX_TRY(f.capture_monitor(m.handle));
    shots.push_back(std::move(shot));
  }
  if (shots.empty()) return vx::fail("no monitors found");
  return shots;
}

// What is left of the settle delay, counted from when the program wrote the request: starting
// this process took part of it already.
std::chrono::milliseconds settle_left(const std::filesystem::path& request_file) {
  struct stat st {};
  timespec now{};
  if (::stat(request_file.c_str(), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
    return kSettleDelay;
  const auto since = std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) +
                     std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
  return std::clamp(kSettleDelay - std::chrono::ceil<std::chrono::milliseconds>(since),
                    std::chrono::milliseconds(0), kSettleDelay);
}

vx::Result<HelperResponse> run_select(const SelectRequest& request,
                                      const std::shared_ptr<ResponseSlot>& slot,
                                      std::chrono::milliseconds settle, SetUp set_up) {
  std::this_thread::sleep_for(settle);
  std::shared_ptr<screen::Facility> facility = std::move(set_up.screen);
  if (!facility) facility = VX_TRY(screen::open_x11());
  std::optional<screen::Point> cursor = screen::cursor_position(*facility);
  std::vector<overlay::MonitorShot> shots = VX_TRY(grab_monitors(*facility));
  std::vector<screen::WindowInfo> windows =
      screen::list_windows(*facility).value_or(std::vector<screen::WindowInfo>{});
  overlay::OverlayState state = overlay_state(
      request, std::move(shots),
      pickable_windows(std::move(windows), request.exclude_pid, facility->own_process_id()),
      cursor);
  state.response_slot = slot;
  if (auto reply = immediate_reply(state)) {
    slot->store(std::move(*reply));
  } else {
    if (!set_up.host) set_up.host.emplace(VX_TRY(overlay::overlay_host()));
    VX_TRY_VOID(overlay::run_overlay(state, std::move(*set_up.host)));
  }
  return slot->take().value_or(HelperResponse{response::Cancelled{}});
}

// Whether the program that started us has gone: nobody reads the pipe of our standard output
// any more. Only the program holds its reading end, so this also tells of a program that ended
// before we could ask the kernel to end us with it.
bool parent_gone() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// Has the kernel kill this process when the thread that started it ends, and ends it at once
// when the program is already gone.
void end_with_parent() {
  // Killed outright: a frozen full-screen overlay must not outlive the program behind it, and the
  // toolkit turns a softer signal into a close request the window may not act on.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
    vx::log::warn(kLogTarget, "cannot end with the program: {}", vx::errno_text(errno));
  if (parent_gone()) {
    vx::log::info(kLogTarget, "the program that started the helper has ended");
    std::_Exit(0);
  }
}

// A selection's set-up, with the overlay's first drawing done too when it is ahead of the
// request; what fails here is set up again, and reported, by the run.
SetUp set_up_select(bool ahead) {
  SetUp set_up;
  if (auto host = overlay::overlay_host(); host) {
    set_up.host.emplace(std::move(*host));
    if (vx::Status warm = ahead ? overlay::warm_up(*set_up.host) : vx::Status{}; !warm)
      vx::log::warn(kLogTarget, "drawing ahead: {}", warm.error());
  } else {
    vx::log::warn(kLogTarget, "setting up the overlay: {}", host.error());
  }
  if (auto facility = screen::open_x11(); facility) set_up.screen = std::move(*facility);
  return set_up;
}

// The request file's path, one line on standard input: the read blocks, using no CPU, until
// the program hands the request over. None when the input ends first (the program has let this
// helper go).
std::optional<std::filesystem::path> read_request_path() {
  std::string line(kMaxRequestPath, '\0');
  std::size_t have = 0;
  while (have < line.size()) {
    const ssize_t got = ::read(STDIN_FILENO, line.data() + have, line.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    const std::size_t end = line.find('\n', have);
    have += static_cast<std::size_t>(got);
    if (end < have) return std::filesystem::path(line.substr(0, end));
  }
  return std::nullopt;
}

}  // namespace

std::vector<screen::WindowInfo> pickable_windows(std::vector<screen::WindowInfo> windows,
                                                 std::uint32_t exclude_pid, std::uint32_t own_pid) {
  const std::uint32_t excluded = exclude_pid != 0 ? exclude_pid : own_pid;
  std::erase_if(windows, [&](const screen::WindowInfo& w) {
    return w.pid == excluded || w.is_minimized || w.width < 8 || w.height < 8 || w.pid == own_pid;
  });
  return windows;
}

std::size_t start_monitor(const std::vector<overlay::MonitorShot>& monitors,
                          std::optional<screen::Point> cursor) {
  if (cursor) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const GRect& r = monitors[i].rect;
      if (static_cast<std::int64_t>(cursor->x) >= r.x &&
          static_cast<std::int64_t>(cursor->x) < static_cast<std::int64_t>(r.x) + r.w &&
          static_cast<std::int64_t>(cursor->y) >= r.y &&
          static_cast<std::int64_t>(cursor->y) < static_cast<std::int64_t>(r.y) + r.h) {
        return i;
      }
    }
  }
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  return 0;
}

overlay::OverlayState overlay_state(const SelectRequest& request,
                                    std::vector<overlay::MonitorShot> monitors,
                                    std::vector<screen::WindowInfo> windows,
                                    std::optional<screen::Point> cursor) {
  overlay::OverlayState s;
  s.output_dir = request.output_dir;
  s.previous_region = request.previous_region;
  s.selection_kind = request.selection;
  s.exclude_pid = request.exclude_pid;
  s.show_magnifier = request.show_magnifier;
  s.show_crosshairs = request.show_crosshairs;
  s.show_help = request.show_help;
  s.capture_cursor = request.capture_cursor;
  s.mode = request.mode;
  s.start_monitor = start_monitor(monitors, cursor);
  s.monitors = std::move(monitors);
  s.windows = std::move(windows);
  s.cursor = cursor;
  s.magnifier_on = request.show_magnifier;
  s.help_on = request.show_help;
  return s;
}

std::optional<HelperResponse> immediate_reply(const overlay::OverlayState& s) {
  if (std::holds_alternative<kind::AllScreens>(s.selection_kind)) {
    auto composed = overlay::compose_all(s.monitors);
    if (!composed) return error_reply(composed.error());
    auto path = write_handover_png(s.output_dir, composed->image);
    if (!path) return HelperResponse{response::Error{path.error().message()}};
    ImageResult result;
    result.path = *path;
    result.region =
        GRect{vx::sat_cast<std::int32_t>(composed->x), vx::sat_cast<std::int32_t>(composed->y),
              vx::sat_cast<std::uint32_t>(composed->w), vx::sat_cast<std::uint32_t>(composed->h)};
    result.scale = static_cast<float>(composed->f);
    result.capture_type = vx_core::CaptureType::fullscreen;
    result.window_title = "All Screens";
    return HelperResponse{response::Image{std::move(result)}};
  }
  std::optional<overlay::Box> area;
  if (std::holds_alternative<kind::Fullscreen>(s.selection_kind)) {
    area = s.monitors[s.start_monitor].box();
  } else if (std::holds_alternative<kind::PreviousRegion>(s.selection_kind) && s.previous_region) {
    const GRect& r = *s.previous_region;
    area = overlay::Box{{static_cast<float>(r.x), static_cast<float>(r.y)},
                        {static_cast<float>(static_cast<double>(r.x) + r.w),
                         static_cast<float>(static_cast<double>(r.y) + r.h)}};
  }
  if (!area) return std::nullopt;
  return overlay::build_response(s, *area, overlay::Action::image);
}

HelperResponse run_capture(HelperRequest request, std::chrono::milliseconds settle, SetUp set_up) {
  auto slot = std::make_shared<ResponseSlot>();
  // The session windows set up hosts of their own.
  if (!std::holds_alternative<request::Select>(request.value)) set_up = {};
  return std::visit(
      [&](auto& r) -> HelperResponse {
        using T = std::decay_t<decltype(r)>;
        vx::Result<HelperResponse> result = [&]() -> vx::Result<HelperResponse> {
          if constexpr (std::is_same_v<T, request::Select>) {
            return run_select(r.select, slot, settle, std::move(set_up));
          } else if constexpr (std::is_same_v<T, request::Countdown>) {
            VX_TRY_VOID(sessions::countdown_window(r.secs, slot));
            return slot->take().value_or(HelperResponse{response::Cancelled{}});
          } else if constexpr (std::is_same_v<T, request::Record>) {
            VX_TRY_VOID(sessions::recorder_window(r.record, slot));
            return slot->take().value_or(HelperResponse{response::Cancelled{}});
          } else if constexpr (std::is_same_v<T, request::Panoramic>) {
            VX_TRY_VOID(sessions::panoramic_window(r.region, r.output, slot));
            return slot->take().value_or(HelperResponse{response::Cancelled{}});
          } else if constexpr (std::is_same_v<T, request::Scrolling>) {
            VX_TRY_VOID(sessions::scrolling_window(r.region, r.output, r.horizontal, slot));
            return slot->take().value_or(HelperResponse{response::Cancelled{}});
          } else {
            static_assert(std::is_same_v<T, request::StepCapture>);
            VX_TRY_VOID(sessions::step_window(r.output_dir, slot));
            return slot->take().value_or(HelperResponse{response::Cancelled{}});
          }
        }();
        if (!result) return error_reply(result.error());
        return std::move(*result);
      },
      request.value);
}

int main(const std::filesystem::path& request_path) {
  end_with_parent();
  std::filesystem::path request_file = request_path;
  SetUp set_up;
  if (request_file == kRequestOnInput) {
    // Started ahead: SDL, the GL context, the fonts and the grab's connection are ready before
    // the request comes.
    set_up = set_up_select(true);
    vx::log::info(kLogTarget, "the capture helper started ahead is ready");
    std::optional<std::filesystem::path> handed = read_request_path();
    if (!handed) return 0;
    request_file = std::move(*handed);
    vx::log::info(kLogTarget, "the capture helper started ahead has its request");
  }
  HelperResponse reply = [&] {
    auto bytes = vx::fs::read_file(request_file, kMaxRequestBytes);
    vx::Result<HelperRequest> request =
        bytes ? HelperRequest::deserialize(
                    std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
              : vx::Result<HelperRequest>(std::unexpected(bytes.error()));
    if (!request) {
      return HelperResponse{
          response::Error{fmt::format("bad helper request: {}", request.error().display())}};
    }
    // A selection's set-up takes part of the settle delay; its window stays unmapped, so the
    // grab after it sees none of ours.
    if (!set_up.host && std::holds_alternative<request::Select>(request->value))
      set_up = set_up_select(false);
    return run_capture(std::move(*request), settle_left(request_file), std::move(set_up));
  }();
  const std::string line = reply_line(reply);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vantelorix::capture::helper
