#pragma once
// GUI textures under names, on top of the texture service (whose GL textures carry none): an
// upload under a name replaces the texture of that name, lookups go by name, and releasing a
// name frees its texture. A texture that leaves the store may still be drawn by the frame
// under way, whose draw lists are rendered only at its end, so it is freed on a later frame.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
#include "app/ui/widgets.hpp"
#include "base/error.hpp"
#include "core/image.hpp"

namespace vantelorix::services {

class NamedTextures {
 public:
  // Uploads `image` through `service` as `name`, replacing a texture of that name. `frame` is
  // the toolkit's frame number. On failure the store is as it was.
  vx::Result<ui::Texture> upload(Textures& service, std::string name,
                                 const vx_core::RgbaImage& image, int frame);
  // The texture of that name, or none.
  std::optional<ui::Texture> find(std::string_view name) const;
  // Removes the texture of that name (nothing when there is none).
  void release(std::string_view name, int frame);
  // Removes every texture.
  void clear(int frame);
  std::size_t size() const { return live_.size(); }
  // Frees the textures that left the store before `frame`; the other calls do it too.
  void collect(int frame);

 private:
  struct Entry {
    std::unique_ptr<Texture> texture;
    ImVec2 size;
  };
  void retire(std::unique_ptr<Texture> texture, int frame);

  std::map<std::string, Entry, std::less<>> live_;
  std::vector<std::unique_ptr<Texture>> retired_;
  int retired_frame_ = 0;
};

}  // namespace vantelorix::services
