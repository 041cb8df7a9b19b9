/*
 * Gives the settings tests a private world to run in: a temporary folder, environment variables
 * that point into it, and a log file to read back. Setup saves the old variables before changing
 * them, and teardown puts them back and deletes the folder. The helpers outside the fixture read
 * and write whole files as raw bytes and make two settings values comparable despite their random
 * preset ids.
 */
#pragma once
// Shared by the settings file tests.

#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "settings/settings.hpp"

namespace vantelorix::settings {

// An empty file and one that cannot be opened both give an empty string, so a test that needs the
// difference must check existence itself.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A scratch folder, a controlled environment (home, user folders, settings path) and the log
// going to a file of the test's own.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vx-settings-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "VANTELORIX_SETTINGS", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* v = std::getenv(name);
      // An unset variable is stored as nullopt, apart from an empty one, so that teardown can
      // unset it again.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", "/home/tester", 1);
    std::filesystem::create_directories(root_ / "xdg");
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    write_text(root_ / "xdg" / "user-dirs.dirs",
               "# written by a test\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
               "XDG_PICTURES_DIR=\"$HOME/Pics\"\n");
    // The folders a/b are not created here; a test that writes the file directly makes them first.
    path_ = root_ / "a" / "b" / "settings.json";
    ::setenv("VANTELORIX_SETTINGS", path_.c_str(), 1);
    log_path_ = root_ / "log.txt";
    vx::log::install(vx::log::Filter::parse("error"), vx::log::ColorChoice::never,
                     vx::UniqueFd(::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)));
  }
  void TearDown() override {
    // Logging leaves the file before the folder that holds it is removed.
    vx::log::install(vx::log::Filter::default_filter(), vx::log::ColorChoice::never, std::nullopt);
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::filesystem::remove_all(root_);
  }

  // Reads the file afresh at each call, so lines logged since the last call are included.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_text(log_path_));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The settings folder must exist, since the directory iterator throws otherwise. The order of
  // the result is unspecified.
  std::vector<std::filesystem::path> bad_copies() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(path_.parent_path())) {
      if (e.path().filename().native().starts_with("settings.json.bad-")) out.push_back(e.path());
    }
    return out;
  }

  std::filesystem::path root_;
  std::filesystem::path path_;
  std::filesystem::path log_path_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Default presets get new ids at each call, so two equal sets of defaults would compare unequal.
// Ids are copied up to the shorter list; a different number of presets still shows as a
// difference.
inline Settings with_ids_of(Settings s, const Settings& from) {
  for (std::size_t i = 0; i < s.presets.size() && i < from.presets.size(); ++i) {
    s.presets[i].id = from.presets[i].id;
  }
  return s;
}

}  // namespace vantelorix::settings
