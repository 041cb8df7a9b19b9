#include "app/library/card_thumbnails.hpp"

#include <algorithm>

#include "core/project.hpp"
#include "core/render/render.hpp"

namespace vantelorix::library_view {

CardThumbnails::CardThumbnails(std::function<void()> wake) : wake_(std::move(wake)) {}

CardThumbnails::~CardThumbnails() {
  if (!renderer_.joinable()) return;
  renderer_.request_stop();
  shared_->ready.notify_all();
}

const Thumbnail* CardThumbnails::find(std::uint64_t key) const {
  const auto it = cards_.find(key);
  return it == cards_.end() || !it->second.thumbnail ? nullptr : &*it->second.thumbnail;
}

bool CardThumbnails::due(std::uint64_t key, std::uint64_t revision) const {
  const auto it = cards_.find(key);
  if (it == cards_.end()) return true;
  return !it->second.pending && (!it->second.thumbnail || it->second.revision != revision);
}

void CardThumbnails::request(std::uint64_t key, std::uint64_t revision,
                             vx_core::Document document) {
  cards_[key].pending = revision;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back({key, revision, std::move(document)});
  }
  if (!renderer_.joinable()) {
    renderer_ = std::jthread([shared = shared_, wake = wake_](std::stop_token stop) {
      run(std::move(stop), std::move(shared), std::move(wake));
    });
  }
  shared_->ready.notify_one();
}

void CardThumbnails::poll(services::Textures& textures) {
  std::vector<Rendered> done;
  {
    std::lock_guard lock(shared_->mutex);
    done.swap(shared_->done);
  }
  for (Rendered& r : done) {
    const auto it = cards_.find(r.key);
    if (it == cards_.end()) continue;  // the tab closed meanwhile
    Card& card = it->second;
    card.pending.reset();
    card.revision = r.revision;
    if (!r.image) continue;
    vx::Result<std::unique_ptr<services::Texture>> texture = textures.upload(*r.image);
    if (!texture) continue;
    card.thumbnail = Thumbnail{std::move(*texture), ImVec2(static_cast<float>(r.image->width()),
                                                           static_cast<float>(r.image->height()))};
  }
}

void CardThumbnails::keep_only(const std::vector<std::uint64_t>& keys) {
  std::erase_if(cards_, [&](const auto& entry) {
    return std::find(keys.begin(), keys.end(), entry.first) == keys.end();
  });
}

bool CardThumbnails::busy() const {
  return std::any_of(cards_.begin(), cards_.end(),
                     [](const auto& entry) { return entry.second.pending.has_value(); });
}

void CardThumbnails::run(std::stop_token stop, std::shared_ptr<Shared> shared,
                         std::function<void()> wake) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(shared->mutex);
      if (!shared->ready.wait(lock, stop, [&] { return !shared->jobs.empty(); })) return;
      job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
    }
    Rendered rendered{job.key, job.revision, std::nullopt};
    if (vx::Result<vx_core::RgbaImage> image = vx_core::render::render_document(job.document))
      rendered.image = vx_core::project::render_thumbnail(*image, kCardThumbnailSide);
    {
      std::lock_guard lock(shared->mutex);
      shared->done.push_back(std::move(rendered));
    }
    if (wake) wake();
  }
}

}  // namespace vantelorix::library_view
