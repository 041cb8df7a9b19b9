/*
 * Turns a set of pictures into finished, editable documents in two ways. build looks up a template
 * by id, trims the pictures to its limit and hands them to one layout function, which computes
 * positions in canvas pixels, collects objects in a vector and passes them to assemble.
 * steps_document instead makes one document per screenshot and sends the clicked ones through
 * step_documents for a ring, number and label. Both paths share the small object builders, and
 * pictures are moved rather than copied, so sizes are read before a picture is given away.
 */
#include "core/templates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/num.hpp"
#include "core/style.hpp"

namespace vx_core::templates {

namespace {

// The last two fields of each row are image counts, and build cuts the list to the second of them,
// max_images. The ids are repeated as literals in build, so an id changed here must change there
// too, or its template falls through to quick_tip.
constexpr std::array<Template, 6> kTemplates = {{
    {"steps-vertical", "Step by Step", "Numbered steps stacked vertically, each with a caption.", 1,
     12},
    {"process-horizontal", "Process", "Images in a row connected by arrows.", 2, 5},
    {"grid", "Grid", "Images arranged in a grid with captions.", 2, 16},
    {"before-after", "Before & After", "Two images side by side, labelled Before and After.", 2, 2},
    {"do-dont", "Do / Don't", "Compare a correct and an incorrect example.", 2, 2},
    {"quick-tip", "Quick Tip", "One large image with a title and a tip box.", 1, 1},
}};

constexpr Color kCanvas = Color::hex(0xF5F7FA);
constexpr Color kInk = Color::hex(0x22262E);
constexpr Color kBlue = Color::hex(0x1F7AEB);

// Sets only the kind and leaves the rest of Object at its defaults; callers add extras such as a
// shadow afterwards.
Object plain(ObjectKind kind) {
  Object o;
  o.kind = std::move(kind);
  return o;
}

Object title_object(Rect rect, std::string_view title, TextAlign align) {
  return text_object(rect, std::string(title), 34, true, kInk, align);
}

// The position is the badge's centre, not its corner, so layouts add half of the size, 19, when
// they align it to a margin.
Object badge(std::uint32_t value, Point center) {
  StepObj s;
  s.center = center;
  s.size = 38;
  s.value = value;
  s.sequence = StepSequence::numbers;
  s.shape = StepShape::circle;
  s.fill = paint::Solid{kBlue};
  s.text_color = kWhite;
  return plain(s);
}

// An image slot at `rect`, holding the picture as a new shared image.
Object slot(RgbaImage picture, Rect rect) {
  ImageObj img;
  img.rect = rect;
  img.image = ImageRef::create(std::move(picture));
  img.role = ImageRole::template_slot;
  img.border = Stroke{Color::hex(0xD5DAE1), 1, DashStyle::solid};
  img.corner_radius = 6;
  Object o = plain(std::move(img));
  o.shadow = Shadow{Color::hex_alpha(0x0000003C), 0, 3, 10};
  return o;
}

// The picture fitted (never enlarged) and centred in the box at (x, y) of bw × bh.
Object fitted_slot(RgbaImage picture, float x, float y, float bw, float bh) {
  const auto w = static_cast<float>(picture.width());
  const auto h = static_cast<float>(picture.height());
  // The 1.0f caps the scale so small pictures keep their size. A 1600 × 600 picture in a 420 × 300
  // box gets min(0.2625, 0.5, 1) = 0.2625, becomes 420 × 157.5 and sits 71.25 below the top of the
  // box; a 200 × 100 one stays as it is, offset by (110, 100).
  const float s = std::min({bw / w, bh / h, 1.0f});
  const Rect r{x + (bw - w * s) / 2.0f, y + (bh - h * s) / 2.0f, w * s, h * s};
  return slot(std::move(picture), r);
}

std::string numbered(std::string_view prefix, std::uint64_t n) {
  return std::string(prefix) + std::to_string(n);
}

// Scaled pictures can give fractional sizes, hence the conversion to whole pixels, with at least 1
// in each direction. Objects are added in vector order, so the layouts decide that order. The
// title is also stored as the window title.
Document assemble(float w, float h, std::string_view title, std::vector<Object> objects) {
  const auto cw = std::max(1u, vx::sat_ceil<std::uint32_t>(w));
  const auto ch = std::max(1u, vx::sat_ceil<std::uint32_t>(h));
  Document d = Document::new_blank(cw, ch, kCanvas);
  for (Object& o : objects) d.add_object(std::move(o));
  d.meta.capture_type = CaptureType::template_;
  d.meta.window_title = std::string(title);
  return d;
}

Document grid(std::vector<RgbaImage> images, std::string_view title) {
  const auto n = static_cast<float>(images.size());
  // Columns are the rounded-up square root and rows follow from them, so the grid is square or
  // wider than tall. Five images give c = 3 and r = 2, a 1420 × 898 canvas with the last cell
  // empty. An empty list would divide by zero here; build rejects it first.
  const float c = std::ceil(std::sqrt(n));
  const float r = std::ceil(n / c);
  const float w = 32.0f * (c - 1.0f) + 420.0f * c + 96.0f;
  const float h = 32.0f * (r - 1.0f) + 350.0f * r + 166.0f;
  const auto cols = static_cast<std::size_t>(c);
  std::vector<Object> objects{title_object({48, 48, w - 96, 50}, title, TextAlign::left)};
  for (std::size_t k = 0; k < images.size(); ++k) {
    // The steps of 452 and 382 are the 420 × 350 cell plus a gap of 32, the same figures used for
    // w and h above, so they must change together.
    const float x = 48.0f + 452.0f * static_cast<float>(k % cols);
    const float y = 128.0f + 382.0f * static_cast<float>(k / cols);
    objects.push_back(fitted_slot(std::move(images[k]), x, y, 420, 300));
    objects.push_back(text_object({x, y + 308, 420, 36}, numbered("Caption ", k + 1), 17, false,
                                  kInk, TextAlign::center));
  }
  return assemble(w, h, title, std::move(objects));
}

Document process(std::vector<RgbaImage> images, std::string_view title) {
  const auto n = static_cast<float>(images.size());
  // Each picture box is 380 wide with a gap of 70 between boxes and 48 at either side; three
  // images make 140 + 1140 + 96 = 1376.
  const float w = 70.0f * (n - 1.0f) + 380.0f * n + 96.0f;
  std::vector<Object> objects{title_object({48, 48, w - 96, 50}, title, TextAlign::center)};
  for (std::size_t k = 0; k < images.size(); ++k) {
    const float x = 48.0f + 450.0f * static_cast<float>(k);
    const bool last = k + 1 == images.size();
    objects.push_back(fitted_slot(std::move(images[k]), x, 128, 380, 320));
    // Placed relative to the box rather than the fitted picture, so badges line up even when the
    // pictures differ in size.
    objects.push_back(badge(static_cast<std::uint32_t>(k + 1), {x + 10, 138}));
    objects.push_back(text_object({x, 460, 380, 40}, numbered("Step ", k + 1), 18, false, kInk,
                                  TextAlign::center));
    // An arrow belongs to the gap after a picture, so the last one has none. It covers 50 of the
    // 70 pixels, leaving 10 at each end, and y = 288 is the middle of the box that runs from 128
    // to 448.
    if (!last) {
      ArrowObj a;
      a.start = {x + 390, 288};
      a.end = {x + 440, 288};
      a.stroke = Stroke{kBlue, 6, DashStyle::solid};
      a.style = ArrowStyle::uniform;
      a.start_head = ArrowHead::none;
      a.end_head = ArrowHead::arrow;
      a.head_scale = 2.5f;
      objects.push_back(plain(a));
    }
  }
  return assemble(w, 556, title, std::move(objects));
}

Document steps_vertical(std::vector<RgbaImage> images, std::string_view title) {
  std::uint32_t widest = 0;
  for (const RgbaImage& img : images) widest = std::max(widest, img.width());
  // One column width serves all steps: the widest picture, held between 300 and 1100. Narrower
  // pictures are not stretched to it, since the scale below stops at 1.
  const float t = std::clamp(static_cast<float>(widest), 300.0f, 1100.0f);
  std::vector<Object> objects{title_object({48, 48, t + 60, 50}, title, TextAlign::left)};
  float y = 118;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::size_t k = i + 1;
    const auto w = static_cast<float>(images[i].width());
    const auto h = static_cast<float>(images[i].height());
    const float s = std::min(t / w, 1.0f);
    // 67 is the left margin of 48 plus half of the badge's size of 38, and y + 19 likewise starts
    // it level with y.
    objects.push_back(badge(static_cast<std::uint32_t>(k), {67, y + 19}));
    objects.push_back(text_object({98, y + 2, t, 36}, numbered("Describe step ", k), 20, true, kInk,
                                  TextAlign::left));
    objects.push_back(slot(std::move(images[i]), {98, y + 50, w * s, h * s}));
    // Moves past the caption row (50), the scaled picture and a gap (40). One 2200 × 1000 picture
    // is scaled by 0.5, so y goes from 118 to 708 and the canvas becomes 1256 × 736.
    y = y + 50 + h * s + 40;
  }
  return assemble(t + 156, y + 28, title, std::move(objects));
}

Document side_by_side(std::vector<RgbaImage> images, std::string_view title, bool do_dont) {
  const std::array<std::string_view, 2> labels =
      do_dont ? std::array<std::string_view, 2>{"Do", "Don't"}
              : std::array<std::string_view, 2>{"Before", "After"};
  const std::array<Color, 2> colors =
      do_dont ? std::array<Color, 2>{Color::hex(0x2EB84F), Color::hex(0xEF3B2D)}
              : std::array<Color, 2>{Color::hex(0x6B7280), kBlue};
  std::vector<Object> objects{title_object({48, 48, 1088, 50}, title, TextAlign::center)};
  // The canvas and box positions are fixed for two panels, and the bound keeps k inside labels and
  // colors. With a single image only the left panel is filled.
  for (std::size_t k = 0; k < std::min<std::size_t>(images.size(), 2); ++k) {
    const float x = 48.0f + 568.0f * static_cast<float>(k);
    Object label =
        text_object({x, 128, 520, 40}, std::string(labels[k]), 24, true, kWhite, TextAlign::center);
    // text_object always stores a TextObj, so this get cannot throw. The reference points into
    // label and must not be used after label is moved.
    auto& text = std::get<TextObj>(label.kind);
    text.background = paint::Solid{colors[k]};
    text.corner_radius = 6;
    objects.push_back(std::move(label));
    objects.push_back(fitted_slot(std::move(images[k]), x, 184, 520, 400));
    if (do_dont) {
      StampObj stamp;
      stamp.source = stamp_source::Builtin{k == 0 ? "check" : "cross"};
      // Sits 8 pixels inside the top right corner of the 520 × 400 box, not of the fitted picture.
      stamp.rect = {x + 464, 192, 48, 48};
      objects.push_back(plain(stamp));
    }
  }
  return assemble(1184, 636, title, std::move(objects));
}

Document quick_tip(std::vector<RgbaImage> images, std::string_view title) {
  // Needs at least one image, because front() on an empty vector is undefined; build guarantees
  // it.
  RgbaImage& picture = images.front();
  const auto w = static_cast<float>(picture.width());
  const auto h = static_cast<float>(picture.height());
  // l is the content width shared by title, picture and tip. A 200 × 100 picture gives l = 400 and
  // keeps its size, so it is centred at x = 148, ends at b = 218, and the canvas is 496 × 406.
  const float l = std::clamp(w, 400.0f, 1200.0f);
  const float s = std::min(l / w, 1.0f);
  const Rect r{(l - w * s) / 2.0f + 48.0f, (h - h * s) / 2.0f + 118.0f, w * s, h * s};
  const float b = r.y + r.h;
  std::vector<Object> objects{title_object({48, 48, l, 50}, title, TextAlign::left)};
  objects.push_back(slot(std::move(picture), r));
  CalloutObj tip;
  tip.shape = CalloutShape::rounded_rectangle;
  // Hangs off the picture's bottom edge: 30 of gap and 100 of box, which leaves 58 below it in the
  // height of b + 188.
  tip.rect = {48, b + 30, l, 100};
  tip.text = "Tip: describe the most important takeaway here.";
  tip.text_style.font = FontSpec{"Inter", 20, false, false, false, false};
  tip.text_style.color = kInk;
  tip.text_style.line_spacing = 1.0f;
  tip.text_style.align = TextAlign::left;
  tip.text_style.valign = VAlign::middle;
  tip.fill = paint::Solid{Color::hex(0xFFF4B3)};
  tip.stroke = Stroke{Color::hex(0xE5C200), 2, DashStyle::solid};
  tip.tail_width = 0.3f;
  tip.padding = 16;
  tip.corner_radius = 10;
  objects.push_back(plain(tip));
  return assemble(l + 96, b + 188, title, std::move(objects));
}

}  // namespace

