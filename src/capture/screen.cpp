/*
 * Finds monitors and windows, takes still images of monitors or regions of them, and reads and
 * drives the pointer. The free functions and RegionCapture hold the platform-neutral rules and
 * reach the desktop only through a Facility; X11Facility, made by open_x11, is the implementation
 * here. Monitor queries on it look in a list that enumerate_monitors refreshes, so monitors() or a
 * direct enumeration has to come before them. RegionCapture ties a rectangle to one monitor at
 * creation, then grabs just that rectangle, and after a failed grab changes for good to capturing
 * the whole monitor and cropping.
 */
#include "capture/screen.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/log.hpp"
#include "base/num.hpp"
#include "platform/x11/composite.hpp"
#include "platform/x11/cursor.hpp"
#include "platform/x11/display.hpp"
#include "platform/x11/input.hpp"
#include "platform/x11/screen.hpp"
#include "platform/x11/windows.hpp"

namespace vx_capture::screen {
namespace {

constexpr std::string_view kLog = "vx_capture::screen";

// Coordinates past the 32-bit range stick at its nearest end instead of wrapping round to the
// other side of the desktop.
std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Empty text counts as blank, since all_of holds for an empty range.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

// The part of `a` inside `b`; width or height 0 when they do not overlap.
Rect intersection(const Rect& a, const Rect& b) {
  // Edges are held in 64 bits because their difference can exceed a signed 32-bit value: from
  // -2147483648 to 2147483647 the width is 4294967295, which still fits the unsigned field.
  std::int64_t left = std::max(a.x, b.x);
  std::int64_t right = std::min(a.right(), b.right());
  std::int64_t top = std::max(a.y, b.y);
  std::int64_t bottom = std::min(a.bottom(), b.bottom());
  // Rectangles that merely touch count as apart: 0 to 100 against 100 to 200 gives left 100 and
  // right 100, so an empty result.
  if (right <= left || bottom <= top) return {saturate_i32(left), saturate_i32(top), 0, 0};
  return {saturate_i32(left), saturate_i32(top), static_cast<std::uint32_t>(right - left),
          static_cast<std::uint32_t>(bottom - top)};
}

// One factor is widened before multiplying, so the product of two 32-bit sides cannot overflow.
std::uint64_t area(const Rect& r) {
  return std::uint64_t{r.width} * r.height;
}

Rect bounds_of(const MonitorInfo& m) {
  return {m.x, m.y, m.width, m.height};
}

// The monitor with the largest overlap, ties going to the later one; none when no monitor
// overlaps at all.
const MonitorInfo* best_monitor(const std::vector<MonitorInfo>& list, const Rect& r) {
  const MonitorInfo* best = nullptr;
  std::uint64_t best_area = 0;
  for (const MonitorInfo& m : list) {
    std::uint64_t a = area(intersection(r, bounds_of(m)));
    // The test for a positive area is needed beside the comparison: best_area starts at 0, so
    // without it a monitor with no overlap would be accepted.
    if (a > 0 && a >= best_area) {
      best = &m;
      best_area = a;
    }
  }
  return best;
}

// Drops the handles and keeps the order, which best_monitor's tie rule depends on.
std::vector<MonitorInfo> infos(const std::vector<MonitorEntry>& entries) {
  std::vector<MonitorInfo> out;
  out.reserve(entries.size());
  for (const MonitorEntry& e : entries) out.push_back(e.info);
  return out;
}

}  // namespace

// The edge is exclusive, one past the last column. The sum is made in 64 bits and then clamped, so
// a rectangle reaching past the largest coordinate ends there: x 2147483640 with width 100 gives
// 2147483647.
std::int32_t Rect::right() const {
  return saturate_i32(std::int64_t{x} + width);
}
std::int32_t Rect::bottom() const {
  return saturate_i32(std::int64_t{y} + height);
}

// Half-open on both axes, so a point on the border of two adjoining monitors belongs to one of
// them: with widths of 1920 side by side, x 1919 is in the first and x 1920 in the second. A
// rectangle of zero width or height contains nothing.
bool Rect::contains(std::int32_t px, std::int32_t py) const {
  return x <= px && px < right() && y <= py && py < bottom();
}

// Doubled braces are fmt's escape for literal ones; the text reads like "Rect { x: 0, y: 0, width:
// 10, height: 5 }".
std::string Rect::debug_text() const {
  return fmt::format("Rect {{ x: {}, y: {}, width: {}, height: {} }}", x, y, width, height);
}

// Queries the facility afresh on each call. A monitor whose position or size cannot be read is
// logged and left out, while a missing name, scale or primary flag gets a substitute. A successful
// result is never empty, which lets callers use front() and back() unchecked.
vx::Result<std::vector<MonitorEntry>> monitors(Facility& f) {
  auto handles = f.enumerate_monitors();
  if (!handles) return vx::fail("cannot enumerate monitors: {}", handles.error().display());
  std::vector<MonitorEntry> list;
  for (MonitorHandle h : *handles) {
    MonitorInfo m;
    m.id = static_cast<std::uint32_t>(h);
    // Name choice runs from the friendly name, unless it is only whitespace, to the device name
    // and then to a text made from the id.
    if (auto friendly = f.friendly_name(h); friendly && !blank(*friendly)) {
      m.name = *friendly;
    } else if (auto device = f.device_name(h)) {
      m.name = *device;
    } else {
      m.name = fmt::format("Display {}", m.id);
    }
    auto scale = f.scale_factor(h);
    // An absent, infinite, NaN, zero or negative scale becomes 1, so users of the field can divide
    // by it.
    m.scale_factor = scale && std::isfinite(*scale) && *scale > 0.0f ? *scale : 1.0f;
    auto x = vx::context(f.monitor_x(h), std::string("monitor x"));
    // Each query runs only if those before it succeeded; otherwise a default result fills the
    // place. The chain below tests in the same order, so it reports the first real failure and
    // never reads such a placeholder.
    auto y = x ? vx::context(f.monitor_y(h), std::string("monitor y")) : vx::Result<std::int32_t>();
    auto w = x && y ? vx::context(f.monitor_width(h), std::string("monitor width"))
                    : vx::Result<std::uint32_t>();
    auto hgt = x && y && w ? vx::context(f.monitor_height(h), std::string("monitor height"))
                           : vx::Result<std::uint32_t>();
    const vx::Error* failed = !x     ? &x.error()
                              : !y   ? &y.error()
                              : !w   ? &w.error()
                              : !hgt ? &hgt.error()
                                     : nullptr;
    if (failed != nullptr) {
      vx::log::warn(kLog, "skipping monitor: {}", failed->display());
      continue;
    }
    m.x = *x;
    m.y = *y;
    m.width = *w;
    m.height = *hgt;
    m.is_primary = f.is_primary(h).value_or(false);
    list.push_back({h, std::move(m)});
  }
  if (list.empty()) return vx::fail("no monitors found");
  return list;
}

// A point on no monitor still gets an answer: the primary monitor, or the first in the list when
// none is marked primary. Nothing is returned only if the monitors cannot be listed.
std::optional<MonitorInfo> monitor_at(Facility& f, std::int32_t x, std::int32_t y) {
  auto list = monitors(f);
  if (!list) return std::nullopt;
  for (const MonitorEntry& e : *list)
    if (bounds_of(e.info).contains(x, y)) return e.info;
  for (const MonitorEntry& e : *list)
    if (e.info.is_primary) return e.info;
  return list->front().info;
}

// The id is looked up in a new enumeration, so a monitor that has been unplugged gives "not found"
// and not a grab through an old handle.
vx::Result<vx_core::RgbaImage> capture_monitor(Facility& f, std::uint32_t id) {
  auto list = VX_TRY(monitors(f));
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const MonitorEntry& e) { return e.info.id == id; });
  if (it == list.end()) return vx::fail("monitor {} not found", id);
  auto image = f.capture_monitor(it->handle);
  if (!image) return vx::fail("capturing monitor {} failed: {}", id, image.error().display());
  return image;
}

