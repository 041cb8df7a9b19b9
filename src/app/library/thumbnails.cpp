/*
 * Keeps one entry per thumbnail id and moves it from requested to settled across two threads. A
 * request queues a numbered job, the loader thread decodes it, and poll() matches the result to
 * its entry by id and number before uploading it. Only the job and its decoded result cross
 * threads; the entries and counters are touched by the caller's side alone.
 */
#include "app/library/thumbnails.hpp"

#include "base/log.hpp"
#include "core/png.hpp"

namespace vantelorix::library_view {

ThumbnailCache::ThumbnailCache(std::function<void()> wake) : loader_(&decode, std::move(wake)) {}

const Thumbnail* ThumbnailCache::find(std::string_view id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() || !it->second.thumbnail ? nullptr : &*it->second.thumbnail;
}

bool ThumbnailCache::known(std::string_view id) const {
  const auto it = entries_.find(id);
  return it != entries_.end() && !it->second.stale;
}

bool ThumbnailCache::failed(std::string_view id) const {
  const auto it = entries_.find(id);
  return it != entries_.end() && it->second.failed;
}

bool ThumbnailCache::request(std::string_view id, std::filesystem::path file) {
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    it = entries_.emplace(std::string(id), Entry{}).first;
  } else if (!it->second.stale) {
    return false;
  }
  Entry& entry = it->second;
  entry.stale = false;
  entry.loading = true;
  // Numbers start at 1, so the 0 that forget() stores never matches a result. If read 1 is
  // forgotten and requested again as read 2, the late result of read 1 is dropped and read 2 still
  // settles the entry.
  entry.read = ++reads_;
  ++loading_;
  loader_.request({std::string(id), entry.read, std::move(file)});
  return true;
}

void ThumbnailCache::forget(std::string_view id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Entry& entry = it->second;
  // The abandoned read will be skipped by poll(), so it has to leave the count here.
  if (entry.loading) --loading_;
  entry.loading = false;
  entry.stale = true;
  entry.read = 0;
}

std::size_t ThumbnailCache::poll(services::Textures& textures) {
  std::size_t settled = 0;
  for (Decoded& d : loader_.take()) {
    const auto it = entries_.find(d.id);
    // A read of a file that was forgotten meanwhile shows the old picture: drop it.
    if (it == entries_.end() || !it->second.loading || it->second.read != d.read) continue;
    Entry& entry = it->second;
    entry.loading = false;
    --loading_;
    ++settled;
    // Assumed until the upload succeeds, so both early exits leave the entry failed. An older
    // texture is not cleared, and find() goes on returning it.
    entry.failed = true;
    if (!d.image) continue;
    vx::Result<std::unique_ptr<services::Texture>> texture = textures.upload(*d.image);
    if (!texture) continue;
    entry.failed = false;
    entry.thumbnail = Thumbnail{std::move(*texture), ImVec2(static_cast<float>(d.image->width()),
                                                            static_cast<float>(d.image->height()))};
  }
  return settled;
}

ThumbnailCache::Decoded ThumbnailCache::decode(Job& job) {
  Decoded decoded{std::move(job.id), job.read, std::nullopt};
  if (vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(job.file))
    decoded.image = std::move(*image);
  return decoded;
}

}  // namespace vantelorix::library_view
