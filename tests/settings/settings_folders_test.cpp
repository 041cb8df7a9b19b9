/*
 * Covers what loading and saving do when the settings path holds something unusable, and how the
 * folders around it are found. A test typically puts bad content, a folder, a pipe or an oversized
 * file at the path, calls load(), then checks the returned defaults, the copy kept aside and the
 * log lines. The later tests change environment variables or the user folder file and check the
 * resulting paths. They all rely on the fixture to restore the environment.
 */
#include "settings/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "core/library.hpp"
#include "settings/settings_json.hpp"
#include "settings_fixture.hpp"

namespace vantelorix::settings {
namespace {

namespace fs = std::filesystem;

TEST_F(SettingsFile, AnUnreadableFileIsKeptAsideAndReportedOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t", "EOF while parsing a value"},
      {"null", "expected struct Settings"},
      {"{}\n}", "trailing characters"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\n  \"canvas_color\": \"#GG0000\"\n}", "bad color #GG0000 at line 2 column 27"},
      // A newer release's name for a value this one does not know.
      {"{\"theme\": \"HighContrast\"}", "unknown variant `HighContrast`"},
  };
  for (const auto& [content, message] : cases) {
    // Clearing the folder removes the previous case's copy, so exactly one is expected below.
    fs::remove_all(path_.parent_path());
    fs::create_directories(path_.parent_path());
    write_text(path_, content);
    write_text(log_path_, "");
    // A new descriptor starts at offset 0. The earlier one was not opened for appending and would
    // go on at its old offset, leaving zero bytes at the start of the emptied file.
    vx::log::install(vx::log::Filter::parse("error"), vx::log::ColorChoice::never,
                     vx::UniqueFd(::open(log_path_.c_str(), O_WRONLY | O_TRUNC)));

    const Settings loaded = load();
    // The ids are random, so the defaults borrow those of the loaded value before the comparison.
    EXPECT_EQ(loaded, with_ids_of(Settings::defaults(), loaded)) << content;
    const auto copies = bad_copies();
    ASSERT_EQ(copies.size(), 1u) << content;
    EXPECT_EQ(read_text(copies[0]), content);
    EXPECT_FALSE(fs::exists(path_));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u) << content;
    EXPECT_NE(lines[0].find("settings at " + path_.string() + " unreadable ("), std::string::npos);
    EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("kept as " + copies[0].string()), std::string::npos) << lines[0];

    // Saving writes a new file at the freed path and must not touch the copy.
    save(loaded);
    EXPECT_EQ(read_text(copies[0]), content);
    EXPECT_TRUE(settings_json::parse_settings(read_text(path_)));
  }

  // A second bad file in the same second gets a name of its own.
  write_text(path_, "x");
  load();
  write_text(path_, "y");
  load();
  // One copy is left from the last case of the loop, and x and y add two. A shared name would
  // overwrite a copy and lower the count.
  EXPECT_EQ(bad_copies().size(), 3u);
}

TEST_F(SettingsFile, APathThatIsNotUtf8IsLoggedWithReplacementCharacters) {
  ::unsetenv("VANTELORIX_SETTINGS");
  // The byte FF never occurs in valid UTF-8. The path goes in through the config folder because
  // the settings variable is ignored when it is not UTF-8.
  const fs::path config = root_ / std::string("conf\xFF");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  fs::create_directories(config / "vantelorix");
  write_text(config / "vantelorix" / "settings.json", "[");
  load();
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_NE(log_lines()[0].find("conf\uFFFD/vantelorix/settings.json unreadable"),
            std::string::npos)
      << log_lines()[0];
}

// A folder where the file should be, or a link to one, is left where it is with what it holds;
// the defaults are used and a save cannot replace it.
TEST_F(SettingsFile, AFolderAtTheSettingsPathIsLeftAlone) {
  fs::create_directories(root_ / "elsewhere");
  write_text(root_ / "elsewhere" / "keep.txt", "mine");
  fs::create_directories(path_.parent_path());
  for (const bool linked : {false, true}) {
    // On the second round this starts from a real folder. On a link, remove_all deletes the link
    // itself and not its target.
    fs::remove_all(path_);
    if (linked) {
      fs::create_directory_symlink(root_ / "elsewhere", path_);
    } else {
      fs::create_directories(path_);
      write_text(path_ / "keep.txt", "mine");
    }
    vx::log::install(vx::log::Filter::parse("error"), vx::log::ColorChoice::never,
                     vx::UniqueFd(::open(log_path_.c_str(), O_WRONLY | O_TRUNC)));
    const Settings loaded = load();
    EXPECT_EQ(loaded, with_ids_of(Settings::defaults(), loaded));
    EXPECT_TRUE(bad_copies().empty());
    EXPECT_EQ(read_text(path_ / "keep.txt"), "mine");
    // Shows that the link was neither replaced by a file nor turned into a folder.
    EXPECT_EQ(fs::is_symlink(path_), linked);
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_NE(log_lines()[0].find("settings at " + path_.string() + " is a folder; using defaults"),
              std::string::npos)
        << log_lines()[0];
    save(loaded);
    EXPECT_EQ(read_text(path_ / "keep.txt"), "mine");
    EXPECT_TRUE(bad_copies().empty());
    ASSERT_EQ(log_lines().size(), 2u);
    EXPECT_NE(log_lines()[1].find("could not save settings to"), std::string::npos);
  }
}

