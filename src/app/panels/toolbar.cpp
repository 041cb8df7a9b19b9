#include "app/panels/toolbar.hpp"

#include <cmath>
#include <numbers>

#include "app/frame_requests.hpp"
#include "app/icons.hpp"
#include "app/panels/toolbar_menus.hpp"
#include "app/ui/widgets.hpp"

namespace vantelorix::toolbar {
namespace {

constexpr float kButtonHeight = 32.0f;
constexpr float kGroupGap = 10.0f;
constexpr float kLeftSpacing = 2.0f;
constexpr float kRightSpacing = 6.0f;
constexpr float kSpinnerGap = 6.0f;
constexpr std::chrono::milliseconds kSpinnerFrame{33};

constexpr const char* kPresetMenu = "capture-presets";
constexpr const char* kFavoritesMenu = "favorites-menu";
constexpr const char* kMoreMenu = "more-tools";
constexpr const char* kShareMenu = "share-menu";

struct Palette {
  ui::Premul secondary_text, text, hover_fill, control_fill;
};

Palette palette(bool dark) {
  if (dark) return {ui::rgb(0x9A9A9E), ui::rgb(0xF2F2F2), ui::rgb(0x333336), ui::rgb(0x3A3A3C)};
  return {ui::rgb(0x6E6E73), ui::rgb(0x1D1D1F), ui::rgb(0xDEDEE2), ui::rgb(0xDADADF)};
}

float text_width(std::string_view text, ui::Family family, float size) {
  return ui::layout_text(ImGui::GetCurrentContext(), text, {family, size}, {}).size.x;
}

// The width an item takes in the row.
float item_width(const Item& item) {
  switch (item.kind) {
    case ItemKind::capture:
      return text_width(item.text, ui::Family::bold, 13.0f) + 28.0f;
    case ItemKind::share:
      return text_width(item.text, ui::Family::proportional, 13.0f) + 32.0f;
    case ItemKind::copy_all:
      return 32.0f;
    case ItemKind::capturing:
    case ItemKind::status:
      return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x +
             ImGui::CalcTextSize(item.text.c_str()).x;
    default:
      return 34.0f;
  }
}

// A 34 x 32 icon button with the tool button's looks, for icons that are not tools. The caller
// shows its tooltip.
ui::Response icon_button(icons::Icon icon, bool selected) {
  ui::Response r;
  r.clicked = ImGui::InvisibleButton("##icon", {34.0f, kButtonHeight});
  r.hovered = ImGui::IsItemHovered();
  r.pressed = ImGui::IsItemActive();
  r.rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  const bool dark = ui::dark_mode();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::Premul color = ui::text_color(dark);
  if (selected) {
    dl->AddRectFilled(r.rect.Min, r.rect.Max, ui::to_imgui(ui::rgb_alpha(0xFF3B30, 46)), 7.0f);
    dl->AddRect(r.rect.Min, r.rect.Max, ui::to_imgui(ui::kAccentRed), 7.0f, 0, 1.0f);
  } else {
    if (r.hovered)
      dl->AddRectFilled(r.rect.Min, r.rect.Max, ui::to_imgui(palette(dark).hover_fill), 7.0f);
    color = ui::scale(color, 199.0f / 255.0f);
  }
  const ImVec2 c = r.rect.GetCenter();
  icons::paint_tool_icon(dl, {{c.x - 8.5f, c.y - 8.5f}, {c.x + 8.5f, c.y + 8.5f}}, icon, color);
  return r;
}

ui::Response copy_all_button(const ToolbarContext& ctx) {
  ui::Response r;
  r.clicked = ImGui::InvisibleButton("##copy-all", {32.0f, 32.0f});
  r.hovered = ImGui::IsItemHovered();
  r.rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered) dl->AddRectFilled(r.rect.Min, r.rect.Max, ui::to_imgui(ctx.hover_fill), 6.0f);
  const ImVec2 c = r.rect.GetCenter();
  icons::paint_tool_icon(dl, {{c.x - 8, c.y - 8}, {c.x + 8, c.y + 8}}, icons::Icon::Copy,
                         ui::scale(ctx.text, 0.8f));
  if (r.hovered) ImGui::SetTooltip("Copy All (flattened image)");
  return r;
}

// A three-quarter ring that turns with the toolkit's clock, then the label.
void spinner_with_label(const std::string& text, ui::Premul color) {
  const float size = ImGui::GetFrameHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({size, size});
  const float radius = size * 0.5f - 2.0f;
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo({p.x + size * 0.5f, p.y + size * 0.5f}, radius, start,
                start + std::numbers::pi_v<float> * 1.5f, 24);
  dl->PathStroke(ui::to_imgui(color), 0, 2.0f);
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(color));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

void open_below(const char* id, const ImRect& rect) {
  ImGui::OpenPopup(id);
  ImGui::SetNextWindowPos({rect.Min.x, rect.Max.y + 2.0f});
}

// Whether a click on the button just drawn opens its popup: not when the popup was open as the
// press began, since that press closed it. Called in the popup's own id scope.
bool opens_popup(const char* id, bool clicked) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID popup = ImGui::GetID(id);
  const ImGuiID open_at_press = ImHashStr("open-at-press", 0, popup);
  if (ImGui::IsItemActivated())
    storage->SetBool(open_at_press, storage->GetBool(ImHashStr("open", 0, popup)));
  return clicked && !storage->GetBool(open_at_press);
}

