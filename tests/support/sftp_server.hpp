#pragma once
// An SFTP server on the loopback interface for upload tests: the system's sshd with a private
// configuration and a host key made for this test, on a free port, letting in only the user
// who runs the test, and only with a client key made for it. The client's home folder holds
// that key where curl looks for one and a known_hosts file that names the server's key, so the
// client checks the server it talks to. Ended with its process group when the object goes.

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/background.hpp"
#include "support/tools.hpp"

namespace vx_test {

// For the guard's life curl looks for its known_hosts file and its key only under `home`: the
// variables it searches are cleared but HOME, which names `home`.
class CurlHome {
 public:
  explicit CurlHome(const std::filesystem::path& home) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", home.c_str(), 1);
  }
  ~CurlHome() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  CurlHome(const CurlHome&) = delete;
  CurlHome& operator=(const CurlHome&) = delete;

 private:
  static constexpr const char* kNames[] = {"CURL_HOME", "XDG_CONFIG_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved_;
};

class SftpServer {
 public:
  static constexpr const char* kSshd = "/usr/sbin/sshd";

  // Starts the server; `error()` says why when it did not come up.
  SftpServer() {
    const std::filesystem::path home = dir_ / "home";
    std::filesystem::create_directories(home / ".ssh");
    if (!std::filesystem::exists(kSshd)) {
      error_ = "openssh-server is not installed";
      return;
    }
    if (!keygen("ed25519", dir_ / "host_key") || !keygen("ecdsa", home / ".ssh" / "id_rsa")) {
      error_ = "ssh-keygen could not make the keys";
      return;
    }
    std::filesystem::copy_file(home / ".ssh" / "id_rsa.pub", dir_ / "authorized_keys");
    // sshd started by root separates its privileges into this folder, which the system's own
    // service would make when it starts.
    if (::geteuid() == 0 && !std::filesystem::exists("/run/sshd")) {
      std::error_code ec;
      std::filesystem::create_directory("/run/sshd", ec);
      std::filesystem::permissions(
          "/run/sshd",
          std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
              std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
              std::filesystem::perms::others_exec,
          ec);
    }
    std::ofstream(dir_ / "sshd_config")
        << "ListenAddress 127.0.0.1\n"
        << "HostKey " << (dir_ / "host_key").string() << "\n"
        << "PidFile none\n"
        << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
        << "PubkeyAuthentication yes\n"
        << "PasswordAuthentication no\n"
        << "KbdInteractiveAuthentication no\n"
        << "PermitRootLogin prohibit-password\n"
        << "StrictModes no\n"
        << "UsePAM no\n"
        << "Subsystem sftp internal-sftp\n";
    const RunResult checked =
        run_tool(kSshd, {"-t", "-f", (dir_ / "sshd_config").string(), "-p", "22222"});
    if (checked.exit_code != 0) {
      error_ = "sshd refuses its configuration: " + checked.all();
      return;
    }
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const int port = free_port();
      if (port == 0) continue;
      process_.emplace(std::vector<std::string>{kSshd, "-D", "-f", (dir_ / "sshd_config").string(),
                                                "-p", std::to_string(port), "-E",
                                                (dir_ / "sshd.log").string()});
      if (listening(port)) {
        port_ = port;
      } else {
        process_.reset();
      }
    }
    if (port_ == 0) {
      error_ = "sshd did not start: " + read_text(dir_ / "sshd.log");
      return;
    }
    const std::string host_key = read_text(dir_ / "host_key.pub");
    write_known_hosts(host_key.substr(0, host_key.rfind(' ')));
  }

  int port() const { return port_; }
  const std::string& error() const { return error_; }
  // The client's home folder: its key and its known_hosts file.
  std::filesystem::path home() const { return dir_ / "home"; }
  // The user the server lets in: the one who runs the test.
  static std::string user() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "";
  }
  // "sftp://127.0.0.1:<port>" followed by the absolute `folder` and "/".
  std::string url(const std::filesystem::path& folder) const {
    return "sftp://127.0.0.1:" + std::to_string(port_) + folder.string() + "/";
  }
  // The client's known_hosts now names `key` ("<type> <base64>") for this server.
  void write_known_hosts(const std::string& key) const {
    std::ofstream(home() / ".ssh" / "known_hosts") << "[127.0.0.1]:" << port_ << " " << key << "\n";
  }
  // A key of the server's type that is not the server's.
  std::string other_key() const {
    if (!keygen("ed25519", dir_ / "other_key")) return "";
    const std::string key = read_text(dir_ / "other_key.pub");
    return key.substr(0, key.rfind(' '));
  }

 private:
  static bool keygen(const std::string& type, const std::filesystem::path& file) {
    return run_on_path("ssh-keygen", {"-q", "-t", type, "-m", "PEM", "-N", "", "-C", "vx-test",
                                      "-f", file.string()})
               .exit_code == 0;
  }
  // A port the system has just handed out for the loopback interface.
  static int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
    ::close(fd);
    return port;
  }
  // Whether the server accepts connections on `port` within a few seconds.
  bool listening(int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && process_->running()) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      const bool up =
          fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      if (fd >= 0) ::close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  ScratchDir dir_;
  std::optional<Background> process_;
  int port_ = 0;
  std::string error_;
};

}  // namespace vx_test
