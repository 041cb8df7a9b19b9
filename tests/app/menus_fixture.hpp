#pragma once
// Shared by the menu tests: the menus' state as the frame passes it, actions and dialogs as
// the tests compare them, and frames of the menus alone in a headless application.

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

#include "app/actions/action.hpp"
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

namespace vx_test::menu_tests {

using vantelorix::Action;
using vantelorix::App;
namespace action = vantelorix::action;
namespace menu = vantelorix::menu;
using Lines = std::vector<std::string>;
using Body = std::function<void(App&, std::vector<Action>&)>;

// The menus' state as the App's frame passes it.
inline menu::ShareMenuState share_state(App& app) {
  return {app.settings, app.services.dialogs, app.modal, app.active_video() != nullptr};
}
inline menu::MenuBarState bar_state(App& app) {
  return {app.settings, app.services.dialogs, app.modal, app.tool, app.active_video() != nullptr};
}

// An action as the tests compare it: its name and the payload that tells entries apart.
inline std::string describe(const Action& a) {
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

inline std::string describe(const std::vector<Action>& actions) {
  if (actions.empty()) return "-";
  std::string out;
  for (const Action& a : actions) out += (out.empty() ? "" : " | ") + describe(a);
  return out;
}

inline std::string dialog_name(const vantelorix::dialogs::Modal& modal) {
  namespace m = vantelorix::dialogs::modal;
  if (std::holds_alternative<m::KeyboardShortcuts>(modal)) return "KeyboardShortcuts";
  if (std::holds_alternative<m::About>(modal)) return "About";
  if (std::holds_alternative<m::FtpUpload>(modal)) return "FtpUpload";
  return "other";
}

inline Lines split_lines(const std::string& text) {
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

inline void add_image_tab(App& app) {
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(vantelorix::editor::EditorTab::create(
      vx_core::Document::create(vx_core::RgbaImage(8, 8, {1, 2, 3, 255})))));
}

inline void add_video_tab(App& app) {
  auto video = std::make_unique<vantelorix::VideoTab>();
  video->path = "clip.mp4";
  app.add_tab(std::move(video));
}

}  // namespace vx_test::menu_tests
