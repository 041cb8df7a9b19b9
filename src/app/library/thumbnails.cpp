#include "app/library/thumbnails.hpp"

#include "base/log.hpp"
#include "core/png.hpp"

namespace vantelorix::library_view {

ThumbnailCache::ThumbnailCache(std::function<void()> wake) : wake_(std::move(wake)) {}

ThumbnailCache::~ThumbnailCache() {
  if (!loader_.joinable()) return;
  loader_.request_stop();
  shared_->ready.notify_all();
}

const Thumbnail* ThumbnailCache::find(std::string_view id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() || !it->second.thumbnail ? nullptr : &*it->second.thumbnail;
}

bool ThumbnailCache::known(std::string_view id) const {
  return entries_.find(id) != entries_.end();
}

bool ThumbnailCache::failed(std::string_view id) const {
  const auto it = entries_.find(id);
  return it != entries_.end() && it->second.failed;
}

bool ThumbnailCache::request(std::string_view id, std::filesystem::path file) {
  if (known(id)) return false;
  entries_.emplace(std::string(id), Entry{});
  ++loading_;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back({std::string(id), std::move(file)});
  }
  if (!loader_.joinable()) {
    loader_ = std::jthread([shared = shared_, wake = wake_](std::stop_token stop) {
      run(std::move(stop), std::move(shared), std::move(wake));
    });
  }
  shared_->ready.notify_one();
  return true;
}

std::size_t ThumbnailCache::poll(services::Textures& textures) {
  std::vector<Decoded> done;
  {
    std::lock_guard lock(shared_->mutex);
    done.swap(shared_->done);
  }
  for (Decoded& d : done) {
    Entry& entry = entries_[d.id];
    --loading_;
    if (!d.image) {
      entry.failed = true;
      continue;
    }
    vx::Result<std::unique_ptr<services::Texture>> texture = textures.upload(*d.image);
    if (!texture) {
      entry.failed = true;
      continue;
    }
    entry.thumbnail = Thumbnail{std::move(*texture), ImVec2(static_cast<float>(d.image->width()),
                                                            static_cast<float>(d.image->height()))};
  }
  return done.size();
}

void ThumbnailCache::run(std::stop_token stop, std::shared_ptr<Shared> shared,
                         std::function<void()> wake) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(shared->mutex);
      if (!shared->ready.wait(lock, stop, [&] { return !shared->jobs.empty(); })) return;
      job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
    }
    vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(job.file);
    Decoded decoded{std::move(job.id), std::nullopt};
    if (image) decoded.image = std::move(*image);
    {
      std::lock_guard lock(shared->mutex);
      shared->done.push_back(std::move(decoded));
    }
    if (wake) wake();
  }
}

}  // namespace vantelorix::library_view
