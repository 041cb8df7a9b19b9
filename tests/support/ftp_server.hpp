#pragma once
// An FTP server on the loopback interface for upload tests: Debian's pyftpdlib under the
// system's Python, serving a folder for one user (and anonymous visitors when asked) on a
// free port, ended with its process group when the object goes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/background.hpp"
#include "support/tools.hpp"

namespace vx_test {

class FtpServer {
 public:
  static constexpr const char* kPython = "/usr/bin/python3";

  // Whether pyftpdlib can be imported by the system's Python.
  static bool available() { return run_tool(kPython, {"-c", "import pyftpdlib"}).exit_code == 0; }

  // Serves `root` (which must exist) for `user` with `password`; anonymous visitors may write
  // too when `anonymous` is set. `port()` is 0 when the server did not come up.
  FtpServer(const std::filesystem::path& root, const std::string& user, const std::string& password,
            bool anonymous = false) {
    const std::filesystem::path port_file = dir_ / "port";
    process_.emplace(std::vector<std::string>{kPython, "-c", kScript, root.string(),
                                              port_file.string(), user, password,
                                              anonymous ? "1" : "0"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(port_file) && process_->running() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::filesystem::exists(port_file)) port_ = std::stoi(read_text(port_file));
  }

  int port() const { return port_; }
  // "ftp://127.0.0.1:<port>/".
  std::string url() const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  static constexpr const char* kScript = R"(
import os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, port_file, user, password, anonymous = sys.argv[1:6]
users = DummyAuthorizer()
users.add_user(user, password, root, perm="elradfmw")
if anonymous == "1":
    users.add_anonymous(root, perm="elradfmw")
FTPHandler.authorizer = users
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)";

  ScratchDir dir_;
  std::optional<Background> process_;
  int port_ = 0;
};

}  // namespace vx_test
