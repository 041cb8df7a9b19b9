#include "capture/video/audio.hpp"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "capture/video/audio_samples.hpp"

namespace vx_capture::video::audio {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kReceiveTimeout = std::chrono::milliseconds(50);
// The longest all exchanges of one connection with the sound server may take together:
// connecting, the queries, and the stream becoming ready. A server that does not answer fails
// the open instead of hanging it, and well before the start's own time-out gives up on it.
constexpr pa_usec_t kServerTimeoutUs = 6'000'000;
// The length of the buffers the server delivers. Short, so that the first block's arrival
// time tells well when its sound began (the lead-in silence is measured from it).
constexpr pa_usec_t kFragmentUs = 10'000;

using Block = std::vector<std::int16_t>;

// The sample blocks from the server's delivery thread to the writer thread. Unbounded, so the
// delivery never waits for the disk.
class BlockQueue {
 public:
  void push(Block block) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(block));
    }
    ready_.notify_one();
  }

  // The oldest block, waiting at most `timeout` for one.
  std::optional<Block> pop_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return std::nullopt;
    Block block = std::move(queue_.front());
    queue_.pop_front();
    return block;
  }

  std::deque<Block> drain() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Block> queue_;
};

std::string server_error(pa_context* context) {
  return pa_strerror(pa_context_errno(context));
}

// One connection to the sound server with its own event thread, and at most one record
// stream on it. Every call into the server library is made with the loop locked (`Locked`);
// the library's callbacks run on the event thread with the lock held.
class Pulse {
 public:
  Pulse() = default;
  Pulse(const Pulse&) = delete;
  Pulse& operator=(const Pulse&) = delete;

