/*
 * Lays out and runs a one-line strip of controls in immediate mode. Each frame `style_bar_panel`
 * opens the window, draws the zoom controls at the right end and gives the remaining width to
 * `bar_contents`, which picks status text, tool options or object rows from the active tab and
 * tool. Items on the line go through `place`, which reads and advances the line state in the
 * shared `Bar`, so `top` and `started` must be set before each run of items. Tool options and the
 * zoom are edited in place, object edits are made on a copy that `panels::apply_style_change`
 * receives, and commands are queued in `actions`.
 */
#include "app/panels/style_bar.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/actions/style_apply.hpp"
#include "app/editor/tab.hpp"
#include "app/editor/view.hpp"
#include "app/frame_requests.hpp"
#include "app/icons.hpp"
#include "app/menus/item.hpp"
#include "app/panels/color_popup.hpp"
#include "app/panels/tool_options.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "app/video/player.hpp"
#include "capture/video/reader.hpp"

namespace vantelorix::style_bar {
namespace {

using namespace vx_core;

// Height of the line that `place` centres items in; an item of 16 starts 4 below `bar.top`.
constexpr float kRow = 24.0f;
constexpr float kTextSize = 12.0f;
constexpr float kInRow = 8.0f;

// Measures the text unwrapped on one line. The end pointer is passed because a string_view need
// not end in a null character.
ImVec2 text_size(std::string_view text, ui::Family family = ui::Family::proportional) {
  ImFont* f = ui::font(family, kTextSize);
  return f->CalcTextSizeA(kTextSize, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// Puts the next item of height `h` on the bar's line, `gap` after the previous one.
void place(Bar& bar, float h, float gap) {
  // The first item must skip SameLine, or it would be joined to whatever was laid out before this
  // run.
  if (bar.started) ImGui::SameLine(0, gap);
  bar.started = true;
  // The height is set from `bar.top` for each item, so items of different heights share one centre
  // line instead of hanging from the previous item's top.
  ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, bar.top + (kRow - h) * 0.5f});
}

// The first item of a row stands `row_gap` after what came before; the others 8 apart.
float gap(const Bar& bar, bool first) {
  return first ? bar.row_gap : kInRow;
}

// Reserves a box with a Dummy and paints the text into it through the draw list. Doing both by
// hand lets the box be wider or higher than the text while the text stays vertically centred.
void label(Bar& bar, std::string_view text, ui::Premul color, float before,
           ui::Family family = ui::Family::proportional, float min_width = 0) {
  const ImVec2 size = text_size(text, family);
  // Bold text gets a box at least 20 high; other text gets its own height.
  const float h = std::fmax(size.y, family == ui::Family::bold ? 20.0f : 0.0f);
  place(bar, h, before);
  // The position must be read before the Dummy, which moves the layout cursor past the box.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy({std::fmax(size.x, min_width), h});
  ImGui::GetWindowDrawList()->AddText(ui::font(family, kTextSize), kTextSize,
                                      {pos.x, pos.y + std::round((h - size.y) * 0.5f)},
                                      ui::to_imgui(color), text.data(), text.data() + text.size());
}

// The minimum width of 64 keeps the following items at the same place for all titles narrower than
// that.
void title(Bar& bar, std::string_view text) {
  label(bar, text, bar.palette.title_text, bar.row_gap, ui::Family::bold, 64);
}
void hint(Bar& bar, std::string_view text) {
  label(bar, text, bar.palette.hint, bar.row_gap);
}
void info(Bar& bar, std::string_view text) {
  label(bar, text, bar.palette.text, bar.row_gap);
}

// Draws the name and then the switch, and returns true in the frame of the click, when `value` has
// already been flipped.
bool bar_switch(Bar& bar, std::string_view name, bool& value) {
  label(bar, name, bar.palette.text, gap(bar, true));
  place(bar, 16, kInRow);
  // `toggle_switch` uses one fixed widget ID, so the name is pushed to keep two switches on the
  // bar apart, both for clicks and for their stored animation.
  ImGui::PushID(name.data(), name.data() + name.size());
  const bool clicked = toggle_switch(value, bar.palette, bar.animating);
  ImGui::PopID();
  return clicked;
}

// An empty `shown` draws the row with no segment highlighted; the index 0 passed in that case has
// no effect. The ID scope keeps segments of different rows apart.
Segment bar_segments(Bar& bar, const char* id, std::span<const std::string_view> labels,
                     std::optional<std::size_t> shown) {
  place(bar, kRow, bar.row_gap);
  ImGui::PushID(id);
  const Segment s = segmented(labels, shown.has_value(), shown.value_or(0), bar.palette);
  ImGui::PopID();
  return s;
}

DotColors dot_colors(const Bar& bar) {
  return {bar.palette.outline, ui::kAccentRed, bar.palette.button, bar.palette.title_text};
}

void color_dots(Bar& bar, std::span<const Color> colors, Color& color, bool& changed) {
  place(bar, 18, bar.row_gap);
  ImGui::PushID("colors");
  color_picker(colors, color, changed, dot_colors(bar));
  ImGui::PopID();
}

}  // namespace

// The scale is rounded to a whole number after the 1.01 test, so 1.5 reads "@2x" and 1.2 reads
// "@1x". The zoom is a factor: 0.5 reads "50%".
std::string zoom_text(std::uint32_t width, std::uint32_t height, float scale_factor, float zoom) {
  std::string text = fmt::format("{} × {}", width, height);
  if (scale_factor > 1.01f) text += fmt::format(" @{}x", std::lround(scale_factor));
  text += fmt::format(" · {}%", std::lround(zoom * 100.0f));
  return text;
}

// The unit chooses the format. A "%" value is already in percent and is not multiplied, so 40
// gives "40%"; "×" keeps one decimal; other units are rounded and set after a space, so 11.6 with
// "pt" gives "12 pt".
std::string value_text(float value, std::string_view unit) {
  if (unit == "%") return fmt::format("{}%", std::lround(value));
  if (unit == "×") return fmt::format("{:.1f}×", value);
  return fmt::format("{} {}", std::lround(value), unit);
}

std::string title_text(Tool tool, std::size_t selected) {
  const std::string_view name = tool::label(tool);
  if (selected >= 2) return fmt::format("{} ({})", name, selected);
  return std::string(name);
}

// Draws name, slider and read-out. The slider writes into `value` directly, and the read-out is
// formatted after it, so it shows the new value in the same frame.
bool value_row(Bar& bar, std::string_view name, float lo, float hi, std::string_view unit,
               float& value) {
  label(bar, name, bar.palette.text, gap(bar, true));
  place(bar, 16, kInRow);
  ImGui::PushID(name.data(), name.data() + name.size());
  // Ranges narrower than 10 move in tenths, the others in whole units: 1 to 5 steps by 0.1, while
  // 0 to 10 and 0 to 100 step by 1.
  const float step = hi - lo < 10 ? 0.1f : 1.0f;
  const bool changed = slider(value, lo, hi, step, bar.palette.outline, bar.palette.track);
  ImGui::PopID();
  label(bar, value_text(value, unit), bar.palette.title_text, kInRow);
  return changed;
}

// The slider needs a float, so the byte is copied out and written back only on a change. A stored
// tolerance above the slider's end of 128 therefore keeps its value, and its read-out, until the
// user moves the knob.
bool tolerance_row(Bar& bar, std::uint8_t& tolerance) {
  label(bar, "Tolerance", bar.palette.text, gap(bar, true));
  place(bar, 16, kInRow);
  float value = tolerance;
  ImGui::PushID("tolerance");
  const bool changed = slider(value, 0, 128, 1, bar.palette.outline, bar.palette.track);
  ImGui::PopID();
  // The clamp keeps the cast within a byte even if the slider's range were widened past 255.
  if (changed) tolerance = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
  label(bar, fmt::format("{}", tolerance), bar.palette.title_text, kInRow);
  return changed;
}

bool contiguous_row(Bar& bar, bool& contiguous) {
  return bar_switch(bar, "Contiguous", contiguous);
}

// Edits the width in place, from 2 to 200 in whole steps. A width outside that range stays as it
// is until the slider is used.
bool eraser_size_row(Bar& bar, float& width) {
  label(bar, "Size", bar.palette.text, gap(bar, true));
  place(bar, 16, kInRow);
  ImGui::PushID("eraser-size");
  const bool changed = slider(width, 2, 200, 1, bar.palette.outline, bar.palette.track);
  ImGui::PopID();
  label(bar, fmt::format("{} px", std::lround(width)), bar.palette.title_text, kInRow);
  return changed;
}

bool eraser_square_row(Bar& bar, bool& square) {
  return bar_switch(bar, "Square", square);
}

// The switch works on a local flag that only says whether a shadow exists. Switching off discards
// the shadow's values, so switching on again starts from the fixed default and not from the
// earlier shadow.
bool shadow_row(Bar& bar, std::optional<Shadow>& shadow) {
  bool on = shadow.has_value();
  // Without a click the shadow is left alone, which keeps custom values that differ from the
  // default.
  if (!bar_switch(bar, "Shadow", on)) return false;
  if (on) {
    shadow = Shadow{Color::rgba(0, 0, 0, 110), 3, 3, 6};
  } else {
    shadow.reset();
  }
  return true;
}

// The two buttons act at different times: "Crop" only queues an action, while "Cancel" clears the
// rectangle at once.
void crop_buttons(Bar& bar, std::vector<Action>& actions, std::optional<Rect>& crop_rect) {
  place(bar, kRow, bar.row_gap);
  if (ui::pill_button("Crop", bar.palette.button, kRow, true).clicked)
    actions.emplace_back(action::Crop{});
  place(bar, kRow, 6);
  if (ui::pill_button("Cancel", bar.palette.button, kRow, crop_rect.has_value()).clicked)
    crop_rect.reset();
}

// Draws the rows that fit the object's kind and edits `object` in place. The caller owns the
// object and must pass the result on when this returns true.
bool object_editor(Bar& bar, Object& object, bool selected, std::span<const Color> colors) {
  bool changed = false;
  if (std::optional<Color> color = object_kind::primary_color(object.kind)) {
    // The colour is a copy taken out of the kind, so a pick has to be written back through
    // `set_primary_color`.
    bool picked = false;
    color_dots(bar, colors, *color, picked);
    if (picked) {
      object_kind::set_primary_color(object.kind, *color);
      changed = true;
    }
  }
  // The row call stands left of `|| changed` here and below. In the other order a change in an
  // earlier row would short-circuit the call, and the later row would not be drawn in that frame.
  if (std::optional<ValueRow> row = value_row_of(object))
    changed = value_row(bar, row->label, row->lo, row->hi, row->unit, *row->field) || changed;
  // Asked for after the value row, so the picker is built from the object as that slider left it.
  if (std::optional<KindPicker> picker = kind_picker_of(object, selected)) {
    const Segment s = bar_segments(bar, "kind", picker->labels, picker->shown);
    if (s.clicked) changed = choose_kind(object, s.index) || changed;
  }
  // These three kinds get no shadow switch, and a shadow already stored in such an object is not
  // touched here.
  const bool shadowless = std::holds_alternative<HighlighterObj>(object.kind) ||
                          std::holds_alternative<BlurObj>(object.kind) ||
                          std::holds_alternative<SpotlightObj>(object.kind);
  if (!shadowless) changed = shadow_row(bar, object.shadow) || changed;
  return changed;
}

// Draws the options for tools that have no style object and writes the choices straight into
// `tools`. A tool without a case of its own draws nothing, which leaves just the title on the bar.
void show(Bar& bar, Tool tool, editor::EditorTab& tab, settings::ToolSettings& tools,
          std::span<const Color> colors, std::vector<Action>& actions) {
  switch (tool) {
    case Tool::pointer:
      hint(bar, "Click an annotation to change its style, or pick a tool to draw.");
      break;
    case Tool::fill: {
      // Works on a copy of the paint's main colour, because where a picked colour goes depends on
      // the kind of paint.
      Color color = paint::main_color(tools.fill_paint);
      bool picked = false;
      color_dots(bar, colors, color, picked);
      if (picked) {
        // A solid paint has its one colour replaced. Any other paint keeps its kind and its
        // remaining stops, and only the first stop takes the new colour.
        if (auto* solid = std::get_if<paint::Solid>(&tools.fill_paint)) {
          solid->color = color;
        } else {
          std::visit(
              [&](auto& p) {
                // The lambda is instantiated for each alternative, Solid included, so this test
                // must be made at compile time to keep `p.stops` out of the Solid case.
                if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, paint::Solid>) {
                  // A paint without stops has nowhere to put the colour and stays unchanged;
                  // `front` on an empty list would be undefined.
                  if (!p.stops.empty()) p.stops.front().color = color;
                }
              },
              tools.fill_paint);
        }
      }
      tolerance_row(bar, tools.fill_tolerance);
      break;
    }
    case Tool::move:
      hint(bar, "Click an element in the image and drag it; the background is filled in.");
      break;
    case Tool::selection: {
      static constexpr std::string_view kLabels[] = {"Rectangle", "Ellipse", "Freehand", "Polygon"};
      // Labels and values are matched by position and must keep the same order and length: a click
      // on index 2, "Freehand", stores `SelectionShape::freehand`. The other segment rows below
      // rely on the same pairing.
      static constexpr std::array<settings::SelectionShape, 4> kValues{
          settings::SelectionShape::rectangle, settings::SelectionShape::ellipse,
          settings::SelectionShape::freehand, settings::SelectionShape::polygon};
      const Segment s =
          bar_segments(bar, "selection", kLabels, index_in(kValues, tools.selection_shape));
      if (s.clicked) store(tools.selection_shape, kValues, s.index);
      hint(bar, "Shift adds, Option/Alt subtracts.");
      break;
    }
    case Tool::magic_wand:
      tolerance_row(bar, tools.wand_tolerance);
      contiguous_row(bar, tools.wand_contiguous);
      break;
    case Tool::crop: {
      using Aspect = std::optional<settings::SizePair>;
      static constexpr std::string_view kLabels[] = {"Free", "1:1", "4:3", "16:9", "3:2"};
      // The empty optional is a choice of its own here, the value behind "Free"; the others are
      // width to height ratios.
      static const std::array<Aspect, 5> kValues{
          std::nullopt, settings::SizePair{1, 1}, settings::SizePair{4, 3},
          settings::SizePair{16, 9}, settings::SizePair{3, 2}};
      const Segment s = bar_segments(bar, "aspect", kLabels, index_in(kValues, tools.crop_aspect));
      if (s.clicked) store(tools.crop_aspect, kValues, s.index);
      info(bar, panels::crop_size_label(tab));
      crop_buttons(bar, actions, tab.crop_rect);
      break;
    }
    case Tool::cut_out: {
      using settings::CutStyle;
      static constexpr std::string_view kLabels[] = {"Straight", "Sawtooth", "Wave", "Torn"};
      static constexpr std::array<CutStyle, 4> kValues{CutStyle::straight, CutStyle::sawtooth,
                                                       CutStyle::wave, CutStyle::torn};
      const Segment s = bar_segments(bar, "cut", kLabels, index_in(kValues, tools.cut_style));
      if (s.clicked) store(tools.cut_style, kValues, s.index);
      hint(bar, "Drag across the image to remove a strip.");
      break;
    }
    case Tool::eraser:
      eraser_size_row(bar, tools.eraser_width);
      eraser_square_row(bar, tools.eraser_square);
      break;
    case Tool::grab_text:
      hint(bar, "Drag over text to recognize it.");
      place(bar, kRow, bar.row_gap);
      if (ui::pill_button("Grab All Text", bar.palette.button, kRow, true).clicked)
        actions.emplace_back(action::GrabText{});
      break;
    case Tool::edit_text:
      hint(bar, "Click text in the image to edit it.");
      break;
    default:
      break;
  }
}

