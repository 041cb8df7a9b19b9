/*
 * Tests loading and saving the settings file, then the recent-file and current-style helpers of
 * Settings in memory. The file tests go through the SettingsFile fixture, and a failed save is
 * seen in log_lines() rather than in a return value. Loading migrates and repairs what it reads,
 * while a save must replace the file as a whole or leave it alone.
 */
#include "settings/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "settings/settings_json.hpp"
#include "settings_fixture.hpp"

namespace vantelorix::settings {
namespace {

namespace fs = std::filesystem;
using vx_core::Tool;

TEST_F(SettingsFile, FirstSaveCreatesTheFolderChainAndTheDefaultFile) {
  const Settings loaded = load();
  // Loading must not create anything; the folder appears with the first save.
  EXPECT_FALSE(fs::exists(path_.parent_path()));
  EXPECT_EQ(loaded, with_ids_of(Settings::defaults(), loaded));
  EXPECT_EQ(loaded.library_root, fs::path("/home/tester/Pics/Vantelorix"));
  save(loaded);
  // The file holds the user's paths and accounts: only the user may read it.
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string text = read_text(path_);
  // The pattern adds up to 32 hex digits (12, the 4, 3, one of 8, 9, a or b, then 15), a random
  // UUID without dashes. Such ids differ between runs, so a fixed mark replaces them before the
  // comparison.
  const std::regex id(R"("id": "[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(text.begin(), text.end(), id), std::sregex_iterator()),
      13);
  text = std::regex_replace(text, id, R"("id": "@ID@")");
  // The built-in quick styles are the core's table; here only their place and keys count.
  const std::string head = "\"quick_styles\": ";
  const std::size_t begin = text.find(head) + head.size();
  const std::size_t end = text.find(",\n  \"current_styles\"");
  ASSERT_LT(begin, end);
  // Copied before the replacement below, as the order check near the end still needs it.
  const std::string quick = text.substr(begin, end - begin);
  text.replace(begin, end - begin, "@QUICK_STYLES@");
  const std::string golden =
      read_text(fs::path(VX_SOURCE_DIR) / "tests/settings/data/default_settings.json");
  ASSERT_FALSE(golden.empty());
  std::istringstream got(text);
  std::istringstream want(golden);
  int line_number = 1;
  for (std::string a, b; std::getline(want, b); ++line_number) {
    ASSERT_TRUE(std::getline(got, a)) << "ends before line " << line_number;
    ASSERT_EQ(a, b) << "line " << line_number;
  }
  // The loop stops with the golden text, so extra lines after its end are caught only here.
  EXPECT_EQ(text, golden);

  std::size_t last = 0;
  for (Tool t :
       {Tool::arrow, Tool::line, Tool::text, Tool::callout, Tool::shape, Tool::stamp, Tool::blur,
        Tool::simplify, Tool::step, Tool::magnify, Tool::spotlight, Tool::pen, Tool::highlighter}) {
    // The line break and four blanks pin the match to a key of the map itself. The text opens with
    // a brace, so arrow is found at position 1, and each later tool must lie further on.
    const std::size_t at = quick.find("\n    \"" + std::string(vx_core::tool::name(t)) + "\": [");
    ASSERT_NE(at, std::string::npos) << vx_core::tool::name(t);
    EXPECT_GT(at, last);
    last = at;
  }
  // The ids now come from the file, so they match without adjusting.
  EXPECT_EQ(load(), loaded);
  EXPECT_TRUE(log_lines().empty());
}

// show_properties is the value expected after loading; old_toolbar says whether the twelve-tool
// toolbar must survive or give way to the default nine.
struct Migration {
  std::string json;
  bool show_properties;
  bool old_toolbar;
};

TEST_F(SettingsFile, LayoutMigrationAndRepairs) {
  const std::string old_toolbar =
      "[\"arrow\", \"text\", \"callout\", \"shape\", \"stamp\", \"step\", \"blur\", "
      "\"highlighter\", \"magnify\", \"selection\", \"crop\", \"simplify\"]";
  // Version 0, or none, resets show_properties and swaps the old toolbar for the default. From
  // version 1 on both are kept, though an empty toolbar is replaced even at version 3. The loaded
  // version is 1 each time, even for a file that says 7.
  const Migration cases[] = {
      {"{}", false, false},
      {"{\"show_properties\": true}", false, false},
      {"{\"show_properties\": true, \"layout_version\": 7}", true, false},
      {"{\"show_properties\": true, \"layout_version\": 1}", true, false},
      {"{\"layout_version\": 0, \"toolbar\": " + old_toolbar + "}", false, false},
      {"{\"toolbar\": " + old_toolbar + "}", false, false},
      {"{\"layout_version\": 1, \"toolbar\": " + old_toolbar + "}", false, true},
      {"{\"layout_version\": 3, \"toolbar\": []}", false, false},
      {"[\"Dark\"]", false, false},
  };
  fs::create_directories(path_.parent_path());
  for (const auto& c : cases) {
    write_text(path_, c.json);
    const Settings s = load();
    EXPECT_EQ(s.show_properties, c.show_properties) << c.json;
    EXPECT_EQ(s.toolbar.size(), c.old_toolbar ? 12u : 9u) << c.json;
    if (!c.old_toolbar) {
      EXPECT_EQ(s.toolbar, default_toolbar()) << c.json;
    }
    EXPECT_EQ(s.layout_version, 1u) << c.json;
  }

  write_text(path_,
             "{\"presets\": [], \"themes\": [], \"my_colors\": [], \"autodelete_days\": 0, "
             "\"quick_styles\": {\"arrow\": [], \"fill\": []}, \"toolbar\": [\"pen\"]}");
  const Settings s = load();
  EXPECT_EQ(s.presets.size(), 13u);
  EXPECT_EQ(s.presets[0].name, "All-in-One");
  EXPECT_EQ(s.themes, vx_core::Theme::defaults());
  EXPECT_EQ(s.my_colors, default_colors());
  // Zero days would delete every capture at the next start: it reads as off.
  EXPECT_EQ(s.autodelete_days, std::nullopt);
  EXPECT_TRUE(s.quick_styles.at(Tool::arrow).empty());
  EXPECT_TRUE(s.quick_styles.at(Tool::fill).empty());
  // Empty lists for arrow and fill are kept, and tools absent from the file are added: the 13
  // built-in ones plus fill make 14.
  EXPECT_EQ(s.quick_styles.size(), 14u);
  EXPECT_EQ(s.quick_styles.at(Tool::text),
            builtin_quick_styles(vx_core::tool::all()).at(Tool::text));
  // No version is given here either, yet this toolbar stays, because it is neither empty nor the
  // old one.
  EXPECT_EQ(s.toolbar, std::vector<Tool>{Tool::pen});

  write_text(path_, "{\"autodelete_days\": 30}");
  EXPECT_EQ(load().autodelete_days, 30u);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(SettingsFile, FailedSavesAreLoggedAndLeaveTheFile) {
  Settings s = Settings::defaults();
  save(s);
  const std::string before = read_text(path_);
  s.library_root = std::string("/lib\xFF");
  save(s);
  // The record fails while its text is being built, and by then the file must not have been
  // touched.
  EXPECT_EQ(read_text(path_), before);
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_NE(log_lines()[0].find("settings serialize: path contains invalid UTF-8 characters"),
            std::string::npos);

  // A regular file stands where a folder is needed, so the save fails whatever rights the user
  // has.
  write_text(root_ / "plain", "x");
  const fs::path blocked = root_ / "plain" / "settings.json";
  ::setenv("VANTELORIX_SETTINGS", blocked.c_str(), 1);
  // The changed variable applies at once, so the path is looked up again for this save.
  save(Settings::defaults());
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_NE(log_lines()[1].find("could not save settings to " + blocked.string()),
            std::string::npos);
}

TEST_F(SettingsFile, ConcurrentSavesNeverLeaveAPartialFile) {
  std::atomic<bool> stop = false;
  std::atomic<int> bad_reads = 0;
  auto writer = [&](std::uint32_t base) {
    Settings s = Settings::defaults();
    for (int i = 0; i < 40; ++i)
      s.recent_files.push_back("/some/long/path/file-" + std::to_string(base + i) + ".png");
    for (std::uint32_t i = 0; i < 30; ++i) {
      s.capture_counter = base + i;
      save(s);
    }
  };
  // Gives the reader a complete file before it starts; otherwise its first reads could count as
  // bad.
  save(Settings::defaults());
  std::thread reader([&] {
    while (!stop) {
      if (!settings_json::parse_settings(read_text(path_))) ++bad_reads;
    }
  });
  std::thread a(writer, 1000);
  std::thread b(writer, 2000);
  a.join();
  b.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0);
  const auto last = settings_json::parse_settings(read_text(path_));
  ASSERT_TRUE(last);
  // Each writer ends on base + 29, and whichever saves last decides the file: 1029 or 2029.
  EXPECT_TRUE(last->capture_counter == 1029 || last->capture_counter == 2029);
  EXPECT_TRUE(log_lines().empty());
}

TEST(RecentFiles, AddingMovesToTheFrontRemovesEqualPathsAndKeepsTwelve) {
  Settings s;
  for (int i = 0; i < 12; ++i) s.add_recent_file("/f/" + std::to_string(i));
  ASSERT_EQ(s.recent_files.size(), 12u);
  EXPECT_EQ(s.recent_files.front(), fs::path("/f/11"));
  s.add_recent_file("/f/9");  // third in the list
  EXPECT_EQ(s.recent_files.size(), 12u);
  EXPECT_EQ(s.recent_files[0], fs::path("/f/9"));
  EXPECT_EQ(s.recent_files[1], fs::path("/f/11"));
  EXPECT_EQ(s.recent_files[2], fs::path("/f/10"));
  s.add_recent_file("/f/new");
  EXPECT_EQ(s.recent_files.size(), 12u);
  // The new entry pushes out /f/0, the oldest, which leaves /f/1 at the end.
  EXPECT_EQ(s.recent_files.back(), fs::path("/f/1"));

  Settings t;
  // Two entries are other spellings of the added path and both go, so five become four. The
  // repeated /x stays, since only matches of the new path are removed.
  t.recent_files = {"/a//b.png", "/x", "/a/./b.png", "/x", "/A/b.png"};
  t.add_recent_file("/a/b.png");
  EXPECT_EQ(t.recent_files, (std::vector<fs::path>{"/a/b.png", "/x", "/x", "/A/b.png"}));

  // Doubled and trailing slashes do not matter, but case does, a leading dot counts, and two dots
  // are not resolved.
  const std::tuple<const char*, const char*, bool> equal[] = {
      {"/a/b", "/a/b/", true},  {"/a/b", "/a//b", true}, {"a/b", "/a/b", false},
      {"/a/b", "/a/B", false},  {"./a", "a", false},     {"/a/../b", "/b", false},
      {"/a\\b", "/a/b", false},
  };
  for (const auto& [a, b, same] : equal) EXPECT_EQ(paths_equal(a, b), same) << a << " " << b;
}

TEST(CurrentStyles, StoredPrototypeElseTheToolDefault) {
  Settings s;
  for (Tool t : vx_core::tool::all()) {
    EXPECT_EQ(s.current_style(t).has_value(), vx_core::tool::is_drawing(t))
        << vx_core::tool::name(t);
  }
  EXPECT_EQ(s.current_style(Tool::arrow), vx_core::object_kind::default_for_tool(Tool::arrow));
  vx_core::Object stored = *vx_core::object_kind::default_for_tool(Tool::pen);
  stored.opacity = 0.5f;
  s.set_current_style(Tool::fill, stored);
  // A pen object is stored under arrow as it is; the kind is not matched against the tool.
  s.set_current_style(Tool::arrow, stored);
  auto copy = s.current_style(Tool::arrow);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, stored);
  // The caller holds a copy, so this change must not reach the stored style.
  copy->opacity = 0.25f;
  EXPECT_EQ(s.current_style(Tool::arrow)->opacity, 0.5f);
  EXPECT_EQ(s.current_style(Tool::fill), stored);
  // Only the two stored styles count: defaults handed out by current_style are not added to the
  // map.
  EXPECT_EQ(s.current_styles.size(), 2u);
}

}  // namespace
}  // namespace vantelorix::settings