// The span views a constant table with static storage, so it stays valid for the whole run; find
// returns a copy instead.
std::span<const Template> all() {
  return kTemplates;
}

std::optional<Template> find(std::string_view id) {
  for (const Template& t : kTemplates) {
    if (t.id == id) return t;
  }
  return std::nullopt;
}

// Gives the common look with small padding and square corners. Callers that want a background,
// more padding or rounded corners change the TextObj afterwards.
Object text_object(Rect rect, std::string text, float size, bool bold, Color color,
                   TextAlign align) {
  TextObj t;
  t.rect = rect;
  t.text = std::move(text);
  t.style.font = FontSpec{"Inter", size, bold, false, false, false};
  t.style.color = color;
  t.style.outline.reset();
  t.style.line_spacing = 1.0f;
  t.style.align = align;
  t.style.valign = VAlign::top;
  t.padding = 4;
  t.corner_radius = 0;
  t.auto_height = true;
  return plain(std::move(t));
}

// Gives no document for an unknown id or an empty list. Surplus images are dropped from the end,
// so 20 images for the grid keep the first 16, while too few are not refused.
std::optional<Document> build(std::string_view id, std::vector<RgbaImage> images,
                              std::string_view title) {
  const auto t = find(id);
  if (!t || images.empty()) return std::nullopt;
  if (images.size() > t->max_images) images.resize(t->max_images);
  if (id == "grid") return grid(std::move(images), title);
  if (id == "process-horizontal") return process(std::move(images), title);
  if (id == "steps-vertical") return steps_vertical(std::move(images), title);
  if (id == "before-after") return side_by_side(std::move(images), title, false);
  if (id == "do-dont") return side_by_side(std::move(images), title, true);
  // Reached by any known id without a branch above, so a new row in kTemplates needs its own
  // branch.
  return quick_tip(std::move(images), title);
}

