#include "app/open_ahead.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/panic.hpp"
#include "core/export/document.hpp"

namespace vantelorix::open_ahead {
namespace {

// What the file looked like when its decoding started; none when it could not be read.
using Stamp = std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>>;

Stamp stamp(const std::filesystem::path& path) {
  std::error_code time_error, size_error;
  const auto time = std::filesystem::last_write_time(path, time_error);
  const auto size = std::filesystem::file_size(path, size_error);
  if (time_error || size_error) return std::nullopt;
  return std::pair(time, size);
}

struct Pending {
  std::filesystem::path path;
  Stamp stamp;
  std::future<vx::Result<vx_core::Document>> document;
};

struct State {
  std::mutex mutex;
  std::vector<Pending> pending;
};

// Left to the end of the process: a decoding not taken is waited for by the future's destructor.
State& state() {
  static State s;
  return s;
}

// The decoding of `path`, forgotten; none when there is none, or, unless `wait`, while it runs.
std::optional<vx::Result<vx_core::Document>> take_if(const std::filesystem::path& path, bool wait) {
  State& s = state();
  std::future<vx::Result<vx_core::Document>> document;
  Stamp started;
  {
    std::lock_guard lock(s.mutex);
    const auto it = std::find_if(s.pending.begin(), s.pending.end(),
                                 [&](const Pending& p) { return p.path == path; });
    if (it == s.pending.end()) return std::nullopt;
    if (!wait && it->document.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return std::nullopt;
    document = std::move(it->document);
    started = it->stamp;
    s.pending.erase(it);
  }
  // A file written since is opened anew, as it is now.
  if (stamp(path) != started) return std::nullopt;
  return document.get();
}

}  // namespace

bool is_video(const std::filesystem::path& path) {
  std::string ext = path.filename().string();
  const std::size_t dot = ext.rfind('.');
  ext = dot == std::string::npos || dot == 0 || ext == ".." ? std::string() : ext.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "mp4" || ext == "mov";
}

void start(const std::vector<std::filesystem::path>& files) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const std::filesystem::path& path : files) {
    if (is_video(path)) continue;
    s.pending.push_back({path, stamp(path), std::async(std::launch::async, [path] {
                           vx::panic::prepare_thread();
                           return vx_core::export_::open_document(path);
                         })});
  }
}

std::optional<vx::Result<vx_core::Document>> take(const std::filesystem::path& path) {
  return take_if(path, true);
}

std::optional<vx::Result<vx_core::Document>> take_ready(const std::filesystem::path& path) {
  return take_if(path, false);
}

vx::Result<vx_core::Document> decode(const std::filesystem::path& path) {
  if (std::optional<vx::Result<vx_core::Document>> ahead = take(path)) return std::move(*ahead);
  return vx_core::export_::open_document(path);
}

}  // namespace vantelorix::open_ahead
