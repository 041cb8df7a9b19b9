/*
 * Checks the size, position, text and look of the objects that the image templates and the step
 * capture functions place in a document. The images are blank, as the layouts depend on their
 * sizes, and the expected rectangles are written as sums of margins, cell pitches and centring
 * offsets. For the templates, build takes an id, the images and a title, and its objects are then
 * sorted out by kind in drawing order; an empty title still yields a text object, so captions
 * start at index 1. The step functions make one document per shot instead and number them from a
 * given start.
 */
#include "core/templates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vx_core::templates {
namespace {

// The order of the sizes is the order of the images, which the layouts follow when they fill their
// slots.
std::vector<RgbaImage> images(std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes) {
  std::vector<RgbaImage> out;
  for (auto [w, h] : sizes) out.emplace_back(w, h);
  return out;
}

std::vector<RgbaImage> copies(std::size_t n, std::uint32_t w, std::uint32_t h) {
  // The parentheses around (n, {w, h}) select the constructor that repeats one pair n times; with
  // braces it would be read as a list of pairs.
  return images(std::vector<std::pair<std::uint32_t, std::uint32_t>>(n, {w, h}));
}

// Returns pointers into `d`, in object order, skipping other kinds because get_if gives null for
// them. The document must outlive the result and its object list must not change meanwhile, so a
// caller keeps it in a named variable.
template <typename T>
std::vector<const T*> all_of(const Document& d) {
  std::vector<const T*> out;
  for (const Object& o : d.objects) {
    if (const auto* k = std::get_if<T>(&o.kind)) out.push_back(k);
  }
  return out;
}

void expect_canvas(const Document& d, std::uint32_t w, std::uint32_t h) {
  EXPECT_EQ(d.base.width(), w);
  EXPECT_EQ(d.base.height(), h);
}

TEST(Templates, TableAndLookup) {
  struct Row {
    std::string_view id, name, description;
    std::uint32_t min, max;
  };
  const std::vector<Row> rows = {
      {"steps-vertical", "Step by Step", "Numbered steps stacked vertically, each with a caption.",
       1, 12},
      {"process-horizontal", "Process", "Images in a row connected by arrows.", 2, 5},
      {"grid", "Grid", "Images arranged in a grid with captions.", 2, 16},
      {"before-after", "Before & After", "Two images side by side, labelled Before and After.", 2,
       2},
      {"do-dont", "Do / Don't", "Compare a correct and an incorrect example.", 2, 2},
      {"quick-tip", "Quick Tip", "One large image with a title and a tip box.", 1, 1},
  };
  // Stops the test on a different count, since the loop indexes both tables with one counter.
  ASSERT_EQ(all().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(all()[i].id, rows[i].id);
    EXPECT_EQ(all()[i].name, rows[i].name);
    EXPECT_EQ(all()[i].description, rows[i].description);
    EXPECT_EQ(all()[i].min_images, rows[i].min) << rows[i].id;
    EXPECT_EQ(all()[i].max_images, rows[i].max) << rows[i].id;
  }
  const auto g = find("grid");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->name, "Grid");
  EXPECT_EQ(g->min_images, 2u);
  EXPECT_EQ(g->max_images, 16u);
  // The lookup is exact: neither a capital letter nor a trailing space is forgiven.
  EXPECT_FALSE(find("Grid").has_value());
  EXPECT_FALSE(find("grid ").has_value());
  EXPECT_FALSE(build("nope", copies(1, 4, 4), "t").has_value());
  // No images at all gives no document, just like an unknown id. Falling below min_images is not
  // by itself a failure: the Grid test builds a grid from one image although its minimum is 2.
  EXPECT_FALSE(build("grid", {}, "t").has_value());
}

TEST(Templates, CommonLook) {
  const auto d = build("grid", copies(2, 10, 10), "My title");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->meta.capture_type, CaptureType::template_);
  EXPECT_EQ(d->meta.window_title, "My title");
  EXPECT_EQ(d->base.image->pixel(0, 0), (Rgba8{0xF5, 0xF7, 0xFA, 255}));
  EXPECT_TRUE(d->effects.empty());
  // Ids start at 1 and follow the object order without gaps.
  for (std::size_t i = 0; i < d->objects.size(); ++i) EXPECT_EQ(d->objects[i].id, i + 1);
  const auto& title = std::get<TextObj>(d->objects[0].kind);
  EXPECT_EQ(title.text, "My title");
  EXPECT_EQ(title.style.font.size, 34.0f);
  EXPECT_TRUE(title.style.font.bold);
  EXPECT_EQ(title.style.color, Color::hex(0x22262E));
  EXPECT_EQ(title.padding, 4.0f);
  // The title is the first object and the first image slot comes right after it.
  const Object& slot = d->objects[1];
  const auto& img = std::get<ImageObj>(slot.kind);
  EXPECT_EQ(img.role, ImageRole::template_slot);
  EXPECT_EQ(img.border, (Stroke{Color::hex(0xD5DAE1), 1, DashStyle::solid}));
  EXPECT_EQ(img.corner_radius, 6.0f);
  EXPECT_EQ(slot.shadow, (Shadow{Color::hex_alpha(0x0000003C), 0, 3, 10}));
}