// All or nothing: one failed monitor discards the images already taken.
vx::Result<std::vector<std::pair<MonitorInfo, vx_core::RgbaImage>>> capture_all_monitors(
    Facility& f) {
  auto list = VX_TRY(monitors(f));
  std::vector<std::pair<MonitorInfo, vx_core::RgbaImage>> out;
  for (MonitorEntry& e : list) {
    auto image = f.capture_monitor(e.handle);
    if (!image)
      return vx::fail("capturing monitor {} failed: {}", e.info.id, image.error().display());
    // The info is moved out only here, after the error text above has had its last use of the id.
    out.emplace_back(std::move(e.info), std::move(*image));
  }
  return out;
}

// Binds the region to the monitor it overlaps most and cuts it to that monitor, so a region
// spanning two monitors loses the part on the other. The monitor's position and size are
// remembered from this moment and not read again by later captures.
vx::Result<RegionCapture> RegionCapture::create(std::shared_ptr<Facility> facility, Rect region) {
  if (region.width == 0 || region.height == 0) return vx::fail("capture region is empty");
  auto list = VX_TRY(monitors(*facility));
  // Ties and the no-overlap case both go to the later monitor.
  const MonitorEntry* picked = &list.back();
  std::uint64_t best = 0;
  for (const MonitorEntry& e : list) {
    std::uint64_t a = area(intersection(region, bounds_of(e.info)));
    if (a >= best) {
      picked = &e;
      best = a;
    }
  }
  // With no overlap anywhere the loop has still picked a monitor, so the emptiness of this
  // intersection is what detects a region off the desktop.
  Rect clipped = intersection(region, bounds_of(picked->info));
  if (clipped.width == 0 || clipped.height == 0)
    return vx::fail("region {} is not on any monitor", region.debug_text());
  RegionCapture rc;
  rc.facility_ = std::move(facility);
  rc.monitor_ = picked->info;
  rc.handle_ = picked->handle;
  rc.region_ = clipped;
  // The same rectangle relative to the monitor's corner, as the facility's rectangle grabs expect.
  // For a monitor at x 1920, a region from 1800 to 2100 is clipped to x 1920 and width 180, giving
  // local x 0.
  rc.local_ = {saturate_i32(std::int64_t{clipped.x} - picked->info.x),
               saturate_i32(std::int64_t{clipped.y} - picked->info.y), clipped.width,
               clipped.height};
  return rc;
}

