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

namespace vantelorix::services {
class Launcher;
}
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

// "URL" and a field; whether it changed `url` (an empty text removes it; no trimming).
bool url_field(std::optional<std::string>& url);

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
// colour, object count, the facts grid "meta", URL, tags and "Flagged". A change of the facts
// raises the revision, so the library copy is saved again. A web address gets an "Open"
// button that hands it to the browser through `launcher` (none: no button); a failure
// becomes a toast request of the tab.
void document_info(editor::EditorTab& tab, std::span<const vx_core::Color> palette,
                   services::Launcher* launcher);

// "Fill hole" and its choices in one row.
void fill_choice_row(settings::HoleFill& hole_fill);
// The tag editor in a row that wraps; whether the list changed.
bool tags_row(std::vector<std::string>& tags);

}  // namespace vantelorix::panels
