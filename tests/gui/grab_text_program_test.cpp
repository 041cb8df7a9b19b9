// Grab Text in the real program: with an empty models folder Ctrl+Shift+G offers the model
// download instead of reading; with the models in place it reads the text of the opened
// picture in the background and opens the result.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/document.hpp"
#include "core/png.hpp"
#include "core/render/render.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A light picture with one line of dark text.
fs::path text_picture(const fs::path& dir) {
  vx_core::Document doc =
      vx_core::Document::create(vx_core::RgbaImage(640, 160, {245, 245, 245, 255}));
  vx_core::TextObj text;
  text.rect = {30, 40, 580, 80};
  text.text = "Invoice 2048 paid";
  text.style.font.size = 44;
  vx_core::Object object;
  object.kind = std::move(text);
  EXPECT_TRUE(doc.add_object(std::move(object)));
  const fs::path png = dir / "text.png";
  EXPECT_TRUE(vx_core::png::write_file(png, *vx_core::render::render_document(doc)));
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
  fs::create_directories(models);
  for (const char* name : {"text-detection.onnx", "text-recognition.onnx"})
    fs::copy_file(fs::path(VX_SOURCE_DIR) / "resources/ocr-models" / name, models / name);
  ASSERT_TRUE(program.key("ctrl+shift+g"));
  EXPECT_TRUE(program.wait_for_log("grab text: ", 60s)) << program.log();
  const std::string log = program.log();
  const std::size_t at = log.find("grab text: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.substr(at, 14), "grab text: 0 c") << log.substr(at, 40);
}

}  // namespace
