// The desktop's colour scheme read over a private session bus, which starts no services, from
// a stand-in portal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/color_scheme.hpp"
#include "platform/dbus_session.hpp"
#include "support/tools.hpp"

namespace {

using vx_platform::color_scheme::Scheme;
using vx_platform::color_scheme::system_scheme;

// A child process with its standard output on a pipe, stopped on destruction.
class Child {
 public:
  // argv[0] must be a full path, since execv does not search PATH. If the pipe cannot be made,
  // both members stay -1 and the destructor does nothing.
  explicit Child(const std::vector<std::string>& argv) {
    int fds[2];
    // Close-on-exec keeps these descriptors out of programs started later; the copy that dup2 puts
    // on standard output does not carry the flag and survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    // In the child, a failed exec leaves through _exit, so no test code or destructor runs twice.
    // The parent then sees the pipe end.
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now; were it open, read would not report end
    // of file after the child's death.
    out_ = fds[0];
  }
  ~Child() {
    // The guard matters: kill with -1 would signal every process the user may signal. Waiting
    // afterwards reaps the child, so it is gone when the destructor returns.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // A copy would signal the same process and close the same descriptor a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Reads until `word` appears on the child's output, it ends or ten seconds pass; empty when
  // the word came, else what the child said.
  std::string wait_for(const std::string& word) {
    // One deadline covers all reads, so a child that keeps printing other text cannot extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen;
    while (seen.find(word) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      // The time left is tested before poll because a negative timeout would make poll wait
      // without limit.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return "no \"" + word + "\" within ten seconds, only: " + seen;
      char buf[256];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return "ended before \"" + word + "\", after: " + seen;
      // Output is gathered before searching, so a word split over two reads is still found.
      seen.append(buf, static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Answers Read("org.freedesktop.appearance", "color-scheme") with the value given, wrapped in
// one variant or, as older portals do, in two.
constexpr const char* kPortal = R"(
import sys
from gi.repository import Gio, GLib
value, wraps = int(sys.argv[1]), int(sys.argv[2])
xml = ('<node><interface name="org.freedesktop.portal.Settings"><method name="Read">'
       '<arg type="s" direction="in"/><arg type="s" direction="in"/>'
       '<arg type="v" direction="out"/></method></interface></node>')
def call(conn, sender, path, iface, method, params, invocation):
    ns, key = params.unpack()
    if (ns, key) != ('org.freedesktop.appearance', 'color-scheme'):
        invocation.return_dbus_error('org.freedesktop.portal.Error.NotFound', 'unknown')
        return
    v = GLib.Variant('u', value)
    if wraps == 2:
        v = GLib.Variant('v', v)
    invocation.return_value(GLib.Variant('(v)', (v,)))
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object('/org/freedesktop/portal/desktop',
                    Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0], call, None, None)
Gio.bus_own_name_on_connection(bus, 'org.freedesktop.portal.Desktop', 0,
                               lambda *a: print('ready', flush=True), None)
GLib.MainLoop().run()
)";

// The tests change the bus address for the whole process, so the fixture saves it and puts it
// back. An empty saved_ means the variable was not set, and then it is removed again.
class ColorScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = a;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  std::optional<std::string> saved_;
  vx_test::ScratchDir dir_;
};

TEST_F(ColorScheme, NoBusMeansNoPreference) {
  // Nothing listens at this path, so the connection fails; that has to come out as no preference.
  const std::string address = "unix:path=" + (dir_ / "missing").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  EXPECT_EQ(system_scheme(), std::nullopt);
}

TEST_F(ColorScheme, PortalAnswers) {
  const auto daemon_path = vx_test::find_tool("dbus-daemon");
  if (!daemon_path || !std::filesystem::exists("/usr/bin/python3")) {
    GTEST_SKIP() << "needs dbus-daemon and python3-gi";
  }
  const std::string socket = (dir_ / "bus").string();
  vx_test::dbus::write_bus_config(dir_ / "bus.conf");
  // With --nofork the daemon stays the process that Child started and can stop. Printing its
  // address on descriptor 1 gives wait_for something to read.
  Child daemon({daemon_path->string(), "--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                "--nopidfile", "--address=unix:path=" + socket, "--print-address=1"});
  // The address is printed once the daemon has its socket, so connecting after this does not race
  // its start.
  ASSERT_EQ(daemon.wait_for("unix:"), "");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);

  // Nobody owns the portal's name.
  EXPECT_EQ(system_scheme(), std::nullopt);

  // Values are strings because they travel as script arguments. 1 is dark and 2 light, under one
  // wrapper or two; 0 and the unknown 7 give no preference.
  const struct {
    const char* value;
    const char* wraps;
    std::optional<Scheme> want;
  } cases[] = {{"1", "1", Scheme::dark},
               {"2", "1", Scheme::light},
               {"2", "2", Scheme::light},
               {"0", "1", std::nullopt},
               {"7", "2", std::nullopt}};
  for (const auto& c : cases) {
    // Lives for one case only: its destructor ends the process before the next portal asks for the
    // same bus name.
    Child portal({"/usr/bin/python3", "-c", kPortal, c.value, c.wraps});
    ASSERT_EQ(portal.wait_for("ready"), "") << "the stand-in portal did not start";
    EXPECT_EQ(system_scheme(), c.want) << c.value << " in " << c.wraps << " variant(s)";
  }
}

}  // namespace
