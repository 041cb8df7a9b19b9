// Object list, identifiers, undo history and repaint tracking of a document.

#include "core/document.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vx_core {
namespace {

// The stroke of width 2 reaches 1 beyond the rectangle on each side, which the selection test
// relies on. With id 0 the object asks add_object for a fresh id; any other id is a request that
// may be refused.
Object shape(Rect r, std::uint64_t id = 0) {
  ShapeObj s;
  s.rect = r;
  s.stroke = Stroke{kBlack, 2, DashStyle::solid};
  Object o;
  o.id = id;
  o.kind = s;
  return o;
}

Object with_kind(ObjectKind k, std::uint64_t id = 0) {
  Object o;
  o.id = id;
  o.kind = std::move(k);
  return o;
}

// Documents from create start with everything marked for repaint, so tests that look at the
// repaint area must clear dirty first. A default-constructed Document starts clean.
Document small_doc() {
  return Document::create(RgbaImage(4, 4));
}

// List order is stacking order, bottom first, so comparing these ids also checks the stacking.
std::vector<std::uint64_t> ids_of(const Document& d) {
  std::vector<std::uint64_t> out;
  for (const Object& o : d.objects) out.push_back(o.id);
  return out;
}

// A document that is clean or wholly dirty holds no rectangle. That is recorded as a failure, and
// the empty rectangle returned lets the test run on instead of dereferencing null.
PixelRect dirty_rect(const Document& d) {
  const auto* r = std::get_if<PixelRect>(&d.dirty);
  EXPECT_NE(r, nullptr);
  return r ? *r : PixelRect{};
}

TEST(DocumentCreate, NewAndBlankDocuments) {
  Document d = Document::create(RgbaImage(3, 2));
  EXPECT_EQ(d.next_id, 1u);
  EXPECT_EQ(d.revision, 1u);
  EXPECT_TRUE(d.has_unsaved_changes());
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
  EXPECT_EQ(d.base.asset.size(), 32u);

  const Color c = Color::hex(0x336699);
  // A zero width or height is raised to 1, so there is a pixel to read back with the canvas
  // colour.
  Document b = Document::new_blank(0, 0, c);
  ASSERT_EQ(b.base.width(), 1u);
  ASSERT_EQ(b.base.height(), 1u);
  EXPECT_EQ(b.base.image->pixel(0, 0), (Rgba8{0x33, 0x66, 0x99, 255}));
  EXPECT_EQ(b.canvas_color, c);
  EXPECT_EQ(b.meta.capture_type, CaptureType::blank);

  // A document as a reader leaves it counts as unchanged.
  Document read;
  EXPECT_FALSE(read.has_unsaved_changes());
  EXPECT_TRUE(std::holds_alternative<DirtyClean>(read.dirty));
}

TEST(DocumentCreate, ImageRefsShareButNeverReuseIds) {
  // Both images have the same size and the same pixels, yet their asset ids differ: the id names
  // one created image, not its content. Only copying a reference keeps the id, and it keeps the
  // same pixel buffer with it.
  ImageRef a = ImageRef::create(RgbaImage(2, 2));
  ImageRef b = ImageRef::create(RgbaImage(2, 2));
  EXPECT_NE(a.asset, b.asset);
  EXPECT_EQ(a.asset.find_first_not_of("0123456789abcdef"), std::string::npos);
  ImageRef copy = a;
  EXPECT_EQ(copy.asset, a.asset);
  EXPECT_EQ(copy.image.get(), a.image.get());

  // A placeholder keeps the id it was asked for and carries one transparent pixel, so code that
  // reads the image still finds one.
  ImageRef p = ImageRef::placeholder("abc");
  EXPECT_EQ(p.asset, "abc");
  ASSERT_EQ(p.width(), 1u);
  EXPECT_EQ(p.image->pixel(0, 0), (Rgba8{0, 0, 0, 0}));
}

TEST(DocumentCreate, MetadataUserFromEnvironment) {
  const char* user = std::getenv("USER");
  const char* username = std::getenv("USERNAME");
  // Copied into strings before the environment changes, because setenv and unsetenv may invalidate
  // the pointers getenv returned. Afterwards those pointers only tell whether the variable was
  // set.
  const std::string saved_user = user ? user : "";
  const std::string saved_username = username ? username : "";

  unsetenv("USER");
  unsetenv("USERNAME");
  EXPECT_FALSE(CaptureMetadata::create().user.has_value());
  setenv("USERNAME", "second", 1);
  EXPECT_EQ(CaptureMetadata::create().user, "second");
  setenv("USER", "first", 1);
  EXPECT_EQ(CaptureMetadata::create().user, "first");
  setenv("USER", "\xff\xfe", 1);  // not text: falls through to USERNAME
  EXPECT_EQ(CaptureMetadata::create().user, "second");

  // A variable that was not set before is removed again rather than left as an empty string. The
  // checks above are EXPECTs, which do not return early, so a failed one still reaches this
  // restore.
  user ? setenv("USER", saved_user.c_str(), 1) : unsetenv("USER");
  username ? setenv("USERNAME", saved_username.c_str(), 1) : unsetenv("USERNAME");

  const CaptureMetadata m = CaptureMetadata::create();
  EXPECT_EQ(m.capture_type, CaptureType::region);
  EXPECT_TRUE(m.os.starts_with("Linux (")) << m.os;
  EXPECT_EQ(m.scale_factor, 1.0f);
  const std::vector<std::string_view> names = {
      "Region", "Window",       "Fullscreen", "Scrolling",   "Panoramic",
      "Menu",   "Clipboard",    "File",       "New Image",   "Template",
      "Webcam", "Step Capture", "Video",      "Video Frame", "Combined"};
  // The index is cast straight to the enum, so the names above must stay in enumerator order. A
  // value inserted in the middle shifts every later name.
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(capture_type::display_name(static_cast<CaptureType>(i)), names[i]);
  }
}

