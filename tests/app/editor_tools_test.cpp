// Presses and releases of every tool on a small tab: what each one adds, selects or starts, and
// which undo steps stay.

#include "app/editor/tools.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/geom.hpp"

namespace {

using namespace vx_core;
using vantelorix::canvas::PressInput;
using vantelorix::editor::EditorTab;
namespace canvas = vantelorix::canvas;
namespace drag = vantelorix::interact::drag;
namespace request = vantelorix::editor::canvas_request;
namespace settings = vantelorix::settings;

// Drives an EditorTab through the canvas entry points the way a pointer would, then inspects the
// objects, selection, requests and undo labels left behind. A press may open `tab.drag`,
// `drag_edit` moves the document or the crop rectangle along with it, and the release finishes or
// drops it, so a test that stops after the press can look at the open drag. The helpers build a
// white tab, put objects straight into its document and run a whole gesture. Settings travel by
// reference because some tools write back to them, so the tests that use settings start from fresh
// defaults.
EditorTab tab_of(std::uint32_t w = 200, std::uint32_t h = 100) {
  return EditorTab::create(Document::create(RgbaImage(w, h, {255, 255, 255, 255})));
}

// Goes past the tools and adds to the document directly. Tests rely on this leaving no undo step:
// after such adds they expect `undo_steps` to be empty or to hold just the gesture's label.
std::uint64_t add(EditorTab& tab, ObjectKind kind, bool locked = false) {
  Object o;
  o.kind = std::move(kind);
  o.locked = locked;
  return tab.document.add_object(std::move(o)).value();
}

ShapeObj shape(Rect r) {
  ShapeObj s;
  s.rect = r;
  s.fill = paint::Solid{Color::rgb(1, 2, 3)};
  return s;
}

// Uses the same 6-point tolerance and scale of 1 as `gesture`, so hand-made presses and full
// gestures hit the same things. Modifiers and the double-click flag keep their defaults until the
// test sets them.
PressInput at(Point p) {
  return {p, 6.0f, 1.0f};
}

std::vector<std::string> undo_labels(const Document& d) {
  std::vector<std::string> out;
  for (const HistoryEntry& e : d.undo_steps) out.push_back(e.label);
  return out;
}

// Press at `a`, one drag step to `b` when it differs, release at `b`.
void gesture(EditorTab& tab, settings::Settings& s, Tool tool, Point a, Point b,
             PressInput in = {}) {
  // The caller's point is overwritten, so a test that only needs a modifier can pass a PressInput
  // with nothing else set.
  in.p = a;
  // Zero counts as "not given". A caller that sets another tolerance keeps it for the press, while
  // the drag step below uses 6 regardless.
  if (in.tolerance == 0.0f) in.tolerance = 6.0f;
  in.screen_point = 1.0f;
  canvas::press(tab, s, tool, in);
  // Some presses open no drag, and then there is nothing to edit. When `a` equals `b` the step is
  // skipped too, so the tool sees a pure press and release without movement.
  if (tab.drag && !(a == b)) {
    // The press's modifiers are carried into the drag step, as if the keys were held down
    // throughout the gesture.
    vantelorix::interact::DragInput di{s.tool_settings, 6.0f,   1.0f,   tool,
                                       in.shift,        in.alt, in.ctrl};
    vantelorix::interact::drag_edit(tab.document, *tab.drag, tab.crop_rect, di, b);
  }
  // Called even when the press opened no drag, so tools that finish their work on the press must
  // put up with a release after it.
  canvas::release(tab, s, b, in.shift, in.alt);
}

// Runs each tool twice on separate tabs: a real drag of 60 by 40, and a near-click that moves one
// point each way. The second still goes through `drag_edit`, because its two points differ, so it
// checks that a tiny movement is judged as a click.
TEST(Tools, DrawingToolsAddTheirObjectWithItsStep) {
  struct Case {
    Tool tool;
    std::string label;
    // Whether the near-click leaves an object and its undo step. It is true for the stamp and the
    // pen; for the others the object begun by the press has to vanish again together with its
    // step.
    bool kept_on_click;
  };
  const Case cases[] = {
      {Tool::arrow, "Add Arrow", false},
      {Tool::line, "Add Line", false},
      {Tool::shape, "Add Shape", false},
      {Tool::blur, "Add Blur", false},
      {Tool::magnify, "Add Magnify", false},
      {Tool::spotlight, "Add Spotlight", false},
      {Tool::simplify, "Add Simplify", false},
      {Tool::stamp, "Add Stamp", true},
      {Tool::pen, "Pen", true},
      {Tool::highlighter, "Highlighter", false},
  };
  for (const Case& c : cases) {
    settings::Settings s = settings::Settings::defaults();
    EditorTab dragged = tab_of();
    gesture(dragged, s, c.tool, {20, 20}, {80, 60});
    // An assert, because the lines below index the first object.
    ASSERT_EQ(dragged.document.objects.size(), 1u) << c.label;
    EXPECT_EQ(undo_labels(dragged.document), std::vector<std::string>{c.label});
    EXPECT_FALSE(dragged.drag) << c.label;
    EXPECT_EQ(dragged.selected, std::vector<std::uint64_t>{dragged.document.objects[0].id})
        << c.label << ": selected after drawing";

    EditorTab clicked = tab_of();
    // Makes the present revision count as saved, so that `has_unsaved_changes` reports nothing but
    // the effect of the gesture. A discarded object must therefore also leave the document in its
    // saved state, not merely remove itself.
    clicked.document.saved_revision = clicked.document.revision;
    gesture(clicked, s, c.tool, {20, 20}, {21, 21});
    EXPECT_EQ(clicked.document.has_unsaved_changes(), c.kept_on_click)
        << c.label << ": a click that made nothing leaves the document unchanged";
    EXPECT_EQ(clicked.document.objects.size(), c.kept_on_click ? 1u : 0u) << c.label;
    EXPECT_EQ(clicked.document.undo_steps.size(), c.kept_on_click ? 1u : 0u) << c.label;
  }
}

TEST(Tools, ADrawnArrowEndsWhereThePointerWasReleased) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  gesture(tab, s, Tool::arrow, {20, 20}, {120, 70});
  const auto& a = std::get<ArrowObj>(tab.document.objects.at(0).kind);
  EXPECT_EQ(a.start, (Point{20, 20}));
  EXPECT_EQ(a.end, (Point{120, 70}));
  // A freshly drawn arrow has no control point.
  EXPECT_FALSE(a.control);
}

