#pragma once
// Recording one audio source, the microphone or what the default output device plays, into a
// WAV file while a screen recording runs. Each capture has its own writer thread, "vx-audio";
// the sound server's delivery thread converts every buffer to 16-bit samples and queues it for
// the writer. The recorder holds captures back with its shared paused flag and aligns them to
// the recording's start instant through `set_started_at`.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "capture/video/audio_track.hpp"

namespace vx_capture::video::audio {

inline constexpr std::string_view kLogTarget = "vx_capture::video::audio";

// A microphone: an empty name, or "default" in any letter case, is the default input device;
// any other name picks a device by its listed name (exact first, else the first that contains
// it ignoring case).
struct Microphone {
  std::string device_name;
};
// What the default output device plays.
struct SystemAudio {};
using AudioSource = std::variant<Microphone, SystemAudio>;

// The recording's paused flag, shared by the recorder and its captures. While it is set the
// delivered sound is dropped.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The instant the first block is measured against, under its own lock.
struct StartedAt {
  std::mutex mutex;
  std::chrono::steady_clock::time_point instant;
};

struct PendingAudio;

class AudioCapture {
 public:
  // Spawns the writer thread and returns at once, without waiting for the device. The only
  // error is a failed spawn ("spawning audio thread").
  static vx::Result<PendingAudio> start(AudioSource source, std::filesystem::path path,
                                        SharedFlag paused);
  // Waits at most 10 s for the device to run. An open failure comes back as it was reported
  // (the thread joined); a time-out, or a thread that ended without reporting, gives "audio
  // device did not start in time" and leaves the thread to finish on its own.
  static vx::Result<AudioCapture> wait_started(PendingAudio pending);

  AudioCapture(AudioCapture&& other) noexcept = default;
  AudioCapture& operator=(AudioCapture&& other) noexcept;
  // Stops the thread and joins it, ignoring its outcome; the file stays.
  ~AudioCapture();

  // The recording's start instant; the first block is preceded by the silence from here to
  // its arrival. Takes the slot's own lock.
  void set_started_at(std::chrono::steady_clock::time_point instant);

  // Stops the thread and hands over the finished file. A second call gives "audio already
  // stopped".
  vx::Result<AudioResult> stop();
  // Stops the thread, ignores every outcome and deletes the file.
  void discard();

  const std::filesystem::path& path() const { return path_; }

  // What the writer thread leaves behind for `stop`; absent when the thread died by a fault.
  struct Outcome {
    std::mutex mutex;
    std::optional<vx::Result<AudioResult>> result;
  };

 private:
  AudioCapture() = default;
  void halt();

  std::filesystem::path path_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<StartedAt> started_at_;
  std::shared_ptr<Outcome> outcome_;
  std::thread thread_;
};

// A capture whose device is still opening: the one start message and the capture.
struct PendingAudio {
  std::future<vx::Status> started;
  AudioCapture capture;
};

// The listed names (descriptions) of the sound server's input sources, monitors of outputs
// left out, in the server's order. Never fails: a failure is logged and gives an empty list.
std::vector<std::string> list_input_devices();

}  // namespace vx_capture::video::audio