TEST(DocumentCreate, EmbeddedImagesObjectsFirst) {
  Document d = small_doc();
  const ImageRef img = ImageRef::create(RgbaImage(1, 1));
  const ImageRef stamp = ImageRef::create(RgbaImage(1, 1));
  const ImageRef mark = ImageRef::create(RgbaImage(1, 1));
  effect::Watermark w;
  w.source = watermark_source::Image{mark, 1.0f};
  // The watermark goes in before any object, yet its image must come last in the list: objects are
  // gathered first, bottom to top, then effects.
  d.effects.push_back(w);
  ImageObj io;
  io.image = img;
  d.add_object(with_kind(io));
  d.add_object(with_kind(StampObj{{}, stamp_source::Emoji{"x"}, {}}));
  d.add_object(with_kind(StampObj{{}, stamp_source::Image{stamp}, {}}));
  const auto list = d.embedded_images();
  // Three entries, not four or five: the emoji stamp has no image, and the document's own base
  // image is not part of the list.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].asset, img.asset);
  EXPECT_EQ(list[1].asset, stamp.asset);
  EXPECT_EQ(list[2].asset, mark.asset);
}

// One add_object call: the stored counter and ids before it, the id the object brings (0 for
// none), then the id it must get and the counter afterwards.
struct IdCase {
  const char* name;
  std::uint64_t next_id;
  std::vector<std::uint64_t> existing;
  std::uint64_t added;
  std::uint64_t expect_id;
  std::uint64_t expect_next;
};

TEST(DocumentIds, AddObjectAssignsIds) {
  const std::vector<IdCase> cases = {
      {"fresh id in a new document", 1, {}, 0, 1, 2},
      {"free id is kept and raises next_id", 3, {1, 2}, 7, 7, 8},
      {"free id below next_id is kept", 9, {1}, 4, 4, 9},
      {"taken id gets next_id", 3, {1, 2}, 2, 3, 4},
      {"next_id 0 continues after the largest id", 0, {4, 9}, 0, 10, 11},
      {"next_id 0 in an empty list starts at 1", 0, {}, 0, 1, 2},
      // A stored next_id that lags behind the stored ids must not hand out a used id.
      {"stale next_id is raised above stored ids", 3, {3, 5}, 0, 6, 7},
      {"largest possible id is not kept", 2, {1}, UINT64_MAX, 2, 3},
  };
  for (const IdCase& c : cases) {
    Document d;
    d.next_id = c.next_id;
    // Pushed directly, past add_object, so that next_id can disagree with the stored ids as in the
    // stale case: with 3 and 5 stored and next_id 3, the new object gets 6 and next_id becomes 7.
    for (std::uint64_t id : c.existing) d.objects.push_back(shape({0, 0, 1, 1}, id));
    EXPECT_EQ(d.add_object(shape({0, 0, 1, 1}, c.added)), c.expect_id) << c.name;
    EXPECT_EQ(d.next_id, c.expect_next) << c.name;
    EXPECT_EQ(d.objects.back().id, c.expect_id) << c.name;
  }
}