// A click without movement gives a stamp its default size, centred on the press: 100 - 32 = 68 and
// 50 - 32 = 18 for the 64 by 64 box.
TEST(Tools, StampClickIsSixtyFourSquareAndKeycapsAreWider) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  gesture(tab, s, Tool::stamp, {100, 50}, {100, 50});
  const Rect r = std::get<StampObj>(tab.document.objects.at(0).kind).rect;
  EXPECT_EQ(r, (Rect{68, 18, 64, 64}));

  StampObj keycap;
  keycap.source = stamp_source::Builtin{"key:Ctrl"};
  keycap.rect = {0, 0, 10, 10};
  Object proto;
  proto.kind = keycap;
  // The current style supplies the keycap source, but the 10 by 10 rectangle in it must not carry
  // over: the click below still yields a height of 64.
  s.set_current_style(Tool::stamp, proto);
  EditorTab wide = tab_of();
  gesture(wide, s, Tool::stamp, {100, 50}, {100, 50});
  const Rect k = std::get<StampObj>(wide.document.objects.at(0).kind).rect;
  EXPECT_GT(k.w, 64.0f);
  // The extra width is spread evenly to both sides, so the wider box keeps its centre on the
  // press.
  EXPECT_FLOAT_EQ(k.x + k.w / 2, 100.0f);
  EXPECT_EQ(k.h, 64.0f);
}

// Both tools place a box of default size relative to the press and open the in-place editor by the
// time the gesture ends. The text gesture moves one point, which still has to count as a click.
TEST(Tools, TextAndCalloutClicksPlaceTheirBoxAndOpenTheEditor) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab text = tab_of(400, 300);
  gesture(text, s, Tool::text, {50, 100}, {51, 100});
  ASSERT_EQ(text.document.objects.size(), 1u);
  const Rect r = std::get<TextObj>(text.document.objects[0].kind).rect;
  // Read from the settings so that the expected height follows the default font size instead of
  // repeating it.
  const float f = std::get<TextObj>(s.current_style(Tool::text)->kind).style.font.size;
  EXPECT_EQ(r.x, 50.0f);
  EXPECT_EQ(r.w, 260.0f);
  // One line of text plus fixed room: a font size of 20 would give 1.3 * 20 + 12 = 38. The box
  // starts at the press horizontally and is centred on it vertically.
  EXPECT_NEAR(r.h, 1.3f * f + 12.0f, 1e-3);
  EXPECT_NEAR(r.y + r.h / 2, 100.0f, 1e-3);
  ASSERT_TRUE(text.text_edit);
  EXPECT_EQ(text.text_edit->object_id, text.document.objects[0].id);
  EXPECT_EQ(undo_labels(text.document), std::vector<std::string>{"Add Text"});

  EditorTab callout = tab_of(400, 300);
  gesture(callout, s, Tool::callout, {100, 150}, {100, 150});
  const auto& c = std::get<CalloutObj>(callout.document.objects.at(0).kind);
  // For a press at (100, 150) the box starts at the same x and 90 above, so its bottom edge is at
  // 140. The tail ends 30 to the left of the press and 40 below it.
  EXPECT_EQ(c.rect, (Rect{100, 60, 220, 80}));
  EXPECT_EQ(c.tails, std::vector<Point>{(Point{70, 190})});
  EXPECT_TRUE(callout.text_edit);
}

