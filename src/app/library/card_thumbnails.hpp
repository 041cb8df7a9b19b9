#pragma once
// The thumbnails of the sidebar's open-tab cards. A document is rendered and scaled to at most
// 320 on its longer side on the cache's own thread, never on the UI thread; the UI thread only
// uploads the result when it polls. A tab's card is made again when its document's revision
// changes, at most one render per tab at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/library/loader.hpp"
#include "app/library/thumbnails.hpp"
#include "app/services.hpp"
#include "core/document.hpp"

namespace vantelorix::library_view {

inline constexpr std::uint32_t kCardThumbnailSide = 320;

// The parts of a document that its picture is made of, without its undo history: what a card
// renders. Out of line, as copying the objects is heavy to compile.
vx_core::Document picture_of(const vx_core::Document& d);

class CardThumbnails {
 public:
  explicit CardThumbnails(std::function<void()> wake = {});
  CardThumbnails(const CardThumbnails&) = delete;
  CardThumbnails& operator=(const CardThumbnails&) = delete;

  // The card texture of the tab with this key; none before its first render arrived.
  const Thumbnail* find(std::uint64_t key) const;
  // Whether the tab's card is older than `revision` and no render of it is under way.
  bool due(std::uint64_t key, std::uint64_t revision) const;
  // Renders a copy of the document for the tab's card.
  void request(std::uint64_t key, std::uint64_t revision, vx_core::Document document);
  // Uploads the renders finished since the last poll, replacing the tabs' earlier textures.
  void poll(services::Textures& textures);
  // Drops the cards of tabs that are gone.
  void keep_only(const std::vector<std::uint64_t>& keys);
  bool busy() const;

 private:
  struct Card {
    std::optional<Thumbnail> thumbnail;
    std::uint64_t revision = 0;  // of the texture shown
    std::optional<std::uint64_t> pending;
  };
  struct Job {
    std::uint64_t key = 0, revision = 0;
    vx_core::Document document;
  };
  struct Rendered {
    std::uint64_t key = 0, revision = 0;
    std::optional<vx_core::RgbaImage> image;
  };
  static Rendered render(Job& job);

  std::unordered_map<std::uint64_t, Card> cards_;
  Loader<Job, Rendered> renderer_;  // last member: it stops before the rest goes
};

}  // namespace vantelorix::library_view
