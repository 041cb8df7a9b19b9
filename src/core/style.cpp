// Tools, their prototypes, style copying, recolouring, quick styles, themes and effect presets.

#include "core/style.hpp"

#include <array>
#include <string>
#include <type_traits>

namespace vx_core {

namespace {

// One row of the tool table. The letter 0 stands for no letter and reaches callers of tool::letter
// as nullopt.
struct ToolInfo {
  std::string_view name;
  std::string_view label;
  char letter;  // 0: none
};

// Rows are found by the numeric value of Tool, so their order must follow the enumerators: a row
// inserted or moved alone gives the later tools the wrong name, label and letter.
constexpr std::array<ToolInfo, kToolCount> kTools = {{
    {"pointer", "Select", 0},
    {"arrow", "Arrow", 'A'},
    {"line", "Line", 'N'},
    {"text", "Text", 'T'},
    {"callout", "Callout", 'D'},
    {"shape", "Shape", 'U'},
    {"stamp", "Stamp", 'I'},
    {"fill", "Fill", 'F'},
    {"move", "Move", 'V'},
    {"selection", "Selection", 'L'},
    {"magic_wand", "Magic Wand", 'W'},
    {"blur", "Blur", 'B'},
    {"simplify", "Simplify", 'Y'},
    {"step", "Step", 'S'},
    {"magnify", "Magnify", 'M'},
    {"spotlight", "Spotlight", 'O'},
    {"pen", "Pen", 'P'},
    {"highlighter", "Highlighter", 'H'},
    {"crop", "Crop", 'C'},
    {"cut_out", "Cut Out", 'X'},
    {"eraser", "Eraser", 'E'},
    {"grab_text", "Grab Text", 'G'},
    {"edit_text", "Edit Text", 0},
}};

// Lists the tools in the same order as the rows above; a new tool needs an entry in both arrays,
// at the same place.
constexpr std::array<Tool, kToolCount> kAllTools = {
    Tool::pointer,    Tool::arrow,     Tool::line,        Tool::text, Tool::callout,
    Tool::shape,      Tool::stamp,     Tool::fill,        Tool::move, Tool::selection,
    Tool::magic_wand, Tool::blur,      Tool::simplify,    Tool::step, Tool::magnify,
    Tool::spotlight,  Tool::pen,       Tool::highlighter, Tool::crop, Tool::cut_out,
    Tool::eraser,     Tool::grab_text, Tool::edit_text};

// The same six colours, in the same order, as the Basic theme in Theme::defaults; the two lists
// are written out separately and have to be changed together.
constexpr std::array<Color, 6> kPalette = {Color::hex(0xEF3B2D), Color::hex(0xFFE12B),
                                           Color::hex(0x1F7AEB), Color::hex(0x2EB84F),
                                           Color::hex(0x2B2B2B), Color::hex(0xFFFFFF)};

// The first palette colour again, used by the prototypes and as the base colour of the named
// styles when a caller passes no colours.
constexpr Color kRed = Color::hex(0xEF3B2D);

Stroke solid_stroke(Color c, float width) {
  return {c, width, DashStyle::solid};
}

// Wraps a kind into an Object. Without the shadow flag the shadow keeps whatever a fresh Object
// has; opacity is not touched in either case.
Object proto(ObjectKind kind, bool shadow) {
  Object o;
  o.kind = std::move(kind);
  if (shadow) o.shadow = standard_shadow();
  return o;
}

// Sets the colour of a solid paint, or of a gradient's first stop when it has one.
void recolor_paint(Paint& p, Color c) {
  // The new colour replaces the old one with its alpha. Later stops of a gradient keep their
  // colours, and a gradient without stops is left unchanged.
  if (auto* s = std::get_if<paint::Solid>(&p)) {
    s->color = c;
  } else if (auto* l = std::get_if<paint::Linear>(&p)) {
    if (!l->stops.empty()) l->stops.front().color = c;
  } else if (auto* r = std::get_if<paint::Radial>(&p)) {
    if (!r->stops.empty()) r->stops.front().color = c;
  }
}

Color with_alpha(Color c, std::uint8_t a) {
  return {c.r, c.g, c.b, a};
}

// The named styles of a tool, in order, built from its prototype with base colour b.
std::vector<QuickStyle> named_styles(Tool t, const Object& prototype, Color b) {
  std::vector<QuickStyle> out;
  // Each style starts from a fresh copy of the prototype, so changes made for one never leak into
  // the next, and fields a style doesn't name keep the prototype's values.
  auto add = [&](std::string name, auto&& change) {
    Object o = prototype;
    change(o);
    out.push_back({std::move(name), std::move(o)});
  };
  // Sets stroke width, heads, line style and colour; the dash, the head scale and the shadow stay
  // those of the prototype.
  auto arrow = [&](std::string name, ArrowStyle style, float width, ArrowHead start, ArrowHead end,
                   bool curved) {
    add(std::move(name), [&](Object& o) {
      auto* a = std::get_if<ArrowObj>(&o.kind);
      if (a == nullptr) return;
      a->style = style;
      a->stroke.width = width;
      a->start_head = start;
      a->end_head = end;
      a->stroke.color = b;
      if (curved) {
        // The control point that makes the curve pass through (60, -25) at its middle.
        const Point m{(a->start.x + a->end.x) / 2.0f, (a->start.y + a->end.y) / 2.0f};
        // A quadratic curve is at the average of m and its control point halfway along, so the
        // control point is twice the target minus m. The prototype runs from (0, 0) to (120, 0): m
        // is (60, 0), the control point (60, -50), and the middle lands on (60, -25). If m is
        // already less than 2 units from the target, the squared distance is under 4 and the arrow
        // stays straight.
        const float dx = m.x - 60.0f;
        const float dy = m.y + 25.0f;
        if (dx * dx + dy * dy < 4.0f) {
          a->control.reset();
        } else {
          a->control = Point{120.0f - m.x, -50.0f - m.y};
        }
      }
    });
  };
  // Hands the change the typed object. If the kind were another one, the change would be skipped
  // but the style still added as a plain copy; the helpers below work the same way.
  auto callout = [&](std::string name, auto&& change) {
    add(std::move(name), [&](Object& o) {
      if (auto* c = std::get_if<CalloutObj>(&o.kind)) change(*c);
    });
  };
  auto shape = [&](std::string name, auto&& change) {
    add(std::move(name), [&](Object& o) {
      if (auto* s = std::get_if<ShapeObj>(&o.kind)) change(*s);
    });
  };
  auto blur = [&](std::string name, BlurMode mode) {
    add(std::move(name), [&](Object& o) {
      if (auto* bl = std::get_if<BlurObj>(&o.kind)) bl->mode = mode;
    });
  };
  auto simplify = [&](std::string name, SimplifyKind kind) {
    add(std::move(name), [&](Object& o) {
      if (auto* s = std::get_if<SimplifyObj>(&o.kind)) s->kind = kind;
    });
  };
  auto step = [&](std::string name, auto&& change) {
    add(std::move(name), [&](Object& o) {
      if (auto* s = std::get_if<StepObj>(&o.kind)) change(*s);
    });
  };
  // Recolours a stroke that exists and adds none.
  auto shape_stroke_b = [&](ShapeObj& s) {
    if (s.stroke) s.stroke->color = b;
  };

  // The order of the calls is the order of the returned list. Tools without a case get no named
  // styles, which leaves them with the numbered colour styles from QuickStyle::builtins.
  switch (t) {
    case Tool::arrow:
      arrow("Classic", ArrowStyle::uniform, 5, ArrowHead::none, ArrowHead::arrow, false);
      arrow("Double", ArrowStyle::uniform, 5, ArrowHead::arrow, ArrowHead::arrow, false);
      arrow("Curved", ArrowStyle::tapered, 8, ArrowHead::none, ArrowHead::swept, true);
      arrow("Sketch", ArrowStyle::sketch, 8, ArrowHead::none, ArrowHead::open, false);
      arrow("Pointer", ArrowStyle::uniform, 5, ArrowHead::circle, ArrowHead::arrow, false);
      break;
    case Tool::text:
      // Swaps the prototype's coloured, outlined bold text for plain white text on a filled box,
      // so the base colour moves from the letters to the background.
      add("Label", [&](Object& o) {
        if (auto* x = std::get_if<TextObj>(&o.kind)) {
          x->style.color = kWhite;
          x->style.outline.reset();
          x->style.font.bold = false;
          x->background = paint::Solid{b};
          x->corner_radius = 6;
        }
      });
      break;
    case Tool::callout:
      callout("Box", [](CalloutObj& c) { c.shape = CalloutShape::rectangle; });
      callout("Oval", [](CalloutObj& c) { c.shape = CalloutShape::ellipse; });
      // The prototype's text is white and would vanish on the white fill, so it turns dark, and
      // the base colour goes to the stroke instead.
      callout("Cloud", [&](CalloutObj& c) {
        c.shape = CalloutShape::cloud;
        c.fill = paint::Solid{kWhite};
        c.text_style.color = Color::hex(0x2B2B2B);
        c.stroke = solid_stroke(b, 3);
      });
      callout("Pill", [](CalloutObj& c) { c.shape = CalloutShape::pill; });
      // With the fill gone, the text and the line carry the colour. A later set_primary_color sees
      // no fill and recolours those two.
      callout("Underline", [&](CalloutObj& c) {
        c.shape = CalloutShape::underline;
        c.fill.reset();
        c.text_style.color = b;
        c.stroke = solid_stroke(b, 3);
      });
      break;
    case Tool::shape:
      shape("Frame", [&](ShapeObj& s) {
        s.shape = ShapeKind::rectangle;
        shape_stroke_b(s);
      });
      shape("Circle", [&](ShapeObj& s) {
        s.shape = ShapeKind::ellipse;
        shape_stroke_b(s);
      });
      // Alpha 0xDC is 220 of 255, about 86 percent, so the picture shows through a little.
      // Dropping the stroke also matters for later recolouring: set_primary_color reaches the fill
      // of a shape only when there is no stroke.
      shape("Filled", [&](ShapeObj& s) {
        s.shape = ShapeKind::rounded_rectangle;
        s.fill = paint::Solid{with_alpha(b, 0xDC)};
        s.stroke.reset();
      });
      shape("Star", [&](ShapeObj& s) {
        s.shape = ShapeKind::star;
        s.fill = paint::Solid{with_alpha(b, 0xDC)};
        s.stroke.reset();
      });
      break;
    case Tool::blur:
      // Only the mode changes; the intensity of 35 comes from the prototype, whose own mode is
      // Pixelate.
      blur("Blur", blur_mode::Gaussian{});
      blur("Frosted", blur_mode::Frosted{});
      blur("Redact", blur_mode::Solid{kBlack});
      break;
    case Tool::simplify:
      simplify("Block", SimplifyKind::block);
      simplify("Outline", SimplifyKind::outline);
      simplify("Circle", SimplifyKind::circle);
      break;
    // Each style changes a single field and doesn't use the base colour, so the fill stays the
    // prototype's red whatever colours the caller passes.
    case Tool::step:
      step("Square", [](StepObj& s) { s.shape = StepShape::square; });
      step("Letters", [](StepObj& s) { s.sequence = StepSequence::upper_letters; });
      step("Pin", [](StepObj& s) { s.shape = StepShape::pin; });
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

namespace tool {
std::span<const Tool, kToolCount> all() {
  return kAllTools;
}
std::string_view name(Tool t) {
  // The value is used as an index without a check, here and in the two functions below, so t must
  // be a real enumerator.
  return kTools[static_cast<std::size_t>(t)].name;
}
std::string_view label(Tool t) {
  return kTools[static_cast<std::size_t>(t)].label;
}
std::optional<char> letter(Tool t) {
  const char c = kTools[static_cast<std::size_t>(t)].letter;
  if (c == 0) return std::nullopt;
  return c;
}
// Values 1 to 6 run from arrow to stamp and 11 to 17 from blur to highlighter, skipping fill,
// move, selection and magic_wand in between. These are the same tools that default_for_tool has a
// prototype for, so the ranges and that switch must change together with the enum.
bool is_drawing(Tool t) {
  const auto v = static_cast<int>(t);
  return (v >= 1 && v <= 6) || (v >= 11 && v <= 17);
}
}  // namespace tool

std::span<const Color, 6> quick_style_palette() {
  return kPalette;
}

Shadow standard_shadow() {
  // The last two hex digits are the alpha: 0x6E is 110 of 255, a black at about 43 percent.
  return {Color::hex_alpha(0x0000006E), 3.0f, 3.0f, 6.0f};
}

Color contrast_color(Color c) {
  const float l = (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b) / 255.0f;
  return l > 0.6f ? kBlack : kWhite;
}

namespace object_kind {

// Builds the object a tool starts from, placed at or near the origin with a sample size; tools
// that have no object of their own return nullopt, which QuickStyle::builtins turns into an empty
// list.
std::optional<Object> default_for_tool(Tool t) {
  switch (t) {
    case Tool::arrow: {
      ArrowObj a;
      a.start = {0, 0};
      a.end = {120, 0};
      a.stroke = solid_stroke(kRed, 8);
      a.style = ArrowStyle::tapered;
      a.start_head = ArrowHead::none;
      a.end_head = ArrowHead::arrow;
      a.head_scale = 2.4f;
      return proto(a, true);
    }
    // A line is an ArrowObj without heads, so it has the same kind as an arrow and apply_style can
    // carry a style from one to the other, heads included.
    case Tool::line: {
      ArrowObj a;
      a.start = {0, 0};
      a.end = {120, 0};
      a.stroke = solid_stroke(kRed, 4);
      a.style = ArrowStyle::uniform;
      a.start_head = ArrowHead::none;
      a.end_head = ArrowHead::none;
      a.head_scale = 3.0f;
      return proto(a, false);
    }
    case Tool::text: {
      TextObj x;
      x.text = "";
      x.style.font = FontSpec{"Inter", 28, true, false, false, false};
      x.style.color = kRed;
      x.style.outline = solid_stroke(kWhite, 2);
      x.style.line_spacing = 1.0f;
      x.style.align = TextAlign::left;
      x.style.valign = VAlign::top;
      x.rect = {0, 0, 120, 60};
      x.padding = 6;
      x.corner_radius = 0;
      x.auto_height = true;
      return proto(x, false);
    }
    case Tool::callout: {
      CalloutObj c;
      c.shape = CalloutShape::rounded_rectangle;
      c.rect = {0, 0, 120, 60};
      c.tail_width = 0.3f;
      c.text_style.font = FontSpec{"Inter", 22, false, false, false, false};
      c.text_style.color = kWhite;
      // White is also what contrast_color picks for the red fill below, so the prototype agrees
      // with what recolouring it to the same red would give.
      c.text_style.line_spacing = 1.0f;
      c.text_style.align = TextAlign::center;
      c.text_style.valign = VAlign::middle;
      c.fill = paint::Solid{kRed};
      c.padding = 10;
      c.corner_radius = 12;
      return proto(c, true);
    }
    case Tool::shape: {
      ShapeObj s;
      s.shape = ShapeKind::rounded_rectangle;
      s.rect = {0, 0, 120, 60};
      s.stroke = solid_stroke(kRed, 6);
      s.corner_radius = 10;
      return proto(s, false);
    }
    case Tool::stamp: {
      StampObj s;
      s.source = stamp_source::Builtin{"check"};
      s.rect = {0, 0, 64, 64};
      return proto(s, false);
    }
    case Tool::blur: {
      BlurObj b;
      b.shape = AreaShape::rectangle;
      b.rect = {0, 0, 120, 60};
      b.mode = blur_mode::Pixelate{};
      b.intensity = 35;
      b.smart = false;
      return proto(b, false);
    }
    case Tool::simplify: {
      SimplifyObj s;
      s.rect = {0, 0, 120, 60};
      s.kind = SimplifyKind::text_bar;
      s.color = Color::hex(0xC7CDD6);
      return proto(s, false);
    }
    case Tool::step: {
      StepObj s;
      s.center = {20, 20};
      s.size = 40;
      s.value = 1;
      s.sequence = StepSequence::numbers;
      s.shape = StepShape::circle;
      s.fill = paint::Solid{kRed};
      s.stroke = solid_stroke(kWhite, 2);
      s.text_color = kWhite;
      return proto(s, true);
    }
    case Tool::magnify: {
      MagnifyObj m;
      m.shape = AreaShape::ellipse;
      m.rect = {0, 0, 120, 120};
      m.zoom = 2.0f;
      m.stroke = solid_stroke(Color::hex(0x2B2B2B), 3);
      return proto(m, false);
    }
    case Tool::spotlight: {
      SpotlightObj s;
      s.shape = AreaShape::rounded_rectangle;
      s.rect = {0, 0, 120, 60};
      s.dim = Color::hex_alpha(0x00000082);
      s.blur = 0;
      return proto(s, false);
    }
    case Tool::pen: {
      PenObj p;
      p.stroke = solid_stroke(kRed, 5);
      p.smooth = true;
      return proto(p, false);
    }
    case Tool::highlighter: {
      HighlighterObj h;
      // Alpha 0xC8 is 200 of 255, about 78 percent; set_primary_color keeps it when the
      // highlighter gets another colour.
      h.color = Color::hex_alpha(0xFFE12BC8);
      h.width = 24;
      h.mode = HighlighterMode::rectangle;
      return proto(h, false);
    }
    default:
      return std::nullopt;
  }
}

// Puts one colour where each kind shows it most. The branch is chosen at compile time for each
// type in the variant, and a kind without a branch, such as BlurObj, is left unchanged.
void set_primary_color(ObjectKind& k, Color c) {
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, ArrowObj> || std::is_same_v<T, PenObj>) {
          o.stroke.color = c;
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          // The stroke wins over the fill: a shape with both keeps its fill, and one with neither
          // doesn't change.
          if (o.stroke) {
            o.stroke->color = c;
          } else if (o.fill) {
            recolor_paint(*o.fill, c);
          }
        } else if constexpr (std::is_same_v<T, TextObj>) {
          o.style.color = c;
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          // A filled callout takes the colour as its fill, its text turns black or white to stay
          // readable, and its stroke is kept. Without a fill the text itself takes the colour,
          // along with a stroke if there is one.
          if (o.fill) {
            recolor_paint(*o.fill, c);
            o.text_style.color = contrast_color(c);
          } else {
            o.text_style.color = c;
            if (o.stroke) o.stroke->color = c;
          }
        } else if constexpr (std::is_same_v<T, StepObj>) {
          recolor_paint(o.fill, c);
          o.text_color = contrast_color(c);
        } else if constexpr (std::is_same_v<T, StampObj>) {
          o.tint = c;
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          // Takes only red, green and blue from c, so an opaque palette colour doesn't make the
          // marker cover what lies under it.
          o.color = with_alpha(c, o.color.a);
        } else if constexpr (std::is_same_v<T, MagnifyObj> || std::is_same_v<T, SpotlightObj>) {
          // An object without a border doesn't gain one.
          if (o.stroke) o.stroke->color = c;
        } else if constexpr (std::is_same_v<T, SimplifyObj>) {
          o.color = c;
        }
      },
      k);
}

}  // namespace object_kind

// Copies the look of another object and leaves its place and content alone: rectangles, end
// points, text and step values stay. Opacity and shadow are taken over even between different
// kinds; the rest needs the same kind on both sides.
void Object::apply_style(const Object& style) {
  opacity = style.opacity;
  shadow = style.shadow;
  // Guards the std::get below, which throws when style holds another alternative than the one
  // being visited.
  if (kind.index() != style.kind.index()) return;
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        const T& s = std::get<T>(style.kind);
        if constexpr (std::is_same_v<T, ArrowObj>) {
          // The end points and the control point are not copied, so a curved arrow keeps its curve
          // and a straight one stays straight.
          o.stroke = s.stroke;
          o.start_head = s.start_head;
          o.end_head = s.end_head;
          o.head_scale = s.head_scale;
          o.style = s.style;
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          o.shape = s.shape;
          o.fill = s.fill;
          o.stroke = s.stroke;
          o.corner_radius = s.corner_radius;
        } else if constexpr (std::is_same_v<T, TextObj>) {
          // The text, its rectangle and auto_height belong to the object and stay.
          o.style = s.style;
          o.background = s.background;
          o.border = s.border;
          o.padding = s.padding;
          o.corner_radius = s.corner_radius;
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          o.shape = s.shape;
          o.text_style = s.text_style;
          o.fill = s.fill;
          o.stroke = s.stroke;
          o.tail_width = s.tail_width;
          o.padding = s.padding;
          o.corner_radius = s.corner_radius;
        } else if constexpr (std::is_same_v<T, StampObj>) {
          // The picture counts as style here, so applying a stamp style swaps the image inside the
          // unchanged rectangle.
          o.source = s.source;
          o.tint = s.tint;
        } else if constexpr (std::is_same_v<T, PenObj>) {
          o.stroke = s.stroke;
          o.smooth = s.smooth;
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          // The mode is not copied, so a highlighter keeps the way it was drawn.
          o.color = s.color;
          o.width = s.width;
        } else if constexpr (std::is_same_v<T, StepObj>) {
          // The size is part of the style while centre and value are not: a restyled step may grow
          // or shrink around its place but keeps its number in the sequence.
          o.size = s.size;
          o.sequence = s.sequence;
          o.shape = s.shape;
          o.fill = s.fill;
          o.text_color = s.text_color;
          o.stroke = s.stroke;
          o.font_family = s.font_family;
        } else if constexpr (std::is_same_v<T, BlurObj>) {
          // The smart flag and the rectangle are left as they were on the target.
          o.shape = s.shape;
          o.mode = s.mode;
          o.intensity = s.intensity;
        } else if constexpr (std::is_same_v<T, MagnifyObj>) {
          o.shape = s.shape;
          o.zoom = s.zoom;
          o.stroke = s.stroke;
        } else if constexpr (std::is_same_v<T, SpotlightObj>) {
          o.shape = s.shape;
          o.dim = s.dim;
          o.blur = s.blur;
          o.stroke = s.stroke;
        } else if constexpr (std::is_same_v<T, SimplifyObj>) {
          o.kind = s.kind;
          o.color = s.color;
        }
      },
      kind);
}

