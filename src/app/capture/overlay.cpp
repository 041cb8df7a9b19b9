/*
 * Turns pointer and key input into one selection box in virtual-screen units, then into the reply
 * sent through the response slot. pointer_frame and key_frame edit the shared OverlayState, and a
 * finished box goes to build_response, mostly by way of finish. The done flag, set before a reply
 * is built, keeps a later input from building a second one. build_response rounds the box, picks
 * the monitor under its centre and crops that frozen image. compose_all stands apart and needs
 * just the monitor list.
 */
#include "app/capture/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/capture/save.hpp"
#include "base/num.hpp"
#include "core/image.hpp"

namespace vantelorix::capture::overlay {
namespace {

namespace kind = settings::selection_kind;

float sign(float v) {
  return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
}

// The per-axis minimum and maximum of a and b, kept on the monitor.
Box clamp_span(Vec a, Vec b, const Box& m) {
  // Min gets just the lower limit and max just the upper one, so a span beyond an edge comes out
  // reversed: 120..150 on a monitor spanning 0..100 gives min 120 and max 100, a width of -20 that
  // big_enough turns down.
  Box out;
  out.min = {std::max(std::min(a.x, b.x), m.min.x), std::max(std::min(a.y, b.y), m.min.y)};
  out.max = {std::min(std::max(a.x, b.x), m.max.x), std::min(std::max(a.y, b.y), m.max.y)};
  return out;
}

Box window_box(const vx_capture::screen::WindowInfo& w) {
  return {{static_cast<float>(w.x), static_cast<float>(w.y)},
          {static_cast<float>(static_cast<double>(w.x) + w.width),
           static_cast<float>(static_cast<double>(w.y) + w.height)}};
}

Box clamp_box(const Box& b, const Box& m) {
  return clamp_span(b.min, b.max, m);
}

// Has a value for the FixedRegion kind alone. The box is centred on v and not clamped: 400 × 300
// at (100, 100) spans (-100, -50) to (300, 250).
std::optional<Box> fixed_box(const OverlayState& s, Vec v) {
  const auto* fixed = std::get_if<kind::FixedRegion>(&s.selection_kind);
  if (fixed == nullptr) return std::nullopt;
  const Vec half{fixed->width / 2.0f, fixed->height / 2.0f};
  return Box{{v.x - half.x, v.y - half.y}, {v.x + half.x, v.y + half.y}};
}

bool big_enough(const Box& b) {
  return b.width() >= 2.0f && b.height() >= 2.0f;
}

std::int32_t round_i32(float v) {
  return vx::sat_round<std::int32_t>(v);
}

}  // namespace

// The far edges are summed in double, so a monitor left of the origin works out: x -1920 with w
// 1920 ends at 0.
Box MonitorShot::box() const {
  return {{static_cast<float>(rect.x), static_cast<float>(rect.y)},
          {static_cast<float>(static_cast<double>(rect.x) + rect.w),
           static_cast<float>(static_cast<double>(rect.y) + rect.h)}};
}

// Taken from the widths and used for both axes: a 3840 pixel image over 1920 units gives 2. The
// divisor is at least 1, so a zero-width rect cannot divide by zero.
float MonitorShot::k() const {
  return static_cast<float>(image.width()) / static_cast<float>(std::max<std::uint32_t>(rect.w, 1));
}

// The order is a contract: pointer_frame stores the index of the hit point in s.handle, and its
// resize switch picks the edges to move by that number.
std::array<Vec, 8> handle_points(const Box& b) {
  const float cx = (b.min.x + b.max.x) / 2.0f, cy = (b.min.y + b.max.y) / 2.0f;
  return {Vec{b.min.x, b.min.y}, Vec{cx, b.min.y}, Vec{b.max.x, b.min.y}, Vec{b.max.x, cy},
          Vec{b.max.x, b.max.y}, Vec{cx, b.max.y}, Vec{b.min.x, b.max.y}, Vec{b.min.x, cy}};
}

// Box::contains includes both bounds, so a point on a shared edge lies in two monitors and the
// lower index wins: with 0..1920 and 1920..3840 side by side, x = 1920 gives the first.
std::optional<std::size_t> monitor_containing(const OverlayState& s, Vec v) {
  for (std::size_t i = 0; i < s.monitors.size(); ++i) {
    if (s.monitors[i].box().contains(v)) return i;
  }
  return std::nullopt;
}

// The far edges are excluded here, unlike in Box::contains, so windows that touch never share a
// point. The first match wins, which makes the order of s.windows matter.
std::optional<std::size_t> window_at(const OverlayState& s, Vec v) {
  for (std::size_t i = 0; i < s.windows.size(); ++i) {
    const auto& w = s.windows[i];
    if (v.x >= static_cast<float>(w.x) &&
        v.x < static_cast<float>(static_cast<double>(w.x) + w.width) &&
        v.y >= static_cast<float>(w.y) &&
        v.y < static_cast<float>(static_cast<double>(w.y) + w.height)) {
      return i;
    }
  }
  return std::nullopt;
}

// The order of the tests matters. An existing selection is returned even without a pointer, so
// other monitors can draw it too, and a running drag hides the window preview until it has made a
// box.
std::optional<Box> preview_target(const OverlayState& s, std::size_t i, std::optional<Vec> v) {
  if (s.has_selection) return s.selection;
  if (!v) return std::nullopt;
  if (auto fixed = fixed_box(s, *v)) return fixed;
  if (s.drag != Drag::none) return std::nullopt;
  if (auto w = window_at(s, *v)) return clamp_box(window_box(s.windows[*w]), s.monitors[i].box());
  return std::nullopt;
}

// The time stamps move just when the answer is true: without focus, frames at 0, 0.2 and 0.4 s
// give true, false and true.
bool refocus_due(OverlayState& s, bool any_focused, double now) {
  constexpr double kRefocusGap = 0.3;
  constexpr double kMapWait = 2.0;
  if (any_focused) {
    s.had_focus = true;
    return false;
  }
  if (s.done) return false;
  if (!s.focus_sent) {
    s.focus_sent = true;
    s.first_focus_ask = now;
    s.last_refocus = now;
    return true;
  }
  if (now - s.last_refocus <= kRefocusGap) return false;
  // The limit applies until the first focus. A focus that arrives later, say at 5 s, still sets
  // had_focus above and lets the asking start again.
  if (!s.had_focus && now - s.first_focus_ask > kMapWait) return false;
  s.last_refocus = now;
  return true;
}

// The kind is tested before the mode, so Panoramic gives its own action even in the all-in-one
// mode, and GrabText gives text even in video mode.
std::optional<Action> finishing_action(const OverlayState& s) {
  if (std::holds_alternative<kind::ScrollingWindow>(s.selection_kind)) return Action::scrolling;
  if (std::holds_alternative<kind::Panoramic>(s.selection_kind)) return Action::panoramic;
  if (std::holds_alternative<kind::GrabText>(s.selection_kind)) return Action::text;
  switch (s.mode) {
    case settings::CaptureMode::image:
      return Action::image;
    case settings::CaptureMode::video:
      return Action::video;
    case settings::CaptureMode::all_in_one:
      break;
  }
  return std::nullopt;
}

void finish(OverlayState& s, Action action) {
  // A box that is too small, or reversed, leaves done unset, so the user can go on selecting. Once
  // done is set it stays so, even if the reply turns out to be an error.
  if (s.done || !big_enough(s.selection)) return;
  s.done = true;
  HelperResponse reply = build_response(s, s.selection, action);
  if (s.response_slot) s.response_slot->respond(std::move(reply));
}

// Press, hold and release are handled in that order within one call, so a press and release in the
// same frame still count as a click. A press needs the pointer over this viewport, but a release
// ends the drag wherever it happens.
void pointer_frame(OverlayState& s, std::size_t i, const PointerFrame& in) {
  const Box mon = s.monitors[i].box();
  // The last position stays when the pointer leaves the viewport; key_frame uses it to find the
  // monitor for F.
  if (in.v) s.pointer = *in.v;
  const bool here = in.v.has_value();
  const Vec v = in.v.value_or(Vec{});

  if (in.pressed && here) {
    // A fixed area starts no drag. In the all-in-one mode it waits for a key or the toolbar, and
    // another press centres it anew.
    if (auto fixed = fixed_box(s, v)) {
      s.selection = *fixed;
      s.has_selection = true;
      if (s.mode != settings::CaptureMode::all_in_one) {
        finish(s, s.mode == settings::CaptureMode::video ? Action::video : Action::image);
      }
    } else if (s.has_selection) {
      // Eight points in virtual units: with in.s = 2 the radius is 16. Where the circles of a
      // small box overlap, the lowest handle index wins.
      const float r = 8.0f * in.s;
      const auto handles = handle_points(s.selection);
      std::optional<std::uint8_t> hit;
      for (std::uint8_t h = 0; h < 8 && !hit; ++h) {
        if (std::hypot(v.x - handles[h].x, v.y - handles[h].y) <= r) hit = h;
      }
      if (hit) {
        s.drag = Drag::resize;
        s.handle = *hit;
        s.drag_box = s.selection;
      } else if (s.selection.contains(v)) {
        s.drag = Drag::move;
        s.drag_press = v;
        s.drag_box = s.selection;
      } else {
        // A press outside drops the old box and starts over. Clearing has_selection also lets a
        // release without movement count as a click on a window.
        s.has_selection = false;
        s.picked_window = false;
        s.drag = Drag::region;
        s.drag_press = v;
      }
    } else {
      s.drag = Drag::region;
      s.drag_press = v;
    }
  }

  if (in.down && here && !in.pressed) {
    switch (s.drag) {
      case Drag::move: {
        const Vec size{s.drag_box.width(), s.drag_box.height()};
        // Measured from the box and pointer at the press, not from the last frame, so a box
        // stopped at an edge does not drift away from the pointer.
        Vec min{s.drag_box.min.x + (v.x - s.drag_press.x),
                s.drag_box.min.y + (v.y - s.drag_press.y)};
        // Pushes the box back by its overhang and keeps its size: on 0..1000, a 100 wide box at
        // 950 gets 0 + (1000 - 1050) = -50 and lands at 900.
        min.x += std::max(mon.min.x - min.x, 0.0f) + std::min(mon.max.x - (min.x + size.x), 0.0f);
        min.y += std::max(mon.min.y - min.y, 0.0f) + std::min(mon.max.y - (min.y + size.y), 0.0f);
        s.selection = {min, {min.x + size.x, min.y + size.y}};
        s.has_selection = true;
        break;
      }
      case Drag::resize: {
        // An edge may cross the opposite one, as clamp_span sorts the corners: handle 3 of a box
        // 100..200 dragged to x = 40 gives 40..100.
        Vec a = s.drag_box.min, b = s.drag_box.max;
        switch (s.handle) {
          case 0:
            a = v;
            break;
          case 1:
            a.y = v.y;
            break;
          case 2:
            a.y = v.y;
            b.x = v.x;
            break;
          case 3:
            b.x = v.x;
            break;
          case 4:
            b = v;
            break;
          case 5:
            b.y = v.y;
            break;
          case 6:
            a.x = v.x;
            b.y = v.y;
            break;
          default:
            a.x = v.x;
            break;
        }
        s.selection = clamp_span(a, b, mon);
        s.has_selection = true;
        break;
      }
      case Drag::region: {
        const float dx = v.x - s.drag_press.x, dy = v.y - s.drag_press.y;
        // Up to 4 points of movement still counts as a click. The Window kind never makes a box by
        // dragging, so its release goes on to pick a window.
        if (std::hypot(dx, dy) <= 4.0f * in.s ||
            std::holds_alternative<kind::Window>(s.selection_kind)) {
          break;
        }
        Vec end = v;
        if (in.shift) {
          // The longer axis sets the side: dx = 30 and dy = -50 end at +50 and -50 from the press.
          // The clamp that follows can still cut the square at the monitor's edge.
          const float m = std::max(std::fabs(dx), std::fabs(dy));
          end = {s.drag_press.x + sign(dx) * m, s.drag_press.y + sign(dy) * m};
        }
        s.selection = clamp_span(s.drag_press, end, mon);
        s.has_selection = true;
        s.picked_window = false;
        break;
      }
      case Drag::none:
        break;
    }
  }

  if (in.released) {
    const Drag was = std::exchange(s.drag, Drag::none);
    if (was == Drag::region && !s.has_selection && here) {
      if (auto w = window_at(s, v)) {
        s.selection = clamp_box(window_box(s.windows[*w]), mon);
        s.has_selection = true;
        s.picked_window = true;
        s.picked_index = *w;
      } else if (!std::holds_alternative<kind::Window>(s.selection_kind) &&
                 !std::holds_alternative<kind::ScrollingWindow>(s.selection_kind)) {
        // A click on no window takes the whole monitor, except for the Window and ScrollingWindow
        // kinds, which keep waiting for a window.
        s.selection = mon;
        s.has_selection = true;
      }
    }
    // A dragged region or a click's pick finishes here in the modes that reply at once.
    if (was == Drag::region && s.has_selection) {
      if (auto action = finishing_action(s)) finish(s, *action);
    }
  }
}

void key_frame(OverlayState& s, const KeyFrame& keys) {
  if (keys.escape) {
    // In the all-in-one mode the first Escape drops the selection and the next one cancels. Either
    // way the other keys of this frame are skipped.
    if (!s.has_selection || s.mode != settings::CaptureMode::all_in_one) {
      s.done = true;
      if (s.response_slot) s.response_slot->respond(HelperResponse{response::Cancelled{}});
    } else {
      s.has_selection = false;
      s.picked_window = false;
    }
    return;
  }
  if (keys.m) s.magnifier_on = !s.magnifier_on;
  if (keys.h) s.help_on = !s.help_on;
  if (keys.f) {
    std::optional<std::size_t> m;
    if (s.pointer) m = monitor_containing(s, *s.pointer);
    s.selection = s.monitors[m.value_or(s.start_monitor)].box();
    s.has_selection = true;
    s.picked_window = false;
    if (auto action = finishing_action(s)) finish(s, *action);
  }
  // Checking done matters when F and Enter fall in one frame, as F may already have sent the
  // reply.
  if (keys.enter && s.has_selection && !s.done && big_enough(s.selection)) {
    s.done = true;
    HelperResponse reply = s.mode == settings::CaptureMode::video
                               ? HelperResponse{response::StartVideo{rounded_region(s.selection)}}
                               : build_response(s, s.selection, Action::image);
    if (s.response_slot) s.response_slot->respond(std::move(reply));
  }
  if (s.has_selection) {
    const float dx = (keys.right ? 1.0f : 0.0f) - (keys.left ? 1.0f : 0.0f);
    const float dy = (keys.down ? 1.0f : 0.0f) - (keys.up ? 1.0f : 0.0f);
    // Shift moves the bottom right corner alone, otherwise the whole box moves by one unit.
    // Opposite arrows cancel out, and nothing here clamps to the monitor.
    if (keys.shift) {
      s.selection.max.x += dx;
      s.selection.max.y += dy;
    } else {
      s.selection.min.x += dx;
      s.selection.max.x += dx;
      s.selection.min.y += dy;
      s.selection.max.y += dy;
    }
  }
}

GRect rounded_region(Box area) {
  const std::int32_t x = round_i32(area.min.x), y = round_i32(area.min.y);
  const std::int32_t X = round_i32(area.max.x), Y = round_i32(area.max.y);
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{X} - x, 1);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{Y} - y, 1);
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return {x, y, static_cast<std::uint32_t>(std::min(w, kMax)),
          static_cast<std::uint32_t>(std::min(h, kMax))};
}

