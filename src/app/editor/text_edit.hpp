#pragma once
// In-place editing of Text and Callout objects: the tab's edit state, opening, applying each
// change to the object (automatic height, callouts that grow), ending (a blank Text object is
// removed), and the text field laid over the object on the canvas.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/ui/palette.hpp"
#include "core/document.hpp"

namespace vantelorix::canvas {

// The open edit of a tab; the tab holds none when no edit is open.
struct TextEditState {
  std::string text;  // the field's buffer
  std::uint64_t object_id = 0;
  bool focus_pending = true;  // until the field has taken the keyboard focus once
  friend bool operator==(const TextEditState&, const TextEditState&) = default;
};

// Opens the editor on a Text or Callout object: it becomes the only selected object, the edit
// state takes a copy of its text (an open edit is dropped unapplied), and the whole canvas is
// marked dirty, since the object's text is now drawn by the field. Other ids do nothing.
void edit_object_text(vx_core::Document& doc, std::vector<std::uint64_t>& selected,
                      std::optional<TextEditState>& edit, std::uint64_t id);

// Writes the edit's text into its object: a Text box with automatic height is laid out again
// and follows the text (never below 2 × padding + 1.3 × font size, changes of 0.5 px or less
// ignored); a callout grows downwards when its text overflows its text box.
void apply_edit_text(vx_core::Document& doc, const std::optional<TextEditState>& edit);

// Ends the open edit: a Text object whose text is blank is removed and deselected (its creation
// step restores it), then the whole canvas is marked dirty. Nothing without an open edit.
void finish_text_edit(vx_core::Document& doc, std::vector<std::uint64_t>& selected,
                      std::optional<TextEditState>& edit);

// The box a callout's text is laid out in: its rectangle reduced by its shape, then by the
// padding, each side at least 1.
vx_core::Rect text_box_rect(const vx_core::CalloutObj& callout);
// The text box of a Text (its rectangle less the padding, each side at least 10) or Callout
// object; none for the other kinds.
std::optional<vx_core::Rect> text_box(const vx_core::Object& object);

// The look of the field, in screen points.
struct TextFieldLook {
  float font_size = 13.5f;  // the style's size × the view scale
  bool bold = false;
  ui::Premul color;
  vx_core::TextAlign align = vx_core::TextAlign::left;
  vx_core::VAlign valign = vx_core::VAlign::top;
  float line_spacing = 1.0f;
};

// A text colour for the painter: opaque colours unchanged, alpha 0 transparent black, other
// alphas multiplied into the channels with rounding.
ui::Premul premultiplied(vx_core::Color color);

// One laid-out line: bytes [begin, end) of the text belong to it, of which [begin, visible_end)
// are drawn (the blanks at a wrap and the line break are not).
struct FieldLine {
  std::size_t begin = 0;
  std::size_t visible_end = 0;
  std::size_t end = 0;
  float x = 0.0f;  // of the line's left edge, from the layout's left edge
  float y = 0.0f;  // of the line's top, from the layout's top
  float width = 0.0f;
};

struct FieldLayout {
  std::vector<FieldLine> lines;  // at least one
  ImFont* font = nullptr;
  float font_size = 0.0f;
  float line_height = 0.0f;  // font size × 1.25 × line spacing
  float height = 0.0f;       // lines × line height
};

// The field's layout: `text` wrapped at `wrap_width` points in the look's font and aligned in
// that width. It needs the context's fonts.
FieldLayout text_layouter(std::string_view text, float wrap_width, const TextFieldLook& look);

struct TextEditorResponse {
  bool changed = false;  // the text changed this frame
  bool end = false;      // Escape, or Ctrl+Enter: the edit is to end
};

// Shows the field for the open edit in a floating area at `pos` over the text box of `size`
// (screen points): typing, deleting, moving the caret with keys and the pointer, selecting,
// copying and pasting; plain Enter inserts a line break. Takes the keyboard focus while
// `focus_pending` is set, then clears it. Sets the text-input position for input methods.
TextEditorResponse text_editor(TextEditState& edit, ImVec2 pos, ImVec2 size,
                               const TextFieldLook& look);

}  // namespace vantelorix::canvas
