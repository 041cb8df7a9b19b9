/*
 * Draws one editor tab's canvas anew in each frame and turns pointer input into view changes,
 * edits and picks. show runs the whole sequence: it settles zoom and pan first, derives one
 * transform from them, and uses that for painting, hit testing and the text editor alike. Pointer
 * input goes to one mode at a time, with a pending colour pick ahead of panning and panning ahead
 * of the tool. What must outlast a frame lives in the tab (view, drag, tiles, text edit) or in
 * CanvasShared (checker texture, last click, held back press).
 */
#include "app/editor/canvas.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/editor/context_menu.hpp"
#include "app/editor/cursors.hpp"
#include "app/editor/overlays.hpp"
#include "app/ui/eyedropper.hpp"
#include "app/ui/input.hpp"
#include "app/ui/palette.hpp"
#include "base/log.hpp"
#include "core/render/effects.hpp"
#include "core/render/render.hpp"

namespace vantelorix::canvas {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::editor::canvas";

// Changes the type only; going between screen and image coordinates is the work of ViewTransform.
vx_core::Point pt(ImVec2 v) {
  return {v.x, v.y};
}
ImVec2 iv(vx_core::Point p) {
  return {p.x, p.y};
}

// The object being edited is rendered without its text, because the in-place editor draws that
// text on top and it would otherwise show twice.
vx_core::render::RenderOptions render_options(const editor::EditorTab& tab) {
  vx_core::render::RenderOptions options;
  if (tab.text_edit) options.hide_text_of = tab.text_edit->object_id;
  return options;
}

// The image pixels the canvas area shows, widened to whole pixels.
vx_core::PixelRect visible_pixels(const ViewTransform& t, ImVec2 p0, ImVec2 p1) {
  // The result is not cut to the image: panned or zoomed out, it can start at negative pixels and
  // reach past the far edges.
  const vx_core::Point a = t.to_image({p0.x, p0.y});
  const vx_core::Point b = t.to_image({p1.x, p1.y});
  // Converting a float outside the integer's range is undefined, so the edges are held to 2.0e9
  // first. That fits a signed 32-bit value, and the largest difference, 4.0e9, still fits the
  // unsigned size.
  const auto clamp = [](float v) { return std::clamp(v, -2.0e9f, 2.0e9f); };
  const float x0 = clamp(std::floor(a.x)), y0 = clamp(std::floor(a.y));
  // Rounding outward keeps partly shown pixels: an area from 10.3 to 20.2 starts at 10 and is 11
  // wide.
  const float x1 = clamp(std::ceil(b.x)), y1 = clamp(std::ceil(b.y));
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
          static_cast<std::uint32_t>(std::fmax(x1 - x0, 0.0f)),
          static_cast<std::uint32_t>(std::fmax(y1 - y0, 0.0f))};
}

// Runs once before painting and again later in the frame while a drag lasts. A failure is logged
// and the frame goes on.
void update_tiles(editor::EditorTab& tab, tiles::TextureStore& store, vx_core::PixelRect visible,
                  float scale) {
  // Only a drag that moves objects names ids here; other drags pass an empty span. The span points
  // into the drag, which must therefore stay in place during the call.
  const auto* move = tab.drag ? std::get_if<interact::drag::MoveObjects>(&*tab.drag) : nullptr;
  const std::span<const std::uint64_t> moving =
      move ? std::span<const std::uint64_t>(move->ids) : std::span<const std::uint64_t>();
  if (vx::Status s = tiles::update_frame(tab.tiles, tab.moving, store, tab.document, moving,
                                         render_options(tab), visible, scale);
      !s)
    vx::log::error(kLogTarget, "showing the document: {}", s.error());
}

// While a drag, a text edit or a crop is under way the plain tiles are shown instead, so the whole
// document is not rendered with its effects at each step of the change.
bool shows_effects(const editor::EditorTab& tab) {
  return !tab.drag && !tab.text_edit && !tab.document.effects.empty() && !tab.crop_rect;
}