// Remembers for the next frame whether the popup is open.
void note_open(const char* id) {
  const ImGuiID popup = ImGui::GetID(id);
  ImGui::GetStateStorage()->SetBool(ImHashStr("open", 0, popup), ImGui::IsPopupOpen(id));
}

}  // namespace

ui::Premul panel_fill(bool dark) {
  return dark ? ui::rgb(0x232325) : ui::rgb(0xEEEEF0);
}

ToolbarContext make_context(const ToolbarState& state, std::vector<Action>& actions,
                            bool no_document, bool dark) {
  const Palette p = palette(dark);
  return {no_document, actions, state, p.secondary_text, p.text, p.hover_fill, p.control_fill};
}

int group(vx_core::Tool tool) {
  using vx_core::Tool;
  switch (tool) {
    case Tool::pointer:
    case Tool::arrow:
    case Tool::line:
    case Tool::shape:
      return 0;
    case Tool::text:
    case Tool::callout:
    case Tool::stamp:
    case Tool::step:
      return 1;
    case Tool::blur:
    case Tool::simplify:
    case Tool::magnify:
    case Tool::spotlight:
    case Tool::highlighter:
      return 2;
    default:
      return 3;
  }
}

Layout layout(const LayoutInputs& in) {
  Layout out;
  float pending = 0;
  const auto add_left = [&](Item item) {
    item.gap = pending;
    pending = 0;
    out.left.push_back(std::move(item));
  };
  if (!in.no_document) {
    add_left({.kind = ItemKind::capture,
              .tooltip = "Capture with the last used preset (right-click for presets)",
              .text = "Capture"});
    pending = kGroupGap;
  }
  if (in.image_tab) {
    if (in.has_favorites) {
      add_left({.kind = ItemKind::favorites, .tooltip = "Favorites"});
      pending = kGroupGap;
    }
    add_left({.kind = ItemKind::select,
              .selected = in.current == vx_core::Tool::pointer,
              .tooltip = "Select and move objects"});
    int previous = group(vx_core::Tool::pointer);
    for (vx_core::Tool tool : in.toolbar) {
      if (group(tool) != previous) {
        pending += kGroupGap;
        previous = group(tool);
      }
      add_left({.kind = ItemKind::tool,
                .tool = tool,
                .selected = in.current == tool,
                .tooltip = ui::tool_label(tool)});
    }
    pending += kGroupGap;
    const bool listed =
        in.current == vx_core::Tool::pointer ||
        std::find(in.toolbar.begin(), in.toolbar.end(), in.current) != in.toolbar.end();
    if (listed) {
      add_left({.kind = ItemKind::more, .more_icon = true, .tooltip = "More tools"});
    } else {
      add_left({.kind = ItemKind::more,
                .tool = in.current,
                .selected = true,
                .tooltip = ui::tool_label(in.current)});
    }
  }
  out.right.push_back({.kind = ItemKind::share, .enabled = !in.no_document, .text = "Share…"});
  if (!in.no_document) {
    out.right.push_back({.kind = ItemKind::copy_all, .tooltip = "Copy All (flattened image)"});
  }
  if (in.capture_in_flight) {
    out.right.push_back({.kind = ItemKind::capturing, .gap = kSpinnerGap, .text = "Capturing…"});
  }
  if (!in.status_line.empty()) {
    out.right.push_back({.kind = ItemKind::status, .gap = kSpinnerGap, .text = in.status_line});
  }
  return out;
}

LayoutInputs inputs_of(const ToolbarState& state, bool no_document) {
  LayoutInputs in;
  in.no_document = no_document;
  in.image_tab =
      !state.show_library && state.active_tab < state.tabs.size() &&
      std::holds_alternative<std::unique_ptr<editor::EditorTab>>(state.tabs[state.active_tab]);
  in.has_favorites = !state.settings.favorites.empty();
  in.toolbar = state.settings.toolbar;
  in.current = state.tool;
  in.capture_in_flight = state.capture_in_flight;
  in.status_line = state.status_line;
  return in;
}

