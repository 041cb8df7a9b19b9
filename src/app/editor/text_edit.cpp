/*
 * Edits an object's text through a buffer that is separate from the object. Opening an edit copies
 * the text into the buffer; on each call the field lays the buffer out, applies pointer and keys,
 * lays it out again if it changed, and paints. The field only reports a change or a wish to end:
 * writing the buffer into the object and closing the edit are separate calls for the caller to
 * make. Positions are byte offsets into UTF-8 text, and the caret survives between calls in
 * ImGui's storage, keyed by the object's id.
 */
#include "app/editor/text_edit.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/ui/theme.hpp"
#include "core/geom.hpp"
#include "core/render/text.hpp"

namespace vantelorix::canvas {

namespace {

using vx_core::Rect;

constexpr float kMarginX = 4.0f;  // the field's inner margins, in points
constexpr float kMarginY = 2.0f;

// Lays the text out as the renderer does; an empty text measures as one blank line.
float laid_out_height(const std::string& text, const vx_core::TextStyle& style, float width) {
  return vx_core::text::layout_to_path(text.empty() ? std::string_view(" ") : text, style, true,
                                       width)
      ->height;
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx: in "é" (C3 A9) only A9
// matches.
bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Steps back to the first byte of the previous character: in "aé", three bytes long, 3 gives 1 and
// 1 gives 0.
std::size_t prev_char(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && continuation(s[i])) --i;
  return i;
}

// Below the end of the text this moves on by at least one byte, which the loops in index_on_line
// and text_layouter need to finish.
std::size_t next_char(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && continuation(s[i])) ++i;
  return i;
}

float text_width(const FieldLayout& layout, const char* begin, const char* end) {
  return layout.font->CalcTextSizeA(layout.font_size, FLT_MAX, 0.0f, begin, end).x;
}

// An offset equal to a line's `end` belongs to the next line: in "ab\ncd" the first line ends at
// 3, so 2 is on row 0 and 3 on row 1. The last line is left out of the loop and takes whatever
// remains, including the offset just past the text. The layout must hold at least one line.
std::size_t line_of(const FieldLayout& layout, std::size_t index) {
  for (std::size_t i = 0; i + 1 < layout.lines.size(); ++i) {
    if (index < layout.lines[i].end) return i;
  }
  return layout.lines.size() - 1;
}

// The caret's position for byte `index`, from the layout's top-left corner.
ImVec2 caret_pos(const FieldLayout& layout, std::string_view text, std::size_t index) {
  const FieldLine& line = layout.lines[line_of(layout, index)];
  // An offset among the undrawn blanks at a wrap is shown at the end of the drawn text.
  const std::size_t upto = std::clamp(index, line.begin, line.visible_end);
  return {line.x + text_width(layout, text.data() + line.begin, text.data() + upto), line.y};
}

// The byte index of the character boundary nearest to `p` (from the layout's top-left corner)
// on line `row`.
std::size_t index_on_line(const FieldLayout& layout, std::string_view text, std::size_t row,
                          float x) {
  const FieldLine& line = layout.lines[row];
  std::size_t best = line.begin;
  float left = line.x;
  for (std::size_t i = line.begin; i < line.visible_end;) {
    const std::size_t n = next_char(text, i);
    const float right = left + text_width(layout, text.data() + i, text.data() + n);
    // The middle of a character decides: between 0 and 10, an x of 4 gives the boundary before it
    // and an x of 6 goes on to the next. Past the last character the result is `visible_end`.
    if (x < (left + right) / 2.0f) return best;
    best = n;
    left = right;
    i = n;
  }
  return best;
}

std::size_t index_at(const FieldLayout& layout, std::string_view text, ImVec2 p) {
  const float row = std::floor(p.y / layout.line_height);
  const auto last = static_cast<float>(layout.lines.size() - 1);
  const auto r = static_cast<std::size_t>(std::clamp(row, 0.0f, last));
  return index_on_line(layout, text, r, p.x);
}

// A held key repeats, so holding Backspace goes on deleting.
bool key_pressed(ImGuiKey key) {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true);
}

