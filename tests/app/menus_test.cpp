// The menus driven headless: each body's rendered rows, what a click on each row queues in an
// empty app, with an image tab and with a video tab; the menu bar's eight menus; the shortcut
// texts; Open Recent, the presets, Open With and the help titles.

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/help/articles.hpp"
#include "app/imgui_harness.hpp"
#include "app/menus/capture_menu.hpp"
#include "app/menus/edit_menu.hpp"
#include "app/menus/file_menu.hpp"
#include "app/menus/help_menu.hpp"
#include "app/menus/image_menu.hpp"
#include "app/menus/item.hpp"
#include "app/menus/menu_bar.hpp"
#include "app/menus/overflow_row.hpp"
#include "app/menus/share_menu.hpp"
#include "app/menus/tools_menu.hpp"
#include "app/menus/view_menu.hpp"
#include "core/export_format.hpp"
#include "settings/settings.hpp"
#include "support/app_fakes.hpp"

namespace {

using vantelorix::Action;
using vantelorix::App;
namespace action = vantelorix::action;
namespace menu = vantelorix::menu;
using Lines = std::vector<std::string>;
using Body = std::function<void(App&, std::vector<Action>&)>;

// The menus' state as the App's frame passes it.
menu::ShareMenuState share_state(App& app) {
  return {app.settings, app.services.dialogs, app.modal, app.active_video() != nullptr};
}
menu::MenuBarState bar_state(App& app) {
  return {app.settings, app.services.dialogs, app.modal, app.tool, app.active_video() != nullptr};
}

// An action as the tests compare it: its name and the payload that tells entries apart.
std::string describe(const Action& a) {
  std::string out(action::name(a));
  if (const auto* r = std::get_if<action::Rotate>(&a)) out += r->clockwise ? " cw" : " ccw";
  if (const auto* al = std::get_if<action::Align>(&a))
    out += " " + std::to_string(static_cast<int>(al->kind));
  if (const auto* h = std::get_if<action::Help>(&a)) out += " " + h->article;
  if (const auto* o = std::get_if<action::OpenFile>(&a)) out += " " + o->path.string();
  if (const auto* t = std::get_if<action::SelectTool>(&a))
    out += " " + std::string(vx_core::tool::label(t->tool));
  if (const auto* c = std::get_if<action::Capture>(&a)) out += " " + c->preset->id;
  if (const auto* s = std::get_if<action::Share>(&a)) {
    out += " " + vantelorix::settings::share_destination::label(s->destination);
    if (const auto* f =
            std::get_if<vantelorix::settings::share_destination::File>(&s->destination)) {
      out += std::string(" ") + (f->folder ? *f->folder : "-") + " " + f->pattern + " " +
             std::string(vx_core::format_name(f->format)) + (f->ask ? " ask" : "");
    }
    if (const auto* f = std::get_if<vantelorix::settings::share_destination::Ftp>(&s->destination))
      out += " " + f->url + " " + f->user;
  }
  return out;
}

std::string describe(const std::vector<Action>& actions) {
  if (actions.empty()) return "-";
  std::string out;
  for (const Action& a : actions) out += (out.empty() ? "" : " | ") + describe(a);
  return out;
}

std::string dialog_name(const vantelorix::dialogs::Modal& modal) {
  namespace m = vantelorix::dialogs::modal;
  if (std::holds_alternative<m::KeyboardShortcuts>(modal)) return "KeyboardShortcuts";
  if (std::holds_alternative<m::About>(modal)) return "About";
  if (std::holds_alternative<m::FtpUpload>(modal)) return "FtpUpload";
  return "other";
}

Lines split_lines(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Frames of the menus alone, in the headless app's context: a body inside a popup of our own
// at a fixed place, or the menu bar.
class MenuDriver {
 public:
  explicit MenuDriver(vx_test::AppHarness& h) : h_(h) {}
  App& app() { return h_.app(); }

  // One frame; the popup is opened first when `open` is set, every popup closed when `close`.
  std::vector<Action> frame(const Body& body, bool open = false, bool close = false,
                            std::string* log = nullptr) {
    std::vector<Action> actions;
    ImGui::SetCurrentContext(app().ctx);
    h_.io().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    if (close && !GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, false);
    if (open) ImGui::OpenPopup("under-test");
    ImGui::SetNextWindowPos({20, 40});
    if (ImGui::BeginPopup("under-test")) {
      if (log != nullptr) {
        GImGui->LogBuffer.clear();
        ImGui::LogToBuffer();
      }
      body(app(), actions);
      if (log != nullptr) {
        *log = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
      }
      ImGui::EndPopup();
    }
    ImGui::Render();
    return actions;
  }

  bool any_popup_open() const { return !GImGui->OpenPopupStack.empty(); }

  // The rows the body renders: labels with their shortcut texts, separators as dashes.
  Lines rows(const Body& body) {
    frame(body, false, true);
    frame(body, true);
    frame(body);
    std::string log;
    frame(body, false, false, &log);
    frame(body, false, true);
    return split_lines(log);
  }

  // What a click gives at every height of the open body, top to bottom, equal neighbours
  // merged: the actions queued, or "-" where a click queues nothing (a separator, a submenu,
  // a disabled row).
  Lines clicks(const Body& body) {
    frame(body, false, true);
    frame(body, true);
    frame(body);
    // Inside the window's padding: the rows and what stands between them.
    const ImRect box = GImGui->OpenPopupStack[0].Window->ContentRegionRect;
    Lines out;
    for (float y = box.Min.y + 1; y < box.Max.y - 1; y += 3) {
      frame(body, false, true);
      frame(body, true);
      h_.io().MousePos = {box.Min.x + 14, y};
      frame(body);
      frame(body);
      // A dialog is open at each click: the entries that open one replace it.
      app().modal = vantelorix::dialogs::modal::UnsavedChanges{1};
      h_.io().MouseDown[0] = true;
      std::vector<Action> got = frame(body);
      h_.io().MouseDown[0] = false;
      for (Action& a : frame(body)) got.push_back(std::move(a));
      std::string outcome = describe(got);
      if (!app().modal) {
        outcome += " (dialog closed)";
      } else if (!std::holds_alternative<vantelorix::dialogs::modal::UnsavedChanges>(
                     *app().modal)) {
        outcome = "dialog " + dialog_name(*app().modal);
      }
      if (out.empty() || out.back() != outcome) out.push_back(outcome);
    }
    h_.io().MousePos = {-100, -100};
    app().modal.reset();
    frame(body, false, true);
    return out;
  }

 private:
  vx_test::AppHarness& h_;
};

void add_image_tab(App& app) {
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(vantelorix::editor::EditorTab::create(
      vx_core::Document::create(vx_core::RgbaImage(8, 8, {1, 2, 3, 255})))));
}

void add_video_tab(App& app) {
  auto video = std::make_unique<vantelorix::VideoTab>();
  video->path = "clip.mp4";
  app.add_tab(std::move(video));
}

TEST(MenuItem, ShortcutTextsShowCtrlForCmd) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Cmd+Shift+S", "Ctrl+Shift+S"},
      {"Cmd+Alt+W", "Ctrl+Alt+W"},
      {"Cmd++", "Ctrl++"},
      {"Cmd+,", "Ctrl+,"},
      {"Cmd+[", "Ctrl+["},
      {"Cmd+0", "Ctrl+0"},
      {"F1", "F1"},
      {"", ""},
      {"cmd+K", "cmd+K"},  // other capitalisation stays
      {"CMD+K", "CMD+K"},
      {"CmdK", "CmdK"},              // "Cmd" without "+" stays
      {"Cmd+Cmd+K", "Ctrl+Ctrl+K"},  // every match, left to right
      {"CCmd+", "CCtrl+"},
      {"Alt+Cmd+", "Alt+Ctrl+"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(menu::shortcut_display(in), out) << in;
}

// Every menu's rows, and what a click on each row gives with no tab, an image tab and a video
// tab. Only Share differs between the three.
TEST(Menus, EntriesInOrderWithWhatAClickQueuesInEachState) {
  struct Case {
    std::string name;
    Body body;
    Lines rows;
    std::array<Lines, 3> clicks;  // no tab, image tab, video tab
  };
  const std::string sep = "--------------------------------";
  const Lines file_clicks = {"NewImage",    "NewFromClipboard",
                             "Open",        "-",
                             "Save",        "SaveAs",
                             "SaveAll",     "Export",
                             "ExportGuide", "BatchConvert",
                             "-",           "Print",
                             "-",           "Close",
                             "CloseAll",    "-",
                             "Preferences", "Quit"};
  const Lines edit_clicks = {
      "Undo",      "Redo",      "-", "Cut",       "Copy",        "CopyAll",         "Paste",
      "Duplicate", "Delete",    "-", "SelectAll", "DeselectAll", "InvertSelection", "-",
      "Flatten",   "FlattenAll"};
  const Lines image_clicks = {"Crop",
                              "CropToSelection",
                              "Trim",
                              "ResizeImage",
                              "CanvasSize",
                              "ExpandCanvas",
                              "-",
                              "Rotate cw",
                              "Rotate ccw",
                              "Rotate180",
                              "RotateDialog",
                              "FlipHorizontal",
                              "FlipVertical",
                              "-",
                              "GrabText",
                              "SmartRedact",
                              "AutoSimplify",
                              "-",
                              "CombineImages",
                              "CreateFromTemplate",
                              "CreateVideoFromImages"};
  const Lines view_clicks = {"ShowLibrary",
                             "ShowEditor",
                             "-",
                             "ZoomIn",
                             "ZoomOut",
                             "ActualSize",
                             "ZoomToFit",
                             "-",
                             "ToggleEffects",
                             "ToggleProperties",
                             "ToggleSidebar",
                             "NextCapture",
                             "PreviousCapture"};
  const Lines help_clicks = {"Help getting-started",
                             "Help capturing",
                             "Help capture-window",
                             "Help recording",
                             "Help editing",
                             "Help image",
                             "Help library",
                             "Help sharing",
                             "Help troubleshooting",
                             "-",
                             "dialog KeyboardShortcuts",
                             "dialog About"};
  Lines tools_rows, tools_clicks;
  for (const vx_core::Tool tool : vx_core::tool::all()) {
    const std::string label(vx_core::tool::label(tool));
    const std::optional<char> letter = vx_core::tool::letter(tool);
    tools_rows.push_back(letter ? label + " Alt+" + *letter : label);
    tools_clicks.push_back("SelectTool " + label);
  }
  const std::string file_share = "Share File - Capture {datetime} png ask";
  const Lines share_head = {file_share,        "Share Clipboard",      "Share Email",
                            "Share Print",     "Share Show in Folder", "-",
                            "dialog FtpUpload"};
  auto share_clicks = [&](const Lines& tail) {
    Lines out = share_head;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  const std::vector<Case> cases = {
      {"File",
       [](App& app, auto& actions) { menu::file_menu(actions, app.settings.recent_files); },
       {"New Image… Ctrl+N", "New from Clipboard Ctrl+Shift+N", "Open… Ctrl+O", "Open Recent", sep,
        "Save Ctrl+S", "Save As… Ctrl+Shift+S", "Save All Ctrl+Alt+S", "Export… Ctrl+Shift+E",
        "Export as Guide (HTML, Word, PowerPoint, Markdown)…", "Batch Convert…", sep,
        "Print… Ctrl+P", sep, "Close Ctrl+W", "Close All Ctrl+Alt+W", sep, "Preferences… Ctrl+,",
        "Quit Vantelorix Ctrl+Q"},
       {file_clicks, file_clicks, file_clicks}},
      {"Edit",
       [](App&, auto& actions) { menu::edit_menu(actions); },
       {"Undo Ctrl+Z", "Redo Ctrl+Shift+Z", sep, "Cut Ctrl+X", "Copy Ctrl+C", "Copy All Ctrl+Alt+C",
        "Paste Ctrl+V", "Duplicate Ctrl+Shift+D", "Delete", sep, "Select All Ctrl+A",
        "Deselect All Ctrl+D", "Invert Selection Ctrl+Shift+I", sep, "Arrange", "Align",
        "Flatten Ctrl+Shift+T", "Flatten All"},
       {edit_clicks, edit_clicks, edit_clicks}},
      {"Image",
       [](App&, auto& actions) { menu::image_menu(actions); },
       {"Crop Ctrl+K",
        "Crop to Selection",
        "Trim Ctrl+Shift+X",
        "Resize Image… Ctrl+Shift+R",
        "Canvas Size…",
        "Expand Canvas to Fit Objects",
        sep,
        "Rotate Right Ctrl+R",
        "Rotate Left",
        "Rotate 180°",
        "Rotate…",
        "Flip Horizontal",
        "Flip Vertical",
        sep,
        "Grab Text Ctrl+Shift+G",
        "Smart Redact…",
        "Auto Simplify",
        sep,
        "Combine Images…",
        "Create from Template…",
        "Create Video from Images…"},
       {image_clicks, image_clicks, image_clicks}},
      {"Tools",
       [](App& app, auto& actions) { menu::tools_menu(app.tool, actions); },
       tools_rows,
       {tools_clicks, tools_clicks, tools_clicks}},
      {"View",
       [](App&, auto& actions) { menu::view_menu(actions); },
       {"Library Ctrl+1", "Editor", sep, "Zoom In Ctrl++", "Zoom Out Ctrl+-", "Actual Size Ctrl+0",
        "Zoom to Fit Ctrl+Shift+0", sep, "Show/Hide Effects Ctrl+2", "Show/Hide Properties Ctrl+3",
        "Show/Hide Sidebar Ctrl+Alt+T", "Next Capture Ctrl+]", "Previous Capture Ctrl+["},
       {view_clicks, view_clicks, view_clicks}},
      {"Share",
       [](App& app, auto& actions) { menu::share_menu(share_state(app), actions); },
       {"File", "Clipboard", "Email", "Print", "Show in Folder", "Open With", "FTP / SFTP…", sep,
        "Animated GIF…", "Export…"},
       {share_clicks({"-", "Export"}), share_clicks({"-", "Export"}),
        share_clicks({"-", "AnimatedGif", "-"})}},
      {"Help",
       [](App& app, auto& actions) { menu::help_menu(actions, app.modal); },
       {"Getting Started F1", "Taking Screenshots", "Capture Window & Presets", "Recording Video",
        "Annotating & the Style Bar", "Image Editing & Effects", "The Library",
        "Saving, Exporting & Sharing", "Permissions & Troubleshooting", sep, "Keyboard Shortcuts",
        "About Vantelorix"},
       {help_clicks, help_clicks, help_clicks}},
  };
  const std::array<std::string, 3> states = {"no tab", "image tab", "video tab"};
  for (std::size_t state = 0; state < states.size(); ++state) {
    vx_test::AppHarness h({}, {}, false);
    if (state == 1) add_image_tab(h.app());
    if (state == 2) add_video_tab(h.app());
    MenuDriver driver(h);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", " + states[state]);
      EXPECT_EQ(driver.rows(c.body), c.rows);
      EXPECT_EQ(driver.clicks(c.body), c.clicks[state]);
    }
  }
}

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

