/*
 * Copies selected objects out of an editor tab and puts objects, images or text into one. A copy
 * yields both the objects at their document positions and a flat picture of them, and route()
 * later decides from the clipboard's content which form a paste uses. Each paste and the duplicate
 * command push one undo step, then hand their prepared objects to a shared helper that adds them
 * and makes them the selection. An optional anchor centres what is pasted.
 */
#include "app/actions/object_clipboard.hpp"

#include <algorithm>
#include <utility>

#include "app/actions/selection.hpp"
#include "app/editor/text_edit.hpp"
#include "base/log.hpp"
#include "base/num.hpp"
#include "base/siphash.hpp"
#include "core/geom.hpp"
#include "core/render/render.hpp"

namespace vantelorix::object_clipboard {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app_actions";
constexpr float kPasteOffset = 16.0f;
// The offsets are half the size, so the anchor is the box's centre: an anchor at (400, 300) gives
// a box from (250, 280) to (550, 320).
constexpr vx_core::Rect kTextBox{-150.0f, -20.0f, 300.0f, 40.0f};  // around the anchor

bool is_zero(const vx_core::Rect& r) {
  return r.x == 0.0f && r.y == 0.0f && r.w == 0.0f && r.h == 0.0f;
}

// Joins the rectangles; an all-zero one is replaced by the next.
vx_core::Rect join_all(std::span<const vx_core::Rect> rects) {
  // The all-zero start stands for nothing joined yet, which keeps the origin from counting as a
  // rectangle of its own. No rectangles give the all-zero rectangle.
  vx_core::Rect out{};
  for (const vx_core::Rect& r : rects) out = is_zero(out) ? r : vx_core::geom::join(out, r);
  return out;
}

vx_core::Point image_centre(const vx_core::Document& doc) {
  return {static_cast<float>(doc.base.width()) / 2.0f,
          static_cast<float>(doc.base.height()) / 2.0f};
}

// Adds the objects under an undo step already pushed and selects them; an id space that runs
// out keeps those added so far.
void add_and_select(editor::EditorTab& tab, std::vector<vx_core::Object> objects) {
  std::vector<std::uint64_t> ids;
  for (vx_core::Object& o : objects) {
    // The object still carries the id of the one it was copied from; the id that add_object
    // returns is the one selected.
    o.id = 0;
    vx::Result<std::uint64_t> id = tab.document.add_object(std::move(o));
    if (!id) {
      vx::log::error(kLogTarget, "paste: {}", id.error());
      break;
    }
    ids.push_back(*id);
  }
  // Replaces the old selection even after a failure, so it is empty if the first object could not
  // be added.
  tab.selected = std::move(ids);
}

}  // namespace

// The size is hashed ahead of the pixels because equal bytes can have different shapes: 2x8 and
// 4x4 images both hold 64 bytes.
std::uint64_t clipboard_fingerprint(const vx_core::RgbaImage& image) {
  vx::SipHasher h = vx::siphash13(0, 0);
  h.write_u32_le(image.width());
  h.write_u32_le(image.height());
  h.write(image.bytes());
  return h.finish();
}

// An empty selection gives an empty optional rather than an error. The tab is only read.
vx::Result<std::optional<Copied>> copy_selected(const editor::EditorTab& tab) {
  Copied copied;
  std::vector<vx_core::Rect> bounds;
  for (const vx_core::Object* o : selection::selected_objects(tab)) {
    copied.objects.push_back(*o);
    bounds.push_back(o->visual_bounds());
  }
  if (copied.objects.empty()) return std::optional<Copied>();
  // Visual bounds set the picture's area, whereas pasting centres on the plain bounds. The area is
  // multiplied in 64 bits, since 70000 x 70000 would wrap in 32 bits and could slip under the
  // limit.
  const vx_core::PixelRect area = vx_core::geom::to_pixel_rect(join_all(bounds));
  // Objects spread far beyond the image would ask for a picture no machine can hold.
  if (std::uint64_t{area.w} * area.h > vx_core::kMaxImagePixels)
    return vx::fail("objects spanning {}x{} pixels are too large to copy", area.w, area.h);
  // An area without width or height still gets a picture at least one pixel a side.
  vx_core::Document picture =
      vx_core::Document::create(vx_core::RgbaImage(std::max(area.w, 1u), std::max(area.h, 1u)));
  picture.canvas_color = vx_core::Color::rgba(0, 0, 0, 0);
  // Taken by value, so only the picture's copy is shifted: with the area at x = 100, an object at
  // 130 is drawn at 30, while copied.objects keeps 130 for pasting.
  for (vx_core::Object o : copied.objects) {
    vx_core::object_kind::translate(o.kind, -static_cast<float>(area.x),
                                    -static_cast<float>(area.y));
    VX_TRY(picture.add_object(std::move(o)));
  }
  copied.picture = VX_TRY(vx_core::render::render_flat(picture));
  return std::optional<Copied>(std::move(copied));
}

