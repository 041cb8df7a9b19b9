/*
 * Draws galleries of clickable tiles and applies what the user picks, working from the caller's
 * data afresh on each frame. stamp_section settles the category first and then draws its grid,
 * where a click writes the stamp straight into the caller's source and raises the change flag;
 * importing an image is only queued as an action. quick_style_row returns the style to apply or
 * delete for its host to act on, yet appends a new style itself. theme_row opens theme_list, and a
 * click there runs choose_theme, which overwrites both the quick styles and the palette.
 */
#include "app/panels/gallery.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_stdlib.h>

#include "app/actions/action.hpp"
#include "app/icons.hpp"
#include "app/ui/palette.hpp"
#include "core/json/document.hpp"
#include "core/render/stamps.hpp"
#include "settings/settings.hpp"

namespace vantelorix::panels {
namespace {

// Marks a stamp id as a key cap. stamp_ids and the custom key row put it on, stamp_tile_width and
// stamp_tooltip take it off, so all of them must use this one constant.
constexpr std::string_view kKeyPrefix = "key:";
constexpr std::string_view kKeys = "Keys";
constexpr std::string_view kSmilingFace = "\xF0\x9F\x99\x82";  // U+1F642
// Shared by the chosen stamp tile and by each quick style that equals the current style.
constexpr ui::Premul kSelectedFill{4, 46, 89, 89};

// Characters (not bytes) of UTF-8 text: every byte that does not continue a sequence.
std::size_t char_count(std::string_view text) {
  // Continuation bytes have the bit form 10xxxxxx, which the mask turns into 0x80. The four bytes
  // of kSmilingFace therefore count as 1, since only the leading F0 passes.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Wraps an id in an otherwise default object, because a SampleSource renders whole objects and not
// ids.
vx_core::Object stamp_object(std::string id) {
  vx_core::Object o;
  vx_core::StampObj stamp;
  stamp.source = vx_core::stamp_source::Builtin{std::move(id)};
  o.kind = std::move(stamp);
  return o;
}

void paint_sample(ImDrawList* dl, const SampleSource& samples, const vx_core::Object& object,
                  ImVec2 size, const ImRect& box) {
  // Calling an empty std::function would throw, so a host without samples gets plain tiles. A
  // missing texture likewise leaves the tile without a picture, while its fill, tooltip and click
  // still work.
  if (!samples) return;
  const std::optional<ui::Texture> texture = samples(object, size);
  if (texture) ui::thumbnail_texture(dl, *texture, box);
}

// The next tile of a wrapping grid: on the same line when it still fits, else on the next.
void next_tile(bool first, float width, float right) {
  // The first tile has no item before it to share a line with. For the others SameLine moves the
  // cursor to where the tile would start, and only then can its right edge be tested; NewLine
  // undoes the move when it would pass `right`.
  if (first) return;
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

// False as well when the source holds another alternative, such as an emoji, so no tile is
// highlighted then.
bool builtin_is(const vx_core::StampSource& source, std::string_view id) {
  const auto* builtin = std::get_if<vx_core::stamp_source::Builtin>(&source);
  return builtin != nullptr && builtin->id == id;
}

void stamp_grid(vx_core::StampSource& source, bool& changed, std::string_view category,
                const SampleSource& samples) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
  // Taken once before the first tile, while the cursor is still at the left edge; later the cursor
  // moves along the row.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const std::string& id : stamp_ids(category)) {
    const float w = static_cast<float>(stamp_tile_width(id));
    next_tile(first, w + 6, right);
    first = false;
    // All tiles use the label "##stamp", so the id pushed here is what keeps their clicks apart.
    ImGui::PushID(id.c_str());
    // The button is 6 pixels wider and higher than the sample, which leaves a rim of 3 pixels on
    // each side for the fill to show as a frame.
    const bool clicked = ImGui::InvisibleButton("##stamp", {w + 6, 46});
    ImGui::PopID();
    const ImRect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The fill must go into the draw list before the sample, or it would cover it. Being chosen
    // wins over being hovered.
    if (builtin_is(source, id)) {
      dl->AddRectFilled(rect.Min, rect.Max, ui::to_imgui(kSelectedFill), 6.0f);
    } else if (ImGui::IsItemHovered()) {
      dl->AddRectFilled(rect.Min, rect.Max, ui::to_imgui(ui::Premul{36, 36, 36, 102}), 6.0f);
    }
    const ImVec2 c = rect.GetCenter();
    paint_sample(dl, samples, stamp_object(id), {w, 40},
                 {{c.x - w * 0.5f, c.y - 20}, {c.x + w * 0.5f, c.y + 20}});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(stamp_tooltip(id)).c_str());
    if (clicked) {
      source = vx_core::stamp_source::Builtin{id};
      changed = true;
    }
  }
  ImGui::PopStyleVar();
}

}  // namespace