// The caret and the other end of the selection, kept in the context's per-id memory.
struct Caret {
  // Byte offsets; equal when nothing is selected. The caret may lie on either side of the anchor.
  std::size_t caret = 0;
  std::size_t anchor = 0;
  bool focused = false;
  bool dragging = false;
};

struct CaretIds {
  ImGuiID caret, anchor, focused, dragging;
};

// The field's id seeds the hashes, so each field has its own four slots.
CaretIds caret_ids(ImGuiID id) {
  return {ImHashStr("caret", 0, id), ImHashStr("anchor", 0, id), ImHashStr("focused", 0, id),
          ImHashStr("dragging", 0, id)};
}

// Without stored values the caret starts at the end of the text. Stored offsets are clamped
// because the text may have become shorter since they were saved.
Caret load_caret(ImGuiStorage* storage, const CaretIds& ids, std::size_t size) {
  const int end = static_cast<int>(size);
  Caret c;
  c.caret = static_cast<std::size_t>(std::clamp(storage->GetInt(ids.caret, end), 0, end));
  c.anchor = static_cast<std::size_t>(std::clamp(storage->GetInt(ids.anchor, end), 0, end));
  c.focused = storage->GetBool(ids.focused, false);
  c.dragging = storage->GetBool(ids.dragging, false);
  return c;
}

void store_caret(ImGuiStorage* storage, const CaretIds& ids, const Caret& c) {
  storage->SetInt(ids.caret, static_cast<int>(c.caret));
  storage->SetInt(ids.anchor, static_cast<int>(c.anchor));
  storage->SetBool(ids.focused, c.focused);
  storage->SetBool(ids.dragging, c.dragging);
}

// Replaces the selection (or inserts at the caret) with `s`.
void replace_selection(std::string& text, Caret& c, std::string_view s) {
  const std::size_t a = std::min(c.caret, c.anchor);
  const std::size_t b = std::max(c.caret, c.anchor);
  text.replace(a, b - a, s);
  // Both ends collapse behind the new text: "hello" with offsets 1 and 3 and "X" inserted becomes
  // "hXlo" with the caret at 2.
  c.caret = c.anchor = a + s.size();
}

