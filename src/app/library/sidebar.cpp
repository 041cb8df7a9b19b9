/*
 * Draws the sidebar anew on every UI frame and turns the user's clicks and drags into changes of
 * the shared state. Drawing starts at show(), which hands the header, body and footer to the panel
 * layout; the body then lists either recent captures or one card per open tab. Navigation such as
 * opening a capture or switching to the library is appended to the actions list, while card
 * operations are collected as requests. Those requests take effect only after the card loop,
 * because they reorder or shorten the tab list that the loop is walking. The state struct holds
 * references, so a write to the active tab or the library flag reaches the application directly.
 */
#include "app/library/sidebar.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/icons.hpp"
#include "app/library/colors.hpp"
#include "app/library/labels.hpp"
#include "app/menus/item.hpp"
#include "app/ui/panels.hpp"
#include "app/ui/widgets.hpp"
#include "app/video/player.hpp"
#include "core/json/datetime.hpp"

namespace vantelorix::sidebar {
namespace {

using library_view::Colors;

constexpr ui::Premul kAccentRed = ui::rgb(0xFF3B30);
constexpr ui::Premul kUnsavedDot = ui::rgb(0x0A84FF);

// Paints straight into the draw list, so the text takes no layout space and the ImGui cursor stays
// put. A caller that needs the space reserved must submit an item itself, as the empty case of
// recent_list() does.
void text_at(ImDrawList* dl, ui::Family family, float size, ImVec2 pos, ui::Premul color,
             std::string_view text) {
  ui::paint_text(dl, pos, ui::layout_text(ImGui::GetCurrentContext(), text, {family, size}, color));
}

// Lays the text out exactly as text_at() does, so the size matches what is painted later; the
// colour is left at its default because only the size is read.
ImVec2 text_size(ui::Family family, float size, std::string_view text) {
  return ui::layout_text(ImGui::GetCurrentContext(), text, {family, size}, {}).size;
}

// Every field is padded to two digits, so hour 9, minute 5, second 3 gives "09:05:03".
std::string clock_text(const vx_core::DateTime& t) {
  const auto c = vx_core::json::civil(t);
  return fmt::format("{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
}

void header(std::size_t tabs, const Colors& c, std::vector<Action>& actions) {
  const float height = ImGui::GetContentRegionAvail().y;
  const std::string text = header_text(tabs);
  const ImVec2 extent = text_size(ui::Family::bold, 11, text);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  text_at(ImGui::GetWindowDrawList(), ui::Family::bold, 11,
          {origin.x, origin.y + std::round((height - extent.y) * 0.5f)}, c.text_secondary, text);
  // The New capture button at the right end, centred vertically.
  const float x = origin.x + ImGui::GetContentRegionAvail().x - 26;
  // The title above was painted without moving the cursor, so the origin and the available width
  // still describe the whole header row here.
  ImGui::SetCursorScreenPos({x, origin.y + std::round((height - 26) * 0.5f)});
  ImGui::InvisibleButton("new-capture", {26, 26});
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.Min, r.Max,
                    ui::to_imgui(ImGui::IsItemHovered() ? c.selected_fill : c.control_fill), 6);
  const ImVec2 m = r.GetCenter();
  icons::paint_tool_icon(dl, ImRect({m.x - 7, m.y - 7}, {m.x + 7, m.y + 7}), icons::Icon::Plus,
                         c.icon);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("New capture");
  // Counts when the button stops being the active item with the pointer still over it, so pressing
  // and then sliding off before the release does nothing.
  if (ImGui::IsItemDeactivated() && ImGui::IsItemHovered())
    actions.emplace_back(action::RepeatLastCapture{});
}

void footer(const SidebarState& state, const Colors& c, std::vector<Action>& actions) {
  const ImVec2 size = ImGui::GetContentRegionAvail();
  // The whole footer is one button. InvisibleButton asserts on a zero size, so both sides are kept
  // at 1 or more even when the panel has no room left.
  const bool clicked =
      ImGui::InvisibleButton("library", {std::max(size.x, 1.0f), std::max(size.y, 1.0f)});
  const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The selected fill takes precedence over the hover fill, so the footer looks the same under the
  // pointer while the library is showing.
  if (state.show_library) {
    dl->AddRectFilled(r.Min, r.Max, ui::to_imgui(c.selected_fill), 6);
  } else if (ImGui::IsItemHovered()) {
    dl->AddRectFilled(r.Min, r.Max, ui::to_imgui(c.hover_fill), 6);
  }
  const float yc = (r.Min.y + r.Max.y) * 0.5f;
  icons::paint_tool_icon(dl, ImRect({r.Min.x + 8, yc - 8}, {r.Min.x + 24, yc + 8}),
                         icons::Icon::Library, state.show_library ? c.text : c.text_secondary);
  const ImVec2 label = text_size(ui::Family::proportional, 12, "Library");
  text_at(dl, ui::Family::proportional, 12, {r.Min.x + 32, std::round(yc - label.y * 0.5f)}, c.text,
          "Library");
  // The library is optional; without one the footer still works and shows a count of 0.
  const std::size_t live = state.library.library
                               ? state.library.cache.counts(*state.library.library).live
                               : std::size_t{0};
  const std::string count = std::to_string(live);
  const ImVec2 extent = text_size(ui::Family::proportional, 11, count);
  text_at(dl, ui::Family::proportional, 11,
          {r.Max.x - 10 - extent.x, std::round(yc - extent.y * 0.5f)}, c.text_secondary, count);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", menu::shortcut_display("Library (Cmd+1)").c_str());
  // Acts as a toggle by queueing an action; the library flag itself is not touched here, so the
  // footer keeps its current look until the action is handled.
  if (clicked) {
    if (state.show_library) {
      actions.emplace_back(action::ShowEditor{});
    } else {
      actions.emplace_back(action::ShowLibrary{});
    }
  }
}

// Requires an open library, since it dereferences the optional unchecked; body() tests for that
// before calling.
void recent_list(const SidebarState& state, const Colors& c, std::vector<Action>& actions) {
  vx_core::library::Library& library = *state.library.library;
  const std::vector<std::string> ids = state.library.cache.recent(library);
  if (ids.empty()) {
    ImGui::Dummy({0, 8});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    text_at(ImGui::GetWindowDrawList(), ui::Family::proportional, 12, at, c.text_tertiary,
            "  No captures yet");
    // The hint was painted outside the layout, so an item of the same size is submitted to make
    // the child window account for it.
    ImGui::Dummy(text_size(ui::Family::proportional, 12, "  No captures yet"));
    return;
  }
  // Read once, so that all rows phrase their dates against the same moment.
  const std::int64_t now = library.now().unix_seconds;
  // With no vertical spacing the 43-unit rows touch, which leaves no dead strip between them where
  // neither row would react to the pointer.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
  for (const std::string& id : ids) {
    const vx_core::library::LibraryItem* item = state.library.cache.find(library, id);
    // The id list and the lookup are separate calls, so an id that no longer resolves is skipped
    // instead of dereferenced.
    if (item == nullptr) continue;
    // All rows use the button name "row"; the capture id on the ID stack is what tells them apart,
    // and it stays with the capture when the list order changes.
    ImGui::PushID(id.c_str());
    const bool clicked =
        ImGui::InvisibleButton("row", {std::max(ImGui::GetContentRegionAvail().x, 1.0f), 43});
    const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool selected = std::find(state.library.selection.begin(), state.library.selection.end(),
                                    id) != state.library.selection.end();
    if (selected) {
      dl->AddRectFilled(r.Min, r.Max, ui::to_imgui(c.selected_fill), 6);
    } else if (ImGui::IsItemHovered()) {
      dl->AddRectFilled(r.Min, r.Max, ui::to_imgui(c.hover_fill), 6);
    }
    const float yc = (r.Min.y + r.Max.y) * 0.5f;
    const ImRect thumb({r.Min.x + 8, yc - 12}, {r.Min.x + 44, yc + 12});
    dl->AddRectFilled(thumb.Min, thumb.Max, ui::to_imgui(c.control_fill), 3);
    // Asked for on every frame. The cache ignores the call once it has an entry for the id, unless
    // that entry was forgotten, so this also picks up a rewritten thumbnail.
    state.library.thumbnails.request(id, library.thumbnail_path(id));
    // Until a texture exists the plain fill drawn above serves as the placeholder.
    if (const library_view::Thumbnail* t = state.library.thumbnails.find(id))
      ui::thumbnail_texture(dl, {t->texture->id(), t->size}, thumb);
    const std::string title = vx_core::library::display_name(*item);
    // The width is what remains right of the thumbnail, less a 10-unit gap and a 6-unit margin. In
    // a row 188 wide the thumbnail ends at 44 and the text starts at 54, leaving 128.
    const ui::TextLayout caption =
        ui::thumbnail_caption(ImGui::GetCurrentContext(), title, {ui::Family::proportional, 12},
                              r.Max.x - (thumb.Max.x + 10) - 6, c.text);
    if (!caption.text.empty()) ui::paint_text(dl, {thumb.Max.x + 10, yc - 15}, caption);
    text_at(dl, ui::Family::proportional, 11, {thumb.Max.x + 10, yc + 1}, c.text_secondary,
            ui::short_date(item->created, now));
    // The title goes through "%s" because a file or window name may contain percent signs, which
    // would otherwise be read as format specifiers.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", title.c_str());
    // The click count is still 2 when the second press is released, so the first release selects
    // the row and the second opens it. The release test keeps a press made by keyboard navigation
    // from reusing an old count; such a press only selects.
    if (clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        ImGui::GetIO().MouseClickedLastCount[ImGuiMouseButton_Left] == 2) {
      actions.emplace_back(action::OpenCapture{id});
    } else if (clicked) {
      // Replaces the whole selection, which is shared with the library view, rather than adding to
      // it.
      state.library.selection = {id};
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

// Reads the library's current item on each call, so a change made through the card menu shows on
// the next frame. A tab without an id, a missing library and an unknown item all count as not
// pinned.
bool is_pinned(const SidebarState& state, const std::optional<std::string>& id) {
  if (!id || !state.library.library) return false;
  const vx_core::library::LibraryItem* item = state.library.library->find(*id);
  return item != nullptr && item->pinned;
}

std::string tab_title(Tab& tab) {
  if (const VideoTab* video = as_video(tab)) return video->title();
  // Relies on a tab that is not a video being an editor; a further kind of tab would need its own
  // branch before this dereference.
  return editor_title(*as_editor(tab));
}

void open_tabs(const SidebarState& state, const Colors& c, std::vector<Action>& actions) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 14});
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float t_height = thumbnail_height(w);
  const float h = card_height(w);
  // Filled during the loop and applied after it, so the tab references and indices used inside
  // stay valid. Each field holds one request, and a later card's request replaces an earlier one.
  CardRequests requests;
  std::vector<std::uint64_t> keys;
  state.cards.poll(state.textures);
  for (std::size_t i = 0; i < state.tabs.size(); ++i) {
    Tab& tab = state.tabs[i];
    // Every card reuses the names "card" and "card-menu", so the index keeps their ImGui ids
    // distinct.
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("card", {w, h});
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin();
    // Here bottom is the lower edge of the thumbnail, not of the card; the rest of the clickable
    // height holds the caption.
    const float x = min.x, y = min.y, right = x + w, bottom = y + t_height;
    // While the library view is showing, no card is marked active, although active_tab keeps its
    // value for the way back.
    const bool active = i == state.active_tab && !state.show_library;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled({x, y}, {right, bottom}, ui::to_imgui(ui::scale(c.control_fill, 0.6f)), 5);

    const library_view::Thumbnail* texture = nullptr;
    if (editor::EditorTab* editor = as_editor(tab)) {
      // Recorded before the checks below, so a tab whose picture is not being renewed right now
      // still counts as open for keep_only() after the loop.
      keys.push_back(editor->key);
      // No new picture is requested while a drag is under way in the editor, when the document can
      // change on every frame; the last one stays until the drag ends.
      if (!editor->drag && state.cards.due(editor->key, editor->document.revision))
        state.cards.request(editor->key, editor->document.revision,
                            library_view::picture_of(editor->document));
      texture = state.cards.find(editor->key);
    } else if (VideoTab* video = as_video(tab)) {
      texture = state.video_poster(*video);
    }
    if (texture != nullptr) {
      ui::thumbnail_texture(dl, {texture->texture->id(), texture->size},
                            ImRect({x + 1, y + 1}, {right - 1, bottom - 1}));
    }
    if (active) {
      dl->AddRect({x - 2, y - 2}, {right + 2, bottom + 2}, ui::to_imgui(kAccentRed), 6, 0, 2);
    } else {
      dl->AddRect({x - 1.5f, y - 1.5f}, {right + 1.5f, bottom + 1.5f},
                  ui::to_imgui(hovered ? c.text_secondary : c.hairline), 6, 0, 1);
    }
    if (const VideoTab* video = as_video(tab)) {
      const ImRect badge({x + 6, bottom - 22}, {x + 48, bottom - 6});
      dl->AddRectFilled(badge.Min, badge.Max, IM_COL32(0, 0, 0, 170), 4);
      const std::string text = remaining_label(*video);
      const ImVec2 extent = text_size(ui::Family::proportional, 10, text);
      text_at(dl, ui::Family::proportional, 10,
              {std::round(badge.GetCenter().x - extent.x * 0.5f),
               std::round(badge.GetCenter().y - extent.y * 0.5f)},
              ui::kWhite, text);
    }
    const std::string title = tab_title(tab);
    const ui::TextLayout caption =
        ui::thumbnail_caption(ImGui::GetCurrentContext(), title, {ui::Family::proportional, 11}, w,
                              active ? c.text : c.text_secondary);
    if (!caption.text.empty()) ui::paint_text(dl, {x, bottom + 5}, caption);
    // The dot needs a path as well as unsaved changes, so a capture that has never been given a
    // file does not show it.
    if (const editor::EditorTab* editor = as_editor(tab);
        editor != nullptr && editor->path && editor->document.has_unsaved_changes()) {
      dl->AddCircleFilled({x + 9, y + 9}, 4, ui::to_imgui(kUnsavedDot));
    }
    const bool pinned = is_pinned(state, library_id(tab));
    if (pinned) {
      dl->AddCircleFilled({x + 13, y + 13}, 9, IM_COL32(0, 0, 0, 140));
      icons::paint_tool_icon(dl, ImRect({x + 7, y + 7}, {x + 19, y + 19}), icons::Icon::Pin,
                             ui::kWhite);
    }
    bool closed = false;
    if (hovered) {
      const ImVec2 centre{right - 11, y + 11};
      const ImVec2 p = ImGui::GetIO().MousePos;
      // The cross is not an ImGui item of its own, since the card's button already covers that
      // area. The pointer is compared with a square reaching 8 units each way from the centre:
      // with the centre at x 165, positions 157 to 173 count.
      const bool in_square = std::abs(p.x - centre.x) <= 8 && std::abs(p.y - centre.y) <= 8;
      dl->AddCircleFilled(centre, 9,
                          in_square ? IM_COL32(90, 90, 90, 255) : IM_COL32(0, 0, 0, 150));
      icons::paint_tool_icon(dl, ImRect({centre.x - 4, centre.y - 4}, {centre.x + 4, centre.y + 4}),
                             icons::Icon::Cancel, ui::kWhite);
      // The click belongs to the whole card, so its position decides between closing and
      // activating. Setting closed skips the rest of the handling, or the same click would
      // activate the tab as well.
      if (in_square && clicked) {
        requests.close = i;
        closed = true;
      }
    }
    if (!closed) {
      if (clicked) requests.activate = i;
      if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // The pointer's distance from the middle of the whole card, caption included; positive
        // means below.
        const float d = ImGui::GetIO().MousePos.y - (y + h * 0.5f);
        if (const auto swap = drag_swap(d, h, i, state.tabs.size())) requests.swap = swap;
      }
      if (hovered) ImGui::SetTooltip("%s", title.c_str());
      if (ImGui::BeginPopupContextItem("card-menu")) {
        const CardChoice choice = card_menu(library_id(tab).has_value(), pinned);
        // The menu target stores a reference to this id, so it is kept in a local that outlives
        // the call.
        const std::optional<std::string> id = library_id(tab);
        apply_card_choice(choice, {i, pinned, id, state.library.library, state.library.selection,
                                   actions, state.launcher, requests});
        ImGui::EndPopup();
      }
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  state.cards.keep_only(keys);
  // Must come after the loop and the last use of a tab reference, because it may swap tabs or
  // close one.
  apply_requests(state, requests);
}

void body(const SidebarState& state, const Colors& c, std::vector<Action>& actions) {
  if (state.tabs.empty()) {
    // With neither a tab nor a library there is nothing to list, so the body stays empty.
    if (!state.library.library) return;
    // Finished decodes are uploaded before the rows look up their textures, so a thumbnail appears
    // in the frame in which it is collected.
    state.library.thumbnails.poll(state.textures);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6, 8});
    // A child window without a border ignores the window padding unless this flag is set. The
    // padding is popped right after the child begins, so tooltips and popups opened inside keep
    // their normal padding.
    ImGui::BeginChild("recent", {0, 0}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    recent_list(state, c, actions);
    ImGui::EndChild();
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {12, 14});
  ImGui::BeginChild("cards", {0, 0}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  open_tabs(state, c, actions);
  ImGui::EndChild();
}

}  // namespace

std::string header_text(std::size_t tabs) {
  return tabs == 0 ? std::string("Recent") : fmt::format("Open \u00B7 {}", tabs);
}

// The first source that exists wins. A window title is used alone, while an application name or a
// capture type gets the time appended, as many captures can share one.
std::string editor_title(const editor::EditorTab& tab) {
  if (tab.path) return tab.path->filename().string();
  const vx_core::CaptureMetadata& meta = tab.document.meta;
  if (meta.app_name) return fmt::format("{} {}", *meta.app_name, clock_text(meta.created));
  if (meta.window_title) return *meta.window_title;
  return fmt::format("{} {}", vx_core::capture_type::display_name(meta.capture_type),
                     clock_text(meta.created));
}

std::string remaining_label(const VideoTab& tab) {
  return library_view::duration_label(static_cast<double>(video::kept_length(tab)));
}

// Rounded so that the thumbnail's lower edge falls a whole number of units below its top. A width
// of 176 gives 104, and card_height() then gives 123.
float thumbnail_height(float width) {
  return std::round(width * 0.5909091f);
}

float card_height(float width) {
  // The caption starts 5 units below the thumbnail, which leaves 14 of these 19 for its line.
  return thumbnail_height(width) + 19;
}

// The threshold is the card height plus half the 14-unit gap between cards. With h 123, a drag of
// 131 on card 0 of 2 yields {0, 1}, while exactly 130 yields nothing. The index tests stop the
// first card from moving up, where the unsigned subtraction would wrap, and the last from moving
// down.
std::optional<std::pair<std::size_t, std::size_t>> drag_swap(float d, float h, std::size_t i,
                                                             std::size_t count) {
  if (d > h + 7 && i + 1 < count) return std::pair{i, i + 1};
  if (d < -(h + 7) && i > 0) return std::pair{i, i - 1};
  return std::nullopt;
}

void apply_requests(const SidebarState& state, const CardRequests& requests) {
  if (requests.activate) {
    // The index can be out of range, for instance when no tab is open, so it is checked before the
    // tab being left has its text edit finished. This has to happen before active_tab changes, or
    // the wrong editor would be finished.
    if (state.active_tab < state.tabs.size()) {
      if (editor::EditorTab* editor = as_editor(state.tabs[state.active_tab]))
        editor->finish_text_edit();
    }
    state.active_tab = *requests.activate;
    state.show_library = false;
  }
  if (requests.swap) {
    const auto [i, j] = *requests.swap;
    if (i < state.tabs.size() && j < state.tabs.size()) {
      std::swap(state.tabs[i], state.tabs[j]);
      // The active index follows its tab, not its position: with tab 2 active, swapping 2 and 3
      // makes 3 the active index. Other active indices are unaffected.
      if (state.active_tab == i) {
        state.active_tab = j;
      } else if (state.active_tab == j) {
        state.active_tab = i;
      }
    }
  }
  // Closing may shorten the list and shift the positions after it, so it follows the two requests
  // that use positions.
  if (requests.close) state.close_tab(*requests.close);
}

float show(const SidebarState& state, std::vector<Action>& actions, ImVec2 pos, ImVec2 size) {
  // Returns before any window is begun, so the caller gets width 0 and no style push is left
  // without its pop.
  if (!state.settings.show_tray) return 0;
  const Colors c = library_view::current_colors();
  ImGui::SetNextWindowPos(pos);
  // The user's width is saved with the window's settings and comes back in the next run.
  ImGui::SetNextWindowSize({kDefaultWidth, size.y}, ImGuiCond_FirstUseEver);
  // Minimum and maximum height are equal, so the user can change only the width, and the height
  // follows the area even when a saved size is restored.
  ImGui::SetNextWindowSizeConstraints({kMinWidth, size.y}, {kMaxWidth, size.y});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(c.background));
  ImGui::Begin("sidebar", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // The window has taken over its style by now; popping here keeps the zero padding, rounding and
  // border from leaking into the children and popups drawn inside.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  // Read back from the window, because the user may have dragged its edge or a saved width may
  // have been restored.
  const float width = ImGui::GetWindowWidth();
  ui::sidebar_panel_layout([&](const ui::PanelPalette&) { header(state.tabs.size(), c, actions); },
                           [&](const ui::PanelPalette&) { body(state, c, actions); },
                           [&](const ui::PanelPalette&) { footer(state, c, actions); });
  ImGui::End();
  return width;
}

}  // namespace vantelorix::sidebar
