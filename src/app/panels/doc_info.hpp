#pragma once
// The editors of a document's own facts: the grid of capture facts, the page address and the
// tags, and the section of the properties panel that holds them with the canvas size, the
// object count and the flag. They write straight into the capture metadata (the tag editor
// also serves a library item's tags) and record no undo step.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document.hpp"
#include "settings/settings.hpp"

namespace vantelorix::editor {
struct EditorTab;
}

namespace vantelorix::panels {

// The capture time as the wall clock of its own recorded offset: "2024-05-01 23:30".
std::string captured_text(const vx_core::DateTime& created);
// "Region", "New Image", "Step Capture"...
std::string_view capture_type_label(vx_core::CaptureType type);

// The label and value rows of the facts grid, in order: "Captured", "Type", then "App" and
// "Window" when present.
std::vector<std::pair<std::string, std::string>> capture_facts(const vx_core::CaptureMetadata& m);

// The rows of `capture_facts` in the current two-column table.
void capture_facts_grid(const vx_core::CaptureMetadata& meta);

// "URL" and a read-only field showing `url` (empty when none): its text can be selected and
// copied, and nothing typed there is kept.
void url_field(const std::optional<std::string>& url);

// Adds the typed tag: trimmed of white space, refused when empty (the buffer then keeps its
// text) or when a tag already matches it with ASCII letters folded; the buffer is cleared
// otherwise. Whether a tag was added.
bool add_tag(std::vector<std::string>& tags, std::string& buffer);

// "Tags", a removing button per tag, and a field that adds a tag on Enter. The typed text is
// kept per enclosing id between frames. Whether the list changed.
bool tag_editor(std::vector<std::string>& tags);

// "Canvas color": a changed colour records "Canvas Color" and raises the revision, once for
// every frame in which it changes. Whether it changed.
bool canvas_color_row(vx_core::Document& doc, std::span<const vx_core::Color> palette);

// The document's section for the Select tool with nothing selected: canvas size, canvas
// colour, object count, the facts grid "meta", URL, tags and "Flagged". A change of the tags or
// the flag raises the revision (no undo step), so the autosave keeps it in the library copy.
void document_info(editor::EditorTab& tab, std::span<const vx_core::Color> palette);

// "Fill hole" and its choices in one row.
void fill_choice_row(settings::HoleFill& hole_fill);
// The tag editor in a row that wraps; whether the list changed.
bool tags_row(std::vector<std::string>& tags);

}  // namespace vantelorix::panels