TEST(Templates, Grid) {
  const auto five = build("grid", copies(5, 840, 300), "");
  ASSERT_TRUE(five.has_value());
  // Five images take three columns and two rows. Cells are 420 wide and 350 high with gaps of 32,
  // so the width is 3 × 420 + 2 × 32 + 96 = 1420 and the height 2 × 350 + 32 + 166 = 898.
  expect_canvas(*five, 1420, 898);
  const auto slots = all_of<ImageObj>(*five);
  ASSERT_EQ(slots.size(), 5u);
  // 840 × 300 fitted into 420 × 300 is halved and centred vertically in its cell.
  EXPECT_EQ(slots[4]->rect, (Rect{48 + 452, 128 + 382 + 75, 420, 150}));
  const auto texts = all_of<TextObj>(*five);
  EXPECT_EQ(texts.back()->text, "Caption 5");
  // The caption starts 8 below the 300-pixel image area, not below the shrunken image, so captions
  // in one row line up.
  EXPECT_EQ(texts.back()->rect, (Rect{500, 510 + 308, 420, 36}));

  // The seventeenth image exceeds the grid's maximum of 16 and is dropped without failing the
  // build; the canvas is that of four columns and four rows.
  const auto many = build("grid", copies(17, 8, 8), "");
  expect_canvas(*many, 32 * 3 + 420 * 4 + 96, 32 * 3 + 350 * 4 + 166);
  EXPECT_EQ(all_of<ImageObj>(*many).size(), 16u);
  // Small images are never enlarged.
  EXPECT_EQ(all_of<ImageObj>(*many)[0]->rect, (Rect{48 + 206, 128 + 146, 8, 8}));

  // A single cell gives 420 + 96 wide and 350 + 166 high, which happen to be equal.
  expect_canvas(*build("grid", copies(1, 8, 8), ""), 516, 516);
}

