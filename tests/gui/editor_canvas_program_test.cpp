// The real program under Xvfb on a project opened from the command line: a drag with the Arrow
// tool adds one arrow at the dragged image coordinates (the saved document shows it), Ctrl+Z
// takes it away again, and Ctrl+wheel zooms about the pointer, keeping the image pixel under it;
// with the Select tool, a drag of an object moves it by the dragged distance.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/image.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vx_core;

constexpr Rgba8 kGround{20, 60, 200, 255};
constexpr std::uint32_t kWidth = 400, kHeight = 300;

// Where the image lies on the screen: the bounding box of its colour.
struct Placed {
  double left = 0, top = 0, scale = 0;
  double image_x(int screen_x) const { return (screen_x - left) / scale; }
  double image_y(int screen_y) const { return (screen_y - top) / scale; }
  int screen_x(double x) const { return static_cast<int>(std::lround(left + x * scale)); }
  int screen_y(double y) const { return static_cast<int>(std::lround(top + y * scale)); }
};
std::optional<Placed> find_image(const RgbaImage& screen) {
  std::uint32_t x0 = screen.width(), y0 = screen.height(), x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < screen.height(); ++y) {
    for (std::uint32_t x = 0; x < screen.width(); ++x) {
      const Rgba8 p = screen.pixel(x, y);
      if (p.r != kGround.r || p.g != kGround.g || p.b != kGround.b) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x + 1);
      y1 = std::max(y1, y + 1);
    }
  }
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  const double sx = static_cast<double>(x1 - x0) / kWidth;
  const double sy = static_cast<double>(y1 - y0) / kHeight;
  // A box of another shape is not the whole image (clipped, or covered in part).
  if (std::abs(sx - sy) * kWidth > 2.0) return std::nullopt;
  return Placed{static_cast<double>(x0), static_cast<double>(y0), sx};
}

// The screen point of the toolbar's Select button: right of the red Capture pill, which starts
// 12 points below the toolbar's top edge.
std::optional<std::pair<int, int>> select_button(const RgbaImage& screen) {
  std::uint32_t right = 0, top = screen.height();
  for (std::uint32_t y = 0; y < std::min(screen.height(), 200u); ++y) {
    for (std::uint32_t x = 0; x < screen.width() / 2; ++x) {
      const Rgba8 p = screen.pixel(x, y);
      if (p.r != 0xFF || p.g != 0x3B || p.b != 0x30) continue;
      right = std::max(right, x);
      top = std::min(top, y);
    }
  }
  if (right == 0) return std::nullopt;
  return std::pair{static_cast<int>(right) + 1 + 12 + 17, static_cast<int>(top) - 12 + 28};
}

// The project as saved once it satisfies `done`; none when it does not within a while.
std::optional<Document> saved_when(const std::filesystem::path& file,
                                   const std::function<bool(const Document&)>& done) {
  std::optional<Document> doc;
  vx_test::Program::wait_until(
      [&] {
        vx::Result<Document> loaded = project::load(file);
        if (loaded && done(*loaded)) doc = std::move(*loaded);
        return doc.has_value();
      },
      10s);
  return doc;
}

std::optional<Placed> wait_for_image(const vx_test::Program& p, double min_scale = 0) {
  std::optional<Placed> placed;
  vx_test::Program::wait_until(
      [&] {
        const std::optional<RgbaImage> shot = p.screenshot();
        placed = shot ? find_image(*shot) : std::nullopt;
        return placed && placed->scale > min_scale;
      },
      20s);
  return placed;
}

// Writes `doc` as a project file, starts the program on it and waits for the picture.
std::optional<Placed> open_project(vx_test::Program& p, const Document& doc,
                                   const std::filesystem::path& file) {
  const vx::Result<RgbaImage> rendered = render::render_document(doc);
  if (!rendered || !project::save(doc, *rendered, file) || !p.start({file.string()}))
    return std::nullopt;
  return wait_for_image(p);
}