std::vector<std::string> stamp_ids(std::string_view category) {
  std::vector<std::string> out;
  // Key caps are listed from their labels and get the prefix here; the other categories filter the
  // catalogue, and an unknown category gives an empty list unless some stamp carries that name.
  if (category == kKeys) {
    for (std::string_view key : vx_core::stamps::keycap_labels())
      out.push_back(std::string(kKeyPrefix) + std::string(key));
    return out;
  }
  for (const vx_core::stamps::StampInfo& stamp : vx_core::stamps::catalogue()) {
    if (stamp.category == category) out.emplace_back(stamp.id);
  }
  return out;
}

int stamp_tile_width(std::string_view id) {
  if (id.size() < kKeyPrefix.size() || !id.starts_with(kKeyPrefix)) return 40;
  const float n = static_cast<float>(char_count(id.substr(kKeyPrefix.size())));
  // One character gives 0.8 + 0.28 = 1.08 and a width of 43, two give 1.36 and 54. Three give
  // 1.64, which the outer limit cuts to 1.6 and 64, so longer keys get no wider. No characters
  // give 0.8, raised to 1 and 40.
  const float factor = std::fmin(std::clamp(0.8f + 0.28f * n, 1.0f, 3.2f), 1.6f);
  return static_cast<int>(40.0f * factor);
}

// The result is a view into `id`, so it lives only as long as the text passed in.
std::string_view stamp_tooltip(std::string_view id) {
  if (id.starts_with(kKeyPrefix)) id.remove_prefix(kKeyPrefix.size());
  return id;
}

void stamp_section(vx_core::StampSource& source, bool& changed, StampSectionState& state,
                   std::vector<Action>& actions, const SampleSource& samples) {
  const std::vector<std::string> categories = vx_core::stamps::category_names();
  // Settled before anything is drawn, so the first frame already highlights a category and fills
  // the grid.
  if (state.category.empty() && !categories.empty()) state.category = categories.front();

  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const std::string& name = categories[i];
    // The explicit size keeps each name as wide as its text; a default Selectable would span the
    // row and leave no room for the next. A click takes effect in this same frame, as the grid is
    // drawn after the loop.
    if (ImGui::Selectable(name.c_str(), state.category == name, 0,
                          ImGui::CalcTextSize(name.c_str())))
      state.category = name;
  }
  stamp_grid(source, changed, state.category, samples);

  if (state.category == kKeys) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Custom key");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::InputText("##custom-key", &state.custom_key);
    ImGui::SameLine();
    // The button stands first in the condition so that it is drawn even while the text is empty; a
    // click then does nothing.
    if (ImGui::Button("Use") && !state.custom_key.empty()) {
      source = vx_core::stamp_source::Builtin{std::string(kKeyPrefix) + state.custom_key};
      changed = true;
    }
  }

  if (ImGui::Button("Emoji…")) {
    source = vx_core::stamp_source::Emoji{std::string(kSmilingFace)};
    changed = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Use any character or emoji as a stamp");
  // Looked up after the button above, so a click on it shows the text field in the same frame. The
  // field edits the text inside `source` directly.
  if (auto* emoji = std::get_if<vx_core::stamp_source::Emoji>(&source)) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    if (ImGui::InputText("##emoji", &emoji->text)) changed = true;
  }
  ImGui::SameLine();
  // Leaves `source` and `changed` alone, since nothing is imported yet at this point.
  if (ImGui::Button("Import image…")) actions.emplace_back(action::ImportStamp{});
}

bool same_style(const vx_core::Object& a, const vx_core::Object& b) {
  const auto text = [](const vx_core::Object& o) {
    vx_core::json::Writer w(vx_core::json::Layout::compact);
    vx_core::json::write_object(w, o);
    return std::move(w).finish();
  };
  const vx::Result<std::string> ta = text(a), tb = text(b);
  // If either object cannot be written the answer is false, even for an object compared with
  // itself.
  return ta && tb && *ta == *tb;
}

void add_quick_style(std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
                     vx_core::Tool tool, const vx_core::Object& current) {
  // The reference points into the map, so the push below extends the stored list. A list of two
  // gets "Custom 3"; the number follows the length and is not checked against names already there.
  std::vector<vx_core::QuickStyle>& list = quick_styles[tool];
  list.push_back({"Custom " + std::to_string(list.size() + 1), current});
}