std::vector<ImRect> show(ToolbarContext& ctx) {
  // The toolbar list as it stands now: menu changes in this frame show from the next one.
  const LayoutInputs in = inputs_of(ctx.state, ctx.no_document);
  const Layout lay = layout(in);
  settings::Settings& settings = ctx.state.settings;
  std::vector<ImRect> rects;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float middle = origin.y + kPanelHeight * 0.5f;

  float x = origin.x;
  for (std::size_t i = 0; i < lay.left.size(); ++i) {
    const Item& item = lay.left[i];
    if (i > 0) x += kLeftSpacing;
    x += item.gap;
    ImGui::SetCursorScreenPos({x, middle - kButtonHeight * 0.5f});
    ImGui::PushID(static_cast<int>(i));
    ui::Response r;
    switch (item.kind) {
      case ItemKind::capture:
        r = ui::pill_button(item.text, ui::kAccentRed, kButtonHeight, true);
        if (r.clicked) ctx.actions.emplace_back(action::RepeatLastCapture{});
        break;
      case ItemKind::favorites:
        r = icon_button(icons::Icon::Star, false);
        break;
      case ItemKind::select:
      case ItemKind::tool:
        r = icon_button(icons::tool_icon(item.tool), item.selected);
        if (r.clicked) ctx.actions.emplace_back(action::SelectTool{item.tool});
        break;
      default:
        r = icon_button(item.more_icon ? icons::Icon::More : icons::tool_icon(item.tool),
                        item.selected);
        break;
    }
    ImGui::PopID();
    // Popups open in the row's own id scope, where their bodies are drawn below.
    if (item.kind == ItemKind::capture && r.hovered &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
      ImGui::OpenPopup(kPresetMenu);
    }
    if (item.kind == ItemKind::favorites && opens_popup(kFavoritesMenu, r.clicked))
      open_below(kFavoritesMenu, r.rect);
    if (item.kind == ItemKind::more && opens_popup(kMoreMenu, r.clicked))
      open_below(kMoreMenu, r.rect);
    if (r.hovered) ImGui::SetTooltip("%s", item.tooltip.c_str());
    rects.push_back(r.rect);
    x = r.rect.Max.x;
  }

  float right = origin.x + ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < lay.right.size(); ++i) {
    const Item& item = lay.right[i];
    const float w = item_width(item);
    if (i > 0) right -= kRightSpacing;
    right -= item.gap;
    const bool spinner = item.kind == ItemKind::capturing || item.kind == ItemKind::status;
    const float h = spinner ? ImGui::GetFrameHeight() : kButtonHeight;
    ImGui::SetCursorScreenPos({right - w, middle - h * 0.5f});
    ImGui::PushID(static_cast<int>(100 + i));
    ImRect rect;
    bool share_clicked = false;
    if (item.kind == ItemKind::share) {
      const ui::Response r =
          ui::pill_button(item.text, ctx.control_fill, kButtonHeight, item.enabled);
      rect = r.rect;
      share_clicked = r.clicked;
    } else if (item.kind == ItemKind::copy_all) {
      const ui::Response r = copy_all_button(ctx);
      rect = r.rect;
      if (r.clicked) ctx.actions.emplace_back(action::CopyAll{});
    } else {
      ImGui::BeginGroup();
      spinner_with_label(item.text, ctx.secondary_text);
      ImGui::EndGroup();
      rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    }
    ImGui::PopID();
    if (item.kind == ItemKind::share && opens_popup(kShareMenu, share_clicked))
      open_below(kShareMenu, rect);
    rects.push_back(rect);
    right = rect.Min.x;
  }

  if (ImGui::BeginPopup(kPresetMenu)) {
    preset_menu(settings, ctx.actions);
    ImGui::EndPopup();
  }
  if (ImGui::BeginPopup(kFavoritesMenu)) {
    favorites_menu(settings, ctx.actions);
    ImGui::EndPopup();
  }
  if (ImGui::BeginPopup(kMoreMenu)) {
    more_menu(in.toolbar, settings.toolbar, ctx.state.tool, ctx.actions);
    ImGui::EndPopup();
  }
  menu::show_menu(kShareMenu, ctx.state.share_menu, ctx.actions);
  note_open(kFavoritesMenu);
  note_open(kMoreMenu);
  note_open(kShareMenu);
  return rects;
}

float toolbar_panel(const ToolbarState& state, std::vector<Action>& actions, ImVec2 pos,
                    float width, FrameRequests& frame) {
  const bool dark = ui::dark_mode();
  const bool no_document = !state.show_library && state.tabs.empty();
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize({width, kPanelHeight});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {12.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(panel_fill(dark)));
  ImGui::Begin("toolbar", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ToolbarContext ctx = make_context(state, actions, no_document, dark);
  show(ctx);
  ImGui::End();
  if (state.capture_in_flight || !state.status_line.empty()) frame.repaint_after(kSpinnerFrame);
  return kPanelHeight;
}

}  // namespace vantelorix::toolbar
