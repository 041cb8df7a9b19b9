/*
 * Shows the frozen monitor images in one borderless window per monitor and connects their input to
 * the selection rules. In each frame a window's callback passes the keys to key_frame, then
 * overlay_ui maps the mouse to virtual units, calls pointer_frame and draws what the state now
 * says. The windows share one OverlayState, so a box made on one monitor is drawn on the others
 * too, while each View keeps its own texture and ImGui context. run_overlay gives the host's
 * quitter to the response slot before the loop starts. The small layout and text helpers take
 * their input as arguments and draw nothing.
 */
#include "app/capture/overlay_view.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/icons.hpp"
#include "app/shell.hpp"
#include "app/ui/keys.hpp"
#include "app/ui/theme.hpp"

namespace vantelorix::capture::overlay {
namespace {

namespace kind = settings::selection_kind;

constexpr ImU32 kAccent = IM_COL32(0xFF, 0x8A, 0x1F, 255);
// The accent at 60 percent opacity, 153 of 255.
constexpr ImU32 kFaintAccent = IM_COL32(0xFF, 0x8A, 0x1F, 153);
constexpr ImU32 kLabelFill = IM_COL32(0, 0, 0, 200);
constexpr ImU32 kMagnifierFill = IM_COL32(0, 0, 0, 220);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kToolbarFill = IM_COL32(0x25, 0x26, 0x29, 255);

// One monitor's window: its texture and how its points map to virtual units.
struct View {
  std::size_t monitor = 0;
  shell::WindowId id = 0;
  // Empty until overlay_ui uploads the image. A failed upload leaves it empty, and the next frame
  // tries again.
  std::optional<shell::Texture> texture;
  ImGuiContext* ctx = nullptr;
};

// Converts between ImGui points and virtual units; the two methods are inverses. For a monitor at
// x 1920, 1920 units wide in a 960 point window, s is 2 and point 100 maps to 2120. The one factor
// serves both axes.
struct Mapping {
  ImRect r;
  float s = 1.0f;
  Vec origin;
  Vec to_virtual(ImVec2 p) const {
    return {(p.x - r.Min.x) * s + origin.x, (p.y - r.Min.y) * s + origin.y};
  }
  ImVec2 to_points(Vec v) const {
    return {(v.x - origin.x) / s + r.Min.x, (v.y - origin.y) / s + r.Min.y};
  }
};

// This frame's presses in the window's context; each key counts once.
KeyFrame read_keys(ImGuiContext* ctx) {
  auto pressed = [ctx](SDL_Keycode key) { return ui::consume_chord(ctx, ui::KeyChord{{}, key}); };
  KeyFrame k;
  k.escape = pressed(SDLK_ESCAPE);
  k.m = pressed(SDLK_m);
  k.h = pressed(SDLK_h);
  k.f = pressed(SDLK_f);
  k.enter = pressed(SDLK_RETURN) || pressed(SDLK_KP_ENTER);
  k.left = pressed(SDLK_LEFT);
  k.right = pressed(SDLK_RIGHT);
  k.up = pressed(SDLK_UP);
  k.down = pressed(SDLK_DOWN);
  // Shift is read as a held state, since key_frame combines it with the arrows. GetIO reads the
  // current context, so ctx has to be that one.
  k.shift = ImGui::GetIO().KeyShift;
  return k;
}

// Darkens the monitor around the target and leaves the target clear. The selection flag tells a
// made selection from a hover preview, which gets a lighter dim and a thicker border.
void draw_target(const OverlayState& s, const MonitorShot& m, const Mapping& map, ImDrawList* dl,
                 std::optional<Box> target, bool selection) {
  const ImRect& r = map.r;
  if (!target) {
    dl->AddRectFilled(r.Min, r.Max, IM_COL32(0, 0, 0, 55));
    return;
  }
  ImRect t(map.to_points(target->min), map.to_points(target->max));
  // A selection on another monitor lands here, and this monitor is dimmed as a whole.
  if (!t.Overlaps(r)) {
    dl->AddRectFilled(r.Min, r.Max, IM_COL32(0, 0, 0, 55));
    return;
  }
  const ImU32 dim = IM_COL32(0, 0, 0, selection ? 110 : 55);
  const float top = std::clamp(t.Min.y, r.Min.y, r.Max.y),
              bottom = std::clamp(t.Max.y, r.Min.y, r.Max.y);
  const float left = std::clamp(t.Min.x, r.Min.x, r.Max.x),
              right = std::clamp(t.Max.x, r.Min.x, r.Max.x);
  // The strips must not overlap, or the translucent fill would darken twice. Top and bottom span
  // the full width, left and right fill just the height between them: a target 200..500 by
  // 100..300 on 1000 × 800 leaves a left strip 0..200 and a right strip 500..1000, both from 100
  // to 300.
  if (top > r.Min.y) dl->AddRectFilled(r.Min, {r.Max.x, top}, dim);
  if (bottom < r.Max.y) dl->AddRectFilled({r.Min.x, bottom}, r.Max, dim);
  if (left > r.Min.x) dl->AddRectFilled({r.Min.x, top}, {left, bottom}, dim);
  if (right < r.Max.x) dl->AddRectFilled({right, top}, {r.Max.x, bottom}, dim);
  dl->AddRect(t.Min, t.Max, kAccent, 0.0f, 0, selection ? 2.0f : 3.0f);

  const float k = m.k();
  // The size is given in image pixels, not units: 300 units at k = 2 read as 600.
  const std::string label =
      fmt::format("{} × {}", std::lround(target->width() * k), std::lround(target->height() * k));
  ImFont* font = ui::font(ui::Family::proportional, 13.0f);
  const ImVec2 size = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, label.c_str());
  // The label sits above the box when there is room, otherwise inside its top left corner: a top
  // edge at 100 puts it at 76, one at 10 puts it at 14.
  const ImVec2 q =
      t.Min.y > 28.0f ? ImVec2(t.Min.x, t.Min.y - 24.0f) : ImVec2(t.Min.x + 4.0f, t.Min.y + 4.0f);
  dl->AddRectFilled(q, {q.x + size.x + 10.0f, q.y + size.y + 6.0f}, kLabelFill, 4.0f);
  dl->AddText(font, 13.0f, {q.x + 5.0f, q.y + 3.0f}, kWhite, label.c_str());

