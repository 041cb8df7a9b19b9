// The menu bar driven headless and in the application's own frames: its eight menus, the help
// articles' names for their entries and titles, and Open With.

#include <gtest/gtest.h>

#include "menus_fixture.hpp"

namespace {

using namespace vx_test::menu_tests;

// Help names menu entries as the menus show them: every "**Menu → Entry**" of the articles and
// every entry of the sharing article's Share menu list is a row of that menu.
TEST(MenuBar, HelpNamesEntriesAsTheMenusShowThem) {
  vx_test::AppHarness h({}, {}, false);
  MenuDriver driver(h);
  const std::vector<std::pair<std::string, Body>> menus = {
      {"File",
       [](App& app, auto& actions) { menu::file_menu(actions, app.settings.recent_files); }},
      {"Capture",
       [](App& app, auto& actions) { menu::capture_menu(actions, app.settings.presets); }},
      {"View", [](App&, auto& actions) { menu::view_menu(actions); }},
      {"Share", [](App& app, auto& actions) { menu::share_menu(share_state(app), actions); }},
  };
  std::map<std::string, Lines> rows;
  for (const auto& [name, body] : menus) rows[name] = driver.rows(body);
  const auto has_entry = [&](const std::string& menu_name, const std::string& entry) {
    const Lines& shown = rows.at(menu_name);
    return std::ranges::any_of(shown, [&](const std::string& row) {
      return row == entry || row.starts_with(entry + " ");
    });
  };
  std::size_t named = 0;
  for (const vantelorix::help::HelpTopic& topic : vantelorix::help::articles()) {
    const std::string text(topic.text);
    for (std::size_t at = text.find("**"); at != std::string::npos; at = text.find("**", at + 2)) {
      const std::size_t end = text.find("**", at + 2);
      if (end == std::string::npos) break;
      const std::string bold = text.substr(at + 2, end - at - 2);
      at = end;
      const std::size_t arrow = bold.find(" \u2192 ");
      if (arrow == std::string::npos || !rows.contains(bold.substr(0, arrow))) continue;
      EXPECT_TRUE(has_entry(bold.substr(0, arrow), bold.substr(arrow + 5)))
          << topic.id << ": " << bold;
      ++named;
    }
  }
  EXPECT_GE(named, 4u);
  const std::string sharing(vantelorix::help::articles()[7].text);
  const std::size_t section = sharing.find("## The Share menu");
  ASSERT_NE(section, std::string::npos);
  Lines listed;
  for (const std::string& line :
       split_lines(sharing.substr(section, sharing.find("\r\n## ", section + 1) - section))) {
    if (!line.starts_with("- **")) continue;
    listed.push_back(line.substr(4, line.find("**", 4) - 4));
  }
  Lines entries;
  for (const std::string& row : rows.at("Share"))
    if (row.find_first_not_of('-') != std::string::npos) entries.push_back(row);
  EXPECT_EQ(listed, entries);
}

// The bar with no menu open shows the eight menus in order; a click on "File" opens it, a
// click on "Save As…" queues exactly Save As and closes the menu.
TEST(MenuBar, EightMenusAndAClickQueuesOneActionAndCloses) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  std::vector<Action> actions;
  std::string log;
  auto bar_frame = [&](bool capture_log = false) {
    ImGui::SetCurrentContext(app.ctx);
    ImGui::NewFrame();
    if (capture_log) {
      // The bar's menus drawn into a bar of the test's own, whose text is captured.
      if (ImGui::BeginMainMenuBar()) {
        GImGui->LogBuffer.clear();
        ImGui::LogToBuffer();
        menu::menu_bar(actions, bar_state(app));
        log = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::EndMainMenuBar();
      }
    } else {
      menu::menu_bar_panel(bar_state(app), actions);
    }
    ImGui::Render();
  };
  bar_frame();
  bar_frame(true);
  EXPECT_EQ(log, "File Edit Capture Image Tools View Share Help");
  EXPECT_TRUE(actions.empty());