// A step is placed by the press alone, with no drag opened, so no releases are needed between the
// presses.
TEST(Tools, StepsCountOnAndRestartAtOne) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  const auto value = [&](std::size_t i) {
    return std::get<StepObj>(tab.document.objects.at(i).kind).value;
  };
  canvas::press(tab, s, Tool::step, at({10, 10}));
  canvas::press(tab, s, Tool::step, at({60, 10}));
  EXPECT_FALSE(tab.drag);
  EXPECT_EQ(value(1), 2u);
  // Acts once: the next press takes 1 and clears the flag, which is why the press after it counts
  // on to 2.
  s.tool_settings.step_sequence_restart = true;
  canvas::press(tab, s, Tool::step, at({110, 10}));
  canvas::press(tab, s, Tool::step, at({160, 10}));
  EXPECT_EQ(value(2), 1u);
  // Counting follows the step placed last, not the highest value present. The earlier steps
  // already reach 2, so a highest-plus-one rule would give 3 here.
  EXPECT_EQ(value(3), 2u);
  EXPECT_FALSE(s.tool_settings.step_sequence_restart);
  EXPECT_EQ(std::get<StepObj>(tab.document.objects[3].kind).center, (Point{160, 10}));
  EXPECT_EQ(tab.selected, std::vector<std::uint64_t>{tab.document.objects[3].id});
}

// The parts build on one another: the selection and the moved position left by one gesture are the
// starting point of the next, so their order matters.
TEST(Tools, PressesOnObjectsSelectAndMoveInsteadOfDrawing) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  const std::uint64_t a = add(tab, shape({10, 10, 40, 40}));
  const std::uint64_t b = add(tab, shape({100, 10, 40, 40}));
  const std::uint64_t locked = add(tab, shape({10, 60, 30, 30}), true);

  // The arrow tool moves an unlocked object; the click that only selects leaves no step.
  gesture(tab, s, Tool::arrow, {30, 30}, {30, 30});
  EXPECT_EQ(tab.selected, std::vector<std::uint64_t>{a});
  // Merely selecting must not leave a "Move" step, otherwise the label check below would find two
  // entries.
  EXPECT_TRUE(tab.document.undo_steps.empty());
  gesture(tab, s, Tool::arrow, {30, 30}, {35, 32});
  // The object moves by the pointer's offset, not to the pointer: (5, 2) takes the corner from
  // (10, 10) to (15, 12).
  EXPECT_EQ(std::get<ShapeObj>(tab.document.find_object(a)->kind).rect, (Rect{15, 12, 40, 40}));
  EXPECT_EQ(undo_labels(tab.document), std::vector<std::string>{"Move"});

  // Shift adds, Ctrl on a selected object removes it and moves nothing.
  PressInput shift = at({120, 30});
  shift.shift = true;
  canvas::press(tab, s, Tool::pointer, shift);
  canvas::release(tab, s, {120, 30}, true, false);
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{a, b}));
  PressInput ctrl = at({120, 30});
  ctrl.ctrl = true;
  canvas::press(tab, s, Tool::pointer, ctrl);
  // Taking an object out of the selection must not start a move, hence no release follows this
  // press.
  EXPECT_FALSE(tab.drag);
  EXPECT_EQ(tab.selected, std::vector<std::uint64_t>{a});

  // A locked object is not hit: the arrow tool draws over it.
  gesture(tab, s, Tool::arrow, {25, 75}, {90, 95});
  // The three shapes plus the new arrow. The press at (25, 75) lies inside the locked shape, which
  // is neither selected nor moved by it.
  EXPECT_EQ(tab.document.objects.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<ArrowObj>(tab.document.objects.back().kind));
  EXPECT_EQ(std::get<ShapeObj>(tab.document.find_object(locked)->kind).rect,
            (Rect{10, 60, 30, 30}));
}