// Fallback for facilities that cannot reuse a buffer: it replaces the image with a new one. If the
// grab fails, `out` keeps its former content.
vx::Result<void> Facility::capture_rect_into(MonitorHandle m, Rect local, vx_core::RgbaImage& out) {
  out = VX_TRY(capture_rect(m, local));
  return {};
}

// Starts from an empty image, so each call allocates; repeated captures save that by passing the
// same image to capture_into.
vx::Result<vx_core::RgbaImage> RegionCapture::capture(std::span<const std::uint32_t> leave_out) {
  vx_core::RgbaImage image;
  VX_TRY_VOID(capture_into(image, leave_out));
  return image;
}

// Tries the direct rectangle grab first and falls back to cropping a capture of the whole monitor.
// Passing the same `out` each time lets the facility reuse its pixels.
vx::Result<void> RegionCapture::capture_into(vx_core::RgbaImage& out,
                                             std::span<const std::uint32_t> leave_out) {
  Facility& f = *facility_;
  if (!leave_out.empty()) {
    // The whole-monitor fallback would show the windows left out (our own drawing, which the
    // recorder adds itself): a failed grab is this frame's error instead.
    return f.capture_rect_leaving_out_into(handle_, local_, leave_out, out);
  }
  if (!region_capture_failed_ && local_.x >= 0 && local_.y >= 0) {
    vx::Result<void> grabbed = f.capture_rect_into(handle_, local_, out);
    // A grab that succeeds but yields no pixels is treated like a failed one and goes on to the
    // fallback.
    if (grabbed && !out.empty()) return {};
    if (!grabbed)
      vx::log::debug(kLog, "{} region capture failed, using full capture + crop: {}", f.name(),
                     grabbed.error().display());
    // Remembered for the life of this object: later calls skip the direct grab, and capture_bgrx
    // returns nothing from now on.
    region_capture_failed_ = true;
  }
  auto whole = f.capture_monitor(handle_);
  if (!whole) return vx::fail("screen capture failed: {}", whole.error().display());
  // Image pixels per desktop unit, which differs from 1 when the facility delivers the monitor at
  // another resolution than its reported size. It is taken from the widths and applied to both
  // axes.
  float s = static_cast<float>(whole->width()) /
            (monitor_.width == 0 ? 1.0f : static_cast<float>(monitor_.width));
  // Maps a stretch of the desktop to image pixels by scaling its two ends, not its length, so
  // neighbouring regions meet at the same pixel. With origin 1920 and scale 2, start 2020 and
  // length 100 give 100 to 200, then pixels 200 to 400.
  auto span = [s](std::int32_t start, std::uint32_t length, std::int32_t origin) {
    std::int32_t lo = saturate_i32(std::int64_t{start} - origin);
    std::int32_t hi = saturate_i32(std::int64_t{lo} + length);
    std::int32_t lo_px = vx::sat_round<std::int32_t>(static_cast<float>(lo) * s);
    std::int32_t hi_px = vx::sat_round<std::int32_t>(static_cast<float>(hi) * s);
    hi_px =
        saturate_i32(std::int64_t{lo_px} + std::max<std::int64_t>(std::int64_t{hi_px} - lo_px, 0));
    return std::pair<std::int64_t, std::int64_t>(lo_px, hi_px);
  };
  auto [top, bottom] = span(region_.y, region_.height, monitor_.y);
  auto [left, right] = span(region_.x, region_.width, monitor_.x);
  // The image may be smaller than the remembered monitor size implies, and rounding can pass its
  // edge, so the crop is held inside the pixels that exist before sub_image gets it.
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  right = std::min<std::int64_t>(right, whole->width());
  bottom = std::min<std::int64_t>(bottom, whole->height());
  if (right <= left || bottom <= top) return vx::fail("region outside captured monitor image");
  out = vx_core::image::sub_image(
      *whole, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
      static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top));
  return {};
}

