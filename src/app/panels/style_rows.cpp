#include "app/panels/style_rows.hpp"

#include <variant>

namespace vantelorix::style_bar {
namespace {

using namespace vx_core;

std::size_t area_index(AreaShape s) {
  return static_cast<std::size_t>(s);
}

std::size_t blur_index(const BlurMode& mode) {
  if (std::holds_alternative<blur_mode::Gaussian>(mode)) return 0;
  if (std::holds_alternative<blur_mode::Pixelate>(mode)) return 1;
  if (std::holds_alternative<blur_mode::Solid>(mode)) return 2;
  return 3;
}

constexpr std::array<ShapeKind, 3> kShapes{ShapeKind::rectangle, ShapeKind::rounded_rectangle,
                                           ShapeKind::ellipse};
constexpr std::array<CalloutShape, 3> kCallouts{CalloutShape::rounded_rectangle,
                                                CalloutShape::rectangle, CalloutShape::ellipse};
constexpr std::array<TextAlign, 3> kAligns{TextAlign::left, TextAlign::center, TextAlign::right};
constexpr std::array<HighlighterMode, 3> kModes{HighlighterMode::rectangle,
                                                HighlighterMode::freehand, HighlighterMode::line};
constexpr std::array<StepSequence, 3> kSequences{StepSequence::numbers, StepSequence::upper_letters,
                                                 StepSequence::lower_letters};

}  // namespace

std::optional<ValueRow> value_row_of(Object& object) {
  return std::visit(
      [](auto& k) -> std::optional<ValueRow> {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, ArrowObj> || std::is_same_v<T, PenObj>) {
          return ValueRow{"Width", 1, 40, "pt", &k.stroke.width};
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          if (!k.stroke) return std::nullopt;
          return ValueRow{"Width", 1, 40, "pt", &k.stroke->width};
        } else if constexpr (std::is_same_v<T, TextObj>) {
          return ValueRow{"Size", 8, 144, "pt", &k.style.font.size};
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          return ValueRow{"Size", 8, 144, "pt", &k.text_style.font.size};
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          return ValueRow{"Width", 2, 80, "pt", &k.width};
        } else if constexpr (std::is_same_v<T, StepObj>) {
          return ValueRow{"Size", 14, 160, "pt", &k.size};
        } else if constexpr (std::is_same_v<T, BlurObj>) {
          return ValueRow{"Amount", 1, 100, "%", &k.intensity};
        } else if constexpr (std::is_same_v<T, MagnifyObj>) {
          return ValueRow{"Zoom", 1.1f, 8.0f, "×", &k.zoom};
        } else if constexpr (std::is_same_v<T, SpotlightObj>) {
          return ValueRow{"Blur", 0, 20, "px", &k.blur};
        } else {
          return std::nullopt;
        }
      },
      object.kind);
}

std::optional<KindPicker> kind_picker_of(const Object& object, bool selected) {
  return std::visit(
      [selected](const auto& k) -> std::optional<KindPicker> {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          const bool start = k.start_head != ArrowHead::none;
          const bool end = k.end_head != ArrowHead::none;
          return KindPicker{{"Line", "Arrow", "Double"},
                            !start && !end ? 0u
                            : start && end ? 2u
                                           : 1u};
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          return KindPicker{{"Rectangle", "Rounded", "Ellipse"}, index_in(kShapes, k.shape)};
        } else if constexpr (std::is_same_v<T, TextObj>) {
          return KindPicker{{"Left", "Center", "Right"}, index_in(kAligns, k.style.align)};
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          return KindPicker{{"Rounded", "Rectangle", "Ellipse"}, index_in(kCallouts, k.shape)};
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          if (selected) return std::nullopt;
          return KindPicker{{"Box", "Freehand", "Line"}, index_in(kModes, k.mode)};
        } else if constexpr (std::is_same_v<T, StepObj>) {
          return KindPicker{{"1 2 3", "A B C", "a b c"}, index_in(kSequences, k.sequence)};
        } else if constexpr (std::is_same_v<T, BlurObj>) {
          return KindPicker{{"Blur", "Pixelate", "Solid", "Frosted"}, blur_index(k.mode)};
        } else if constexpr (std::is_same_v<T, MagnifyObj> || std::is_same_v<T, SpotlightObj>) {
          return KindPicker{{"Rectangle", "Rounded", "Ellipse"},
                            std::min<std::size_t>(area_index(k.shape), 2),
                            true};
        } else {
          return std::nullopt;
        }
      },
      object.kind);
}

bool choose_kind(Object& object, std::size_t index) {
  return std::visit(
      [index](auto& k) -> bool {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          const bool start = k.start_head != ArrowHead::none;
          const bool end = k.end_head != ArrowHead::none;
          const std::size_t shown = !start && !end ? 0 : start && end ? 2 : 1;
          if (index == shown || index > 2) return false;
          ArrowHead head = ArrowHead::arrow;
          if (end) {
            head = k.end_head;
          } else if (start) {
            head = k.start_head;
          }
          k.start_head = index == 2 ? head : ArrowHead::none;
          k.end_head = index == 0 ? ArrowHead::none : head;
          return true;
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          return store(k.shape, kShapes, index);
        } else if constexpr (std::is_same_v<T, TextObj>) {
          return store(k.style.align, kAligns, index);
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          return store(k.shape, kCallouts, index);
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          return store(k.mode, kModes, index);
        } else if constexpr (std::is_same_v<T, StepObj>) {
          return store(k.sequence, kSequences, index);
        } else if constexpr (std::is_same_v<T, BlurObj>) {
          if (index == blur_index(k.mode) || index > 3) return false;
          static const BlurMode kBlurModes[] = {blur_mode::Gaussian{}, blur_mode::Pixelate{},
                                                blur_mode::Solid{kBlack}, blur_mode::Frosted{}};
          k.mode = kBlurModes[index];
          return true;
        } else if constexpr (std::is_same_v<T, MagnifyObj> || std::is_same_v<T, SpotlightObj>) {
          const std::size_t shown = std::min<std::size_t>(area_index(k.shape), 2);
          if (index == shown || index > 2) return false;
          k.shape = static_cast<AreaShape>(index);
          return true;
        } else {
          return false;
        }
      },
      object.kind);
}

}  // namespace vantelorix::style_bar