// Renders the document with its effects into the effects tiles when the revision moved on.
void refresh_effects(editor::EditorTab& tab, tiles::TextureStore& store) {
  // Matching revisions are not enough: a tab that has no effects tiles yet must render whatever
  // its number says.
  if (tab.effects_revision == tab.document.revision && !tab.effects_tiles.tiles.empty()) return;
  // Noted before the work, so when older tiles exist a failed render is not repeated in each
  // frame; those tiles stay up until the next revision.
  tab.effects_revision = tab.document.revision;
  const vx_core::Document& doc = tab.document;
  auto flat = vx_core::render::render_region(doc, {0, 0, doc.base.width(), doc.base.height()},
                                             doc.objects.size(), {});
  if (!flat) {
    vx::log::error(kLogTarget, "drawing the effects: {}", flat.error());
    return;
  }
  auto done = vx_core::render::effects::apply_effects(std::move(*flat), doc.effects, doc.meta);
  if (!done) {
    vx::log::error(kLogTarget, "drawing the effects: {}", done.error());
    return;
  }
  // The result may start at another place than the image, so its offset is kept for show, which
  // subtracts it when placing the tiles.
  tab.effects_offset = done->offset;
  tiles::rebuild(tab.effects_tiles, store, done->pixmap);
}

// The colour under the pointer while a pick is pending, opaque; none outside the image.
std::optional<vx_core::Color> picked_color(const editor::EditorTab& tab, vx_core::Point p) {
  // Written as a negated test so that NaN fails it as well. Negative values must stop here, since
  // the casts below are to unsigned integers.
  if (!tab.eyedropper_cache || !(p.x >= 0.0f && p.y >= 0.0f)) return std::nullopt;
  const auto x = static_cast<std::uint64_t>(std::floor(p.x));
  const auto y = static_cast<std::uint64_t>(std::floor(p.y));
  // The far edges are exclusive: in an image 100 wide, 99.7 reads column 99 and 100.0 reads
  // nothing.
  if (x >= tab.eyedropper_cache->width() || y >= tab.eyedropper_cache->height())
    return std::nullopt;
  const vx_core::Rgba8 c =
      tab.eyedropper_cache->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  return vx_core::Color::rgb(c.r, c.g, c.b);
}

// The box hangs below and to the right of the pointer, so the pixel being picked stays in view.
// For a pointer at 100, 100 the swatch spans 114 to 140 both ways, the text starts at 147 and the
// box ends at 144 down.
void eyedropper_swatch(ImDrawList* dl, ImVec2 pointer, vx_core::Color c) {
  const std::string hex = fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b);
  ImFont* font = ImGui::GetFont();
  const ImVec2 text = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, hex.c_str());
  const ImVec2 box0{pointer.x + 10.0f, pointer.y + 10.0f};
  const ImVec2 sw0{pointer.x + 14.0f, pointer.y + 14.0f};
  const ImVec2 sw1{sw0.x + 26.0f, sw0.y + 26.0f};
  const ImVec2 text_pos{sw1.x + 7.0f, sw0.y + 13.0f - text.y / 2.0f};
  const ImVec2 box1{text_pos.x + text.x + 7.0f, sw1.y + 4.0f};
  dl->AddRectFilled(box0, box1, IM_COL32(0, 0, 0, 200), 6.0f);
  dl->AddRectFilled(sw0, sw1, IM_COL32(c.r, c.g, c.b, 255), 3.0f);
  dl->AddRect(sw0, sw1, IM_COL32_WHITE, 3.0f, 0, 1.0f);
  dl->AddText(font, 12.0f, text_pos, IM_COL32_WHITE, hex.c_str());
}

// The pick mode: the canvas shows the colour under the pointer and a click hands it over.
void eyedropper_mode(editor::EditorTab& tab, ImDrawList* dl, bool hovered, vx_core::Point image,
                     ImVec2 pointer) {
  // The picture is flattened once per pick and reused while the pointer moves; show drops it when
  // no pick is pending.
  if (!tab.eyedropper_cache) {
    auto flat = vx_core::render::render_flat(tab.document);
    if (!flat) {
      vx::log::error(kLogTarget, "picking a colour: {}", flat.error());
      // The waiting pick is answered with no colour, so the failure does not leave it without a
      // reply.
      ui::eyedropper::deliver_pick(ImGui::GetCurrentContext(), std::nullopt);
      return;
    }
    tab.eyedropper_cache = std::move(*flat);
  }
  const std::optional<vx_core::Color> color = hovered ? picked_color(tab, image) : std::nullopt;
  if (hovered) {
    set_cursor(CanvasCursor::crosshair);
    if (color) eyedropper_swatch(dl, pointer, *color);
  }
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // Escape cancels wherever the pointer is, while a right click counts only over the canvas.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
      (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))) {
    ui::eyedropper::deliver_pick(ctx, std::nullopt);
  } else if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    // A left click on the canvas but beside the image delivers no colour, the same answer as a
    // cancel.
    ui::eyedropper::deliver_pick(ctx, color);
  }
}

