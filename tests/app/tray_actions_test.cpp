// What the tray's menu clicks ask of the application: the actions they queue, in click order,
// and whether the main window comes up first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/action.hpp"
#include "app/background.hpp"

namespace {

using vantelorix::Action;
using vantelorix::background::tray_actions;
using vantelorix::background::TrayCommand;

std::vector<std::string> names(const std::vector<Action>& actions) {
  std::vector<std::string> out;
  for (const Action& a : actions) out.emplace_back(vantelorix::action::name(a));
  return out;
}

// One click that wants the window is enough for the whole batch: RunPreset and Quit each give
// false alone, but with Preferences between them the answer is true.
TEST(TrayActions, EachClickQueuesItsCommandAndTheWindowComesFirstWhenAsked) {
  struct Case {
    std::vector<TrayCommand> clicks;
    std::vector<std::string> queued;
    bool show;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{{TrayCommand::Show{}}}, {}, true},
      {{{TrayCommand::RunPreset{"p1"}}}, {"CapturePresetById"}, false},
      {{{TrayCommand::CaptureWindow{}}}, {"ShowCaptureWindow"}, true},
      {{{TrayCommand::Preferences{}}}, {"Preferences"}, true},
      {{{TrayCommand::Quit{}}}, {"Quit"}, false},
      {{{TrayCommand::RunPreset{"p2"}}, {TrayCommand::Preferences{}}, {TrayCommand::Quit{}}},
       {"CapturePresetById", "Preferences", "Quit"},
       true},
  };
  for (const Case& c : cases) {
    // What was queued before the clicks stays in front of them.
    std::vector<Action> actions;
    actions.emplace_back(vantelorix::action::Undo{});
    EXPECT_EQ(tray_actions(c.clicks, actions), c.show) << ::testing::PrintToString(c.queued);
    // The expected list starts with the action already queued, so a call that cleared the list or
    // put clicks in front would fail too. With no clicks, Undo alone remains.
    std::vector<std::string> want = {"Undo"};
    want.insert(want.end(), c.queued.begin(), c.queued.end());
    EXPECT_EQ(names(actions), want);
  }
}

// names() drops payloads, so the id a preset click carries is checked here by opening the queued
// variant.
TEST(TrayActions, APresetClickKeepsThePresetsId) {
  std::vector<Action> actions;
  EXPECT_FALSE(tray_actions({{TrayCommand::RunPreset{"preset-7"}}}, actions));
  // Fatal, because the next step takes the address of actions[0]; the null check further down
  // likewise guards the read of run->id.
  ASSERT_EQ(actions.size(), 1u);
  const auto* run = std::get_if<vantelorix::action::CapturePresetById>(&actions[0]);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->id, "preset-7");
}

}  // namespace