TEST(OpenRecent, WholePathsLossyLabelsAndTheOriginalPathQueued) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.settings.recent_files = {"/pictures/first.png", std::string("/tmp/bad-\xff-name.png"),
                               "/tmp/a##b.png", "/gone/missing.png"};
  MenuDriver driver(h);
  const Body body = [](App& a, auto& actions) {
    menu::open_recent_menu(a.settings.recent_files, actions);
  };
  EXPECT_EQ(driver.rows(body), (Lines{"/pictures/first.png", "/tmp/bad-\uFFFD-name.png",
                                      "/tmp/a##b.png", "/gone/missing.png"}));
  EXPECT_EQ(driver.clicks(body),
            (Lines{"OpenFile /pictures/first.png", "OpenFile /tmp/bad-\xff-name.png",
                   "OpenFile /tmp/a##b.png", "OpenFile /gone/missing.png"}));
  app.settings.recent_files.clear();
  EXPECT_EQ(driver.rows(body), Lines{});
}

// One entry per preset in list order, hotkeys as stored; equal names stay two entries, each
// queuing a copy of its own preset.
TEST(CaptureMenu, OneEntryPerPresetCarryingItsCopy) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  using vantelorix::settings::CapturePreset;
  namespace kind = vantelorix::settings::selection_kind;
  CapturePreset a =
      CapturePreset::make("Twice", vantelorix::settings::CaptureMode::image, kind::Region{});
  a.hotkey = "Ctrl+Shift+C";
  CapturePreset b =
      CapturePreset::make("Twice", vantelorix::settings::CaptureMode::image, kind::Fullscreen{});
  CapturePreset c =
      CapturePreset::make("Cmd+ stays", vantelorix::settings::CaptureMode::video, kind::Window{});
  c.hotkey = "Cmd+K";
  app.settings.presets = {a, b, c};
  MenuDriver driver(h);
  const Body body = [](App& x, auto& actions) { menu::capture_menu(actions, x.settings.presets); };
  EXPECT_EQ(driver.rows(body), (Lines{"Capture Window…", "Repeat Last Capture", "Webcam Photo",
                                      "--------------------------------", "Twice Ctrl+Shift+C",
                                      "Twice", "Cmd+ stays Cmd+K"}));
  EXPECT_EQ(driver.clicks(body),
            (Lines{"ShowCaptureWindow", "RepeatLastCapture", "WebcamPhoto", "-", "Capture " + a.id,
                   "Capture " + b.id, "Capture " + c.id}));
  app.settings.presets.clear();
  EXPECT_EQ(driver.clicks(body),
            (Lines{"ShowCaptureWindow", "RepeatLastCapture", "WebcamPhoto", "-"}));
}

