#include "ocr/models/download.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "base/fd.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "ocr/models.hpp"
#include "ocr/models/built_in.hpp"
#include "ocr/models/built_in_pins.hpp"
#include "ocr/models/checksum.hpp"
#include "ocr/models/folder.hpp"

namespace vx_ocr::models {
namespace {

constexpr std::string_view kTarget = "vx_ocr::models";
constexpr long kMaxRedirects = 10;
constexpr std::int64_t kStaleSeconds = 3600;
constexpr const char* kEndpointVariable = "VANTELORIX_OCR_MODEL_ENDPOINT";

// Words of an error's text that mark it as transient, worth one more attempt.
constexpr std::string_view kTransientWords[] = {"timeout",   "timed out",  "reset", "broken pipe",
                                                "truncated", "connection", "eof"};

using Clock = std::chrono::steady_clock;

CURLcode global_init() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load();
}

void report(const ProgressFn& progress, std::uint64_t done, std::uint64_t total) {
  if (progress) progress(done, std::max(total, done));
}

vx::Error errno_error(int err) {
  return vx::Error(vx::errno_text(err));
}

// libcurl's text of a failed transfer: its message for the code and what the error buffer adds.
// An early end of the body and a response that never came are worded by libcurl without any of
// the transient words, so they are said in words that have them.
vx::Error curl_error(CURLcode code, std::string_view buffer) {
  while (!buffer.empty() && (buffer.back() == '\n' || buffer.back() == '\r')) {
    buffer.remove_suffix(1);
  }
  std::string text = curl_easy_strerror(code);
  if (!buffer.empty() && buffer != text) text = fmt::format("{}: {}", text, buffer);
  if (code == CURLE_PARTIAL_FILE) return vx::Error("truncated response: " + text);
  if (code == CURLE_GOT_NOTHING) return vx::Error("connection closed without a response: " + text);
  return vx::Error(std::move(text));
}

bool is_loopback_host(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The protocols a request may start with: https, and plain http, when the agent allows it, only
// towards a numeric loopback address, where the traffic never leaves the machine.
const char* protocols_for(const std::string& url, bool allow_loopback_http) {
  if (!allow_loopback_http) return "https";
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return "https";
  }
  char* scheme = nullptr;
  char* host = nullptr;
  bool loopback_http = false;
  if (curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    loopback_http = std::string_view(scheme) == "http" && is_loopback_host(host);
  }
  curl_free(scheme);
  curl_free(host);
  return loopback_http ? "http,https" : "https";
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Loads the file as load_model does and gives the loader's own text on failure: load_model puts
// "failed to load OCR model <path>: " before it, which the download words its own way.
vx::Status load_test(const std::filesystem::path& path) {
  auto model = load_model(path);
  if (model) return {};
  std::string text = model.error().message();
  const std::string prefix = fmt::format("failed to load OCR model {}: ", path.string());
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return vx::fail(std::move(text));
}

}  // namespace

void detail::EasyDeleter::operator()(void* easy) const {
  curl_easy_cleanup(static_cast<CURL*>(easy));
}

HttpAgent http_agent(TrustRoots roots, AgentOptions options) {
  void* easy = global_init() == CURLE_OK ? curl_easy_init() : nullptr;
  return HttpAgent(roots, std::move(options), easy);
}

namespace detail {

// One request on an agent's handle. libcurl pushes the response through callbacks, so the steps
// that take the response apart run inside them: the end of the final head starts the body
// (`on_body`), each piece of the body goes to `on_data`, and the progress callback enforces the
// time-outs libcurl lacks and the cancel flag. The first error of a step ends the transfer.
class Transfer {
 public:
  Transfer(HttpAgent& agent, const std::atomic<bool>* cancel) : agent_(agent), cancel_(cancel) {}

  std::function<vx::Status()> on_body;
  std::function<vx::Status(std::string_view)> on_data;