// The field works in percent while the view keeps a factor, so 150 typed here becomes a zoom of
// 1.5.
void zoom_menu(canvas::CanvasView& view, std::vector<Action>& actions) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Zoom");
  ImGui::SameLine();
  float percent = view.zoom * 100.0f;
  ImGui::SetNextItemWidth(90);
  // AlwaysClamp applies the limits to typed numbers as well as to drags. The result then passes
  // through `canvas::clamp_zoom`, so the canvas has the last word on its range.
  if (ImGui::DragFloat("##zoom-percent", &percent, 1.0f, 2.0f, 3200.0f, "%.0f%%",
                       ImGuiSliderFlags_AlwaysClamp))
    view.zoom = canvas::clamp_zoom(std::clamp(percent, 2.0f, 3200.0f) / 100.0f);
  ImGui::Separator();
  // Each entry pairs a label with a function that builds its action, so an action is made only for
  // the button that was clicked.
  const std::pair<const char*, Action (*)()> items[] = {
      {"Zoom In", [] { return Action{action::ZoomIn{}}; }},
      {"Zoom Out", [] { return Action{action::ZoomOut{}}; }},
      {"Actual Size", [] { return Action{action::ActualSize{}}; }},
      {"Zoom to Fit", [] { return Action{action::ZoomToFit{}}; }},
  };
  for (const auto& [text, make] : items) {
    if (ImGui::Button(text, {ImGui::GetContentRegionAvail().x, 0})) {
      actions.push_back(make());
      ImGui::CloseCurrentPopup();
    }
  }
}