// Gives the region in the facility's own pixel layout, without conversion to RGBA. An empty result
// means the caller should use capture or capture_into; a failure here does not set
// region_capture_failed_, so the next call tries again.
std::optional<BgrxView> RegionCapture::capture_bgrx() {
  if (region_capture_failed_ || local_.x < 0 || local_.y < 0) return std::nullopt;
  auto grabbed = facility_->capture_rect_bgrx(handle_, local_);
  if (!grabbed) {
    vx::log::debug(kLog, "{} region capture in its own pixels failed: {}", facility_->name(),
                   grabbed.error().display());
    return std::nullopt;
  }
  return *grabbed;
}

// Keeps the facility's window order and leaves out windows that are minimized, have no readable
// bounds, are under 2 pixels on a side or lie on no monitor.
vx::Result<std::vector<WindowInfo>> list_windows(Facility& f) {
  std::vector<MonitorInfo> mons;
  // Failure to list monitors is tolerated: the list stays empty, and windows are then reported
  // without the on-a-monitor check and without a monitor being assigned.
  if (auto list = monitors(f)) mons = infos(*list);
  auto handles = f.enumerate_windows();
  if (!handles) return vx::fail("cannot enumerate windows: {}", handles.error().display());
  const std::size_t n = handles->size();
  std::vector<WindowInfo> out;
  for (std::size_t i = 0; i < n; ++i) {
    WindowHandle h = (*handles)[i];
    // An unreadable state counts as not minimized, so the window stays in the list.
    if (f.is_minimized(h).value_or(false)) continue;
    auto bounds = f.frame_bounds(h);
    if (!bounds) continue;
    if (bounds->width < 2 || bounds->height < 2) continue;
    WindowInfo w;
    if (!mons.empty()) {
      const MonitorInfo* m = best_monitor(mons, *bounds);
      if (m == nullptr) continue;
      w.monitor = m->id;
    }
    w.id = static_cast<std::uint32_t>(h);
    w.x = bounds->x;
    w.y = bounds->y;
    w.width = bounds->width;
    w.height = bounds->height;
    w.pid = f.window_pid(h);
    w.app_name = f.app_name(h).value_or(std::string());
    w.title = f.title(h).value_or(std::string());
    // Counts down from the number of handles, so the first window has the highest value: of 5
    // handles, index 0 gets 5 and index 4 gets 1. Skipped windows still use up a value, so gaps
    // are possible.
    w.z = static_cast<std::uint32_t>(n - i);
    w.is_minimized = false;
    out.push_back(std::move(w));
  }
  return out;
}