// Exactly the current tool's row is drawn selected, whichever tool it is.
TEST(ToolsMenu, TheCurrentToolIsTheOneSelectedRow) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  MenuDriver driver(h);
  const Body body = [](App& x, auto& actions) { menu::tools_menu(x.tool, actions); };
  for (const vx_core::Tool tool :
       {vx_core::Tool::pointer, vx_core::Tool::step, vx_core::Tool::edit_text}) {
    app.tool = tool;
    driver.frame(body, false, true);
    driver.frame(body, true);
    driver.frame(body);
    // The selected fill is drawn once, behind the current tool's row; a click there picks it.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Header);
    std::optional<ImRect> selected;
    int fills = 0;
    const ImDrawList* dl = GImGui->OpenPopupStack[0].Window->DrawList;
    for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i) {
      if (dl->VtxBuffer[i].col != fill) continue;
      ++fills;
      selected = ImRect(dl->VtxBuffer[i].pos, dl->VtxBuffer[i].pos);
      for (int k = 1; k < 4; ++k) selected->Add(dl->VtxBuffer[i + k].pos);
      i += 3;
    }
    EXPECT_EQ(fills, 1) << vx_core::tool::label(tool);
    ASSERT_TRUE(selected);
    h.io().MousePos = selected->GetCenter();
    driver.frame(body);
    h.io().MouseDown[0] = true;
    driver.frame(body);
    h.io().MouseDown[0] = false;
    EXPECT_EQ(describe(driver.frame(body)),
              "SelectTool " + std::string(vx_core::tool::label(tool)));
    EXPECT_FALSE(driver.any_popup_open());
    h.io().MousePos = {-100, -100};
  }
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

