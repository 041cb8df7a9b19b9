#pragma once
// Guide steps: a document's finished picture with a one-line caption, and the heading text
// every guide form shows above a step.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/image.hpp"

namespace vx_core::guides {

struct GuideStep {
  RgbaImage image;      // the document rendered with its objects and effects
  std::string caption;  // may be empty
};

// The caption: the first text or callout object, bottom to top and hidden ones included, whose
// text is not only white space, trimmed; else the window title as stored; else empty.
std::string caption_of(const Document& document);

// The caption and the finished picture of the document. Fails when the document cannot be
// rendered.
vx::Result<GuideStep> step_from_document(const Document& document);

// "Step {n}. {caption}" with the caption trimmed of white space, or "Step {n}" when nothing is
// left of it. n counts from 1.
std::string heading_text(std::size_t n, std::string_view caption);

}  // namespace vx_core::guides
