#include "core/document.hpp"

#include "core/image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "base/num.hpp"
#include "core/geom.hpp"

namespace vx_core {

namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

std::unordered_set<std::uint64_t> id_set(std::span<const std::uint64_t> ids) {
  return {ids.begin(), ids.end()};
}

bool is_spotlight(const Object& o) {
  return std::holds_alternative<SpotlightObj>(o.kind);
}

// Positive-area overlap: touching edges do not count.
bool overlaps(PixelRect a, PixelRect b) {
  const std::int64_t l = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t r = std::min<std::int64_t>(std::int64_t{a.x} + a.w, std::int64_t{b.x} + b.w);
  const std::int64_t t = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t bt = std::min<std::int64_t>(std::int64_t{a.y} + a.h, std::int64_t{b.y} + b.h);
  return l < r && t < bt;
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t clamp_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

PixelRect grow_pixels(PixelRect r, std::int64_t d) {
  return {clamp_i32(std::int64_t{r.x} - d), clamp_i32(std::int64_t{r.y} - d),
          clamp_u32(std::int64_t{r.w} + 2 * d), clamp_u32(std::int64_t{r.h} + 2 * d)};
}

// The image area that a blur or magnifier shows, which a change inside it makes stale.
std::optional<Rect> reach(const Object& o) {
  if (const auto* b = std::get_if<BlurObj>(&o.kind)) {
    const Rect r = geom::normalized(b->rect);
    if (std::holds_alternative<blur_mode::Pixelate>(b->mode) ||
        std::holds_alternative<blur_mode::Solid>(b->mode)) {
      return r;
    }
    const float s = std::fmax(0.01f, std::fmin(b->intensity / 100.0f, 1.0f));
    return geom::grow(r, 3.0f * (24.0f * s + 1.0f) + 2.0f);
  }
  if (const auto* m = std::get_if<MagnifyObj>(&o.kind)) {
    const Rect r = geom::normalized(m->rect);
    const float zoom = m->zoom >= 1.0f ? m->zoom : 1.0f;
    const float w = r.w / zoom;
    const float h = r.h / zoom;
    const Rect shown{r.x + r.w / 2.0f - w / 2.0f, r.y + r.h / 2.0f - h / 2.0f, w, h};
    return geom::grow(shown, 2.0f);
  }
  return std::nullopt;
}

// Joins the area into the dirty region, widened for what shows it, without raising the revision.
void add_dirty(Document& d, Rect area) {
  if (std::holds_alternative<DirtyAll>(d.dirty)) return;
  const std::vector<Object>& objects = d.objects;
  PixelRect r = geom::to_pixel_rect(area);

  // A visible spotlight dims and blurs everything outside it, so its blur reaches into the mark.
  const bool visible_spotlight = std::any_of(
      objects.begin(), objects.end(), [](const Object& o) { return !o.hidden && is_spotlight(o); });
  std::int64_t spread = 0;
  if (visible_spotlight) {
    float b = 0.0f;
    for (const Object& o : objects) {
      if (const auto* s = std::get_if<SpotlightObj>(&o.kind)) b = std::fmax(b, s->blur);
    }
    spread = std::int64_t{vx::sat_ceil<std::int32_t>(3.0f * b)} + 2;
    r = grow_pixels(r, spread);
  }

  // Blur areas and magnifiers that show a changed pixel must be drawn again; they may in turn
  // show one another, so the widening repeats a few times. What they draw anew is blurred by
  // the spotlight too, so their bounds grow as the mark did.
  for (int pass = 0; pass < 4; ++pass) {
    const PixelRect start = r;
    for (const Object& o : objects) {
      if (o.hidden) continue;
      const auto area_reach = reach(o);
      if (!area_reach) continue;
      if (overlaps(geom::to_pixel_rect(*area_reach), start)) {
        r = join_pixel_rects(r, grow_pixels(geom::to_pixel_rect(o.visual_bounds()), spread));
      }
    }
    if (r == start) break;
  }

  if (const auto* old = std::get_if<PixelRect>(&d.dirty)) r = join_pixel_rects(*old, r);
  d.dirty = r;
}

// Past this many changed areas, restore widens their join once instead of each one.
constexpr std::size_t kSeparateMarks = 32;

// Whether an object's pixels depend on its place in the list as well as on its value: a sketch
// arrow's wobble is seeded by its index.
bool drawn_by_index(const Object& o) {
  const auto* a = std::get_if<ArrowObj>(&o.kind);
  return a != nullptr && a->style == ArrowStyle::sketch;
}

// Index of each id in the list; none when an id repeats, as then objects cannot be matched.
std::optional<std::unordered_map<std::uint64_t, std::size_t>> index_by_id(
    const std::vector<Object>& list) {
  std::unordered_map<std::uint64_t, std::size_t> at;
  at.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!at.emplace(list[i].id, i).second) return std::nullopt;
  }
  return at;
}

