// Selection, pixel-selection and style commands of an editor tab.

#include "app/actions/selection.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/actions/styles.hpp"
#include "core/png.hpp"
#include "support/tools.hpp"

namespace {

using namespace vx_core;
namespace selection = vantelorix::selection;
namespace styles = vantelorix::styles;
using vantelorix::editor::EditorTab;

Object of(ObjectKind kind, bool locked = false) {
  Object o;
  o.kind = std::move(kind);
  o.locked = locked;
  return o;
}

ArrowObj arrow(ArrowHead start, ArrowHead end) {
  ArrowObj a;
  a.start = {1, 1};
  a.end = {30, 30};
  a.start_head = start;
  a.end_head = end;
  return a;
}

// Ids count up from 1 in the order given, and the tests rely on that. The base is opaque, so a
// pixel with alpha 0 has been cleared by the command under test.
EditorTab tab_with(std::vector<Object> objects) {
  EditorTab tab = EditorTab::create(Document::create(RgbaImage(40, 30, {200, 10, 10, 255})));
  for (Object& o : objects) EXPECT_TRUE(tab.document.add_object(std::move(o)));
  return tab;
}

TEST(KindName, NamesEveryKind) {
  ImageObj cursor;
  cursor.role = ImageRole::cursor;
  // An arrow object is a "Line" only when neither end has a head; a circle at the start alone
  // already makes it an "Arrow". Images are told apart by their role in the same way, with a
  // cursor named separately.
  const std::pair<ObjectKind, std::string_view> cases[] = {
      {arrow(ArrowHead::none, ArrowHead::none), "Line"},
      {arrow(ArrowHead::none, ArrowHead::arrow), "Arrow"},
      {arrow(ArrowHead::circle, ArrowHead::none), "Arrow"},
      {ShapeObj{}, "Shape"},
      {TextObj{}, "Text"},
      {CalloutObj{}, "Callout"},
      {StampObj{}, "Stamp"},
      {ImageObj{}, "Image"},
      {cursor, "Cursor"},
      {PenObj{}, "Pen"},
      {HighlighterObj{}, "Highlighter"},
      {StepObj{}, "Step"},
      {BlurObj{}, "Blur"},
      {MagnifyObj{}, "Magnify"},
      {SpotlightObj{}, "Spotlight"},
      {SimplifyObj{}, "Simplify"},
  };
  for (const auto& [kind, name] : cases) EXPECT_EQ(selection::kind_name(of(kind)), name);
}

// Select Objects takes locked objects too; "Line" never takes an arrow with a head.
TEST(SelectObjects, ByKindNameInDocumentOrder) {
  // The objects become ids 1 to 4: a line, a shape, a real arrow and a locked line. "Line" must
  // therefore give 1 and 4.
  EditorTab tab = tab_with({of(arrow(ArrowHead::none, ArrowHead::none)), of(ShapeObj{}),
                            of(arrow(ArrowHead::none, ArrowHead::arrow)),
                            of(arrow(ArrowHead::none, ArrowHead::none), true)});
  // An earlier selection of another kind shows that the result replaces it instead of adding to
  // it.
  tab.selected = {2};
  selection::select_of_kind(tab, "Line");
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{1, 4}));
  // A name that matches no object empties the selection; it does not leave the old one standing.
  selection::select_of_kind(tab, "Nothing");
  EXPECT_TRUE(tab.selected.empty());
}

TEST(SelectAll, PixelToolsSelectPixelsOthersUnlockedObjects) {
  EditorTab tab = tab_with({of(ShapeObj{}), of(ShapeObj{}, true), of(TextObj{})});
  const Selection some = Selection::from_rect(40, 30, {1, 1, 3, 3});
  tab.pixel_selection = some;
  // With an object tool the locked object 2 is passed over and the pixel selection stays as it
  // was.
  selection::select_all(tab, Tool::arrow);
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(tab.pixel_selection, some);
  // The locked object is selected by hand to show that a pixel tool leaves object selection alone,
  // while the 3 by 3 pixel selection grows to the full 40 by 30.
  tab.selected = {2};
  selection::select_all(tab, Tool::magic_wand);
  EXPECT_EQ(tab.pixel_selection->bounds(), (SelectionBounds{0, 0, 40, 30}));
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{2}));
}