// Keyboard editing of a focused field; returns whether the text changed, and sets `end`.
bool handle_keys(std::string& text, Caret& c, const FieldLayout& layout, bool& end) {
  const ImGuiIO& io = ImGui::GetIO();
  // Compared at the end, so replacing a selection with identical text does not count as a change.
  const std::string before = text;
  const bool has_selection = c.caret != c.anchor;
  // Without Shift the anchor follows and the selection collapses; with Shift it stays and the
  // selection stretches to the caret.
  const auto move_to = [&](std::size_t index) {
    c.caret = index;
    if (!io.KeyShift) c.anchor = index;
  };
  if (key_pressed(ImGuiKey_Escape)) end = true;
  if (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) {
    if (io.KeyCtrl) {
      end = true;
    } else {
      replace_selection(text, c, "\n");
    }
  }
  if (key_pressed(ImGuiKey_Backspace)) {
    // With nothing selected, the anchor moves one character away and that range is removed like a
    // selection. At the start of the text the range is empty and nothing happens.
    if (!has_selection) c.anchor = prev_char(text, c.caret);
    replace_selection(text, c, "");
  }
  if (key_pressed(ImGuiKey_Delete)) {
    if (!has_selection) c.anchor = next_char(text, c.caret);
    replace_selection(text, c, "");
  }
  if (key_pressed(ImGuiKey_LeftArrow)) {
    // Without Shift, an arrow key only collapses a selection to its edge: with caret 5 and anchor
    // 2, Left goes to 2, not 4.
    move_to(has_selection && !io.KeyShift ? std::min(c.caret, c.anchor) : prev_char(text, c.caret));
  }
  if (key_pressed(ImGuiKey_RightArrow)) {
    move_to(has_selection && !io.KeyShift ? std::max(c.caret, c.anchor) : next_char(text, c.caret));
  }
  const std::size_t row = line_of(layout, c.caret);
  // Up and Down aim for this x on the neighbouring row. It is measured afresh for each press, so
  // passing through a short line loses the earlier column.
  const float x = caret_pos(layout, text, c.caret).x;
  if (key_pressed(ImGuiKey_UpArrow)) {
    move_to(row == 0 ? 0 : index_on_line(layout, text, row - 1, x));
  }
  if (key_pressed(ImGuiKey_DownArrow)) {
    move_to(row + 1 >= layout.lines.size() ? text.size() : index_on_line(layout, text, row + 1, x));
  }
  if (key_pressed(ImGuiKey_Home)) move_to(io.KeyCtrl ? 0 : layout.lines[row].begin);
  if (key_pressed(ImGuiKey_End)) {
    // Stops at `visible_end`, because on every row but the last line_of counts `end` as part of
    // the next row.
    move_to(io.KeyCtrl ? text.size() : layout.lines[row].visible_end);
  }
  if (io.KeyCtrl && key_pressed(ImGuiKey_A)) {
    c.anchor = 0;
    c.caret = text.size();
  }
  const auto selected = [&] {
    const std::size_t a = std::min(c.caret, c.anchor);
    return text.substr(a, std::max(c.caret, c.anchor) - a);
  };
  if (io.KeyCtrl && c.caret != c.anchor && (key_pressed(ImGuiKey_C) || key_pressed(ImGuiKey_X))) {
    ImGui::SetClipboardText(selected().c_str());
    // The copy above has to come first, since this removes the selected text.
    if (key_pressed(ImGuiKey_X)) replace_selection(text, c, "");
  }
  if (io.KeyCtrl && key_pressed(ImGuiKey_V)) {
    if (const char* pasted = ImGui::GetClipboardText()) replace_selection(text, c, pasted);
  }
  // Typed characters; with Ctrl (and no Alt) they are shortcuts, not text.
  if (!(io.KeyCtrl && !io.KeyAlt)) {
    // On Windows AltGr is reported as Ctrl with Alt, so characters typed with it are still
    // inserted.
    for (const ImWchar ch : io.InputQueueCharacters) {
      // Control characters are dropped; Enter, for one, has already inserted its line break above.
      if (ch < 32 || ch == 127) continue;
      char buf[5];
      replace_selection(text, c, ImTextCharToUtf8(buf, ch));
    }
  }
  return text != before;
}

}  // namespace

void edit_object_text(vx_core::Document& doc, std::vector<std::uint64_t>& selected,
                      std::optional<TextEditState>& edit, std::uint64_t id) {
  const vx_core::Object* o = doc.find_object(id);
  if (o == nullptr) return;
  std::string text;
  if (const auto* t = std::get_if<vx_core::TextObj>(&o->kind)) {
    text = t->text;
  } else if (const auto* c = std::get_if<vx_core::CalloutObj>(&o->kind)) {
    text = c->text;
  } else {
    return;
  }
  selected = {id};
  // The last value sets `focus_pending`, so the next text_editor call takes the focus and puts the
  // caret at the end.
  edit = TextEditState{std::move(text), id, true};
  doc.mark_all_dirty();
}