// Marks, in `moved`, the fewest entries of `order` whose removal leaves it increasing: the
// complement of a longest increasing subsequence. Every pair of objects whose stacking flipped
// has one of them marked, and only where both draw can the picture change.
void mark_out_of_order(std::span<const std::size_t> order, std::vector<bool>& moved) {
  std::vector<std::size_t> tails;                 // entry ending the best run of each length
  std::vector<std::size_t> before(order.size());  // entry before each one in its run
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), order[k],
                                     [&](std::size_t t, std::size_t v) { return order[t] < v; });
    const auto length = static_cast<std::size_t>(at - tails.begin());
    before[k] = length > 0 ? tails[length - 1] : k;
    if (at == tails.end()) {
      tails.push_back(k);
    } else {
      *at = k;
    }
  }
  moved.assign(order.size(), true);
  if (tails.empty()) return;
  for (std::size_t k = tails.back();; k = before[k]) {
    moved[k] = false;
    if (before[k] == k) break;
  }
}

// The areas that differ between two object lists over the same base, effects and canvas colour:
// each added, removed or changed object's visual bounds (old and new), those of objects whose
// stacking changed, and those of objects drawn by their index when it changed. None when the
// whole canvas must be drawn: a spotlight among them, or ids that repeat.
std::optional<std::vector<Rect>> changed_areas(const std::vector<Object>& before,
                                               const std::vector<Object>& after) {
  const auto old_at = index_by_id(before);
  const auto new_at = index_by_id(after);
  if (!old_at || !new_at) return std::nullopt;
  std::vector<Rect> areas;
  const auto add = [&](const Object& o) {
    if (is_spotlight(o)) return false;
    areas.push_back(o.visual_bounds());
    return true;
  };
  // The unchanged objects in their old order, by their new index.
  std::vector<std::size_t> order;
  std::vector<const Object*> kept;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Object& o = before[i];
    const auto found = new_at->find(o.id);
    if (found == new_at->end()) {
      if (!add(o)) return std::nullopt;
      continue;
    }
    const Object& now = after[found->second];
    if (!(o == now)) {
      if (!add(o) || !add(now)) return std::nullopt;
    } else if (found->second != i && drawn_by_index(o)) {
      if (!add(o)) return std::nullopt;
    } else {
      order.push_back(found->second);
      kept.push_back(&o);
    }
  }
  for (const Object& o : after) {
    if (!old_at->contains(o.id) && !add(o)) return std::nullopt;
  }
  std::vector<bool> moved;
  mark_out_of_order(order, moved);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (moved[k] && !add(*kept[k])) return std::nullopt;
  }
  return areas;
}

}  // namespace

PixelRect join_pixel_rects(PixelRect a, PixelRect b) {
  const bool a_empty = a.w == 0 || a.h == 0;
  const bool b_empty = b.w == 0 || b.h == 0;
  if (b_empty) return a_empty ? b : a;
  if (a_empty) return b;
  const std::int64_t l = std::min<std::int64_t>(a.x, b.x);
  const std::int64_t t = std::min<std::int64_t>(a.y, b.y);
  const std::int64_t r = std::max<std::int64_t>(std::int64_t{a.x} + a.w, std::int64_t{b.x} + b.w);
  const std::int64_t bt = std::max<std::int64_t>(std::int64_t{a.y} + a.h, std::int64_t{b.y} + b.h);
  return {static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), clamp_u32(r - l),
          clamp_u32(bt - t)};
}

Document Document::create(RgbaImage image) {
  Document d;
  d.base = ImageRef::create(std::move(image));
  d.meta = CaptureMetadata::create();
  d.next_id = 1;
  d.revision = 1;
  d.saved_revision = 0;
  d.dirty = DirtyAll{};
  return d;
}

Document Document::new_blank(std::uint32_t width, std::uint32_t height, Color color) {
  Document d = create(RgbaImage(std::max(width, 1u), std::max(height, 1u),
                                Rgba8{color.r, color.g, color.b, color.a}));
  d.canvas_color = color;
  d.meta.capture_type = CaptureType::blank;
  return d;
}