TEST(InvertSelection, NothingBecomesAllAndAllBecomesNothing) {
  EditorTab tab = tab_with({});
  // No pixel selection counts as an empty one, so its inverse is the whole image.
  selection::invert(tab);
  ASSERT_TRUE(tab.pixel_selection);
  EXPECT_EQ(tab.pixel_selection->bounds(), (SelectionBounds{0, 0, 40, 30}));
  // Inverting a full selection resets the optional. Code that tests for a pixel selection can then
  // treat "none" as one single state, without an empty selection beside it.
  selection::invert(tab);
  EXPECT_FALSE(tab.pixel_selection);
  // The top 10 of 30 rows are selected, so the inverse starts at y = 10 and is 20 rows high.
  tab.pixel_selection = Selection::from_rect(40, 30, {0, 0, 40, 10});
  selection::invert(tab);
  EXPECT_EQ(tab.pixel_selection->bounds(), (SelectionBounds{0, 10, 40, 20}));
  // Changing the pixel selection is not an undoable step.
  EXPECT_TRUE(tab.document.undo_steps.empty());
}

TEST(PixelSelection, FillDeleteAndBlurNeedOne) {
  EditorTab tab = tab_with({});
  // Without a pixel selection all three commands return false and leave the undo list empty.
  EXPECT_FALSE(selection::fill_selection(tab, paint::Solid{Color::rgb(0, 0, 255)}));
  EXPECT_FALSE(selection::delete_pixels(tab, imageops::HoleFill::transparent));
  EXPECT_FALSE(selection::blur_selection(tab, *object_kind::default_for_tool(Tool::blur)));
  EXPECT_TRUE(tab.document.undo_steps.empty());

  tab.pixel_selection = Selection::from_rect(40, 30, {2, 2, 4, 4});
  EXPECT_TRUE(selection::fill_selection(tab, paint::Solid{Color::rgb(0, 0, 255)}));
  EXPECT_EQ(tab.document.undo_steps.back().label, "Fill Selection");
  EXPECT_EQ(tab.document.base.image->pixel(3, 3), (Rgba8{0, 0, 255, 255}));
  // Filling keeps the selection, so the deletion below works on the same pixels; deleting then
  // drops it.
  EXPECT_TRUE(tab.pixel_selection);

  EXPECT_TRUE(selection::delete_pixels(tab, imageops::HoleFill::transparent));
  EXPECT_EQ(tab.document.undo_steps.back().label, "Delete Pixels");
  // The selection covers x and y from 2 to 5, so (3, 3) is cleared and (10, 10) keeps its full
  // alpha.
  EXPECT_EQ(tab.document.base.image->pixel(3, 3).a, 0);
  EXPECT_EQ(tab.document.base.image->pixel(10, 10).a, 255);
  EXPECT_FALSE(tab.pixel_selection);
}

TEST(PixelSelection, BlurCoversTheBoundsAndUndoRemovesIt) {
  EditorTab tab = tab_with({of(ShapeObj{})});
  tab.pixel_selection = Selection::from_rect(40, 30, {5, 6, 10, 20});
  // Blurring adds an object over the selection's bounds and selects it, in place of changing the
  // base pixels. It uses up the pixel selection.
  ASSERT_TRUE(selection::blur_selection(tab, *object_kind::default_for_tool(Tool::blur)));
  ASSERT_EQ(tab.selected.size(), 1u);
  const Object* blur = tab.document.find_object(tab.selected[0]);
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(std::get<BlurObj>(blur->kind).rect, (Rect{5, 6, 10, 20}));
  EXPECT_FALSE(tab.pixel_selection);
  EXPECT_EQ(tab.document.undo_steps.back().label, "Blur Selection");
  // Undo takes the blur object away, so its id must leave the selection too, or the selection
  // would name an object that no longer exists.
  tab.undo();
  EXPECT_EQ(tab.document.objects.size(), 1u);
  EXPECT_TRUE(tab.selected.empty());
}