  if (selection && s.mode == settings::CaptureMode::all_in_one) {
    // Each square reaches 4.5 points from its centre, while pointer_frame accepts a press within
    // 8, so a handle can be grabbed from slightly outside.
    for (const Vec& h : handle_points(*target)) {
      const ImVec2 c = map.to_points(h);
      dl->AddRectFilled({c.x - 4.5f, c.y - 4.5f}, {c.x + 4.5f, c.y + 4.5f}, kWhite, 2.0f);
      dl->AddRect({c.x - 4.5f, c.y - 4.5f}, {c.x + 4.5f, c.y + 4.5f}, kAccent, 2.0f, 0, 1.5f);
    }
  }
}

void draw_magnifier(const MonitorShot& m, const Mapping& map, const View& view, ImDrawList* dl,
                    ImVec2 p) {
  const float k = m.k();
  // floor gives the image pixel under the pointer and, unlike a plain cast, does not pull small
  // negative values to 0.
  const std::int64_t px = static_cast<std::int64_t>(std::floor((p.x - map.r.Min.x) * map.s * k));
  const std::int64_t py = static_cast<std::int64_t>(std::floor((p.y - map.r.Min.y) * map.s * k));
  const ImVec2 o = magnifier_origin(p, map.r.Max);
  dl->AddRectFilled({o.x - 3, o.y - 3}, {o.x + 138, o.y + 138}, kMagnifierFill, 6.0f);
  const float w = static_cast<float>(m.image.width()), h = static_cast<float>(m.image.height());
  if (view.texture) {
    // Shows 15 × 15 image pixels, from px - 7 up to px + 8, in 135 points, which is 9 points per
    // pixel. The pixel under the pointer therefore covers 63..72, where the accent square is
    // drawn; change these numbers together.
    dl->AddImage(view.texture->imgui_id(), o, {o.x + 135, o.y + 135}, {(px - 7) / w, (py - 7) / h},
                 {(px + 8) / w, (py + 8) / h});
  }
  dl->AddRect({o.x + 63, o.y + 63}, {o.x + 72, o.y + 72}, kAccent, 0.0f, 0, 1.5f);
  dl->AddLine({o.x, o.y + 67.5f}, {o.x + 63, o.y + 67.5f}, kFaintAccent, 1.0f);
  dl->AddLine({o.x + 72, o.y + 67.5f}, {o.x + 135, o.y + 67.5f}, kFaintAccent, 1.0f);
  dl->AddRect(o, {o.x + 135, o.y + 135}, kWhite, 4.0f, 0, 1.0f);
  dl->AddRectFilled({o.x, o.y + 141}, {o.x + 135, o.y + 167}, kMagnifierFill, 6.0f);
  const std::string label = magnifier_label(m.image, px, py);
  ImFont* font = ui::font(ui::Family::monospace, 11.5f);
  const ImVec2 size = font->CalcTextSizeA(11.5f, FLT_MAX, 0.0f, label.c_str());
  dl->AddText(font, 11.5f, {o.x + (135 - size.x) / 2, o.y + 141 + (26 - size.y) / 2}, kWhite,
              label.c_str());
}

void draw_help(const OverlayState& s, const Mapping& map, ImDrawList* dl) {
  const std::string text = fmt::format(
      "{}\nF fullscreen   M magnifier   H hide help   Shift square   Esc cancel", help_hint(s));
  ImFont* font = ui::font(ui::Family::proportional, 14.0f);
  // The font size and the 600 point wrap width must match the AddText call below, or the box no
  // longer fits the text. The added 28 and 18 are twice the text's inset of 14 and 9.
  const ImVec2 size = font->CalcTextSizeA(14.0f, FLT_MAX, 600.0f, text.c_str());
  const ImVec2 box(size.x + 28.0f, size.y + 18.0f);
  const ImVec2 min((map.r.Min.x + map.r.Max.x - box.x) / 2, map.r.Min.y + 60.0f - box.y / 2);
  dl->AddRectFilled(min, {min.x + box.x, min.y + box.y}, kLabelFill, 10.0f);
  dl->AddText(font, 14.0f, {min.x + 14.0f, min.y + 9.0f}, kWhite, text.c_str(), nullptr, 600.0f);
}

// The all-in-one toolbar under (or above, or inside) the selection.
void draw_toolbar(OverlayState& s, const Mapping& map) {
  const ImVec2 a = map.to_points(s.selection.min), b = map.to_points(s.selection.max);
  ImGui::SetNextWindowPos(toolbar_position(a, b, map.r.Min, map.r.Max));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kToolbarFill);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8.0f, 6.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // pointer_over_toolbar compares against this name, so the two must stay the same.
  ImGui::Begin("aio-toolbar", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  std::optional<Action> chosen;
  bool cancel = false;
  // The Redo button clears the selection through these references, which is why has_selection is
  // tested again before finish.
  mode_bar(chosen, s.has_selection, s.picked_window, cancel);
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  // Cancel wins over a chosen action. It sets done itself, as finish is not involved.
  if (cancel) {
    s.done = true;
    if (s.response_slot) s.response_slot->respond(HelperResponse{response::Cancelled{}});
  } else if (chosen && s.has_selection) {
    finish(s, *chosen);
  }
}

bool pointer_over_toolbar() {
  // ImGui works out the hovered window when a frame starts, so this can be asked before
  // draw_toolbar submits the toolbar and then reflects its place in the frame before.
  ImGuiWindow* hovered = GImGui->HoveredWindow;
  return hovered != nullptr && std::string_view(hovered->Name) == "aio-toolbar";
}

// Input comes before drawing, so the dimming, crosshairs and toolbar show this frame's selection
// and not the last one's. Crosshairs, magnifier and help disappear as soon as a selection exists.
void overlay_ui(OverlayState& s, View& view, shell::Host& host) {
  MonitorShot& m = s.monitors[view.monitor];
  const std::size_t i = view.monitor;
  if (!view.texture) {
    auto texture = host.upload_texture(m.image, shell::TextureFilter::nearest);
    if (texture) view.texture = std::move(*texture);
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The divisor is at least 1 point, so a viewport without a size yet cannot cause a division by
  // zero.
  Mapping map{ImRect(vp->Pos, {vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y}),
              static_cast<float>(m.rect.w) / std::max(vp->Size.x, 1.0f),
              {static_cast<float>(m.rect.x), static_cast<float>(m.rect.y)}};
  // The background list lies under ImGui windows and the foreground list over them, so the image
  // and its dimming stay below the toolbar.
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  if (view.texture) dl->AddImage(view.texture->imgui_id(), map.r.Min, map.r.Max);

  const ImGuiIO& io = ImGui::GetIO();
  const bool here = ImGui::IsMousePosValid(&io.MousePos) && map.r.Contains(io.MousePos);
  // The toolbar takes its own clicks; the selection does not see them.
  const bool blocked = pointer_over_toolbar() || ImGui::IsAnyItemActive();
  PointerFrame in;
  if (here) in.v = map.to_virtual(io.MousePos);
  // The toolbar holds back the press alone. Release and down stay as they are, because a drag that
  // ends over the toolbar must still end.
  in.pressed = !blocked && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  in.released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  in.down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  in.shift = io.KeyShift;
  in.s = map.s;
  // A running drag keeps getting input while blocked; otherwise its release could be missed and
  // the drag would go on.
  if (!blocked || s.drag != Drag::none) pointer_frame(s, i, in);

  const std::optional<Box> target = preview_target(s, i, in.v);
  draw_target(s, m, map, dl, target, s.has_selection);
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  if (!s.has_selection && s.show_crosshairs && here) {
    fg->AddLine({map.r.Min.x, io.MousePos.y}, {map.r.Max.x, io.MousePos.y}, kAccent, 1.0f);
    fg->AddLine({io.MousePos.x, map.r.Min.y}, {io.MousePos.x, map.r.Max.y}, kAccent, 1.0f);
  }
  if (!s.has_selection && here && s.magnifier_on) draw_magnifier(m, map, view, fg, io.MousePos);
  if (s.help_on && !s.has_selection && i == s.start_monitor) draw_help(s, map, fg);
  if (s.mode == settings::CaptureMode::all_in_one && s.has_selection && !s.done) {
    // The centre picks one monitor for the toolbar, with start_monitor as the fallback, the same
    // choice build_response makes for its crop.
    const Vec c{(s.selection.min.x + s.selection.max.x) / 2,
                (s.selection.min.y + s.selection.max.y) / 2};
    if (monitor_containing(s, c).value_or(s.start_monitor) == i) draw_toolbar(s, map);
  }
}

}  // namespace

// Draws the buttons into the current ImGui window and reports clicks through the references.
// chosen and cancel are set on a click but never reset, so the caller must pass them in empty and
// false.
void mode_bar(std::optional<Action>& chosen, bool& has_selection, bool& picked_window,
              bool& cancel) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4.0f, ImGui::GetStyle().ItemSpacing.y});
  const struct {
    icons::Icon icon;
    const char* tip;
    Action action;
  } buttons[] = {
      {icons::Icon::CaptureImage, "Capture Image (Enter)", Action::image},
      {icons::Icon::RecordVideo, "Record Video", Action::video},
      {icons::Icon::Panorama, "Panoramic Capture (scroll manually)", Action::panoramic},
      {icons::Icon::TextLines, "Scrolling Capture (auto-scroll)", Action::scrolling},
      {icons::Icon::GrabText, "Grab Text", Action::text},
  };
  for (const auto& button : buttons) {
    if (icons::icon_button(button.icon, false, 34.0f, button.tip).clicked) chosen = button.action;
    ImGui::SameLine();
  }
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  if (icons::icon_button(icons::Icon::Redo, false, 34.0f, "Redo selection").clicked) {
    has_selection = false;
    // Cleared along with the selection, or a region drawn next could still be reported as a window
    // capture.
    picked_window = false;
  }
  ImGui::SameLine();
  if (icons::icon_button(icons::Icon::Cancel, false, 34.0f, "Cancel (Esc)").clicked) cancel = true;
  ImGui::PopStyleVar();
}

