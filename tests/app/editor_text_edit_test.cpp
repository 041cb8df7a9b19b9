// The in-place text editor: its state through opening, applying and ending, the text boxes,
// the field's layout, and the field driven with synthetic keys in a headless context.

#include "app/editor/text_edit.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "core/render/text.hpp"

namespace {

using namespace vx_core;
namespace canvas = vantelorix::canvas;

// Height of the whole text wrapped at the given width, however many lines that takes. Expected box
// heights are derived from it, so they follow the font instead of fixed numbers. The layout result
// is dereferenced unchecked.
float one_line_height(const std::string& text, const TextStyle& style, float width) {
  return text::layout_to_path(text, style, true, width)->height;
}

// Holds the three things the editor functions pass along and change together: the document, the
// selected ids and the edit, which is empty while no text is open.
struct Fixture {
  Document doc = Document::create(RgbaImage(400, 300, Rgba8{255, 255, 255, 255}));
  std::vector<std::uint64_t> selected;
  std::optional<canvas::TextEditState> edit;

  std::uint64_t add(ObjectKind kind) {
    Object o;
    o.kind = std::move(kind);
    return doc.add_object(o).value();
  }
  template <typename T>
  const T& get(std::uint64_t id) const {
    return std::get<T>(doc.find_object(id)->kind);
  }
  // Opens the object, replaces its whole text and applies it, but leaves the edit open; ending it
  // is up to the test. The id must name a text box or callout, since otherwise no edit is opened
  // and the next line has nothing to write to.
  void type(std::uint64_t id, std::string text) {
    canvas::edit_object_text(doc, selected, edit, id);
    edit->text = std::move(text);
    canvas::apply_edit_text(doc, edit);
  }
};

TextObj text_box(Rect r) {
  TextObj t;
  t.rect = r;
  t.style.font.size = 20;
  t.padding = 6;
  return t;
}

TEST(TextEdit, OpensOnTextAndCalloutOnly) {
  Fixture f;
  TextObj t = text_box({10, 10, 200, 40});
  t.text = "hello";
  const auto text = f.add(t);
  CalloutObj c;
  c.text = "note";
  const auto callout = f.add(c);
  const auto shape = f.add(ShapeObj());
  // Two objects are selected, so that opening the text has to narrow the selection to it alone.
  f.selected = {shape, text};

  // Adding objects marks the document dirty; clearing that first makes the checks below show only
  // what opening did.
  f.doc.dirty = DirtyClean{};
  canvas::edit_object_text(f.doc, f.selected, f.edit, shape);
  EXPECT_FALSE(f.edit);
  EXPECT_EQ(f.doc.dirty, DirtyRegion{DirtyClean{}});

  canvas::edit_object_text(f.doc, f.selected, f.edit, text);
  ASSERT_TRUE(f.edit);
  EXPECT_EQ(*f.edit, (canvas::TextEditState{"hello", text, true}));
  EXPECT_EQ(f.selected, (std::vector<std::uint64_t>{text}));
  EXPECT_EQ(f.doc.dirty, DirtyRegion{DirtyAll{}});

  // Opening another object drops the first edit unapplied.
  f.edit->text = "changed";
  canvas::edit_object_text(f.doc, f.selected, f.edit, callout);
  EXPECT_EQ(*f.edit, (canvas::TextEditState{"note", callout, true}));
  EXPECT_EQ(f.get<TextObj>(text).text, "hello");
  // An id that names nothing leaves the open edit as it is instead of closing it.
  canvas::edit_object_text(f.doc, f.selected, f.edit, 999);
  EXPECT_EQ(f.edit->object_id, callout);
}

TEST(TextEdit, AutoHeightFollowsTheTextButNotBelowItsMinimum) {
  Fixture f;
  // The text wraps at 120 - 2 × 6 = 108. The box starts at 100 high, well above the minimum, so
  // the first check also shows that it shrinks.
  const auto id = f.add(text_box({10, 10, 120, 100}));
  const TextStyle style = f.get<TextObj>(id).style;
  // The minimum is 2 × 6 + 1.3 × 20 = 38; one line of this font is lower than 26.
  ASSERT_LT(one_line_height("a", style, 108), 26.0f);
  f.type(id, "a");
  EXPECT_FLOAT_EQ(f.get<TextObj>(id).rect.h, 38.0f);

  const std::string long_line = "a long line of text that wraps over several lines here";
  f.type(id, long_line);
  // 12 is the padding above and below, 6 each.
  const float wrapped = one_line_height(long_line, style, 108) + 12;
  ASSERT_GT(wrapped, 60.0f);
  EXPECT_FLOAT_EQ(f.get<TextObj>(id).rect.h, wrapped);

  f.type(id, "");  // measured as one blank line
  EXPECT_FLOAT_EQ(f.get<TextObj>(id).rect.h, 38.0f);

  // Changes of half a pixel or less leave the box alone.
  const float two_lines = one_line_height("a\nb", style, 108) + 12;
  // The box is 0.4 higher than the text needs, which is within the half pixel, so applying keeps
  // it. The 0.6 below exceeds it and the height snaps back to the measured one.
  f.doc.update_object(id, [&](Object& o) { std::get<TextObj>(o.kind).rect.h = two_lines + 0.4f; });
  f.type(id, "a\nb");
  EXPECT_FLOAT_EQ(f.get<TextObj>(id).rect.h, two_lines + 0.4f);
  f.doc.update_object(id, [&](Object& o) { std::get<TextObj>(o.kind).rect.h = two_lines + 0.6f; });
  f.type(id, "a\nb");
  EXPECT_FLOAT_EQ(f.get<TextObj>(id).rect.h, two_lines);

  // Without automatic height only the text changes.
  f.doc.update_object(id, [&](Object& o) { std::get<TextObj>(o.kind).auto_height = false; });
  // The long line would need a higher box, yet the height stays as the previous step left it.
  f.type(id, long_line);
  EXPECT_FLOAT_EQ(f.get<TextObj>(id).rect.h, two_lines);
  EXPECT_EQ(f.get<TextObj>(id).text, long_line);
}

TEST(TextEdit, CalloutGrowsByItsOverflowOnly) {
  Fixture f;
  CalloutObj c;
  c.shape = CalloutShape::rectangle;
  c.rect = {0, 0, 100, 30};
  c.padding = 6;
  c.text_style.font.size = 16;
  const auto id = f.add(c);
  // Its text box is (6, 6, 88, 18).
  f.type(id, "one\ntwo\nthree");
  // Only what does not fit in the 18 available (30 - 2 × 6) is added to the height; the wrapping
  // width is 100 - 2 × 6 = 88.
  const float overflow = one_line_height("one\ntwo\nthree", c.text_style, 88) - 18;
  ASSERT_GT(overflow, 0.0f);
  EXPECT_FLOAT_EQ(f.get<CalloutObj>(id).rect.h, 30 + overflow);
  f.type(id, "x");  // never shrinks
  EXPECT_FLOAT_EQ(f.get<CalloutObj>(id).rect.h, 30 + overflow);
}

TEST(TextEdit, EndingRemovesBlankTextBoxesOnly) {
  Fixture f;
  const auto blank = f.add(text_box({10, 10, 100, 40}));
  CalloutObj c;
  const auto callout = f.add(c);
  const auto kept = f.add(text_box({10, 100, 100, 40}));

  // Spaces, tabs and line breaks alone count as blank.
  f.type(blank, " \t\n ");
  f.doc.dirty = DirtyClean{};
  // Removing the blank box must raise the revision although it records no undo step, as the checks
  // below require.
  const auto revision = f.doc.revision;
  canvas::finish_text_edit(f.doc, f.selected, f.edit);
  EXPECT_FALSE(f.edit);
  EXPECT_EQ(f.doc.find_object(blank), nullptr);
  // Opening had selected the box, so its id has to leave the selection along with the object.
  EXPECT_TRUE(f.selected.empty());
  EXPECT_EQ(f.doc.dirty, DirtyRegion{DirtyAll{}});
  EXPECT_GT(f.doc.revision, revision);
  EXPECT_TRUE(f.doc.undo_steps.empty());

  // A callout with blank text stays in the document, and stays selected.
  f.type(callout, "  ");
  canvas::finish_text_edit(f.doc, f.selected, f.edit);
  EXPECT_NE(f.doc.find_object(callout), nullptr);
  EXPECT_EQ(f.selected, (std::vector<std::uint64_t>{callout}));

  f.type(kept, "words");
  canvas::finish_text_edit(f.doc, f.selected, f.edit);
  EXPECT_EQ(f.get<TextObj>(kept).text, "words");

  // No edit open: nothing happens.
  f.doc.dirty = DirtyClean{};
  canvas::finish_text_edit(f.doc, f.selected, f.edit);
  EXPECT_EQ(f.doc.dirty, DirtyRegion{DirtyClean{}});
}

TEST(TextEdit, TextBoxesByShape) {
  struct Case {
    CalloutShape shape;
    Rect box;
  };
  // The callout (0, 0, 200, 100) with padding 5.
  const Case cases[] = {
      {CalloutShape::rounded_rectangle, {5, 5, 190, 90}},
      {CalloutShape::rectangle, {5, 5, 190, 90}},
      {CalloutShape::ellipse, {33, 19, 134, 62}},
      {CalloutShape::cloud, {39, 24, 122, 52}},
      {CalloutShape::thought, {39, 24, 122, 52}},
      {CalloutShape::arrow_box, {5, 5, 190, 90}},
      {CalloutShape::pill, {35, 5, 130, 90}},
      {CalloutShape::underline, {5, 5, 190, 90}},
  };
  for (const Case& c : cases) {
    CalloutObj callout;
    callout.shape = c.shape;
    // Negative sizes run left and up from the corner, so this is the same area as (0, 0, 200,
    // 100).
    callout.rect = {200, 100, -200, -100};  // normalised first
    callout.padding = 5;
    const Rect b = canvas::text_box_rect(callout);
    EXPECT_NEAR(b.x, c.box.x, 1e-3f) << int(c.shape);
    EXPECT_NEAR(b.y, c.box.y, 1e-3f) << int(c.shape);
    EXPECT_NEAR(b.w, c.box.w, 1e-3f) << int(c.shape);
    EXPECT_NEAR(b.h, c.box.h, 1e-3f) << int(c.shape);
  }
  // Small boxes keep a minimum size.
  CalloutObj pill;
  pill.shape = CalloutShape::pill;
  pill.rect = {0, 0, 10, 20};
  pill.padding = 6;
  // The inset across is 0.3 × 20 + 6 = 12 on each side, which leaves 10 - 24 = -14, so the width
  // is held at 1. The height still fits: 20 - 12 = 8.
  EXPECT_EQ(canvas::text_box_rect(pill), (Rect{12, 6, 1, 8}));
  Object text;
  text.kind = text_box({0, 0, 15, 100});
  // A plain text box has a larger minimum: 15 - 12 = 3 is raised to 10.
  EXPECT_EQ(canvas::text_box(text), (Rect{6, 6, 10, 88}));
  EXPECT_FALSE(canvas::text_box(Object()));
}

TEST(TextEdit, PremultipliedTextColours) {
  EXPECT_EQ(canvas::premultiplied(Color::rgba(200, 100, 50, 255)),
            (vantelorix::ui::Premul{200, 100, 50, 255}));
  EXPECT_EQ(canvas::premultiplied(Color::rgba(200, 100, 50, 0)),
            (vantelorix::ui::Premul{0, 0, 0, 0}));
  // Channels are rounded to the nearest value, not cut off: 101 × 128 / 255 is about 50.7 and
  // gives 51, while 200 gives 100.4 and so 100.
  EXPECT_EQ(canvas::premultiplied(Color::rgba(200, 101, 50, 128)),
            (vantelorix::ui::Premul{100, 51, 25, 128}));
}

TEST(TextEdit, LayoutLinesAreSpacedAndAligned) {
  vx_test::ImGuiHarness ui;
  ui.frame();
  canvas::TextFieldLook look;
  look.font_size = 20 * 2.0f;  // size 20 at a scale of 2
  const auto layout = canvas::text_layouter("one\ntwo\n", 300, look);
  ASSERT_EQ(layout.lines.size(), 3u);  // the break at the end opens an empty line
  // Lines lie 1.25 times the font size apart: 1.25 × 40 = 50, and three of them, the empty last
  // one included, make 150. A spacing of 1.5 multiplies that distance to 75.
  EXPECT_FLOAT_EQ(layout.lines[1].y - layout.lines[0].y, 50.0f);
  EXPECT_FLOAT_EQ(layout.height, 150.0f);
  look.line_spacing = 1.5f;
  EXPECT_FLOAT_EQ(canvas::text_layouter("a\nb", 300, look).lines[1].y, 75.0f);

  // Wrapping keeps every line within the width; the blanks at a wrap are not drawn.
  look.line_spacing = 1.0f;
  look.font_size = 13.5f;
  const std::string words = "alpha beta gamma delta epsilon zeta eta theta";
  const auto wrapped = canvas::text_layouter(words, 90, look);
  ASSERT_GT(wrapped.lines.size(), 2u);
  std::string joined;
  for (const auto& line : wrapped.lines) {
    EXPECT_LE(line.width, 90.0f);
    // visible_end stops before the blanks at a wrap, while end includes them; that is why the
    // pieces from begin to end join up to the source text again.
    EXPECT_NE(words[line.visible_end - 1], ' ');
    joined += words.substr(line.begin, line.end - line.begin);
  }
  EXPECT_EQ(joined, words);  // every byte belongs to one line

  struct Case {
    vx_core::TextAlign align;
    float x;
  };
  const auto left = canvas::text_layouter("abc", 200, look);
  // The line's own width does not depend on alignment, so the left-aligned one serves to work out
  // the free space: half of it goes before a centred line, all of it before a right-aligned one.
  const float w = left.lines[0].width;
  for (const Case c : {Case{TextAlign::left, 0}, Case{TextAlign::center, (200 - w) / 2},
                       Case{TextAlign::right, 200 - w}}) {
    look.align = c.align;
    EXPECT_FLOAT_EQ(canvas::text_layouter("abc", 200, look).lines[0].x, c.x);
  }
}

TEST(TextEdit, FieldTypesEditsAndEnds) {
  vx_test::ImGuiHarness ui;
  canvas::TextEditState edit{"ab", 7, true};
  canvas::TextFieldLook look;
  canvas::TextEditorResponse r;
  // Runs inside each frame and overwrites r, so r holds the answer of the latest frame only.
  const std::function<void()> body = [&] {
    r = canvas::text_editor(edit, {100, 100}, {200, 60}, look);
  };
  const auto frame = [&] { ui.frame(body); };
  // The first frame takes the focus and clears the request; characters sent before it would have
  // no field to go to.
  frame();
  EXPECT_FALSE(edit.focus_pending);
  EXPECT_FALSE(r.changed);

  // The new characters land behind "ab", so the caret starts at the end of the text.
  ui.io().AddInputCharactersUTF8("cé");
  frame();
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(edit.text, "abcé");
  EXPECT_TRUE(ui.io().WantTextInput);

  struct Step {
    ImGuiKey key;
    bool ctrl;
    std::string text;
    bool end;
  };
  // The steps build on each other. Left puts the caret before the c, Enter breaks the line there,
  // Home finds the caret already at the start of that line, and Delete removes the c. The two
  // ending keys leave the text alone.
  const Step steps[] = {
      {ImGuiKey_Backspace, false, "abc", false},  // a whole two-byte character
      {ImGuiKey_LeftArrow, false, "abc", false},
      {ImGuiKey_Enter, false, "ab\nc", false},  // a line break at the caret
      {ImGuiKey_Home, false, "ab\nc", false},
      {ImGuiKey_Delete, false, "ab\n", false},
      {ImGuiKey_Enter, true, "ab\n", true},  // Ctrl+Enter ends
      {ImGuiKey_Escape, false, "ab\n", true},
  };
  for (const Step& s : steps) {
    ui.io().KeyCtrl = s.ctrl;
    ui.key(s.key, true);
    frame();
    // Checked before the key is released, because the end is reported only in the frame of the
    // press. The text is checked after the release frame, so a key acting twice would be noticed.
    EXPECT_EQ(r.end, s.end) << s.key;
    ui.key(s.key, false);
    ui.io().KeyCtrl = false;
    frame();
    EXPECT_EQ(edit.text, s.text) << s.key;
  }
  EXPECT_FALSE(r.end);  // only in the frame of the key

  // A click outside the field takes the focus away: typing goes nowhere.
  ui.click({20, 20}, body);
  ui.io().AddInputCharactersUTF8("x");
  frame();
  EXPECT_EQ(edit.text, "ab\n");
  // A click on it gives the focus back, with the caret where it was clicked.
  ui.click({102, 104}, body);
  ui.io().AddInputCharactersUTF8("x");
  frame();
  EXPECT_EQ(edit.text, "xab\n");
}

}  // namespace