// The first match in list order wins, which is the one with the highest z. Windows of `skip_pid`
// are looked through, so one lying beneath them can be found.
std::optional<WindowInfo> window_at(Facility& f, std::int32_t x, std::int32_t y,
                                    std::optional<std::uint32_t> skip_pid) {
  auto list = list_windows(f);
  if (!list) return std::nullopt;
  for (WindowInfo& w : *list) {
    if (!Rect{w.x, w.y, w.width, w.height}.contains(x, y)) continue;
    if (skip_pid && w.pid == *skip_pid) continue;
    return std::move(w);
  }
  return std::nullopt;
}

// Prefers the window the facility calls foreground, provided it passed list_windows and is not our
// own; otherwise takes the first one left in the list.
std::optional<WindowInfo> foreground_window(Facility& f) {
  std::uint32_t own = f.own_process_id();
  auto list = list_windows(f);
  if (!list) return std::nullopt;
  // Removing our own windows first means that when one of them has the focus, the search below
  // finds no match and the first foreign window is chosen. Windows with an unknown process have
  // pid 0 on X11 and remain.
  std::erase_if(*list, [own](const WindowInfo& w) { return w.pid == own; });
  if (auto handles = f.enumerate_windows()) {
    std::optional<WindowHandle> front = f.foreground();
    for (WindowHandle h : *handles) {
      auto it = std::find_if(list->begin(), list->end(), [h](const WindowInfo& w) {
        return w.id == static_cast<std::uint32_t>(h);
      });
      if (it != list->end() && front && *front == h) return *it;
    }
  }
  if (list->empty()) return std::nullopt;
  return list->front();
}

std::optional<Point> cursor_position(Facility& f) {
  return f.cursor_position();
}

// Returns primary then secondary button: with swapped buttons the physical right one is reported
// first.
std::pair<bool, bool> mouse_buttons_down(Facility& f) {
  PhysicalButtons b = f.buttons();
  return b.swapped ? std::pair(b.right, b.left) : std::pair(b.left, b.right);
}

namespace {

namespace x11 = vx_platform::x11;

// The desktop of one X connection. Xlib requests on one connection must not interleave, so
// every operation holds the lock.
class X11Facility final : public Facility {
 public:
  // The grabber is built from the member connection_, not from the parameter, which has been moved
  // from by then. This needs connection_ to be declared before grabber_, as members are
  // initialised in declaration order.
  explicit X11Facility(x11::Connection connection)
      : connection_(std::move(connection)), grabber_(connection_) {}

  std::string_view name() const override { return "X11"; }

