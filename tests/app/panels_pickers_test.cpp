// The pickers of the panels: effect choices and the selection commands, the stamp grid with
// its key-cap widths and custom keys, quick styles and themes, and the document information
// editors (facts, URL, tags).

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/imgui_harness.hpp"
#include "app/panels/doc_info.hpp"
#include "app/panels/gallery.hpp"
#include "app/panels/pickers.hpp"
#include "app/panels_support.hpp"
#include "settings/settings.hpp"

namespace {

using vantelorix::Action;
using vx_core::Tool;
namespace action = vantelorix::action;
namespace panels = vantelorix::panels;

// A click on "Sepia Tone" stores sepia and flags the change; a second click flags nothing.
TEST(EffectPickers, ChoosingTheStoredValueChangesNothing) {
  vx_test::ImGuiHarness h(true, {480, 120});
  // Starts on another kind than the one clicked, so that the first click is a real change.
  vx_core::FilterKind filter = vx_core::FilterKind::grayscale;
  bool changed = false;
  const auto body = [&] { panels::filter_kind_picker(filter, changed); };
  h.frames(2, body);
  const std::optional<ImVec2> sepia =
      vx_test::find_widget(h, vx_test::harness_id("Sepia Tone"), body);
  ASSERT_TRUE(sepia);
  h.click(*sepia, body);
  EXPECT_EQ(filter, vx_core::FilterKind::sepia);
  EXPECT_TRUE(changed);
  // The caller clears the flag. The picker is only expected to set it, so a click on the stored
  // value must leave it false.
  changed = false;
  h.click(*sepia, body);
  EXPECT_FALSE(changed);
  EXPECT_EQ(panels::anchor_label(vx_core::Anchor::bottom_right), "Bottom Right");
  EXPECT_EQ(panels::anchor_label(vx_core::Anchor::center), "Center");
}

// Every toggle click flags a change and the sides may all be off.
TEST(EffectPickers, SideTogglesHaveNoMinimum) {
  vx_test::ImGuiHarness h(true, {480, 120});
  // All sides start on, so one click on each label turns them off one after the other, down to the
  // value-initialised Sides with none set.
  vx_core::Sides sides{true, true, true, true};
  bool changed = false;
  const auto body = [&] { panels::sides_toggles(sides, changed); };
  h.frames(2, body);
  for (const char* label : {"Top", "Right", "Bottom", "Left"}) {
    const std::optional<ImVec2> at = vx_test::find_widget(h, vx_test::harness_id(label), body);
    ASSERT_TRUE(at) << label;
    h.click(*at, body);
  }
  EXPECT_EQ(sides, vx_core::Sides{});
  EXPECT_TRUE(changed);
}

// The two controls report differently: the selection buttons only append an action for the caller
// to carry out, while the hole fill picker writes the chosen value in place.
TEST(ToolOptionPickers, SelectionButtonsAndHoleFill) {
  vx_test::ImGuiHarness h(true, {480, 160});
  std::vector<Action> actions;
  vantelorix::settings::HoleFill fill = vantelorix::settings::HoleFill::canvas;
  const auto body = [&] {
    panels::fill_hole_picker(fill);
    panels::selection_buttons(actions);
  };
  h.frames(2, body);
  const std::optional<ImVec2> crop = vx_test::find_widget(h, vx_test::harness_id("Crop"), body);
  ASSERT_TRUE(crop);
  h.click(*crop, body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::CropToSelection>(actions[0]));
  const std::optional<ImVec2> smart =
      vx_test::find_widget(h, vx_test::harness_id("Auto-fill"), body);
  ASSERT_TRUE(smart);
  h.click(*smart, body);
  EXPECT_EQ(fill, vantelorix::settings::HoleFill::smart);
}

// Stamps are named by plain ids, and key caps by the prefix "key:" followed by the text on the
// cap. The grid, the tile widths and the tooltips all work from that string.
TEST(StampGrid, IdsWidthsAndTooltips) {
  const std::vector<std::string> basic = panels::stamp_ids("Basic");
  ASSERT_EQ(basic.size(), 27u);
  EXPECT_EQ(basic.front(), "check");
  const std::vector<std::string> keys = panels::stamp_ids("Keys");
  ASSERT_EQ(keys.size(), 31u);
  EXPECT_EQ(keys.front(), "key:⌘");
  EXPECT_EQ(keys.back(), "key:Win");
  EXPECT_EQ(panels::stamp_ids("Devices").size(), 3u);

  const struct {
    const char* id;
    int width;
  } widths[] = {{"check", 40},      {"key:", 40},   {"key:⌘", 43},   {"key:A", 43},
                {"key:F1", 54},     {"key:Fn", 54}, {"key:Esc", 64}, {"key:Shift", 64},
                {"key:Delete", 64}, {"key:←→", 54}, {"keys", 40}};
  // The width depends on the number of characters after "key:", not of bytes: none gives 40, one
  // 43, two 54, three or more 64. The two arrows take six bytes in UTF-8 and still count as two.
  // "keys" has no colon, so it is an ordinary stamp with the plain width of 40.
  for (const auto& w : widths) EXPECT_EQ(panels::stamp_tile_width(w.id), w.width) << w.id;
  // The tooltip drops the "key:" prefix and shows any other id as it is.
  EXPECT_EQ(panels::stamp_tooltip("key:Shift"), "Shift");
  EXPECT_EQ(panels::stamp_tooltip("check"), "check");
}

// The first showing selects "Basic"; in "Keys" "Use" takes the custom text as typed (spaces
// too) and does nothing with an empty one; "Emoji…" replaces any emoji with U+1F642.
TEST(StampGrid, SectionChoosesStamps) {
  vx_test::ImGuiHarness h(true, {420, 700});
  vx_core::StampSource source = vx_core::stamp_source::Builtin{"check"};
  bool changed = false;
  panels::StampSectionState state;
  std::vector<Action> actions;
  const auto body = [&] { panels::stamp_section(source, changed, state, actions, {}); };
  h.frames(2, body);
  EXPECT_EQ(state.category, "Basic");
  // Choosing the first category is a matter of the view alone, so it must not be reported as a
  // change of the stamp.
  EXPECT_FALSE(changed);

  // Sets the category as a click on it would, then draws again so that the "Use" button of the key
  // section exists before it is looked up.
  state.category = "Keys";
  h.frames(2, body);
  const std::optional<ImVec2> use = vx_test::find_widget(h, vx_test::harness_id("Use"), body);
  ASSERT_TRUE(use);
  // Nothing has been put into custom_key yet, so this click covers the empty text.
  h.click(*use, body);
  EXPECT_FALSE(changed);
  for (const char* typed : {"F12", "  "}) {
    state.custom_key = typed;
    h.click(*use, body);
    EXPECT_TRUE(changed);
    EXPECT_EQ(std::get<vx_core::stamp_source::Builtin>(source).id, std::string("key:") + typed);
  }

  // An emoji source other than the one the button stores, so that the click has something to
  // replace. The section is drawn again for the new kind of source.
  source = vx_core::stamp_source::Emoji{"X"};
  changed = false;
  h.frames(2, body);
  const std::optional<ImVec2> emoji = vx_test::find_widget(h, vx_test::harness_id("Emoji…"), body);
  ASSERT_TRUE(emoji);
  h.click(*emoji, body);
  EXPECT_TRUE(changed);
  // The four bytes are the UTF-8 form of the emoji named above.
  EXPECT_EQ(std::get<vx_core::stamp_source::Emoji>(source).text, "\xF0\x9F\x99\x82");
  const std::optional<ImVec2> import =
      vx_test::find_widget(h, vx_test::harness_id("Import image…"), body);
  ASSERT_TRUE(import);
  h.click(*import, body);
  // The import is only queued for the caller. A count of one also shows that the earlier clicks
  // queued no action.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::ImportStamp>(actions[0]));
}

TEST(QuickStyles, AddedStylesCountOnAndThemesRecolour) {
  std::map<Tool, std::vector<vx_core::QuickStyle>> styles;
  const vx_core::Object arrow = *vx_core::object_kind::default_for_tool(Tool::arrow);
  // The map has no entry for the arrow yet, so adding has to create the list. The new style's
  // number is the length of the list after the addition, hence 1 here.
  panels::add_quick_style(styles, Tool::arrow, arrow);
  EXPECT_EQ(styles[Tool::arrow].back().name, "Custom 1");
  // Three placeholder styles without a "Custom" name: the next one is still called "Custom 4",
  // because the number comes from the length of the list and not from the names in it.
  styles[Tool::pen] = std::vector<vx_core::QuickStyle>(3);
  panels::add_quick_style(styles, Tool::pen, arrow);
  EXPECT_EQ(styles[Tool::pen].size(), 4u);
  EXPECT_EQ(styles[Tool::pen].back().name, "Custom 4");
  EXPECT_TRUE(panels::same_style(styles[Tool::pen].back().proto, arrow));
  vx_core::Object other = arrow;
  // Opacity is part of the style, so a difference in it alone makes two objects count as
  // differently styled.
  other.opacity = 0.5f;
  EXPECT_FALSE(panels::same_style(other, arrow));

  const std::vector<vx_core::Color> defaults = vantelorix::settings::default_colors();
  // The user's palette always comes out with 16 colours. A theme of 5 fills the first five places
  // and the defaults follow from their own start, so place 5 gets default 0 and place 15 gets
  // default 10. A theme of 20 is cut after its sixteenth colour and no default is used.
  for (std::size_t n : {5u, 20u}) {
    std::vector<vx_core::Theme> themes(1);
    for (std::size_t i = 0; i < n; ++i)
      themes[0].colors.push_back(vx_core::Color::rgb(static_cast<std::uint8_t>(i), 1, 2));
    std::vector<vx_core::Color> mine;
    panels::choose_theme(0, themes, styles, mine);
    ASSERT_EQ(mine.size(), 16u) << n;
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(mine[i], i < n ? themes[0].colors[i] : defaults[i - n]) << n << " " << i;
    }
    // The quick styles are built from the theme's own colours, not from the filled-up palette. In
    // the first round the arrow's list still holds "Custom 1" from above, which must be gone.
    EXPECT_EQ(styles[Tool::arrow], vx_core::QuickStyle::builtins(Tool::arrow, themes[0].colors))
        << "custom styles are replaced";
  }
  // Only the arrow and the pen had lists before, so this count shows that choosing a theme gives
  // each drawing tool its list.
  std::size_t drawing = 0;
  for (const auto& [tool, list] : styles) drawing += vx_core::tool::is_drawing(tool) ? 1 : 0;
  EXPECT_EQ(drawing, 13u);
}