// Appends one document per step to out and keeps what is already there. Numbers start one after
// first_number: with 4, the first step is 5 and the next 6.
void step_documents(std::vector<StepInput> steps, std::uint32_t first_number,
                    std::string_view prefix, std::vector<Document>& out) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    StepInput& step = steps[i];
    // The sum is done in 64 bits so it cannot wrap to 0 near the 32-bit limit; it stays at the
    // maximum instead.
    const auto m = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{first_number} + i + 1, std::numeric_limits<std::uint32_t>::max()));
    const float cx = step.click.x;
    const float cy = step.click.y;
    Document d = Document::create(std::move(step.image));
    d.meta.capture_type = CaptureType::step_capture;
    d.meta.window_title = std::string(prefix) + " \u2014 Step " + std::to_string(m);

    ShapeObj ring;
    ring.shape = ShapeKind::ellipse;
    // The ring is centred on the click, with 22 as half of 44. Badge and label are offset up and
    // to the right so they leave the clicked spot visible.
    ring.rect = {cx - 22, cy - 22, 44, 44};
    ring.stroke = Stroke{Color::hex(0xEF3B2D), 4, DashStyle::solid};
    ring.corner_radius = 0;
    Object ring_object = plain(ring);
    ring_object.shadow = standard_shadow();
    d.add_object(std::move(ring_object));
    d.add_object(badge(m, {cx + 30, cy - 30}));
    if (!step.title.empty()) {
      Object label =
          text_object({cx + 56, cy - 52, 360, 40}, step.title, 18, true, kWhite, TextAlign::left);
      auto& text = std::get<TextObj>(label.kind);
      text.background = paint::Solid{Color::hex_alpha(0x22262EE6)};
      text.padding = 8;
      text.corner_radius = 6;
      d.add_object(std::move(label));
    }
    out.push_back(std::move(d));
  }
}

// Returns one document per shot, in the same order. Each clicked shot goes to step_documents as a
// list of one, so numbering has to be worked out here from i, and clicked and unclicked shots
// share one sequence.
std::vector<Document> steps_document(std::vector<StepShot> shots, std::string_view base_name,
                                     std::uint32_t first_number) {
  std::vector<Document> out;
  out.reserve(shots.size());
  for (std::size_t i = 0; i < shots.size(); ++i) {
    StepShot& shot = shots[i];
    // The number before this shot's: step_documents numbers from one after it.
    const auto before = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{first_number} + i, std::numeric_limits<std::uint32_t>::max() - 1));
    if (shot.click) {
      std::vector<StepInput> one;
      one.push_back({std::move(shot.image), *shot.click, std::move(shot.caption)});
      step_documents(std::move(one), before, base_name, out);
      continue;
    }
    // Without a click there is no point to anchor markers to, so the document holds just the
    // picture, with the same capture type and title pattern as the marked ones.
    Document d = Document::create(std::move(shot.image));
    d.meta.capture_type = CaptureType::step_capture;
    d.meta.window_title = std::string(base_name) + " \u2014 Step " + std::to_string(before + 1);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace vx_core::templates
