#include "app/capture/jobs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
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
    ::unlink(path.c_str());
    return std::unexpected(vx::Error(vx::errno_text(err)));
  }
  return {};
}

// Where a request has the helper write pictures: the folder it names them in (a selection, a
// step capture), or the one picture the application named (a panorama, a scrolling capture).
// A recording is the user's and is left where it is asked for.
struct ImageTarget {
  std::filesystem::path* folder = nullptr;
  std::filesystem::path* file = nullptr;
};
ImageTarget image_target(HelperRequest& request) {
  if (auto* select = std::get_if<request::Select>(&request.value))
    return {&select->select.output_dir, nullptr};
  if (auto* steps = std::get_if<request::StepCapture>(&request.value))
    return {&steps->output_dir, nullptr};
  if (auto* pano = std::get_if<request::Panoramic>(&request.value)) return {nullptr, &pano->output};
  if (auto* scroll = std::get_if<request::Scrolling>(&request.value))
    return {nullptr, &scroll->output};
  return {};
}

// The files and folders of the runs under way: the program does not wait for a capture job
// when it ends, so it removes them itself then.
struct UnfinishedRuns {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};
UnfinishedRuns& unfinished_runs() {
  // Never destroyed: a job thread may still end its run while the program's statics go.
  union Kept {
    Kept() : runs() {}
    ~Kept() {}
    UnfinishedRuns runs;
  };
  static Kept kept;
  return kept.runs;
}

// A file or folder of a run under way, removed with all it holds when the run ends, or by
// remove_unfinished_runs when the program ends first.
class RunPath {
 public:
  explicit RunPath(std::filesystem::path path) : path_(std::move(path)) {
    UnfinishedRuns& runs = unfinished_runs();
    const std::lock_guard lock(runs.mutex);
    runs.paths.insert(path_);
  }
  RunPath(RunPath&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RunPath& operator=(RunPath&&) = delete;
  ~RunPath() {
    if (path_.empty()) return;
    UnfinishedRuns& runs = unfinished_runs();
    const std::lock_guard lock(runs.mutex);
    std::error_code ec;
    if (runs.paths.erase(path_) != 0) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A private folder of one helper run inside the request's output folder, removed whole at the
// end: every image the helper writes goes there, so that none outlives a run whose output is
// refused, including one named after the output's cap. The images the kept reply names are
// moved out into the output folder first.
class RunFolder {
 public:
  static vx::Result<RunFolder> create(const std::filesystem::path& parent) {
    std::string pattern = (parent / "run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected(
          vx::Error(vx::errno_text(errno))
              .add_context(fmt::format("creating a folder in {}", parent.string())));
    }
    return RunFolder(RunPath(pattern));
  }
  const std::filesystem::path& path() const { return folder_.path(); }

  // Moves a file of the run up into the output folder and points `file` at it there. A file
  // of that name already there is left alone and the move fails.
  vx::Status keep(std::filesystem::path& file) const {
    if (file.parent_path() != path()) return {};
    const std::filesystem::path kept = path().parent_path() / file.filename();
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) != 0) {
      return std::unexpected(
          vx::Error(vx::errno_text(errno)).add_context(fmt::format("moving {}", file.string())));
    }
    file = kept;
    return {};
  }
  // Keeps every image the reply names.
  vx::Status keep(HelperResponse& reply) const {
    if (auto* i = std::get_if<response::Image>(&reply.value)) return keep(i->image.path);
    if (auto* t = std::get_if<response::Text>(&reply.value)) return keep(t->image.path);
    if (auto* steps = std::get_if<response::Steps>(&reply.value)) {
      for (settings::StepItem& item : steps->items) VX_TRY_VOID(keep(item.path));
    }
    return {};
  }

 private:
  explicit RunFolder(RunPath folder) : folder_(std::move(folder)) {}
  RunPath folder_;
};

// Helpers started ahead that may end unused in a row before none is kept any more.
constexpr int kSparesLostAtMost = 3;

// The spare when it is alive; a dead one is dropped.
std::optional<vx_platform::process::Child> take_spare(CaptureRunner& runner) {
  std::optional<vx_platform::process::Child> spare = std::exchange(runner.spare, std::nullopt);
  if (spare && !spare->running()) {
    vx::log::info(kLogTarget, "the capture helper started ahead has ended; starting one now");
    spare.reset();
  }
  if (spare) runner.spares_lost = 0;
  return spare;
}

