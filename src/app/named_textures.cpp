/*
 * Keeps live textures by name and parks those that leave in a retired list until a later frame.
 * Each changing call collects first and retires afterwards, so the retired list only ever holds
 * textures of one frame, the one in retired_frame_.
 */
#include "app/named_textures.hpp"

#include <utility>

namespace vantelorix::services {

vx::Result<ui::Texture> NamedTextures::upload(Textures& service, std::string name,
                                              const vx_core::RgbaImage& image, int frame) {
  collect(frame);
  // Uploading comes before any change to the map, so a failure returns with the old texture still
  // under its name.
  std::unique_ptr<Texture> texture =
      VX_TRY(vx::context(service.upload(image), "uploading the texture \"{}\"", name));
  const ImVec2 size{static_cast<float>(image.width()), static_cast<float>(image.height())};
  const ui::Texture made{texture->id(), size};
  auto [it, added] = live_.try_emplace(std::move(name));
  if (!added) retire(std::move(it->second.texture), frame);
  it->second = Entry{std::move(texture), size};
  return made;
}

std::optional<ui::Texture> NamedTextures::find(std::string_view name) const {
  const auto it = live_.find(name);
  if (it == live_.end()) return std::nullopt;
  return ui::Texture{it->second.texture->id(), it->second.size};
}

void NamedTextures::release(std::string_view name, int frame) {
  collect(frame);
  const auto it = live_.find(name);
  if (it == live_.end()) return;
  retire(std::move(it->second.texture), frame);
  live_.erase(it);
}

void NamedTextures::clear(int frame) {
  collect(frame);
  for (auto& [name, entry] : live_) retire(std::move(entry.texture), frame);
  live_.clear();
}

void NamedTextures::retire(std::unique_ptr<Texture> texture, int frame) {
  retired_.push_back(std::move(texture));
  retired_frame_ = frame;
}

void NamedTextures::collect(int frame) {
  // Textures retired in frame 7 survive further calls in frame 7 and are freed by the first call
  // in frame 8.
  if (frame != retired_frame_) retired_.clear();
}

}  // namespace vantelorix::services