TEST(Lock, LockingDeselectsUnlockingKeeps) {
  EditorTab tab = tab_with({of(ShapeObj{}), of(ShapeObj{}), of(ShapeObj{})});
  tab.selected = {1, 3};
  // Only the selected objects 1 and 3 are locked, and the selection is then emptied.
  selection::set_locked(tab, true);
  EXPECT_TRUE(tab.document.find_object(1)->locked);
  EXPECT_FALSE(tab.document.find_object(2)->locked);
  EXPECT_TRUE(tab.document.find_object(3)->locked);
  EXPECT_TRUE(tab.selected.empty());
  // Locking has just emptied the selection, so the locked object is put back by hand before it is
  // unlocked.
  tab.selected = {1};
  selection::set_locked(tab, false);
  EXPECT_FALSE(tab.document.find_object(1)->locked);
  EXPECT_EQ(tab.selected, (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(tab.document.undo_steps.empty());
}

TEST(NonBlankText, WhiteSpaceOfAnyKindIsNoText) {
  // Besides ASCII white space, the no-break space and the ideographic space count as blank. A lone
  // 0xff byte is not valid UTF-8, yet it is kept as text.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},       {"", false},   {" \t\n", false},
      {"\u00a0\u3000 ", false},    {" a ", true}, {"\u3000x", true},
      {std::string("\xff"), true},
  };
  for (const auto& [text, kept] : cases) {
    // Kept text comes back untouched: " a " keeps its outer spaces, since blankness is only tested
    // and nothing is trimmed.
    const std::optional<std::string> got = selection::non_blank_text(text);
    EXPECT_EQ(got, kept ? text : std::nullopt) << text.value_or("<none>");
  }
}

TEST(Styles, QuickStylesAndFavoritesAreNumbered) {
  vantelorix::settings::Settings s;
  // The number is the length of the list after adding, so two existing arrow styles give "Custom
  // 3". Quick styles count per tool, which is why the pen starts at 1, while favorites share one
  // list across tools and the arrow gets "Favorite 2".
  s.quick_styles[Tool::arrow] = {{"a", {}}, {"b", {}}};
  Object proto = *object_kind::default_for_tool(Tool::arrow);
  EXPECT_EQ(styles::add_to_quick_styles(s, Tool::arrow, proto), "Custom 3");
  EXPECT_EQ(s.quick_styles[Tool::arrow].back().proto, proto);
  EXPECT_EQ(styles::add_to_quick_styles(s, Tool::pen, proto), "Custom 1");
  EXPECT_EQ(styles::add_to_favorites(s, Tool::pen, proto), "Favorite 1");
  EXPECT_EQ(styles::add_to_favorites(s, Tool::arrow, proto), "Favorite 2");
  EXPECT_EQ(s.favorites.back().tool, Tool::arrow);
  EXPECT_EQ(s.favorites.back().style.name, "Favorite 2");
}

TEST(Styles, ImportStampReadsSvgTextOrDecodesAnImage) {
  vx_test::ScratchDir dir;
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  // The upper-case extension checks that letter case does not matter. Each temporary stream closes
  // at the end of its statement, so the files are complete before they are read.
  std::ofstream(dir / "logo.SVG") << svg;
  // These two leading bytes are not valid UTF-8, so the file is refused as SVG text despite its
  // extension.
  std::ofstream(dir / "bad.svg") << "\xff\xfe<svg/>";
  std::ofstream(dir / "broken.png") << "not a png";
  ASSERT_TRUE(png::write_file(dir / "pic.png", RgbaImage(3, 2, {1, 2, 3, 255})));

  const auto logo = styles::stamp_source_from_file(dir / "logo.SVG");
  ASSERT_TRUE(logo);
  EXPECT_EQ(std::get<stamp_source::Svg>(*logo).svg, svg);
  EXPECT_FALSE(styles::stamp_source_from_file(dir / "bad.svg"));
  // A file that cannot be decoded and one that does not exist both give an empty result.
  EXPECT_FALSE(styles::stamp_source_from_file(dir / "broken.png"));
  EXPECT_FALSE(styles::stamp_source_from_file(dir / "missing.png"));
  const auto pic = styles::stamp_source_from_file(dir / "pic.png");
  ASSERT_TRUE(pic);
  EXPECT_EQ(std::get<stamp_source::Image>(*pic).image.width(), 3u);

  vantelorix::settings::Settings s;
  s.set_current_style(Tool::stamp, *object_kind::default_for_tool(Tool::stamp));
  const Rect before = std::get<StampObj>(s.current_style(Tool::stamp)->kind).rect;
  // Only the source of the current stamp style is replaced; the rectangle read before the call has
  // to survive it.
  styles::set_stamp_source(s, *logo);
  const StampObj after = std::get<StampObj>(s.current_style(Tool::stamp)->kind);
  EXPECT_EQ(after.source, *logo);
  EXPECT_EQ(after.rect, before);
}

}  // namespace
