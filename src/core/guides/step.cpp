/*
 * Turns a document into a guide step, pairing its rendered picture with a caption taken from its
 * objects, and builds the numbered heading shown above a step.
 */
#include "core/guides/step.hpp"

#include <fmt/format.h>

#include "core/render/render.hpp"

namespace vx_core::guides {

std::string caption_of(const Document& document) {
  for (const Object& object : document.objects) {
    const std::string* text = nullptr;
    if (const auto* t = std::get_if<TextObj>(&object.kind)) {
      text = &t->text;
    } else if (const auto* c = std::get_if<CalloutObj>(&object.kind)) {
      text = &c->text;
    }
    if (!text) continue;
    const std::string_view trimmed = trim_white_space(*text);
    // The view points into the document's own string, so the caption is copied out as a string of
    // its own.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return document.meta.window_title.value_or(std::string());
}

vx::Result<GuideStep> step_from_document(const Document& document) {
  // A failed rendering returns here, before any caption is looked for.
  RgbaImage image = VX_TRY(render::render_document(document));
  return GuideStep{std::move(image), caption_of(document)};
}

std::string heading_text(std::size_t n, std::string_view caption) {
  const std::string_view trimmed = trim_white_space(caption);
  if (trimmed.empty()) return fmt::format("Step {}", n);
  return fmt::format("Step {}. {}", n, trimmed);
}

}  // namespace vx_core::guides