// The press at (60, 60) is on the bottom-right corner of the selected shape. It could count as a
// hit on the shape itself, and the resize with its "Edit" step shows that the handle wins over a
// move.
TEST(Tools, HandlesComeBeforeObjectsAndPushEdit) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  const std::uint64_t a = add(tab, shape({20, 20, 40, 40}));
  // Selected by hand, because the handles tried here are those of the selected object.
  tab.selected = {a};
  gesture(tab, s, Tool::pointer, {60, 60}, {80, 70});
  // The opposite corner stays fixed at (20, 20), so a release at (80, 70) gives 60 by 50. That
  // also puts the handle at (80, 70), where the next gesture begins.
  EXPECT_EQ(std::get<ShapeObj>(tab.document.find_object(a)->kind).rect, (Rect{20, 20, 60, 50}));
  EXPECT_EQ(undo_labels(tab.document), std::vector<std::string>{"Edit"});
  // Dragged past the opposite corner, the release normalises the box.
  gesture(tab, s, Tool::pointer, {80, 70}, {10, 10});
  // The handle ends at (10, 10), beyond the fixed corner at (20, 20), so the raw size would be -10
  // by -10. Just the signs are checked here, not the exact box.
  const Rect r = std::get<ShapeObj>(tab.document.find_object(a)->kind).rect;
  EXPECT_GT(r.w, 0.0f);
  EXPECT_GT(r.h, 0.0f);
}

// Each marquee has to start on an empty spot, since a press on an unlocked object would start a
// move instead. The first one is drawn upwards, so its corners arrive in reversed order.
TEST(Tools, MarqueeSelectsWhatItMeetsAndShiftAdds) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  const std::uint64_t a = add(tab, shape({10, 10, 20, 20}));
  const std::uint64_t b = add(tab, shape({100, 10, 20, 20}));
  // Lies wholly inside the second marquee, yet must stay out of the selection because it is
  // locked.
  add(tab, shape({150, 60, 20, 20}), true);
  gesture(tab, s, Tool::pointer, {0, 45}, {40, 2});
  EXPECT_EQ(tab.selected, std::vector<std::uint64_t>{a});
  PressInput shift;
  shift.shift = true;
  gesture(tab, s, Tool::pointer, {90, 5}, {199, 99}, shift);
  // Shift keeps `a`, which the second marquee does not touch, and appends `b` after it.
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{a, b}));
  // A 2 × 2 marquee selects nothing and, without Shift, empties the selection.
  gesture(tab, s, Tool::pointer, {60, 60}, {62, 62});
  EXPECT_TRUE(tab.selected.empty());
  EXPECT_TRUE(tab.document.undo_steps.empty());
}

// The same double click means something different on each kind: text opens in place, a step queues
// a request for its value, and a plain shape is treated like a single press.
TEST(Tools, DoubleClicksOpenTextAndAskForStepValues) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of(400, 200);
  TextObj t;
  t.rect = {10, 10, 100, 40};
  t.text = "hi";
  const std::uint64_t text = add(tab, t);
  StepObj st;
  st.center = {200, 100};
  st.size = 30;
  const std::uint64_t step = add(tab, st);
  const std::uint64_t box = add(tab, shape({300, 10, 50, 50}));

  PressInput twice = at({50, 30});
  twice.double_click = true;
  canvas::press(tab, s, Tool::pointer, twice);
  ASSERT_TRUE(tab.text_edit);
  EXPECT_EQ(tab.text_edit->object_id, text);
  // The step is already there while the editor is still open, before any text has changed.
  EXPECT_EQ(undo_labels(tab.document), std::vector<std::string>{"Edit Text"});

  twice.p = {200, 100};
  canvas::press(tab, s, Tool::pointer, twice);
  EXPECT_FALSE(tab.text_edit) << "a press elsewhere ends the edit";
  // One request in total, so the double click on the text before it queued none.
  ASSERT_EQ(tab.requests.size(), 1u);
  EXPECT_EQ(std::get<request::EditStepValue>(tab.requests[0]).id, step);

  twice.p = {320, 30};
  canvas::press(tab, s, Tool::pointer, twice);
  EXPECT_EQ(tab.selected, std::vector<std::uint64_t>{box});
  // A shape has nothing to edit, so the press selects it and starts a move. The drag is still open
  // because no release was sent.
  EXPECT_TRUE(std::holds_alternative<drag::MoveObjects>(*tab.drag));
}

// The click at (20, 50) makes a box 260 wide and centred on y = 50, so (40, 50) falls inside it
// and (40, 150) well below.
TEST(Tools, APressOnTheEditedTextStaysWithTheEditor) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of(400, 200);
  gesture(tab, s, Tool::text, {20, 50}, {20, 50});
  ASSERT_TRUE(tab.text_edit);
  canvas::press(tab, s, Tool::text, at({40, 50}));
  EXPECT_TRUE(tab.text_edit);
  EXPECT_EQ(tab.document.objects.size(), 1u);
  // Elsewhere the blank box goes and the press draws a new one.
  canvas::press(tab, s, Tool::text, at({40, 150}));
  EXPECT_FALSE(tab.text_edit);
  // Still one object, but a different one: the box left without text is removed before the new one
  // is added.
  ASSERT_EQ(tab.document.objects.size(), 1u);
  // The new box is still being created. Its editor has not opened yet, because that happens on the
  // release, which this test does not send.
  EXPECT_TRUE(std::holds_alternative<drag::Create>(*tab.drag));
}

