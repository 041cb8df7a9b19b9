// The menus driven headless: each body's rendered rows, what a click on each row queues in an
// empty app, with an image tab and with a video tab; the shortcut texts; Open Recent, the
// presets, the Tools menu and the overflow row.

#include <gtest/gtest.h>

#include "menus_fixture.hpp"

namespace {

using namespace vx_test::menu_tests;

// The expected texts fix the rule: exactly the four characters "Cmd+" are replaced, wherever they
// stand and in that capitalisation only, and the rest is copied through. In "Cmd++" just the first
// plus belongs to the match, so the second survives as the key: "Ctrl++".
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
  // All pairs share one assertion, so the input is streamed to tell which one failed.
  for (const auto& [in, out] : cases) EXPECT_EQ(menu::shortcut_display(in), out) << in;
}

// Every menu's rows, and what a click on each row gives with no tab, an image tab and a video
// tab. Only Share differs between the three.
TEST(Menus, EntriesInOrderWithWhatAClickQueuesInEachState) {
  // One menu with what it should show. The body is run afresh in every frame the driver makes;
  // rows are compared with the logged text, clicks with the outcomes from top to bottom.
  struct Case {
    std::string name;
    Body body;
    Lines rows;
    // Indexed by the loop counter below, so the order must stay that of the states array.
    std::array<Lines, 3> clicks;  // no tab, image tab, video tab
  };
  // Dear ImGui writes this run of dashes to its log for a separator; the length has to match for
  // the rows to compare equal.
  const std::string sep = "--------------------------------";
  // One outcome fewer than the menu has rows, 18 against 19: Open Recent and the separator under
  // it both queue nothing, and the driver merges equal neighbours into one "-".
  const Lines file_clicks = {"NewImage",    "NewFromClipboard",
                             "Open",        "-",
                             "Save",        "SaveAs",
                             "SaveAll",     "Export",
                             "ExportGuide", "BatchConvert",
                             "-",           "Print",
                             "-",           "Close",
                             "CloseAll",    "-",
                             "Preferences", "Quit"};
  // Here 18 rows give 16 outcomes. The third "-" stands for the separator, Arrange and Align
  // together, which follow each other and queue nothing.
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
  // The last two entries write to the App's modal instead of queuing an action. The driver puts an
  // UnsavedChanges dialog there before each press, sees it replaced and reports the new dialog's
  // name in place of the actions.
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
  // Built from the tool list itself, so the menu must follow the order of tool::all(). A tool with
  // a letter is expected as its label and "Alt+" with that letter, one without as the bare label.
  Lines tools_rows, tools_clicks;
  for (const vx_core::Tool tool : vx_core::tool::all()) {
    const std::string label(vx_core::tool::label(tool));
    const std::optional<char> letter = vx_core::tool::letter(tool);
    tools_rows.push_back(letter ? label + " Alt+" + *letter : label);
    tools_clicks.push_back("SelectTool " + label);
  }
  // What describe() makes of the File destination in the harness's settings: "-" for no folder,
  // then the name pattern, the format and "ask". A change of those defaults shows up here.
  const std::string file_share = "Share File - Capture {datetime} png ask";
  // The part of the Share menu that is the same in all three states. The "-" is Open With, and FTP
  // / SFTP… replaces the dialog instead of queuing.
  const Lines share_head = {file_share,        "Share Clipboard",      "Share Email",
                            "Share Print",     "Share Show in Folder", "-",
                            "dialog FtpUpload"};
  // Adds the two last entries, which depend on the state. Without a video the separator and
  // Animated GIF… merge into one "-" before "Export"; with a video the GIF entry queues, which
  // leaves the separator as one "-" and the now idle Export… as another.
  auto share_clicks = [&](const Lines& tail) {
    Lines out = share_head;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  // The table is made before any App exists, so each body takes the App as a parameter and reads
  // settings, tool and modal when it runs. Capturing them here would tie the cases to a single
  // harness.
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
    // A new App for each state, so the tab added for one does not carry over to the next.
    vx_test::AppHarness h({}, {}, false);
    if (state == 1) add_image_tab(h.app());
    if (state == 2) add_video_tab(h.app());
    MenuDriver driver(h);
    for (const Case& c : cases) {
      // The same two assertions run for every menu and state; the trace names the pair that
      // failed.
      SCOPED_TRACE(c.name + ", " + states[state]);
      EXPECT_EQ(driver.rows(c.body), c.rows);
      // The driver hands the queued actions back and does not carry them out, so clicking Quit or
      // Close All leaves the App as it was and one harness serves all the menus.
      EXPECT_EQ(driver.clicks(c.body), c.clicks[state]);
    }
  }
}