TEST_F(SettingsFile, AFileThatCannotBeOpenedIsKeptAsideToo) {
  // A pipe is never read: it would block the start-up.
  fs::create_directories(path_.parent_path());
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  // Loading runs on another thread so that a blocked open shows up as a timeout instead of hanging
  // the test.
  auto loading = std::async(std::launch::async, [] { return load(); });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening the write end releases a reader stuck in open, and closing it at the end of this
    // block gives that reader end of file, so get() below can return. O_NONBLOCK makes the open
    // fail rather than wait if nobody is reading.
    vx::UniqueFd unblock(::open(path_.c_str(), O_WRONLY | O_NONBLOCK));
    ADD_FAILURE() << "load() blocked on a pipe";
  }
  loading.get();
  EXPECT_EQ(bad_copies().size(), 1u);
  ASSERT_EQ(log_lines().size(), 1u);
  EXPECT_NE(log_lines()[0].find("(not a regular file)"), std::string::npos) << log_lines()[0];

  // Nor is a file of absurd size (sparse here, so it costs no disk).
  fs::remove_all(path_.parent_path());
  fs::create_directories(path_.parent_path());
  write_text(path_, "{}");
  // The limit is 256 shifted left by 20, or 268435456 bytes; the file is one byte larger, the
  // smallest size that is refused.
  fs::resize_file(path_, (std::uintmax_t{256} << 20) + 1);
  load();
  EXPECT_EQ(bad_copies().size(), 1u);
  // The folder was cleared but the log was not, so the pipe's message still counts as the first
  // line.
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_NE(log_lines()[1].find("(larger than 268435456 bytes)"), std::string::npos)
      << log_lines()[1];
}

TEST_F(SettingsFile, SettingsPathAndConfigFolder) {
  EXPECT_EQ(settings_path(), path_);
  ::setenv("VANTELORIX_SETTINGS", "/x/\xFF/settings.json", 1);
  // A value that is not UTF-8 is treated as if unset, and the path falls back to the config
  // folder.
  EXPECT_EQ(settings_path(), root_ / "xdg" / "vantelorix" / "settings.json");
  ::unsetenv("VANTELORIX_SETTINGS");
  EXPECT_EQ(config_dir(), root_ / "xdg" / "vantelorix");
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  // A relative XDG_CONFIG_HOME is ignored in favor of .config under HOME.
  EXPECT_EQ(config_dir(), fs::path("/home/tester/.config/vantelorix"));
}

TEST_F(SettingsFile, PrivateTemporaryFolderIsOursOnly) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", root_.c_str(), 1);
  // The user id in the name keeps users who share a temporary folder apart.
  const fs::path expected = root_ / ("vantelorix-" + std::to_string(::getuid()));
  auto dir = vx::folders::private_temp_dir();
  ASSERT_TRUE(dir) << dir.error().display();
  EXPECT_EQ(*dir, expected);
  struct stat st {};
  // lstat describes the name itself, so a link here would not pass with the mode of its target.
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted at the name by someone else is refused, never followed.
  fs::remove(expected);
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", expected);
  EXPECT_FALSE(vx::folders::private_temp_dir());

  ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  // The runtime folder comes before TMPDIR: the link is still in place there, yet this call
  // succeeds.
  EXPECT_EQ(vx::folders::private_temp_dir().value(), root_ / "run" / "vantelorix");
}

TEST_F(SettingsFile, KnownFoldersAreReadAtEachCall) {
  EXPECT_EQ(vx::folders::user_dir("XDG_PICTURES_DIR"), fs::path("/home/tester/Pics"));
  // In order: escaped quotes are unescaped; a pictures folder equal to HOME counts as not set, so
  // documents are used; a relative path is ignored and leaves HOME; a commented line does not
  // count and the last definition wins; an empty file leaves HOME.
  const std::pair<std::string, fs::path> roots[] = {
      {"XDG_PICTURES_DIR=\"/data/My \\\"Pictures\\\"\"\n", "/data/My \"Pictures\"/Vantelorix"},
      {"XDG_PICTURES_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/D\"\n", "/home/tester/D/Vantelorix"},
      {"XDG_PICTURES_DIR=\"relative\"\n", "/home/tester/Vantelorix"},
      {"# XDG_PICTURES_DIR=\"/commented\"\n  XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n",
       "/b/Vantelorix"},
      {"", "/home/tester/Vantelorix"},
  };
  for (const auto& [text, root] : roots) {
    // The file changes between calls in one process, so an answer remembered from the round before
    // would fail the check.
    write_text(root_ / "xdg" / "user-dirs.dirs", text);
    EXPECT_EQ(vx_core::library::default_root(), root) << text;
  }
}

}  // namespace
}  // namespace vantelorix::settings