  ~Pulse() {
    if (!loop_) return;
    {
      Locked lock(*this);
      if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
      }
      if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
      }
    }
    // Joins the event thread: no callback runs after this.
    pa_threaded_mainloop_stop(loop_);
    if (stream_) pa_stream_unref(stream_);
    if (context_) pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }

  class Locked {
   public:
    explicit Locked(Pulse& pulse) : loop_(pulse.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Connects without starting a server of its own.
  static vx::Result<std::unique_ptr<Pulse>> connect() {
    auto pulse = std::make_unique<Pulse>();
    pulse->deadline_ = pa_rtclock_now() + kServerTimeoutUs;
    pulse->loop_ = pa_threaded_mainloop_new();
    if (!pulse->loop_) return vx::fail("cannot create the sound server event loop");
    pulse->context_ =
        pa_context_new(pa_threaded_mainloop_get_api(pulse->loop_), "Vantelorix recording");
    if (!pulse->context_) return vx::fail("cannot create a sound server context");
    pa_context_set_state_callback(pulse->context_, &Pulse::signal_cb<pa_context>, pulse->loop_);
    if (pa_threaded_mainloop_start(pulse->loop_) < 0)
      return vx::fail("cannot start the sound server event loop");
    Locked lock(*pulse);
    if (pa_context_connect(pulse->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return vx::fail("cannot connect to the sound server: {}", server_error(pulse->context_));
    const bool settled = pulse->wait([&] {
      return !PA_CONTEXT_IS_GOOD(pa_context_get_state(pulse->context_)) ||
             pa_context_get_state(pulse->context_) == PA_CONTEXT_READY;
    });
    if (!settled) return vx::fail("cannot connect to the sound server: timed out");
    if (pa_context_get_state(pulse->context_) != PA_CONTEXT_READY)
      return vx::fail("cannot connect to the sound server: {}", server_error(pulse->context_));
    return pulse;
  }

  // With the loop locked: waits until `done` holds or the connection's deadline passes, and
  // tells which. The callbacks that change what `done` reads signal the loop.
  bool wait(const std::function<bool()>& done) {
    struct Timer {
      pa_threaded_mainloop* loop;
      bool fired = false;
    } timer{loop_};
    pa_time_event* event = pa_context_rttime_new(
        context_, deadline_,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto* t = static_cast<Timer*>(data);
          t->fired = true;
          pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    if (!event) return done();
    while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
    pa_threaded_mainloop_get_api(loop_)->time_free(event);
    return done();
  }

  // With the loop locked: waits for a query whose callbacks set `finished`. A query the
  // server never answers is cancelled, so its callback cannot run after the caller's data
  // is gone.
  vx::Status finish(pa_operation* op, const bool& finished) {
    if (!op) return vx::fail(server_error(context_));
    pa_operation_set_state_callback(op, &Pulse::signal_cb<pa_operation>, loop_);
    const bool settled = wait([&] {
      return finished || pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
             !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
    });
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    if (finished) return {};
    if (!settled) return vx::fail("the sound server did not answer in time");
    return vx::fail(server_error(context_));
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  pa_stream* stream() const { return stream_; }
  // Takes over the record stream, released with the connection.
  void set_stream(pa_stream* stream) { stream_ = stream; }

  template <typename Handle>
  static void signal_cb(Handle*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_usec_t deadline_ = 0;
};

// What the server tells of one source.
struct SourceEntry {
  std::string name;
  std::string description;
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool monitor = false;
};

struct SourceQuery {
  pa_threaded_mainloop* loop = nullptr;
  std::vector<SourceEntry> sources;
  bool finished = false;
  bool failed = false;
};

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto& q = *static_cast<SourceQuery*>(data);
  if (eol != 0) {
    q.failed = eol < 0;
    q.finished = true;
  } else if (info && info->name) {
    q.sources.push_back({info->name, info->description ? info->description : "", info->sample_spec,
                         info->channel_map, info->monitor_of_sink != PA_INVALID_INDEX});
  }
  pa_threaded_mainloop_signal(q.loop, 0);
}

vx::Result<std::vector<SourceEntry>> list_sources(Pulse& pulse) {
  SourceQuery q;
  q.loop = pulse.loop();
  VX_TRY_VOID(pulse.finish(pa_context_get_source_info_list(pulse.context(), on_source_info, &q),
                           q.finished));
  if (q.failed) return vx::fail(server_error(pulse.context()));
  return std::move(q.sources);
}

vx::Result<SourceEntry> source_by_name(Pulse& pulse, const std::string& name) {
  SourceQuery q;
  q.loop = pulse.loop();
  VX_TRY_VOID(pulse.finish(
      pa_context_get_source_info_by_name(pulse.context(), name.c_str(), on_source_info, &q),
      q.finished));
  if (q.failed || q.sources.empty()) return vx::fail(server_error(pulse.context()));
  return std::move(q.sources.front());
}

struct ServerDefaults {
  pa_threaded_mainloop* loop = nullptr;
  std::string sink;
  std::string source;
  bool finished = false;
};

vx::Result<ServerDefaults> server_defaults(Pulse& pulse) {
  ServerDefaults d;
  d.loop = pulse.loop();
  auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
    auto& d = *static_cast<ServerDefaults*>(data);
    if (info && info->default_sink_name) d.sink = info->default_sink_name;
    if (info && info->default_source_name) d.source = info->default_source_name;
    d.finished = true;
    pa_threaded_mainloop_signal(d.loop, 0);
  };
  VX_TRY_VOID(vx::context(
      pulse.finish(pa_context_get_server_info(pulse.context(), on_info, &d), d.finished),
      std::string("reading the sound server's default devices")));
  return d;
}

struct SinkQuery {
  pa_threaded_mainloop* loop = nullptr;
  std::string monitor;
  bool finished = false;
};

// The source that records what the named sink plays.
vx::Result<std::string> monitor_of(Pulse& pulse, const std::string& sink) {
  SinkQuery q;
  q.loop = pulse.loop();
  auto on_info = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto& q = *static_cast<SinkQuery*>(data);
    if (eol != 0)
      q.finished = true;
    else if (info && info->monitor_source_name)
      q.monitor = info->monitor_source_name;
    pa_threaded_mainloop_signal(q.loop, 0);
  };
  VX_TRY_VOID(pulse.finish(
      pa_context_get_sink_info_by_name(pulse.context(), sink.c_str(), on_info, &q), q.finished));
  if (q.monitor.empty()) return vx::fail(server_error(pulse.context()));
  return std::move(q.monitor);
}

std::string lower(std::string_view text) {
  icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

vx::Result<SourceEntry> choose_source(Pulse& pulse, const AudioSource& source) {
  if (std::holds_alternative<SystemAudio>(source)) {
    const ServerDefaults d = VX_TRY(server_defaults(pulse));
    if (d.sink.empty()) return vx::fail("no audio output device");
    auto monitor = monitor_of(pulse, d.sink);
    if (!monitor) return vx::fail("no audio output device");
    auto entry = source_by_name(pulse, *monitor);
    if (!entry) return vx::fail("audio output config: {}", entry.error().display());
    return entry;
  }
  const std::string& wanted = std::get<Microphone>(source).device_name;
  if (wanted.empty() || ascii_iequals(wanted, "default")) {
    const ServerDefaults d = VX_TRY(server_defaults(pulse));
    if (d.source.empty()) return vx::fail("no default audio input device");
    auto entry = source_by_name(pulse, d.source);
    if (!entry) return vx::fail("audio input config: {}", entry.error().display());
    return entry;
  }
  auto sources = vx::context(list_sources(pulse), std::string("listing audio input devices"));
  if (!sources) return vx::fail(std::move(sources).error());
  const std::string needle = lower(wanted);
  const SourceEntry* partial = nullptr;
  for (const SourceEntry& s : *sources) {
    if (s.monitor) continue;
    if (s.description == wanted) return s;
    if (!partial && lower(s.description).find(needle) != std::string::npos) partial = &s;
  }
  if (!partial) return vx::fail("audio input device '{}' not found", wanted);
  return *partial;
}

// The format asked of the server for a source's own format, and how its samples convert.
// The server converts whatever differs: other byte orders to the native one, the 24-bit
// formats to 32-bit float (which keeps all their bits) and the companded ones to 16-bit.
struct Requested {
  pa_sample_format_t server;
  SampleFormat format;
};

vx::Result<Requested> requested_format(pa_sample_format_t own) {
  switch (own) {
    case PA_SAMPLE_U8:
      return Requested{PA_SAMPLE_U8, SampleFormat::U8};
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return Requested{PA_SAMPLE_S16NE, SampleFormat::I16};
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return Requested{PA_SAMPLE_S32NE, SampleFormat::I32};
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return Requested{PA_SAMPLE_FLOAT32NE, SampleFormat::F32};
    default:
      return vx::fail("unsupported audio sample format {}", int(own));
  }
}

// The data callback's context: what a delivered buffer becomes and where it goes.
struct Delivery {
  pa_threaded_mainloop* loop = nullptr;
  std::shared_ptr<BlockQueue> queue;
  SharedFlag paused;
  ChannelLayout layout;
  SampleFormat format = SampleFormat::I16;
  // Set once the stream runs: from then on a failing stream is logged.
  bool running = false;
  bool reported = false;
};

template <typename T>
void deliver(Delivery& d, const void* data, std::size_t bytes) {
  const std::size_t count = bytes / sizeof(T);
  std::optional<Block> block;
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0) {
    block =
        convert_buffer(std::span(static_cast<const T*>(data), count), d.layout, d.paused->load());
  } else {
    std::vector<T> aligned(count);
    std::memcpy(aligned.data(), data, count * sizeof(T));
    block = convert_buffer(std::span<const T>(aligned), d.layout, d.paused->load());
  }
  if (block) d.queue->push(std::move(*block));
}

void on_read(pa_stream* stream, std::size_t, void* data) {
  auto& d = *static_cast<Delivery*>(data);
  for (;;) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
    // No bytes with a size is a hole in the stream: nothing to convert.
    if (bytes) {
      switch (d.format) {
        case SampleFormat::U8:
          deliver<std::uint8_t>(d, bytes, size);
          break;
        case SampleFormat::I16:
          deliver<std::int16_t>(d, bytes, size);
          break;
        case SampleFormat::I32:
          deliver<std::int32_t>(d, bytes, size);
          break;
        default:
          deliver<float>(d, bytes, size);
          break;
      }
    }
    pa_stream_drop(stream);
  }
}

void on_stream_state(pa_stream* stream, void* data) {
  auto& d = *static_cast<Delivery*>(data);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (d.running && !d.reported && !PA_STREAM_IS_GOOD(state)) {
    d.reported = true;
    vx::log::warn(kLogTarget, "audio stream error: {}",
                  server_error(pa_stream_get_context(stream)));
  }
  pa_threaded_mainloop_signal(d.loop, 0);
}

// An open input: the running stream, its blocks and the WAV file they go to.
struct AudioStream {
  // Declared before the connection, so it outlives every callback that uses it.
  std::unique_ptr<Delivery> delivery;
  std::unique_ptr<Pulse> pulse;
  std::shared_ptr<BlockQueue> queue;
  TrackWriter writer;
};

vx::Result<AudioStream> open_stream(const AudioSource& source, const SharedFlag& paused,
                                    const std::filesystem::path& path) {
  auto delivery = std::make_unique<Delivery>();
  std::unique_ptr<Pulse> pulse = VX_TRY(Pulse::connect());
  Pulse::Locked lock(*pulse);
  const SourceEntry chosen = VX_TRY(choose_source(*pulse, source));
  const bool loopback = std::holds_alternative<SystemAudio>(source);
  const std::string_view config = loopback ? "audio output config: {}" : "audio input config: {}";
  if (!pa_sample_spec_valid(&chosen.spec))
    return vx::fail(fmt::runtime(config), "invalid sample format, rate or channel count");
  const Requested req = VX_TRY(requested_format(chosen.spec.format));
  const ChannelLayout layout = channel_layout(chosen.spec.channels);
  const pa_sample_spec spec{req.server, chosen.spec.rate, chosen.spec.channels};

  delivery->loop = pulse->loop();
  delivery->queue = std::make_shared<BlockQueue>();
  delivery->paused = paused;
  delivery->layout = layout;
  delivery->format = req.format;

  // The source's own channel map, so the server does not remix.
  const pa_channel_map* map = pa_channel_map_valid(&chosen.map) ? &chosen.map : nullptr;
  pa_stream* stream = pa_stream_new(pulse->context(), "Vantelorix recording", &spec, map);
  if (!stream) return vx::fail("cannot open audio input: {}", server_error(pulse->context()));
  pulse->set_stream(stream);
  pa_stream_set_state_callback(stream, on_stream_state, delivery.get());
  pa_stream_set_read_callback(stream, on_read, delivery.get());

  pa_buffer_attr attr;
  attr.maxlength = std::uint32_t(-1);
  attr.tlength = std::uint32_t(-1);
  attr.prebuf = std::uint32_t(-1);
  attr.minreq = std::uint32_t(-1);
  attr.fragsize = std::uint32_t(pa_usec_to_bytes(kFragmentUs, &spec));
  // A source that goes away ends the stream instead of moving it to another device, which
  // would put some other sound into this track.
  const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream, chosen.name.c_str(), &attr, flags) < 0)
    return vx::fail("cannot start audio input: {}", server_error(pulse->context()));
  const bool settled = pulse->wait([&] {
    const pa_stream_state_t s = pa_stream_get_state(stream);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  });
  if (!settled) return vx::fail("cannot start audio input: timed out");
  if (pa_stream_get_state(stream) != PA_STREAM_READY)
    return vx::fail("cannot start audio input: {}", server_error(pulse->context()));
  delivery->running = true;
  vx::log::debug(kLogTarget, "recording '{}' ({} Hz, {} channels, {})", chosen.description,
                 spec.rate, spec.channels, pa_sample_format_to_string(spec.format));

  auto writer = TrackWriter::create(path, layout.out_channels, spec.rate);
  if (!writer) return vx::fail(std::move(writer).error());
  auto queue = delivery->queue;
  return AudioStream{std::move(delivery), std::move(pulse), std::move(queue), std::move(*writer)};
}