// Only the text object is opened in place. A press on the callout and a press on bare image both
// queue a request that carries the pressed point, in the order of the presses.
TEST(Tools, EditTextOpensTextAndAsksForTheRest) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of(400, 200);
  TextObj t;
  t.rect = {10, 10, 100, 40};
  const std::uint64_t text = add(tab, t);
  CalloutObj c;
  c.rect = {200, 10, 100, 60};
  add(tab, c);
  canvas::press(tab, s, Tool::edit_text, at({50, 30}));
  ASSERT_TRUE(tab.text_edit);
  EXPECT_EQ(tab.text_edit->object_id, text);
  canvas::press(tab, s, Tool::edit_text, at({250, 40}));
  canvas::press(tab, s, Tool::edit_text, at({350, 150}));
  ASSERT_EQ(tab.requests.size(), 2u);
  EXPECT_EQ(std::get<request::EditTextAt>(tab.requests[0]).point, (Point{250, 40}));
  EXPECT_EQ(std::get<request::EditTextAt>(tab.requests[1]).point, (Point{350, 150}));
}

// The first drag runs up and to the left and must still give a rectangle of positive size: (50,
// 40) to (10, 10) becomes 40 by 30 at (10, 10). The second is 140 wide but 3 high, too thin to
// count, and so asks without a rectangle.
TEST(Tools, GrabTextAsksForTheRectangleOrTheWholeImage) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  gesture(tab, s, Tool::grab_text, {50, 40}, {10, 10});
  gesture(tab, s, Tool::grab_text, {10, 10}, {150, 13});
  ASSERT_EQ(tab.requests.size(), 2u);
  EXPECT_EQ(std::get<request::GrabText>(tab.requests[0]).rect, (Rect{10, 10, 40, 30}));
  EXPECT_FALSE(std::get<request::GrabText>(tab.requests[1]).rect);
}

// Looks at the drag right after the press, before any movement, to see which part of the crop
// rectangle was caught. With no crop set, the borders of the 200 by 100 image serve as the
// rectangle.
TEST(Tools, CropPressesGrabCornersSidesOrTheInside) {
  struct Case {
    std::optional<Rect> crop;
    Point press;
    // Separates changing the present rectangle from drawing a new one. It is needed because both a
    // move and a new rectangle carry handle 255.
    bool editing;
    // In this table 0 is the top-left corner, 3 the right side, 4 the bottom-right corner and 5
    // the bottom side; 255 means no handle.
    std::uint8_t handle;
  };
  // The first and fourth rows press the same point: without a crop it starts a new rectangle,
  // inside an existing crop it moves that one. In the fifth row the press is 5 and 4 away from the
  // corner at (150, 80), about 6.4 in a straight line, so the catch area of a corner is not a
  // circle of radius 6.
  const Case cases[] = {
      {std::nullopt, {100, 50}, false, 255},          // new rectangle from the press
      {std::nullopt, {3, 3}, true, 0},                // the image's top-left corner
      {std::nullopt, {196, 50}, true, 3},             // the image's right side
      {Rect{50, 20, 100, 60}, {100, 50}, true, 255},  // inside: move
      {Rect{50, 20, 100, 60}, {145, 76}, true, 4},    // near the bottom-right corner
      {Rect{50, 20, 100, 60}, {100, 85}, true, 5},    // near the bottom side
      {Rect{50, 20, 100, 60}, {10, 90}, false, 255},  // outside: a new rectangle
  };
  settings::Settings s = settings::Settings::defaults();
  for (const Case& c : cases) {
    EditorTab tab = tab_of();
    tab.crop_rect = c.crop;
    canvas::press(tab, s, Tool::crop, at(c.press));
    const auto& d = std::get<drag::Crop>(*tab.drag);
    EXPECT_EQ(d.editing, c.editing) << c.press.x << "," << c.press.y;
    EXPECT_EQ(d.handle, c.handle) << c.press.x << "," << c.press.y;
    // The press alone must not disturb an existing crop, not even one that is about to be
    // replaced. If there was none, it sets the whole image.
    EXPECT_EQ(tab.crop_rect, c.crop.value_or(Rect{0, 0, 200, 100}));
  }
}