namespace {

// Side of the two panel toggles; `zoom_controls_width` counts it twice.
constexpr float kToggle = 26.0f;

// Gives the image tab the controls act on, or null while the library is shown, when the index is
// past the last tab, or when the active tab is of another type. Measuring and drawing both ask
// here, so they agree on whether the controls exist.
editor::EditorTab* zoom_tab(const StyleBarState& state) {
  if (state.show_library || state.active_tab >= state.tabs.size()) return nullptr;
  return as_editor(state.tabs[state.active_tab]);
}

// Shared by measuring and drawing, so the reserved width fits the text that is painted.
std::string zoom_text_of(const editor::EditorTab& tab) {
  return zoom_text(tab.document.base.width(), tab.document.base.height(),
                   tab.document.meta.scale_factor, tab.view.zoom);
}

}  // namespace

// Must mirror the items and gaps in `zoom_controls`: chip padding 12, gap 4 + 6, toggle 26, gap 4,
// toggle 26. That is the text width plus 78, so a text 100 wide takes 178. Change both together,
// or the controls stop fitting the space reserved for them.
float zoom_controls_width(const StyleBarState& state) {
  const editor::EditorTab* tab = zoom_tab(state);
  if (tab == nullptr) return 0;
  const float spacing = 4;
  return text_size(zoom_text_of(*tab)).x + 12 + spacing + 6 + kToggle + spacing + kToggle;
}