// The writer thread's context.
struct WriterContext {
  std::promise<vx::Status> started;
  std::filesystem::path path;
  AudioSource source;
  SharedFlag paused;
  std::shared_ptr<StartedAt> started_at;
  std::shared_ptr<std::atomic<bool>> stop;
};

vx::Result<AudioResult> writer_thread(WriterContext ctx) {
  auto opened = open_stream(ctx.source, ctx.paused, ctx.path);
  if (!opened) {
    const std::string text = opened.error().display();
    ctx.started.set_value(vx::fail(std::move(opened).error()));
    return vx::fail(text);
  }
  ctx.started.set_value({});
  AudioStream stream = std::move(*opened);

  const auto lead_in_clock = [&] {
    Clock::time_point start;
    {
      std::lock_guard lock(ctx.started_at->mutex);
      start = ctx.started_at->instant;
    }
    return LeadInClock{elapsed_seconds(start, Clock::now()), ctx.paused->load()};
  };
  while (!ctx.stop->load()) {
    std::optional<Block> block = stream.queue->pop_for(kReceiveTimeout);
    if (block) VX_TRY_VOID(stream.writer.write_received(*block, lead_in_clock));
  }
  // No callback runs once the connection is gone, so the drain below sees every block.
  stream.pulse.reset();
  for (const Block& block : stream.queue->drain()) VX_TRY_VOID(stream.writer.write_drained(block));
  return std::move(stream.writer).finish();
}

}  // namespace

