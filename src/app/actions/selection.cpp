/*
 * Changes what is selected in an editor tab and applies edits to it. A tab carries two independent
 * selections: `selected`, a list of object ids, and `pixel_selection`, an optional mask over the
 * base image. The editing commands return false without a mask, and otherwise push their undo step
 * before they touch the document. Deleting and blurring use the mask up, while filling leaves it
 * in place.
 */
#include "app/actions/selection.hpp"

#include <algorithm>
#include <variant>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace vantelorix::selection {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app_actions";

bool is_selected(const editor::EditorTab& tab, std::uint64_t id) {
  return std::find(tab.selected.begin(), tab.selected.end(), id) != tab.selected.end();
}

// The scalar value of one valid UTF-8 sequence.
char32_t scalar(std::string_view seq) {
  const auto lead = static_cast<unsigned char>(seq[0]);
  if (seq.size() == 1) return lead;
  // The lead byte's length marker is masked off, then each further byte adds six bits. For the
  // no-break space, C2 A0, the mask is 0x7f >> 2 = 0x1f, which leaves 2, and (2 << 6) | 0x20 gives
  // 0xA0.
  char32_t c = lead & (0x7f >> seq.size());
  for (std::size_t i = 1; i < seq.size(); ++i)
    c = (c << 6) | (static_cast<unsigned char>(seq[i]) & 0x3f);
  return c;
}

}  // namespace

std::string_view kind_name(const vx_core::Object& object) {
  return std::visit(
      [](const auto& k) -> std::string_view {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, vx_core::ArrowObj>) {
          // One object type has two names: a single head at either end is enough for "Arrow".
          const bool headless =
              k.start_head == vx_core::ArrowHead::none && k.end_head == vx_core::ArrowHead::none;
          return headless ? "Line" : "Arrow";
        } else if constexpr (std::is_same_v<K, vx_core::ShapeObj>) {
          return "Shape";
        } else if constexpr (std::is_same_v<K, vx_core::TextObj>) {
          return "Text";
        } else if constexpr (std::is_same_v<K, vx_core::CalloutObj>) {
          return "Callout";
        } else if constexpr (std::is_same_v<K, vx_core::StampObj>) {
          return "Stamp";
        } else if constexpr (std::is_same_v<K, vx_core::ImageObj>) {
          return k.role == vx_core::ImageRole::cursor ? "Cursor" : "Image";
        } else if constexpr (std::is_same_v<K, vx_core::PenObj>) {
          return "Pen";
        } else if constexpr (std::is_same_v<K, vx_core::HighlighterObj>) {
          return "Highlighter";
        } else if constexpr (std::is_same_v<K, vx_core::StepObj>) {
          return "Step";
        } else if constexpr (std::is_same_v<K, vx_core::BlurObj>) {
          return "Blur";
        } else if constexpr (std::is_same_v<K, vx_core::MagnifyObj>) {
          return "Magnify";
        } else if constexpr (std::is_same_v<K, vx_core::SpotlightObj>) {
          return "Spotlight";
        } else {
          // A kind added to the variant without a name of its own stops the build here and cannot
          // pass as "Simplify".
          static_assert(std::is_same_v<K, vx_core::SimplifyObj>);
          return "Simplify";
        }
      },
      object.kind);
}

// Walking the document and not the id list gives drawing order and drops repeated ids and ids
// whose object is gone. The pointers lead into `objects`, so they must not be used after objects
// are added or removed.
std::vector<const vx_core::Object*> selected_objects(const editor::EditorTab& tab) {
  std::vector<const vx_core::Object*> out;
  for (const vx_core::Object& o : tab.document.objects) {
    if (is_selected(tab, o.id)) out.push_back(&o);
  }
  return out;
}

void select_all(editor::EditorTab& tab, vx_core::Tool tool) {
  // With these tools only the mask changes and the selected objects stay as they were; with the
  // others it is the reverse.
  if (tool == vx_core::Tool::selection || tool == vx_core::Tool::magic_wand) {
    tab.pixel_selection =
        vx_core::Selection::all(tab.document.base.width(), tab.document.base.height());
    return;
  }
  tab.selected.clear();
  for (const vx_core::Object& o : tab.document.objects) {
    if (!o.locked) tab.selected.push_back(o.id);
  }
}