  // A GET, or a HEAD with `head_only`. A body that ends before its declared length is no error
  // here: the caller compares the length it received.
  vx::Status run(const std::string& url, bool head_only) {
    CURL* easy = static_cast<CURL*>(agent_.easy_.get());
    if (!easy) return vx::fail("cannot start the HTTP client");
    curl_easy_reset(easy);
    error_buffer_[0] = '\0';
    if (CURLcode set = configure(easy, url, head_only); set != CURLE_OK) {
      return vx::fail("cannot set up the HTTP request: {}", curl_easy_strerror(set));
    }
    CURLcode code = curl_easy_perform(easy);
    if (error_) return vx::fail(std::move(*error_));
    if (code == CURLE_PARTIAL_FILE && started_ && declared_length()) return {};
    if (code != CURLE_OK) return vx::fail(curl_error(code, error_buffer_.data()));
    if (!started_) return vx::fail("unexpected HTTP status {}", head_.status());
    return {};
  }

  const ResponseHead& head() const { return head_; }

  // The body length the final response declares, as libcurl understood it.
  std::optional<std::uint64_t> declared_length() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(static_cast<CURL*>(agent_.easy_.get()),
                          CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
  }

 private:
  CURLcode configure(CURL* easy, const std::string& url, bool head_only) {
    const AgentOptions& o = agent_.options_;
    CURLcode result = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (result == CURLE_OK) result = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_ERRORBUFFER, error_buffer_.data());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, kUserAgent.data());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    set(CURLOPT_PROTOCOLS_STR, protocols_for(url, o.allow_loopback_http));
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
    set(CURLOPT_XFERINFODATA, this);
    if (head_only) set(CURLOPT_NOBODY, 1L);
    if (agent_.roots_ == TrustRoots::BuiltIn) {
      const std::string& custom = o.built_in_roots;
      // libcurl only reads the blob; its field is not const.
      roots_.data = custom.empty()
                        ? static_cast<void*>(const_cast<unsigned char*>(built_in::kRoots))
                        : static_cast<void*>(const_cast<char*>(custom.data()));
      roots_.len = custom.empty() ? built_in::kRootsSize : custom.size();
      roots_.flags = CURL_BLOB_NOCOPY;
      // Only the built-in set: no bundle file and no folder of the system's store besides it.
      set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
      set(CURLOPT_CAINFO_BLOB, &roots_);
    }
    return result;
  }

  // Keeps the first error: the one that ended the transfer.
  void fail_with(vx::Error error) {
    if (!error_) error_ = std::move(error);
  }

  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // Trailers after a chunked body are no new head.
    if (self.started_) return n;
    self.head_.feed({data, n});
    if (!self.head_.complete()) return n;
    int status = self.head_.status();
    if (status < 200 || status >= 300) {
      // An interim response or a redirect that libcurl follows: the next head may take as long.
      self.waiting_since_ = Clock::now();
      return n;
    }
    self.started_ = true;
    self.last_data_ = Clock::now();
    if (self.on_body) {
      if (vx::Status s = self.on_body(); !s) {
        self.fail_with(std::move(s).error());
        return 0;
      }
    }
    return n;
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (!self.started_) {
      self.fail_with(vx::Error(fmt::format("unexpected HTTP status {}", self.head_.status())));
      return 0;
    }
    self.last_data_ = Clock::now();
    if (n > 0 && self.on_data) {
      if (vx::Status s = self.on_data({data, n}); !s) {
        self.fail_with(std::move(s).error());
        return 0;
      }
    }
    return n;
  }

  static int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& self = *static_cast<Transfer*>(user);
    if (cancelled(self.cancel_)) {
      self.fail_with(vx::Error("download cancelled"));
      return 1;
    }
    const AgentOptions& o = self.agent_.options_;
    Clock::time_point now = Clock::now();
    if (!self.started_) {
      if (!self.waiting_since_) {
        // The wait for the head starts once the connection is up and the request is out.
        curl_off_t pretransfer = 0;
        if (curl_easy_getinfo(static_cast<CURL*>(self.agent_.easy_.get()),
                              CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK &&
            pretransfer > 0) {
          self.waiting_since_ = now;
        }
      } else if (now - *self.waiting_since_ > o.header_timeout) {
        self.fail_with(vx::Error(fmt::format("timed out waiting for the response headers ({} ms)",
                                             o.header_timeout.count())));
        return 1;
      }
    } else if (now - self.last_data_ > o.stall_timeout) {
      self.fail_with(vx::Error(fmt::format("timed out reading the response body: no data for {} ms",
                                           o.stall_timeout.count())));
      return 1;
    }
    return 0;
  }

  HttpAgent& agent_;
  const std::atomic<bool>* cancel_;
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};
  curl_blob roots_{};
  ResponseHead head_;
  bool started_ = false;
  std::optional<vx::Error> error_;
  std::optional<Clock::time_point> waiting_since_;
  Clock::time_point last_data_;
};

}  // namespace detail

