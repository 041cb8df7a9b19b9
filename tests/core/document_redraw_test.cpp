// Undo and redo mark only what they change, and a view drawn from the dirty region alone stays
// equal to a full render of the document.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/pool.hpp"
#include "core/document.hpp"
#include "core/geom.hpp"
#include "core/imageops.hpp"
#include "render_fixture.hpp"

namespace vx_core {
namespace {

using render::testing::differing;
using render::testing::make;
using render::testing::noise_image;
using render::testing::region;
using render::testing::stroke;
using render::testing::whole;

// Checks that the document's dirty mark covers the pixels an edit, an undo or a redo changes. A
// view is drawn in full, the mark is cleared, and each change is followed by redraw, which takes
// the mark and repaints that part alone; comparing the view with a fresh full render then exposes
// a mark that was too small. One test runs named edits over a fixed scene, one pins down exact
// marks, and one strings together random edits and history steps. The mark has to be clean before
// a change, or an older one could hide a missing one.
constexpr std::uint32_t kW = 480;
constexpr std::uint32_t kH = 320;

// Fixed ids let a case name its object wherever it sits in the list. They don't follow the
// stacking order, which is the order in which scene pushes the objects.
constexpr std::uint64_t kLow = 1;        // filled, below kHigh
constexpr std::uint64_t kHigh = 2;       // overlaps kLow
constexpr std::uint64_t kSketch = 3;     // its wobble follows its index
constexpr std::uint64_t kUnderBlur = 4;  // below the blur area
constexpr std::uint64_t kBlur = 5;
constexpr std::uint64_t kMagnified = 6;  // where the magnifier looks
constexpr std::uint64_t kMagnifier = 7;
constexpr std::uint64_t kPen = 8;
constexpr std::uint64_t kSpotlight = 9;
constexpr std::uint64_t kCorner = 10;  // at the bottom of the list, apart from the rest

ShapeObj box(Rect r, std::optional<Paint> fill, Color line) {
  ShapeObj s;
  s.rect = r;
  s.fill = std::move(fill);
  s.stroke = stroke(line, 3);
  return s;
}

ArrowObj arrow(Point from, Point to, ArrowStyle style) {
  ArrowObj a;
  a.start = from;
  a.end = to;
  a.stroke = stroke(Color::hex(0xE53935), 4);
  a.end_head = ArrowHead::arrow;
  a.style = style;
  return a;
}

// Pushes the objects straight into the list, bottom one first, so that they keep the ids given
// here.
Document scene(bool spotlight) {
  Document d = Document::create(noise_image(kW, kH, 5));
  // Index 0 matters: deleting this box moves the sketch arrow from index 3 to 2 and so changes its
  // wobble, although the two lie far apart. The undo mark has to reach the arrow as well.
  d.objects.push_back(make(box({150, 150, 20, 20}, std::nullopt, kWhite), kCorner));
  d.objects.push_back(
      make(box({20, 20, 60, 40}, Paint{paint::Solid{Color::hex(0x1E88E5)}}, kBlack), kLow));
  d.objects.push_back(make(box({50, 35, 50, 40}, std::nullopt, Color::hex(0xE53935)), kHigh));
  d.objects.push_back(make(arrow({30, 100}, {110, 80}, ArrowStyle::sketch), kSketch));
  d.objects.push_back(
      make(box({300, 20, 30, 25}, Paint{paint::Solid{Color::hex(0xFDD835)}}, kBlack), kUnderBlur));
  // Covers x 290 to 350 and y 15 to 55, which encloses the box from 300 to 330 and 20 to 45 pushed
  // just before it. Moving that box therefore changes blurred pixels too.
  BlurObj blur;
  blur.rect = {290, 15, 60, 40};
  blur.mode = blur_mode::Gaussian{};
  blur.intensity = 40;
  d.objects.push_back(make(blur, kBlur));
  d.objects.push_back(
      make(box({330, 115, 12, 10}, Paint{paint::Solid{Color::hex(0x43A047)}}, kWhite), kMagnified));
  // Its rectangle, x 310 to 370 and y 100 to 150, encloses the small box at 330 to 342 and 115 to
  // 125, so a move of that box shows up enlarged as well as in place.
  MagnifyObj magnifier;
  magnifier.rect = {310, 100, 60, 50};
  magnifier.zoom = 2;
  magnifier.stroke = stroke(kWhite, 2);
  d.objects.push_back(make(magnifier, kMagnifier));
  PenObj pen;
  pen.points = {{10, 130}, {30, 145}, {50, 132}, {70, 148}};
  pen.stroke = stroke(Color::hex(0x00ACC1), 3);
  d.objects.push_back(make(pen, kPen));
  if (spotlight) {
    SpotlightObj light;
    light.rect = {90, 60, 60, 40};
    light.dim = Color::rgba(0, 0, 0, 110);
    light.blur = 3;
    d.objects.push_back(make(light, kSpotlight));
  }
  // Leaves the fixed ids 1 to 10 behind, so that objects added by a case don't share an id with
  // the scene's own.
  d.next_id = 20;
  return d;
}

// Brings the view up to date from the dirty region as the editor's tiles do, and leaves the
// region clean.
void redraw(Pixmap& view, Document& d) {
  // Taking the mark first leaves the document clean on every path out of here, the early returns
  // included.
  const DirtyRegion dirty = std::exchange(d.dirty, DirtyClean{});
  const auto* rect = std::get_if<PixelRect>(&dirty);
  // A view of another size than the base can't be patched, as after a crop from 480 by 320 to 200
  // by 120, so it is drawn anew whatever the mark says.
  if (std::holds_alternative<DirtyAll>(dirty) || view.width() != d.base.width() ||
      view.height() != d.base.height()) {
    view = whole(d);
    return;
  }
  // Neither everything nor a rectangle means clean: the view stays as it was, and a change that
  // failed to mark itself shows up in the caller's comparison.
  if (rect == nullptr) return;
  // Marks may reach past the picture, so they are clipped to the view. The sums are done in 64
  // bits because adding a negative x to an unsigned width would wrap: -30 plus 20 has to give -10,
  // not a huge number.
  const std::int64_t x0 = std::max<std::int64_t>(rect->x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(rect->y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect->x} + rect->w, view.width());
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect->y} + rect->h, view.height());
  // A mark wholly outside leaves nothing to draw. Returning here also keeps the unsigned width and
  // height below from wrapping on a negative difference.
  if (x0 >= x1 || y0 >= y1) return;
  const PixelRect part{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                       static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
  // Pixel (0, 0) of this picture is (x0, y0) of the view, hence the offsets in the copy below.
  const Pixmap drawn = region(d, part);
  for (std::uint32_t y = 0; y < part.h; ++y) {
    for (std::uint32_t x = 0; x < part.w; ++x) {
      view.set_pixel(static_cast<std::uint32_t>(x0) + x, static_cast<std::uint32_t>(y0) + y,
                     drawn.pixel(x, y));
    }
  }
}

void move(Document& d, std::uint64_t id, float dx, float dy) {
  d.update_object(id, [&](Object& o) { object_kind::translate(o.kind, dx, dy); });
}

// One edit of the scene with the kind of mark its undo and redo must leave. The name serves as the
// undo label and in failure messages.
struct Case {
  std::string name;
  std::function<void(Document&)> edit;
  bool partial;  // undo and redo mark a rectangle, not everything
  bool spotlight = false;
};

TEST(DocumentRedraw, UndoAndRedoRedrawWhatChangedAndNothingStale) {
  const std::vector<Case> cases = {
      {"add an arrow",
       [](Document& d) {
         (void)d.add_object(make(arrow({120, 130}, {200, 150}, ArrowStyle::uniform), 0));
       },
       true},
      {"delete below a sketch arrow", [](Document& d) { d.remove_objects(std::vector{kCorner}); },
       true},
      {"move", [](Document& d) { move(d, kHigh, 12, 8); }, true},
      {"restyle",
       [](Document& d) {
         // The outline grows from 3 to 6, so undo has to clear pixels that lie outside the bounds
         // of the restored, thinner object.
         d.update_object(kHigh, [](Object& o) {
           std::get<ShapeObj>(o.kind).stroke = stroke(Color::hex(0x8E24AA), 6);
           o.opacity = 0.6f;
         });
       },
       true},
      {"hide", [](Document& d) { d.update_object(kLow, [](Object& o) { o.hidden = true; }); },
       true},
      {"bring to front", [](Document& d) { d.bring_to_front(std::vector{kLow}); }, true},
      {"send a sketch arrow backward", [](Document& d) { d.send_backward(std::vector{kSketch}); },
       true},
      {"move under a blur area", [](Document& d) { move(d, kUnderBlur, 8, 5); }, true},
      {"move the blur area", [](Document& d) { move(d, kBlur, -10, 12); }, true},
      {"move where a magnifier looks", [](Document& d) { move(d, kMagnified, 5, 4); }, true},
      {"paste forty arrows",
       [](Document& d) {
         // The arrows start at x 10 to 205 and end by 225, all between y 110 and 125, so even
         // joined into one rectangle they stay far below half the picture.
         for (int i = 0; i < 40; ++i) {
           const float x = 10.0f + 5.0f * static_cast<float>(i);
           (void)d.add_object(make(arrow({x, 110}, {x + 20, 125}, ArrowStyle::uniform), 0));
         }
       },
       true},
      {"move beside a spotlight", [](Document& d) { move(d, kHigh, -6, 30); }, true, true},
      {"move under a blur area beside a spotlight", [](Document& d) { move(d, kUnderBlur, -8, 0); },
       true, true},
      {"add a spotlight",
       [](Document& d) {
         SpotlightObj light;
         light.rect = {40, 40, 50, 50};
         light.dim = Color::rgba(0, 0, 0, 120);
         (void)d.add_object(make(light, 0));
       },
       false},
      {"change a spotlight",
       [](Document& d) {
         d.update_object(kSpotlight,
                         [](Object& o) { std::get<SpotlightObj>(o.kind).rect.x += 10; });
       },
       false, true},
      {"add an effect",
       [](Document& d) {
         // Writing to the list directly marks nothing, so the edit does so itself. Undo and redo
         // get no such help and must find out on their own that the effects differ.
         d.effects.push_back(effect::Border{kBlack, 4});
         d.mark_all_dirty();
       },
       false},
      {"canvas colour",
       [](Document& d) {
         d.canvas_color = kWhite;
         d.mark_all_dirty();
       },
       false},
      {"crop",
       [](Document& d) {
         // A failed assertion here leaves only this lambda; the case itself goes on to its
         // comparisons.
         ASSERT_TRUE(imageops::crop(d, {10, 10, 200, 120}));
       },
       false},
      {"fill pixels",
       [](Document& d) {
         // Paints on a copy, so that the image the document holds isn't altered before the new one
         // is handed over.
         RgbaImage filled = *d.base.image;
         for (std::uint32_t y = 0; y < 10; ++y) {
           for (std::uint32_t x = 0; x < 10; ++x) filled.set_pixel(x, y, {255, 255, 255, 255});
         }
         // The edit names just the 10 by 10 corner, yet undo and redo of a replaced base are
         // expected to mark everything.
         d.replace_base(std::move(filled), {0, 0, 10, 10});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d = scene(c.spotlight);
    Pixmap view = whole(d);
    // Drops whatever building the scene marked, so that the edit's own marks alone have to bring
    // the view up to date.
    d.dirty = DirtyClean{};
    // Recorded before the edit, so that undo returns to the untouched scene and redo to the edited
    // one.
    d.push_undo(c.name);
    c.edit(d);
    redraw(view, d);
    ASSERT_EQ(differing(view, whole(d)), 0u) << "after the edit";
    for (const bool back : {true, false}) {
      const std::uint64_t revision = d.revision;
      ASSERT_TRUE(back ? d.undo() : d.redo());
      // The revision counts up on undo as well as on redo; it doesn't return to the number the
      // restored state once had.
      EXPECT_EQ(d.revision, revision + 1);
      if (c.partial) {
        const auto* r = std::get_if<PixelRect>(&d.dirty);
        ASSERT_NE(r, nullptr) << (back ? "undo" : "redo") << " marked everything";
        // Half the picture is 76800 pixels. Without this bound a rectangle over nearly everything
        // would pass the pixel comparison while saving no drawing.
        EXPECT_LT(std::uint64_t{r->w} * r->h, std::uint64_t{kW} * kH / 2);
      } else {
        EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
      }
      redraw(view, d);
      EXPECT_EQ(differing(view, whole(d)), 0u) << (back ? "after undo" : "after redo");
    }
  }
}

TEST(DocumentRedraw, RestoreMarksByWhatTheListsHold) {
  // A step that changed nothing marks nothing, yet still counts as a change.
  Document d = scene(false);
  d.dirty = DirtyClean{};
  d.push_undo("Move");
  const std::uint64_t revision = d.revision;
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.revision, revision + 1);
  EXPECT_TRUE(std::holds_alternative<DirtyClean>(d.dirty));

  // Moving one object marks its old and new place, not the blur areas and magnifiers elsewhere.
  d.push_undo("Move");
  // The pen moves from about y 130 to 148 up to 30 to 48, on the left, away from the blur area and
  // the magnifier.
  move(d, kPen, 0, -100);
  d.dirty = DirtyClean{};
  ASSERT_TRUE(d.undo());
  // Read after undo, so these are the original bounds; the place it left is the same rectangle 100
  // higher.
  const Rect pen = d.find_object(kPen)->visual_bounds();
  EXPECT_EQ(std::get<PixelRect>(d.dirty),
            geom::to_pixel_rect(geom::join(pen, {pen.x, pen.y - 100, pen.w, pen.h})));

  // Objects that share an id cannot be matched, so everything is drawn again.
  Document twins = scene(false);
  // Index 2 is the box kHigh, which now shares its id with the box below it. The object moved
  // afterwards is another one, so a repeated id anywhere is enough.
  twins.objects[2].id = kLow;
  twins.push_undo("Move");
  move(twins, kPen, 3, 3);
  twins.dirty = DirtyClean{};
  ASSERT_TRUE(twins.undo());
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(twins.dirty));
}

// Random steps of several edits each on a small document, then random walks through the history:
// whatever mix of restacking, sketch arrows shifted down the list, blur areas and magnifiers over
// moved objects, and steps of more changes than are widened one by one, no pixel goes stale.
TEST(DocumentRedraw, RandomEditsAndWalksThroughTheHistoryLeaveNothingStale) {
  constexpr int kSmallW = 160;
  constexpr int kSmallH = 112;
  // Pictures this small gain nothing from the pool's threads but their waiting.
  const vx::pool::SerialScope serial;
  // A fixed seed repeats the same run with a given standard library, so a reported sequence and
  // step can be found again.
  std::mt19937 rng(7243);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto point = [&] {
    // Points may lie up to 10 pixels outside the picture, which makes marks cross the edges and
    // puts the clipping in redraw to use.
    return Point{static_cast<float>(pick(-10, kSmallW + 10)),
                 static_cast<float>(pick(-10, kSmallH + 10))};
  };
  // At most three blur areas and magnifiers, so that the widening's four passes reach them all.
  const auto showing = [](const Document& d) {
    return std::count_if(d.objects.begin(), d.objects.end(), [](const Object& o) {
      return std::holds_alternative<BlurObj>(o.kind) || std::holds_alternative<MagnifyObj>(o.kind);
    });
  };
  const auto random_object = [&](const Document& d) {
    const Point a = point();
    const Point b{a.x + static_cast<float>(pick(-40, 40)), a.y + static_cast<float>(pick(-30, 30))};
    const Rect r{a.x, a.y, static_cast<float>(pick(4, 40)), static_cast<float>(pick(4, 30))};
    // With three blur areas or magnifiers present, the range ends at 4 and leaves out the two
    // cases that make them. Hidden ones count too, since a later edit may show them again.
    switch (pick(0, showing(d) < 3 ? 6 : 4)) {
      case 0:
        return make(arrow(a, b, ArrowStyle::uniform), 0);
      case 1:
        return make(arrow(a, b, ArrowStyle::sketch), 0);
      case 2:
        return make(box(r, Paint{paint::Solid{Color::hex(0x1E88E5)}}, kBlack), 0);
      case 3: {
        PenObj pen;
        pen.points = {a, {a.x + 8, b.y}, b};
        pen.stroke = stroke(Color::hex(0x00ACC1), 3);
        return make(pen, 0);
      }
      case 4:
        return make(box(r, std::nullopt, Color::hex(0xE53935)), 0);
      case 5: {
        BlurObj blur;
        blur.rect = r;
        blur.mode = pick(0, 1) == 0 ? BlurMode{blur_mode::Gaussian{}} : blur_mode::Pixelate{};
        blur.intensity = static_cast<float>(pick(10, 60));
        return make(blur, 0);
      }
      default: {
        MagnifyObj magnifier;
        magnifier.rect = r;
        magnifier.zoom = 2;
        return make(magnifier, 0);
      }
    }
  };
  // Takes about one object in four, so the list may be empty and the commands also run with
  // nothing to do.
  const auto some_ids = [&](const Document& d) {
    std::vector<std::uint64_t> ids;
    for (const Object& o : d.objects) {
      if (pick(0, 3) == 0) ids.push_back(o.id);
    }
    return ids;
  };
  // Needs at least one object, since the range for an empty list would run from 0 to -1; edit sees
  // to that before it calls this.
  const auto any_id = [&](const Document& d) {
    return d.objects[static_cast<std::size_t>(pick(0, static_cast<int>(d.objects.size()) - 1))].id;
  };
  const auto edit = [&](Document& d) {
    if (d.objects.empty()) {
      (void)d.add_object(random_object(d));
      return;
    }
    switch (pick(0, 8)) {
      case 0:
        (void)d.add_object(random_object(d));
        break;
      case 1:
        d.remove_objects(some_ids(d));
        break;
      case 2:
        move(d, any_id(d), static_cast<float>(pick(-20, 20)), static_cast<float>(pick(-20, 20)));
        break;
      case 3:
        d.update_object(any_id(d), [&](Object& o) {
          o.opacity = static_cast<float>(pick(3, 10)) / 10.0f;
          o.rotation = static_cast<float>(pick(0, 3)) * 0.4f;
          if (pick(0, 1) == 0) o.shadow = Shadow{Color::rgba(0, 0, 0, 140), 4, 4, 3};
        });
        break;
      case 4:
        d.update_object(any_id(d), [](Object& o) { o.hidden = !o.hidden; });
        break;
      case 5: {
        const std::vector<std::uint64_t> ids = some_ids(d);
        switch (pick(0, 3)) {
          case 0:
            d.bring_to_front(ids);
            break;
          case 1:
            d.send_to_back(ids);
            break;
          case 2:
            d.bring_forward(ids);
            break;
          default:
            d.send_backward(ids);
        }
        break;
      }
      case 6: {
        // Any order at all, beyond what the stacking commands make.
        const auto first =
            static_cast<std::ptrdiff_t>(pick(0, static_cast<int>(d.objects.size()) - 1));
        // Shuffles only from a random position upwards, so the objects below keep their index. It
        // bypasses the document's commands, hence the explicit mark; undo must work out the new
        // order from the lists.
        std::shuffle(d.objects.begin() + first, d.objects.end(), rng);
        d.mark_all_dirty();
        break;
      }
      case 7:
        if (d.objects.size() < 60) {
          // A cluster, so that the join of its marks stays small and has blur areas to reach.
          const Point at = point();
          for (int i = pick(20, 40); i > 0; --i) {
            const Point a{at.x + static_cast<float>(pick(0, 24)),
                          at.y + static_cast<float>(pick(0, 16))};
            (void)d.add_object(
                make(arrow(a, {a.x + 8, a.y + 4},
                           pick(0, 1) == 0 ? ArrowStyle::sketch : ArrowStyle::uniform),
                     0));
          }
        }
        break;
      default:
        // Walks a copy, so that the loop doesn't depend on the list it is changing.
        for (const Object& o : std::vector<Object>(d.objects)) move(d, o.id, 3, -2);
    }
  };

  for (int sequence = 0; sequence < 300; ++sequence) {
    SCOPED_TRACE(::testing::Message() << "sequence " << sequence);
    Document d = Document::create(noise_image(kSmallW, kSmallH, static_cast<unsigned>(sequence)));
    for (int i = pick(2, 8); i > 0; --i) (void)d.add_object(random_object(d));
    if (pick(0, 3) == 0) {
      SpotlightObj light;
      light.rect = {40, 30, 50, 40};
      light.dim = Color::rgba(0, 0, 0, 110);
      light.blur = 2;
      (void)d.add_object(make(light, 0));
    }
    Pixmap view = whole(d);
    d.dirty = DirtyClean{};
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      const int choice = pick(0, 3);
      const std::uint64_t revision = d.revision;
      // With no history to walk, undo and redo return false and the step falls through to an edit,
      // so the first step of a sequence is always one.
      if (choice == 0 && d.undo()) {
        ASSERT_EQ(d.revision, revision + 1);
      } else if (choice == 1 && d.redo()) {
        ASSERT_EQ(d.revision, revision + 1);
      } else {
        d.push_undo("Edit");
        // Up to three edits share one history step and one redraw, so their marks have to add up.
        for (int i = pick(1, 3); i > 0; --i) edit(d);
      }
      redraw(view, d);
      ASSERT_EQ(differing(view, whole(d)), 0u);
    }
  }
}

}  // namespace
}  // namespace vx_core