TEST(DocumentIds, RepairOnLoadAndUndoNeverReuseIds) {
  Document d;
  d.objects = {shape({}, 4), shape({}, 12)};
  d.next_id = 5;
  // One above the largest stored id, 12, since the stored counter 5 lags behind it.
  EXPECT_EQ(d.repair_next_id(), 13u);

  Document e = small_doc();
  e.push_undo("Add");
  const auto first = *e.add_object(shape({0, 0, 1, 1}));
  ASSERT_TRUE(e.undo());
  EXPECT_TRUE(e.objects.empty());
  // Undo takes the object away but does not wind next_id back. If it did, the new object would get
  // the removed one's id, and anything still holding that id would point at the wrong object.
  EXPECT_NE(e.add_object(shape({0, 0, 1, 1})), first);
}

TEST(DocumentIds, IdsNeverRepeatAtTheTopOfTheRange) {
  constexpr std::uint64_t kTop = UINT64_MAX;
  Document d;
  // Leaves exactly two fresh ids, kTop - 2 and kTop - 1. Once next_id equals kTop the fresh ids
  // are used up, because handing out kTop would make the counter wrap to 0.
  d.next_id = kTop - 2;
  EXPECT_EQ(d.add_object(shape({0, 0, 1, 1})), kTop - 2);
  EXPECT_EQ(d.add_object(shape({0, 0, 1, 1})), kTop - 1);
  EXPECT_EQ(d.next_id, kTop);
  // The second round shows that a refusal has no side effects: the list and next_id stay as they
  // were, and the next call fails in the same way.
  for (int round = 0; round < 2; ++round) {
    const auto refused = d.add_object(shape({0, 0, 1, 1}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "no object id is left in this document");
    EXPECT_EQ(d.objects.size(), 2u);
    EXPECT_EQ(d.next_id, kTop);
  }
  // An object that brings a free id of its own is still added.
  EXPECT_EQ(d.add_object(shape({0, 0, 1, 1}, 5)), 5u);

  // A stored id just below the top leaves no fresh id, whatever next_id was stored; the top id
  // itself is never handed out fresh, so it leaves the ids below it free.
  Document below;
  below.objects = {shape({}, kTop - 1)};
  EXPECT_EQ(below.repair_next_id(), kTop);
  EXPECT_FALSE(below.add_object(shape({0, 0, 1, 1})));
  EXPECT_EQ(ids_of(below), std::vector<std::uint64_t>{kTop - 1});
  Document at;
  at.objects = {shape({}, kTop)};
  // The top id is left out when the largest id is sought, so next_id stays 0 and the first add
  // starts at 1.
  EXPECT_EQ(at.repair_next_id(), 0u);
  EXPECT_EQ(at.add_object(shape({0, 0, 1, 1})), 1u);
  EXPECT_EQ(at.add_object(shape({0, 0, 1, 1})), 2u);

  // The repair only raises next_id above existing ids: 0 with no objects stays 0.
  Document empty;
  EXPECT_EQ(empty.repair_next_id(), 0u);
  Document ahead;
  ahead.objects = {shape({}, 3)};
  ahead.next_id = 30;
  EXPECT_EQ(ahead.repair_next_id(), 30u);
}

TEST(DocumentList, RemoveObjects) {
  Document d = small_doc();
  d.dirty = DirtyClean{};
  const auto a = *d.add_object(shape({0, 0, 2, 2}));
  const auto b = *d.add_object(shape({10, 10, 2, 2}));
  const auto c = *d.add_object(shape({20, 20, 2, 2}));
  const std::uint64_t rev = d.revision;

  // Unknown ids are skipped, and a call that removes nothing must not raise the revision.
  const std::vector<std::uint64_t> none = {99, 100};
  EXPECT_TRUE(d.remove_objects(none).empty());
  EXPECT_EQ(d.revision, rev);

  // The selection is out of order and names a twice. Each object is removed and returned once, in
  // list order, so a comes before c, and the revision rises once per call rather than once per
  // object.
  const std::vector<std::uint64_t> sel = {c, a, a};
  const auto removed = d.remove_objects(sel);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].id, a);
  EXPECT_EQ(removed[1].id, c);
  EXPECT_EQ(ids_of(d), std::vector<std::uint64_t>{b});
  EXPECT_EQ(d.revision, rev + 1);

  // Cleared again so that the full repaint seen next can only come from the spotlight. Both adding
  // and removing one mark the whole document, not just its rectangle.
  d.dirty = DirtyClean{};
  const auto s = *d.add_object(with_kind(SpotlightObj{}));
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
  d.dirty = DirtyClean{};
  const std::vector<std::uint64_t> spot = {s};
  d.remove_objects(spot);
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
}

