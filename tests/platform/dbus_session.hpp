#pragma once
// Test support for D-Bus cases: a private session bus for the test process, which starts no
// services, and small fake services on connections of their own, each served by its own
// main-loop thread.

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/tools.hpp"

namespace vx_test::dbus {

// A session bus that starts no services: with the system's session configuration a call to a
// name that no stand-in owns yet would start the machine's own service (a real portal or file
// manager), which then answers in the stand-in's place or keeps the name from it.
inline constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Writes kBusConfig as `file`, for dbus-daemon's --config-file.
inline void write_bus_config(const std::filesystem::path& file) {
  std::ofstream out(file);
  out << kBusConfig;
  if (!out.flush()) throw std::runtime_error("writing " + file.string());
}

// A dbus-daemon of kBusConfig for this process, its address in DBUS_SESSION_BUS_ADDRESS. GLib
// keeps one session connection per process, so the bus lives as long as the process.
inline const std::string& private_session_bus() {
  static const std::string address = [] {
    // The daemon has read its configuration once it prints its address; the folder can go then.
    const vx_test::ScratchDir dir;
    const std::string config = "--config-file=" + (dir / "bus.conf").string();
    write_bus_config(dir / "bus.conf");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The daemon gets its end of the pipe as descriptor 100 and ends with this process (the
    // kernel tells it), never before: GLib's session connection would end the process then.
    const std::string print = "--print-address=100";
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(fds[1], 100);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile",
               print.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      char buf[256];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (text.find('\n') == std::string::npos)
      throw std::runtime_error("dbus-daemon gave no address within ten seconds, only: " + text);
    text.resize(text.find('\n'));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
    return text;
  }();
  return address;
}

// One object with one interface on a connection of its own, optionally owning a bus name.
// Method calls and property reads are answered by the handlers on the service's thread.
class FakeService {
 public:
  // Returns the reply tuple (or null for an empty reply) of a method call.
  using MethodFn = std::function<GVariant*(const std::string& sender, const std::string& method,
                                           GVariant* parameters)>;
  using PropertyFn = std::function<GVariant*(const std::string& property)>;

  FakeService(const std::string& xml, const std::string& path, const std::string& name,
              MethodFn on_method, PropertyFn on_property = {})
      : on_method_(std::move(on_method)), on_property_(std::move(on_property)) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        private_session_bus().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) throw std::runtime_error(error->message);
    node_ = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
    if (node_ == nullptr) throw std::runtime_error(error->message);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    thread_ = std::thread([&, path] {
      g_main_context_push_thread_default(context_);
      static const GDBusInterfaceVTable vtable = {
          &FakeService::method_call, &FakeService::get_property, nullptr, {}};
      registration_ = g_dbus_connection_register_object(
          connection_, path.c_str(), node_->interfaces[0], &vtable, this, nullptr, nullptr);
      {
        std::lock_guard lock(m);
        ready = true;
      }
      cv.notify_all();
      g_main_loop_run(loop_);
      g_dbus_connection_unregister_object(connection_, registration_);
      g_main_context_pop_thread_default(context_);
    });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return ready; });
    }
    if (!name.empty()) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, &error);
      if (reply == nullptr) throw std::runtime_error(error->message);
      g_variant_unref(reply);
    }
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;
  ~FakeService() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_dbus_node_info_unref(node_);
  }

  GDBusConnection* connection() const { return connection_; }

 private:
  static void method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FakeService*>(self);
    GVariant* reply = service->on_method_(sender, method, parameters);
    g_dbus_method_invocation_return_value(invocation, reply);
  }
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError**, gpointer self) {
    auto* service = static_cast<FakeService*>(self);
    return service->on_property_ ? service->on_property_(property) : nullptr;
  }

  MethodFn on_method_;
  PropertyFn on_property_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  unsigned registration_ = 0;
  std::thread thread_;
};

}  // namespace vx_test::dbus
