/*
 * Keeps one card per tab key and moves it through a cycle. `due` says whether to ask, `request`
 * marks the card pending and queues a job, `render` turns the job into a small image, and `poll`
 * brings the result back to the card. A job carries its own document, so rendering never touches
 * `cards_`.
 */
#include "app/library/card_thumbnails.hpp"

#include <algorithm>

#include "core/project.hpp"
#include "core/render/render.hpp"

namespace vantelorix::library_view {

vx_core::Document picture_of(const vx_core::Document& d) {
  vx_core::Document copy;
  copy.base = d.base;
  copy.objects = d.objects;
  copy.effects = d.effects;
  copy.canvas_color = d.canvas_color;
  copy.meta = d.meta;
  copy.next_id = d.next_id;
  return copy;
}

CardThumbnails::CardThumbnails(std::function<void()> wake) : renderer_(&render, std::move(wake)) {}

const Thumbnail* CardThumbnails::find(std::uint64_t key) const {
  const auto it = cards_.find(key);
  return it == cards_.end() || !it->second.thumbnail ? nullptr : &*it->second.thumbnail;
}

bool CardThumbnails::due(std::uint64_t key, std::uint64_t revision) const {
  const auto it = cards_.find(key);
  if (it == cards_.end()) return true;
  // A card whose render failed has no thumbnail and is due again at once. One that still holds an
  // earlier texture waits for the next revision.
  return !it->second.pending && (!it->second.thumbnail || it->second.revision != revision);
}

void CardThumbnails::request(std::uint64_t key, std::uint64_t revision,
                             vx_core::Document document) {
  // Creates the card for a new key. It must exist before the result arrives, as `poll` drops
  // results without a card.
  cards_[key].pending = revision;
  renderer_.request({key, revision, std::move(document)});
}

void CardThumbnails::poll(services::Textures& textures) {
  std::vector<Rendered> done = renderer_.take();
  for (Rendered& r : done) {
    const auto it = cards_.find(r.key);
    if (it == cards_.end()) continue;  // the tab closed meanwhile
    Card& card = it->second;
    // Cleared before the image is looked at: a failed render or upload would otherwise leave the
    // card pending, never due again and `busy` for good.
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

CardThumbnails::Rendered CardThumbnails::render(Job& job) {
  Rendered rendered{job.key, job.revision, std::nullopt};
  if (vx::Result<vx_core::RgbaImage> image = vx_core::render::render_document(job.document))
    rendered.image = vx_core::project::render_thumbnail(*image, kCardThumbnailSide);
  return rendered;
}

}  // namespace vantelorix::library_view
