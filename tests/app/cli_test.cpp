#include "app/cli.hpp"

#include <gtest/gtest.h>

#include "support/tools.hpp"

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
      {"+", 512},
      {" 64", 512},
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

// The icon picture: transparent outside the rounded square, its red inside, the white dot in the
// middle and a white bracket near the top-left corner.
TEST(Cli, AppIconDrawsTheRoundedSquareBracketsAndDot) {
  vx_core::RgbaImage icon = app_icon(128);
  ASSERT_EQ(icon.width(), 128u);
  ASSERT_EQ(icon.height(), 128u);
  EXPECT_EQ(icon.pixel(1, 1).a, 0);
  EXPECT_EQ(icon.pixel(6, 6).a, 0);  // outside the corner radius
  EXPECT_EQ(icon.pixel(20, 64), (vx_core::Rgba8{0xE2, 0x3B, 0x2E, 255}));
  EXPECT_EQ(icon.pixel(64, 65), (vx_core::Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(icon.pixel(34, 43), (vx_core::Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(icon.pixel(64, 40), (vx_core::Rgba8{0xE2, 0x3B, 0x2E, 255}));
  EXPECT_EQ(app_icon(3).width(), 16u);
  EXPECT_EQ(app_icon(100000).height(), 4096u);
}

// The executable writes the icon without opening a window; identify reads the size back. A path
// whose extension names no format fails with "write icon: " and status 1.
TEST(Cli, WriteIconCommandWritesThePngAtTheGivenSize) {
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
      "vantelorix";
  vx_test::ScratchDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"64", "64x64"}, {"8", "16x16"}, {"abc", "512x512"}, {nullptr, "512x512"}};
  for (auto [size, expected] : cases) {
    std::vector<std::string> args = {"--write-icon", (dir / "out.png").string()};
    if (size != nullptr) args.push_back(size);
    vx_test::RunResult run = vx_test::run_tool(exe, args);
    ASSERT_EQ(run.exit_code, 0) << run.all();
    vx_test::RunResult id =
        vx_test::run_on_path("identify", {"-format", "%m %wx%h", (dir / "out.png").string()});
    EXPECT_EQ(id.out, std::string("PNG ") + expected) << id.all();
  }
  vx_test::RunResult bad = vx_test::run_tool(exe, {"--write-icon", (dir / "out.nope").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err.find("write icon: "), bad.err.rfind('\n', bad.err.size() - 2) + 1) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.nope"));
}

}  // namespace
