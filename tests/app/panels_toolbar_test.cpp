// The main toolbar: which controls show in which state, in which order and with which gaps,
// where they sit in the row, what their clicks push, its menus, and the customised tool list's
// way through settings.json.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "app/panels/toolbar.hpp"
#include "app/panels/toolbar_menus.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::Action;
using vantelorix::App;
using vx_core::Tool;
namespace action = vantelorix::action;
namespace toolbar = vantelorix::toolbar;

std::string kind_text(const toolbar::Item& item) {
  switch (item.kind) {
    case toolbar::ItemKind::capture:
      return "Capture";
    case toolbar::ItemKind::favorites:
      return "Favorites";
    case toolbar::ItemKind::select:
      return "Select";
    case toolbar::ItemKind::tool:
      return std::string(vx_core::tool::label(item.tool));
    case toolbar::ItemKind::more:
      return item.more_icon ? "More" : "More:" + std::string(vx_core::tool::label(item.tool));
    case toolbar::ItemKind::share:
      return item.enabled ? "Share" : "Share(off)";
    case toolbar::ItemKind::copy_all:
      return "CopyAll";
    case toolbar::ItemKind::capturing:
      return "~" + item.text;
    case toolbar::ItemKind::status:
      return "~" + item.text;
  }
  return "?";
}

// The row as text: "|" for each 10-point gap, "+" for a 6-point one, "*" after a selected item.
std::string describe(const std::vector<toolbar::Item>& items) {
  std::string out;
  for (const toolbar::Item& item : items) {
    if (!out.empty()) out += ' ';
    for (float g = item.gap; g >= 9.5f; g -= 10.0f) out += "| ";
    if (item.gap > 5.5f && item.gap < 6.5f) out += "+ ";
    out += kind_text(item);
    if (item.selected) out += '*';
  }
  return out;
}

struct LayoutCase {
  const char* name;
  toolbar::LayoutInputs in;
  const char* left;
  const char* right;
};

toolbar::LayoutInputs image_tab(std::vector<Tool> list, Tool current, bool favorites = true) {
  toolbar::LayoutInputs in;
  in.image_tab = true;
  in.has_favorites = favorites;
  in.toolbar = std::move(list);
  in.current = current;
  return in;
}

TEST(ToolbarLayout, ControlsOrderAndGapsFollowTheState) {
  const std::vector<Tool> def = vantelorix::settings::default_toolbar();
  toolbar::LayoutInputs library;
  library.toolbar = def;
  toolbar::LayoutInputs empty;
  empty.no_document = true;
  toolbar::LayoutInputs busy = image_tab({Tool::arrow}, Tool::arrow, false);
  busy.capture_in_flight = true;
  busy.status_line = "Recognizing text…";
  toolbar::LayoutInputs capturing_only = library;
  capturing_only.capture_in_flight = true;

  const LayoutCase cases[] = {
      {"default list", image_tab(def, Tool::pointer),
       "Capture | Favorites | Select* Arrow Shape | Text Callout Step | Blur Highlighter | Crop "
       "Pen | More",
       "Share CopyAll"},
      {"current tool on the list", image_tab(def, Tool::blur),
       "Capture | Favorites | Select Arrow Shape | Text Callout Step | Blur* Highlighter | Crop "
       "Pen | More",
       "Share CopyAll"},
      {"a gap at every change of group",
       image_tab({Tool::text, Tool::arrow, Tool::callout}, Tool::text, false),
       "Capture | Select | Text* | Arrow | Callout | More", "Share CopyAll"},
      {"tool chosen elsewhere shows on More", image_tab(def, Tool::eraser),
       "Capture | Favorites | Select Arrow Shape | Text Callout Step | Blur Highlighter | Crop "
       "Pen | More:Eraser*",
       "Share CopyAll"},
      {"a stored pointer and a duplicate",
       image_tab({Tool::pointer, Tool::pen, Tool::pen}, Tool::pointer, false),
       "Capture | Select* Select* | Pen Pen | More", "Share CopyAll"},
      {"empty list", image_tab({}, Tool::pointer, false), "Capture | Select* | More",
       "Share CopyAll"},
      {"library view", library, "Capture", "Share CopyAll"},
      {"no document", empty, "", "Share(off)"},
      {"both spinners", busy, "Capture | Select Arrow* | More",
       "Share CopyAll + ~Capturing… + ~Recognizing text…"},
      {"capture in flight", capturing_only, "Capture", "Share CopyAll + ~Capturing…"},
  };
  for (const LayoutCase& c : cases) {
    const toolbar::Layout lay = toolbar::layout(c.in);
    EXPECT_EQ(describe(lay.left), c.left) << c.name;
    EXPECT_EQ(describe(lay.right), c.right) << c.name;
  }
}