TEST(EditorCanvasProgram, ArrowDragUndoAndZoomAboutThePointer) {
  vx_test::Program p;
  // The sidebar's tab cards show the open picture too: hidden, only the canvas has its colours.
  p.settings().show_tray = false;
  const std::filesystem::path file = p.dir() / "plain.vxproj";
  const std::optional<Placed> at =
      open_project(p, Document::create(RgbaImage(kWidth, kHeight, kGround)), file);
  ASSERT_TRUE(at) << p.log();
  ASSERT_NEAR(at->scale, 1.0, 0.01) << "a small image opens at actual size";

  const auto press = [&](const std::string& keys, const std::string& logged) {
    return p.key(keys) && p.wait_for_log("action " + logged + "\n", 10s);
  };
  const auto saved = [&](std::size_t objects) {
    return saved_when(file, [&](const Document& d) { return d.objects.size() == objects; });
  };
  // Keys go to the window under the pointer.
  ASSERT_TRUE(p.move(at->screen_x(10), at->screen_y(10)));
  ASSERT_TRUE(press("alt+a", "SelectTool")) << p.log();

  const Point from{60, 50}, to{250, 170};
  ASSERT_TRUE(
      p.drag(at->screen_x(from.x), at->screen_y(from.y), at->screen_x(to.x), at->screen_y(to.y)));
  ASSERT_TRUE(press("ctrl+s", "Save")) << p.log();
  std::optional<Document> doc = saved(1);
  ASSERT_TRUE(doc) << p.log();
  const ArrowObj* arrow = std::get_if<ArrowObj>(&doc->objects[0].kind);
  ASSERT_NE(arrow, nullptr);
  EXPECT_NEAR(arrow->start.x, from.x, 1.0);
  EXPECT_NEAR(arrow->start.y, from.y, 1.0);
  EXPECT_NEAR(arrow->end.x, to.x, 1.0);
  EXPECT_NEAR(arrow->end.y, to.y, 1.0);

  ASSERT_TRUE(press("ctrl+z", "Undo")) << p.log();
  // The log only says that Save ran, so the second save is recognised by its effect.
  ASSERT_TRUE(p.key("ctrl+s"));
  EXPECT_TRUE(saved(0)) << p.log();

  // One notch of Ctrl+wheel over a point off the centre.
  const int px = at->screen_x(330), py = at->screen_y(240);
  ASSERT_TRUE(p.move(px, py));
  const std::optional<Placed> before = wait_for_image(p);
  ASSERT_TRUE(before);
  ASSERT_EQ(p.xdotool({"keydown", "ctrl"}).exit_code, 0);
  ASSERT_EQ(p.xdotool({"click", "4"}).exit_code, 0);
  ASSERT_EQ(p.xdotool({"keyup", "ctrl"}).exit_code, 0);
  const std::optional<Placed> after = wait_for_image(p, before->scale * 1.1);
  ASSERT_TRUE(after) << p.log();
  EXPECT_NEAR(after->image_x(px), before->image_x(px), 1.0);
  EXPECT_NEAR(after->image_y(py), before->image_y(py), 1.0);
  EXPECT_EQ(p.quit(px, py), 0);
}

TEST(EditorCanvasProgram, SelectToolDragMovesAnObjectByTheDragDistance) {
  vx_test::Program p;
  p.settings().show_tray = false;
  const std::filesystem::path file = p.dir() / "shape.vxproj";
  const Rect placed{100, 80, 120, 60};
  Document doc = Document::create(RgbaImage(kWidth, kHeight, kGround));
  ShapeObj shape;
  shape.rect = placed;
  shape.fill = paint::Solid{Color::rgb(250, 250, 250)};
  Object object;
  object.kind = shape;
  ASSERT_TRUE(doc.add_object(std::move(object)));
  const ObjectKind original = doc.objects[0].kind;
  const std::optional<Placed> at = open_project(p, doc, file);
  ASSERT_TRUE(at) << p.log();
  const std::optional<RgbaImage> screen = p.screenshot();
  ASSERT_TRUE(screen);
  const std::optional<std::pair<int, int>> select = select_button(*screen);
  ASSERT_TRUE(select) << "no Capture button to find the toolbar by";
  ASSERT_TRUE(p.click(select->first, select->second));
  ASSERT_TRUE(p.wait_for_log("action SelectTool\n", 10s)) << p.log();

  const Point from{160, 110};
  const double dx = 70, dy = 40;
  ASSERT_TRUE(p.drag(at->screen_x(from.x), at->screen_y(from.y), at->screen_x(from.x + dx),
                     at->screen_y(from.y + dy)));
  ASSERT_TRUE(p.key("ctrl+s"));
  const std::optional<Document> saved =
      saved_when(file, [&](const Document& d) { return d.objects[0].kind != original; });
  ASSERT_TRUE(saved) << p.log();
  const ShapeObj* moved = std::get_if<ShapeObj>(&saved->objects[0].kind);
  ASSERT_NE(moved, nullptr);
  EXPECT_NEAR(moved->rect.x, placed.x + dx, 1.0);
  EXPECT_NEAR(moved->rect.y, placed.y + dy, 1.0);
  EXPECT_EQ(moved->rect.w, placed.w);
  EXPECT_EQ(moved->rect.h, placed.h);
  EXPECT_EQ(p.quit(at->screen_x(10), at->screen_y(10)), 0);
}

}  // namespace
