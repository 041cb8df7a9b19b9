#pragma once
// Local servers for the download tests: a small HTTP/1.1 server on a loopback port that answers
// from a handler (and can cut, stall or chunk its bodies), and an HTTPS file server run by the
// openssl tool with a certificate of the test.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vx_test {

struct HttpRequest {
  std::string method;
  std::string path;
  // The value of the User-Agent field, empty without one.
  std::string user_agent;
};

struct HttpReply {
  int status = 200;
  std::string body;
  // Extra header lines, without line ends.
  std::vector<std::string> headers;
  // A Content-Length of the body's size; without one (and unchunked) the body ends at the close.
  bool declare_length = true;
  bool chunked = false;
  // Sends this many bytes of the body, then closes the connection.
  std::optional<std::size_t> cut_after;
  // Sends this many bytes of the body, then sends nothing more until the client goes away.
  std::optional<std::size_t> stall_after;
  // Sends no head at all and waits until the client goes away.
  bool silent = false;
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string& path) const;
  // How many requests of the method for the path arrived so far.
  int count(const std::string& method, const std::string& path) const;

 private:
  void serve();
  void answer(int client);

  Handler handler_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

// `openssl s_server -WWW` serving the files of a folder over TLS on a loopback port, with a
// fresh self-signed certificate for 127.0.0.1 made in that folder.
class TlsFileServer {
 public:
  explicit TlsFileServer(const std::filesystem::path& folder);
  ~TlsFileServer();
  TlsFileServer(const TlsFileServer&) = delete;
  TlsFileServer& operator=(const TlsFileServer&) = delete;

  // False when the certificate or the server could not be made (no openssl tool).
  bool running() const { return port_ != 0; }
  // The certificate in PEM form, to be trusted as a root.
  const std::string& certificate() const { return certificate_; }
  std::string url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string certificate_;
};

}  // namespace vx_test