std::vector<ImageRef> Document::embedded_images() const {
  std::vector<ImageRef> out;
  for (const Object& o : objects) {
    if (const auto* img = std::get_if<ImageObj>(&o.kind)) {
      out.push_back(img->image);
    } else if (const auto* st = std::get_if<StampObj>(&o.kind)) {
      if (const auto* src = std::get_if<stamp_source::Image>(&st->source))
        out.push_back(src->image);
    }
  }
  for (const Effect& e : effects) {
    if (const auto* w = std::get_if<effect::Watermark>(&e)) {
      if (const auto* src = std::get_if<watermark_source::Image>(&w->source)) {
        out.push_back(src->image);
      }
    }
  }
  return out;
}

std::uint64_t Document::repair_next_id() {
  for (const Object& o : objects) {
    if (o.id >= next_id && o.id != kMaxId) next_id = o.id + 1;
  }
  return next_id;
}

const Object* Document::find_object(std::uint64_t id) const {
  for (const Object& o : objects) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

vx::Result<std::uint64_t> Document::add_object(Object object) {
  const std::uint64_t i = object.id;
  // An id of the largest value is not kept: next_id could not stay above it.
  if (i != 0 && i != kMaxId && find_object(i) == nullptr) {
    if (i >= next_id) next_id = i + 1;
  } else {
    // A stored next_id may lag behind the stored ids; the fresh id is raised above them all.
    // The largest value is never handed out, so next_id always stays above every id.
    const std::uint64_t fresh = std::max<std::uint64_t>(repair_next_id(), 1);
    if (fresh == kMaxId) return vx::fail("no object id is left in this document");
    object.id = fresh;
    next_id = fresh + 1;
  }
  const Rect bounds = object.visual_bounds();
  const bool spotlight = is_spotlight(object);
  const std::uint64_t id = object.id;
  objects.push_back(std::move(object));
  if (spotlight) {
    mark_all_dirty();
  } else {
    mark_dirty(bounds);
  }
  return id;
}

std::vector<Object> Document::remove_objects(std::span<const std::uint64_t> ids) {
  const auto set = id_set(ids);
  std::vector<Object> removed;
  std::vector<Object> kept;
  Rect area{};
  bool spotlight = false;
  // Sketch arrows above a removed object move down the list, and so change their wobble.
  std::vector<Rect> redrawn;
  for (Object& o : objects) {
    if (set.contains(o.id)) {
      area = geom::join(area, o.visual_bounds());
      spotlight = spotlight || is_spotlight(o);
      removed.push_back(std::move(o));
    } else {
      if (!removed.empty() && drawn_by_index(o)) redrawn.push_back(o.visual_bounds());
      kept.push_back(std::move(o));
    }
  }
  objects = std::move(kept);
  if (spotlight) {
    mark_all_dirty();
  } else if (!removed.empty()) {
    mark_dirty(area);
    for (const Rect& r : redrawn) add_dirty(*this, r);
  }
  return removed;
}

void Document::bring_to_front(std::span<const std::uint64_t> ids) {
  const auto set = id_set(ids);
  std::stable_partition(objects.begin(), objects.end(),
                        [&](const Object& o) { return !set.contains(o.id); });
  mark_all_dirty();
}

void Document::send_to_back(std::span<const std::uint64_t> ids) {
  const auto set = id_set(ids);
  std::stable_partition(objects.begin(), objects.end(),
                        [&](const Object& o) { return set.contains(o.id); });
  mark_all_dirty();
}

void Document::bring_forward(std::span<const std::uint64_t> ids) {
  const auto set = id_set(ids);
  for (std::size_t p = objects.size(); p-- > 1;) {
    if (set.contains(objects[p - 1].id) && !set.contains(objects[p].id)) {
      std::swap(objects[p - 1], objects[p]);
    }
  }
  mark_all_dirty();
}

void Document::send_backward(std::span<const std::uint64_t> ids) {
  const auto set = id_set(ids);
  for (std::size_t p = 1; p < objects.size(); ++p) {
    if (set.contains(objects[p].id) && !set.contains(objects[p - 1].id)) {
      std::swap(objects[p - 1], objects[p]);
    }
  }
  mark_all_dirty();
}

std::vector<std::uint64_t> Document::objects_in_rect(Rect m) const {
  std::vector<std::uint64_t> out;
  if (!(m.w >= 0.0f && m.h >= 0.0f)) return out;
  for (const Object& o : objects) {
    if (o.hidden || o.locked) continue;
    const Rect b = geom::grow(object_kind::bounds(o.kind), 1.0f);
    const bool x = std::max(b.x, m.x) < std::min(b.x + b.w, m.x + m.w);
    const bool y = std::max(b.y, m.y) < std::min(b.y + b.h, m.y + m.h);
    if (x && y) out.push_back(o.id);
  }
  return out;
}

std::optional<std::uint64_t> Document::hit_test(Point p, float tolerance) const {
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    if (!it->locked && it->hit_test(p, tolerance)) return it->id;
  }
  return std::nullopt;
}