// Ids to move, and the resulting ids from bottom to top.
struct StackCase {
  const char* op;
  std::vector<std::uint64_t> selected;
  std::vector<std::uint64_t> expected;
};

TEST(DocumentList, Restacking) {
  // Objects 1..n bottom to top.
  const std::vector<std::pair<std::size_t, StackCase>> cases = {
      {4, {"forward", {2, 3}, {1, 4, 2, 3}}},
      {4, {"backward", {2, 3}, {2, 3, 1, 4}}},
      {4, {"front", {2, 3}, {1, 4, 2, 3}}},
      {4, {"back", {2, 3}, {2, 3, 1, 4}}},
      {3, {"forward", {1, 3}, {2, 1, 3}}},
      {3, {"backward", {1, 3}, {1, 3, 2}}},
      {3, {"front", {3, 1}, {2, 1, 3}}},
      {3, {"back", {3, 1}, {1, 3, 2}}},
      {5, {"forward", {1, 3}, {2, 1, 4, 3, 5}}},
      {5, {"backward", {5}, {1, 2, 3, 5, 4}}},
      {2, {"forward", {}, {1, 2}}},
  };
  for (const auto& [n, c] : cases) {
    Document d;
    // Makes add_object hand out 1 to n, so the ids in the table match the starting positions.
    d.next_id = 1;
    for (std::size_t i = 0; i < n; ++i) d.add_object(shape({0, 0, 1, 1}));
    d.dirty = DirtyClean{};
    const std::uint64_t rev = d.revision;
    const std::string op = c.op;
    if (op == "forward") d.bring_forward(c.selected);
    if (op == "backward") d.send_backward(c.selected);
    if (op == "front") d.bring_to_front(c.selected);
    if (op == "back") d.send_to_back(c.selected);
    EXPECT_EQ(ids_of(d), c.expected) << op << " of " << n;
    // Stacking always repaints everything, even when nothing moved.
    EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty)) << op;
    // The revision rises by exactly one, also for the empty selection in the last case.
    EXPECT_EQ(d.revision, rev + 1) << op;
  }
}

TEST(DocumentList, MarqueeSelection) {
  Document d = small_doc();
  // The unrotated bounds grown by 1: (9, 9)-(21, 21).
  const auto a = *d.add_object(shape({10, 10, 10, 10}));
  Object locked = shape({10, 10, 10, 10});
  // This object and the hidden one below share the first object's rectangle, so only their flags
  // can keep them out of the results.
  locked.locked = true;
  d.add_object(locked);
  Object hidden = shape({10, 10, 10, 10});
  hidden.hidden = true;
  d.add_object(hidden);
  Object rotated = shape({100, 10, 10, 10});
  rotated.rotation = 0.7f;
  const auto r = *d.add_object(rotated);

  EXPECT_EQ(d.objects_in_rect({0, 0, 30, 30}), std::vector<std::uint64_t>{a});
  // The grown bounds end at x = 21, exactly where this rectangle starts. A shared edge is no
  // overlap, while starting at 20.5 overlaps by half a pixel and selects the object.
  EXPECT_TRUE(d.objects_in_rect({21, 0, 10, 30}).empty());  // touches the right edge only
  EXPECT_EQ(d.objects_in_rect({20.5f, 0, 10, 30}), std::vector<std::uint64_t>{a});
  // Read as a normalized rectangle this would span x from 5 to 30 and cover the object. A negative
  // width is not flipped, so callers have to normalize a drag to the left themselves.
  EXPECT_TRUE(d.objects_in_rect({30, 0, -25, 30}).empty());  // negative size
  EXPECT_EQ(d.objects_in_rect({0, 0, 200, 30}), (std::vector<std::uint64_t>{a, r}));
}