// Lists one style per colour, numbered from 1, and then the named ones. For the arrow and six
// colours that is "Arrow 1" to "Arrow 6" followed by five named styles, 11 in all.
std::vector<QuickStyle> QuickStyle::builtins(Tool t, std::span<const Color> colors) {
  const auto prototype = object_kind::default_for_tool(t);
  if (!prototype) return {};
  std::vector<QuickStyle> out;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    // Every colour starts from the untouched prototype, as set_primary_color changes the object in
    // place.
    Object o = *prototype;
    object_kind::set_primary_color(o.kind, colors[i]);
    out.push_back({std::string(tool::label(t)) + " " + std::to_string(i + 1), std::move(o)});
  }
  // Named styles share one base colour, the first of the list. With no colours the numbered part
  // is empty and the named styles use kRed.
  const Color b = colors.empty() ? kRed : colors.front();
  for (QuickStyle& s : named_styles(t, *prototype, b)) out.push_back(std::move(s));
  return out;
}

// Keeps the order of the given tools and leaves out those that don't draw; a tool listed twice
// gets two entries.
std::vector<std::pair<Tool, std::vector<QuickStyle>>> QuickStyle::builtin_entries(
    std::span<const Tool> tools, std::span<const Color> colors) {
  std::vector<std::pair<Tool, std::vector<QuickStyle>>> out;
  for (Tool t : tools) {
    if (tool::is_drawing(t)) out.emplace_back(t, builtins(t, colors));
  }
  return out;
}