// Dragged from bottom right to top left, so the rectangle would have negative sides if the release
// did not sort its corners. Choosing a crop is not an edit of the document and leaves no step.
TEST(Tools, CropDragLeavesANormalisedRectangle) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  gesture(tab, s, Tool::crop, {150, 80}, {50, 20});
  EXPECT_EQ(tab.crop_rect, (Rect{50, 20, 100, 60}));
  EXPECT_TRUE(tab.document.undo_steps.empty());
}

TEST(Tools, CutOutNeedsMoreThanFourPixelsAndRemembersItsOrientation) {
  settings::Settings s = settings::Settings::defaults();
  // Starts from the opposite of what the second gesture should store, so the final check proves
  // that the drag wrote it.
  s.tool_settings.cut_orientation = vantelorix::settings::CutOrientation::horizontal;
  EditorTab tab = tab_of();
  gesture(tab, s, Tool::cut_out, {50, 50}, {53, 50});
  EXPECT_EQ(tab.document.base.width(), 200u);
  EXPECT_TRUE(tab.document.undo_steps.empty());
  // A drag of 3 pixels is dropped as a whole: neither the image nor the remembered orientation may
  // change.
  EXPECT_EQ(s.tool_settings.cut_orientation, vantelorix::settings::CutOrientation::horizontal);
  gesture(tab, s, Tool::cut_out, {50, 50}, {90, 52});
  EXPECT_LT(tab.document.base.width(), 200u);
  EXPECT_EQ(tab.document.base.height(), 100u);
  EXPECT_EQ(undo_labels(tab.document), std::vector<std::string>{"Cut Out"});
  // The drag goes 40 across and 2 down, so the larger distance picks a vertical band. Removing it
  // shrinks the width and leaves the height alone.
  EXPECT_EQ(s.tool_settings.cut_orientation, vantelorix::settings::CutOrientation::vertical);
}

TEST(Tools, FillAndEraseKeepTheirStepOnlyWhenPixelsChange) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  canvas::press(tab, s, Tool::fill, at({10, 10}));
  EXPECT_EQ(undo_labels(tab.document), std::vector<std::string>{"Fill"});
  // Left of the image, so no pixel changes and the step count stays at the one from the first
  // fill.
  canvas::press(tab, s, Tool::fill, at({-5, 10}));
  EXPECT_EQ(tab.document.undo_steps.size(), 1u);

  EditorTab erased = tab_of();
  const auto before = erased.document.base.image;
  // Equal points mean that no drag step runs, so the dab has to come from the press and release
  // alone.
  gesture(erased, s, Tool::eraser, {50, 50}, {50, 50});
  EXPECT_EQ(undo_labels(erased.document), std::vector<std::string>{"Erase"});
  EXPECT_NE(erased.document.base.image, before) << "a click erases one dab";
}

// Corners are added by presses, with no releases in between, and collect in `polygon_points` until
// the shape closes.
TEST(Tools, PolygonSelectionClosesOnADoubleClickWithThreeCorners) {
  settings::Settings s = settings::Settings::defaults();
  s.tool_settings.selection_shape = vantelorix::settings::SelectionShape::polygon;
  EditorTab tab = tab_of();
  canvas::press(tab, s, Tool::selection, at({10, 10}));
  PressInput twice = at({90, 10});
  twice.double_click = true;
  canvas::press(tab, s, Tool::selection, twice);
  EXPECT_EQ(tab.polygon_points.size(), 2u) << "two corners are too few to close";
  canvas::press(tab, s, Tool::selection, at({50, 90}));
  // Like a real double click, the second press lands where the previous one did. It closes the
  // triangle (10, 10), (90, 10), (50, 90) and the collected points are cleared.
  twice.p = {50, 90};
  canvas::press(tab, s, Tool::selection, twice);
  EXPECT_TRUE(tab.polygon_points.empty());
  ASSERT_TRUE(tab.pixel_selection);
  EXPECT_TRUE(tab.pixel_selection->contains({50, 30}));
  // Inside the bounding box but outside the triangle: at y = 80 the triangle spans x from 45 to
  // 55. A selection that kept just the bounds would fail here.
  EXPECT_FALSE(tab.pixel_selection->contains({15, 80}));
}