// A click on a theme, the chosen one too, makes it current and rebuilds the quick styles.
TEST(QuickStyles, TheThemeListChoosesOnEveryClick) {
  vx_test::ImGuiHarness h(true, {360, 200});
  std::vector<vx_core::Theme> themes(2);
  themes[0].name = "Bright";
  themes[0].colors = {vx_core::Color::hex(0x112233)};
  themes[1].name = "Dusk";
  themes[1].colors = {vx_core::Color::hex(0x445566), vx_core::Color::hex(0x778899)};
  std::size_t current = 0;
  std::map<Tool, std::vector<vx_core::QuickStyle>> styles;
  std::vector<vx_core::Color> mine;
  const auto body = [&] { panels::theme_list(current, themes, styles, mine); };
  h.frames(2, body);
  // The last round clicks the theme that is already current, which must have the same effect as a
  // change of theme.
  for (const std::size_t i : {1u, 0u, 0u}) {
    // A placeholder list that differs from the built-in styles, so that the comparison below fails
    // unless this very click rebuilt them.
    styles[Tool::arrow] = std::vector<vx_core::QuickStyle>(1);
    // The id includes the theme's index as a scope, so two themes of the same name would still be
    // separate entries.
    const std::optional<ImVec2> at = vx_test::find_widget(
        h, vx_test::harness_id(themes[i].name.c_str(), {static_cast<int>(i)}), body);
    ASSERT_TRUE(at) << i;
    h.click(*at, body);
    EXPECT_EQ(current, i);
    EXPECT_EQ(mine.front(), themes[i].colors.front()) << i;
    EXPECT_EQ(styles[Tool::arrow], vx_core::QuickStyle::builtins(Tool::arrow, themes[i].colors))
        << i;
  }
}

