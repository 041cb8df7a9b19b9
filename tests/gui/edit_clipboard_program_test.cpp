// The real program under Xvfb: an object copied in one tab and pasted in another arrives in the
// second capture's saved project equal to the original, and Copy All puts the rendered picture
// on the system clipboard as image/png for other programs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/library.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vx_core;

Object green_square() {
  ShapeObj s;
  s.rect = {40, 30, 50, 40};
  s.fill = paint::Solid{Color::rgb(0, 200, 0)};
  s.corner_radius = 0;
  Object o;
  o.kind = s;
  return o;
}

std::optional<Document> saved_document(const std::filesystem::path& root, const std::string& id) {
  vx::Result<library::Library> lib = library::Library::open(root);
  if (!lib) return std::nullopt;
  const library::LibraryItem* item = lib->find(id);
  if (item == nullptr) return std::nullopt;
  const std::optional<std::filesystem::path> path = lib->item_path(*item);
  if (!path) return std::nullopt;
  vx::Result<Document> doc = project::load(*path);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

TEST(EditClipboardProgram, ObjectCopiedBetweenTabsAndCopyAllForOtherPrograms) {
  vx_test::Program p;
  std::string target_id, source_id;
  {
    vx::Result<library::Library> lib = library::Library::open(p.library_root());
    ASSERT_TRUE(lib) << lib.error().display();
    // The older capture is the paste target; the newer one, with the square, opens active.
    Document target = Document::create(RgbaImage(160, 120, {240, 240, 240, 255}));
    target.meta.created = DateTime{1'700'000'000, 0, 0};
    Document source = Document::create(RgbaImage(160, 120, {30, 30, 120, 255}));
    source.meta.created = DateTime{1'700'000'060, 0, 0};
    ASSERT_TRUE(source.add_object(green_square()));
    target_id = lib->add_capture(std::move(target)).value();
    source_id = lib->add_capture(std::move(source)).value();
    ASSERT_TRUE(lib->save_index());
  }
  ASSERT_TRUE(p.start()) << p.log();
  // Keys go to the window under the pointer; off the image a paste has no anchor.
  p.move(100, 900);
  // Each key waits for its action: keys of one frame would run clipboard keys first.
  const auto press = [&](const std::string& keys, const std::string& logged) {
    return p.key(keys) && p.wait_for_log("action " + logged + "\n", 10s);
  };
  ASSERT_TRUE(press("ctrl+a", "SelectAll")) << p.log();
  ASSERT_TRUE(press("ctrl+c", "Copy")) << p.log();
  ASSERT_TRUE(press("ctrl+bracketright", "NextCapture")) << p.log();
  ASSERT_TRUE(press("ctrl+v", "Paste")) << p.log();
  EXPECT_NE(p.log().find("paste objects"), std::string::npos);

  // The autosave writes the changed capture once it has been quiet for two seconds.
  std::optional<Document> saved;
  ASSERT_TRUE(vx_test::Program::wait_until(
      [&] {
        saved = saved_document(p.library_root(), target_id);
        return saved && saved->objects.size() == 1;
      },
      20s))
      << p.log();
  Object pasted = saved->objects[0];
  Object expected = green_square();
  object_kind::translate(expected.kind, 16, 16);
  pasted.id = 0;
  EXPECT_EQ(pasted, expected);

  // Copy All of the target tab: the picture other programs read is the rendered document.
  ASSERT_TRUE(press("ctrl+alt+c", "CopyAll")) << p.log();
  const vx_test::RunResult png = vx_test::run_tool(
      "/usr/bin/env",
      {"DISPLAY=" + p.display(), "xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
  ASSERT_EQ(png.exit_code, 0) << png.err;
  vx::Result<RgbaImage> pasted_png =
      png::decode(std::span(reinterpret_cast<const std::uint8_t*>(png.out.data()), png.out.size()));
  ASSERT_TRUE(pasted_png) << pasted_png.error().display();
  vx::Result<RgbaImage> rendered = render::render_document(*saved);
  ASSERT_TRUE(rendered);
  ASSERT_EQ(pasted_png->width(), rendered->width());
  ASSERT_EQ(pasted_png->height(), rendered->height());
  EXPECT_TRUE(std::equal(pasted_png->bytes().begin(), pasted_png->bytes().end(),
                         rendered->bytes().begin()));
  EXPECT_EQ(pasted_png->pixel(70, 60), (Rgba8{0, 200, 0, 255}));
  EXPECT_EQ(p.quit(), 0);
}

}  // namespace