QuickStyleChoice quick_style_row(
    vx_core::Tool tool, const std::vector<vx_core::QuickStyle>& styles,
    const vx_core::Object& current,
    std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
    const SampleSource& samples) {
  // Applying and deleting are left to the host, so `styles` keeps its indices while the loop runs.
  QuickStyleChoice choice;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < styles.size(); ++i) {
    next_tile(i == 0, 60, right);
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("##quick-style", {60, 44});
    const ImRect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    const bool hovered = ImGui::IsItemHovered();
    ui::Premul fill{19, 19, 19, 38};
    if (same_style(styles[i].proto, current)) {
      fill = kSelectedFill;
    } else if (hovered) {
      fill = {45, 45, 45, 89};
    }
    dl->AddRectFilled(rect.Min, rect.Max, ui::to_imgui(fill), 6.0f);
    paint_sample(dl, samples, styles[i].proto, {56, 56},
                 {{rect.Min.x + 2, rect.Min.y + 2}, {rect.Max.x - 2, rect.Max.y - 2}});
    if (hovered) ImGui::SetTooltip("%s", styles[i].name.c_str());
    // Opened by a right click on the tile's button. It sits inside the pushed index so that each
    // tile has a menu of its own.
    if (ImGui::BeginPopupContextItem("quick-style-menu")) {
      if (ImGui::MenuItem("Delete Quick Style")) choice.remove = i;
      ImGui::EndPopup();
    }
    ImGui::PopID();
    if (clicked) choice.apply = styles[i].proto;
  }
  next_tile(styles.empty(), 60, right);
  // Appending has to wait until the loop is over: `styles` may be the very list that grows, and a
  // push can move its elements. Nothing below reads `styles` again.
  if (ImGui::InvisibleButton("##add-quick-style", {60, 44}))
    add_quick_style(quick_styles, tool, current);
  const ImRect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  dl->AddRect(rect.Min, rect.Max, ui::to_imgui(ui::rgb(0x787878)), 6.0f, 0, 1.0f);
  const ImVec2 c = rect.GetCenter();
  icons::paint_tool_icon(dl, {{c.x - 8, c.y - 8}, {c.x + 8, c.y + 8}}, icons::Icon::Plus,
                         ui::rgb(0xA0A0A0));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add current style to Quick Styles");
  ImGui::PopStyleVar();
  return choice;
}

void choose_theme(std::size_t index, const std::vector<vx_core::Theme>& themes,
                  std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
                  std::vector<vx_core::Color>& my_colors) {
  if (index >= themes.size()) return;
  const vx_core::Theme& theme = themes[index];
  for (vx_core::Tool tool : vx_core::tool::all()) {
    // The assignment replaces the tool's whole list, styles added by the user included. Tools that
    // do not draw keep theirs.
    if (vx_core::tool::is_drawing(tool))
      quick_styles[tool] = vx_core::QuickStyle::builtins(tool, theme.colors);
  }
  std::vector<vx_core::Color> colors = theme.colors;
  for (const vx_core::Color& c : settings::default_colors()) colors.push_back(c);
  // Theme colours come first, so the cut falls on the last defaults: 5 theme colours and 16
  // defaults make 21, and the final 5 defaults drop out. Colours that occur in both are kept
  // twice.
  colors.resize(std::min<std::size_t>(colors.size(), settings::default_colors().size()));
  my_colors = std::move(colors);
}

void theme_list(std::size_t& current, const std::vector<vx_core::Theme>& themes,
                std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
                std::vector<vx_core::Color>& my_colors) {
  for (std::size_t i = 0; i < themes.size(); ++i) {
    // The index as id lets two themes share a name.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(themes[i].name.c_str(), i == current)) {
      current = i;
      choose_theme(i, themes, quick_styles, my_colors);
    }
    ImGui::PopID();
  }
}

void theme_row(std::size_t& current, const std::vector<vx_core::Theme>& themes,
               std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
               std::vector<vx_core::Color>& my_colors) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Theme");
  ImGui::SameLine();
  // An index past the end shows an empty face instead of reading outside the list.
  const std::string face = current < themes.size() ? themes[current].name : std::string();
  if (ImGui::BeginCombo("##theme", face.c_str())) {
    theme_list(current, themes, quick_styles, my_colors);
    ImGui::EndCombo();
  }
}

}  // namespace vantelorix::panels