void apply_edit_text(vx_core::Document& doc, const std::optional<TextEditState>& edit) {
  if (!edit) return;
  doc.update_object(edit->object_id, [&](vx_core::Object& o) {
    if (auto* t = std::get_if<vx_core::TextObj>(&o.kind)) {
      t->text = edit->text;
      // A box of fixed height takes the text and keeps its rectangle.
      if (!t->auto_height) return;
      const float width = std::fmax(t->rect.w - 2.0f * t->padding, 1.0f);
      const float h = laid_out_height(t->text, t->style, width) + 2.0f * t->padding;
      if (std::fabs(h - t->rect.h) > 0.5f) {
        // With padding 8 and font size 20 the height set here is at least 16 + 26 = 42.
        t->rect.h = std::fmax(h, 2.0f * t->padding + 1.3f * t->style.font.size);
      }
    } else if (auto* c = std::get_if<vx_core::CalloutObj>(&o.kind)) {
      c->text = edit->text;
      const Rect box = text_box_rect(*c);
      const float h = laid_out_height(c->text, c->text_style, std::fmax(box.w, 1.0f));
      // Only the overflow is added: text 55 high in a box of 40 adds 15. Shorter text never
      // shrinks the callout again.
      if (h > box.h) c->rect.h += h - box.h;
    }
  });
}

void finish_text_edit(vx_core::Document& doc, std::vector<std::uint64_t>& selected,
                      std::optional<TextEditState>& edit) {
  const std::optional<TextEditState> ended = std::exchange(edit, std::nullopt);
  if (!ended) return;
  const vx_core::Object* o = doc.find_object(ended->object_id);
  // White space alone counts as blank. A blank callout stays, as only a TextObj is removed.
  if (o != nullptr && std::holds_alternative<vx_core::TextObj>(o->kind) &&
      vx_core::trim_white_space(ended->text).empty()) {
    const std::uint64_t id = ended->object_id;
    doc.remove_objects(std::span<const std::uint64_t>(&id, 1));
    std::erase(selected, id);
  }
  doc.mark_all_dirty();
}

Rect text_box_rect(const vx_core::CalloutObj& callout) {
  Rect r = vx_core::geom::normalized(callout.rect);
  // Shrinks the box around its own centre: 200 × 100 at the origin with 0.72 for both sides gives
  // 144 × 72 at (28, 14).
  const auto centred = [&](float fw, float fh) {
    const float w = r.w * fw;
    const float h = r.h * fh;
    return Rect{r.x + (r.w - w) / 2.0f, r.y + (r.h - h) / 2.0f, w, h};
  };
  switch (callout.shape) {
    case vx_core::CalloutShape::ellipse:
      r = centred(0.72f, 0.72f);
      break;
    case vx_core::CalloutShape::cloud:
    case vx_core::CalloutShape::thought:
      r = centred(0.66f, 0.62f);
      break;
    case vx_core::CalloutShape::pill:
      // The inset depends on the height, as the rounded ends do: a 200 × 50 pill loses 15 on each
      // side and keeps 170.
      r.x += 0.3f * r.h;
      r.w = std::fmax(r.w - 0.6f * r.h, 4.0f);
      break;
    default:
      break;
  }
  const float p = callout.padding;
  return {r.x + p, r.y + p, std::fmax(r.w - 2.0f * p, 1.0f), std::fmax(r.h - 2.0f * p, 1.0f)};
}

std::optional<Rect> text_box(const vx_core::Object& object) {
  if (const auto* t = std::get_if<vx_core::TextObj>(&object.kind)) {
    const Rect r = vx_core::geom::normalized(t->rect);
    const float p = t->padding;
    return Rect{r.x + p, r.y + p, std::fmax(r.w - 2.0f * p, 10.0f),
                std::fmax(r.h - 2.0f * p, 10.0f)};
  }
  if (const auto* c = std::get_if<vx_core::CalloutObj>(&object.kind)) return text_box_rect(*c);
  return std::nullopt;
}

ui::Premul premultiplied(vx_core::Color color) {
  if (color.a == 255) return {color.r, color.g, color.b, 255};
  const auto mul = [&](std::uint8_t c) {
    // Adding 127 before dividing rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 =
    // 100.
    return static_cast<std::uint8_t>((unsigned{c} * color.a + 127) / 255);
  };
  return {mul(color.r), mul(color.g), mul(color.b), color.a};
}

