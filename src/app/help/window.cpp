/*
 * Draws the help window anew each frame, with a searchable article list on the left and the chosen
 * article on the right. The list and the pane share the index and the scroll flag in HelpState:
 * the list sets them, and the pane, drawn after it, uses them in the same frame. A clicked "See
 * also" link travels back up through `link` and is opened by help_window once the window has
 * ended.
 */
#include "app/help/window.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/help/articles.hpp"
#include "app/help/markup.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "base/log.hpp"

namespace vantelorix::help {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app::help";
constexpr float kListWidth = 210.0f;
constexpr float kContentWidth = 640.0f;

// The text goes through "%s", so that a percent sign in an article is not read as a format.
void text_at(const std::string& text, ui::FontId font, ui::Premul color) {
  ImGui::PushFont(ui::font(font.family, font.size));
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(color));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void note_shown(std::size_t index) {
  const std::span<const HelpTopic> table = articles();
  // An index outside the table is not logged.
  if (index < table.size()) vx::log::debug(kLogTarget, "help shows {}", table[index].id);
}

void marked_up(const std::string& text, const HelpPalette& palette) {
  ui::text_job_label(ui::rich_text_line(text, palette.text, palette.code_background));
}

// A marker in a cell of its own, then the text wrapped in the rest of the row.
void list_row(const std::string& marker, const std::string& text, const HelpPalette& palette) {
  // Kept so that the text can start on the marker's line, 20 points to its right, and the next row
  // back at the left edge.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::PushFont(ui::font(ui::Family::proportional, 13.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(palette.secondary));
  ImGui::TextUnformatted(marker.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 20.0f, start.y));
  // Inside the group, new lines start at the group's left edge and not under the marker.
  ImGui::BeginGroup();
  marked_up(text, palette);
  ImGui::EndGroup();
  // A row takes at least 18 points: from 100, text that leaves the cursor at 115 still puts the
  // next row at 118.
  ImGui::SetCursorScreenPos(
      ImVec2(start.x, std::max(ImGui::GetCursorScreenPos().y, start.y + 18.0f)));
}

bool link_button(const block::Link& link, std::size_t i) {
  // Every link uses the same button name, so the index is what keeps their ids apart.
  ImGui::PushID(static_cast<int>(i));
  ImGui::PushFont(ui::font(ui::Family::proportional, 13.0f));
  // Measured after the font is pushed, so the clickable area matches the text drawn over it.
  const ImVec2 size = ImGui::CalcTextSize(link.title.c_str());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("link", size);
  const bool hovered = ImGui::IsItemHovered();
  const ImU32 color = ui::to_imgui(ui::kAccentBlue);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddText(pos, color, link.title.c_str());
  if (hovered) {
    painter->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), color);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  ImGui::PopFont();
  ImGui::PopID();
  return clicked;
}

}  // namespace

// An unknown id still opens the window, but leaves the current article and its scroll position
// alone.
void open_help(HelpState& state, std::string_view id) {
  const std::span<const HelpTopic> table = articles();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].id == id) {
      state.index = i;
      state.scroll_to_top = true;
    }
  }
  state.open = true;
  note_shown(state.index);
}

HelpPalette help_palette(bool dark) {
  const ui::PanelPalette& p = ui::panel_palette(dark);
  // The values are positional, so their order has to match the order in which HelpPalette takes
  // them.
  return {p.slots[5], p.slots[6], p.slots[12], p.slots[13],
          dark ? ui::rgb_alpha(0xFFFFFF, 36) : ui::rgb_alpha(0x000000, 40)};
}