TEST(Templates, Process) {
  const auto d = build("process-horizontal", copies(3, 760, 320), "");
  ASSERT_TRUE(d.has_value());
  // Three slots of 380 with two gaps of 70 and the margins of 96 make 1376, so slots repeat every
  // 450 pixels.
  expect_canvas(*d, 1376, 556);
  const auto arrows = all_of<ArrowObj>(*d);
  ASSERT_EQ(arrows.size(), 2u);
  // The second arrow starts 10 to the right of the second slot, 48 + 450 + 380 + 10, at half the
  // height of the 320-pixel slot: 128 + 160 = 288.
  EXPECT_EQ(arrows[1]->start, (Point{48 + 450 + 390, 288}));
  EXPECT_EQ(arrows[1]->head_scale, 2.5f);
  const auto badges = all_of<StepObj>(*d);
  ASSERT_EQ(badges.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(badges[i]->value, i + 1);
  // A badge sits 10 inside the top left corner of its slot, whatever the size of the image in it.
  EXPECT_EQ(badges[2]->center, (Point{48 + 900 + 10, 138}));
  EXPECT_EQ(badges[0]->fill, Paint{paint::Solid{Color::hex(0x1F7AEB)}});
  EXPECT_FALSE(badges[0]->stroke.has_value());
  // 760 × 320 is halved to fit the width of 380, and the remaining 320 - 160 is split into 80
  // above and below.
  EXPECT_EQ(all_of<ImageObj>(*d)[0]->rect, (Rect{48, 128 + 80, 380, 160}));
  EXPECT_EQ(all_of<TextObj>(*d)[3]->text, "Step 3");
  EXPECT_EQ(all_of<TextObj>(*d)[0]->style.align, TextAlign::center);
}

TEST(Templates, StepsVertical) {
  const auto d = build("steps-vertical", images({{200, 100}, {2000, 400}}), "");
  ASSERT_TRUE(d.has_value());
  const auto slots = all_of<ImageObj>(*d);
  ASSERT_EQ(slots.size(), 2u);
  // The left edge is the margin of 48 plus 50 for the badge column, and the image starts 50 below
  // the top of its step at 118.
  EXPECT_EQ(slots[0]->rect, (Rect{98, 168, 200, 100}));
  // t = 1100: the second image is scaled by 0.55 and starts below the first.
  const float y2 = 118 + 50 + 100 + 40;
  EXPECT_EQ(slots[1]->rect, (Rect{98, y2 + 50, 1100, 220}));
  // The widest image sets the canvas width; the first one, 200 wide, keeps its size and stays at
  // the left edge.
  expect_canvas(*d, 1100 + 156, static_cast<std::uint32_t>(y2 + 50 + 220 + 40 + 28));
  const auto texts = all_of<TextObj>(*d);
  EXPECT_EQ(texts[0]->rect, (Rect{48, 48, 1160, 50}));
  EXPECT_EQ(texts[2]->text, "Describe step 2");
  EXPECT_EQ(all_of<StepObj>(*d)[1]->center, (Point{67, y2 + 19}));

  // Narrow images still get a 300-pixel column.
  const auto narrow = build("steps-vertical", copies(1, 50, 10), "");
  expect_canvas(*narrow, 456, 118 + 50 + 10 + 40 + 28);
}

TEST(Templates, SideBySide) {
  // The third image is over the limit of two and is dropped.
  const auto ba = build("before-after", images({{1040, 800}, {10, 10}, {10, 10}}), "");
  ASSERT_TRUE(ba.has_value());
  // Two boxes of 520 with 48 between them and 96 of margins make 1184, which puts the second box
  // at 48 + 520 + 48 = 616.
  expect_canvas(*ba, 1184, 636);
  const auto slots = all_of<ImageObj>(*ba);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0]->rect, (Rect{48, 184, 520, 400}));
  const auto labels = all_of<TextObj>(*ba);
  EXPECT_EQ(labels[1]->text, "Before");
  EXPECT_EQ(labels[1]->background, Paint{paint::Solid{Color::hex(0x6B7280)}});
  EXPECT_EQ(labels[1]->corner_radius, 6.0f);
  EXPECT_EQ(labels[2]->text, "After");
  EXPECT_EQ(labels[2]->rect, (Rect{616, 128, 520, 40}));
  EXPECT_TRUE(all_of<StampObj>(*ba).empty());

  const auto dd = build("do-dont", copies(2, 10, 10), "");
  const auto stamps = all_of<StampObj>(*dd);
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0]->source, StampSource{stamp_source::Builtin{"check"}});
  EXPECT_EQ(stamps[1]->source, StampSource{stamp_source::Builtin{"cross"}});
  // The stamp is placed 8 inside the top right corner of the 520-pixel box, 520 - 48 - 8 = 464,
  // and not at the edge of the 10 × 10 image.
  EXPECT_EQ(stamps[1]->rect, (Rect{616 + 464, 192, 48, 48}));
  EXPECT_EQ(all_of<TextObj>(*dd)[2]->text, "Don't");
}

TEST(Templates, QuickTip) {
  const auto small = build("quick-tip", copies(1, 300, 200), "");
  ASSERT_TRUE(small.has_value());
  // The column is 400 wide even for an image of 300, which is therefore centred 50 in from the
  // margin. The tip box takes the full 400 and starts 30 below the image, at 118 + 200 + 30.
  EXPECT_EQ(all_of<ImageObj>(*small)[0]->rect, (Rect{98, 118, 300, 200}));
  const auto tip = all_of<CalloutObj>(*small);
  ASSERT_EQ(tip.size(), 1u);
  EXPECT_EQ(tip[0]->rect, (Rect{48, 348, 400, 100}));
  EXPECT_EQ(tip[0]->text, "Tip: describe the most important takeaway here.");
  EXPECT_EQ(tip[0]->text_style.valign, VAlign::middle);
  expect_canvas(*small, 496, 506);

  const auto large = build("quick-tip", copies(2, 2400, 1000), "");
  EXPECT_EQ(all_of<ImageObj>(*large).size(), 1u);
  // The width is limited to 1200, so the image is halved. It starts 250 lower than the small one,
  // half of the 500 pixels by which its height shrank.
  EXPECT_EQ(all_of<ImageObj>(*large)[0]->rect, (Rect{48, 368, 1200, 500}));
}

