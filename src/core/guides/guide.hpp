#pragma once
// Step guides in the form the target's extension names: a self-contained HTML page with the
// pictures inline as base64 PNG, a Markdown file with a folder of PNG pictures beside it, a
// Word document or a PowerPoint presentation. Every file goes through a temporary sibling
// renamed over its target.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/guides/step.hpp"

namespace vx_core::guides {

enum class GuideKind : std::uint8_t { Html, Markdown, Word, PowerPoint };

// By the last component's extension, ASCII letters folded: "md" and "markdown" Markdown, "docx"
// Word, "pptx" PowerPoint, anything else or none HTML. A leading dot starts no extension.
GuideKind guide_kind_from_path(const std::filesystem::path& path);

// & < > and the double quote as entities; the apostrophe stays.
std::string html_escape(std::string_view text);

// Standard base64 (RFC 4648, "+" and "/", "=" padding), no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The Markdown guide's stem: the last component up to its last dot (kept whole without a dot or
// when its only dot leads it), invalid UTF-8 replaced by U+FFFD; "guide" without a component.
std::string markdown_stem(const std::filesystem::path& target);

// A file or folder name as a relative URL that Markdown readers resolve to that same name:
// every byte but ASCII letters, digits, "-", ".", "_" and "~" and UTF-8 sequences
// percent-encoded.
std::string link_path_segment(std::string_view name);

// Writes the guide; gives the paths written in the order written: for Markdown every picture
// and then the Markdown file, else the target alone. Files written before a failure stay.
vx::Result<std::vector<std::filesystem::path>> write_guide(std::string_view title,
                                                           std::span<const GuideStep> steps,
                                                           const std::filesystem::path& target);

}  // namespace vx_core::guides