TEST(DocumentList, HitTestSkipsLockedObjects) {
  Document d = small_doc();
  Object below = shape({0, 0, 50, 50});
  below.kind = ShapeObj{ShapeKind::rectangle, {0, 0, 50, 50}, paint::Solid{kBlack}, {}, 0};
  const auto id = *d.add_object(below);
  // An exact copy lying on top, differing only in its lock. The hit must pass through it to the
  // object underneath.
  Object top = below;
  top.locked = true;
  d.add_object(top);
  EXPECT_EQ(d.hit_test({25, 25}, 1), id);
  EXPECT_EQ(d.hit_test({200, 200}, 1), std::nullopt);
}

TEST(DocumentList, UpdateObjectAndItsChanges) {
  Document d = small_doc();
  d.dirty = DirtyClean{};
  const auto id = *d.add_object(shape({10, 10, 10, 10}));
  const std::uint64_t rev = d.revision;
  // With an unknown id the callback has nothing to work on, the call returns false and the
  // revision stays.
  EXPECT_FALSE(d.update_object(777, [](Object& o) { o.opacity = 0; }));
  EXPECT_EQ(d.revision, rev);

  EXPECT_TRUE(d.set_locked(id, true));
  EXPECT_TRUE(d.objects[0].locked);
  EXPECT_EQ(d.revision, rev + 1);

  // The repaint covers the old and the new place.
  d.dirty = DirtyClean{};
  // The shape moves from x 10 to 20 to x 110 to 120, and a single rectangle has to span both.
  // Without the old place the shape would stay visible where it was.
  d.update_object(id, [](Object& o) { object_kind::translate(o.kind, 100, 0); });
  const PixelRect r = dirty_rect(d);
  EXPECT_LE(r.x, 10);
  EXPECT_GE(r.x + static_cast<std::int64_t>(r.w), 120);

  StepObj step;
  step.value = 3;
  const auto sid = *d.add_object(with_kind(step));
  d.set_step_value(sid, 9);
  d.set_step_value(id, 9);  // not a step: unchanged
  EXPECT_EQ(std::get<StepObj>(d.objects[1].kind).value, 9u);

  CalloutObj callout;
  const auto cid = *d.add_object(with_kind(callout));
  // The point is not the corner of the box. The box starts at its x and ends 10 above it (110 + 80
  // = 190), and the tail tip lies 30 to the left and 40 below, at (70, 240).
  d.place_callout(cid, {100, 200});
  const auto& c = std::get<CalloutObj>(d.objects[2].kind);
  EXPECT_EQ(c.rect, (Rect{100, 110, 220, 80}));
  EXPECT_EQ(c.tails, (std::vector<Point>{Point{70, 240}}));

  // Stores a rectangle with negative width and height, as a drag up and to the left gives.
  // Normalizing moves the corner, 50 - 20 = 30 and 60 - 30 = 30, and makes the size positive, so
  // the same area stays covered.
  d.update_object(cid, [](Object& o) { std::get<CalloutObj>(o.kind).rect = {50, 60, -20, -30}; });
  d.normalize_rect(cid);
  EXPECT_EQ(std::get<CalloutObj>(d.objects[2].kind).rect, (Rect{30, 30, 20, 30}));

  const auto tid = *d.add_object(with_kind(TextObj{}));
  // The box is centred vertically on the point: with height 40 it starts at 100 - 40/2 = 80, while
  // x is taken as given.
  d.place_text(tid, {10, 100}, 40);
  EXPECT_EQ(std::get<TextObj>(d.objects[3].kind).rect, (Rect{10, 80, 260, 40}));

  d.dirty = DirtyClean{};
  const auto spot = *d.add_object(with_kind(SpotlightObj{}));
  // Adding the spotlight has just marked everything, so this reset is what lets the next check see
  // the effect of the update alone.
  d.dirty = DirtyClean{};
  d.update_object(spot, [](Object& o) { o.opacity = 0.5f; });
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
}

TEST(DocumentList, CloneSharesImages) {
  Document d = small_doc();
  ImageObj io;
  io.image = ImageRef::create(RgbaImage(2, 2));
  const auto a = *d.add_object(with_kind(io));
  const auto b = *d.add_object(shape({0, 0, 1, 1}));
  const std::vector<std::uint64_t> sel = {b, a};
  // The selection names b first, but the copies come back in list order. They keep the original
  // ids, so adding them to the same document makes add_object give them new ones, and image copies
  // point to the same pixels.
  const auto copies = d.clone_objects_by_id(sel);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].id, a);
  EXPECT_EQ(copies[1].id, b);
  EXPECT_EQ(std::get<ImageObj>(copies[0].kind).image.image.get(), io.image.image.get());
}