TEST(Tools, SelectionMovesByLiftingUnlessShiftAddsAShape) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab tab = tab_of();
  gesture(tab, s, Tool::selection, {10, 10}, {60, 60});
  ASSERT_TRUE(tab.pixel_selection);
  PressInput shift = at({30, 30});
  // With Shift a press inside the selection begins another shape instead of lifting the pixels. It
  // is released on the spot, and that empty shape must not wipe out the existing selection.
  shift.shift = true;
  canvas::press(tab, s, Tool::selection, shift);
  EXPECT_TRUE(std::holds_alternative<drag::SelectionShape>(*tab.drag));
  canvas::release(tab, s, {30, 30}, true, false);
  ASSERT_TRUE(tab.pixel_selection);

  canvas::press(tab, s, Tool::selection, at({30, 30}));
  // The lift happens on the press itself: the selection is traded for an image object, which
  // becomes the selected one, before the pointer has moved.
  EXPECT_FALSE(tab.pixel_selection);
  ASSERT_EQ(tab.document.objects.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ImageObj>(tab.document.objects[0].kind));
  EXPECT_EQ(tab.selected, std::vector<std::uint64_t>{tab.document.objects[0].id});
  canvas::release(tab, s, {30, 30}, false, false);
  EXPECT_EQ(undo_labels(tab.document), std::vector<std::string>{"Move Selection"})
      << "the lift keeps its step even without moving";
}

// The image is white on the left half and black on the right, so each press picks exactly one of
// two regions and the combining can be read from one point in each.
TEST(Tools, MagicWandSelectsAndCombines) {
  settings::Settings s = settings::Settings::defaults();
  RgbaImage img(40, 20, {255, 255, 255, 255});
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 20; x < 40; ++x) img.set_pixel(x, y, {0, 0, 0, 255});
  EditorTab tab = EditorTab::create(Document::create(std::move(img)));
  PressInput alt = at({5, 5});
  alt.alt = true;
  canvas::press(tab, s, Tool::magic_wand, alt);
  ASSERT_TRUE(tab.pixel_selection) << "with no selection yet Alt still selects";
  EXPECT_TRUE(tab.pixel_selection->contains({5, 5}));
  EXPECT_FALSE(tab.pixel_selection->contains({30, 5}));
  PressInput shift = at({30, 5});
  shift.shift = true;
  // Shift adds the black half to the white one; the Alt press after it takes the white half away
  // again.
  canvas::press(tab, s, Tool::magic_wand, shift);
  EXPECT_TRUE(tab.pixel_selection->contains({30, 5}));
  EXPECT_TRUE(tab.pixel_selection->contains({5, 5}));
  canvas::press(tab, s, Tool::magic_wand, alt);
  EXPECT_FALSE(tab.pixel_selection->contains({5, 5}));
  // One count for each of the three presses that changed the selection.
  EXPECT_EQ(tab.selection_revision, 3u);
  // The image is 40 wide, so x = 45 misses it. The press has no modifier, and it must neither
  // replace nor clear the selection.
  canvas::press(tab, s, Tool::magic_wand, at({45, 5}));
  EXPECT_EQ(tab.selection_revision, 3u) << "outside the image nothing happens";
  EXPECT_TRUE(tab.document.undo_steps.empty());
}

// On a plain white image there is nothing to tell apart from the background, so the press queues a
// message. With a 20 by 10 black block under the pointer, the block becomes an object and a move
// starts at once.
TEST(Tools, SmartMoveLiftsOrLeavesANotice) {
  settings::Settings s = settings::Settings::defaults();
  EditorTab plain = tab_of();
  canvas::press(plain, s, Tool::move, at({50, 50}));
  ASSERT_EQ(plain.requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<request::Toast>(plain.requests[0]));

  RgbaImage img(100, 100, {255, 255, 255, 255});
  for (std::uint32_t y = 40; y < 50; ++y)
    for (std::uint32_t x = 40; x < 60; ++x) img.set_pixel(x, y, {0, 0, 0, 255});
  EditorTab tab = EditorTab::create(Document::create(std::move(img)));
  canvas::press(tab, s, Tool::move, at({45, 45}));
  EXPECT_TRUE(tab.requests.empty());
  ASSERT_EQ(tab.document.objects.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<drag::MoveObjects>(*tab.drag));
}

// The shape spans x from 150 to 190 and moves by 50, so it ends at 240 on an image 200 wide.
TEST(Tools, MovingPastTheEdgeGrowsTheCanvasInTheSameStep) {
  settings::Settings s = settings::Settings::defaults();
  s.auto_expand_canvas = true;
  EditorTab tab = tab_of();
  add(tab, shape({150, 40, 40, 40}));
  gesture(tab, s, Tool::pointer, {170, 60}, {220, 60});
  EXPECT_GT(tab.document.base.width(), 200u);
  // The growth must not add a step of its own. With a second entry, the single undo below could
  // not bring back both the old width and the old position.
  EXPECT_EQ(undo_labels(tab.document), std::vector<std::string>{"Move"});
  tab.undo();
  EXPECT_EQ(tab.document.base.width(), 200u);
  EXPECT_EQ(std::get<ShapeObj>(tab.document.objects[0].kind).rect, (Rect{150, 40, 40, 40}));
}