  vx::Result<std::vector<MonitorHandle>> enumerate_monitors() override {
    std::lock_guard lock(mutex_);
    // Replaces the list that find searches, so Output pointers from before this call become
    // invalid. Other methods use such pointers only while they hold the lock.
    outputs_ = VX_TRY(x11::outputs(connection_));
    std::vector<MonitorHandle> handles;
    for (const x11::Output& o : outputs_) handles.push_back(o.id);
    return handles;
  }
  std::optional<std::string> friendly_name(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    const x11::Output* o = find(m);
    return o != nullptr ? o->edid_name : std::nullopt;
  }
  vx::Result<std::string> device_name(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    return VX_TRY(output(m))->device_name;
  }
  vx::Result<float> scale_factor(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    // Called just for its error: a monitor that is gone must fail here although the setting is
    // shared by the desktop. An Xft.dpi of 144 gives 1.5.
    VX_TRY(output(m));
    // One desktop-wide setting: Xft.dpi over the 96 dpi of an unscaled desktop.
    std::optional<double> dpi = x11::xft_dpi(connection_);
    return dpi ? static_cast<float>(*dpi / 96.0) : 1.0f;
  }
  vx::Result<std::int32_t> monitor_x(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    return VX_TRY(output(m))->x;
  }
  vx::Result<std::int32_t> monitor_y(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    return VX_TRY(output(m))->y;
  }
  vx::Result<std::uint32_t> monitor_width(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    return VX_TRY(output(m))->width;
  }
  vx::Result<std::uint32_t> monitor_height(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    return VX_TRY(output(m))->height;
  }
  vx::Result<bool> is_primary(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    return VX_TRY(output(m))->primary;
  }
  vx::Result<vx_core::RgbaImage> capture_monitor(MonitorHandle m) override {
    std::lock_guard lock(mutex_);
    const x11::Output* o = VX_TRY(output(m));
    return grab(o->x, o->y, o->width, o->height);
  }
  vx::Result<vx_core::RgbaImage> capture_rect(MonitorHandle m, Rect local) override {
    // Takes no lock itself, because grab_rect locks the mutex and std::mutex cannot be locked
    // twice by one thread.
    vx_core::RgbaImage image;
    VX_TRY_VOID(capture_rect_into(m, local, image));
    return image;
  }
  vx::Result<void> capture_rect_into(MonitorHandle m, Rect local,
                                     vx_core::RgbaImage& out) override {
    return grab_rect(m, local, {}, out);
  }
  vx::Result<void> capture_rect_leaving_out_into(MonitorHandle m, Rect local,
                                                 std::span<const std::uint32_t> leave_out,
                                                 vx_core::RgbaImage& out) override {
    return grab_rect(m, local, leave_out, out);
  }
  // Where a rectangle of monitor `m` starts on the screen, once it is found to lie inside the
  // monitor. The caller holds the lock.
  vx::Result<std::pair<std::int32_t, std::int32_t>> screen_origin(MonitorHandle m, Rect local) {
    const x11::Output* o = VX_TRY(output(m));
    // The sums are made in 64 bits so that a huge width cannot wrap and pass. On a monitor 1920
    // wide, x 1900 with width 20 ends exactly at the edge and is accepted; width 21 is refused.
    if (local.x < 0 || local.y < 0 ||
        std::uint64_t{std::uint32_t(local.x)} + local.width > o->width ||
        std::uint64_t{std::uint32_t(local.y)} + local.height > o->height)
      return vx::fail("{} is outside monitor {}", local.debug_text(), o->id);
    return std::pair{saturate_i32(std::int64_t{o->x} + local.x),
                     saturate_i32(std::int64_t{o->y} + local.y)};
  }
  // A rectangle of monitor `m` into `out`, whose pixels are reused when it has the size.
  vx::Result<void> grab_rect(MonitorHandle m, Rect local, std::span<const std::uint32_t> leave_out,
                             vx_core::RgbaImage& out) {
    std::lock_guard lock(mutex_);
    const auto [x, y] = VX_TRY(screen_origin(m, local));
    if (!leave_out.empty()) {
      // The grab writes straight into the bytes of `out`, so the image must have the exact size
      // beforehand.
      if (out.width() != local.width || out.height() != local.height)
        out = vx_core::RgbaImage(local.width, local.height);
      return x11::grab_leaving_out(connection_, grabber_, leave_out, x, y, local.width,
                                   local.height, out.bytes());
    }
    // Matching size means the pixels are overwritten in place, sparing an allocation per frame;
    // otherwise a new image replaces `out`.
    if (out.width() == local.width && out.height() == local.height)
      return grabber_.grab_into(out.bytes(), x, y, local.width, local.height);
    out = VX_TRY(grab(x, y, local.width, local.height));
    return {};
  }
  vx::Result<std::optional<BgrxView>> capture_rect_bgrx(MonitorHandle m, Rect local) override {
    std::lock_guard lock(mutex_);
    const auto [x, y] = VX_TRY(screen_origin(m, local));
    auto pixels = VX_TRY(grabber_.grab_bgrx(x, y, local.width, local.height));
    // An empty optional is a success without pixels in this layout, kept apart from an error;
    // RegionCapture::capture_bgrx hands both on as no view.
    if (!pixels) return std::optional<BgrxView>();
    return std::optional<BgrxView>(
        BgrxView{pixels->data, pixels->stride, pixels->width, pixels->height});
  }

  vx::Result<std::vector<WindowHandle>> enumerate_windows() override {
    std::lock_guard lock(mutex_);
    auto list = VX_TRY(x11::top_level_windows(connection_));
    return std::vector<WindowHandle>(list.begin(), list.end());
  }
  vx::Result<bool> is_minimized(WindowHandle w) override {
    std::lock_guard lock(mutex_);
    return x11::is_minimized(connection_, static_cast<std::uint32_t>(w));
  }
  vx::Result<Rect> frame_bounds(WindowHandle w) override {
    std::lock_guard lock(mutex_);
    auto b = VX_TRY(x11::frame_bounds(connection_, static_cast<std::uint32_t>(w)));
    return Rect{b.x, b.y, b.width, b.height};
  }
  // 0 stands for a window whose process cannot be determined.
  std::uint32_t window_pid(WindowHandle w) override {
    std::lock_guard lock(mutex_);
    return x11::window_pid(connection_, static_cast<std::uint32_t>(w)).value_or(0);
  }
  vx::Result<std::string> app_name(WindowHandle w) override {
    // window_pid locks and unlocks by itself, so the lock must not be held here. The process name
    // is looked up without the X connection and needs no lock.
    std::uint32_t pid = window_pid(w);
    return x11::process_name(pid);
  }
  vx::Result<std::string> title(WindowHandle w) override {
    std::lock_guard lock(mutex_);
    return x11::window_title(connection_, static_cast<std::uint32_t>(w));
  }
  std::optional<WindowHandle> foreground() override {
    std::lock_guard lock(mutex_);
    return x11::active_window(connection_);
  }
  std::uint32_t own_process_id() override { return static_cast<std::uint32_t>(::getpid()); }