// Places the 135 point magnifier 24 points right of and below the pointer, and flips each axis by
// itself when it would not fit. With r_max.x = 1000 and p.x = 900, 1059 is too far, so x becomes
// 741 and the right edge 876, again 24 points away.
ImVec2 magnifier_origin(ImVec2 p, ImVec2 r_max) {
  ImVec2 o(p.x + 24.0f, p.y + 24.0f);
  if (p.x + 159.0f > r_max.x) o.x = p.x - 159.0f;
  if (p.y + 199.0f > r_max.y) o.y = p.y - 199.0f;
  return o;
}

ImVec2 toolbar_position(ImVec2 a, ImVec2 b, ImVec2 r_min, ImVec2 r_max) {
  // The upper bound is never less than the lower one, which std::clamp requires; on a narrow
  // viewport the toolbar stays at the left margin.
  const float x = std::clamp((a.x + b.x) / 2 - 165.0f, r_min.x + 4.0f,
                             std::max(r_max.x - 334.0f, r_min.x + 4.0f));
  // Tries below, then above, then inside. With a viewport of 0..800, a bottom edge at 700 gives
  // 710. A bottom edge at 780 leaves no room below, and with the top at 20 the place above is -36,
  // so the toolbar goes inside at 724.
  float y = b.y + 56.0f <= r_max.y ? b.y + 10.0f : a.y - 56.0f;
  if (y < r_min.y) y = b.y - 56.0f;
  return {x, y};
}