  const float bar_height = ImGui::GetFrameHeight();
  auto click = [&](ImVec2 at) {
    h.io().MousePos = at;
    bar_frame();
    bar_frame();
    h.io().MouseDown[0] = true;
    bar_frame();
    h.io().MouseDown[0] = false;
    bar_frame();
  };
  click({14, bar_height / 2});
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  const ImRect box = GImGui->OpenPopupStack[0].Window->Rect();
  // Find the row by hovering down the menu until the click would queue Save As.
  std::optional<float> save_as;
  for (float y = box.Min.y + 2; y < box.Max.y && !save_as; y += 3) {
    h.io().MousePos = {box.Min.x + 14, y};
    bar_frame();
    bar_frame();
    if (GImGui->HoveredId == 0) continue;
    h.io().MouseDown[0] = true;
    bar_frame();
    h.io().MouseDown[0] = false;
    bar_frame();
    if (!actions.empty()) {
      if (describe(actions) == "SaveAs") save_as = y;
      actions.clear();
      click({14, bar_height / 2});
    }
  }
  ASSERT_TRUE(save_as);
  actions.clear();
  if (GImGui->OpenPopupStack.Size == 0) click({14, bar_height / 2});
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  h.io().MousePos = {box.Min.x + 14, *save_as};
  bar_frame();
  h.io().MouseDown[0] = true;
  bar_frame();
  h.io().MouseDown[0] = false;
  bar_frame();
  EXPECT_EQ(describe(actions), "SaveAs");
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
  bar_frame();
  EXPECT_EQ(describe(actions), "SaveAs");
}

// The bar is part of the real frame: across the bar, the first entry of each menu is chosen
// in the application's own frames until the Tools menu's "Select" has made the pointer the
// tool, in the frame of the click, and closed its menu.
TEST(MenuBar, AChoiceRunsInTheFrameOfTheClick) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  h.frames(2);
  ASSERT_NE(app.tool, vx_core::Tool::pointer);
  const float bar = ImGui::GetFrameHeight();
  int menus = 0;
  for (float x = 4; x < 700 && app.tool != vx_core::Tool::pointer; x += 6) {
    h.click({x, bar / 2});
    if (GImGui->OpenPopupStack.Size != 1) continue;
    ++menus;
    const ImRect box = GImGui->OpenPopupStack[0].Window->Rect();
    h.click({box.Min.x + 14, box.Min.y + ImGui::GetStyle().WindowPadding.y + 4});
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    if (GImGui->OpenPopupStack.Size != 0) h.click({1200, 20});
  }
  EXPECT_EQ(app.tool, vx_core::Tool::pointer);
  EXPECT_GE(menus, 5);
}

// The bar of the real frame knows the active tab is a video: Share's "Animated GIF…", the row
// above the last, opens the tab's GIF export.
TEST(MenuBar, TheFramesShareMenuOpensTheGifExportOfAVideoTab) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  add_video_tab(app);
  h.frames(2);
  ASSERT_NE(app.active_video(), nullptr);
  const float bar = ImGui::GetFrameHeight();
  // The menus open left to right; the seventh is Share.
  std::vector<ImGuiID> menus;
  std::optional<ImRect> share;
  for (float x = 4; x < 700 && !share; x += 6) {
    h.click({x, bar / 2});
    if (GImGui->OpenPopupStack.Size != 1) continue;
    const ImGuiID id = GImGui->OpenPopupStack[0].PopupId;
    if (std::find(menus.begin(), menus.end(), id) == menus.end()) menus.push_back(id);
    if (menus.size() == 7) share = GImGui->OpenPopupStack[0].Window->Rect();
  }
  ASSERT_TRUE(share) << menus.size() << " menus opened";
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row = ImGui::GetTextLineHeight() + style.ItemSpacing.y;
  h.click({share->Min.x + 14, share->Max.y - style.WindowPadding.y - row * 1.5f});
  EXPECT_TRUE(app.active_video()->gif_open);
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

