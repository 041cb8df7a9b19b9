// A style change reaching the tool's current style and the selection with one undo step per
// gesture, the store of named GUI textures, and the cache of style previews keyed by the
// serialised style and the width.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/actions/style_apply.hpp"
#include "app/editor/tab.hpp"
#include "app/named_textures.hpp"
#include "app/panels/style_preview.hpp"
#include "settings/settings.hpp"

namespace {

using vantelorix::editor::EditorTab;
using vx_core::Object;
using vx_core::Tool;
namespace panels = vantelorix::panels;

// The lookup is dereferenced without a check, so it must be called with tools that have a default
// object.
Object of_tool(Tool tool) {
  return *vx_core::object_kind::default_for_tool(tool);
}

// Builds a 200 × 100 document holding the objects in the given order and selects them in that same
// order, so `selected[0]` is the id of `objects[0]`. Tests rely on this when they treat the first
// object as the prototype.
EditorTab tab_with(std::vector<Object> objects) {
  EditorTab tab =
      EditorTab::create(vx_core::Document::create(vx_core::RgbaImage(200, 100, {9, 9, 9, 255})));
  for (Object& o : objects) EXPECT_TRUE(tab.document.add_object(std::move(o)));
  // Ids are read from the document, not from the parameter, because the loop before has moved
  // those objects away.
  for (const Object& o : tab.document.objects) tab.selected.push_back(o.id);
  // Adding objects is itself a change to the document. Resetting the mark here means that whatever
  // a test later finds in `dirty` was put there by the style change.
  tab.document.dirty = vx_core::DirtyClean{};
  return tab;
}

// Each comparison adds 0 or 1, so the sum is the number of steps with exactly this label; steps
// with other labels do not count.
std::size_t undo_count(const vx_core::Document& doc, const std::string& label) {
  std::size_t n = 0;
  for (const vx_core::HistoryEntry& e : doc.undo_steps) n += e.label == label;
  return n;
}

TEST(StyleApply, FirstSelectedBecomesThePrototypeOthersOfItsKindTakeItsStyle) {
  Object text = of_tool(Tool::text);
  std::get<vx_core::TextObj>(text.kind).rect = {10, 10, 40, 20};
  Object other = text;
  std::get<vx_core::TextObj>(other.kind).rect = {100, 60, 40, 20};
  std::get<vx_core::TextObj>(other.kind).text = "kept";
  Object arrow = of_tool(Tool::arrow);
  EditorTab tab = tab_with({text, other, arrow});
  // A copy, not a reference: the vector's elements are changed in place later, and the comparison
  // needs the earlier state.
  const Object arrow_before = tab.document.objects[2];
  auto settings = vantelorix::settings::Settings::defaults();

  Object proto = tab.document.objects[0];
  // The prototype gets three changes of different sorts: a style colour, the text content and the
  // opacity. The first object should take all three, while the second text takes colour and
  // opacity but keeps its own words.
  auto& t = std::get<vx_core::TextObj>(proto.kind);
  t.style.color = vx_core::Color::hex(0x00FF00);
  t.text = "changed";
  proto.opacity = 0.5f;
  // The flag is the memory of the gesture. The first of the three calls finds it false, records
  // the undo step and sets it; the next two find it true and add no step.
  bool open = false;
  for (int frame = 0; frame < 3; ++frame)
    panels::apply_style_change(open, &tab, settings, Tool::text, true, proto);
  EXPECT_TRUE(open);
  EXPECT_EQ(undo_count(tab.document, "Change Properties"), 1u) << "one step while open";

  const auto& objects = tab.document.objects;
  EXPECT_EQ(objects[0].id, tab.selected[0]);
  EXPECT_EQ(std::get<vx_core::TextObj>(objects[0].kind).text, "changed");
  const auto& second = std::get<vx_core::TextObj>(objects[1].kind);
  EXPECT_EQ(second.text, "kept") << "only the style is copied";
  EXPECT_EQ(second.style.color, vx_core::Color::hex(0x00FF00));
  EXPECT_EQ(objects[1].opacity, 0.5f);
  EXPECT_EQ(objects[2], arrow_before) << "another kind keeps its style";
  EXPECT_EQ(std::get<vx_core::TextObj>(settings.current_style(Tool::text)->kind).style.color,
            vx_core::Color::hex(0x00FF00));
  // The mark has to be a rectangle: neither clean, since two texts changed, nor everything, since
  // a text needs no full redraw.
  const auto* dirty = std::get_if<vx_core::PixelRect>(&tab.document.dirty);
  ASSERT_NE(dirty, nullptr);
  EXPECT_LE(dirty->x, 10);
  // The first text begins at x = 10 and the second ends at 100 + 40 = 140, so one rectangle has to
  // span both. The bounds are inequalities, so a larger area also passes. The cast makes the sum
  // 64 bits wide.
  EXPECT_GE(dirty->x + static_cast<std::int64_t>(dirty->w), 140) << "both texts are redrawn";

  // Clearing the flag stands for the end of the gesture. The same prototype then records another
  // step, although it brings no new value.
  open = false;
  panels::apply_style_change(open, &tab, settings, Tool::text, true, proto);
  EXPECT_EQ(undo_count(tab.document, "Change Properties"), 2u) << "a new gesture, a new step";
}

TEST(StyleApply, AnImageChangesNoToolStyleAndASpotlightRedrawsAll) {
  Object image;
  // Images come from no tool default here, so the object is put together by hand: a 2 × 2 picture
  // shown in a 4 × 4 rectangle.
  vx_core::ImageObj record;
  record.rect = {1, 1, 4, 4};
  record.image = vx_core::ImageRef::create(vx_core::RgbaImage(2, 2, {1, 1, 1, 255}));
  image.kind = record;
  EditorTab tab = tab_with({image});
  auto settings = vantelorix::settings::Settings::defaults();
  // Copied whole, so the later comparison would notice a change to the style of any tool, not just
  // the pointer's.
  const auto styles_before = settings.current_styles;
  Object proto = tab.document.objects[0];
  proto.opacity = 0.25f;
  bool open = false;
  panels::apply_style_change(open, &tab, settings, Tool::pointer, true, proto);
  EXPECT_EQ(undo_count(tab.document, "Change Properties"), 1u);
  EXPECT_EQ(tab.document.objects[0].opacity, 0.25f);
  EXPECT_EQ(settings.current_styles, styles_before);

  EditorTab lit = tab_with({of_tool(Tool::spotlight)});
  // Read after the helper has added the object, so the increase checked below belongs to the style
  // change alone.
  const std::uint64_t revision = lit.document.revision;
  // The prototype is the spotlight as it stands. The full redraw and the higher revision are thus
  // expected even when no property differs.
  proto = lit.document.objects[0];
  open = false;
  panels::apply_style_change(open, &lit, settings, Tool::spotlight, true, proto);
  EXPECT_TRUE(std::holds_alternative<vx_core::DirtyAll>(lit.document.dirty));
  EXPECT_GT(lit.document.revision, revision);

  // Without a subject only the tool's style changes.
  EditorTab untouched = tab_with({of_tool(Tool::pen)});
  Object pen = of_tool(Tool::pen);
  std::get<vx_core::PenObj>(pen.kind).stroke.width = 17;
  open = false;
  // The pen in the tab is selected, but the `false` argument says there is no subject. That
  // argument decides: the document gets no undo step and the gesture flag stays false, while the
  // width of 17 still reaches the pen's current style.
  panels::apply_style_change(open, &untouched, settings, Tool::pen, false, pen);
  EXPECT_FALSE(open);
  EXPECT_TRUE(untouched.document.undo_steps.empty());
  EXPECT_EQ(std::get<vx_core::PenObj>(settings.current_style(Tool::pen)->kind).stroke.width, 17);
}

// Counts the textures alive; each has an id of its own, and an upload fails while `fail` is set.
class CountingTextures final : public vantelorix::services::Textures {
 public:
  // Counts itself in and out through a reference to the service's counter, so the service must
  // outlive its textures. The tests declare the service before the store or cache, which makes it
  // the last to be destroyed.
  class Tex final : public vantelorix::services::Texture {
   public:
    Tex(int& live, std::intptr_t id) : live_(live), id_(id) { ++live_; }
    ~Tex() override { --live_; }
    ImTextureID id() const override { return reinterpret_cast<ImTextureID>(id_); }