// The overflow menu's rows: only the current tool's row is drawn selected, and a click on any
// row queues selecting that tool, the current one included, and closes the menu.
TEST(OverflowRow, CurrentToolSelectedAndAClickQueuesItAndCloses) {
  const std::vector<vx_core::Tool> listed = {vx_core::Tool::blur, vx_core::Tool::step,
                                             vx_core::Tool::eraser};
  for (std::size_t target = 0; target < listed.size(); ++target) {
    vx_test::ImGuiHarness h;
    std::vector<Action> actions;
    std::vector<ImRect> rows;
    bool open = true;
    const auto body = [&] {
      if (open) ImGui::OpenPopup("overflow");
      open = false;
      rows.clear();
      ImGui::SetNextWindowPos({40, 40});
      if (!ImGui::BeginPopup("overflow")) return;
      for (const vx_core::Tool tool : listed) {
        ImGui::BeginGroup();
        vantelorix::toolbar::overflow_tool_row(tool, vx_core::Tool::step, actions);
        ImGui::EndGroup();
        rows.push_back({ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
      }
      ImGui::EndPopup();
    };
    h.frames(2, body);
    ASSERT_EQ(rows.size(), listed.size());
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Header);
    std::vector<bool> filled(listed.size(), false);
    for (const ImDrawVert& v : h.vertices()) {
      if (v.col != fill) continue;
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Contains(v.pos)) filled[i] = true;
    }
    EXPECT_EQ(filled, (std::vector<bool>{false, true, false}));
    const ImRect row = rows[target];
    h.click({row.Max.x - 4, row.GetCenter().y}, body);
    EXPECT_EQ(describe(actions), "SelectTool " + std::string(vx_core::tool::label(listed[target])));
    EXPECT_TRUE(GImGui->OpenPopupStack.empty()) << target;
  }
}

}  // namespace
