#include "platform/gtk_loop.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/panic.hpp"

namespace vx_platform::gtk_loop {
namespace {

struct Loop {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<bool> started;  // set by the thread once gtk_init_check has answered
  std::thread::id thread;
};

Loop& loop() {
  static Loop l;
  return l;
}

struct Call {
  const std::function<void()>* fn;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

gboolean run_call(gpointer data) {
  Call* call = static_cast<Call*>(data);
  (*call->fn)();
  std::lock_guard lock(call->mutex);
  call->done = true;
  call->done_cv.notify_all();
  return G_SOURCE_REMOVE;
}

}  // namespace

void begin() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      vx::panic::prepare_thread();
      pthread_setname_np(pthread_self(), "vx-gtk");
      // Number text must never follow the user's locale.
      gtk_disable_setlocale();
      bool ok = gtk_init_check(nullptr, nullptr);
      GMainLoop* main_loop = ok ? g_main_loop_new(nullptr, FALSE) : nullptr;
      {
        std::lock_guard lock(loop().mutex);
        loop().started = ok;
        loop().thread = std::this_thread::get_id();
      }
      loop().ready.notify_all();
      if (main_loop) g_main_loop_run(main_loop);
    }).detach();
  });
}

vx::Result<void> start() {
  begin();
  std::unique_lock lock(loop().mutex);
  loop().ready.wait(lock, [] { return loop().started.has_value(); });
  if (!*loop().started) return vx::fail("GTK cannot open the display");
  return {};
}

void run_sync(const std::function<void()>& fn) {
  Call call{&fn, {}, {}, false};
  if (std::this_thread::get_id() == loop().thread) {
    fn();
    return;
  }
  // Queued as a source, so it always runs on the GTK thread (g_main_context_invoke would run
  // it right here while the loop has not yet taken the context).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_call, &call, nullptr);
  std::unique_lock lock(call.mutex);
  call.done_cv.wait(lock, [&] { return call.done; });
}

}  // namespace vx_platform::gtk_loop