// The kind is tested before the mode, so the video hint appears just for kinds without a text of
// their own. The views refer to string literals and stay valid.
std::string_view help_hint(const OverlayState& s) {
  if (std::holds_alternative<kind::Window>(s.selection_kind)) return "Click a window to capture it";
  if (std::holds_alternative<kind::ScrollingWindow>(s.selection_kind)) {
    return "Click a scrollable window (or drag an area) to capture its full contents";
  }
  if (std::holds_alternative<kind::Panoramic>(s.selection_kind)) {
    return "Drag to select the area you will scroll or pan";
  }
  if (std::holds_alternative<kind::FixedRegion>(s.selection_kind)) {
    return "Click to capture the fixed-size area";
  }
  if (std::holds_alternative<kind::GrabText>(s.selection_kind)) {
    return "Drag over the text you want to grab";
  }
  if (s.mode == settings::CaptureMode::video) {
    return "Drag to select the area to record, or click a window";
  }
  return "Drag to select a region  •  Click to capture a window";
}

std::string magnifier_label(const vx_core::RgbaImage& image, std::int64_t px, std::int64_t py) {
  std::string colour;
  // The range is checked before the casts, since a negative value would turn into a huge unsigned
  // one. Outside the image the coordinates remain and the colour is left blank.
  if (px >= 0 && py >= 0 && px < image.width() && py < image.height()) {
    const vx_core::Rgba8 c =
        image.pixel(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
    colour = fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b);
  }
  return fmt::format("{}, {}   {}", px, py, colour);
}