// Objects win while the clipboard still holds our own image, or holds neither image nor text.
// Otherwise foreign content goes first, an image before text.
PasteRoute route(const ClipboardState& clipboard, bool have_objects) {
  if (have_objects && (clipboard.own_image || (!clipboard.image && !clipboard.text)))
    return PasteRoute::objects;
  if (clipboard.image) return PasteRoute::image;
  if (clipboard.text) return PasteRoute::text;
  return PasteRoute::nothing;
}

bool paste_objects(editor::EditorTab& tab, std::span<const vx_core::Object> objects,
                   std::optional<vx_core::Point> anchor) {
  if (objects.empty()) return false;
  tab.document.push_undo("Paste");
  std::vector<vx_core::Rect> bounds;
  for (const vx_core::Object& o : objects) bounds.push_back(vx_core::object_kind::bounds(o.kind));
  const vx_core::Rect group = join_all(bounds);
  vx_core::Point offset{kPasteOffset, kPasteOffset};
  if (anchor) {
    // Moves the group's centre onto the anchor, keeping the objects' relative places: a group at x
    // = 10, 100 wide, has its centre at 60, so an anchor at 200 shifts it by 140.
    offset = {anchor->x - (group.x + group.w / 2.0f), anchor->y - (group.y + group.h / 2.0f)};
  }
  std::vector<vx_core::Object> moved(objects.begin(), objects.end());
  for (vx_core::Object& o : moved) vx_core::object_kind::translate(o.kind, offset.x, offset.y);
  add_and_select(tab, std::move(moved));
  return true;
}

bool paste_image(editor::EditorTab& tab, vx_core::RgbaImage image,
                 std::optional<vx_core::Point> anchor) {
  tab.document.push_undo("Paste Image");
  const vx_core::Point centre = anchor.value_or(image_centre(tab.document));
  // The size is read before the image is moved into the object below.
  const auto w = static_cast<float>(image.width());
  const auto h = static_cast<float>(image.height());
  vx_core::ImageObj obj;
  obj.rect = {centre.x - w / 2.0f, centre.y - h / 2.0f, w, h};
  obj.image = vx_core::ImageRef::create(std::move(image));
  obj.role = vx_core::ImageRole::pasted;
  vx_core::Object o;
  o.kind = std::move(obj);
  add_and_select(tab, {std::move(o)});
  return true;
}

// The prototype supplies everything but the text and the rectangle. One that is not a text object
// is refused before the undo step is pushed, so the document stays unchanged.
bool paste_text(editor::EditorTab& tab, vx_core::Object proto, std::string text,
                std::optional<vx_core::Point> anchor) {
  auto* box = std::get_if<vx_core::TextObj>(&proto.kind);
  if (box == nullptr) return false;
  const vx_core::Point centre = anchor.value_or(image_centre(tab.document));
  box->text = std::move(text);
  box->rect = {centre.x + kTextBox.x, centre.y + kTextBox.y, kTextBox.w, kTextBox.h};
  tab.document.push_undo("Paste Text");
  add_and_select(tab, {std::move(proto)});
  // An edit still open on another text keeps what was typed in its own object.
  canvas::apply_edit_text(tab.document, tab.text_edit);
  return true;
}

bool duplicate_selected(editor::EditorTab& tab) {
  if (tab.selected.empty()) return false;
  tab.document.push_undo("Duplicate");
  // Every copy is made before the first is added, so no pointer from selected_objects is read
  // after the document changes.
  std::vector<vx_core::Object> copies;
  for (const vx_core::Object* o : selection::selected_objects(tab)) {
    copies.push_back(*o);
    vx_core::object_kind::translate(copies.back().kind, kPasteOffset, kPasteOffset);
  }
  add_and_select(tab, std::move(copies));
  return true;
}

// A pointer outside the image counts as no anchor, so objects are pasted at the fixed offset, and
// images and text at the image's centre.
std::optional<vx_core::Point> anchor_within(std::optional<vx_core::Point> hover,
                                            const vx_core::Document& doc) {
  if (!hover) return std::nullopt;
  const auto w = static_cast<float>(doc.base.width());
  const auto h = static_cast<float>(doc.base.height());
  // The far edges count as inside, and a NaN coordinate fails the comparisons and gives none.
  if (hover->x >= 0.0f && hover->x <= w && hover->y >= 0.0f && hover->y <= h) return hover;
  return std::nullopt;
}

}  // namespace vantelorix::object_clipboard
