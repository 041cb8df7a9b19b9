// Image export: formats from paths, flattening and scaling rules, and files that ImageMagick
// reads back at the right size and close to the source.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/uuid.hpp"
#include "core/export/images.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/tools.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;
using namespace vx_core::export_;

using vx_test::read_text;
using vx_test::run_on_path;
using Tool = vx_test::RunResult;

// Checks image export from the choice of format by path, through flattening and scaling in memory,
// to finished files on disk. picture() makes gradients with an opaque left half and a translucent
// right half, so lost or altered alpha shows up. The file tests share a fixture that gives each
// one a fresh folder, and ImageMagick's identify and compare serve as independent readers. The
// remaining tests cover what a failed export leaves behind and how a free file name is found.
RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      img.set_pixel(
          x, y,
          Rgba8{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h), 128,
                static_cast<std::uint8_t>(x < w / 2 ? 255 : 100)});
    }
  }
  return img;
}

TEST(ExportFormatTest, FormatsFromPaths) {
  // The suffix is matched without regard to case and counts from the last dot of the file name, so
  // the dot in the folder b.c plays no part. A name that only starts with a dot, such as .png, has
  // no suffix.
  const std::pair<const char*, std::optional<ExportFormat>> cases[] = {
      {"shot.PNG", ExportFormat::png},
      {"shot.Jpeg", ExportFormat::jpeg},
      {"a/b.c/shot.jpg", ExportFormat::jpeg},
      {"shot.TIF", ExportFormat::tiff},
      {"shot.tiff", ExportFormat::tiff},
      {"x.vxproj", ExportFormat::project},
      {"x.webp", ExportFormat::webp},
      {"x.ico", ExportFormat::ico},
      {"x.pdf", ExportFormat::pdf},
      {"x.gif", ExportFormat::gif},
      {"x.bmp", ExportFormat::bmp},
      {"shot.jpe", std::nullopt},
      {"shot", std::nullopt},
      {".png", std::nullopt},
      {"shot.", std::nullopt},
      {"shot.p\xffng", std::nullopt},
      {"shot.PN\xc3\x87", std::nullopt},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(format_from_path(path), format) << path;
  // Relies on the nine formats having the values 0 to 8 without gaps. A format added after them is
  // not covered until the bound is raised.
  for (std::uint8_t i = 0; i <= 8; ++i) {
    const auto f = static_cast<ExportFormat>(i);
    EXPECT_EQ(format_from_name(format_name(f)), f);
    EXPECT_EQ(format_from_path(std::string("a.") + std::string(format_extension(f))), f);
  }
  // Both jpg and jpeg are read as JPEG, but only one can be the suffix that is written.
  EXPECT_EQ(format_extension(ExportFormat::jpeg), "jpg");
  EXPECT_EQ(format_name(ExportFormat::project), "project");
}

TEST(ExportImagesTest, FlattenAndScale) {
  RgbaImage px(3, 1);
  px.set_pixel(0, 0, Rgba8{255, 0, 0, 128});
  px.set_pixel(1, 0, Rgba8{1, 2, 3, 0});
  px.set_pixel(2, 0, Rgba8{9, 8, 7, 255});
  // The background's own alpha of 0 is ignored. For the first pixel over white, green is 255 * 127
  // / 255 = 127. Over (10, 20, 30) its red is (255 * 128 + 10 * 127) / 255 = 132.98, stored as
  // 133, so results are rounded and not cut off.
  const RgbImage flat = flatten_on_background(px, Color{255, 255, 255, 0});
  EXPECT_EQ(flat.bytes, (std::vector<std::uint8_t>{255, 127, 127, 255, 255, 255, 9, 8, 7}));
  // Each channel over its own background channel; a clear pixel is the background.
  EXPECT_EQ(flatten_on_background(px, Color{10, 20, 30, 0}).bytes,
            (std::vector<std::uint8_t>{133, 10, 15, 10, 20, 30, 9, 8, 7}));

  struct Case {
    std::uint32_t side;
    float scale;
    std::uint32_t out;
  };
  // Sides are rounded to the nearest pixel and never drop below 1: 3 * 0.5 = 1.5 gives 2, and 4 *
  // 0.1 = 0.4 gives 1. Zero, negative and NaN scales also end at 1. A scale close to 1 still
  // counts when it moves the rounded size, as 200 * 1.004 = 200.8 gives 201.
  const Case cases[] = {{3, 1.0005f, 3}, {3, 0.5f, 2}, {4, 0.1f, 1},       {4, 0.0f, 1},
                        {4, -2.0f, 1},   {4, 2.0f, 8}, {200, 1.004f, 201}, {4, std::nanf(""), 1}};
  for (const Case& c : cases) {
    const RgbaImage source(c.side, c.side, Rgba8{5, 5, 5, 255});
    auto scaled = scale_image(source, c.scale);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width(), c.out) << c.scale;
    EXPECT_EQ(scaled->height(), c.out) << c.scale;
    // An export scales the same way.
    ExportOptions options;
    options.scale = c.scale;
    auto encoded = encode_image(source, ExportFormat::png, options);
    ASSERT_TRUE(encoded);
    auto decoded = png::decode(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), c.out) << c.scale;
    EXPECT_EQ(decoded->height(), c.out) << c.scale;
  }
}

class ExportFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The random part of the name keeps test processes running at the same time out of each
    // other's folders.
    dir_ = stdfs::temp_directory_path() / ("vx-export-" + vx::uuid_v4_hex());
    stdfs::create_directories(dir_);
  }
  // GoogleTest calls this after a failed ASSERT in the test body as well, so the folder does not
  // stay behind.
  void TearDown() override { stdfs::remove_all(dir_); }
  stdfs::path dir_;
};