// Objects and effects are equal when their kinds are and every field of the kind is; copies and
// assignments across kinds keep the value they were given.
TEST(DocumentList, ObjectsAndEffectsCompareByEveryField) {
  const Object a = shape({10, 10, 10, 10});
  struct Case {
    Object other;
    bool equal;
  };
  // The second shape differs from a in its height alone, by one unit, and the arrow differs in
  // kind.
  const Case cases[] = {
      {shape({10, 10, 10, 10}), true},
      {shape({10, 10, 10, 11}), false},
      {with_kind(ArrowObj{}), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(a == c.other, c.equal) << object_kind::bounds(c.other.kind).h;

  Object b = with_kind(ArrowObj{});
  b = a;
  EXPECT_EQ(b, a);
  Object moved = std::move(b);
  EXPECT_EQ(moved, a);
  // Changing the kind of the moved-to object must leave a untouched, as the last comparison needs
  // both values.
  moved.kind = ArrowObj{};
  EXPECT_TRUE(std::holds_alternative<ArrowObj>(moved.kind));
  EXPECT_NE(moved, a);

  const Effect thin = effect::Border{kBlack, 1};
  EXPECT_EQ(thin, Effect(effect::Border{kBlack, 1}));
  EXPECT_NE(thin, Effect(effect::Border{kBlack, 2}));
  EXPECT_NE(thin, Effect(effect::RoundCorners{1}));
  Effect assigned = effect::RoundCorners{1};
  assigned = thin;
  EXPECT_EQ(assigned, thin);
}

TEST(DocumentList, PrimaryColor) {
  const Color red = Color::hex(0xFF0000);
  // No stroke and no fill means there is no colour to report, rather than a default.
  EXPECT_EQ(object_kind::primary_color(ShapeObj{}), std::nullopt);
  ShapeObj filled;
  // A gradient answers with the colour of its stop. Once a stroke is set as well, the stroke wins
  // over the fill.
  filled.fill = paint::Linear{{{0, red}}, 0};
  EXPECT_EQ(object_kind::primary_color(filled), red);
  filled.stroke = Stroke{kWhite, 1, DashStyle::solid};
  EXPECT_EQ(object_kind::primary_color(filled), kWhite);
  StepObj step;
  // A gradient without stops has no colour to give, so a step falls back to black.
  step.fill = paint::Linear{};
  EXPECT_EQ(object_kind::primary_color(step), kBlack);
  CalloutObj callout;
  callout.text_style.color = red;
  EXPECT_EQ(object_kind::primary_color(callout), red);
  EXPECT_EQ(object_kind::primary_color(BlurObj{}), std::nullopt);
  EXPECT_EQ(object_kind::primary_color(MagnifyObj{}), std::nullopt);
}

TEST(DocumentUndo, HistoryLimitAndLabels) {
  Document d = small_doc();
  // One push more than the history holds. The oldest entry, "step 0", drops out, leaving "step 1"
  // to "step 200", which is 200 entries.
  for (int i = 0; i < 201; ++i) d.push_undo("step " + std::to_string(i));
  ASSERT_EQ(d.undo_steps.size(), kUndoLimit);
  EXPECT_EQ(d.undo_steps.front().label, "step 1");
  EXPECT_EQ(d.undo_steps.back().label, "step 200");

  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.redo_steps.back().label, "step 200");
  // Undo moves an entry from one list to the other, so the total stays the same.
  EXPECT_EQ(d.undo_steps.size() + d.redo_steps.size(), kUndoLimit);
  // A new edit starts another branch, so the undone steps are thrown away and redo has nothing
  // left to apply.
  d.push_undo("Rotate");
  EXPECT_TRUE(d.redo_steps.empty());
  EXPECT_FALSE(d.redo());
}

TEST(DocumentUndo, UndoRedoRestoreState) {
  Document d = small_doc();
  const std::uint64_t start = d.revision;
  EXPECT_FALSE(d.undo());
  EXPECT_EQ(d.revision, start);

  // Must come before the edits: the step stores the state as it is now, and a single undo then
  // reverts everything done after it, here the object, the colour, the effect and the base image
  // together.
  d.push_undo("Add Step");
  EXPECT_EQ(d.revision, start);  // pushing changes nothing
  d.add_object(shape({0, 0, 1, 1}));
  d.canvas_color = kWhite;
  d.effects.push_back(effect::RoundCorners{4});
  const std::string old_asset = d.base.asset;
  d.replace_base(RgbaImage(4, 4, Rgba8{1, 2, 3, 4}), {0, 0, 4, 4});
  // Copied with their ids, so the comparison after redo also proves that the object comes back
  // under its old id.
  const std::vector<Object> after = d.objects;
  const std::string new_asset = d.base.asset;

  const std::uint64_t rev = d.revision;
  d.dirty = DirtyClean{};
  ASSERT_TRUE(d.undo());
  // Undo counts as a change of its own and raises the revision instead of restoring the old
  // number; redo raises it again. A cache keyed on the revision therefore never mistakes a
  // restored state for one it has already seen.
  EXPECT_EQ(d.revision, rev + 1);
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
  EXPECT_TRUE(d.objects.empty());
  EXPECT_TRUE(d.effects.empty());
  EXPECT_EQ(d.canvas_color, kTransparent);
  EXPECT_EQ(d.base.asset, old_asset);
  EXPECT_EQ(d.base.image->pixel(0, 0), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(d.redo_steps.back().label, "Add Step");

  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.revision, rev + 2);
  EXPECT_EQ(d.objects, after);
  EXPECT_EQ(d.base.asset, new_asset);
  EXPECT_EQ(d.canvas_color, kWhite);
  EXPECT_EQ(d.undo_steps.back().label, "Add Step");
}

TEST(DocumentUndo, PopUndoAndSharedPixels) {
  Document d = small_doc();
  d.push_undo("Move");
  d.undo();
  ASSERT_EQ(d.redo_steps.size(), 1u);
  d.push_undo("Fill");
  // Drops the newest step without restoring anything, for an edit that was given up. The redo
  // entry "Move" was already lost when "Fill" was pushed, and this call does not bring it back.
  d.pop_undo();
  EXPECT_TRUE(d.undo_steps.empty());
  EXPECT_TRUE(d.redo_steps.empty());

  // Steps hold the same pixels as the document, not copies.
  d.push_undo("Edit");
  EXPECT_EQ(d.undo_steps.back().base.image.get(), d.base.image.get());
}

TEST(DocumentDirty, MarkingAndWidening) {
  {
    Document d = small_doc();  // all dirty
    const auto rev = d.revision;
    // A whole-document mark absorbs the rectangle instead of shrinking to it, but the revision
    // still rises.
    d.mark_dirty({1, 1, 1, 1});
    EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
    EXPECT_EQ(d.revision, rev + 1);
  }
  {
    Document d;
    // Rounded outwards to whole pixels: x runs from 10.2 to 15.3 and y from 10.7 to 15.8, so both
    // become 10 to 16, a size of 6. Rounding to nearest would cut off partly covered pixels at the
    // edge.
    d.mark_dirty({10.2f, 10.7f, 5.1f, 5.1f});
    EXPECT_EQ(dirty_rect(d), (PixelRect{10, 10, 6, 6}));
    EXPECT_EQ(d.revision, 1u);
    d.mark_dirty({40, 40, 0, 5});  // empty: contributes nothing
    EXPECT_EQ(dirty_rect(d), (PixelRect{10, 10, 6, 6}));
    // Marks add up to the one rectangle around them all, here 0 to 16, including the untouched
    // space between.
    d.mark_dirty({0, 0, 2, 2});
    EXPECT_EQ(dirty_rect(d), (PixelRect{0, 0, 16, 16}));
  }
  // The value grow is the number of pixels added on each side of the marked rectangle.
  struct SpotCase {
    const char* name;
    bool hidden;
    float blur;
    float hidden_blur;  // of a second, hidden spotlight; negative for none
    int grow;
  };
  // The amounts fit 3 * blur + 2: 14 for blur 4 and 2 for blur 0. At least one visible spotlight
  // is needed for any growth, so a hidden one alone adds nothing even with blur 40. Once there is
  // a visible one, the hidden one's blur counts too.
  const std::vector<SpotCase> spots = {
      {"visible spotlight of blur 4", false, 4, -1, 14},
      {"visible spotlight of blur 0", false, 0, -1, 2},
      {"hidden spotlight alone", true, 40, -1, 0},
      {"a hidden spotlight's blur still counts", false, 0, 4, 14},
      {"NaN blur is ignored", false, NAN, -1, 2},
  };
  for (const SpotCase& c : spots) {
    Document d;
    Object s;
    // Placed far from the mark, so its own rectangle cannot join the result and only the growth
    // shows.
    s.kind = SpotlightObj{{500, 500, 10, 10}, AreaShape::rectangle, kBlack, c.blur, {}};
    s.hidden = c.hidden;
    d.objects.push_back(s);
    if (c.hidden_blur >= 0) {
      s.hidden = true;
      std::get<SpotlightObj>(s.kind).blur = c.hidden_blur;
      d.objects.push_back(s);
    }
    d.mark_dirty({10.2f, 10.7f, 5.1f, 5.1f});
    const auto g = static_cast<std::uint32_t>(c.grow);
    // Each side moves out by grow, so the size rises by twice that: for 14 the result starts at -4
    // and is 6 + 28 = 34 wide.
    EXPECT_EQ(dirty_rect(d), (PixelRect{10 - c.grow, 10 - c.grow, 6 + 2 * g, 6 + 2 * g})) << c.name;
  }
}

TEST(DocumentDirty, BlurAreasAndMagnifiersThatShowTheChange) {
  const Rect mark{0, 0, 10, 10};
  // The area starts at x = 60 while the mark ends at 10. This gap of 50 pixels decides which modes
  // are reached by the change.
  auto blur_at = [](BlurMode mode, float intensity) {
    Object o;
    o.kind = BlurObj{{60, 0, 20, 10}, AreaShape::rectangle, mode, intensity, false};
    return o;
  };
  {
    // A gaussian area 50 pixels away reaches 77 pixels: its visual bounds (halo 2) join.
    Document d;
    d.objects.push_back(blur_at(blur_mode::Gaussian{}, 100));
    d.mark_dirty(mark);
    EXPECT_EQ(dirty_rect(d), (PixelRect{0, -2, 82, 14}));
  }
  {
    Document d;
    // Same place and same intensity as the gaussian area, but a pixelated one does not reach
    // across the gap, so the mark stays as it is.
    d.objects.push_back(blur_at(blur_mode::Pixelate{}, 100));
    d.mark_dirty(mark);
    EXPECT_EQ(dirty_rect(d), (PixelRect{0, 0, 10, 10}));
  }
  {
    Document d;
    // A hidden area draws nothing, so it must not widen the repaint whatever its mode or
    // intensity.
    Object hidden = blur_at(blur_mode::Frosted{}, 100);
    hidden.hidden = true;
    d.objects.push_back(hidden);
    d.mark_dirty(mark);
    EXPECT_EQ(dirty_rect(d), (PixelRect{0, 0, 10, 10}));
  }
  {
    // A magnifier shows the area of its size divided by the zoom around its centre.
    Document d;
    Object m;
    // The centre is -100 + 110 = 10 and the shown side 220 / 4 = 55, so the source area runs from
    // -17.5 to 37.5, or to 39.5 once grown by 2. A mark at 70 misses it, one at 30 hits it. The
    // hit then adds the magnifier's own bounds grown by 4, from -104 to 124.
    m.kind = MagnifyObj{{-100, -100, 220, 220}, AreaShape::ellipse, 4, {}};
    d.objects.push_back(m);
    d.mark_dirty({70, 70, 2, 2});  // shown area (-17.5, -17.5, 55, 55) grown by 2: missed
    EXPECT_EQ(dirty_rect(d), (PixelRect{70, 70, 2, 2}));
    d.dirty = DirtyClean{};
    d.mark_dirty({30, 30, 2, 2});
    EXPECT_EQ(dirty_rect(d), (PixelRect{-104, -104, 228, 228}));
  }
  {
    // A chain of areas each reaching the next is joined one link per pass, four at most.
    Document d;
    for (int k = 0; k < 6; ++k) {
      // Each area is 19 wide with a gap of 1 to the next, and its halo of 2 bridges that gap. The
      // mark touches only the first one.
      Object o;
      o.kind =
          BlurObj{{20.0f * k, 0, 19, 10}, AreaShape::rectangle, blur_mode::Pixelate{}, 50, false};
      d.objects.push_back(o);
    }
    d.mark_dirty({0, 0, 1, 1});
    // The fourth area starts at 60 and ends at 79, or 81 with its halo, so the width is 81 + 2 =
    // 83. The fifth, whose halo starts at 78, overlaps this result but is left out, because the
    // pass limit is reached.
    EXPECT_EQ(dirty_rect(d), (PixelRect{-2, -2, 83, 14}));
  }
}

}  // namespace
}  // namespace vx_core
