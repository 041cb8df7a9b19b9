#include "app/capture/jobs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "app/util.hpp"
#include "base/fd.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "platform/process.hpp"

namespace vantelorix::capture {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::capture::jobs";
constexpr std::chrono::milliseconds kHiddenStartDelay{250};
// A reply is a line of a few kilobytes; a helper that writes far more is not answering.
constexpr std::size_t kMaxHelperOutput = std::size_t{1} << 20;

// The message the user sees for a failed run: the outermost line alone.
std::string outermost(const vx::Error& error) {
  return error.contexts().empty() ? error.message() : error.contexts().back();
}

vx::Result<std::filesystem::path> own_executable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(vx::Error(ec.message()));
  return exe;
}

// A new request file, created exclusively and never through a link.
vx::Status write_request_file(const std::filesystem::path& path, std::string_view bytes) {
  vx::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(vx::Error(vx::errno_text(errno)));
  if (int err = vx::write_all(fd.get(), bytes.data(), bytes.size()); err != 0) {
    return std::unexpected(vx::Error(vx::errno_text(err)));
  }
  return {};
}

// The image files the reply lines of an output name, for clean-up when the output is refused.
void remove_named_images(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(kReplyMarker)) continue;
    auto reply = HelperResponse::deserialize(line.substr(kReplyMarker.size()));
    if (!reply) continue;
    const ImageResult* image = nullptr;
    if (auto* i = std::get_if<response::Image>(&reply->value)) image = &i->image;
    if (auto* t = std::get_if<response::Text>(&reply->value)) image = &t->image;
    std::error_code ec;
    if (image != nullptr) std::filesystem::remove(image->path, ec);
  }
}

}  // namespace

HelperRequest build_request(const settings::CapturePreset& preset,
                            const settings::Settings& settings,
                            const std::filesystem::path& output_dir, std::uint32_t own_pid) {
  if (std::holds_alternative<settings::selection_kind::StepCapture>(preset.selection)) {
    return HelperRequest{request::StepCapture{output_dir}};
  }
  SelectRequest s;
  s.mode = preset.mode;
  s.selection = preset.selection;
  s.delay_secs = preset.delay.enabled ? preset.delay.seconds : 0;
  s.show_magnifier = settings.show_magnifier;
  s.show_crosshairs = settings.show_crosshairs;
  s.show_help = settings.show_capture_help;
  s.capture_cursor = preset.capture_cursor ||
                     (preset.mode == settings::CaptureMode::video && preset.video.record_cursor);
  // A stored region beyond what a message carries (an old or hand-edited file) is left out
  // rather than failing every capture.
  if (const auto& r = settings.last_region; r && std::abs(std::int64_t{r->x}) <= kMaxCoordinate &&
                                            std::abs(std::int64_t{r->y}) <= kMaxCoordinate &&
                                            r->w <= kMaxSide && r->h <= kMaxSide) {
    s.previous_region = GRect{r->x, r->y, r->w, r->h};
  }
  s.output_dir = output_dir;
  s.exclude_pid = own_pid;
  return HelperRequest{request::Select{std::move(s)}};
}

void request_capture(CaptureRunner& runner, settings::CapturePreset preset,
                     const settings::Settings& settings) {
  if (runner.in_flight) return;
  runner.current_preset = preset;
  std::filesystem::path output_dir = runner.helper.temp_dir;
  if (output_dir.empty()) {
    auto dir = util::app_temp_dir();
    if (!dir) {
      // Without our private folder no request or image file may be written.
      runner.in_flight = true;
      runner.result_sender.send(
          {HelperResponse{response::Error{outermost(dir.error())}}, std::move(preset)});
      return;
    }
    output_dir = *dir;
  }
  HelperRequest request =
      build_request(preset, settings, output_dir, static_cast<std::uint32_t>(::getpid()));
  std::chrono::milliseconds delay{0};
  if (settings.hide_while_capturing) {
    if (runner.hide_window) runner.hide_window();
    // Only a window that was on screen needs the time to leave it.
    if (!runner.window_hidden) delay = kHiddenStartDelay;
    runner.window_hidden = true;
  }
  spawn_job(runner, std::move(request), std::move(preset), delay);
}

void spawn_job(CaptureRunner& runner, HelperRequest request, settings::CapturePreset preset,
               std::chrono::milliseconds start_delay) {
  runner.in_flight = true;
  try {
    std::thread([request = std::move(request), preset, start_delay, sender = runner.result_sender,
                 helper = runner.helper]() mutable {
      if (start_delay.count() > 0) std::this_thread::sleep_for(start_delay);
      HelperResponse result = capture_job(std::move(request), helper);
      // A receiver that is gone drops the reply.
      sender.send({std::move(result), std::move(preset)});
    }).detach();
  } catch (const std::system_error& e) {
    vx::log::error(kLogTarget, "starting the capture job: {}", e.what());
    runner.result_sender.send(
        {HelperResponse{response::Error{fmt::format("the capture could not start: {}", e.what())}},
         std::move(preset)});
  }
}

std::vector<CaptureReply> poll_job(CaptureRunner& runner) {
  std::vector<CaptureReply> replies = runner.result_receiver.drain();
  if (!replies.empty()) runner.in_flight = false;
  return replies;
}

HelperResponse capture_job(HelperRequest request, const HelperProgram& helper) {
  if (auto* select = std::get_if<request::Select>(&request.value);
      select != nullptr && select->select.delay_secs > 0) {
    const std::uint32_t secs = std::exchange(select->select.delay_secs, 0);
    auto countdown = run_helper(HelperRequest{request::Countdown{secs}}, helper);
    if (!countdown) return HelperResponse{response::Error{outermost(countdown.error())}};
    if (!std::holds_alternative<response::Done>(countdown->value)) return std::move(*countdown);
  }
  auto reply = run_helper(request, helper);
  if (!reply) return HelperResponse{response::Error{outermost(reply.error())}};
  return std::move(*reply);
}

vx::Result<HelperResponse> run_helper(const HelperRequest& request, const HelperProgram& helper) {
  std::filesystem::path exe = helper.program;
  if (exe.empty()) exe = VX_TRY(own_executable());
  const std::string bytes = VX_TRY(request.serialize());
  std::filesystem::path dir = helper.temp_dir;
  if (dir.empty()) dir = VX_TRY(util::app_temp_dir());
  // The request names files to write: it lives only in a folder no one else may touch.
  VX_TRY_VOID(vx::fs::ensure_private_dir(dir));
  const std::filesystem::path file = dir / fmt::format("{}.json", vx::uuid_v4_hex());
  VX_TRY_VOID(write_request_file(file, bytes));

  vx_platform::process::Command command{exe,
                                        {"--capture-helper", file.string()},
                                        vx_platform::process::Output::capture,
                                        vx_platform::process::Output::inherit};
  command.output_limit = kMaxHelperOutput;
  auto finished = vx_platform::process::run(command);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (!finished)
    return std::unexpected(util::error_context::starting_helper(finished.error(), exe));
  if (finished->output_exceeded) {
    remove_named_images(finished->out);
    return std::unexpected(
        vx::Error("the capture helper wrote more than 1 MiB of output and was ended"));
  }

  auto reply = last_reply(finished->out);
  if (!reply) {
    remove_named_images(finished->out);
    return std::unexpected(std::move(reply).error());
  }
  if (*reply) return std::move(**reply);
  if (finished->success()) return HelperResponse{response::Cancelled{}};
  return std::unexpected(vx::Error(
      fmt::format("capture helper failed ({})", vx_platform::process::status_text(*finished))));
}

}  // namespace vantelorix::capture