   private:
    int& live_;
    std::intptr_t id_;
  };
  vx::Result<std::unique_ptr<vantelorix::services::Texture>> upload(
      const vx_core::RgbaImage& image) override {
    // Checked before any counter moves, so a failed upload leaves `uploads`, `sizes` and `live`
    // untouched and takes no id.
    if (fail) return vx::fail("no GL context");
    ++uploads;
    sizes.push_back({image.width(), image.height()});
    // The count has just been raised, so ids start at 1 and follow the order of uploads. A
    // released texture's id is not given out again, which lets a test tell a new texture from an
    // old one.
    return std::make_unique<Tex>(live, uploads);
  }
  // The tests here have no use for tiles; a call would end the whole test program at once.
  vantelorix::tiles::TextureStore& tile_store() override { std::abort(); }
  int uploads = 0;
  int live = 0;
  bool fail = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
};

// Makes the same conversion as `Tex::id`, so the result equals the id of the n-th successful
// upload.
ImTextureID id_of(int n) {
  return reinterpret_cast<ImTextureID>(std::intptr_t{n});
}

// An upload under a name replaces that name's texture; what leaves the store lives on through
// the frame that may still draw it; a failed upload leaves the store as it was.
TEST(NamedTextures, UploadFindReplaceAndRelease) {
  CountingTextures service;
  vantelorix::services::NamedTextures store;
  ASSERT_TRUE(store.upload(service, "a", vx_core::RgbaImage(2, 1), 1));
  std::optional<vantelorix::ui::Texture> a = store.find("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, id_of(1));
  EXPECT_EQ(a->size.x, 2);
  EXPECT_EQ(a->size.y, 1);
  EXPECT_FALSE(store.find("b"));

  const vx::Result<vantelorix::ui::Texture> again =
      store.upload(service, "a", vx_core::RgbaImage(3, 4), 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, id_of(2));
  a = store.find("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, id_of(2)) << "the name now means the new texture";
  EXPECT_EQ(a->size.y, 4);
  // The size counts names. The replaced texture is still alive but no longer has one.
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(service.live, 2) << "the replaced one may still be drawn in this frame";
  // The replacement happened in frame 1, so collecting in frame 2 may free it.
  store.collect(2);
  EXPECT_EQ(service.live, 1);

  // This is the third upload and gets id 3. Two textures now live, the second "a" and "b", and
  // releasing "a" in the same frame hides its name without lowering that count. Releasing an
  // unknown name does nothing.
  ASSERT_TRUE(store.upload(service, "b", vx_core::RgbaImage(1, 1), 2));
  store.release("a", 2);
  store.release("missing", 2);
  EXPECT_FALSE(store.find("a"));
  EXPECT_TRUE(store.find("b"));
  EXPECT_EQ(service.live, 2);
  store.collect(3);
  EXPECT_EQ(service.live, 1);

  service.fail = true;
  const vx::Result<vantelorix::ui::Texture> failed =
      store.upload(service, "b", vx_core::RgbaImage(1, 1), 3);
  ASSERT_FALSE(failed);
  // The store adds the texture's name to the service's error, so the text is searched for and not
  // compared whole.
  EXPECT_NE(failed.error().display().find("uploading the texture \"b\""), std::string::npos)
      << failed.error().display();
  ASSERT_TRUE(store.find("b"));
  EXPECT_EQ(store.find("b")->id, id_of(3)) << "a failed upload keeps the old texture";

  // Clearing drops the names at once, but "b" stays alive until the collection in the next frame.
  store.clear(3);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(service.live, 1);
  store.collect(4);
  EXPECT_EQ(service.live, 0);
}

TEST(StylePreview, KeyedByStyleAndWidthAndEmptiedPastTheLimit) {
  Object rect = of_tool(Tool::shape);
  EXPECT_EQ(panels::style_preview_key(rect, 40), panels::style_preview_key(rect, 40));
  EXPECT_NE(panels::style_preview_key(rect, 40), panels::style_preview_key(rect, 60));
  Object wider = rect;
  std::get<vx_core::ShapeObj>(wider.kind).stroke->width += 1;
  EXPECT_NE(panels::style_preview_key(rect, 40), panels::style_preview_key(wider, 40));
  EXPECT_EQ(panels::style_preview_name(42), "qs-42");
  // This is the largest unsigned 64-bit value: a name built through a signed or narrower type
  // would come out different.
  EXPECT_EQ(panels::style_preview_name(18446744073709551615u), "qs-18446744073709551615");

  CountingTextures textures;
  panels::StylePreviews cache;
  const std::optional<vantelorix::ui::Texture> first =
      panels::style_preview_texture(textures, cache, rect, 56, 1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(panels::style_preview_texture(textures, cache, rect, 56, 1));
  EXPECT_EQ(textures.uploads, 1) << "the second call is served from the cache";
  EXPECT_EQ(textures.sizes[0], (std::pair<std::uint32_t, std::uint32_t>{56, 40}));
  const std::string name = panels::style_preview_name(panels::style_preview_key(rect, 56));
  ASSERT_TRUE(cache.textures.find(name)) << "the preview is stored under its qs- name";
  EXPECT_EQ(cache.textures.find(name)->id, first->id);
  ASSERT_TRUE(panels::style_preview_texture(textures, cache, rect, 60, 1));
  EXPECT_EQ(textures.uploads, 2);

  // 399 more widths fill the cache to 401; a cache emptied too early never gets there.
  for (std::uint32_t w = 1; w <= 399; ++w)
    panels::style_preview_texture(textures, cache, rect, 100 + w, 2);
  // The widths are 56, 60 and 101 to 499. None repeats, so that is 2 + 399 = 401 separate keys.
  ASSERT_EQ(cache.size(), 401u);
  panels::style_preview_texture(textures, cache, rect, 999, 2);
  ASSERT_EQ(cache.size(), 1u) << "the 402nd picture empties the cache";
  EXPECT_TRUE(
      cache.textures.find(panels::style_preview_name(panels::style_preview_key(rect, 999))));
  EXPECT_EQ(textures.live, 402) << "the emptied pictures may still be drawn in this frame";
  // The style and width are already cached, so nothing is uploaded. The call still passes a later
  // frame number, and that alone releases the 401 retired pictures.
  panels::style_preview_texture(textures, cache, rect, 999, 3);
  EXPECT_EQ(textures.live, 1) << "and are released on a later frame";
  EXPECT_EQ(textures.uploads, 402);

  // A preview that cannot be uploaded is not tried again on every frame.
  textures.fail = true;
  EXPECT_FALSE(panels::style_preview_texture(textures, cache, rect, 7, 4));
  // Uploads work again from here, so an empty result in frame 5 can only come from the remembered
  // failure. A retry would return a texture and bring the count to 403.
  textures.fail = false;
  EXPECT_FALSE(panels::style_preview_texture(textures, cache, rect, 7, 5));
  EXPECT_EQ(textures.uploads, 402);
}

TEST(StylePreview, SamplesFillTheTile) {
  Object callout = of_tool(Tool::callout);
  // Without tails of its own the callout shows that the sample supplies one. Its tip at (0, 85)
  // lies left of and below the rectangle, which covers x 20 to 140 and y 0 to 60.
  std::get<vx_core::CalloutObj>(callout.kind).tails.clear();
  const Object callout_sample = panels::preview_sample(callout);
  const auto& c = std::get<vx_core::CalloutObj>(callout_sample.kind);
  EXPECT_EQ(c.text, "Abc");
  EXPECT_EQ(c.rect, (vx_core::Rect{20, 0, 120, 60}));
  ASSERT_EQ(c.tails.size(), 1u);
  EXPECT_EQ(c.tails[0], (vx_core::Point{0, 85}));

  Object text = of_tool(Tool::text);
  auto& t = std::get<vx_core::TextObj>(text.kind);
  // Padding and font size are fixed here so that the expected rectangle does not hang on the
  // tool's defaults.
  t.padding = 5;
  t.style.font.size = 10;
  EXPECT_EQ(std::get<vx_core::TextObj>(panels::preview_sample(text).kind).rect,
            (vx_core::Rect{0, 0, 90, 24}));

  // The sample is kept in a variable because `pen` refers into it; a reference into the returned
  // temporary would dangle.
  const Object pen_sample = panels::preview_sample(of_tool(Tool::pen));
  const auto& pen = std::get<vx_core::PenObj>(pen_sample.kind);
  ASSERT_EQ(pen.points.size(), 20u);
  // The last of 20 points has index 19, and 114 / 19 gives 6 units per step. The second point's
  // height is 14 · sin(0.6), about 7.9, compared with a tolerance because both sides are rounded.
  EXPECT_EQ(pen.points[19].x, 114.0f);
  EXPECT_NEAR(pen.points[1].y, 14 * std::sin(0.6f), 1e-5);
}

}  // namespace
