#pragma once
// Whole-image effects as plain data. Field names and orders are the JSON keys and their order;
// ranges are applied where an effect is rendered, never to the stored values.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/document/image_ref.hpp"
#include "core/document/values.hpp"

namespace vx_core {

enum class EdgeStyle : std::uint8_t { torn, wave, sawtooth, scallop };
enum class FilterKind : std::uint8_t {
  grayscale,
  sepia,
  invert,
  black_and_white,
  blueprint,
  vintage,
};
enum class CaptionPosition : std::uint8_t { top, bottom };
enum class PageCurlCorner : std::uint8_t { top_left, top_right, bottom_left, bottom_right };
// Index i has the horizontal factor (i mod 3) / 2 and the vertical factor (i div 3) / 2.
enum class Anchor : std::uint8_t {
  top_left,
  top,
  top_right,
  left,
  center,
  right,
  bottom_left,
  bottom,
  bottom_right,
};

namespace anchor {
inline float fx(Anchor a) {
  return static_cast<float>(static_cast<int>(a) % 3) / 2.0f;
}
inline float fy(Anchor a) {
  return static_cast<float>(static_cast<int>(a) / 3) / 2.0f;
}
}  // namespace anchor

// The facts a capture-info bar prints, in printing order.
struct CaptureInfoFields {
  bool date_time = false;
  bool application = false;
  bool window_title = false;
  bool url = false;
  bool os = false;
  bool dimensions = false;
  bool user = false;
  friend bool operator==(const CaptureInfoFields&, const CaptureInfoFields&) = default;
};

namespace watermark_source {
struct Text {
  std::string text;
  Color color;
  float size = 0.0f;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Image {
  ImageRef image;
  float scale = 0.0f;
  friend bool operator==(const Image&, const Image&) = default;
};
}  // namespace watermark_source

// JSON tag "kind": "text", "image".
using WatermarkSource = std::variant<watermark_source::Text, watermark_source::Image>;

namespace effect {
struct Border {
  Color color;
  float width = 0.0f;
  friend bool operator==(const Border&, const Border&) = default;
};
struct Shadow {
  Color color;
  float opacity = 0.0f;
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  float blur = 0.0f;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};
struct Edges {
  EdgeStyle style = EdgeStyle::torn;
  Sides sides;
  float size = 0.0f;
  std::uint32_t seed = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};
struct Perspective {
  float rotation = 0.0f;  // degrees
  float tilt = 0.0f;      // degrees
  friend bool operator==(const Perspective&, const Perspective&) = default;
};
struct Reflection {
  float size = 0.0f;
  float opacity = 0.0f;
  float gap = 0.0f;
  friend bool operator==(const Reflection&, const Reflection&) = default;
};
struct Filter {
  FilterKind filter = FilterKind::grayscale;
  friend bool operator==(const Filter&, const Filter&) = default;
};
struct ColorAdjust {
  float brightness = 0.0f;
  float contrast = 0.0f;
  float saturation = 0.0f;
  float hue = 0.0f;  // degrees
  friend bool operator==(const ColorAdjust&, const ColorAdjust&) = default;
};
struct Fade {
  Sides sides;
  float size = 0.0f;
  friend bool operator==(const Fade&, const Fade&) = default;
};
struct CaptureInfo {
  CaptureInfoFields fields;
  CaptionPosition position = CaptionPosition::top;
  Color background;
  Color text_color;
  float font_size = 0.0f;
  friend bool operator==(const CaptureInfo&, const CaptureInfo&) = default;
};
struct Watermark {
  WatermarkSource source;
  Anchor anchor = Anchor::top_left;
  float opacity = 0.0f;
  bool underlay = false;
  bool tiled = false;
  friend bool operator==(const Watermark&, const Watermark&) = default;
};
struct PageCurl {
  PageCurlCorner corner = PageCurlCorner::top_left;
  float size = 0.0f;
  friend bool operator==(const PageCurl&, const PageCurl&) = default;
};
struct RoundCorners {
  float radius = 0.0f;
  friend bool operator==(const RoundCorners&, const RoundCorners&) = default;
};
}  // namespace effect

// JSON tag "effect": "border", "shadow", "edges", "perspective", "reflection", "filter",
// "color_adjust", "fade", "capture_info", "watermark", "page_curl", "round_corners".
using EffectVariant =
    std::variant<effect::Border, effect::Shadow, effect::Edges, effect::Perspective,
                 effect::Reflection, effect::Filter, effect::ColorAdjust, effect::Fade,
                 effect::CaptureInfo, effect::Watermark, effect::PageCurl, effect::RoundCorners>;

// The variant as a class of its own, as `ObjectKind` is: copies, moves, destruction and
// comparison compiled once in effects.cpp.
struct Effect : EffectVariant {
  using EffectVariant::EffectVariant;
  using EffectVariant::operator=;
  Effect();
  Effect(const Effect& other);
  Effect(Effect&& other) noexcept;
  Effect& operator=(const Effect& other);
  Effect& operator=(Effect&& other) noexcept;
  ~Effect();
  friend bool operator==(const Effect& a, const Effect& b);
};

}  // namespace vx_core

template <>
struct std::variant_size<vx_core::Effect> : std::variant_size<vx_core::EffectVariant> {};