void zoom_controls(Bar& bar, const StyleBarState& state, std::vector<Action>& actions) {
  editor::EditorTab* tab = zoom_tab(state);
  if (tab == nullptr) return;
  const std::string text = zoom_text_of(*tab);
  const ImVec2 size = text_size(text);
  // Padding of 6 left and right and 4 above and below the text, matching the offset at which the
  // text is painted.
  const ImVec2 chip{size.x + 12, size.y + 8};
  place(bar, chip.y, 4);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The button only handles the mouse. The chip is painted afterwards, hover fill first, so that
  // the text lies on top of it.
  const bool clicked = ImGui::InvisibleButton("##zoom-chip", chip);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (ImGui::IsItemHovered()) {
    painter->AddRectFilled(pos, {pos.x + chip.x, pos.y + chip.y}, ui::to_imgui(bar.palette.hover),
                           5);
    ImGui::SetTooltip("Zoom");
  }
  painter->AddText(ui::font(ui::Family::proportional, kTextSize), kTextSize, {pos.x + 6, pos.y + 4},
                   ui::to_imgui(bar.palette.text), text.c_str());
  // OpenPopup and BeginPopup must run in the same ID scope to name the same popup. BeginPopup is
  // called every frame, since the menu has to be drawn for as long as it is open.
  if (clicked) ImGui::OpenPopup("zoom-menu");
  if (ImGui::BeginPopup("zoom-menu")) {
    zoom_menu(tab->view, actions);
    ImGui::EndPopup();
  }
  // The settings are only read to show the state of the two toggles; a click queues an action and
  // leaves the flag as it is.
  place(bar, kToggle, 4 + 6);
  if (icons::icon_button(icons::Icon::Sliders, state.settings.show_properties, kToggle,
                         menu::shortcut_display("Show/Hide Properties (Cmd+3)"))
          .clicked)
    actions.emplace_back(action::ToggleProperties{});
  place(bar, kToggle, 4);
  if (icons::icon_button(icons::Icon::Sparkles, state.settings.show_effects_panel, kToggle,
                         menu::shortcut_display("Show/Hide Effects (Cmd+2)"))
          .clicked)
    actions.emplace_back(action::ToggleEffects{});
}

