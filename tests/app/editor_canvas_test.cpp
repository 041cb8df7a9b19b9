// The canvas widget in a headless frame: fit, zoom about the pointer, panning, tool input through
// press, drag and release, the tiles it keeps, the eyedropper and the context menu.

#include "app/actions/action.hpp"
#include "app/editor/canvas.hpp"

#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/ui/eyedropper.hpp"
#include "support/app_fakes.hpp"

namespace {

using namespace vx_core;
using vantelorix::editor::EditorTab;
namespace canvas = vantelorix::canvas;
namespace settings = vantelorix::settings;
namespace action = vantelorix::action;

// A canvas over the whole harness display (800 × 600 points, centre (400, 300)).
struct CanvasRig {
  explicit CanvasRig(std::uint32_t w = 200, std::uint32_t h = 100)
      : tab(EditorTab::create(Document::create(RgbaImage(w, h, {200, 100, 50, 255})))) {}

  std::function<void()> body() {
    return [this] { canvas::show(tab, {s, tool, shared, textures, actions}); };
  }
  void frame() { h.frame(body()); }
  void right_click(ImVec2 at) { h.click(at, body(), 1); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Press at a, move to b over a few frames, release there.
  void drag(ImVec2 a, ImVec2 b, int button = 0) {
    h.move(a);
    frame();
    h.press(button);
    frame();
    for (int i = 1; i <= 4; ++i) {
      h.move({a.x + (b.x - a.x) * i / 4.0f, a.y + (b.y - a.y) * i / 4.0f});
      frame();
    }
    h.release(button);
    frame();
  }
  canvas::ViewTransform view() const {
    return canvas::transform_for(tab.view, {400, 300}, tab.document.base.width(),
                                 tab.document.base.height(), 1.0f);
  }

  vx_test::ImGuiHarness h{true};
  settings::Settings s = settings::Settings::defaults();
  Tool tool = Tool::arrow;
  canvas::CanvasShared shared;
  vx_test::FakeTextures textures;
  std::vector<vantelorix::Action> actions;
  EditorTab tab;
};

TEST(Canvas, FitsOnTheFirstFrameAndTilesTheImage) {
  CanvasRig rig(2500, 1100);
  rig.frame();
  EXPECT_FALSE(rig.tab.view.fit_pending);
  EXPECT_NEAR(rig.tab.view.zoom, std::fmin(760.0f / 2500, 560.0f / 1100), 1e-5);
  const auto made = [&](std::size_t from) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::vector<std::string> names;
    for (std::size_t i = from; i < rig.textures.tiles.made.size(); ++i) {
      sizes.emplace_back(rig.textures.tiles.made[i].width, rig.textures.tiles.made[i].height);
      names.push_back(rig.textures.tiles.made[i].name);
    }
    return std::pair(sizes, names);
  };
  // Fitted at about 0.3, the picture shows at half its size: 1250 × 550 in two tiles (textures of
  // powers of two), and no full-size tile and no pattern under the opaque picture.
  auto [sizes, names] = made(0);
  EXPECT_EQ(sizes,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1024, 1024}, {256, 1024}}));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], rig.tab.tiles.prefix + "-r2-1-0");
  // At full size, 2500 × 1100 in 1024-pixel tiles (three columns, two rows, the last ones cut
  // to the image), of which the 760 × 560 view shows the middle of the top row: only those
  // tiles are made.
  rig.tab.view.zoom = 1.0f;
  rig.frame();
  std::tie(sizes, names) = made(2);
  EXPECT_EQ(sizes,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1024, 1024}, {1024, 1024}}));
  EXPECT_EQ(names, (std::vector<std::string>{rig.tab.tiles.prefix + "-0-0",
                                             rig.tab.tiles.prefix + "-1-0"}));
  // Panned to the bottom-right corner, then to the middle of the bottom edge, the tiles are made
  // as they come into view.
  rig.tab.view.pan = {-1200, -530};
  rig.frame();
  std::tie(sizes, names) = made(4);
  EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{452, 1024}, {452, 76}}));
  EXPECT_EQ(names, (std::vector<std::string>{rig.tab.tiles.prefix + "-2-0",
                                             rig.tab.tiles.prefix + "-2-1"}));
  rig.tab.view.pan = {0, -530};
  rig.frame();
  std::tie(sizes, names) = made(6);
  EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1024, 76}, {1024, 76}}));
  EXPECT_EQ(names, (std::vector<std::string>{rig.tab.tiles.prefix + "-0-1",
                                             rig.tab.tiles.prefix + "-1-1"}));
  // Later frames of an unchanged document upload nothing.
  const std::size_t count = rig.textures.tiles.made.size();
  rig.frames(3);
  EXPECT_EQ(rig.textures.tiles.updates, 0);
  EXPECT_EQ(rig.textures.tiles.made.size(), count);
}