void invert(editor::EditorTab& tab) {
  // Works on a copy, or on a fresh mask of the image's size when there is none, so inverting
  // without a selection selects the whole image.
  vx_core::Selection s = tab.pixel_selection ? *tab.pixel_selection
                                             : vx_core::Selection(tab.document.base.width(),
                                                                  tab.document.base.height());
  s.invert();
  // Inverting a mask of the whole image leaves nothing. Dropping it keeps the commands that only
  // test whether a mask exists from working on no pixels.
  if (s.empty()) {
    tab.pixel_selection.reset();
  } else {
    tab.pixel_selection = std::move(s);
  }
}

void select_of_kind(editor::EditorTab& tab, std::string_view name) {
  tab.selected.clear();
  for (const vx_core::Object& o : tab.document.objects) {
    // The comparison uses the display name, so "Line" and "Arrow" select different objects
    // although both are arrows in the document.
    if (kind_name(o) == name) tab.selected.push_back(o.id);
  }
}

bool fill_selection(editor::EditorTab& tab, const vx_core::Paint& paint) {
  if (!tab.pixel_selection) return false;
  // The step has to be pushed before painting, or undo would have no state from before the fill.
  tab.document.push_undo("Fill Selection");
  const vx_core::Selection selection = *tab.pixel_selection;
  if (vx::Status filled = vx_core::imageops::fill_selection(tab.document, selection, paint);
      !filled) {
    vx::log::error(kLogTarget, "fill selection: {}", filled.error());
  }
  return true;
}

bool delete_pixels(editor::EditorTab& tab, vx_core::imageops::HoleFill fill) {
  // Taking the mask out of the tab and clearing it there is one step, so the tab has no pixel
  // selection on any path from here on.
  std::optional<vx_core::Selection> selection = std::exchange(tab.pixel_selection, std::nullopt);
  if (!selection) return false;
  tab.document.push_undo("Delete Pixels");
  vx_core::imageops::delete_pixels(tab.document, *selection, fill);
  return true;
}

bool blur_selection(editor::EditorTab& tab, vx_core::Object proto) {
  std::optional<vx_core::Selection> selection = std::exchange(tab.pixel_selection, std::nullopt);
  if (!selection) return false;
  const vx_core::SelectionBounds& b = selection->bounds();
  // The blur covers the mask's bounding rectangle, so an irregular selection also blurs the
  // unselected pixels inside its bounds.
  vx_core::object_kind::set_rect(proto.kind, {static_cast<float>(b.x), static_cast<float>(b.y),
                                              static_cast<float>(b.w), static_cast<float>(b.h)});
  proto.id = 0;
  tab.document.push_undo("Blur Selection");
  vx::Result<std::uint64_t> id = tab.document.add_object(std::move(proto));
  if (!id) {
    vx::log::error(kLogTarget, "blur selection: {}", id.error());
    // The step was pushed for an object that was never added; removing it avoids an undo that
    // changes nothing.
    tab.document.pop_undo();
    return false;
  }
  tab.selected = {*id};
  return true;
}

void set_locked(editor::EditorTab& tab, bool locked) {
  for (const std::uint64_t id : tab.selected) tab.document.set_locked(id, locked);
  // Cleared only after the loop, which reads the same list. Unlocking keeps the objects selected.
  if (locked) tab.selected.clear();
}

// The text comes back untrimmed: "  a " is returned whole once the scan meets the "a", while a
// text of blanks and line breaks gives none. An empty text gives none too.
std::optional<std::string> non_blank_text(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t n = vx::utf8::sequence_length(rest);
    // An invalid byte is not white space either.
    if (n == 0 || !vx::utf8::is_white_space(scalar(rest.substr(0, n)))) return text;
    rest.remove_prefix(n);
  }
  return std::nullopt;
}

}  // namespace vantelorix::selection
