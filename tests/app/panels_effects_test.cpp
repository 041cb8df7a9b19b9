// The effects panel: adding ready-made effects, removing and reordering them, and the undo step
// each change records, through its list operations and through clicks on the panel.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/panels/effects.hpp"
#include "app/panels_support.hpp"
#include "core/style.hpp"

namespace {

using vantelorix::panels::ListEdit;
namespace panels = vantelorix::panels;
namespace effect = vx_core::effect;

// A fresh document of 8 by 8 opaque pixels. The tests compare whole undo lists against fixed ones,
// so they rely on it starting without undo steps.
vx_core::Document blank() {
  return vx_core::Document::create(vx_core::RgbaImage(8, 8, {9, 9, 9, 255}));
}

// Looks a ready-made effect up by its label and returns a copy, so a test can alter what it gets.
// An unknown label marks the test as failed but does not stop it; the border returned then is only
// there to give the function a value.
vx_core::Effect preset(std::string_view label) {
  for (effect::Preset& p : effect::presets()) {
    if (p.label == label) return p.effect;
  }
  ADD_FAILURE() << label;
  return effect::Border{};
}

std::vector<std::string> labels(const std::vector<vx_core::HistoryEntry>& steps) {
  std::vector<std::string> out;
  for (const vx_core::HistoryEntry& e : steps) out.push_back(e.label);
  return out;
}
std::vector<std::string> undo_labels(const vx_core::Document& doc) {
  return labels({doc.undo_steps.begin(), doc.undo_steps.end()});
}
// The kinds of the document's effects in list order, which is enough to check adding, removing and
// reordering without comparing every setting.
std::vector<std::string> effect_labels(const vx_core::Document& doc) {
  std::vector<std::string> out;
  for (const vx_core::Effect& e : doc.effects) out.emplace_back(panels::effect_label(e));
  return out;
}

TEST(EffectsPanel, LabelsFollowTheKindOrder) {
  for (const effect::Preset& p : effect::presets())
    EXPECT_EQ(panels::effect_label(p.effect), p.label);
}

// Adding a kind that is present resets it in place; others go to the end.
TEST(EffectsPanel, AddingReplacesTheSameKindOrAppends) {
  vx_core::Document doc = blank();
  panels::add_effect(doc, preset("Shadow"));
  panels::add_effect(doc, preset("Border"));
  // Written straight into the document, so no undo step is recorded. The blur now differs from the
  // preset's, which makes the reset by the next add visible.
  std::get<effect::Shadow>(doc.effects[0]).blur = 99;
  const std::uint64_t revision = doc.revision;
  panels::add_effect(doc, preset("Shadow"));
  EXPECT_EQ(effect_labels(doc), (std::vector<std::string>{"Shadow", "Border"}));
  EXPECT_EQ(doc.effects[0], preset("Shadow"));
  EXPECT_GT(doc.revision, revision);
  EXPECT_EQ(undo_labels(doc), (std::vector<std::string>{"Add Effect", "Add Effect", "Add Effect"}));
  ASSERT_TRUE(doc.undo());
  // The last add's step holds the document as it was just before it, including the blur written
  // directly, so undoing it brings 99 back and not the preset's value.
  EXPECT_EQ(std::get<effect::Shadow>(doc.effects[0]).blur, 99);
}

// Builds what the panel reports for one frame: the list as the editors left it, plus the index to
// remove or to move up. With the defaults it describes a frame in which nothing happened.
ListEdit edit(std::vector<vx_core::Effect> effects, bool changed = false,
              std::optional<std::size_t> remove = {}, std::optional<std::size_t> move_up = {}) {
  ListEdit e;
  e.effects = std::move(effects);
  e.changed = changed;
  e.remove = remove;
  e.move_up = move_up;
  return e;
}

struct EditCase {
  const char* name;
  std::optional<std::size_t> remove, move_up;
  bool changed;
  std::vector<std::string> after;
  bool step;
};

TEST(EffectsPanel, ListEditsAndTheirSteps) {
  // The removal is applied before the move, and the move's index counts in the shortened list. In
  // "remove then move up", removing 0 from Border, Fade, Edges leaves Fade, Edges, and moving 1 up
  // gives Edges, Fade. The other order would end with Border, Edges.
  const EditCase cases[] = {
      {"move the second up", {}, 1, false, {"Fade", "Border", "Edges"}, true},
      {"move the first up: nothing", {}, 0, false, {"Border", "Fade", "Edges"}, false},
      {"remove the middle", 1, {}, false, {"Border", "Edges"}, true},
      {"remove past the end: nothing", 7, {}, false, {"Border", "Fade", "Edges"}, false},
      {"remove then move up", 0, 1, false, {"Edges", "Fade"}, true},
      {"an editor's change alone", {}, {}, true, {"Border", "Fade", "Edges"}, true},
  };
  for (const EditCase& c : cases) {
    vx_core::Document doc = blank();
    doc.effects = {preset("Border"), preset("Fade"), preset("Edges")};
    // Starts false for each case, since apply_list_edit carries it from call to call to know
    // whether the current drag already has its step.
    bool recorded = false;
    panels::apply_list_edit(doc, edit(doc.effects, c.changed, c.remove, c.move_up), false,
                            recorded);
    EXPECT_EQ(effect_labels(doc), c.after) << c.name;
    EXPECT_EQ(undo_labels(doc),
              c.step ? std::vector<std::string>{"Edit Effect"} : std::vector<std::string>{})
        << c.name;
  }
}

// A drag changes the effect on every frame with the pointer held and records one step; the
// next drag records another. A removal while a button is held is still a step of its own.
TEST(EffectsPanel, ADragIsOneUndoStep) {
  vx_core::Document doc = blank();
  doc.effects = {preset("Border"), preset("Fade")};
  bool recorded = false;
  for (int drag = 0; drag < 2; ++drag) {
    for (int frame = 0; frame < 30; ++frame) {
      // Each frame starts from the document's current list, so the width grows by one per frame:
      // from 4 to 34 in the first drag and to 64 in the second.
      ListEdit e = edit(doc.effects, true);
      std::get<effect::Border>(e.effects[0]).width += 1;
      panels::apply_list_edit(doc, std::move(e), true, recorded);
    }
    // This idle frame with the button up ends the drag. Without it the second drag would count as
    // part of the first and record no step.
    panels::apply_list_edit(doc, edit(doc.effects), false, recorded);  // released
  }
  EXPECT_EQ(std::get<effect::Border>(doc.effects[0]).width, 64);
  EXPECT_EQ(undo_labels(doc), (std::vector<std::string>{"Edit Effect", "Edit Effect"}));
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(std::get<effect::Border>(doc.effects[0]).width, 34);

  // The undo above left one step, so the removal's own step brings the list back to two.
  panels::apply_list_edit(doc, edit(doc.effects, false, 0), true, recorded);
  EXPECT_EQ(undo_labels(doc), (std::vector<std::string>{"Edit Effect", "Edit Effect"}));
}

TEST(EffectsPanel, RemoveAllIsOneStep) {
  vx_core::Document doc = blank();
  doc.effects = {preset("Border"), preset("Fade"), preset("Watermark")};
  const std::vector<vx_core::Effect> before = doc.effects;
  panels::remove_all_effects(doc);
  EXPECT_TRUE(doc.effects.empty());
  EXPECT_EQ(undo_labels(doc), std::vector<std::string>{"Remove Effects"});
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.effects, before);
}

