// The style commands and Import Stamp through the dispatcher of a headless application: a
// missing style is refused without a toast, and the stamp picture comes from a job.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/actions/action.hpp"
#include "support/app_fakes.hpp"

namespace {

using namespace vx_core;
namespace action = vantelorix::action;
using vantelorix::App;

// Adding a style that is not there keeps nothing and says nothing.
TEST(EditCommands, StyleCommandsRefuseAMissingStyle) {
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  const auto quick = app.settings.quick_styles;
  const auto favorites = app.settings.favorites;
  app.handle_action(action::AddToQuickStyles{Tool::arrow, nullptr});
  app.handle_action(action::AddToFavorites{Tool::arrow, nullptr});
  EXPECT_EQ(app.settings.quick_styles, quick);
  EXPECT_EQ(app.settings.favorites, favorites);
  EXPECT_TRUE(app.toasts.empty());
}

// Import Stamp makes the chosen picture the Stamp tool's and switches to it; a cancelled dialog
// changes nothing.
TEST(EditCommands, ImportStampFromTheDialog) {
  vx_test::ScratchDir dir;
  std::ofstream(dir / "logo.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
  vx_test::AppHarness h({}, {}, false);
  App& app = h.app();
  app.tool = Tool::arrow;
  app.handle_action(action::ImportStamp{});
  EXPECT_EQ(app.tool, Tool::arrow);
  ASSERT_EQ(h.dialogs.filters.size(), 1u);
  EXPECT_EQ(h.dialogs.filters[0].name, "Images");
  EXPECT_EQ(h.dialogs.filters[0].extensions,
            (std::vector<std::string>{"png", "jpg", "jpeg", "svg", "gif", "webp"}));
  h.dialogs.answers.push_back({dir / "logo.svg"});
  app.handle_action(action::ImportStamp{});
  // The picture is read by a job; its result arrives in a later frame.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app.tool != Tool::stamp && std::chrono::steady_clock::now() < deadline) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(app.tool, Tool::stamp);
  EXPECT_TRUE(std::holds_alternative<stamp_source::Svg>(
      std::get<StampObj>(app.settings.current_style(Tool::stamp)->kind).source));
  EXPECT_EQ(app.toasts.back().text, "Click on the canvas to place the stamp");
}

}  // namespace