TEST(OpenRecent, WholePathsLossyLabelsAndTheOriginalPathQueued) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  // Each path tests something of its own: a byte that is not valid UTF-8, and a "##", after which
  // Dear ImGui would hide the rest of an ordinary label. None of the files is created here, and
  // they are listed all the same.
  app.settings.recent_files = {"/pictures/first.png", std::string("/tmp/bad-\xff-name.png"),
                               "/tmp/a##b.png", "/gone/missing.png"};
  MenuDriver driver(h);
  const Body body = [](App& a, auto& actions) {
    menu::open_recent_menu(a.settings.recent_files, actions);
  };
  // The label shows U+FFFD for the bad byte and keeps "##b.png", so the text drawn is not simply
  // the path given as a widget label.
  EXPECT_EQ(driver.rows(body), (Lines{"/pictures/first.png", "/tmp/bad-\uFFFD-name.png",
                                      "/tmp/a##b.png", "/gone/missing.png"}));
  // The queued path still holds the raw \xff byte. Had the action been built from the label, it
  // would name a different file.
  EXPECT_EQ(driver.clicks(body),
            (Lines{"OpenFile /pictures/first.png", "OpenFile /tmp/bad-\xff-name.png",
                   "OpenFile /tmp/a##b.png", "OpenFile /gone/missing.png"}));
  app.settings.recent_files.clear();
  // An empty log splits into no lines, so an empty list must draw no placeholder row either.
  EXPECT_EQ(driver.rows(body), Lines{});
}

// One entry per preset in list order, hotkeys as stored; equal names stay two entries, each
// queuing a copy of its own preset.
TEST(CaptureMenu, OneEntryPerPresetCarryingItsCopy) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  using vantelorix::settings::CapturePreset;
  namespace kind = vantelorix::settings::selection_kind;
  // This preset and the next share a name and stand side by side. The driver merges equal
  // outcomes, so two entries are seen only because describe() prints the preset's id and the two
  // ids differ.
  CapturePreset a =
      CapturePreset::make("Twice", vantelorix::settings::CaptureMode::image, kind::Region{});
  a.hotkey = "Ctrl+Shift+C";
  CapturePreset b =
      CapturePreset::make("Twice", vantelorix::settings::CaptureMode::image, kind::Fullscreen{});
  // Both the name and the hotkey contain "Cmd+", which the fixed menus' shortcut texts would turn
  // into "Ctrl+". A preset's texts are the user's own and must come out unchanged.
  CapturePreset c =
      CapturePreset::make("Cmd+ stays", vantelorix::settings::CaptureMode::video, kind::Window{});
  c.hotkey = "Cmd+K";
  // The settings get copies, so the ids of a, b and c can still be read for the expected clicks
  // below.
  app.settings.presets = {a, b, c};
  MenuDriver driver(h);
  const Body body = [](App& x, auto& actions) { menu::capture_menu(actions, x.settings.presets); };
  EXPECT_EQ(driver.rows(body), (Lines{"Capture Window…", "Repeat Last Capture", "Webcam Photo",
                                      "--------------------------------", "Twice Ctrl+Shift+C",
                                      "Twice", "Cmd+ stays Cmd+K"}));
  EXPECT_EQ(driver.clicks(body),
            (Lines{"ShowCaptureWindow", "RepeatLastCapture", "WebcamPhoto", "-", "Capture " + a.id,
                   "Capture " + b.id, "Capture " + c.id}));
  // With no presets the three fixed entries remain, and so does the separator, seen as the closing
  // "-".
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
    // Three frames: close what is still open, open the popup, then draw it again. Dear ImGui
    // measures an auto-sized window in its first frame, so only a later one has the final
    // positions.
    driver.frame(body, false, true);
    driver.frame(body, true);
    driver.frame(body);
    // The selected fill is drawn once, behind the current tool's row; a click there picks it.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Header);
    std::optional<ImRect> selected;
    int fills = 0;
    // The draw list holds the last frame's vertices until the next frame starts, so it is read
    // before the driver runs again.
    const ImDrawList* dl = GImGui->OpenPopupStack[0].Window->DrawList;
    // A plain filled rectangle is four vertices in a row. The first one of the fill colour starts
    // a quad, the inner loop grows the rectangle over the other three, and i += 3 with the loop's
    // own step moves past it: a quad at 8 to 11 is counted once and the search goes on at 12.
    for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i) {
      if (dl->VtxBuffer[i].col != fill) continue;
      ++fills;
      selected = ImRect(dl->VtxBuffer[i].pos, dl->VtxBuffer[i].pos);
      for (int k = 1; k < 4; ++k) selected->Add(dl->VtxBuffer[i + k].pos);
      i += 3;
    }
    EXPECT_EQ(fills, 1) << vx_core::tool::label(tool);
    // Stops the test here when no fill was found, as the optional is dereferenced next.
    ASSERT_TRUE(selected);
    h.io().MousePos = selected->GetCenter();
    // A frame with the pointer on the row and the button still up, so that the row is hovered
    // before the press.
    driver.frame(body);
    h.io().MouseDown[0] = true;
    driver.frame(body);
    h.io().MouseDown[0] = false;
    // Only the actions of the release frame are compared; those of the press frame are dropped.
    // The entry therefore has to act when the button comes up.
    EXPECT_EQ(describe(driver.frame(body)),
              "SelectTool " + std::string(vx_core::tool::label(tool)));
    EXPECT_FALSE(driver.any_popup_open());
    // The pointer must leave the menu before the next tool: Dear ImGui fills a hovered row with
    // another colour, and the search for ImGuiCol_Header could miss the selected one.
    h.io().MousePos = {-100, -100};
  }
}