// Every theme has six colours and ends in white, matching the size of the quick style palette. The
// first colour has a special role if the list is passed to QuickStyle::builtins, where it becomes
// the base of the named styles.
std::vector<Theme> Theme::defaults() {
  auto hexes = [](std::initializer_list<std::uint32_t> values) {
    std::vector<Color> out;
    for (std::uint32_t v : values) out.push_back(Color::hex(v));
    return out;
  };
  return {
      {"Basic", hexes({0xEF3B2D, 0xFFE12B, 0x1F7AEB, 0x2EB84F, 0x2B2B2B, 0xFFFFFF})},
      {"Ocean", hexes({0x005F73, 0x0A9396, 0x94D2BD, 0xEE9B00, 0x001A2C, 0xFFFFFF})},
      {"Sunset", hexes({0xF94144, 0xF3722C, 0xF8961E, 0x90BE6D, 0x277DA1, 0xFFFFFF})},
      {"Monochrome", hexes({0x111111, 0x555555, 0x999999, 0xCCCCCC, 0x000000, 0xFFFFFF})},
  };
}

namespace effect {
// Gives one starting value per effect, in a fixed order. The values are filled in by position, so
// reordering the fields of an effect type changes what these numbers mean, often without a compile
// error.
std::vector<Preset> presets() {
  watermark_source::Text mark{"CONFIDENTIAL", Color::hex(0xFF0000), 48};
  CaptureInfoFields fields{true, true, true, true, true, false, false};
  return {
      {"Border", Border{Color::hex(0x5A5A5A), 4}},
      {"Shadow", Shadow{Color::hex(0x000000), 0.45f, 6, 8, 12}},
      {"Edges", Edges{EdgeStyle::torn, Sides{false, false, true, false}, 14, 7}},
      {"Perspective", Perspective{-20, 10}},
      {"Reflection", Reflection{0.35f, 0.4f, 2}},
      {"Color Filter", Filter{FilterKind::grayscale}},
      {"Color Adjustment", ColorAdjust{0, 0, 0, 0}},
      {"Fade", Fade{Sides{true, true, true, true}, 30}},
      {"Capture Info", CaptureInfo{fields, CaptionPosition::bottom, Color::hex(0xF2F2F2),
                                   Color::hex(0x303030), 13}},
      {"Watermark", Watermark{mark, Anchor::center, 0.25f, false, false}},
      {"Page Curl", PageCurl{PageCurlCorner::bottom_right, 60}},
      {"Corner Rounding", RoundCorners{16}},
  };
}
}  // namespace effect

}  // namespace vx_core