TEST_F(ExportFilesTest, PeersReadExportsBack) {
  const RgbaImage img = picture(64, 40);
  ASSERT_TRUE(png::write_file(dir_ / "source.png", img));
  // The reference for formats without alpha: the picture flattened onto white.
  const RgbImage flat = flatten_on_background(img, Color{255, 255, 255, 255});
  RgbaImage opaque(64, 40);
  // Widens three bytes per pixel to four, because the PNG writer is given an RGBA image: 7680 flat
  // bytes make 2560 pixels.
  for (std::size_t i = 0; i < flat.bytes.size() / 3; ++i) {
    opaque.bytes()[i * 4] = flat.bytes[i * 3];
    opaque.bytes()[i * 4 + 1] = flat.bytes[i * 3 + 1];
    opaque.bytes()[i * 4 + 2] = flat.bytes[i * 3 + 2];
    opaque.bytes()[i * 4 + 3] = 255;
  }
  ASSERT_TRUE(png::write_file(dir_ / "flat.png", opaque));

  struct Case {
    const char* name;
    const char* reference;
    const char* identify;  // format, size and whether alpha is kept
    double max_rmse;       // normalised, 0 ... 1
  };
  // Only JPEG gets a tolerance, since it is lossy; a limit of 0.0 demands identical pixels.
  // Formats that report False for alpha are compared with the flattened picture.
  const Case cases[] = {
      {"out.png", "source.png", "PNG 64x40 True", 0.0},
      {"out.bmp", "flat.png", "BMP3 64x40 False", 0.0},
      {"out.jpg", "flat.png", "JPEG 64x40 False", 0.02},
      {"out.tiff", "source.png", "TIFF 64x40 True", 0.0},
      {"out.webp", "source.png", "WEBP 64x40 True", 0.0},
      // ImageMagick names the picture inside the icon, which is PNG.
      {"out.ico", "source.png", "PNG 64x40 True", 0.0},
  };
  for (const Case& c : cases) {
    ExportOptions options;
    options.jpeg_quality = 95;
    ASSERT_TRUE(save_image(img, dir_ / c.name, options)) << c.name;
    const Tool info = run_on_path("identify", {"-format", "%m %wx%h %A", (dir_ / c.name).string()});
    EXPECT_EQ(info.exit_code, 0) << info.all();
    EXPECT_EQ(info.all(), c.identify) << c.name;
    // The exit code is not checked, because compare also returns non-zero when the pictures merely
    // differ, as the JPEG does.
    const Tool cmp = run_on_path("compare", {"-metric", "RMSE", (dir_ / c.name).string(),
                                             (dir_ / c.reference).string(), "null:"});
    const std::size_t open = cmp.all().find('(');
    // Must come before the parsing below: npos + 1 wraps to 0, and stod would then read the
    // absolute error at the start of the output. The normalised value is the one in brackets.
    ASSERT_NE(open, std::string::npos) << cmp.all();
    EXPECT_LE(std::stod(cmp.all().substr(open + 1)), c.max_rmse) << c.name << ": " << cmp.all();
  }

  // Scaling applies to every format.
  ExportOptions half;
  half.scale = 0.5f;
  ASSERT_TRUE(save_image(img, dir_ / "half.jpg", half));
  EXPECT_EQ(run_on_path("identify", {"-format", "%wx%h", (dir_ / "half.jpg").string()}).all(),
            "32x20");

  // Icons fit within 256 pixels a side.
  ASSERT_TRUE(save_image(picture(600, 300), dir_ / "big.ico", {}));
  EXPECT_EQ(run_on_path("identify", {"-format", "%wx%h", (dir_ / "big.ico").string()}).all(),
            "256x128");

  // A project export keeps the picture as its base.
  ASSERT_TRUE(save_image(img, dir_ / "out.vxproj", {}));
  auto project = project::load(dir_ / "out.vxproj");
  ASSERT_TRUE(project) << project.error().display();
  EXPECT_EQ(*project->base.image, img);
}

TEST_F(ExportFilesTest, FailedExportsLeaveTheOldFile) {
  const stdfs::path target = dir_ / "wide.jpg";
  std::ofstream(target) << "old";
  // JPEG stores each side in 16 bits, so 65535 is its limit and a width of 70000 cannot be
  // encoded.
  auto wide = save_image(RgbaImage(70000, 1, Rgba8{1, 1, 1, 255}), target, {});
  ASSERT_FALSE(wide);
  EXPECT_EQ(read_text(target), "old");
  // The single entry is the old file, which shows that no temporary file was left beside it.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir_), stdfs::directory_iterator()), 1);

  auto unknown = save_image(picture(2, 2), dir_ / "x.jpe", {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "unknown file type: " + (dir_ / "x.jpe").string());
  EXPECT_FALSE(stdfs::exists(dir_ / "x.jpe"));

  // Encoding to bytes refuses projects, while save_image accepts a .vxproj path.
  auto project = encode_image(picture(2, 2), ExportFormat::project, {});
  ASSERT_FALSE(project);
  EXPECT_EQ(project.error().display(), "use project::save for project files");
}

TEST_F(ExportFilesTest, UniquePathCountsFromTwo) {
  EXPECT_EQ(unique_path(dir_, "a", "png"), dir_ / "a.png");
  std::ofstream(dir_ / "a.png");
  std::ofstream(dir_ / "a 2.png");
  EXPECT_EQ(unique_path(dir_, "a", "png"), dir_ / "a 3.png");
  // A dangling link is a name in use too: writing there would follow it.
  stdfs::create_symlink(dir_ / "nowhere", dir_ / "a 3.png");
  EXPECT_EQ(unique_path(dir_, "a", "png"), dir_ / "a 4.png");
}

}  // namespace