// The outer loop splits the text at line breaks and the inner one wraps each paragraph. Text
// ending in a break gets a further, empty line for the caret: "ab\n" gives [0, 3) and [3, 3).
// Empty text still gives one line.
FieldLayout text_layouter(std::string_view text, float wrap_width, const TextFieldLook& look) {
  FieldLayout out;
  out.font = look.bold ? ui::bold_font(look.font_size)
                       : ui::font(ui::Family::proportional, look.font_size);
  out.font_size = look.font_size;
  out.line_height = look.font_size * 1.25f * look.line_spacing;
  const float wrap = std::fmax(wrap_width, 1.0f);
  // ImGui's wrapping expects the ratio to the font's own size, not a size in points.
  const float scale = out.font_size / out.font->FontSize;
  const char* base = text.data();
  const char* end = base + text.size();
  const char* para = base;
  while (true) {
    const char* para_end = std::find(para, end, '\n');
    const char* line = para;
    while (true) {
      const char* eol = para_end;
      if (line < para_end) {
        eol = out.font->CalcWordWrapPositionA(scale, line, para_end, wrap);
        // A character wider than the field still takes a line of its own.
        if (eol <= line) eol = base + next_char(text, static_cast<std::size_t>(line - base));
      }
      const char* next = eol;
      while (next < para_end && (*next == ' ' || *next == '\t')) ++next;
      const bool last = next >= para_end;
      // The ranges join without gaps, which line_of relies on: "aa bb" wrapped after "aa" gives
      // [0, 3) with two bytes drawn, then [3, 5). A paragraph's last line also takes its line
      // break.
      const char* line_end = last ? (para_end < end ? para_end + 1 : end) : next;
      FieldLine fl{static_cast<std::size_t>(line - base), static_cast<std::size_t>(eol - base),
                   static_cast<std::size_t>(line_end - base)};
      fl.width = text_width(out, line, eol);
      fl.x = look.align == vx_core::TextAlign::left     ? 0.0f
             : look.align == vx_core::TextAlign::center ? (wrap - fl.width) / 2.0f
                                                        : wrap - fl.width;
      fl.y = static_cast<float>(out.lines.size()) * out.line_height;
      out.lines.push_back(fl);
      if (last) break;
      line = next;
    }
    if (para_end >= end) break;
    para = para_end + 1;
  }
  out.height = static_cast<float>(out.lines.size()) * out.line_height;
  return out;
}