// The limits are bracketed rather than hit exactly: between 0.39 and 0.41 seconds, and between 5
// and 7 points. Both must hold, so the second and third rows each break just one.
TEST(Tools, DoubleClicksNeedTimeAndDistance) {
  struct Case {
    double dt;
    float dx;
    bool twice;
  };
  const Case cases[] = {{0.39, 5.0f, true}, {0.41, 5.0f, false}, {0.39, 7.0f, false}};
  for (const Case& c : cases) {
    // Fresh for each case, since `note_click` compares with the click stored here. The first call
    // has nothing to compare with and must return false.
    canvas::LastClick last;
    EXPECT_FALSE(canvas::note_click(last, 10.0, {100, 100}));
    EXPECT_EQ(canvas::note_click(last, 10.0 + c.dt, {100 + c.dx, 100}), c.twice)
        << c.dt << " s, " << c.dx << " points";
  }
}

// Lines and arrows share ArrowObj, so the type alone cannot decide: a default one without an arrow
// head belongs to the line tool. An image object belongs to no tool, hence the empty result.
TEST(Tools, ObjectKindsBelongToTheirTools) {
  ArrowObj line;
  ArrowObj headed;
  headed.end_head = ArrowHead::arrow;
  const auto tool = [](ObjectKind k) {
    Object o;
    o.kind = std::move(k);
    return canvas::tool_of(o);
  };
  EXPECT_EQ(tool(line), Tool::line);
  EXPECT_EQ(tool(headed), Tool::arrow);
  EXPECT_EQ(tool(ShapeObj{}), Tool::shape);
  EXPECT_EQ(tool(StepObj{}), Tool::step);
  EXPECT_EQ(tool(ImageObj{}), std::nullopt);
}

}  // namespace

namespace {

// Each highlighter mode keeps its own points: the whole path, or the press and the release,
// with Shift turning only a line to the nearest 45 degrees.
TEST(Tools, HighlighterModesKeepTheirOwnPoints) {
  // Sends its own three drag steps, because `gesture` makes just one and could not show whether
  // the points in between are kept or dropped.
  struct Case {
    HighlighterMode mode;
    bool shift;
    std::vector<Point> expected;
  };
  // The pointer's offset is (40, 30), 50 long at about 36.9 degrees. Turned to 45 degrees with its
  // length kept, each part is 50 / sqrt(2), about 35.36, so the line ends near (55.36, 55.36).
  const float d = 50.0f / std::sqrt(2.0f);
  const Case cases[] = {
      {HighlighterMode::freehand, false, {{20, 20}, {40, 22}, {45, 44}, {60, 50}}},
      {HighlighterMode::line, false, {{20, 20}, {60, 50}}},
      {HighlighterMode::line, true, {{20, 20}, {20 + d, 20 + d}}},
      {HighlighterMode::rectangle, true, {{20, 20}, {60, 50}}},
  };
  for (const Case& c : cases) {
    settings::Settings s = settings::Settings::defaults();
    // Starts from the current style and changes just the mode, so the rest of the highlighter's
    // settings stay as they are.
    Object proto = *s.current_style(Tool::highlighter);
    std::get<HighlighterObj>(proto.kind).mode = c.mode;
    s.set_current_style(Tool::highlighter, proto);
    EditorTab tab = tab_of();
    PressInput in = at({20, 20});
    in.shift = c.shift;
    canvas::press(tab, s, Tool::highlighter, in);
    ASSERT_TRUE(tab.drag);
    const vantelorix::interact::DragInput di{s.tool_settings, 6.0f, 1.0f, Tool::highlighter,
                                             c.shift};
    for (const Point p : {Point{40, 22}, Point{45, 44}, Point{60, 50}})
      vantelorix::interact::drag_edit(tab.document, *tab.drag, tab.crop_rect, di, p);
    // Released where the last drag step was. Freehand expects four points, the press and three
    // steps, so the release must not add that spot a second time.
    canvas::release(tab, s, {60, 50}, c.shift, false);
    ASSERT_EQ(tab.document.objects.size(), 1u);
    const auto& hl = std::get<HighlighterObj>(tab.document.objects[0].kind);
    EXPECT_EQ(hl.mode, c.mode);
    // An assert, because the loop below would read past the end of `expected` if there were more
    // points than listed.
    ASSERT_EQ(hl.points.size(), c.expected.size()) << static_cast<int>(c.mode) << c.shift;
    for (std::size_t i = 0; i < hl.points.size(); ++i) {
      EXPECT_NEAR(hl.points[i].x, c.expected[i].x, 1e-3f) << static_cast<int>(c.mode) << c.shift;
      EXPECT_NEAR(hl.points[i].y, c.expected[i].y, 1e-3f) << static_cast<int>(c.mode) << c.shift;
    }
  }
}

}  // namespace
