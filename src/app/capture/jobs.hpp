#pragma once
// Capture jobs in the application process: a preset becomes a helper request, a detached job
// thread runs it in a helper process started from our own executable (a countdown run first
// when the preset has a delay), and the reply comes back to the UI thread on the capture
// channel, together with the preset the job was started with.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/capture/protocol.hpp"
#include "base/channel.hpp"
#include "base/error.hpp"
#include "platform/process.hpp"
#include "settings/presets.hpp"
#include "settings/settings.hpp"

namespace vantelorix::capture {

// One message on the capture channel.
struct CaptureReply {
  HelperResponse response;  // the helper's reply, or an Error the job built
  settings::CapturePreset preset;
};

// How a helper run is started: the program (empty: our own executable) and the folder of the
// request files (empty: our private temporary folder).
struct HelperProgram {
  std::filesystem::path program;
  std::filesystem::path temp_dir;
};

// One helper run under way: its request file written and the helper started with it, or told
// of it when it was started ahead. Dropped unfinished, the helper is killed and the run's files
// are removed.
class HelperRun {
 public:
  struct Parts;
  explicit HelperRun(std::unique_ptr<Parts> parts);
  HelperRun(HelperRun&&) noexcept;
  HelperRun& operator=(HelperRun&&) noexcept;
  ~HelperRun();
  // The request as it was asked for.
  const HelperRequest& request() const;

 private:
  friend vx::Result<HelperResponse> finish_run(HelperRun run);
  std::unique_ptr<Parts> parts_;
};

// The capture state of the application object; UI thread only.
struct CaptureRunner {
  // Out of line: made here, the channel and every member's destruction would be instantiated
  // in every includer.
  CaptureRunner();
  ~CaptureRunner();

  vx::Sender<CaptureReply> result_sender;
  vx::Receiver<CaptureReply> result_receiver;
  std::optional<settings::CapturePreset> current_preset;  // of the latest request
  bool in_flight = false;      // a job runs or its reply waits on the channel
  bool window_hidden = false;  // the main window was hidden for this capture
  HelperProgram helper;
  // Hides the main window before a capture that asks for it.
  std::function<void()> hide_window;
  // Whether a helper is kept started ahead for the next selection (the program's own
  // executable only: a stand-in program may not know how to wait for its request).
  bool keep_spare = false;
  // That helper, set up and waiting for its request; started on the UI thread, whose end ends
  // it.
  std::optional<vx_platform::process::Child> spare;
  // Helpers started ahead that ended before a capture took them, since one last did.
  int spares_lost = 0;
  // A run begun before the application was up (a capture asked for on the command line); the
  // first capture of the same request takes it over, any other drops it.
  std::optional<HelperRun> started;

 private:
  explicit CaptureRunner(std::pair<vx::Sender<CaptureReply>, vx::Receiver<CaptureReply>> c);
};

// The request a preset asks for: StepCapture for a step-capture preset, Select otherwise.
HelperRequest build_request(const settings::CapturePreset& preset,
                            const settings::Settings& settings,
                            const std::filesystem::path& output_dir, std::uint32_t own_pid);

// Builds the request and spawns its job; drops the preset while a job is in flight. With
// `hide_while_capturing` the main window is hidden first (its unmapping is done when that
// returns). A selection goes to the run begun for it or to the helper started ahead when they
// are there and alive, else to a helper started for it.
void request_capture(CaptureRunner& runner, settings::CapturePreset preset,
                     const settings::Settings& settings);

// Starts a helper ahead when the runner keeps one, has none alive and no job is in flight. On
// the UI thread, away from the first frame and a running capture.
void keep_spare(CaptureRunner& runner);

// A helper started ahead: `kRequestOnInput` for its request, standard input a pipe.
vx::Result<vx_platform::process::Child> start_spare(const HelperProgram& helper);

// The run a capture asked for on the command line begins with, as soon as the settings are
// read: the first preset's selection, when it needs the helper and no countdown. None when there
// is nothing to begin or it could not begin (the capture then starts as usual).
std::optional<HelperRun> begin_start_capture(const settings::Settings& settings);

// Sets `in_flight` and starts the detached job thread. When the thread cannot be started,
// `in_flight` is cleared again and an Error reply saying so goes on the channel.
void spawn_job(CaptureRunner& runner, HelperRequest request, settings::CapturePreset preset,
               std::chrono::milliseconds start_delay);

// Every reply waiting, in arrival order, without blocking; `in_flight` cleared for each.
std::vector<CaptureReply> poll_job(CaptureRunner& runner);

// The job thread's work: a countdown run first for a delayed Select, then the request, handed to
// `spare` when there is one. Run errors become Error replies carrying the error's outermost
// message alone.
HelperResponse capture_job(HelperRequest request, const HelperProgram& helper,
                           std::optional<vx_platform::process::Child> spare = std::nullopt);

// One helper run: writes the request file (0600, created new, in the private folder), starts
// the helper with "--capture-helper" and the file's path, reads its standard output to the end,
// reaps it and removes the request file on every path. A helper whose output passes 1 MiB is
// killed, and the run fails saying so. The last reply line counts; without one,
// exit code 0 is Cancelled and anything else "capture helper failed (exit code: N)". A request
// for pictures has the helper write into a private folder of the run, made inside the folder
// they are asked for; the pictures the kept reply names are moved up there, and the run's folder
// is removed with everything else in it on every path.
vx::Result<HelperResponse> run_helper(const HelperRequest& request, const HelperProgram& helper);

// run_helper in two steps: the request file written and the helper started (or `spare` told of
// it, and one started when `spare` has ended), then its output read to the end and the helper
// reaped.
vx::Result<HelperRun> begin_run(const HelperRequest& request, const HelperProgram& helper,
                                std::optional<vx_platform::process::Child> spare = std::nullopt);
vx::Result<HelperResponse> finish_run(HelperRun run);

// Removes the request files and private folders of the helper runs still under way, with their
// images: the program ends without waiting for its capture jobs.
void remove_unfinished_runs();

}  // namespace vantelorix::capture
