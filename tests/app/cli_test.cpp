#include "app/cli.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantelorix::cli;

TEST(Cli, IconAndHelperNeedTwoArgumentsAndTheFirstPlace) {
  auto icon = std::get<WriteIcon>(parse({"--write-icon", "out.png"}));
  EXPECT_EQ(icon.path, "out.png");
  EXPECT_EQ(icon.size, 512u);
  EXPECT_EQ(std::get<WriteIcon>(parse({"--write-icon", "o.png", "64"})).size, 64u);
  EXPECT_EQ(std::get<CaptureHelper>(parse({"--capture-helper", "req.json"})).request_path,
            "req.json");
  // Alone, or not first, they are file paths.
  EXPECT_EQ(std::get<Start>(parse({"--write-icon"})).files,
            std::vector<std::string>{"--write-icon"});
  EXPECT_EQ(std::get<Start>(parse({"--capture-helper"})).files,
            std::vector<std::string>{"--capture-helper"});
  EXPECT_EQ(std::get<Start>(parse({"a.png", "--write-icon", "x"})).files.size(), 3u);
}

TEST(Cli, IconSizeParsesDecimalOrFallsBackTo512) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"64", 64},
      {"+64", 64},
      {"8", 8},
      {"99999", 99999},
      {"abc", 512},
      {"-5", 512},
      {"", 512},
      {"++5", 512},
      {"4294967296", 512},
      {"12x", 512},
      {"4294967295", 4294967295u},
  };
  for (auto [text, size] : cases) EXPECT_EQ(parse_icon_size(text), size) << text;
}

TEST(Cli, HelpAndVersionStopAtTheFirstOneSeen) {
  EXPECT_TRUE(std::holds_alternative<PrintUsage>(parse({"a.png", "--help", "b.png"})));
  EXPECT_TRUE(std::holds_alternative<PrintUsage>(parse({"-h"})));
  EXPECT_TRUE(std::holds_alternative<PrintVersion>(parse({"--version", "--help"})));
}

TEST(Cli, CaptureFlagAndFilesKeepTheirOrder) {
  Start s = std::get<Start>(parse({"--capture", "x.png", "", "--capture", "y.png"}));
  EXPECT_TRUE(s.capture);
  EXPECT_EQ(s.files, (std::vector<std::string>{"x.png", "", "y.png"}));
  EXPECT_FALSE(std::get<Start>(parse({})).capture);
}

}  // namespace
