#pragma once
// The thumbnail textures of library items, shared by the grid, the details pane and the
// sidebar. A thumbnail file is read and decoded on the cache's own loader thread, never on the
// UI thread; the UI thread only uploads a decoded image as a texture when it polls. Each id is
// read once until it is forgotten: a file that is missing or cannot be decoded stays marked as
// failed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <imgui.h>

#include "app/library/loader.hpp"
#include "app/services.hpp"
#include "core/image.hpp"

namespace vantelorix::library_view {

struct Thumbnail {
  std::unique_ptr<services::Texture> texture;
  ImVec2 size;  // pixels
};

class ThumbnailCache {
 public:
  // `wake` is called from the loader thread when a decode is done, so the UI polls it.
  explicit ThumbnailCache(std::function<void()> wake = {});
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  // The texture of the id; none while it loads, after a failure, or before it was asked for.
  const Thumbnail* find(std::string_view id) const;
  // Whether the id needs no read: loaded, loading or failed, and not forgotten since.
  bool known(std::string_view id) const;
  bool failed(std::string_view id) const;

  // Queues the file for the loader unless the id has an entry already. Whether it was queued.
  bool request(std::string_view id, std::filesystem::path file);
  // The id's file changed (an autosave rewrote it): the next request reads it again. The old
  // texture stays shown until the new one arrives; a read under way for the id is dropped.
  void forget(std::string_view id);
  // Uploads the images decoded since the last poll (UI thread). How many entries settled.
  std::size_t poll(services::Textures& textures);
  // Ids asked for whose entry has not settled yet.
  std::size_t loading() const { return loading_; }

 private:
  struct Entry {
    std::optional<Thumbnail> thumbnail;
    bool failed = false;
    bool loading = false;
    bool stale = false;      // forgotten: read again on the next request
    std::uint64_t read = 0;  // which read the entry waits for
  };
  struct Job {
    std::string id;
    std::uint64_t read = 0;
    std::filesystem::path file;
  };
  struct Decoded {
    std::string id;
    std::uint64_t read = 0;
    std::optional<vx_core::RgbaImage> image;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  static Decoded decode(Job& job);

  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::size_t loading_ = 0;
  std::uint64_t reads_ = 0;
  Loader<Job, Decoded> loader_;  // last member, so it stops first
};

}  // namespace vantelorix::library_view