void help_window(HelpState& state) {
  if (!state.open) return;
  const HelpPalette palette = help_palette(ui::dark_mode());
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 centre = viewport->GetCenter();
  // Size and position apply only when ImGui has none stored for the window; 400 and 280 are half
  // of 800 and 560 and centre it.
  ImGui::SetNextWindowSize(ImVec2(800.0f, 560.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(ImVec2(centre.x - 400.0f, centre.y - 280.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(560.0f, 360.0f), ImVec2(FLT_MAX, FLT_MAX));
  bool open = true;
  std::optional<std::string> link;
  // ImGui takes the id from "###" onwards, so the visible title can change without losing the
  // stored position. End has to be called even when Begin returns false.
  if (ImGui::Begin("Vantelorix Help###help-window", &open, ImGuiWindowFlags_NoCollapse))
    window(state, palette, link);
  ImGui::End();
  if (!open) state.open = false;
  // Opened after drawing, so list and pane show one article throughout the frame; the linked one
  // appears in the next.
  if (link) open_help(state, *link);
}

void window(HelpState& state, const HelpPalette& palette, std::optional<std::string>& link) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::BeginChild("help-articles", ImVec2(kListWidth, avail.y), false,
                    ImGuiWindowFlags_NoBackground);
  // BeginChild has already taken the padding, so the list's contents are drawn with the normal
  // style again.
  ImGui::PopStyleVar();
  ImGui::PushItemWidth(kListWidth - 10.0f);
  // Has to come before the pane, so that a click or a search shows its article without a frame's
  // delay.
  article_list(state.index, state.query, state.scroll_to_top, palette.secondary);
  ImGui::PopItemWidth();
  ImGui::EndChild();
  ImGui::SameLine(0.0f, 14.0f);
  ImGui::BeginChild("help-article", ImVec2(0.0f, avail.y), false, ImGuiWindowFlags_NoBackground);
  article_pane(state.index, state.scroll_to_top, link, palette);
  ImGui::EndChild();
}

void article_list(std::size_t& index, std::string& query, bool& scroll_to_top,
                  ui::Premul secondary) {
  ImGui::InputTextWithHint("##help-search", "Search help", &query);
  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  // Runs each frame on the query as just edited. After a move the new article matches, so `moved`
  // is false in the next frame and the change is logged once.
  const ListState list = filter_articles(index, query);
  if (list.moved) {
    index = list.index;
    scroll_to_top = true;
    note_shown(index);
  }
  const std::span<const HelpTopic> table = articles();
  const float width = ImGui::GetContentRegionAvail().x - 10.0f;
  for (std::size_t i : list.shown) {
    const std::string title(article_title(table[i]));
    // The table index identifies a row, so it keeps its id while the filter hides others.
    ImGui::PushID(static_cast<int>(i));
    // A click on the current article also counts and takes it back to its top.
    if (ImGui::Selectable(title.c_str(), i == index, 0, ImVec2(width, 26.0f))) {
      index = i;
      scroll_to_top = true;
      note_shown(index);
    }
    ImGui::PopID();
  }
  if (list.shown.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(secondary));
    ImGui::TextUnformatted("No articles match.");
    ImGui::PopStyleColor();
  }
}

void article_pane(std::size_t index, bool& scroll_to_top, std::optional<std::string>& link,
                  const HelpPalette& palette) {
  ImGui::BeginChild("help-scroll", ImVec2(0.0f, 0.0f), false);
  // The flag is cleared as it is read; left set, it would pull the article back to its top every
  // frame. The call has to stand inside the child, as it scrolls the current window.
  if (std::exchange(scroll_to_top, false)) ImGui::SetScrollY(0.0f);
  show(link, index, palette);
  ImGui::EndChild();
}

void show(std::optional<std::string>& link, std::size_t index, const HelpPalette& palette) {
  const std::span<const HelpTopic> table = articles();
  if (index >= table.size()) return;
  const float width = std::min(ImGui::GetContentRegionAvail().x, kContentWidth);
  // The wrap position is measured from the window's left edge, not from the cursor, hence the
  // added cursor position. Lines end after 640 points at most.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
  // Placeholders go first, so that the blocks already contain the shortcut texts as code spans.
  const std::vector<HelpBlock> blocks = parse_blocks(replace_placeholders(table[index].text));
  for (const HelpBlock& b : blocks) {
    // A block kind added to HelpBlock without a branch here would compile and draw nothing.
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, block::Title>) {
            text_at(v.text, {ui::Family::bold, 22.0f}, palette.text);
            ImGui::Dummy(ImVec2(0.0f, 6.0f));
          } else if constexpr (std::is_same_v<T, block::Heading>) {
            ImGui::Dummy(ImVec2(0.0f, 12.0f));
            text_at(v.text, {ui::Family::bold, 15.0f}, palette.text);
          } else if constexpr (std::is_same_v<T, block::Paragraph>) {
            marked_up(v.text, palette);
            ImGui::Dummy(ImVec2(0.0f, 4.0f));
          } else if constexpr (std::is_same_v<T, block::Bullet>) {
            list_row("•", v.text, palette);
          } else if constexpr (std::is_same_v<T, block::Numbered>) {
            list_row(v.number + ".", v.text, palette);
          } else if constexpr (std::is_same_v<T, block::Quote>) {
            ImGui::Dummy(ImVec2(0.0f, 4.0f));
            const ImVec2 start = ImGui::GetCursorScreenPos();
            ImDrawList* painter = ImGui::GetWindowDrawList();
            // The box's height is known only once its text is laid out. The text therefore goes to
            // channel 1 and the box, drawn later, to channel 0, which the merge puts underneath.
            painter->ChannelsSplit(2);
            painter->ChannelsSetCurrent(1);
            ImGui::SetCursorScreenPos(ImVec2(start.x + 12.0f, start.y + 8.0f));
            // The cursor already stands 12 points in, so width − 24 leaves 12 points free on the
            // right as well.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 24.0f);
            ImGui::BeginGroup();
            marked_up(v.text, palette);
            ImGui::EndGroup();
            ImGui::PopTextWrapPos();
            // Reads the rectangle of the group just ended, so no other item may come between.
            const float bottom = ImGui::GetItemRectMax().y + 8.0f;
            painter->ChannelsSetCurrent(0);
            painter->AddRectFilled(start, ImVec2(start.x + width, bottom),
                                   ui::to_imgui(palette.quote_fill), 6.0f);
            painter->AddRect(start, ImVec2(start.x + width, bottom),
                             ui::to_imgui(palette.quote_border), 6.0f, 0, 1.0f);
            painter->ChannelsMerge();
            // The cursor is still inside the box's lower padding; this moves it to the box's
            // bottom edge.
            ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
            ImGui::Dummy(ImVec2(0.0f, 4.0f));
          } else if constexpr (std::is_same_v<T, block::SeeAlso>) {
            ImGui::Dummy(ImVec2(0.0f, 14.0f));
            text_at("See also:", {ui::Family::proportional, 13.0f}, palette.secondary);
            for (std::size_t i = 0; i < v.links.size(); ++i) {
              ImGui::SameLine();
              const float need = ImGui::CalcTextSize(v.links[i].title.c_str()).x;
              // Undoes the SameLine when the title does not fit in what is left of the row.
              if (ImGui::GetContentRegionAvail().x < need) ImGui::NewLine();
              if (link_button(v.links[i], i)) link = v.links[i].id;
            }
          }
        },
        b);
  }
  ImGui::PopStyleVar();
  ImGui::PopTextWrapPos();
}

}  // namespace vantelorix::help