vx::Result<shell::Host> overlay_host() {
  return shell::Host::create({.fonts = [](ImFontAtlas& atlas) { ui::install_fonts(atlas); }});
}

// Draws one frame in a hidden 64 × 64 window with the kinds of drawing the overlay uses: a
// texture, a translucent fill and a glyph. A failed upload just skips the image, while a failure
// to open the window or to run is returned.
vx::Status warm_up(shell::Host& host) {
  const vx::Result<shell::Texture> texture =
      host.upload_texture(vx_core::RgbaImage(2, 2), shell::TextureFilter::nearest);
  shell::WindowOptions options;
  options.width = options.height = options.min_width = options.min_height = 64;
  options.hidden = true;
  options.borderless = true;
  options.skip_taskbar = true;
  VX_TRY(host.open(options, [&](shell::FrameContext& frame) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    if (texture) dl->AddImage(texture->imgui_id(), {0, 0}, {64, 32});
    dl->AddRectFilled({0, 32}, {64, 64}, IM_COL32(0, 0, 0, 120));
    dl->AddText({2, 34}, kWhite, "0");
    frame.close();
  }));
  return host.run();
}

// Needs a response slot and a start_monitor that is a valid index into monitors. The callbacks
// hold references to state, host and views, which stay alive because the function returns after
// host.run.
vx::Status run_overlay(OverlayState& state, shell::Host host) {
  state.response_slot->set_close(host.quitter());
  std::vector<std::size_t> order{state.start_monitor};
  for (std::size_t i = 0; i < state.monitors.size(); ++i) {
    if (i != state.start_monitor) order.push_back(i);
  }
  // Views are held by pointer because the callbacks keep a raw View*; growing the vector moves the
  // pointers but not the objects.
  std::vector<std::unique_ptr<View>> views;
  for (std::size_t i : order) {
    const MonitorShot& m = state.monitors[i];
    shell::WindowOptions options;
    options.title = "Vantelorix Capture";
    options.x = m.rect.x;
    options.y = m.rect.y;
    options.width = static_cast<int>(m.rect.w);
    options.height = static_cast<int>(m.rect.h);
    options.min_width = 1;
    options.min_height = 1;
    options.borderless = true;
    options.resizable = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    auto view = std::make_unique<View>();
    view->monitor = i;
    View* v = view.get();
    const bool main_view = i == state.start_monitor;
    const shell::WindowId id = VX_TRY(
        host.open(options, [&state, &host, &views, v, main_view](shell::FrameContext& frame) {
          // One window does the asking, so refocus_due sees times from a single ImGui context and
          // is not called once per monitor. Focus on any of the overlay windows counts.
          if (main_view) {
            const bool focused = std::any_of(views.begin(), views.end(),
                                             [&](const auto& w) { return host.has_focus(w->id); });
            if (refocus_due(state, focused, ImGui::GetTime())) host.raise(v->id);
          }
          // Keys stop once done is set, but drawing goes on, so the picture stays until the host
          // quits.
          if (!state.done) key_frame(state, read_keys(ImGui::GetCurrentContext()));
          overlay_ui(state, *v, host);
          // Continuous redraw: crosshairs and magnifier follow the pointer between events.
          frame.request_repaint();
        }));
    view->id = id;
    view->ctx = host.context(id);
    ui::apply_theme_mode(view->ctx, true);
    views.push_back(std::move(view));
  }
  return host.run();
}

}  // namespace vantelorix::capture::overlay
