/*
 * Checks the command line from the parsing of arguments to the finished program. The first tests
 * call parse, parse_icon_size and app_icon directly; parse returns a variant, and std::get throws
 * when it holds another alternative than the expected one. The last two tests start the built
 * executable with a scratch folder and judge it by exit status, output and files.
 */
#include "app/cli.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/tools.hpp"

namespace {

using namespace vantelorix::cli;

// A command counts only as the first argument with a value behind it; otherwise its text is kept
// as a file name.
TEST(Cli, IconAndHelperNeedTwoArgumentsAndTheFirstPlace) {
  auto icon = std::get<WriteIcon>(parse({"--write-icon", "out.png"}));
  EXPECT_EQ(icon.path, "out.png");
  EXPECT_EQ(icon.size, 512u);
  EXPECT_EQ(std::get<WriteIcon>(parse({"--write-icon", "o.png", "64"})).size, 64u);
  EXPECT_EQ(std::get<CaptureHelper>(parse({"--capture-helper", "req.json"})).request_path,
            "req.json");
  EXPECT_EQ(std::get<InstallOcrModels>(parse({"--install-ocr-models", "dir"})).source_dir, "dir");
  // Alone, or not first, they are file paths.
  EXPECT_EQ(std::get<Start>(parse({"--write-icon"})).files,
            std::vector<std::string>{"--write-icon"});
  EXPECT_EQ(std::get<Start>(parse({"--capture-helper"})).files,
            std::vector<std::string>{"--capture-helper"});
  EXPECT_EQ(std::get<Start>(parse({"--install-ocr-models"})).files,
            std::vector<std::string>{"--install-ocr-models"});
  EXPECT_EQ(std::get<Start>(parse({"a.png", "--write-icon", "x"})).files.size(), 3u);
}

// One leading plus is accepted, while a second sign, a blank or a trailing letter gives 512. The
// largest 32-bit value, 4294967295, passes, and one more falls back instead of wrapping to 0.
// Small sizes such as 8 pass unchanged, since app_icon does the limiting.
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

// Arguments count from left to right: the file before --help is dropped, and --version wins over a
// later --help.
TEST(Cli, HelpAndVersionStopAtTheFirstOneSeen) {
  EXPECT_TRUE(std::holds_alternative<PrintUsage>(parse({"a.png", "--help", "b.png"})));
  EXPECT_TRUE(std::holds_alternative<PrintUsage>(parse({"-h"})));
  EXPECT_TRUE(std::holds_alternative<PrintVersion>(parse({"--version", "--help"})));
}

TEST(Cli, CaptureFlagAndFilesKeepTheirOrder) {
  // Both --capture flags leave the list and the empty argument stays, so five arguments give three
  // files.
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
  // Sizes are limited to 16 through 4096.
  EXPECT_EQ(app_icon(3).width(), 16u);
  EXPECT_EQ(app_icon(100000).height(), 4096u);
}

// The executable writes the icon without opening a window; identify reads the size back. A path
// whose extension names no format fails with "write icon: " and status 1.
TEST(Cli, WriteIconCommandWritesThePngAtTheGivenSize) {
  // Two parent_path calls strip the test binary's name and its folder, so build/tests/t leads to
  // build/src/vantelorix.
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
      "vantelorix";
  vx_test::ScratchDir dir;
  // A null size leaves the argument out. "8" parses as 8 and is then raised to the smallest icon,
  // 16.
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
  // Starting at size - 2 skips the final newline, so rfind finds the end of the line before the
  // last, and the message must start right after it. With a single line rfind gives npos, and npos
  // + 1 wraps to 0, the start of the text.
  EXPECT_EQ(bad.err.find("write icon: "), bad.err.rfind('\n', bad.err.size() - 2) + 1) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.nope"));
}

// The executable installs the bundled models into the model folder once, says so in one line
// and exits; a bundle it cannot install gives "install OCR models: " and status 1.
TEST(Cli, InstallOcrModelsCommandFillsTheModelFolderOnce) {
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
      "vantelorix";
  const std::string bundle = std::string(VX_SOURCE_DIR) + "/resources/ocr-models";
  vx_test::ScratchDir dir;
  const std::filesystem::path folder = dir / "models";
  ::setenv("VANTELORIX_OCR_MODELS", folder.c_str(), 1);
  // The second source folder does not exist; its run still succeeds because the models of the
  // first run are already in place, so the order of these entries matters.
  const std::pair<std::string, std::string> runs[] = {
      {bundle, "OCR models installed in " + folder.string() + "\n"},
      {(dir / "elsewhere").string(), "OCR models already present in " + folder.string() + "\n"}};
  for (const auto& [source, line] : runs) {
    vx_test::RunResult run = vx_test::run_tool(exe, {"--install-ocr-models", source});
    EXPECT_EQ(run.exit_code, 0) << run.all();
    EXPECT_EQ(run.out, line);
  }
  EXPECT_EQ(vx_test::read_bytes(folder / "text-recognition.onnx"),
            vx_test::read_bytes(bundle + "/text-recognition.onnx"));

  ::setenv("VANTELORIX_OCR_MODELS", (dir / "other").c_str(), 1);
  // The variable now names a folder without models, so this run needs its source and fails on it.
  vx_test::RunResult bad =
      vx_test::run_tool(exe, {"--install-ocr-models", (dir / "elsewhere").string()});
  ::unsetenv("VANTELORIX_OCR_MODELS");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "");
  // The last line of the error output, after the log's start record.
  EXPECT_TRUE(bad.err.ends_with("\ninstall OCR models: reading bundled model " +
                                (dir / "elsewhere" / "text-detection.onnx").string() +
                                ": No such file or directory\n"))
      << bad.err;
}

}  // namespace