TEST(ToolbarLayout, TooltipsOfToolsAndMore) {
  const toolbar::Layout chosen = toolbar::layout(image_tab({Tool::pointer}, Tool::eraser));
  ASSERT_EQ(chosen.left.size(), 5u);
  EXPECT_EQ(chosen.left[2].tooltip, "Select and move objects");
  EXPECT_EQ(chosen.left[3].tooltip, "Select");
  EXPECT_EQ(chosen.left[4].tooltip, "Eraser (Alt+E)");
  const toolbar::Layout plain =
      toolbar::layout(image_tab({Tool::arrow, Tool::edit_text}, Tool::arrow));
  EXPECT_EQ(plain.left[3].tooltip, "Arrow (Alt+A)");
  EXPECT_EQ(plain.left[4].tooltip, "Edit Text");
  EXPECT_EQ(plain.left.back().tooltip, "More tools");
}

TEST(ToolbarMenus, MoreToolsAndCustomisedLists) {
  std::vector<Tool> all;
  for (Tool t : vx_core::tool::all()) {
    if (t != Tool::pointer) all.push_back(t);
  }
  EXPECT_TRUE(toolbar::more_tools(all).empty());
  EXPECT_EQ(toolbar::more_tools(vantelorix::settings::default_toolbar()),
            (std::vector<Tool>{Tool::line, Tool::stamp, Tool::fill, Tool::move, Tool::selection,
                               Tool::magic_wand, Tool::simplify, Tool::magnify, Tool::spotlight,
                               Tool::cut_out, Tool::eraser, Tool::grab_text, Tool::edit_text}));

  std::vector<Tool> list{Tool::arrow, Tool::pen, Tool::text, Tool::pen};
  toolbar::set_on_toolbar(list, Tool::pen, false);  // every copy goes
  EXPECT_EQ(list, (std::vector<Tool>{Tool::arrow, Tool::text}));
  toolbar::set_on_toolbar(list, Tool::arrow, false);
  toolbar::set_on_toolbar(list, Tool::arrow, true);  // back at the end
  EXPECT_EQ(list, (std::vector<Tool>{Tool::text, Tool::arrow}));
}

TEST(ToolbarMenus, ApplyingAFavoriteReplacesTheStyleAndSelectsTheTool) {
  vantelorix::settings::Settings s = vantelorix::settings::Settings::defaults();
  vantelorix::settings::Favorite fav;
  fav.tool = Tool::arrow;
  fav.style.name = "Favorite 1";
  fav.style.proto = *vx_core::object_kind::default_for_tool(Tool::arrow);
  fav.style.proto.opacity = 0.25f;
  EXPECT_EQ(toolbar::favorite_label(fav), "Arrow — Favorite 1");
  std::vector<Action> actions;
  for (int i = 0; i < 2; ++i) toolbar::apply_favorite(s, fav, actions);
  EXPECT_EQ(s.current_style(Tool::arrow), fav.style.proto);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(std::get<action::SelectTool>(actions[1]).tool, Tool::arrow);
}

// Runs frames of the headless application with the toolbar drawn alone in a window as wide as
// the display, and keeps the item rectangles of the last frame.
class ToolbarFrames {
 public:
  explicit ToolbarFrames(vx_test::AppHarness& h) : h_(h) {}

  void frame() {
    ImGui::SetCurrentContext(h_.app().ctx);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({h_.io().DisplaySize.x, toolbar::kPanelHeight});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    const toolbar::ToolbarState state = toolbar::toolbar_state(h_.app());
    toolbar::ToolbarContext ctx = toolbar::make_context(state, actions, no_document, true);
    rects = toolbar::show(ctx);
    ImGui::End();
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void click(ImVec2 at, int button = 0) {
    h_.io().MousePos = at;
    frames(2);
    h_.io().MouseDown[button] = true;
    frame();
    h_.io().MouseDown[button] = false;
    frame();
  }
  // The first point of the topmost open popup where the item `label` (under the pushed number
  // `scope`, when given) is hovered.
  std::optional<ImVec2> find_in_popup(const char* label, std::optional<int> scope = {},
                                      const char* inner_label = nullptr, bool from_bottom = false) {
    frames(2);  // a popup takes its size in the frames after it opens
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) return std::nullopt;
    ImGuiWindow* w = g.OpenPopupStack.back().Window;
    ImGuiID seed = w->ID;
    if (scope) seed = ImHashData(&*scope, sizeof(int), seed);
    ImGuiID id = ImHashStr(label, 0, seed);
    if (inner_label != nullptr) id = ImHashStr(inner_label, 0, id);
    // A submenu's selectable sits in a scope of its own label.
    const ImGuiID inner = ImHashStr(label, 0, id);
    const ImRect box = w->Rect();
    // From the bottom up, passing over a submenu's entry opens it over the entries below;
    // from the top down, a submenu met on the way makes the entries below it wait.
    const float step = from_bottom ? -4.0f : 4.0f;
    for (float y = from_bottom ? box.Max.y - 2 : box.Min.y + 2; y > box.Min.y && y < box.Max.y;
         y += step) {
      for (float x = box.Min.x + 4; x < box.Max.x; x += 12) {
        h_.io().MousePos = {x, y};
        frame();
        if (g.HoveredId == id || g.HoveredId == inner) return ImVec2(x, y);
      }
    }
    return std::nullopt;
  }
  bool popup_open() const { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }

  std::vector<Action> actions;
  std::vector<ImRect> rects;
  bool no_document = false;

 private:
  vx_test::AppHarness& h_;
};

void open_image(App& app) {
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(vantelorix::editor::EditorTab::create(
      vx_core::Document::create(vx_core::RgbaImage(8, 8, {1, 2, 3, 255})))));
}

// Spacing of 2 inside a group and 12 across, the right group flush with the right edge with 6
// between its controls and 12 before a spinner.
TEST(ToolbarRow, ItemsSitAtTheirPlaces) {
  vx_test::AppHarness h;
  App& app = h.app();
  open_image(app);
  app.tool = Tool::pointer;
  app.settings.favorites.clear();
  app.settings.toolbar = {Tool::arrow, Tool::shape, Tool::text};
  app.capture_in_flight = true;
  ToolbarFrames t(h);
  t.frames(2);
  // Capture | Select Arrow Shape | Text | More ... Share CopyAll + Capturing
  ASSERT_EQ(t.rects.size(), 9u);
  const auto& r = t.rects;
  EXPECT_FLOAT_EQ(r[0].Min.x, 0);
  EXPECT_FLOAT_EQ(r[0].GetHeight(), 32);
  EXPECT_FLOAT_EQ(r[0].Min.y, 12);
  EXPECT_FLOAT_EQ(r[1].Min.x - r[0].Max.x, 12);
  EXPECT_FLOAT_EQ(r[2].Min.x - r[1].Max.x, 2);
  EXPECT_FLOAT_EQ(r[3].Min.x - r[2].Max.x, 2);
  EXPECT_FLOAT_EQ(r[4].Min.x - r[3].Max.x, 12);
  EXPECT_FLOAT_EQ(r[5].Min.x - r[4].Max.x, 12);
  EXPECT_FLOAT_EQ(r[1].GetWidth(), 34);
  EXPECT_FLOAT_EQ(r[6].Max.x, h.io().DisplaySize.x);
  EXPECT_FLOAT_EQ(r[6].Min.x - r[7].Max.x, 6);
  EXPECT_FLOAT_EQ(r[7].GetWidth(), 32);
  EXPECT_FLOAT_EQ(r[7].Min.x - r[8].Max.x, 12);
  EXPECT_LT(r[5].Max.x, r[8].Min.x);
}

TEST(ToolbarRow, ClicksPushTheirActions) {
  vx_test::AppHarness h;
  App& app = h.app();
  open_image(app);
  app.tool = Tool::pointer;
  ToolbarFrames t(h);
  t.frames(2);
  const std::vector<ImRect> r = t.rects;
  t.click(r[0].GetCenter());             // Capture
  t.click(r[3].GetCenter());             // Arrow (after Capture and Favorites... or Select)
  t.click(r[r.size() - 1].GetCenter());  // Copy All
  ASSERT_EQ(t.actions.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<action::RepeatLastCapture>(t.actions[0]));
  ASSERT_TRUE(std::holds_alternative<action::SelectTool>(t.actions[1]));
  EXPECT_NE(std::get<action::SelectTool>(t.actions[1]).tool, Tool::pointer);
  EXPECT_TRUE(std::holds_alternative<action::CopyAll>(t.actions[2]));
}

// The preset menu opens on a right click, lists the presets and "Capture Window…"; a choice
// pushes its action and closes the menu. Emptied presets leave only "Capture Window…".
TEST(ToolbarMenus, PresetMenuPushesTheChosenPreset) {
  vx_test::AppHarness h;
  App& app = h.app();
  open_image(app);
  ASSERT_FALSE(app.settings.presets.empty());
  const std::string second = app.settings.presets.at(1).name;
  ToolbarFrames t(h);
  t.frames(2);
  const ImVec2 capture = t.rects[0].GetCenter();
  t.click(capture, 1);
  ASSERT_TRUE(t.popup_open());
  const std::optional<ImVec2> at = t.find_in_popup(second.c_str(), 1);
  ASSERT_TRUE(at);
  t.click(*at);
  EXPECT_FALSE(t.popup_open());
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(std::get<action::Capture>(t.actions[0]).preset->name, second);

  app.settings.presets.clear();
  t.actions.clear();
  t.click(capture, 1);
  const std::optional<ImVec2> window = t.find_in_popup("Capture Window…");
  ASSERT_TRUE(window);
  t.click(*window);
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::ShowCaptureWindow>(t.actions[0]));
}