vx::Result<PendingAudio> AudioCapture::start(AudioSource source, std::filesystem::path path,
                                             SharedFlag paused) {
  AudioCapture capture;
  capture.path_ = path;
  capture.stop_ = std::make_shared<std::atomic<bool>>(false);
  capture.started_at_ = std::make_shared<StartedAt>();
  capture.started_at_->instant = Clock::now();
  capture.outcome_ = std::make_shared<Outcome>();

  WriterContext ctx{
      {},           std::move(path), std::move(source), std::move(paused), capture.started_at_,
      capture.stop_};
  std::future<vx::Status> started = ctx.started.get_future();
  try {
    capture.thread_ = std::thread([ctx = std::move(ctx), outcome = capture.outcome_]() mutable {
      pthread_setname_np(pthread_self(), "vx-audio");
      vx::panic::prepare_thread();
      try {
        auto result = writer_thread(std::move(ctx));
        std::lock_guard lock(outcome->mutex);
        outcome->result = std::move(result);
      } catch (const std::exception& e) {
        vx::log::error(kLogTarget, "audio thread failed: {}", e.what());
      }
    });
  } catch (const std::system_error& e) {
    return vx::fail(vx::Error(e.what()).add_context("spawning audio thread"));
  }
  return PendingAudio{std::move(started), std::move(capture)};
}

