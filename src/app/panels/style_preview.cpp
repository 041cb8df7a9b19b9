/*
 * Supplies small preview textures for object styles and caches them by content.
 * `style_preview_texture` hashes the prototype and width into a key and looks it up; on a miss it
 * swaps in sample content, renders it and uploads the result. Failures are kept in the same cache
 * as successes, so a style that cannot be drawn costs one attempt and not one per frame.
 */
#include "app/panels/style_preview.hpp"

#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/siphash.hpp"
#include "core/json/document.hpp"
#include "core/json/writer.hpp"
#include "core/render/previews.hpp"

namespace vantelorix::panels {

// Hashes the object's compact JSON, so any difference that reaches the JSON gives a preview of its
// own.
std::uint64_t style_preview_key(const vx_core::Object& proto, std::uint32_t width) {
  vx_core::json::Writer w(vx_core::json::Layout::compact);
  vx_core::json::write_object(w, proto);
  const vx::Result<std::string> text = std::move(w).finish();
  vx::SipHasher h = vx::siphash13(0, 0);
  if (text) {
    h.write(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  }
  // The byte 0xFF does not occur in UTF-8, so it marks where the text ends and the width begins.
  const std::uint8_t separator = 0xFF;
  h.write(std::span(&separator, 1));
  h.write_u32_le(width);
  return h.finish();
}

// Replaces content and geometry on a copy and keeps the style, so previews differ only in what the
// user can style. Kinds not listed here keep the geometry of the prototype.
vx_core::Object preview_sample(const vx_core::Object& proto) {
  using namespace vx_core;
  Object sample = proto;
  std::visit(
      [](auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, TextObj>) {
          k.text = "Text";
          // The height is one line of text plus padding: padding 4 and font size 20 give 8 + 28 =
          // 36.
          k.rect = {0, 0, 90, 2 * k.padding + 1.4f * k.style.font.size};
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          k.text = "Abc";
          k.rect = {20, 0, 120, 60};
          // Only a callout without tails is given one; existing tails are kept.
          if (k.tails.empty()) k.tails.push_back({0, 85});
        } else if constexpr (std::is_same_v<T, PenObj>) {
          k.points.clear();
          // Twenty points, 6 apart, trace a sine wave from x 0 to 114 and up to 14 either way.
          for (int i = 0; i < 20; ++i)
            k.points.push_back({6.0f * i, 14.0f * std::sin(0.6f * static_cast<float>(i))});
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          k.points = {{0, 0}, {110, 30}};
        } else if constexpr (std::is_same_v<T, StepObj>) {
          k.center = {k.size, k.size};
        } else if constexpr (std::is_same_v<T, BlurObj>) {
          k.rect = {0, 0, 100, 60};
        }
      },
      sample.kind);
  return sample;
}

std::string style_preview_name(std::uint64_t key) {
  return fmt::format("qs-{}", key);
}

namespace {

constexpr std::string_view kLogTarget = "vantelorix::panels::style_preview";

std::optional<vx_core::RgbaImage> render_sample(const vx_core::Object& sample, std::uint32_t w) {
  using namespace vx_core;
  // These kinds go through `render_object_sample`; the others are drawn as plain thumbnails.
  const bool over_screenshot = std::holds_alternative<BlurObj>(sample.kind) ||
                               std::holds_alternative<MagnifyObj>(sample.kind) ||
                               std::holds_alternative<SpotlightObj>(sample.kind);
  if (over_screenshot) {
    vx::Result<RgbaImage> image = render::render_object_sample(sample, w, kStylePreviewHeight);
    // An error and an image of zero width both count as nothing to draw.
    if (!image || image->width() == 0) return std::nullopt;
    return std::move(*image);
  }
  return render::render_object_thumbnail(sample, w, kStylePreviewHeight, std::nullopt);
}

}  // namespace

// The lookups come before the limit check, so known styles never cause the cache to be emptied.
std::optional<ui::Texture> style_preview_texture(services::Textures& textures, StylePreviews& cache,
                                                 const vx_core::Object& proto, std::uint32_t width,
                                                 int frame) {
  cache.textures.collect(frame);
  const std::uint64_t key = style_preview_key(proto, width);
  const std::string name = style_preview_name(key);
  if (std::optional<ui::Texture> known = cache.textures.find(name)) return known;
  if (cache.undrawable.contains(key)) return std::nullopt;
  // Past the limit the whole cache is dropped at once. The failures go too, so those styles are
  // tried again.
  if (cache.size() > kStylePreviewLimit) {
    cache.textures.clear(frame);
    cache.undrawable.clear();
  }
  // A sample that cannot be drawn or uploaded is remembered, so it is not tried every frame.
  const std::optional<vx_core::RgbaImage> image = render_sample(preview_sample(proto), width);
  if (!image) {
    cache.undrawable.insert(key);
    return std::nullopt;
  }
  vx::Result<ui::Texture> texture = cache.textures.upload(textures, name, *image, frame);
  if (!texture) {
    vx::log::warn(kLogTarget, "style preview: {}", texture.error());
    cache.undrawable.insert(key);
    return std::nullopt;
  }
  return *texture;
}

}  // namespace vantelorix::panels
