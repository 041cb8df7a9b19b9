#pragma once
// Downloading the recognition models: an HTTPS agent over libcurl, the size estimates, the
// download of each missing model through a temporary file in the model folder (size limits,
// progress, cancellation, one retry on transient errors, the load test and the final rename),
// and the removal of stale temporary files.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vx_ocr::models {

inline constexpr std::string_view kUserAgent = "Vantelorix/1.0.0 (vx-ocr)";
// A model may be neither larger nor smaller than these.
inline constexpr std::uint64_t kMaxModelBytes = 536'870'912;
inline constexpr std::uint64_t kMinModelBytes = 65'536;

// Which root certificates verify the server: the system's trust store, or the set built into
// the program (the system bundle at build time), for systems whose store is broken.
enum class TrustRoots : std::uint8_t { Platform = 0, BuiltIn = 1 };

struct AgentOptions {
  // Connecting, the TLS handshake included.
  std::chrono::milliseconds connect_timeout{30'000};
  // From the sent request to the end of the response headers.
  std::chrono::milliseconds header_timeout{60'000};
  // Between two pieces of the body: a server that stops sending ends the download.
  std::chrono::milliseconds stall_timeout{60'000};
  // PEM certificates that replace the built-in set for TrustRoots::BuiltIn; empty: the built-in
  // set.
  std::string built_in_roots;
  // Lets requests start with plain http towards a numeric loopback address (local test
  // servers); off, every request is https. Redirects lead to https either way.
  bool allow_loopback_http = false;
};

namespace detail {
class Transfer;
struct EasyDeleter {
  void operator()(void* easy) const;
};
}  // namespace detail

// A reusable HTTPS client: one libcurl handle, whose connection cache outlives each request.
// Requests and redirects are https only (see AgentOptions::allow_loopback_http). Use it on one
// thread at a time.
class HttpAgent {
 private:
  friend HttpAgent http_agent(TrustRoots roots, AgentOptions options);
  friend class detail::Transfer;
  HttpAgent(TrustRoots roots, AgentOptions options, void* easy)
      : roots_(roots), options_(std::move(options)), easy_(easy) {}

  TrustRoots roots_;
  AgentOptions options_;
  std::unique_ptr<void, detail::EasyDeleter> easy_;
};

// An agent with certificate and host-name verification on, the given roots and time-outs, and
// the user agent kUserAgent. When libcurl cannot make a handle, every request of the agent
// fails.
HttpAgent http_agent(TrustRoots roots, AgentOptions options = {});

// The sizes the application expects of the two models, for the progress total until the
// server says more.
inline constexpr std::uint64_t kDetectionDownloadSize = 2'500'000;
inline constexpr std::uint64_t kRecognitionDownloadSize = 9'700'000;

// One model to fetch.
struct ModelDownload {
  std::string url;
  std::string file_name;   // in the model folder, "text-detection.onnx" or "text-recognition.onnx"
  std::uint64_t size = 0;  // expected bytes, for the progress total until the server says more
  std::string sha256;      // the SHA-256 the file must have, 64 lower-case hex digits
};

// Called on the downloading thread with the bytes done and the bytes expected in all; the
// total is never less than done.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// For each download in order, the size its HEAD response declares, or its built-in size when the
// request fails or declares none (or 0).
std::vector<std::uint64_t> content_length(HttpAgent& agent,
                                          std::span<const ModelDownload> downloads);

// Downloads every listed model that the folder does not hold yet, each through a temporary file
// "<stem>.part-<pid>-<n>.<ext>" that is created anew beside the target, loaded as a model,
// checked against its pinned SHA-256 and only then renamed over the target. A transient network
// error is retried once at once; a file that differs from its pin is not. A list with an entry
// whose pin is not 64 lower-case hex digits is refused before any request. The folder must
// belong to this user and must not be writable by every user. `cancel` (may be null) is checked
// between pieces of the body and while waiting; `max_bytes` bounds each model.
vx::Status download_models(HttpAgent& agent, const std::filesystem::path& folder,
                           std::span<const ModelDownload> downloads,
                           const std::atomic<bool>* cancel, const ProgressFn& progress,
                           std::uint64_t max_bytes = kMaxModelBytes);

// Removes the temporary files of downloads in the folder that are more than an hour old (those
// of crashed processes); younger ones may belong to a download running elsewhere. Only regular
// files with the exact temporary-name pattern are touched; every error is ignored.
void cleanup_partial(const std::filesystem::path& folder);

// The base address of the model files: $VANTELORIX_OCR_MODEL_ENDPOINT when it is set and not
// empty (tests point it at a local server), else the address chosen at build time
// (VX_OCR_MODEL_ENDPOINT).
std::string model_endpoint();
// The address of one model file: the endpoint followed by the file name.
std::string model_url(std::string_view file_name);

// What the application downloads: both models at model_url(name), with their expected sizes
// and the SHA-256 of the bundled models built in.
std::vector<ModelDownload> default_downloads();

// Whether an error's full text marks it as transient, worth one more attempt: it holds, in any
// case of ASCII letters, "timeout", "timed out", "reset", "broken pipe", "truncated",
// "connection" or "eof".
bool is_transient(std::string_view text);

// The value of a content-length header as a size estimate: an optional "+" and decimal digits
// that fit 64 bits, not 0; anything else gives nothing.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// What the download reads of one response head, fed the raw header lines as the client hands
// them over: a status line starts a new head (after a redirect or an interim response), the
// empty line completes it.
class ResponseHead {
 public:
  void feed(std::string_view line);
  // The status code of the last status line; 0 before one or when it is malformed.
  int status() const { return status_; }
  // The first content-length field of this head, white space around it removed.
  const std::optional<std::string>& content_length() const { return content_length_; }
  bool complete() const { return complete_; }

 private:
  int status_ = 0;
  std::optional<std::string> content_length_;
  bool complete_ = false;
};

}  // namespace vx_ocr::models