// The More button opens the tools that are not on the toolbar; choosing one selects it and
// closes the menu. A second click on the button closes the menu again.
TEST(ToolbarMenus, MoreMenuSelectsAToolAndToggles) {
  vx_test::AppHarness h;
  App& app = h.app();
  open_image(app);
  app.tool = Tool::pointer;
  ToolbarFrames t(h);
  t.frames(2);
  const ImVec2 more = t.rects.at(t.rects.size() - 3).GetCenter();  // before Share, Copy All
  t.click(more);
  ASSERT_TRUE(t.popup_open());
  t.click(more);
  EXPECT_FALSE(t.popup_open());
  t.click(more);
  const std::optional<ImVec2> eraser = t.find_in_popup("Eraser");
  ASSERT_TRUE(eraser);
  t.click(*eraser);
  EXPECT_FALSE(t.popup_open());
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(std::get<action::SelectTool>(t.actions[0]).tool, Tool::eraser);
}

// "Share…" opens the menu bar's Share menu below it; its entries push their actions.
TEST(ToolbarMenus, ShareOpensTheShareMenu) {
  vx_test::AppHarness h;
  App& app = h.app();
  open_image(app);
  ToolbarFrames t(h);
  t.frames(2);
  t.click(t.rects.at(t.rects.size() - 2).GetCenter());
  ASSERT_TRUE(t.popup_open());
  const std::optional<ImVec2> exp = t.find_in_popup("Export…", {}, "##entry", true);
  ASSERT_TRUE(exp);
  t.click(*exp);
  EXPECT_FALSE(t.popup_open());
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<action::Export>(t.actions[0]));
}

// Ticking and unticking in "Customize Toolbar" and "Reset to default" change the stored list,
// which the settings save writes and a load reads back.
TEST(ToolbarMenus, CustomisedToolbarRoundTripsThroughTheSettingsFile) {
  vx_test::AppHarness h;
  App& app = h.app();
  open_image(app);
  ToolbarFrames t(h);
  t.frames(2);
  const auto tick = [&](const char* label) {
    t.frames(2);
    t.click(t.rects.at(t.rects.size() - 3).GetCenter());  // More moves with the tools

    const std::optional<ImVec2> sub = t.find_in_popup("Customize Toolbar");
    ASSERT_TRUE(sub);
    h.io().MousePos = *sub;
    t.frames(3);  // the submenu opens on hover
    const std::optional<ImVec2> box = t.find_in_popup(label);
    ASSERT_TRUE(box) << label;
    t.click(*box);
    EXPECT_TRUE(t.popup_open()) << "a tick leaves the menu open";
    h.io().MousePos = {h.io().DisplaySize.x * 0.5f, 600};
    t.click({h.io().DisplaySize.x * 0.5f, 600});  // elsewhere: the menus close
  };
  tick("Eraser");
  tick("Arrow");
  const std::vector<Tool> changed{Tool::shape, Tool::text, Tool::callout,
                                  Tool::step,  Tool::blur, Tool::highlighter,
                                  Tool::crop,  Tool::pen,  Tool::eraser};
  EXPECT_EQ(app.settings.toolbar, changed);
  app.save();
  EXPECT_EQ(vantelorix::settings::load().toolbar, changed);

  tick("Reset to default");
  EXPECT_EQ(app.settings.toolbar, vantelorix::settings::default_toolbar());
  app.save();
  EXPECT_EQ(vantelorix::settings::load().toolbar, vantelorix::settings::default_toolbar());
  EXPECT_TRUE(t.actions.empty());
}

// The favourites menu: a row's "×" removes it and the menu stays open; with none left the
// Favorites button is gone from the next frame on.
TEST(ToolbarMenus, RemovingTheLastFavoriteHidesTheButton) {
  vx_test::AppHarness h;
  App& app = h.app();
  open_image(app);
  vantelorix::settings::Favorite fav;
  fav.tool = Tool::pen;
  fav.style = {"Favorite 1", *vx_core::object_kind::default_for_tool(Tool::pen)};
  app.settings.favorites = {fav};
  ToolbarFrames t(h);
  t.frames(2);
  const std::size_t with = t.rects.size();
  t.click(t.rects[1].GetCenter());
  ASSERT_TRUE(t.popup_open());
  const std::optional<ImVec2> cross = t.find_in_popup("\u00d7", 0);
  ASSERT_TRUE(cross);
  t.click(*cross);
  EXPECT_TRUE(app.settings.favorites.empty());
  EXPECT_TRUE(t.actions.empty());
  t.frames(2);
  EXPECT_EQ(t.rects.size(), with - 1);
}

}  // namespace