TextEditorResponse text_editor(TextEditState& edit, ImVec2 pos, ImVec2 size,
                               const TextFieldLook& look) {
  TextEditorResponse response;
  const float wrap = std::fmax(size.x - 2.0f * kMarginX, 1.0f);
  FieldLayout layout = text_layouter(edit.text, wrap, look);
  // Fixed before the keys are handled, so text added in this call enlarges the field from the next
  // one.
  const float height = std::fmax(size.y, layout.height + 2.0f * kMarginY);

  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize({size.x, height});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // ImGui's usual minimum window size would otherwise enlarge small fields.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});
  const std::string area = fmt::format("text-edit-area-{}", edit.object_id);
  ImGui::Begin(area.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // Begin has read the three values by now; popping them here keeps them from affecting later
  // windows.
  ImGui::PopStyleVar(3);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(fmt::format("text-edit-{}", edit.object_id).c_str());
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const CaretIds ids = caret_ids(id);
  Caret c = load_caret(storage, ids, edit.text.size());

  const ImVec2 field_max{pos.x + size.x, pos.y + height};
  const ImRect field(pos, field_max);
  const ImGuiIO& io = ImGui::GetIO();
  // Where the layout's top-left corner is on screen, after the vertical alignment.
  const auto text_origin = [&](const FieldLayout& l) {
    // With 60 points inside and text 20 high, middle shifts by 20 and bottom by 40. Text taller
    // than the field would give a negative shift, which is cut to 0 so that its first line stays
    // in view.
    const float inner = height - 2.0f * kMarginY;
    float dy = 0.0f;
    if (look.valign == vx_core::VAlign::middle) dy = (inner - l.height) / 2.0f;
    if (look.valign == vx_core::VAlign::bottom) dy = inner - l.height;
    return ImVec2{pos.x + kMarginX, pos.y + kMarginY + std::fmax(dy, 0.0f)};
  };

  // Handled before the mouse, so a click in the same frame still decides the focus and the caret.
  if (edit.focus_pending) {
    c.focused = true;
    c.caret = c.anchor = edit.text.size();
    edit.focus_pending = false;
  }
  if (ImGui::IsMouseClicked(0)) {
    // A click outside takes the focus away but does not set `end`; the edit stays open.
    c.focused = field.Contains(io.MousePos);
    c.dragging = c.focused;
    if (c.focused) {
      const ImVec2 o = text_origin(layout);
      c.caret = index_at(layout, edit.text, {io.MousePos.x - o.x, io.MousePos.y - o.y});
      if (!io.KeyShift) c.anchor = c.caret;
    }
  } else if (c.dragging && io.MouseDown[0]) {
    const ImVec2 o = text_origin(layout);
    // Only the caret follows the pointer; the anchor stays where the press left it, which makes
    // the selection.
    c.caret = index_at(layout, edit.text, {io.MousePos.x - o.x, io.MousePos.y - o.y});
  } else if (!io.MouseDown[0]) {
    c.dragging = false;
  }

  if (c.focused) {
    response.changed = handle_keys(edit.text, c, layout, response.end);
    // The old line ranges no longer fit the changed text, and everything painted below reads the
    // text through them.
    if (response.changed) layout = text_layouter(edit.text, wrap, look);
    ImGui::CaptureKeyboardFromApp(true);
    // Asks ImGui to report next frame that text input is wanted, which lets a platform show an
    // on-screen keyboard.
    GImGui->WantTextInputNextFrame = 1;
  }

  ImDrawList* dl = window->DrawList;
  const ImVec2 o = text_origin(layout);
  // Centres the glyphs in the taller line: at font size 20 and spacing 1 the line is 25 high and
  // the shift 2.5.
  const float glyph_dy = (layout.line_height - layout.font_size) / 2.0f;
  if (c.focused && c.caret != c.anchor) {
    const std::size_t a = std::min(c.caret, c.anchor);
    const std::size_t b = std::max(c.caret, c.anchor);
    const ImU32 bg = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    for (const FieldLine& line : layout.lines) {
      if (line.end <= a || line.begin >= b) continue;
      const float x0 = caret_pos(layout, edit.text, std::max(a, line.begin)).x;
      const float x1 = caret_pos(layout, edit.text, std::min(b, line.visible_end)).x;
      dl->AddRectFilled({o.x + x0, o.y + line.y},
                        {o.x + std::fmax(x1, x0 + 2.0f), o.y + line.y + layout.line_height}, bg);
    }
  }
  const ImU32 color = ui::to_imgui(look.color);
  for (const FieldLine& line : layout.lines) {
    if (line.visible_end == line.begin) continue;
    dl->AddText(layout.font, layout.font_size, {o.x + line.x, o.y + line.y + glyph_dy}, color,
                edit.text.data() + line.begin, edit.text.data() + line.visible_end);
  }
  if (c.focused) {
    const ImVec2 at = caret_pos(layout, edit.text, c.caret);
    // The half pixel puts the one-point line on a pixel centre, which keeps it sharp.
    const ImVec2 top{std::floor(o.x + at.x) + 0.5f, o.y + at.y};
    // Fully transparent text would hide the caret too, so it then takes the theme's text colour.
    const ImU32 caret_color = look.color.a == 0 ? ImGui::GetColorU32(ImGuiCol_Text) : color;
    dl->AddLine(top, {top.x, top.y + layout.line_height}, caret_color, 1.0f);
    // Input methods open their window at the caret.
    GImGui->PlatformImePos = {top.x, top.y};
  }
  // Until here the caret's changes exist only in the local copy; leaving earlier would lose them
  // and also skip the End that Begin requires.
  store_caret(storage, ids, c);
  ImGui::End();
  return response;
}

}  // namespace vantelorix::canvas