HelperResponse build_response(const OverlayState& s, Box area, Action action) {
  const GRect region = rounded_region(area);
  switch (action) {
    case Action::video:
      return {response::StartVideo{region}};
    case Action::panoramic:
      return {response::StartPanoramic{region}};
    case Action::scrolling:
      return {response::StartScrolling{region, false}};
    case Action::image:
    case Action::text:
      break;
  }
  const double x = region.x, y = region.y;
  const double X = round_i32(area.max.x), Y = round_i32(area.max.y);
  // The centre decides which monitor is cropped, so an area across two monitors yields just the
  // part on that one.
  const Vec c{static_cast<float>((x + X) / 2.0), static_cast<float>((y + Y) / 2.0)};
  const MonitorShot& d = s.monitors[monitor_containing(s, c).value_or(s.start_monitor)];
  const double k = d.k();
  const double W = d.image.width(), H = d.image.height();
  const double dx = d.rect.x, dy = d.rect.y;
  // From here on the values are image pixels relative to the monitor. With a monitor at 1920, 1920
  // wide and k = 2, an area 1900..2020 starts at 0 and is (2020 - 1920) × 2 = 200 wide.
  const double l = std::max(std::round((std::max(x, dx) - dx) * k), 0.0);
  const double t = std::max(std::round((std::max(y, dy) - dy) * k), 0.0);
  const double cw = std::max(std::round((std::min(X, dx + d.rect.w) - std::max(x, dx)) * k), 0.0);
  const double ch = std::max(std::round((std::min(Y, dy + d.rect.h) - std::max(y, dy)) * k), 0.0);
  const double left = std::min(l, W), top = std::min(t, H);
  // A part that rounds to nothing is raised to one pixel while the start lies inside the image. A
  // start at W leaves W - left = 0, which the check below refuses.
  const double width = std::min(W - left, std::max(std::min(l > W ? 0.0 : W - l, cw), 1.0));
  const double height = std::min(H - top, std::max(std::min(t > H ? 0.0 : H - t, ch), 1.0));
  // An area with nothing of the monitor in it would make an empty image.
  if (width < 1.0 || height < 1.0) {
    return {response::Error{"saving capture: the area lies outside every monitor"}};
  }
  const vx_core::RgbaImage crop = vx_core::image::sub_image(
      d.image, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  auto path = write_handover_png(s.output_dir, crop);
  if (!path) return {response::Error{fmt::format("saving capture: {}", path.error().display())}};

  std::optional<std::size_t> window;
  if (s.picked_window) {
    window = s.picked_index;
  } else {
    // Without a picked window, the one under the centre supplies the app name and title, so a
    // dragged region carries them too.
    window = window_at(s, c);
  }
  ImageResult result;
  result.path = *path;
  result.region = region;
  result.scale = static_cast<float>(k);
  if (s.picked_window) {
    result.capture_type = vx_core::CaptureType::window;
  } else if (std::fabs((X - x) - d.rect.w) < 1.0 && std::fabs((Y - y) - d.rect.h) < 1.0) {
    result.capture_type = vx_core::CaptureType::fullscreen;
  } else if (std::holds_alternative<kind::Menu>(s.selection_kind)) {
    result.capture_type = vx_core::CaptureType::menu;
  } else {
    result.capture_type = vx_core::CaptureType::region;
  }
  if (s.capture_cursor && s.cursor && s.cursor->x >= x && s.cursor->x <= X && s.cursor->y >= y &&
      s.cursor->y <= Y) {
    result.cursor = vx_core::Point{static_cast<float>((s.cursor->x - x) * k),
                                   static_cast<float>((s.cursor->y - y) * k)};
  }
  if (window && *window < s.windows.size()) {
    const auto& w = s.windows[*window];
    if (!w.app_name.empty()) result.app_name = w.app_name;
    if (!w.title.empty()) result.window_title = w.title;
  }
  if (action == Action::text) return {response::Text{std::move(result)}};
  return {response::Image{std::move(result)}};
}

// Works in two passes, since the canvas needs the full bounds and the largest ratio before
// anything is pasted. Two 1920 unit monitors side by side with ratios 1 and 2 give a 7680 pixel
// wide canvas; the first is enlarged to 3840 and the second pasted at 3840.
vx::Result<Composed> compose_all(const std::vector<MonitorShot>& monitors) {
  if (monitors.empty()) return vx::fail("no monitors found");
  double bx = std::numeric_limits<double>::infinity(), by = bx;
  double bX = -bx, bY = -bx;
  double f = 1.0;
  for (const MonitorShot& m : monitors) {
    bx = std::min(bx, static_cast<double>(m.rect.x));
    by = std::min(by, static_cast<double>(m.rect.y));
    bX = std::max(bX, static_cast<double>(m.rect.x) + m.rect.w);
    bY = std::max(bY, static_cast<double>(m.rect.y) + m.rect.h);
    f = std::max(f, static_cast<double>(m.image.width()) / std::max<std::uint32_t>(m.rect.w, 1));
  }
  auto side = [](double v) { return std::max<std::uint32_t>(vx::sat_round<std::uint32_t>(v), 1); };
  Composed out{vx_core::RgbaImage(side((bX - bx) * f), side((bY - by) * f), {0, 0, 0, 255}),
               bx,
               by,
               bX - bx,
               bY - by,
               f};
  for (const MonitorShot& m : monitors) {
    const double own = static_cast<double>(m.image.width()) / std::max<std::uint32_t>(m.rect.w, 1);
    // Declared outside the if because src may point to it until the paste below.
    vx_core::RgbaImage scaled;
    const vx_core::RgbaImage* src = &m.image;
    if (std::fabs(own - f) > 0.01) {
      scaled = VX_TRY(vx_core::image::resize(m.image, side(m.rect.w * f), side(m.rect.h * f),
                                             vx_core::image::Filter::lanczos3));
      src = &scaled;
    }
    // Offsets count from the corner of the bounding box, so monitors at negative coordinates still
    // land on the canvas.
    const std::int64_t ox = static_cast<std::int64_t>(std::round((m.rect.x - bx) * f));
    const std::int64_t oy = static_cast<std::int64_t>(std::round((m.rect.y - by) * f));
    vx_core::image::replace(out.image, *src, ox, oy);
  }
  return out;
}

}  // namespace vantelorix::capture::overlay