// The overflow menu's rows: only the current tool's row is drawn selected, and a click on any
// row queues selecting that tool, the current one included, and closes the menu.
TEST(OverflowRow, CurrentToolSelectedAndAClickQueuesItAndCloses) {
  const std::vector<vx_core::Tool> listed = {vx_core::Tool::blur, vx_core::Tool::step,
                                             vx_core::Tool::eraser};
  // One harness per clicked row, since the click closes the menu.
  for (std::size_t target = 0; target < listed.size(); ++target) {
    vx_test::ImGuiHarness h;
    std::vector<Action> actions;
    std::vector<ImRect> rows;
    bool open = true;
    const auto body = [&] {
      // The popup is opened in the first frame only. Asked for in every frame, it would come back
      // after the click and the final check could not see it close.
      if (open) ImGui::OpenPopup("overflow");
      open = false;
      // Cleared before the early return, so a popup that is not open leaves no rows from an
      // earlier frame and the size check below fails.
      rows.clear();
      ImGui::SetNextWindowPos({40, 40});
      if (!ImGui::BeginPopup("overflow")) return;
      for (const vx_core::Tool tool : listed) {
        // The group makes the item rectangle read after it span everything the row submits, not
        // just its last widget.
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
    // A row counts as filled when a vertex of the fill colour lies in its rectangle. Contains
    // leaves out the right and bottom edges, so a corner on the border of two rows is not counted
    // for the upper one.
    for (const ImDrawVert& v : h.vertices()) {
      if (v.col != fill) continue;
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Contains(v.pos)) filled[i] = true;
    }
    EXPECT_EQ(filled, (std::vector<bool>{false, true, false}));
    // Copied, because the body clears rows in each frame the click runs, and they stay empty once
    // the menu has closed.
    const ImRect row = rows[target];
    // Four pixels from the right edge, away from the start of the row, so the click must work
    // across its width.
    h.click({row.Max.x - 4, row.GetCenter().y}, body);
    // The body never clears actions, so this covers all frames so far; a second queued action
    // would show as a " | " in the text.
    EXPECT_EQ(describe(actions), "SelectTool " + std::string(vx_core::tool::label(listed[target])));
    EXPECT_TRUE(GImGui->OpenPopupStack.empty()) << target;
  }
}

}  // namespace