vx::Result<AudioCapture> AudioCapture::wait_started(PendingAudio pending) {
  if (pending.started.wait_for(kStartTimeout) == std::future_status::ready) {
    std::optional<vx::Status> message;
    try {
      message = pending.started.get();
    } catch (const std::future_error&) {
      // The thread ended without reporting: treated as a start that never came.
    }
    if (message && *message) return std::move(pending.capture);
    if (message) {
      pending.capture.halt();
      return vx::fail(std::move(*message).error());
    }
  }
  pending.capture.stop_->store(true);
  pending.capture.thread_.detach();
  return vx::fail("audio device did not start in time");
}

AudioCapture& AudioCapture::operator=(AudioCapture&& other) noexcept {
  if (this != &other) {
    halt();
    path_ = std::move(other.path_);
    stop_ = std::move(other.stop_);
    started_at_ = std::move(other.started_at_);
    outcome_ = std::move(other.outcome_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

AudioCapture::~AudioCapture() {
  halt();
}

void AudioCapture::halt() {
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

void AudioCapture::set_started_at(std::chrono::steady_clock::time_point instant) {
  if (!started_at_) return;
  std::lock_guard lock(started_at_->mutex);
  started_at_->instant = instant;
}

vx::Result<AudioResult> AudioCapture::stop() {
  if (stop_) stop_->store(true);
  if (!thread_.joinable()) return vx::fail("audio already stopped");
  thread_.join();
  std::lock_guard lock(outcome_->mutex);
  if (!outcome_->result) return vx::fail("audio thread panicked");
  return std::exchange(outcome_->result, std::nullopt).value();
}

void AudioCapture::discard() {
  halt();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::vector<std::string> list_input_devices() {
  auto listed = [&]() -> vx::Result<std::vector<std::string>> {
    std::unique_ptr<Pulse> pulse = VX_TRY(Pulse::connect());
    Pulse::Locked lock(*pulse);
    const std::vector<SourceEntry> sources = VX_TRY(list_sources(*pulse));
    std::vector<std::string> names;
    for (const SourceEntry& s : sources)
      if (!s.monitor && !s.description.empty()) names.push_back(s.description);
    return names;
  }();
  if (!listed) {
    vx::log::warn(kLogTarget, "cannot list audio input devices: {}", listed.error().display());
    return {};
  }
  return std::move(*listed);
}

}  // namespace vx_capture::video::audio