TEST(Canvas, SmallImagesStayAtActualSizeUnlessFitMayEnlarge) {
  CanvasRig rig;
  rig.frame();
  EXPECT_EQ(rig.tab.view.zoom, 1.0f);
  rig.s.editor_zoom_on_open = settings::EditorZoom::ActualSize;
  rig.tab.view.fit_pending = true;
  rig.frame();
  EXPECT_NEAR(rig.tab.view.zoom, std::fmin(760.0f / 200, 560.0f / 100), 1e-5);
}

TEST(Canvas, ArrowDragAddsOneArrowAndUndoRemovesIt) {
  CanvasRig rig;
  rig.frame();
  // At zoom 1 the 200 × 100 image's top-left corner is at (300, 250).
  rig.drag({320, 260}, {420, 310});
  ASSERT_EQ(rig.tab.document.objects.size(), 1u);
  const auto& a = std::get<ArrowObj>(rig.tab.document.objects[0].kind);
  EXPECT_EQ(a.start, (Point{20, 10}));
  EXPECT_EQ(a.end, (Point{120, 60}));
  EXPECT_FALSE(rig.tab.drag);
  ASSERT_EQ(rig.tab.document.undo_steps.size(), 1u);
  EXPECT_EQ(rig.tab.document.undo_steps[0].label, "Add Arrow");
  EXPECT_TRUE(rig.tab.undo());
  EXPECT_TRUE(rig.tab.document.objects.empty());
  EXPECT_TRUE(rig.tab.selected.empty());
}

TEST(Canvas, CtrlWheelZoomsAboutThePixelUnderThePointer) {
  for (const float wheel : {1.0f, 3.0f, -2.0f}) {
    CanvasRig rig(400, 300);
    rig.frame();
    const ImVec2 pointer{333, 277};
    rig.h.move(pointer);
    rig.frame();
    const Point before = rig.view().to_image({pointer.x, pointer.y});
    const float zoom = rig.tab.view.zoom;
    rig.h.io().KeyCtrl = true;
    rig.h.io().MouseWheel = wheel;
    rig.frame();
    rig.h.io().MouseWheel = 0;
    rig.h.io().KeyCtrl = false;
    rig.frame();
    EXPECT_EQ(rig.tab.view.zoom > zoom, wheel > 0) << wheel;
    const Point after = rig.view().to_image({pointer.x, pointer.y});
    EXPECT_NEAR(after.x, before.x, 1.0f) << wheel;
    EXPECT_NEAR(after.y, before.y, 1.0f) << wheel;
  }
}

TEST(Canvas, WheelPansOnlyWithoutATextEdit) {
  CanvasRig rig;
  rig.frame();
  rig.h.move({400, 300});
  rig.h.io().MouseWheel = -1;
  rig.frame();
  EXPECT_LT(rig.tab.view.pan.y, 0.0f);
  const Point pan = rig.tab.view.pan;
  TextObj t;
  t.rect = {10, 10, 100, 40};
  Object o;
  o.kind = t;
  const std::uint64_t id = rig.tab.document.add_object(o).value();
  canvas::edit_object_text(rig.tab.document, rig.tab.selected, rig.tab.text_edit, id);
  rig.h.io().MouseWheel = -1;
  rig.frame();
  rig.h.io().MouseWheel = 0;
  EXPECT_EQ(rig.tab.view.pan, pan);
}

TEST(Canvas, SpaceTurnsADragIntoPanning) {
  CanvasRig rig;
  rig.frame();
  rig.h.key(ImGuiKey_Space, true);
  rig.drag({320, 260}, {360, 280});
  rig.h.key(ImGuiKey_Space, false);
  rig.frame();
  EXPECT_TRUE(rig.tab.document.objects.empty());
  EXPECT_EQ(rig.tab.view.pan, (Point{40, 20}));
  EXPECT_TRUE(rig.tab.document.undo_steps.empty());
}

TEST(Canvas, HoverPositionFollowsThePointerOverTheCanvas) {
  CanvasRig rig;
  rig.frame();
  rig.h.move({350, 275});
  rig.frame();
  EXPECT_TRUE(rig.tab.hover_valid);
  EXPECT_EQ(rig.tab.hover_pos, (Point{50, 25}));
  rig.h.move({-1, -1});
  rig.frame();
  EXPECT_FALSE(rig.tab.hover_valid);
}

TEST(Canvas, EyedropperHandsThePickedColourOverInsteadOfDrawing) {
  CanvasRig rig;
  rig.frame();
  vantelorix::ui::eyedropper::request(rig.h.ctx(), 42);
  rig.h.move({350, 275});
  rig.frame();
  rig.h.press();
  rig.frame();
  rig.h.release();
  rig.frame();
  EXPECT_EQ(vantelorix::ui::eyedropper::take_result(rig.h.ctx(), 42), Color::rgb(200, 100, 50));
  EXPECT_FALSE(vantelorix::ui::eyedropper::is_pending(rig.h.ctx()));
  EXPECT_TRUE(rig.tab.document.objects.empty());
  EXPECT_FALSE(rig.tab.eyedropper_cache) << "the flat picture goes with the pick";

  vantelorix::ui::eyedropper::request(rig.h.ctx(), 43);
  rig.h.move({100, 100});  // beside the image
  rig.frame();
  rig.h.press();
  rig.frame();
  rig.h.release();
  rig.frame();
  EXPECT_FALSE(vantelorix::ui::eyedropper::is_pending(rig.h.ctx()));
  EXPECT_EQ(vantelorix::ui::eyedropper::take_result(rig.h.ctx(), 43), std::nullopt);
}

