#pragma once
// What text recognition found: the Text result dialog shows recognised text to read, edit and
// copy; Smart Redact lists the sensitive items found in the image and covers the chosen ones.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/dialogs/modal.hpp"
#include "base/error.hpp"
#include "ocr/redact.hpp"

namespace vantelorix::dialogs {

// Opens the Text result dialog with the recognition's title and text.
void open_text_result(App& app, std::string title, std::string text);
// Opens Smart Redact with one row per match, every row ticked, for an image of the given size.
void open_smart_redact(App& app, std::span<const vx_ocr::RedactMatch> matches,
                       std::uint32_t image_width, std::uint32_t image_height);

// The rows of the matches: each box padded by a fifth (at least 2) of its height across and
// 0.12 (at least 1) of it down, then clipped to the image.
std::vector<RedactFinding> findings_from(std::span<const vx_ocr::RedactMatch> matches,
                                         std::uint32_t image_width, std::uint32_t image_height);

// Covers the ticked findings of the document under one undo step "Smart Redact". With
// `burn_in` the covers are drawn into the picture and the history is dropped, so that neither
// the saved project nor undo brings the covered text back.
vx::Status redact(vx_core::Document& document, const modal::SmartRedact& dialog);

void body(App& app, modal::TextResult& dialog, std::vector<Action>& frame_actions, bool& open);
void body(App& app, modal::SmartRedact& dialog, std::vector<Action>& frame_actions, bool& open);

}  // namespace vantelorix::dialogs