TEST(DocumentInfo, CaptureFacts) {
  vx_core::CaptureMetadata m;
  // 2024-05-01 23:30 at UTC+2 is 21:30 UTC.
  m.created = {1714599000, 0, 7200};
  m.capture_type = vx_core::CaptureType::blank;
  // With no app name and no window title there are just two rows; missing facts get no empty row.
  // The time is shown at the offset stored with the capture, not at that of the machine running
  // the test.
  EXPECT_EQ(panels::capture_facts(m),
            (std::vector<std::pair<std::string, std::string>>{{"Captured", "2024-05-01 23:30"},
                                                              {"Type", "New Image"}}));
  m.app_name = "Editor";
  m.window_title = "notes.txt";
  m.capture_type = vx_core::CaptureType::step_capture;
  const auto rows = panels::capture_facts(m);
  // The optional rows come after the two fixed ones, the app before the window.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].second, "Step Capture");
  EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"App", "Editor"}));
  EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Window", "notes.txt"}));
  EXPECT_EQ(panels::capture_type_label(vx_core::CaptureType::video_frame), "Video Frame");
}

TEST(DocumentInfo, AddingTags) {
  const struct {
    const char* typed;
    bool added;
    const char* buffer_after;
  } cases[] = {
      {"  Travel  ", true, ""}, {"travel", false, ""}, {"TRAVEL\t", false, ""}, {"ärger", true, ""},
      {"Ärger", true, ""},      {"   ", false, "   "}, {"", false, ""},         {"Work", true, ""},
  };
  // Shared by all cases, so their order matters: "travel" is refused only because "Travel" went in
  // before it.
  std::vector<std::string> tags;
  for (const auto& c : cases) {
    std::string buffer = c.typed;
    // The text is trimmed of spaces and tabs, then compared with the tags ignoring case for ASCII
    // letters only, so "ärger" and "Ärger" are two tags. A duplicate empties the buffer just as an
    // added tag does, while a text of blanks alone is left as typed.
    EXPECT_EQ(panels::add_tag(tags, buffer), c.added) << c.typed;
    EXPECT_EQ(buffer, c.buffer_after) << c.typed;
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"Travel", "ärger", "Ärger", "Work"}));
}