// Where an enabled item of the open context menu is: the pointer is moved down the menu until
// the item with that label's id is hovered. A dimmed item is never found.
std::optional<ImVec2> find_item(CanvasRig& rig, const char* label) {
  ImGuiContext* ctx = rig.h.ctx();
  if (ctx->OpenPopupStack.empty() || ctx->OpenPopupStack.front().Window == nullptr)
    return std::nullopt;
  ImGuiWindow* popup = ctx->OpenPopupStack.front().Window;
  const ImGuiID id = ImHashStr(label, 0, popup->ID);
  for (float y = popup->Pos.y + 2; y < popup->Pos.y + popup->Size.y; y += 3) {
    const ImVec2 at{popup->Pos.x + 40, y};
    rig.h.move(at);
    rig.frame();
    if (ctx->OpenPopupStack.empty()) return std::nullopt;
    if (ctx->HoveredId == id && !ctx->HoveredIdDisabled) return at;
  }
  return std::nullopt;
}

TEST(Canvas, RightClickSelectsTheObjectAndItsMenuPushesOneAction) {
  CanvasRig rig;
  rig.tool = Tool::pointer;
  ShapeObj a, b;
  a.rect = {10, 10, 40, 40};
  a.fill = paint::Solid{Color::rgb(0, 0, 0)};
  b.rect = {100, 10, 40, 40};
  b.fill = a.fill;
  Object oa, ob;
  oa.kind = a;
  ob.kind = b;
  const std::uint64_t ia = rig.tab.document.add_object(oa).value();
  const std::uint64_t ib = rig.tab.document.add_object(ob).value();
  rig.frame();
  // Right-clicking one of two selected objects keeps both.
  rig.tab.selected = {ia, ib};
  rig.right_click({330, 280});
  EXPECT_EQ(rig.tab.selected, (std::vector<std::uint64_t>{ia, ib}));
  ASSERT_FALSE(rig.h.ctx()->OpenPopupStack.empty());
  EXPECT_FALSE(find_item(rig, "Lock")) << "no single-object items for two objects";
  const std::optional<ImVec2> del = find_item(rig, "Delete");
  ASSERT_TRUE(del);
  rig.h.press();
  rig.frame();
  rig.h.release();
  rig.frame();
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::Delete>(rig.actions[0]));
  EXPECT_TRUE(rig.h.ctx()->OpenPopupStack.empty()) << "the menu closes";

  // An unselected object becomes the only selection; its menu offers Lock.
  rig.actions.clear();
  rig.tab.selected = {ia};
  rig.right_click({420, 280});
  EXPECT_EQ(rig.tab.selected, std::vector<std::uint64_t>{ib});
  const std::optional<ImVec2> lock = find_item(rig, "Lock");
  ASSERT_TRUE(lock);
  rig.h.press();
  rig.frame();
  rig.h.release();
  rig.frame();
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_TRUE(std::get<action::ToggleLock>(rig.actions[0]).locked);
}

TEST(Canvas, MenuWithoutSelectionDimsTheObjectItems) {
  CanvasRig rig;
  rig.frame();
  rig.right_click({320, 260});
  ASSERT_FALSE(rig.h.ctx()->OpenPopupStack.empty());
  // A dimmed item is not hovered, so it cannot be found or clicked.
  EXPECT_FALSE(find_item(rig, "Delete"));
  EXPECT_FALSE(find_item(rig, "Flatten"));
  EXPECT_FALSE(find_item(rig, "Crop to Selection")) << "no pixel selection, no pixel items";
  const std::optional<ImVec2> copy = find_item(rig, "Copy");
  ASSERT_TRUE(copy);
  rig.h.press();
  rig.frame();
  rig.h.release();
  rig.frame();
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::Copy>(rig.actions[0]));
}

}  // namespace

// The press that closes a menu over the canvas is not lost: the drag it starts draws its arrow
// from where the button went down.
TEST(Canvas, ThePressThatClosesAMenuStartsTheDrag) {
  CanvasRig rig;
  rig.frame();
  rig.right_click({480, 260});
  ASSERT_FALSE(rig.h.ctx()->OpenPopupStack.empty());
  rig.drag({320, 270}, {420, 340});
  EXPECT_TRUE(rig.h.ctx()->OpenPopupStack.empty()) << "the menu closes";
  ASSERT_EQ(rig.tab.document.objects.size(), 1u);
  const auto& a = std::get<ArrowObj>(rig.tab.document.objects[0].kind);
  EXPECT_EQ(a.start, (Point{20, 20}));
  EXPECT_EQ(a.end, (Point{120, 90}));
}