// Tests the cases in a fixed order and returns after the first that applies: library, no active
// tab, video, image. The later cases index `tabs` and rely on the range check made before them.
void bar_contents(Bar& bar, const StyleBarState& state, std::vector<Action>& actions) {
  if (state.show_library) {
    title(bar, "Library");
    // The cached counts: a scan of every item each frame would grow with the library.
    const std::size_t count = state.library ? state.library_cache.counts(*state.library).live : 0;
    info(bar, fmt::format("{} captures", count));
    if (state.library) hint(bar, state.library->root().string());
    return;
  }
  if (state.active_tab >= state.tabs.size()) {
    hint(bar, "Tool settings appear here");
    return;
  }
  if (VideoTab* video = as_video(state.tabs[state.active_tab])) {
    title(bar, "Video");
    // Without a reader there are no dimensions or times to show, so the line gives the open error,
    // or stays blank if none was recorded.
    if (video->reader) {
      info(bar, fmt::format("{} × {}  •  {:.0f} fps  •  {}  •  {}", video->reader->width(),
                            video->reader->height(), video::frame_rate(*video),
                            video::time_text(video::kept_length(*video)), video->path.string()));
    } else {
      info(bar, video->open_error.value_or(""));
    }
    return;
  }
  editor::EditorTab* tab = as_editor(state.tabs[state.active_tab]);
  if (tab == nullptr) return;
  const std::vector<Color> colors = state.settings.my_colors;
  // An object found here takes precedence over the current tool: its own tool then supplies the
  // title and the tool passed to `apply_style_change`, even while another tool is active.
  const std::optional<Object> subject = panels::subject_of(tab);
  const Tool tool = subject ? panels::tool_of(*subject).tool : state.tool;
  title(bar, title_text(tool, tab->selected.size()));
  // The rows edit a copy. Nothing reaches the document or the settings until `apply_style_change`
  // is called with it.
  std::optional<Object> edited = subject;
  if (!edited) {
    if (!panels::is_style_tool(state.tool)) {
      show(bar, state.tool, *tab, state.settings.tool_settings, colors, actions);
      return;
    }
    edited = state.settings.current_style(state.tool);
    // With no style for this tool there is nothing to edit, so only the title is drawn.
    if (!edited) return;
  }
  ImGui::PushID("object");
  const bool changed = object_editor(bar, *edited, subject.has_value(), colors);
  ImGui::PopID();
  // A drag that pauses gives frames without a change while the button is still held. The flag must
  // survive those, or moving on would count as a new edit; so drag, pause, drag stays one gesture,
  // and the flag is cleared only after the release.
  if (changed) {
    panels::apply_style_change(state.style_edit_open, tab, state.settings, tool,
                               subject.has_value(), *edited);
  } else if (!panels::pointer_button_held()) {
    state.style_edit_open = false;
  }
}