// The job of one request: `started` finished when it is there, else the request run (by
// `spare` when there is one).
void spawn(CaptureRunner& runner, HelperRequest request, settings::CapturePreset preset,
           std::chrono::milliseconds start_delay, std::optional<HelperRun> started,
           std::optional<vx_platform::process::Child> spare) {
  runner.in_flight = true;
  try {
    std::thread([request = std::move(request), preset, start_delay, sender = runner.result_sender,
                 helper = runner.helper, started = std::move(started),
                 spare = std::move(spare)]() mutable {
      if (start_delay.count() > 0) std::this_thread::sleep_for(start_delay);
      HelperResponse result = [&] {
        if (!started) return capture_job(std::move(request), helper, std::move(spare));
        auto reply = finish_run(std::move(*started));
        return reply ? std::move(*reply)
                     : HelperResponse{response::Error{outermost(reply.error())}};
      }();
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

}  // namespace

struct HelperRun::Parts {
  HelperRequest request;
  // Declared before the helper, so that the helper is gone before its files are removed.
  std::optional<RunFolder> run;
  std::optional<RunPath> request_file;
  std::optional<vx_platform::process::Child> child;
};

HelperRun::HelperRun(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
HelperRun::HelperRun(HelperRun&&) noexcept = default;
HelperRun& HelperRun::operator=(HelperRun&&) noexcept = default;
HelperRun::~HelperRun() = default;
const HelperRequest& HelperRun::request() const {
  return parts_->request;
}

void remove_unfinished_runs() {
  UnfinishedRuns& runs = unfinished_runs();
  const std::lock_guard lock(runs.mutex);
  for (const std::filesystem::path& path : runs.paths) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  runs.paths.clear();
}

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

CaptureRunner::CaptureRunner() : CaptureRunner(vx::channel<CaptureReply>()) {}

CaptureRunner::CaptureRunner(std::pair<vx::Sender<CaptureReply>, vx::Receiver<CaptureReply>> c)
    : result_sender(std::move(c.first)), result_receiver(std::move(c.second)) {}

CaptureRunner::~CaptureRunner() = default;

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
  // The window's hiding returns once the server has unmapped it, so the helper may grab as
  // soon as it is ready.
  if (settings.hide_while_capturing) {
    if (runner.hide_window) runner.hide_window();
    runner.window_hidden = true;
  }
  std::optional<HelperRun> started = std::exchange(runner.started, std::nullopt);
  if (started && !(started->request() == request)) started.reset();
  std::optional<vx_platform::process::Child> spare;
  if (!started && std::holds_alternative<request::Select>(request.value))
    spare = take_spare(runner);
  spawn(runner, std::move(request), std::move(preset), std::chrono::milliseconds(0),
        std::move(started), std::move(spare));
}

void keep_spare(CaptureRunner& runner) {
  // Not beside a capture's helper: it would take the processor from that one.
  if (!runner.keep_spare || runner.in_flight || runner.started) return;
  if (runner.spare && runner.spare->running()) return;
  // A helper that keeps ending while it waits (a crash in its set-up) is not started again
  // each frame; the captures start their own helpers then.
  if (runner.spare && ++runner.spares_lost >= kSparesLostAtMost) {
    runner.spare.reset();
    runner.keep_spare = false;
    vx::log::warn(kLogTarget, "the capture helpers started ahead keep ending; none is kept now");
    return;
  }
  runner.spare.reset();
  if (auto spare = start_spare(runner.helper); spare) {
    runner.spare = std::move(*spare);
  } else {
    // Not tried again each frame: the captures start their helpers themselves from now on.
    runner.keep_spare = false;
    vx::log::warn(kLogTarget, "no capture helper is kept started ahead: {}", spare.error());
  }
}

vx::Result<vx_platform::process::Child> start_spare(const HelperProgram& helper) {
  const std::filesystem::path exe =
      helper.program.empty() ? VX_TRY(own_executable()) : helper.program;
  vx_platform::process::Command command{exe,
                                        {"--capture-helper", std::string(kRequestOnInput)},
                                        vx_platform::process::Output::capture,
                                        vx_platform::process::Output::inherit};
  command.input = "";
  command.output_limit = kMaxHelperOutput;
  auto child = vx_platform::process::start(command);
  if (!child) return std::unexpected(util::error_context::starting_helper(child.error(), exe));
  vx::log::info(kLogTarget, "capture helper {} started ahead", child->pid());
  return std::move(*child);
}

std::optional<HelperRun> begin_start_capture(const settings::Settings& settings) {
  if (settings.presets.empty()) return std::nullopt;
  const settings::CapturePreset& preset = settings.presets.front();
  if (std::holds_alternative<settings::selection_kind::Clipboard>(preset.selection) ||
      std::holds_alternative<settings::selection_kind::Webcam>(preset.selection))
    return std::nullopt;
  auto dir = util::app_temp_dir();
  if (!dir) return std::nullopt;
  HelperRequest request =
      build_request(preset, settings, *dir, static_cast<std::uint32_t>(::getpid()));
  const auto* select = std::get_if<request::Select>(&request.value);
  if (select == nullptr || select->select.delay_secs > 0) return std::nullopt;
  auto run = begin_run(request, HelperProgram{});
  if (!run) {
    vx::log::warn(kLogTarget, "{}", run.error());
    return std::nullopt;
  }
  return std::move(*run);
}

void spawn_job(CaptureRunner& runner, HelperRequest request, settings::CapturePreset preset,
               std::chrono::milliseconds start_delay) {
  spawn(runner, std::move(request), std::move(preset), start_delay, std::nullopt, std::nullopt);
}

std::vector<CaptureReply> poll_job(CaptureRunner& runner) {
  std::vector<CaptureReply> replies = runner.result_receiver.drain();
  if (!replies.empty()) {
    runner.in_flight = false;
  } else {
    // A frame after the reply's, so that a follow-up run the reply asked for goes first.
    keep_spare(runner);
  }
  return replies;
}

HelperResponse capture_job(HelperRequest request, const HelperProgram& helper,
                           std::optional<vx_platform::process::Child> spare) {
  if (auto* select = std::get_if<request::Select>(&request.value);
      select != nullptr && select->select.delay_secs > 0) {
    const std::uint32_t secs = std::exchange(select->select.delay_secs, 0);
    auto countdown = run_helper(HelperRequest{request::Countdown{secs}}, helper);
    if (!countdown) return HelperResponse{response::Error{outermost(countdown.error())}};
    if (!std::holds_alternative<response::Done>(countdown->value)) return std::move(*countdown);
  }
  auto reply = [&]() -> vx::Result<HelperResponse> {
    return finish_run(VX_TRY(begin_run(request, helper, std::move(spare))));
  }();
  if (!reply) return HelperResponse{response::Error{outermost(reply.error())}};
  return std::move(*reply);
}

vx::Result<HelperResponse> run_helper(const HelperRequest& request, const HelperProgram& helper) {
  return finish_run(VX_TRY(begin_run(request, helper)));
}

vx::Result<HelperRun> begin_run(const HelperRequest& request, const HelperProgram& helper,
                                std::optional<vx_platform::process::Child> spare) {
  auto parts = std::make_unique<HelperRun::Parts>();
  parts->request = request;
  std::filesystem::path exe = helper.program;
  if (exe.empty()) exe = VX_TRY(own_executable());
  std::filesystem::path dir = helper.temp_dir;
  if (dir.empty()) dir = VX_TRY(util::app_temp_dir());
  // The request names files to write: it lives only in a folder no one else may touch.
  VX_TRY_VOID(vx::fs::ensure_private_dir(dir));
  HelperRequest sent = request;
  if (const ImageTarget target = image_target(sent); target.folder != nullptr) {
    parts->run.emplace(VX_TRY(RunFolder::create(*target.folder)));
    *target.folder = parts->run->path();
  } else if (target.file != nullptr) {
    parts->run.emplace(VX_TRY(RunFolder::create(target.file->parent_path())));
    *target.file = parts->run->path() / target.file->filename();
  }
  const std::string bytes = VX_TRY(sent.serialize());
  const std::filesystem::path file = dir / fmt::format("{}.json", vx::uuid_v4_hex());
  VX_TRY_VOID(write_request_file(file, bytes));
  parts->request_file.emplace(file);

  // A spare that ended after its running check refuses the path; one is started for the
  // request then.
  if (spare) {
    if (auto sent = vx_platform::process::send_input(*spare, file.string() + "\n"); sent) {
      vx::log::info(kLogTarget, "the request went to capture helper {}, started ahead",
                    spare->pid());
      parts->child = std::move(spare);
    } else {
      vx::log::info(kLogTarget,
                    "the capture helper started ahead took no request ({}); "
                    "starting one now",
                    sent.error());
    }
  }
  if (!parts->child) {
    vx_platform::process::Command command{exe,
                                          {"--capture-helper", file.string()},
                                          vx_platform::process::Output::capture,
                                          vx_platform::process::Output::inherit};
    command.output_limit = kMaxHelperOutput;
    auto child = vx_platform::process::start(command);
    if (!child) return std::unexpected(util::error_context::starting_helper(child.error(), exe));
    parts->child = std::move(*child);
  }
  return HelperRun(std::move(parts));
}

vx::Result<HelperResponse> finish_run(HelperRun run) {
  HelperRun::Parts& parts = *run.parts_;
  auto finished = vx_platform::process::finish(std::move(*parts.child), "");
  parts.child.reset();
  if (!finished) return std::unexpected(std::move(finished).error());
  if (finished->output_exceeded) {
    return std::unexpected(
        vx::Error("the capture helper wrote more than 1 MiB of output and was ended"));
  }

  auto reply = last_reply(finished->out);
  if (!reply) return std::unexpected(std::move(reply).error());
  if (*reply) {
    if (parts.run) VX_TRY_VOID(parts.run->keep(**reply));
    return std::move(**reply);
  }
  if (finished->success()) return HelperResponse{response::Cancelled{}};
  return std::unexpected(vx::Error(
      fmt::format("capture helper failed ({})", vx_platform::process::status_text(*finished))));
}

}  // namespace vantelorix::capture