  std::optional<Point> cursor_position() override {
    std::lock_guard lock(mutex_);
    auto p = x11::query_pointer(connection_);
    if (!p) return std::nullopt;
    return Point{p->x, p->y};
  }
  PhysicalButtons buttons() override {
    // The server applies the pointer mapping before reporting, so the left-handed swap is
    // already in the state: button 1 is the primary button.
    std::lock_guard lock(mutex_);
    // If the pointer cannot be queried, the default button state is returned, as this interface
    // has no way to report an error.
    auto p = x11::query_pointer(connection_);
    if (!p) return {};
    return {p->primary, p->secondary, false};
  }
  // Pairs the cursor's picture with its hot spot and its position from one query, so the three
  // belong together.
  vx::Result<CursorSprite> cursor_sprite() override {
    std::lock_guard lock(mutex_);
    auto c = VX_TRY(x11::cursor_image(connection_));
    auto image = vx_core::RgbaImage::from_bytes(c.width, c.height, std::move(c.rgba));
    if (image.empty()) return vx::fail("the cursor image is empty");
    return CursorSprite{std::move(image), {c.hot_x, c.hot_y}, {c.x, c.y}};
  }

  vx::Result<void> move_pointer(Point to) override {
    std::lock_guard lock(mutex_);
    return x11::move_pointer(connection_, to.x, to.y);
  }
  vx::Result<void> press_button(Button button, bool down) override {
    std::lock_guard lock(mutex_);
    // The enum's numeric value is passed on as the button number, so changing Button's values
    // changes which button is pressed.
    return x11::press_button(connection_, static_cast<unsigned>(button), down);
  }
  vx::Result<void> wheel(std::int32_t vertical, std::int32_t horizontal) override {
    std::lock_guard lock(mutex_);
    return x11::wheel(connection_, vertical, horizontal);
  }

 private:
  // Searches only the list from the latest enumeration; the result points into outputs_, so the
  // caller must hold the lock for as long as it uses the pointer.
  const x11::Output* find(MonitorHandle m) const {
    for (const x11::Output& o : outputs_)
      if (o.id == m) return &o;
    return nullptr;
  }
  vx::Result<const x11::Output*> output(MonitorHandle m) const {
    const x11::Output* o = find(m);
    if (o == nullptr) return vx::fail("output {} is gone", m);
    return o;
  }
  // Expects screen coordinates and a held lock, unlike grab_rect, which takes monitor coordinates
  // and locks.
  vx::Result<vx_core::RgbaImage> grab(std::int32_t x, std::int32_t y, std::uint32_t w,
                                      std::uint32_t h) {
    auto bytes = VX_TRY(grabber_.grab(x, y, w, h));
    return vx_core::RgbaImage::from_bytes(w, h, std::move(bytes));
  }

  // Guards the connection, the grabber and outputs_. It is not recursive, so public methods must
  // not call one another while holding it; the shared helpers find, output, screen_origin and grab
  // rely on the caller's lock.
  std::mutex mutex_;
  x11::Connection connection_;
  x11::Grabber grabber_;
  std::vector<x11::Output> outputs_;
};

}  // namespace

// Shared ownership lets each RegionCapture keep the facility, and with it the X connection, alive
// after the opener has let go.
vx::Result<std::shared_ptr<Facility>> open_x11(std::string_view display) {
  auto connection = VX_TRY(x11::Connection::open(display));
  return std::shared_ptr<Facility>(std::make_shared<X11Facility>(std::move(connection)));
}

}  // namespace vx_capture::screen