namespace {

std::vector<std::uint64_t> estimates(HttpAgent& agent, std::span<const ModelDownload> downloads,
                                     const std::atomic<bool>* cancel) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(downloads.size());
  for (const ModelDownload& download : downloads) {
    detail::Transfer transfer(agent, cancel);
    vx::Status sent = transfer.run(download.url, true);
    std::optional<std::uint64_t> declared;
    if (!sent) {
      vx::log::debug(kTarget, "no size of {}: {}", download.url, sent.error());
    } else if (transfer.head().content_length()) {
      declared = parse_content_length(*transfer.head().content_length());
    }
    sizes.push_back(declared.value_or(download.size));
  }
  return sizes;
}

// The bytes done and expected over all models of one call.
struct Totals {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// One attempt at one model: the GET, the temporary file, the checks and the rename. A download
// that arrived whole but is not the pinned model sets `definitive`: another attempt would only
// fetch the same wrong file.
vx::Status attempt(HttpAgent& agent, const ModelFolder& folder, const ModelDownload& download,
                   std::uint64_t& estimate, Totals& totals, const std::atomic<bool>* cancel,
                   const ProgressFn& progress, std::uint64_t max_bytes, bool& definitive) {
  std::optional<TemporaryFile> file;
  std::uint64_t written = 0;
  std::optional<std::uint64_t> declared;

  detail::Transfer transfer(agent, cancel);
  transfer.on_body = [&]() -> vx::Status {
    declared = transfer.declared_length();
    if (declared) {
      if (*declared > max_bytes) return vx::fail("refusing to download a {}-byte model", *declared);
      totals.total =
          saturating_add(*declared, totals.total >= estimate ? totals.total - estimate : 0);
      estimate = *declared;
    }
    file.emplace(VX_TRY(TemporaryFile::create(folder, download.file_name)));
    report(progress, totals.done, totals.total);
    return {};
  };
  transfer.on_data = [&](std::string_view piece) -> vx::Status {
    if (cancelled(cancel)) return vx::fail("download cancelled");
    if (piece.size() > max_bytes - written) {
      return vx::fail("response body is larger than the limit of {} bytes", max_bytes);
    }
    if (int err = vx::write_all(file->fd(), piece.data(), piece.size()); err != 0) {
      return vx::fail(errno_error(err).add_context("writing " + file->path().string()));
    }
    written += piece.size();
    report(progress, totals.done + written, totals.total);
    return {};
  };

  VX_TRY_VOID(transfer.run(download.url, false));
  VX_TRY_VOID(file->close_flushed());
  if (declared && written != *declared) {
    return vx::fail("truncated download: got {} of {} bytes", written, *declared);
  }
  std::uint64_t size = declared.value_or(written);
  if (size < kMinModelBytes) {
    return vx::fail("downloaded file is too small ({} bytes) to be a model", size);
  }
  if (vx::Status loaded = load_test(file->path()); !loaded) {
    return vx::fail("downloaded model is invalid: {}", loaded.error().display());
  }
  // What is checked is the file that the rename puts in place.
  std::string digest = VX_TRY(sha256_file(file->path()));
  if (digest != download.sha256) {
    definitive = true;
    return vx::fail("downloaded model {} does not match its pinned checksum: expected {}, got {}",
                    download.file_name, download.sha256, digest);
  }
  VX_TRY_VOID(file->move_into_place(download.file_name));
  totals.done += written;
  return {};
}

}  // namespace

std::vector<std::uint64_t> content_length(HttpAgent& agent,
                                          std::span<const ModelDownload> downloads) {
  return estimates(agent, downloads, nullptr);
}

