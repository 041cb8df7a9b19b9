/*
 * Runs two loopback servers: an in-process HTTP one that answers from a callback, and an openssl
 * child process that speaks TLS. The HTTP constructor binds first and then starts one thread,
 * which accepts and answers clients one at a time. The destructor writes a byte to the wake pipe
 * to end whichever poll that thread is in; nobody reads the byte, so later polls see it too. The
 * request counts, written by the thread and read by callers, are guarded by the mutex.
 */
#include "ocr/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "support/tools.hpp"

extern char** environ;

namespace vx_test {
namespace {

// Every wait of the servers ends after this, so that a broken test cannot hang.
constexpr int kPatienceMs = 30'000;

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, a client that has already hung up would raise SIGPIPE and end the
    // whole test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Waits until the peer closes its end (or the wake pipe fires), discarding what it sends.
void wait_for_close(int fd, int wake) {
  char buf[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (std::chrono::steady_clock::now() < until) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // The short timeout lets the loop recheck its deadline. After EINTR both revents are still
    // zero, so the loop simply goes round again.
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port was left at zero, so the kernel picks a free one and getsockname reads it back. On
  // any failure port_ stays 0 and no thread starts.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  if (wake_[1] >= 0) {
    char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
  }
  // Join before closing: the thread still polls these descriptors, and a closed number could be
  // reused elsewhere.
  if (thread_.joinable()) thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string HttpServer::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

int HttpServer::count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(method + " " + path);
  return it == counts_.end() ? 0 : it->second;
}

void HttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before accepting, so shutdown wins over a client that is still queued.
    if (fds[1].revents != 0) return;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void HttpServer::answer(int client) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, kPatienceMs) <= 0 || fds[1].revents != 0) return;
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  HttpRequest parsed;
  // For "GET /a.bin HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from 4.
  std::size_t space = request.find(' ');
  std::size_t second = request.find(' ', space + 1);
  if (space == std::string::npos || second == std::string::npos) return;
  parsed.method = request.substr(0, space);
  parsed.path = request.substr(space + 1, second - space - 1);
  // The leading line end ties the match to the start of a header line. The blank line read above
  // guarantees that the value's own line end is found.
  constexpr std::string_view kAgentField = "\r\nUser-Agent: ";
  if (std::size_t at = request.find(kAgentField); at != std::string::npos) {
    at += kAgentField.size();
    parsed.user_agent = request.substr(at, request.find("\r\n", at) - at);
  }
  {
    // Counted before the handler runs, so a client that has seen a reply is already in the count.
    // The lock is released first, which lets a handler call count() without deadlock.
    std::lock_guard lock(mutex_);
    ++counts_[parsed.method + " " + parsed.path];
  }
  HttpReply reply = handler_(parsed);
  if (reply.silent) {
    wait_for_close(client, wake_[0]);
    return;
  }
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
  if (reply.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (reply.declare_length) {
    head += fmt::format("Content-Length: {}\r\n", reply.body.size());
  }
  for (const std::string& line : reply.headers) head += line + "\r\n";
  head += "Connection: close\r\n\r\n";
  send_all(client, head);
  if (parsed.method == "HEAD") return;

  std::string_view body = reply.body;
  // The smallest limit wins: a body of 100 with a cut at 40 and a stall at 70 sends 40 bytes, and
  // the connection is then still held open because a stall is set.
  std::size_t limit = std::min({body.size(), reply.cut_after.value_or(body.size()),
                                reply.stall_after.value_or(body.size())});
  if (reply.chunked) {
    constexpr std::size_t kChunk = 16'384;
    // Chunk sizes are written in hex: a limit of 40000 gives chunks of 4000, 4000 and 1c40.
    for (std::size_t at = 0; at < limit; at += kChunk) {
      std::string_view piece = body.substr(at, std::min(kChunk, limit - at));
      send_all(client, fmt::format("{:x}\r\n", piece.size()));
      send_all(client, piece);
      send_all(client, "\r\n");
    }
    // The closing zero chunk is left out of a shortened body, so the client can tell that it is
    // incomplete.
    if (limit == body.size()) send_all(client, "0\r\n\r\n");
  } else {
    send_all(client, body.substr(0, limit));
  }
  if (reply.stall_after) wait_for_close(client, wake_[0]);
}

TlsFileServer::TlsFileServer(const std::filesystem::path& folder) {
  const auto openssl = find_tool("openssl");
  if (!openssl) return;
  RunResult made = run_tool(
      *openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", (folder / "key.pem").string(), "-out", (folder / "cert.pem").string(),
                 "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (made.exit_code != 0) return;
  certificate_ = read_text(folder / "cert.pem");

  // Its output goes to a file: a pipe closed early would end it with SIGPIPE.
  const std::filesystem::path log = folder / "server.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both the relative certificate names and the files that -WWW serves are looked up in the
  // child's working directory.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{openssl->string(), "s_server", "-WWW", "-accept", "127.0.0.1:0",
                                "-cert",           "cert.pem", "-key", "key.pem"};
  // These pointers refer into the strings of args, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = ::posix_spawn(&pid_, openssl->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // A failed spawn leaves the pid unspecified; resetting it keeps the destructor from signalling
    // some other process.
    pid_ = -1;
    return;
  }
  // It prints "ACCEPT 127.0.0.1:<port>" once it listens.
  constexpr std::string_view kAccept = "ACCEPT 127.0.0.1:";
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (std::chrono::steady_clock::now() < until) {
    std::string printed = read_text(log);
    std::size_t at = printed.find(kAccept);
    // Waits for the line end too, since a half-written line could show 40 of port 40123.
    std::size_t end = at == std::string::npos ? at : printed.find('\n', at);
    if (end != std::string::npos) {
      const char* digits = printed.data() + at + kAccept.size();
      std::from_chars(digits, printed.data() + end, port_);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TlsFileServer::~TlsFileServer() {
  // To kill(), 0 and -1 mean whole groups of processes, so they must not get there.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Reaps the child so that no zombie is left, retrying when a signal interrupts the wait.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string TlsFileServer::url(const std::string& path) const {
  return fmt::format("https://127.0.0.1:{}{}", port_, path);
}

}  // namespace vx_test
