#pragma once
// What the per-frame poll does with each background job's result: the text result and Smart
// Redact dialogs, the edits of Auto Simplify and Edit Text on the analysed tab, library items
// after an autosave, new captures and video tabs, and toasts for the rest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/tabs.hpp"
#include "app/workers/result.hpp"
#include "core/document.hpp"
#include "ocr/engine.hpp"
#include "ocr/redact.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::workers {

// Clears the status line (but for an autosave, an open or a poster), then handles the result by
// its kind.
void apply_result(App& app, WorkerResult result);

// Applies, in arrival order, the results the workers sent since the last frame; how many.
std::size_t apply_results(App& app);

// The editor tab with this key, wherever it is in the tab list now.
editor::EditorTab* find_tab(App& app, std::uint64_t key);

// Auto Simplify: one undo step "Auto Simplify" that covers every line by a block of its
// background and a text bar between its colours. Nothing (and no undo step) without lines.
// Whether anything was added.
bool auto_simplify(vx_core::Document& document, const std::vector<vx_ocr::OcrLine>& lines);

// Edit Text at a point: the first line whose box grown by 3 pixels holds the point is covered
// and replaced by a text object in its estimated style, under the undo step "Edit Text". The
// new object's id; none when no line is there.
std::optional<std::uint64_t> edit_text_at(vx_core::Document& document,
                                          const std::vector<vx_ocr::OcrLine>& lines,
                                          vx_core::Point at);

// Opens the Text result dialog.
void show_text_result(App& app, std::string title, std::string text);
// Opens the Smart Redact dialog for the analysed tab with what was found on it.
void show_smart_redact(App& app, std::uint64_t tab_key, std::vector<vx_ocr::RedactMatch> matches);

}  // namespace vantelorix::workers