bool Document::update_object(std::uint64_t id, const std::function<void(Object&)>& change) {
  auto it =
      std::find_if(objects.begin(), objects.end(), [&](const Object& o) { return o.id == id; });
  if (it == objects.end()) return false;
  const Rect before = it->visual_bounds();
  change(*it);
  const Rect after = it->visual_bounds();
  if (is_spotlight(*it)) {
    mark_all_dirty();
  } else {
    mark_dirty(geom::join(before, after));
  }
  return true;
}

std::vector<Object> Document::clone_objects_by_id(std::span<const std::uint64_t> ids) const {
  const auto set = id_set(ids);
  std::vector<Object> out;
  for (const Object& o : objects) {
    if (set.contains(o.id)) out.push_back(o);
  }
  return out;
}

bool Document::set_locked(std::uint64_t id, bool locked) {
  return update_object(id, [&](Object& o) { o.locked = locked; });
}

bool Document::set_step_value(std::uint64_t id, std::uint32_t value) {
  return update_object(id, [&](Object& o) {
    if (auto* s = std::get_if<StepObj>(&o.kind)) s->value = value;
  });
}

bool Document::place_callout(std::uint64_t id, Point click) {
  return update_object(id, [&](Object& o) {
    if (auto* c = std::get_if<CalloutObj>(&o.kind)) {
      c->rect = {click.x, click.y - 90.0f, 220.0f, 80.0f};
      c->tails = {Point{click.x - 30.0f, click.y + 40.0f}};
    }
  });
}

bool Document::normalize_rect(std::uint64_t id) {
  return update_object(id, [&](Object& o) {
    const auto r = object_kind::rect(o.kind);
    if (!r) return;
    if (auto* c = std::get_if<CalloutObj>(&o.kind)) {
      c->rect = geom::normalized(*r);
    } else {
      object_kind::set_rect(o.kind, geom::normalized(*r));
    }
  });
}

bool Document::place_text(std::uint64_t id, Point click, float height) {
  return update_object(id, [&](Object& o) {
    object_kind::set_rect(o.kind, {click.x, click.y - height / 2.0f, 260.0f, height});
  });
}

HistoryEntry Document::snapshot(std::string label) const {
  return {std::move(label), base, objects, effects, canvas_color};
}

void Document::restore(HistoryEntry entry) {
  const bool same_ground = base.asset == entry.base.asset && base.image == entry.base.image &&
                           effects == entry.effects && canvas_color == entry.canvas_color;
  std::optional<std::vector<Rect>> areas;
  if (same_ground) areas = changed_areas(objects, entry.objects);
  base = std::move(entry.base);
  objects = std::move(entry.objects);
  effects = std::move(entry.effects);
  canvas_color = entry.canvas_color;
  if (!areas) {
    mark_all_dirty();
    return;
  }
  ++revision;
  // Each area is widened on its own, so two small changes far apart pull in only the blur areas
  // and magnifiers near each; past a few dozen their join is widened once, to stay linear.
  if (areas->size() <= kSeparateMarks) {
    for (const Rect& a : *areas) add_dirty(*this, a);
  } else {
    Rect joined{};
    for (const Rect& a : *areas) joined = geom::join(joined, a);
    add_dirty(*this, joined);
  }
}

void Document::push_undo(std::string label) {
  if (undo_steps.size() >= kUndoLimit) undo_steps.pop_front();
  undo_steps.push_back(snapshot(std::move(label)));
  redo_steps.clear();
}

void Document::pop_undo() {
  if (!undo_steps.empty()) undo_steps.pop_back();
}

bool Document::undo() {
  if (undo_steps.empty()) return false;
  HistoryEntry e = std::move(undo_steps.back());
  undo_steps.pop_back();
  redo_steps.push_back(snapshot(e.label));
  restore(std::move(e));
  return true;
}