// Queued characters reach the focused field only when a frame runs, so the frame belongs to the
// typing.
void type(vx_test::ImGuiHarness& h, const char* text, const std::function<void()>& body) {
  h.io().AddInputCharactersUTF8(text);
  h.frame(body);
}

// Press and release get a frame each, so that ImGui sees the key go down and a later tap of the
// same key starts from the released state.
void tap(vx_test::ImGuiHarness& h, ImGuiKey key, const std::function<void()>& body) {
  h.key(key, true);
  h.frame(body);
  h.key(key, false);
  h.frame(body);
}

// Typing and clicking elsewhere keeps the text and adds nothing; Enter adds it and empties the
// field; a tag's button removes that tag only.
TEST(DocumentInfo, TagEditorAddsOnEnterAndRemovesByButton) {
  vx_test::ImGuiHarness h(true, {420, 200});
  std::vector<std::string> tags{"Home", "Work", "Misc"};
  const auto body = [&] { panels::tag_editor(tags); };
  h.frames(2, body);
  const ImGuiID field_id = vx_test::harness_id("##new-tag");
  const std::optional<ImVec2> field = vx_test::find_widget(h, field_id, body);
  ASSERT_TRUE(field);
  h.click(*field, body);
  type(h, "Travel", body);
  // An empty spot near the window's corner: the click takes the focus from the field without
  // hitting a tag.
  h.click({400, 190}, body);
  EXPECT_EQ(tags.size(), 3u);
  // Nothing is typed again here, so the tag that Enter adds must come from the text the field
  // kept.
  h.click(*field, body);
  tap(h, ImGuiKey_Enter, body);
  EXPECT_EQ(tags, (std::vector<std::string>{"Home", "Work", "Misc", "Travel"}));

  // The chip's cross is a glyph the UI font has, not the font's fallback.
  const ImFont* font = h.io().FontDefault != nullptr ? h.io().FontDefault : h.io().Fonts->Fonts[0];
  // Walks the label one UTF-8 character at a time, moving on by the number of bytes decoded.
  // FindGlyphNoFallback returns null for a character the font lacks, where the ordinary lookup
  // would hand out the replacement glyph and hide the gap.
  for (const char* at = "Work \u00d7"; *at != '\0';) {
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << c;
  }
  // The id is made from the tag's position, 1 for "Work", and its text with the cross.
  const std::optional<ImVec2> work =
      vx_test::find_widget(h, vx_test::harness_id("Work \u00d7", {1}), body);
  ASSERT_TRUE(work);
  h.click(*work, body);
  EXPECT_EQ(tags, (std::vector<std::string>{"Home", "Misc", "Travel"}));
}

// The field shows the address and takes the focus, but what is typed there changes nothing.
TEST(DocumentInfo, UrlFieldKeepsNothingTyped) {
  vx_test::ImGuiHarness h(true, {420, 120});
  const std::optional<std::string> url = "https://example.org";
  const auto body = [&] { panels::url_field(url); };
  h.frames(2, body);
  const std::optional<ImVec2> field = vx_test::find_widget(h, vx_test::harness_id("##url"), body);
  ASSERT_TRUE(field);
  h.click(*field, body);
  // A nonzero active id means that the click gave some widget the focus, so the keys that follow
  // do go to a field.
  EXPECT_NE(h.ctx()->ActiveId, 0u);
  tap(h, ImGuiKey_End, body);
  tap(h, ImGuiKey_Backspace, body);
  type(h, "x", body);
  ASSERT_NE(h.ctx()->InputTextState.ID, 0u);
  // CurLenW counts characters of the text the active input holds; the address has 19.
  EXPECT_EQ(h.ctx()->InputTextState.CurLenW, 19) << "the text is the address, unchanged";
}

}  // namespace