TEST(OpenWith, RememberedProgramsGoFirstAndAtMostEightStay) {
  struct Case {
    std::vector<std::string> before;
    std::string chosen;
    std::vector<std::string> after;
  };
  const std::vector<std::string> eight = {"/b/1", "/b/2", "/b/3", "/b/4",
                                          "/b/5", "/b/6", "/b/7", "/b/8"};
  const std::vector<Case> cases = {
      {{}, "/usr/bin/gimp", {"/usr/bin/gimp"}},
      {{"/a", "/b", "/c"}, "/c", {"/c", "/a", "/b"}},  // third moves to the front
      {eight, "/b/9", {"/b/9", "/b/1", "/b/2", "/b/3", "/b/4", "/b/5", "/b/6", "/b/7"}},
      {{"/usr/bin/Viewer"}, "/usr/bin/viewer", {"/usr/bin/viewer", "/usr/bin/Viewer"}},
      {{"/x", "/y", "/x"}, "/x", {"/x", "/y"}},  // every equal entry goes
  };
  for (const Case& c : cases) {
    std::vector<std::string> programs = c.before;
    menu::remember_program(programs, c.chosen);
    EXPECT_EQ(programs, c.after) << c.chosen;
  }
}

// The submenu lists programs by display name; "Choose Application…" asks with no filter, puts
// the choice first, saves the settings and opens it; a cancelled dialog changes nothing.
TEST(OpenWith, ChoosingAnApplicationSavesAndOpensIt) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  MenuDriver driver(h);
  const Body body = [](App& x, auto& actions) {
    menu::open_with_menu(x.settings, x.services.dialogs, actions);
  };
  EXPECT_EQ(driver.rows(body), Lines{"Choose Application…"});
  EXPECT_EQ(driver.clicks(body), Lines{"-"});  // cancelled each time
  EXPECT_TRUE(app.settings.share_programs.empty());

  app.settings.share_programs = {"/opt/tools/viewer.exe", "/usr/bin/gimp"};
  for (int i = 0; i < 200; ++i) h.dialogs.answers.push_back({"/usr/bin/gimp"});
  EXPECT_EQ(driver.rows(body),
            (Lines{"viewer", "gimp", "--------------------------------", "Choose Application…"}));
  const Lines clicks = driver.clicks(body);
  ASSERT_EQ(clicks.size(), 4u);
  EXPECT_EQ(clicks[0], "Share Open in /opt/tools/viewer.exe");
  EXPECT_EQ(clicks[1], "Share Open in /usr/bin/gimp");
  EXPECT_EQ(clicks[3], "Share Open in /usr/bin/gimp");
  EXPECT_EQ(app.settings.share_programs,
            (std::vector<std::string>{"/usr/bin/gimp", "/opt/tools/viewer.exe"}));
  ASSERT_FALSE(h.dialogs.filters.empty());
  EXPECT_TRUE(h.dialogs.filters.back().extensions.empty());
  EXPECT_EQ(h.dialogs.filters.back().title, "Open With");
  // Saved at once: the file on disk already holds the new order.
  EXPECT_EQ(vantelorix::settings::load().share_programs, app.settings.share_programs);
}

TEST(HelpArticles, TitlesComeFromTheFirstLine) {
  using vantelorix::help::HelpTopic;
  const std::vector<std::pair<HelpTopic, std::string>> cases = {
      {{"a", "# Title\r\nbody"}, "Title"},
      {{"a", "# Title\nbody"}, "Title"},
      {{"a", "# Only"}, "Only"},
      {{"a", "# \r\n"}, ""},
      {{"a", "#Title\r\n"}, "a"},
      {{"a", "## Sub\r\n"}, "a"},
      {{"a", ""}, "a"},
      {{"a", "text\r\n# Later"}, "a"},
      {{"a", "#  Spaced \r\n"}, " Spaced "},
  };
  for (const auto& [topic, title] : cases) EXPECT_EQ(vantelorix::help::article_title(topic), title);
}

}  // namespace
