#pragma once
// What text recognition found: the Text result dialog shows recognised text to read, edit and
// copy; Smart Redact lists the sensitive items found in the image and covers the chosen ones.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/dialogs/modal.hpp"
#include "base/error.hpp"
#include "ocr/redact.hpp"

struct ImGuiContext;

namespace vantelorix::dialogs {

// Opens the Text result dialog in `modal` with the recognition's title and text.
void open_text_result(std::optional<Modal>& modal, std::string title, std::string text);
// Opens Smart Redact in `modal` with one row per match, every row ticked, for an image of the
// given size.
void open_smart_redact(std::optional<Modal>& modal, std::span<const vx_ocr::RedactMatch> matches,
                       std::uint32_t image_width, std::uint32_t image_height);

// The rows of the matches: each box padded by a fifth (at least 2) of its height across and
// 0.12 (at least 1) of it down, then clipped to the image.
std::vector<RedactFinding> findings_from(std::span<const vx_ocr::RedactMatch> matches,
                                         std::uint32_t image_width, std::uint32_t image_height);

// Covers the ticked findings of the document under one undo step "Smart Redact". With
// `burn_in` the covers are drawn into the picture and the history is dropped, so that neither
// the saved project nor undo brings the covered text back.
vx::Status redact(vx_core::Document& document, const modal::SmartRedact& dialog);

// Takes the toolkit context for its Escape key.
void body(ImGuiContext* ctx, modal::TextResult& dialog, std::vector<Action>& frame_actions,
          bool& open);
// Covers the findings on `tab`, the active image tab (none without one), with colours from
// `my_colors`; a failure is appended to `toasts`.
void body(editor::EditorTab* tab, std::span<const vx_core::Color> my_colors,
          modal::SmartRedact& dialog, std::vector<std::string>& toasts, bool& open);

}  // namespace vantelorix::dialogs
