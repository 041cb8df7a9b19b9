#include "app/panels/tool_options.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/actions/style_apply.hpp"
#include "app/editor/tab.hpp"
#include "app/panels/doc_info.hpp"
#include "app/panels/pickers.hpp"
#include "app/ui/theme.hpp"
#include "core/geom.hpp"

namespace vantelorix::panels {
namespace {

using vx_core::Tool;

void heading(std::string_view text) {
  ImGui::PushFont(ui::bold_font(15.0f));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

void dimmed(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void tooltip(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The objects' old and new looks are drawn again: the whole document for a spotlight, which
// dims everything outside it.
void mark_changed(vx_core::Document& doc, const vx_core::Object& object, vx_core::Rect before) {
  if (std::holds_alternative<vx_core::SpotlightObj>(object.kind)) {
    doc.mark_all_dirty();
    return;
  }
  doc.mark_dirty(vx_core::geom::join(before, object.visual_bounds()));
}

// One selectable label per choice; the one equal to the field is highlighted.
template <class T>
void choice_row(std::span<const std::pair<std::string_view, T>> choices, T& field) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const std::string label(choices[i].first);
    if (ImGui::Selectable(label.c_str(), field == choices[i].second, 0,
                          ImGui::CalcTextSize(label.c_str())))
      field = choices[i].second;
  }
}

void tolerance_slider(std::uint8_t& field) {
  int value = field;
  if (ImGui::SliderInt("Tolerance", &value, 0, 128, "%d", ImGuiSliderFlags_AlwaysClamp))
    field = static_cast<std::uint8_t>(std::clamp(value, 0, 128));
}

void crop_options(StylePanelContext& ctx) {
  using Aspect = std::optional<settings::SizePair>;
  static const std::pair<std::string_view, Aspect> kAspects[] = {
      {"Free", std::nullopt},
      {"1:1", settings::SizePair{1, 1}},
      {"4:3", settings::SizePair{4, 3}},
      {"16:9", settings::SizePair{16, 9}},
      {"3:2", settings::SizePair{3, 2}},
  };
  ImGui::TextUnformatted("Aspect ratio");
  choice_row<Aspect>(kAspects, ctx.settings.tool_settings.crop_aspect);
  if (ctx.tab == nullptr) return;
  ImGui::TextUnformatted(crop_size_label(*ctx.tab).c_str());
  if (ImGui::Button("Crop")) ctx.actions.emplace_back(action::Crop{});
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) ctx.tab->crop_rect.reset();
}

void options_form(StylePanelContext& ctx, Tool tool) {
  settings::ToolSettings& ts = ctx.settings.tool_settings;
  switch (tool) {
    case Tool::pointer:
      if (ctx.tab != nullptr) document_info(*ctx.tab, ctx.settings.my_colors);
      break;
    case Tool::fill:
      if (ctx.paint) {
        std::optional<vx_core::Paint> fill = ts.fill_paint;
        // The tool always fills with a paint: "None" fills with full transparency.
        if (ctx.paint("Fill", fill, ctx.settings.my_colors))
          ts.fill_paint = fill.value_or(vx_core::paint::Solid{vx_core::kTransparent});
      }
      tolerance_slider(ts.fill_tolerance);
      dimmed("Click an area of the image to fill it.");
      break;
    case Tool::move:
      dimmed(
          "Smart Move: click a button, text or other element in the image and drag it. The "
          "background is filled automatically.");
      break;
    case Tool::selection: {
      static const std::pair<std::string_view, settings::SelectionShape> kShapes[] = {
          {"Rectangle", settings::SelectionShape::rectangle},
          {"Ellipse", settings::SelectionShape::ellipse},
          {"Freehand", settings::SelectionShape::freehand},
          {"Polygon", settings::SelectionShape::polygon},
      };
      choice_row<settings::SelectionShape>(kShapes, ts.selection_shape);
      fill_choice_row(ts.hole_fill);
      dimmed("Shift adds, Option/Alt subtracts. Drag inside a selection to move it.");
      selection_buttons(ctx.actions);
      break;
    }
    case Tool::magic_wand:
      tolerance_slider(ts.wand_tolerance);
      ImGui::Checkbox("Contiguous", &ts.wand_contiguous);
      selection_buttons(ctx.actions);
      break;
    case Tool::crop:
      crop_options(ctx);
      break;
    case Tool::cut_out: {
      static const std::pair<std::string_view, settings::CutStyle> kCuts[] = {
          {"Straight", settings::CutStyle::straight},
          {"Sawtooth", settings::CutStyle::sawtooth},
          {"Wave", settings::CutStyle::wave},
          {"Torn", settings::CutStyle::torn},
      };
      choice_row<settings::CutStyle>(kCuts, ts.cut_style);
      dimmed(
          "Drag across the image: horizontally to remove a vertical strip, vertically to remove "
          "a horizontal strip.");
      break;
    }
    case Tool::eraser:
      ImGui::SliderFloat("Size", &ts.eraser_width, 2.0f, 200.0f, "%.0f",
                         ImGuiSliderFlags_AlwaysClamp);
      ImGui::Checkbox("Square brush", &ts.eraser_square);
      dimmed("Erases the flattened image to the canvas color.");
      break;
    case Tool::grab_text:
      dimmed("Drag over text in the image to recognize it, or click to recognize the whole image.");
      if (ImGui::Button("Grab all text")) ctx.actions.emplace_back(action::GrabText{});
      break;
    case Tool::edit_text:
      dimmed(
          "Click on text that is part of the image to edit it. Vantelorix matches the font size "
          "and colors.");
      break;
    default:
      break;
  }
}

// The style form; false when a quick style was applied and the panel ends for this frame.
bool style_form(StylePanelContext& ctx, Tool tool, const std::optional<vx_core::Object>& subject) {
  settings::Settings& s = ctx.settings;
  vx_core::Object proto;
  if (subject) {
    proto = *subject;
  } else if (std::optional<vx_core::Object> current = s.current_style(tool)) {
    proto = std::move(*current);
  }
  if (is_style_tool(tool)) {
    theme_row(ctx.state.theme_row, s.themes, s.quick_styles, s.my_colors);
    dimmed("Quick Styles");
    const auto it = s.quick_styles.find(tool);
    const std::vector<vx_core::QuickStyle> styles =
        it != s.quick_styles.end() ? it->second : std::vector<vx_core::QuickStyle>{};
    const vx_core::Object current = s.current_style(tool).value_or(proto);
    const QuickStyleChoice choice =
        quick_style_row(tool, styles, current, s.quick_styles, ctx.samples);
    if (choice.remove) {
      const auto list = s.quick_styles.find(tool);
      if (list != s.quick_styles.end() && *choice.remove < list->second.size())
        list->second.erase(list->second.begin() + static_cast<std::ptrdiff_t>(*choice.remove));
    }
    if (choice.apply) {
      apply_quick_style(s, tool, *choice.apply, ctx.tab, subject.has_value());
      return false;
    }
    ImGui::Separator();
  }
  dimmed("Tool Properties");
  const bool changed = ctx.properties && ctx.properties(proto, s.my_colors, ctx.actions);
  if (changed) {
    apply_style_change(ctx.state.change_undo_recorded, ctx.tab, s, tool, subject.has_value(),
                       proto);
  } else if (!pointer_button_held()) {
    ctx.state.change_undo_recorded = false;
  }
  if (subject) {
    ImGui::Separator();
    const std::string_view label = tool_of(*subject).label;
    if (ImGui::Button(fmt::format("Select all {} objects", label).c_str()))
      ctx.actions.emplace_back(action::SelectObjects{std::string(label)});
  }
  switch (tool) {
    case Tool::blur:
      if (ImGui::Button("Smart Redact…")) ctx.actions.emplace_back(action::SmartRedact{});
      tooltip("Find and redact emails, phone numbers, cards…");
      break;
    case Tool::simplify:
      if (ImGui::Button("Auto Simplify")) ctx.actions.emplace_back(action::AutoSimplify{});
      tooltip("Replace text with simplified bars");
      break;
    case Tool::step:
      if (ImGui::Button("Restart sequence")) s.tool_settings.step_sequence_restart = true;
      tooltip("Next step starts again at 1 / A");
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

ObjectTool tool_of(const vx_core::Object& object) {
  return std::visit(
      [](const auto& k) -> ObjectTool {
        using T = std::decay_t<decltype(k)>;
        using namespace vx_core;
        if constexpr (std::is_same_v<T, ArrowObj>) {
          if (k.start_head == ArrowHead::none && k.end_head == ArrowHead::none)
            return {Tool::line, "Line"};
          return {Tool::arrow, "Arrow"};
        } else if constexpr (std::is_same_v<T, ShapeObj>) {
          return {Tool::shape, "Shape"};
        } else if constexpr (std::is_same_v<T, TextObj>) {
          return {Tool::text, "Text"};
        } else if constexpr (std::is_same_v<T, CalloutObj>) {
          return {Tool::callout, "Callout"};
        } else if constexpr (std::is_same_v<T, StampObj>) {
          return {Tool::stamp, "Stamp"};
        } else if constexpr (std::is_same_v<T, ImageObj>) {
          return {Tool::pointer, k.role == ImageRole::cursor ? "Cursor" : "Image"};
        } else if constexpr (std::is_same_v<T, PenObj>) {
          return {Tool::pen, "Pen"};
        } else if constexpr (std::is_same_v<T, HighlighterObj>) {
          return {Tool::highlighter, "Highlighter"};
        } else if constexpr (std::is_same_v<T, StepObj>) {
          return {Tool::step, "Step"};
        } else if constexpr (std::is_same_v<T, BlurObj>) {
          return {Tool::blur, "Blur"};
        } else if constexpr (std::is_same_v<T, MagnifyObj>) {
          return {Tool::magnify, "Magnify"};
        } else if constexpr (std::is_same_v<T, SpotlightObj>) {
          return {Tool::spotlight, "Spotlight"};
        } else {
          return {Tool::simplify, "Simplify"};
        }
      },
      object.kind);
}

bool is_style_tool(Tool tool) {
  return vx_core::tool::is_drawing(tool);
}

std::optional<vx_core::Object> subject_of(const editor::EditorTab* tab) {
  if (tab == nullptr || tab->selected.empty()) return std::nullopt;
  const vx_core::Object* object = tab->document.find_object(tab->selected.front());
  if (object == nullptr) return std::nullopt;
  return *object;
}

void apply_quick_style(settings::Settings& settings, Tool tool, const vx_core::Object& proto,
                       editor::EditorTab* tab, bool has_subject) {
  settings.set_current_style(tool, proto);
  if (tab == nullptr || !has_subject) return;
  vx_core::Document& doc = tab->document;
  std::vector<std::uint64_t> candidates;
  for (const vx_core::Object& o : doc.objects) {
    if (o.kind.index() == proto.kind.index() &&
        std::find(tab->selected.begin(), tab->selected.end(), o.id) != tab->selected.end())
      candidates.push_back(o.id);
  }
  if (candidates.empty()) return;
  doc.push_undo("Apply Style");
  for (std::uint64_t id : candidates) {
    vx_core::Rect before;
    vx_core::Object after;
    doc.update_object(id, [&](vx_core::Object& o) {
      before = o.visual_bounds();
      o.apply_style(proto);
      after = o;
    });
    mark_changed(doc, after, before);
  }
}

std::string crop_size_label(const editor::EditorTab& tab) {
  if (tab.crop_rect) {
    return fmt::format("{} × {} px", std::lround(tab.crop_rect->w), std::lround(tab.crop_rect->h));
  }
  return fmt::format("{} × {} px", tab.document.base.width(), tab.document.base.height());
}

void style_panel(StylePanelContext& ctx) {
  const std::optional<vx_core::Object> subject = subject_of(ctx.tab);
  const Tool tool = subject ? tool_of(*subject).tool : ctx.current_tool;
  heading(vx_core::tool::label(tool));
  if (is_style_tool(tool) || subject) {
    style_form(ctx, tool, subject);
  } else {
    options_form(ctx, tool);
  }
}

}  // namespace vantelorix::panels