bool Document::redo() {
  if (redo_steps.empty()) return false;
  HistoryEntry e = std::move(redo_steps.back());
  redo_steps.pop_back();
  undo_steps.push_back(snapshot(e.label));
  restore(std::move(e));
  return true;
}

void Document::mark_all_dirty() {
  dirty = DirtyAll{};
  ++revision;
}

void Document::mark_dirty(Rect area) {
  ++revision;
  add_dirty(*this, area);
}

void Document::replace_base(RgbaImage image, PixelRect changed) {
  base = ImageRef::create(std::move(image));
  mark_dirty({static_cast<float>(changed.x), static_cast<float>(changed.y),
              static_cast<float>(changed.w), static_cast<float>(changed.h)});
}

void Document::replace_base_shifted(RgbaImage image, float dx, float dy) {
  base = ImageRef::create(std::move(image));
  if (dx != 0.0f || dy != 0.0f) {
    for (Object& o : objects) object_kind::translate(o.kind, dx, dy);
  }
  mark_all_dirty();
}

namespace {
// Maps every object through a flip (flip 1 horizontal, -1 vertical: rotations change sign and
// image flags toggle) or a turn (the turning kinds' rotation grows by `turn`).
void transform_objects(Document& d, const std::function<Point(Point)>& f, float turn, int flip) {
  for (Object& o : d.objects) {
    object_kind::map_points(o.kind, f);
    if (flip != 0) {
      o.rotation = -o.rotation;
      if (auto* img = std::get_if<ImageObj>(&o.kind)) {
        if (flip > 0) {
          img->flip_h = !img->flip_h;
        } else {
          img->flip_v = !img->flip_v;
        }
      }
    } else if (object_kind::rotates(o.kind)) {
      o.rotation += turn;
    }
  }
  d.mark_all_dirty();
}
}  // namespace

void Document::flip(bool horizontal) {
  const auto w = static_cast<float>(base.width());
  const auto h = static_cast<float>(base.height());
  if (base.image) {
    base = ImageRef::create(horizontal ? image::flip_horizontal(*base.image)
                                       : image::flip_vertical(*base.image));
  }
  mark_all_dirty();
  if (horizontal) {
    transform_objects(
        *this,
        [w](Point p) {
          return Point{w - p.x, p.y};
        },
        0.0f, 1);
  } else {
    transform_objects(
        *this,
        [h](Point p) {
          return Point{p.x, h - p.y};
        },
        0.0f, -1);
  }
}

void Document::rotate_quarter(bool clockwise) {
  const auto w = static_cast<float>(base.width());
  const auto h = static_cast<float>(base.height());
  if (base.image) {
    base =
        ImageRef::create(clockwise ? image::rotate90(*base.image) : image::rotate270(*base.image));
  }
  mark_all_dirty();
  constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
  if (clockwise) {
    transform_objects(
        *this,
        [h](Point p) {
          return Point{h - p.y, p.x};
        },
        kQuarter, 0);
  } else {
    transform_objects(
        *this,
        [w](Point p) {
          return Point{p.y, w - p.x};
        },
        -kQuarter, 0);
  }
}

void Document::rotate_half() {
  const auto w = static_cast<float>(base.width());
  const auto h = static_cast<float>(base.height());
  if (base.image) base = ImageRef::create(image::rotate180(*base.image));
  mark_all_dirty();
  transform_objects(
      *this,
      [w, h](Point p) {
        return Point{w - p.x, h - p.y};
      },
      std::numbers::pi_v<float>, 0);
}

namespace object_kind {

std::optional<Color> primary_color(const ObjectKind& k) {
  return std::visit(
      [](const auto& o) -> std::optional<Color> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj> || std::is_same_v<T, PenObj>) {
          return o.stroke.color;
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          if (o.stroke) return o.stroke->color;
          if (o.fill) return paint::main_color(*o.fill);
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, TextObj>) {
          return o.style.color;
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          if (o.fill) return paint::main_color(*o.fill);
          return o.text_style.color;
        } else if constexpr (std::is_same_v<T, HighlighterObj> || std::is_same_v<T, SimplifyObj>) {
          return o.color;
        } else if constexpr (std::is_same_v<T, StepObj>) {
          return paint::main_color(o.fill);
        } else if constexpr (std::is_same_v<T, MagnifyObj>) {
          if (o.stroke) return o.stroke->color;
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      k);
}

}  // namespace object_kind

}  // namespace vx_core
