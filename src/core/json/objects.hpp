#pragma once
// JSON forms of the thirteen object kinds: the kind object tagged by "type" followed by its
// record's members in declaration order, with the nested stamp sources (tagged by "source") and
// blur modes (tagged by "mode").
//
// Reading: the kind is read from the text with its tag anywhere (or as an array whose first
// element is the tag); every other member is buffered and read afterwards by the payload
// reader of the named kind, whose errors carry the position just after the kind value.

#include <string_view>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace vx_core::json {

inline constexpr std::string_view kObjectKindNames[] = {
    "arrow",       "shape", "text", "callout", "stamp",     "image",   "pen",
    "highlighter", "step",  "blur", "magnify", "spotlight", "simplify"};
inline constexpr TaggedInfo kObjectKindInfo{"ObjectKind", "type", kObjectKindNames};

inline constexpr std::string_view kStampSourceNames[] = {"builtin", "svg", "image", "emoji"};
inline constexpr TaggedInfo kStampSourceInfo{"StampSource", "source", kStampSourceNames};

inline constexpr std::string_view kBlurModeNames[] = {"gaussian", "pixelate", "solid", "frosted"};
inline constexpr TaggedInfo kBlurModeInfo{"BlurMode", "mode", kBlurModeNames};

// The kind object: "type" first, then every member of the kind's record, absent optional values
// as null.
void write_object_kind(Writer& w, const ObjectKind& kind);
void write_stamp_source(Writer& w, const StampSource& source);
void write_blur_mode(Writer& w, const BlurMode& mode);

vx::Result<ObjectKind> read_object_kind(Reader& reader);
// As read_object_kind, into `kind` in place (left in any state on failure); the object reader
// reads its kind so, without moving a finished one into it.
vx::Status read_object_kind_into(Reader& reader, ObjectKind& kind);

// Payload readers: the buffered rest of a kind (its members other than "type", or the array
// elements after the tag).
vx::Result<ArrowObj> arrow_from_content(const Value& rest);
vx::Result<ShapeObj> shape_from_content(const Value& rest);
vx::Result<TextObj> text_from_content(const Value& rest);
vx::Result<CalloutObj> callout_from_content(const Value& rest);
vx::Result<StampObj> stamp_from_content(const Value& rest);
vx::Result<ImageObj> image_from_content(const Value& rest);
vx::Result<PenObj> pen_from_content(const Value& rest);
vx::Result<HighlighterObj> highlighter_from_content(const Value& rest);
vx::Result<StepObj> step_from_content(const Value& rest);
vx::Result<BlurObj> blur_from_content(const Value& rest);
vx::Result<MagnifyObj> magnify_from_content(const Value& rest);
vx::Result<SpotlightObj> spotlight_from_content(const Value& rest);
vx::Result<SimplifyObj> simplify_from_content(const Value& rest);

// Nested tagged values inside a kind: the tag anywhere, as a name or a variant position.
vx::Result<StampSource> stamp_source_from_content(const Value& value);
vx::Result<StampSource> stamp_source_from_content(Reader& reader);
vx::Result<BlurMode> blur_mode_from_content(const Value& value);
vx::Result<BlurMode> blur_mode_from_content(Reader& reader);

}  // namespace vx_core::json