TEST(Templates, StepDocuments) {
  std::vector<StepInput> steps;
  steps.push_back({RgbaImage(100, 80), {50, 40}, ""});
  steps.push_back({RgbaImage(100, 80), {10, 20}, "Click Save"});
  std::vector<Document> out;
  // The documents are appended to `out`, and the number passed is the count before the first step,
  // so 0 gives "Step 1".
  step_documents(std::move(steps), 0, "Step Capture", out);
  ASSERT_EQ(out.size(), 2u);
  // Ring and badge are present in both documents; the text label is added when the caption is not
  // empty.
  EXPECT_EQ(out[0].objects.size(), 2u);
  EXPECT_EQ(out[1].objects.size(), 3u);
  EXPECT_EQ(out[0].meta.window_title, "Step Capture \u2014 Step 1");
  EXPECT_EQ(out[1].meta.window_title, "Step Capture \u2014 Step 2");
  EXPECT_EQ(out[0].meta.capture_type, CaptureType::step_capture);
  EXPECT_EQ(out[0].base.width(), 100u);

  const Object& ring = out[0].objects[0];
  // The ring is 44 across and centred on the point {50, 40}, so its corner is 22 less in both
  // directions.
  EXPECT_EQ(std::get<ShapeObj>(ring.kind).rect, (Rect{28, 18, 44, 44}));
  EXPECT_EQ(std::get<ShapeObj>(ring.kind).shape, ShapeKind::ellipse);
  EXPECT_EQ(ring.shadow, (Shadow{Color::hex_alpha(0x0000006E), 3, 3, 6}));
  const auto& badge = std::get<StepObj>(out[1].objects[1].kind);
  EXPECT_EQ(badge.value, 2u);
  // The badge is offset by {30, -30} from the point {10, 20}. Near the top edge this gives a
  // negative y, which is kept and not clamped to the image.
  EXPECT_EQ(badge.center, (Point{40, -10}));
  const auto& label = std::get<TextObj>(out[1].objects[2].kind);
  EXPECT_EQ(label.text, "Click Save");
  EXPECT_EQ(label.rect, (Rect{66, -32, 360, 40}));
  EXPECT_EQ(label.background, Paint{paint::Solid{Color::hex_alpha(0x22262EE6)}});
  EXPECT_EQ(label.padding, 8.0f);

  std::vector<StepInput> more;
  more.push_back({RgbaImage(4, 4), {0, 0}, ""});
  step_documents(std::move(more), 7, "Run", out);
  // The two earlier documents are still there: a second call adds to the vector and does not
  // replace it.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].meta.window_title, "Run \u2014 Step 8");
}

// Shots are numbered from one after the first number; one without a click keeps its image
// plain, one with a click gets the ring, the badge and its caption beside the point.
TEST(Templates, StepsDocumentNumbersShotsAndDecoratesClicks) {
  std::vector<StepShot> shots;
  shots.push_back({RgbaImage(60, 40), Point{30, 20}, "Click in Files"});
  shots.push_back({RgbaImage(60, 40), std::nullopt, "ignored without a point"});
  shots.push_back({RgbaImage(70, 40), Point{0, 0}, ""});
  // The title comes before the start number here, the reverse of step_documents, and the documents
  // are returned instead of appended.
  const std::vector<Document> out = steps_document(std::move(shots), "Step Capture", 0);
  ASSERT_EQ(out.size(), 3u);
  const struct {
    const char* title;
    std::size_t objects;
  } expected[] = {{"Step Capture \u2014 Step 1", 3},
                  {"Step Capture \u2014 Step 2", 0},
                  {"Step Capture \u2014 Step 3", 2}};
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].meta.window_title, expected[i].title) << i;
    EXPECT_EQ(out[i].objects.size(), expected[i].objects) << i;
    EXPECT_EQ(out[i].meta.capture_type, CaptureType::step_capture) << i;
  }
  EXPECT_EQ(out[2].base.width(), 70u);
  EXPECT_EQ(std::get<StepObj>(out[0].objects[1].kind).value, 1u);
  // The plain second shot still uses up number 2, so the badge after it shows 3. Its point {0, 0}
  // counts as a click; a shot stays plain when it has no point at all.
  EXPECT_EQ(std::get<StepObj>(out[2].objects[1].kind).value, 3u);
  EXPECT_EQ(std::get<StepObj>(out[2].objects[1].kind).center, (Point{30, -30}));
  EXPECT_EQ(std::get<TextObj>(out[0].objects[2].kind).text, "Click in Files");

  std::vector<StepShot> later;
  later.push_back({RgbaImage(4, 4), Point{1, 1}, ""});
  const std::vector<Document> more = steps_document(std::move(later), "Run", 4);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].meta.window_title, "Run \u2014 Step 5");
  EXPECT_EQ(std::get<StepObj>(more[0].objects[1].kind).value, 5u);
  EXPECT_TRUE(steps_document({}, "Step Capture", 0).empty());
}

}  // namespace
}  // namespace vx_core::templates