// Black at alpha 60 around the image grown by a point, fading out over 16 points.
void soft_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max) {
  constexpr int kSteps = 8;
  // Eight rounded rectangles are stacked, the widest first. The first reaches 17 points out and
  // the last 3, so the layers add up towards the image and the shadow is darkest there. An eighth
  // of 60 is 7.5, cut to alpha 7 for each layer.
  for (int i = kSteps; i >= 1; --i) {
    const float grow = 1.0f + 16.0f * static_cast<float>(i) / kSteps;
    const auto alpha = static_cast<int>(60.0f / kSteps);
    dl->AddRectFilled({min.x - grow, min.y - grow}, {max.x + grow, max.y + grow},
                      IM_COL32(0, 0, 0, alpha), grow);
  }
}

// Box and look are computed afresh from the object and the current zoom, so the field follows
// panning, zooming and changes to the object.
void host_text_editor(editor::EditorTab& tab, const ViewTransform& t) {
  if (!tab.text_edit) return;
  const vx_core::Object* object = tab.document.find_object(tab.text_edit->object_id);
  const std::optional<vx_core::Rect> box = object ? text_box(*object) : std::nullopt;
  const std::optional<TextFieldLook> look = object ? field_look(*object, t.scale) : std::nullopt;
  // The object may be gone or have no text box any more; the edit is then dropped without being
  // finished, as there is nothing left to write to.
  if (!box || !look) {
    tab.text_edit.reset();
    return;
  }
  const vx_core::Point pos = t.to_screen({box->x, box->y});
  const TextEditorResponse r =
      text_editor(*tab.text_edit, iv(pos), {box->w * t.scale, box->h * t.scale}, *look);
  // Changes go into the document before the end is handled, so text typed in the closing frame is
  // kept.
  if (r.changed) apply_edit_text(tab.document, tab.text_edit);
  if (r.end) tab.finish_text_edit();
}

}  // namespace

// The pattern texture is made on first use and kept in the shared state for later calls, whichever
// rectangle they fill.
void checkerboard(ImDrawList* painter, CanvasShared& shared, tiles::TextureStore& store, ImVec2 min,
                  ImVec2 max) {
  if (!shared.checker) {
    vx_core::Pixmap pattern = vx_core::Pixmap::create(2, 2).value();
    pattern.fill({255, 255, 255, 255});
    pattern.set_pixel(1, 0, {222, 222, 222, 255});
    pattern.set_pixel(0, 1, {222, 222, 222, 255});
    shared.checker.emplace(store, store.create_pattern(pattern));
  }
  // The two by two pattern repeats every 16 points, so a square is 8 points at any zoom; a
  // rectangle 160 wide gets 10 repeats. Counting from min makes the pattern move along with the
  // image.
  painter->AddImage(shared.checker->id(), min, max, {0, 0},
                    {(max.x - min.x) / 16.0f, (max.y - min.y) / 16.0f}, IM_COL32_WHITE);
}