// Draws the whole strip for one frame. The `Bar` is built anew each time, so line positions and
// the `animating` flag never carry over from the previous frame.
float style_bar_panel(const StyleBarState& state, std::vector<Action>& actions, ImVec2 pos,
                      ImVec2 size, FrameRequests& frame) {
  const bool dark = ui::dark_mode();
  Bar bar{bar_palette(dark)};
  // Anchored to the bottom edge of the given area, whatever its height.
  ImGui::SetNextWindowPos({pos.x, pos.y + size.y - kPanelHeight});
  ImGui::SetNextWindowSize({size.x, kPanelHeight});
  // Begin reads these values, so they are pushed before it and popped straight after it; otherwise
  // the child window and the zoom popup would inherit them.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {14, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(ui::panel_palette(dark).slots[1]));
  ImGui::Begin("style-bar", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float top = start.y + (kPanelHeight - kRow) * 0.5f;
  // The right end is measured before anything is drawn, because the width left for the contents
  // depends on it. With 972 available and controls of 178, the contents get 972 - 178 - 14 = 780.
  const float zoom_width = zoom_controls_width(state);
  // ImGui reads a child size of zero or less as relative to the remaining space, so a very narrow
  // window must still give at least 1.
  const float contents_width = std::fmax(
      ImGui::GetContentRegionAvail().x - zoom_width - (zoom_width > 0 ? 14.0f : 0.0f), 1.0f);
  // The zoom controls come first, at the right end; the contents take the rest, 14 points
  // left of them.
  if (zoom_width > 0) {
    ImGui::SetCursorScreenPos({start.x + contents_width + 14.0f, start.y});
    bar.top = top;
    bar.started = false;
    ImGui::BeginGroup();
    zoom_controls(bar, state, actions);
    ImGui::EndGroup();
  }
  // The contents are drawn second but stand at the left, so the cursor goes back to the start.
  ImGui::SetCursorScreenPos(start);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  // A fully transparent child background lets the panel colour show through.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  // The child clips its contents at its right edge, so a long path or title cannot run into the
  // zoom controls.
  if (ImGui::BeginChild("style-bar-contents", {contents_width, kPanelHeight}, false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    // The zoom controls leave `started` true, so the line is reset for the second run of items.
    bar.top = top;
    bar.started = false;
    bar.row_gap = 18;
    bar_contents(bar, state, actions);
  }
  // ImGui requires EndChild even when BeginChild returned false.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::End();
  // A gliding switch needs further frames without any input, so one is requested about 16 ms ahead
  // until it comes to rest.
  if (bar.animating) frame.repaint_after(std::chrono::milliseconds(16));
  return kPanelHeight;
}

}  // namespace vantelorix::style_bar
