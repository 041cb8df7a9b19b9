#pragma once
// JSON forms of the twelve whole-image effects (tagged by "effect"), with the capture-info
// fields and the watermark source (tagged by "kind") they embed.
//
// Reading: the effect is read from the text with its tag anywhere (or as an array whose first
// element is the tag); the other members are buffered and read afterwards, so that their errors
// carry the position just after the effect. Only "seed", "underlay" and "tiled" have defaults.

#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace vx_core::json {

inline constexpr std::string_view kEffectNames[] = {
    "border",       "shadow", "edges",        "perspective", "reflection", "filter",
    "color_adjust", "fade",   "capture_info", "watermark",   "page_curl",  "round_corners"};
inline constexpr TaggedInfo kEffectInfo{"Effect", "effect", kEffectNames};

inline constexpr std::string_view kWatermarkSourceNames[] = {"text", "image"};
inline constexpr TaggedInfo kWatermarkSourceInfo{"WatermarkSource", "kind", kWatermarkSourceNames};

// The effect object: "effect" first, then every member of the variant, defaulted ones included.
void write_effect(Writer& w, const Effect& effect);
void write_capture_info_fields(Writer& w, const CaptureInfoFields& fields);
void write_watermark_source(Writer& w, const WatermarkSource& source);

vx::Result<Effect> read_effect(Reader& reader);
// A JSON array of effects in list order; the first bad element ends the reading.
vx::Result<std::vector<Effect>> read_effect_list(Reader& reader);

// The variant of the tag and the buffered rest of an effect.
vx::Result<Effect> effect_from_parts(std::size_t variant, const Value& rest);
vx::Result<CaptureInfoFields> capture_info_fields_from_content(const Value& value);
// The tag "kind" anywhere, as a name or a variant position.
vx::Result<WatermarkSource> watermark_source_from_content(const Value& value);

}  // namespace vx_core::json