// Must be called inside an open window, as it takes the cursor position and all the room left
// there. Many of the steps use results of earlier ones, so their order matters.
void show(editor::EditorTab& tab, const CanvasContext& cx) {
  ImGuiIO& io = ImGui::GetIO();
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  tiles::TextureStore& store = cx.textures.tile_store();
  vx_core::Document& doc = tab.document;

  // (1) Area and background.
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImVec2 size = ImGui::GetContentRegionAvail();
  // An invisible button must not have a zero size, which a collapsed layout could otherwise give
  // it.
  size.x = std::fmax(size.x, 1.0f);
  size.y = std::fmax(size.y, 1.0f);
  // Claiming all three buttons makes the canvas the active item during a press, and it stays so
  // when the pointer leaves the area.
  ImGui::InvisibleButton("canvas", size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                       ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ImVec2 p1{p0.x + size.x, p0.y + size.y};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Keeps the painting below inside the canvas area; the matching pop comes after the overlays.
  dl->PushClipRect(p0, p1, true);
  dl->AddRectFilled(p0, p1,
                    ui::dark_mode() ? IM_COL32(0, 0, 0, 255) : IM_COL32(216, 216, 220, 255));
  const std::uint32_t w = doc.base.width(), h = doc.base.height();
  // Framebuffer pixels per point, taken as 1 when the platform has set no scale.
  const float ppp = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
  const vx_core::Point centre{p0.x + size.x / 2.0f, p0.y + size.y / 2.0f};

  // (2) Fit, (3) wheel zoom and pan.
  if (w > 0 && h > 0)
    resolve_fit(tab.view, size.x, size.y, w, h, ppp,
                cx.settings.editor_zoom_on_open == settings::EditorZoom::FitIfLarger);
  const ImVec2 mouse = io.MousePos;
  // Tests the rectangle and the window rather than the button, with the right and bottom edges
  // exclusive. A new press needs both this and hovered.
  const bool pointer_inside =
      ImGui::IsMousePosValid(&mouse) && mouse.x >= p0.x && mouse.y >= p0.y && mouse.x < p1.x &&
      mouse.y < p1.y && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (pointer_inside) {
    const ui::InputQuery q = ui::input_query(ctx);
    // Zooming wins over scrolling when a frame brings both, and keeps to the spot under the
    // pointer. With a text edit open, scrolling does not pan the canvas.
    if (q.zoom != 1.0f) {
      zoom_about(tab.view, q.zoom, pt(mouse), centre, ppp);
    } else if ((q.scroll.x != 0.0f || q.scroll.y != 0.0f) && !tab.text_edit) {
      tab.view.pan.x += q.scroll.x;
      tab.view.pan.y += q.scroll.y;
    }
  }

  // (4) Origin.
  const ViewTransform t = transform_for(tab.view, centre, w, h, ppp);
  // The transform is fixed from here on; a pan made by dragging further down changes the view and
  // shows in the next frame.
  const ImVec2 img0 = iv(t.origin);
  const ImVec2 img1 = iv(t.to_screen({static_cast<float>(w), static_cast<float>(h)}));

  // (5) Tiles and backdrop; tiles out of sight wait until they come into it.
  const vx_core::PixelRect visible = visible_pixels(t, p0, p1);
  update_tiles(tab, store, visible, t.scale);
  if (shows_effects(tab)) {
    refresh_effects(tab, store);
    // The offset is in image pixels and so is scaled: with an offset of 20 at scale 2, the effects
    // picture starts 40 points before the image.
    const ImVec2 fx0{img0.x - tab.effects_offset.x * t.scale,
                     img0.y - tab.effects_offset.y * t.scale};
    const ImVec2 fx1{fx0.x + static_cast<float>(tab.effects_tiles.width) * t.scale,
                     fx0.y + static_cast<float>(tab.effects_tiles.height) * t.scale};
    checkerboard(dl, cx.shared, store, fx0, fx1);
    tiles::paint(tab.effects_tiles, dl, fx0, t.scale);
  } else {
    soft_shadow(dl, img0, img1);
    // An opaque picture hides the pattern; left out, it costs the renderer no state of its own.
    if (!tiles::opaque_at(tab.tiles, t.scale)) checkerboard(dl, cx.shared, store, img0, img1);
    tiles::paint(tab.tiles, dl, img0, t.scale);
  }

  // (6) Pointer state.
  const vx_core::Point image = t.to_image(pt(mouse));
  tab.hover_valid = pointer_inside;
  // Set even when the pointer is elsewhere, so it means something only together with hover_valid.
  tab.hover_pos = image;
  // During a text edit the space bar types a space and must not start a pan.
  cx.shared.space_pan = ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_Space)) && !tab.text_edit;

  // (7) Input modes.
  const bool picking = ui::eyedropper::is_pending(ctx).has_value();
  // Without this the next pick would read colours from before the latest edits.
  if (!picking) tab.eyedropper_cache.reset();
  const bool panning = cx.shared.space_pan || ImGui::IsMouseDown(ImGuiMouseButton_Middle);
  bool tool_input = false;
  if (picking) {
    eyedropper_mode(tab, dl, pointer_inside, image, mouse);
  } else if (panning) {
    // With the space bar, the left button pans only if the canvas took the press, and goes on
    // doing so when the pointer leaves the area.
    if ((ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) ||
        ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
      tab.view.pan.x += io.MouseDelta.x;
      tab.view.pan.y += io.MouseDelta.y;
    }
    if (pointer_inside)
      set_cursor(ImGui::IsAnyMouseDown() ? CanvasCursor::grabbing : CanvasCursor::grab);
  } else {
    // Lets the cursor and previews further down run only in this mode; the other two set their own
    // cursors.
    tool_input = true;
    const interact::DragInput input{cx.settings.tool_settings,
                                    t.hit_tolerance(),
                                    t.screen_point(),
                                    cx.tool,
                                    io.KeyShift,
                                    io.KeyAlt,
                                    io.KeyCtrl};
    // The exchange clears the flag as it reads it, so a held back press is replayed at most once,
    // and is dropped if the button is already up or a drag has begun.
    const bool held_back = std::exchange(cx.shared.press_held_back, false) &&
                           ImGui::IsMouseDown(ImGuiMouseButton_Left) && !tab.drag;
    if (pointer_inside && hovered && (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || held_back)) {
      // (8) Press, where the button went down; a press held back is then dragged on at once.
      const ImVec2 at = held_back ? io.MouseClickedPos[0] : mouse;
      const bool twice = note_click(cx.shared.last_click, io.MouseClickedTime[0], pt(at));
      press(tab, cx.settings, cx.tool,
            {t.to_image(pt(at)), t.hit_tolerance(), t.screen_point(), io.KeyShift, io.KeyAlt,
             io.KeyCtrl, twice});
      // The pointer may have moved since the button went down. The branch for dragging cannot run
      // in this frame as well, so the way from there to here is made up at once.
      if (held_back && tab.drag && (at.x != mouse.x || at.y != mouse.y))
        interact::drag_edit(doc, *tab.drag, tab.crop_rect, input, image);
    } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsMousePosValid(&mouse) &&
               mouse.x >= p0.x && mouse.y >= p0.y && mouse.x < p1.x && mouse.y < p1.y &&
               ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
      // A click that a popup kept from the canvas is remembered here and carried out in a later
      // frame, at the position where it was made. One press thus both dismisses the menu and
      // starts the tool.
      cx.shared.press_held_back = true;
    } else if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && tab.drag && pointer_inside &&
               (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
      // Needs real movement within the canvas; with the pointer outside, the drag stays where it
      // was.
      interact::drag_edit(doc, *tab.drag, tab.crop_rect, input, image);
    }
  }
  // (9) Release, then the tiles again so that this frame's changes show.
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && tab.drag) {
    // Stands outside the modes, so a drag still ends when the button comes up over another part of
    // the window or during a pan or pick.
    release(tab, cx.settings, image, io.KeyShift, io.KeyAlt);
  }
  if (tab.drag) update_tiles(tab, store, visible, t.scale);
  // The position is asked for after this frame's drag edits, so the moving layer keeps up with the
  // pointer. No layer, or no position for it, means nothing is painted here.
  if (const auto at = tab.moving ? tiles::layer_position(*tab.moving, doc) : std::nullopt) {
    // Drawn within the image, as the tiles show the objects once the drag ends.
    dl->PushClipRect(img0, img1, true);
    tiles::paint(tab.moving->tiles, dl, iv(t.to_screen(*at)), t.scale);
    dl->PopClipRect();
  }

  // (10) Overlays, (11) cursor and previews.
  OverlayInput overlay{
      tab, t, cx.settings, cx.tool, ImGui::GetTime(), pointer_inside, mouse, &cx.shared.outline};
  if (paint_overlays(dl, overlay)) cx.shared.repaint = kAntsRepaint;
  if (tool_input && pointer_inside) {
    set_cursor(cursor_for(tab, cx.tool, image, t));
    paint_pointer_previews(dl, overlay);
  }
  dl->PopClipRect();

  // (12) The in-place text editor.
  host_text_editor(tab, t);

  // (13) Right click and the context menu.
  if (pointer_inside && hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right) && !picking) {
    // A right click on an object outside the selection selects it alone; on one already selected
    // it keeps the whole selection for the menu. A click that hits nothing leaves the selection as
    // it is.
    if (const auto id = doc.hit_test(image, t.hit_tolerance())) {
      if (std::find(tab.selected.begin(), tab.selected.end(), *id) == tab.selected.end())
        tab.selected = {*id};
    }
    ImGui::OpenPopup("canvas-menu");
  }
  // Equal lower and upper limits fix the menu at 190 wide, while its height follows the entries.
  ImGui::SetNextWindowSizeConstraints({190.0f, 0.0f}, {190.0f, FLT_MAX});
  if (ImGui::BeginPopup("canvas-menu")) {
    context_menu(tab, cx.menu_actions);
    ImGui::EndPopup();
  }
}

}  // namespace vantelorix::canvas
