// Opening files as documents and saving documents: the document an image file makes, projects
// keeping their objects, other formats getting the rendered picture, and the errors on the way.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/export/document.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"
#include "support/tools.hpp"

namespace {

using namespace vx_core;
using namespace vx_core::export_;

// Writes images and documents to disk, opens them again and compares the two sides. picture()
// supplies an opaque image whose pixels depend on their position, and each test works in its own
// scratch folder. What a save writes must come back through open_document, while PNG output is
// compared with a direct render. The last test also changes the process-wide umask, which it has
// to put back before it ends.
RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      img.set_pixel(
          x, y, Rgba8{static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 9), 77, 255});
    }
  }
  return img;
}

// Sets the access and modification times alike. A failed ASSERT here returns only from this
// helper, so the calling test is marked as failed but keeps running.
void set_mtime(const std::filesystem::path& p, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(ExportDocumentsTest, ImageFilesOpenAsSavedDocuments) {
  vx_test::ScratchDir dir;
  const RgbaImage img = picture(12, 8);
  struct Case {
    std::string name;
    std::string title;
  };
  // The formats here must be lossless, because the pixels are compared for equality below. The
  // last name holds a byte that is not valid UTF-8: the file keeps it, while the title shows
  // U+FFFD (ef bf bd) in its place.
  const Case cases[] = {
      {"Screenshot.png", "Screenshot.png"},
      {"shot.TIFF", "shot.TIFF"},
      {"bad\xff name.webp", "bad\xef\xbf\xbd name.webp"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(save_image(img, dir / c.name, {})) << c.name;
    // This has to follow the save, since writing the file sets its time anew. The 250 nanoseconds
    // show that the creation time is not cut to whole seconds.
    set_mtime(dir / c.name, 1700000000, 250);
    auto doc = open_document(dir / c.name);
    ASSERT_TRUE(doc) << c.name << ": " << doc.error().display();
    EXPECT_EQ(*doc->base.image, img) << c.name;
    EXPECT_EQ(doc->meta.window_title, c.title);
    EXPECT_EQ(doc->meta.capture_type, CaptureType::file);
    EXPECT_EQ(doc->meta.created, DateTime::in_local_zone(1700000000, 250));
    EXPECT_FALSE(doc->has_unsaved_changes());
    EXPECT_EQ(doc->revision, 1u);
    EXPECT_EQ(doc->next_id, 1u);
    EXPECT_TRUE(doc->objects.empty() && doc->effects.empty());
    EXPECT_EQ(doc->canvas_color, (Color{0, 0, 0, 0}));
  }
  // Two opens of one file are two pictures with their own asset names.
  EXPECT_NE(open_document(dir / "Screenshot.png")->base.asset,
            open_document(dir / "Screenshot.png")->base.asset);
}

TEST(ExportDocumentsTest, OpeningFailuresNameThePath) {
  vx_test::ScratchDir dir;
  std::ofstream(dir / "empty.png");
  std::ofstream(dir / "notes.txt") << "text";
  std::ofstream(dir / "cut.jpg") << "\xff\xd8\xff";
  struct Case {
    std::string name;
    std::string cause;
  };
  const Case cases[] = {
      {"missing.png", "reading " + (dir / "missing.png").string() + ": No such file or directory"},
      {"notes.txt", "unknown image type"},
      {"empty.png", ""},
      {"cut.jpg", ""},
  };
  for (const Case& c : cases) {
    auto doc = open_document(dir / c.name);
    ASSERT_FALSE(doc) << c.name;
    const std::string shown = doc.error().display();
    EXPECT_TRUE(shown.starts_with("opening " + (dir / c.name).string() + ": ")) << shown;
    // The cause may stand anywhere in the message, so wording around it can change without
    // breaking the test.
    EXPECT_NE(shown.find(c.cause), std::string::npos) << shown;
  }
  // A folder named like an image is not read.
  std::filesystem::create_directory(dir / "folder.png");
  EXPECT_FALSE(open_document(dir / "folder.png"));
}

TEST(ExportDocumentsTest, SavingKeepsObjectsOrRendersThem) {
  vx_test::ScratchDir dir;
  Document doc = Document::create(picture(20, 10));
  Object square;
  square.id = 1;
  square.kind = ShapeObj{ShapeKind::rectangle, Rect{2, 2, 6, 4},
                         Paint{paint::Solid{Color{255, 0, 0, 255}}}, std::nullopt, 0.0f};
  ASSERT_TRUE(doc.add_object(square));
  doc.effects.push_back(effect::Border{Color{0, 0, 255, 255}, 3.0f});

  ASSERT_TRUE(save_document(doc, dir / "x.vxproj", {}));
  auto project = open_document(dir / "x.vxproj");
  ASSERT_TRUE(project) << project.error().display();
  EXPECT_EQ(project->objects, doc.objects);
  EXPECT_EQ(project->effects, doc.effects);
  EXPECT_EQ(*project->base.image, *doc.base.image);

  // Other formats get the finished picture: the base with the square drawn on it.
  doc.effects.clear();
  const RgbaImage rendered = *render::render_document(doc);
  // Guards the comparison below: if rendering left the base unchanged, a save that wrote only the
  // base would pass too.
  ASSERT_NE(rendered, *doc.base.image);
  auto saved = save_document(doc, dir / "x.png", {});
  ASSERT_TRUE(saved) << saved.error().display();
  auto written = png::read_file(dir / "x.png");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, rendered);

  // The suffix .jpe is not taken as JPEG, although .jpg and .jpeg are.
  auto unknown = save_document(doc, dir / "x.jpe", {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "unknown file type: " + (dir / "x.jpe").string());
}

// A project the user saves is a file like any export: readable by others as the umask allows,
// while the library's own archives stay private.
TEST(ExportDocumentsTest, SavedProjectsAreReadableLikeOtherExports) {
  vx_test::ScratchDir dir;
  // With this mask a file created as 0666 ends up as 0644, whatever the mask of the calling shell.
  // The checks up to the restoring call are all EXPECT, because a failed ASSERT would return early
  // and leave the mask changed for later tests.
  const ::mode_t old_umask = ::umask(022);
  const Document doc = Document::create(picture(6, 4));
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    // A file that cannot be examined yields 0, which matches none of the expected modes, so a
    // missing file fails the check.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  for (const char* name : {"x.vxproj", "x.png", "x.pdf"}) {
    auto saved = save_document(doc, dir / name, {});
    EXPECT_TRUE(saved) << name << ": " << saved.error().display();
    EXPECT_EQ(mode_of(dir / name), 0644u) << name;
  }
  auto image_saved = save_image(picture(6, 4), dir / "y.vxproj", {});
  EXPECT_TRUE(image_saved) << image_saved.error().display();
  EXPECT_EQ(mode_of(dir / "y.vxproj"), 0644u);
  // Calling project::save directly gives 0600 under the same umask, so the wider mode of the files
  // above comes from the export path.
  EXPECT_TRUE(project::save(doc, picture(6, 4), dir / "library.vxproj"));
  EXPECT_EQ(mode_of(dir / "library.vxproj"), 0600u);
  ::umask(old_umask);
}

}  // namespace