vx::Status download_models(HttpAgent& agent, const std::filesystem::path& folder,
                           std::span<const ModelDownload> downloads,
                           const std::atomic<bool>* cancel, const ProgressFn& progress,
                           std::uint64_t max_bytes) {
  for (const ModelDownload& download : downloads) {
    if (!is_sha256_hex(download.sha256)) {
      return vx::fail("refusing to download {} without a pinned SHA-256 checksum",
                      download.file_name);
    }
  }
  std::vector<ModelDownload> missing;
  for (const ModelDownload& download : downloads) {
    if (!find_model(folder, download.file_name)) missing.push_back(download);
  }
  std::optional<ModelFolder> opened;
  if (!missing.empty()) opened = VX_TRY(open_folder(folder));

  std::vector<std::uint64_t> sizes = estimates(agent, missing, cancel);
  Totals totals;
  for (std::uint64_t size : sizes) totals.total = saturating_add(totals.total, size);
  report(progress, 0, totals.total);

  for (std::size_t i = 0; i < missing.size(); ++i) {
    const ModelDownload& download = missing[i];
    for (bool retried = false;; retried = true) {
      bool definitive = false;
      vx::Status done = attempt(agent, *opened, download, sizes[i], totals, cancel, progress,
                                max_bytes, definitive);
      if (done) break;
      vx::Error error = std::move(done).error();
      std::string text = error.display();
      if (retried || definitive || cancelled(cancel) || !is_transient(text)) {
        return vx::fail(std::move(error).add_context("downloading " + download.url));
      }
      vx::log::warn(kTarget, "retrying {} after error: {}", download.url, text);
    }
  }
  report(progress, totals.done, totals.total);
  return {};
}

void cleanup_partial(const std::filesystem::path& folder) {
  vx::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (const std::string& name : vx::fs::entry_names(fd.get())) {
    if (!vx::utf8::valid(name) || !is_partial_name(name)) continue;
    struct stat st {};
    if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    // Strictly more than an hour ago; a time in the future is no age.
    std::int64_t seconds = now.tv_sec - st.st_mtim.tv_sec;
    bool stale =
        seconds > kStaleSeconds || (seconds == kStaleSeconds && now.tv_nsec > st.st_mtim.tv_nsec);
    if (stale) ::unlinkat(fd.get(), name.c_str(), 0);
  }
}

std::string model_endpoint() {
  const char* value = std::getenv(kEndpointVariable);
  if (value && *value) return value;
  return built_in::kEndpoint;
}

std::string model_url(std::string_view file_name) {
  return model_endpoint() + std::string(file_name);
}

std::vector<ModelDownload> default_downloads() {
  return {{model_url(kDetectionModel), std::string(kDetectionModel), kDetectionDownloadSize,
           std::string(built_in::kDetectionSha256)},
          {model_url(kRecognitionModel), std::string(kRecognitionModel), kRecognitionDownloadSize,
           std::string(built_in::kRecognitionSha256)}};
}

bool is_transient(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::ranges::any_of(kTransientWords, [&](std::string_view word) {
    return lower.find(word) != std::string::npos;
  });
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (!all_digits(value)) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc{} || end != value.data() + value.size() || n == 0) return std::nullopt;
  return n;
}

void ResponseHead::feed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    *this = ResponseHead();
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    std::string_view code = line.substr(space + 1, 3);
    std::string_view after = line.substr(std::min(line.size(), space + 4));
    // Three digits, the first not 0.
    if (code.size() == 3 && all_digits(code) && code[0] != '0' &&
        (after.empty() || after.front() == ' ')) {
      status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    }
    return;
  }
  if (complete_) return;
  if (line.empty()) {
    complete_ = true;
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || content_length_) return;
  constexpr std::string_view kName = "content-length";
  std::string_view name = line.substr(0, colon);
  if (name.size() != kName.size() || !std::ranges::equal(name, kName, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
      })) {
    return;
  }
  std::string_view value = line.substr(colon + 1);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  content_length_ = std::string(value);
}

}  // namespace vx_ocr::models
