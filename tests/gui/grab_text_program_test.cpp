// Grab Text in the real program: with an empty models folder Ctrl+Shift+G offers the model
// download instead of reading; with the models in place it reads the text of the opened
// picture in the background and opens the result.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/png.hpp"
#include "support/program.hpp"
#include "support/text_models.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The text picture as a PNG file in `dir`.
fs::path text_picture(const fs::path& dir) {
  const fs::path png = dir / "text.png";
  EXPECT_TRUE(vx_core::png::write_file(png, vx_test::text_line_picture()));
  return png;
}

TEST(GrabTextProgram, OffersTheDownloadThenReadsWithTheModels) {
  vx_test::Program program;
  const fs::path models = program.dir() / "models";
  const fs::path png = text_picture(program.dir());
  const std::string env = "VANTELORIX_OCR_MODELS=" + models.string();
  ASSERT_TRUE(program.start({png.string()}, {env})) << program.log();
  ASSERT_TRUE(program.wait_for_log("action OpenFile")) << program.log();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(program.move(960, 1000));
  ASSERT_TRUE(program.key("ctrl+shift+g"));
  EXPECT_TRUE(program.wait_for_log("the text recognition models are missing in " + models.string()))
      << program.log();
  EXPECT_EQ(program.log().find("grab text:"), std::string::npos);
  ASSERT_TRUE(program.key("Escape"));

  // The models arrive (as the download would leave them); the same keys now read the text.
  vx_test::copy_text_models(models);
  ASSERT_TRUE(program.key("ctrl+shift+g"));
  EXPECT_TRUE(program.wait_for_log("grab text: ", 60s)) << program.log();
  const std::string log = program.log();
  const std::size_t at = log.find("grab text: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.substr(at, 14), "grab text: 0 c") << log.substr(at, 40);
}

}  // namespace