// Through the panel: "Shadow" adds, the first section has no "Move up", "Move up" on the second
// reorders, "Remove" on the only effect hides "Remove all effects" in the same frame.
TEST(EffectsPanel, ClicksOnThePanel) {
  vx_test::ImGuiHarness h(true, {320, 480});
  vx_core::Document doc = blank();
  const auto body = [&] { panels::effects_panel(doc, {}, {}); };
  h.frames(2, body);
  const std::optional<ImVec2> shadow = vx_test::find_widget(h, vx_test::harness_id("Shadow"), body);
  ASSERT_TRUE(shadow);
  h.click(*shadow, body);
  const std::optional<ImVec2> border = vx_test::find_widget(h, vx_test::harness_id("Border"), body);
  ASSERT_TRUE(border);
  h.click(*border, body);
  EXPECT_EQ(effect_labels(doc), (std::vector<std::string>{"Shadow", "Border"}));

  // Rebuilds the ids as ImGui derives them: the window's id seeds the "fx" scope, that seeds the
  // section's index, and that seeds the label. The index keeps equal labels in different sections
  // apart, so the scopes here must match those the panel pushes.
  const ImGuiID fx = ImHashStr("fx", 0, ImGui::FindWindowByName("harness")->ID);
  const auto section_id = [&](int i, const char* label) {
    return ImHashStr(label, 0, ImHashData(&i, sizeof(int), fx));
  };
  h.move({0, 0});
  h.frame(body);
  EXPECT_FALSE(vx_test::find_widget(h, section_id(0, "Move up"), body));
  const std::optional<ImVec2> up = vx_test::find_widget(h, section_id(1, "Move up"), body);
  ASSERT_TRUE(up);
  h.click(*up, body);
  EXPECT_EQ(effect_labels(doc), (std::vector<std::string>{"Border", "Shadow"}));
  EXPECT_EQ(undo_labels(doc),
            (std::vector<std::string>{"Add Effect", "Add Effect", "Edit Effect"}));

  // Cuts the list directly, without an undo step, so that the next removal empties it.
  doc.effects.resize(1);
  h.frame(body);
  const ImGuiID remove_all = vx_test::harness_id("Remove all effects");
  ASSERT_TRUE(vx_test::find_widget(h, remove_all, body));
  const std::optional<ImVec2> remove = vx_test::find_widget(h, section_id(0, "Remove"), body);
  ASSERT_TRUE(remove);
  // Starts true so that the check below passes only if the release frame really ran and cleared
  // it.
  bool shown_after = true;
  h.move(*remove);
  h.frames(2, body);
  h.press();
  h.frame(body);
  h.release();
  // The button acts in the frame of the release, so the check sits inside that frame, right after
  // the panel is drawn. It compares the last item drawn with the id of "Remove all effects", which
  // relies on that button being the panel's last item when shown.
  h.frame([&] {
    body();
    shown_after = ImGui::GetCurrentWindow()->GetID("Remove all effects") ==
                  ImGui::GetCurrentContext()->LastItemData.ID;
  });
  EXPECT_TRUE(doc.effects.empty());
  EXPECT_FALSE(shown_after);
}

}  // namespace
