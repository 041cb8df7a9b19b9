/*
 * Draws one frame of the capture grid and turns mouse input into selection changes and queued
 * actions. grid_panel queries the library, lets the toolbar act, then builds the rows in view by
 * calling tile for each capture. A tile changes the selection at once, but leaves double clicks
 * and menu choices in RowState, and grid_panel carries those out once the rows are done. The first
 * click of a double click outlives its frame in the toolkit context's temp memory, as the second
 * one ends in a later frame. The geometry helpers work on their arguments alone, so layout can be
 * computed apart from drawing.
 */
#include "app/library/grid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "app/icons.hpp"
#include "app/library/item_menu.hpp"
#include "app/library/labels.hpp"
#include "app/library/toolbar.hpp"
#include "app/ui/input.hpp"
#include "app/ui/temp.hpp"

namespace vantelorix::library_view {
namespace {

using vx_core::library::ItemKind;

constexpr ui::Premul kSelectionFill = ui::rgb_alpha(0x0A84FF, 77);
constexpr ui::Premul kSelectionOutline = ui::rgb(0x0A84FF);
constexpr ui::Premul kImageFrame{0, 0, 0, 60};
constexpr ui::Premul kBadgeFill{0, 0, 0, 170};
constexpr ui::Premul kFlag = ui::rgb(0xFF3B30);
// Counted in code points, not pixels; a name that is still too wide is cut by the tile's clip
// rectangle.
constexpr std::size_t kNameChars = 32;

// The tile the last single click landed on, and when that click was pressed. A double click
// opens that capture: the first click's selection may bring in the details pane, whose width
// moves the tiles, so the second click can land on another tile or on none.
const ImGuiID kFirstClickId = ui::temp_id("lib-first-click");
const ImGuiID kFirstClickTime = ui::temp_id("lib-first-click-time");

// The press time is stored as the raw bits of the double, and double_click_opens must undo it with
// the same cast.
void remember_first_click(const std::string& id) {
  auto& values = ui::temp_memory(ImGui::GetCurrentContext()).values;
  values[kFirstClickId] = id;
  values[kFirstClickTime] =
      std::bit_cast<std::uint64_t>(ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left]);
}

// True only in the frame the button goes up after the second press in a row. A third quick press
// counts 3, so its release is handled as a single click again.
bool double_click_released() {
  return ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
         ImGui::GetIO().MouseClickedLastCount[ImGuiMouseButton_Left] == 2;
}

bool is_selected(const std::vector<std::string>& selection, const std::string& id) {
  return std::find(selection.begin(), selection.end(), id) != selection.end();
}

// The extent is measured at the size passed in, without wrapping, and the corner is rounded to
// whole pixels so that small text is not blurred.
void centred_text(ImDrawList* dl, float size, ImVec2 centre, ui::Premul color,
                  std::string_view text) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, text.data(),
                                            text.data() + text.size());
  dl->AddText(font, size,
              {std::round(centre.x - extent.x * 0.5f), std::round(centre.y - extent.y * 0.5f)},
              ui::to_imgui(color), text.data(), text.data() + text.size());
}

// What one frame of the grid keeps while it draws its rows.
struct RowState {
  std::span<const LibraryItem* const> items;
  const GridGeometry& geometry;
  float size;
  // Thumbnail requests made so far in this frame; it counts up to kLoadsPerFrame.
  std::size_t& budget;
  std::vector<std::string>& open_requests;
  MenuChoice& menu_choice;
  // The capture that menu_choice applies to; it stays empty while the choice is none.
  std::string& menu_id;
  std::optional<std::string> double_clicked;  // the tile the second click of a double click hit
};

void tile(const GridInputs& in, RowState& row, std::size_t index) {
  const LibraryItem& item = *row.items[index];
  const float s = row.size;
  // The capture's id, not its index, scopes the widget ids, so a pressed button or an open menu
  // stays with its capture when the order or the column count changes.
  ImGui::PushID(item.id.c_str());
  // A click, a keyboard activation included, comes with the release.
  const bool clicked = ImGui::InvisibleButton("tile", {s, row.geometry.tile_height - 8});
  const bool hovered = ImGui::IsItemHovered();
  const TileRects r = tile_rects(ImGui::GetItemRectMin(), s);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Captions are centred without a width limit, so this clip keeps a long name from running into
  // the neighbouring tiles.
  dl->PushClipRect(r.tile.Min, r.tile.Max, true);

  if (is_selected(in.selection, item.id)) {
    dl->AddRectFilled(r.tile.Min, r.tile.Max, ui::to_imgui(kSelectionFill), 8);
    dl->AddRect({r.tile.Min.x + 1, r.tile.Min.y + 1}, {r.tile.Max.x - 1, r.tile.Max.y - 1},
                ui::to_imgui(kSelectionOutline), 8, 0, 2);
  } else if (hovered) {
    dl->AddRectFilled(r.tile.Min, r.tile.Max, ui::to_imgui(in.colors.hover_fill), 8);
  }

  // The check is repeated in each frame the tile is drawn, so a tile that finds the budget spent
  // gets another chance in a later frame.
  if (!in.thumbnails.known(item.id) && row.budget < kLoadsPerFrame) {
    ++row.budget;
    in.thumbnails.request(item.id, in.library.thumbnail_path(item.id));
  }
  if (const Thumbnail* thumb = in.thumbnails.find(item.id)) {
    const ImRect image = fitted_image(r.box, thumb->size);
    // The frame is a filled rectangle one pixel larger on each side; the image drawn over it
    // leaves only the rim in view.
    dl->AddRectFilled({image.Min.x - 1, image.Min.y - 1}, {image.Max.x + 1, image.Max.y + 1},
                      ui::to_imgui(kImageFrame), 2);
    dl->AddImage(thumb->texture->id(), image.Min, image.Max, {0, 0}, {1, 1}, IM_COL32_WHITE);
  } else {
    // Stands in until the cache has a thumbnail; a GIF shares the video icon here and is told
    // apart by its badge.
    dl->AddRectFilled(r.box.Min, r.box.Max, ui::to_imgui(in.colors.background), 4);
    const ImVec2 c = r.box.GetCenter();
    icons::paint_tool_icon(
        dl, ImRect({c.x - 16, c.y - 16}, {c.x + 16, c.y + 16}),
        item.kind == ItemKind::image ? icons::Icon::CaptureImage : icons::Icon::RecordVideo,
        in.colors.text_secondary);
  }
  if (const std::optional<std::string> badge = badge_text(item)) {
    dl->AddRectFilled(r.badge.Min, r.badge.Max, ui::to_imgui(kBadgeFill), 4);
    centred_text(dl, 10, r.badge.GetCenter(), ui::kWhite, *badge);
  }
  if (item.flagged) icons::paint_tool_icon(dl, r.flag, icons::Icon::Flag, kFlag);
  centred_text(dl, 11, r.name_center, in.colors.text,
               first_chars(vx_core::library::display_name(item), kNameChars));
  centred_text(dl, 10, r.size_center, in.colors.text_secondary,
               size_label(item.width, item.height));
  dl->PopClipRect();

  const ImGuiIO& io = ImGui::GetIO();
  // The second click of a double click must not reach click_select: with Ctrl held it would toggle
  // off the capture the first click had just added.
  if (clicked && double_click_released()) {
    row.double_clicked = item.id;
  } else if (clicked) {
    click_select(in.selection, row.items, index, io.KeyCtrl || io.KeySuper, io.KeyShift);
    // A keyboard activation also sets `clicked`, but has no mouse press of its own; remembering it
    // would pair this tile with the time of some earlier press.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) remember_first_click(item.id);
  }
  // The popup belongs to the last submitted item, the invisible button, so no other widget may be
  // added between the two.
  if (ImGui::BeginPopupContextItem("item-menu")) {
    select_for_menu(in.selection, item.id);
    const MenuChoice choice = item_menu(in.filter.trash, item);
    if (choice != MenuChoice::none) {
      row.menu_choice = choice;
      row.menu_id = item.id;
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

}  // namespace

// n tiles need n * size + (n - 1) * gap, so adding one gap to the width makes a plain division
// count them. At size 160, a width of 504 gives 516 / 172 = 3 columns, and 503 gives 2.
GridGeometry grid_geometry(float available_width, float size, std::size_t count, float spacing_y) {
  GridGeometry g;
  const float columns = std::floor((available_width + kTileGap) / (size + kTileGap));
  // A panel narrower than one tile still gets a column, which also keeps the division by columns
  // below from dividing by zero.
  g.columns = columns >= 1 ? static_cast<std::size_t>(columns) : 1;
  // Rounds up: 7 items in 3 columns give 9 / 3 = 3 rows, and no items give 0.
  g.rows = (count + g.columns - 1) / g.columns;
  g.tile_height = 0.75f * size + 46;
  g.pitch = g.tile_height + spacing_y;
  return g;
}

// With a pitch of 170, a view from 400 to 900 and 20 rows, first is floor(2.35) = 2 and end is
// ceil(5.29) + 1 = 7. Rows 2 to 5 touch the view and row 6 is a spare below it.
RowRange visible_rows(float top, float bottom, float pitch, std::size_t rows) {
  // Written as a negation so that a pitch that is not a number is turned away along with zero and
  // negative ones.
  if (rows == 0 || !(pitch > 0)) return {};
  // Converting a negative float to an unsigned integer is undefined, so positions above the list
  // become row 0.
  const auto to_row = [](float v) { return v > 0 ? static_cast<std::size_t>(v) : std::size_t{0}; };
  std::size_t first = to_row(std::floor(top / pitch));
  std::size_t end = to_row(std::ceil(bottom / pitch)) + 1;
  // Past the end the range slides up instead of shrinking: in the example above with 6 rows, [2,
  // 7) becomes [1, 6).
  if (end > rows) {
    const std::size_t over = end - rows;
    end = rows;
    first = first > over ? first - over : 0;
  }
  return {std::min(first, end), end};
}

// For s = 160 the tile is 160 by 158 and the picture box 144 by 108, always 4:3. The 42 pixels
// below the box hold the two caption lines. The height formula is the one in grid_geometry, which
// sizes the click area, so change both together.
TileRects tile_rects(ImVec2 min, float s) {
  const float h = 0.75f * s + 46;
  TileRects r;
  r.tile = ImRect(min, {min.x + s, min.y + h - 8});
  r.box = ImRect({min.x + 8, min.y + 8}, {min.x + 8 + (s - 16), min.y + 8 + (0.75f * s - 12)});
  r.badge = ImRect({r.box.Min.x + 4, r.box.Max.y - 20}, {r.box.Min.x + 4 + 48, r.box.Max.y - 4});
  r.flag = ImRect({r.box.Max.x - 18, r.box.Min.y + 2}, {r.box.Max.x - 4, r.box.Min.y + 16});
  const float centre_x = min.x + s * 0.5f;
  r.name_center = {centre_x, r.tile.Max.y - 26};
  r.size_center = {centre_x, r.tile.Max.y - 11};
  return r;
}

// The tighter side sets the scale: 480 by 270 in a box of 144 by 108 gives min(0.3, 0.4, 1) = 0.3,
// so 144 by 81. The 1 prevents enlarging, and the lower bound on each side prevents a division by
// zero.
ImRect fitted_image(const ImRect& box, ImVec2 texture_size) {
  const float w = texture_size.x, h = texture_size.y;
  const float scale =
      std::min({box.GetWidth() / std::max(w, 1.0f), box.GetHeight() / std::max(h, 1.0f), 1.0f});
  const ImVec2 size{w * scale, h * scale};
  const ImVec2 c = box.GetCenter();
  return ImRect({c.x - size.x * 0.5f, c.y - size.y * 0.5f},
                {c.x + size.x * 0.5f, c.y + size.y * 0.5f});
}

std::optional<std::string> badge_text(const LibraryItem& item) {
  switch (item.kind) {
    case ItemKind::image:
      return std::nullopt;
    case ItemKind::gif:
      return "GIF";
    case ItemKind::video:
      return duration_label(item.duration_secs);
  }
  return std::nullopt;
}

// The order of the selection matters, because its last id is the anchor of the next Shift click.
// Ctrl is tested first and therefore wins when both keys are held. `clicked` must be a valid index
// into items.
void click_select(std::vector<std::string>& selection, std::span<const LibraryItem* const> items,
                  std::size_t clicked, bool ctrl, bool shift) {
  const std::string& id = items[clicked]->id;
  if (ctrl) {
    const auto it = std::find(selection.begin(), selection.end(), id);
    if (it != selection.end()) {
      selection.erase(it);
    } else {
      selection.push_back(id);
    }
    return;
  }
  if (shift && !selection.empty()) {
    // If the anchor is not among the items shown, for example because the filter hides it, the
    // range shrinks to the clicked tile alone.
    std::size_t anchor = clicked;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i]->id == selection.back()) {
        anchor = i;
        break;
      }
    }
    // Adds to the selection without dropping ids outside the range. With the anchor at 2 and a
    // click on 5, items 3, 4 and 5 are appended, and 5 becomes the next anchor.
    for (std::size_t i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i) {
      if (!is_selected(selection, items[i]->id)) selection.push_back(items[i]->id);
    }
    return;
  }
  selection = {id};
}

// Reading consumes the remembered click, so call it at most once per frame and only when the
// result will be used.
std::optional<std::string> double_click_opens() {
  if (!double_click_released()) return std::nullopt;
  auto& values = ui::temp_memory(ImGui::GetCurrentContext()).values;
  const auto id = values.find(kFirstClickId);
  const auto time = values.find(kFirstClickTime);
  std::optional<std::string> first;
  if (id != values.end() && time != values.end()) {
    const auto* text = std::get_if<std::string>(&id->second);
    const auto* bits = std::get_if<std::uint64_t>(&time->second);
    const ImGuiIO& io = ImGui::GetIO();
    // Only the click just before this one: the press of the second click follows its press
    // within the toolkit's double-click time.
    const double since =
        io.MouseClickedTime[ImGuiMouseButton_Left] - (bits ? std::bit_cast<double>(*bits) : 0.0);
    // The limit rejects an old click: a tile clicked at 10.0 s does not open when a double click
    // on free space is pressed at 12.0 s and 12.2 s, since 2.2 s exceeds the double-click time.
    if (text != nullptr && bits != nullptr && since > 0 && since <= io.MouseDoubleClickTime)
      first = *text;
  }
  // Erased even when the click was too old, so that it cannot be matched by a later double click.
  values.erase(kFirstClickId);
  values.erase(kFirstClickTime);
  return first;
}

std::vector<std::string> all_ids(std::span<const LibraryItem* const> items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const LibraryItem* item : items) ids.push_back(item->id);
  return ids;
}

void empty_hint() {
  const char* text = "No captures here yet. Press Capture to take one.";
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 extent = ImGui::CalcTextSize(text);
  const ImVec2 at = ImGui::GetCursorPos();
  // The lower bound keeps the start of the text in view when the panel is smaller than the text.
  ImGui::SetCursorPos({at.x + std::max((avail.x - extent.x) * 0.5f, 0.0f),
                       at.y + std::max((avail.y - extent.y) * 0.5f, 0.0f)});
  ImGui::TextDisabled("%s", text);
}

void grid_panel(const GridInputs& in) {
  // Read before the toolbar runs, so that a change made there shows as a different revision; the
  // first query's item pointers must not be drawn after that.
  const std::uint64_t revision = in.library.revision();
  const std::vector<const LibraryItem*>* items = &in.library.query(in.filter, in.sort);
  ImGui::BeginGroup();
  toolbar({*items, in.filter.trash, in.sort, in.thumb_size, in.selection, in.library, in.launcher,
           in.actions});
  ImGui::EndGroup();
  ImGui::Separator();
  // A bulk action changed the items: the grid shows them as they are now.
  if (in.library.revision() != revision) items = &in.library.query(in.filter, in.sort);
  if (items->empty()) {
    empty_hint();
    return;
  }
  const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
  const float size = in.thumb_size;
  const GridGeometry geometry =
      grid_geometry(ImGui::GetContentRegionAvail().x, size, items->size(), spacing_y);
  std::size_t budget = 0;
  std::vector<std::string> open_requests;
  MenuChoice menu_choice = MenuChoice::none;
  std::string menu_id;
  RowState row{*items, geometry, size, budget, open_requests, menu_choice, menu_id, {}};

  ImGui::BeginChild("lib-grid", {0, 0}, false);
  const float top = ImGui::GetScrollY();
  const float bottom = top + ImGui::GetWindowHeight();
  const RowRange range = visible_rows(top, bottom, geometry.pitch, geometry.rows);
  // The last row has no spacing below it: 3 rows at a pitch of 170 with a spacing of 4 make 506.
  // There is at least one row here, as an empty list has already returned.
  const float content_height = static_cast<float>(geometry.rows) * geometry.pitch - spacing_y;
  const float x0 = ImGui::GetCursorPosX();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {kTileGap, spacing_y});
  for (std::size_t r = range.first; r < range.end; ++r) {
    // Each row is placed from its own number, so the rows skipped above the view need no widgets
    // to hold their space.
    ImGui::SetCursorPos({x0, static_cast<float>(r) * geometry.pitch});
    for (std::size_t k = 0; k < geometry.columns; ++k) {
      const std::size_t index = r * geometry.columns + k;
      // Ends a last row that is not full: with 7 items in 3 columns, row 2 draws index 6 and stops
      // at 7.
      if (index >= items->size()) break;
      if (k > 0) ImGui::SameLine(0, kTileGap);
      tile(in, row, index);
    }
  }
  ImGui::PopStyleVar();
  // An empty item at the very end gives the child its full scroll height, although only the rows
  // in view were submitted.
  ImGui::SetCursorPos({x0, content_height});
  ImGui::Dummy({0, 0});
  // A double click opens the capture its first click selected, wherever the second one landed
  // in the grid: on a tile that moved there, or on the free space beside the tiles.
  const bool on_tile = row.double_clicked.has_value();
  // Must run before EndChild, since the hover test is about the current window.
  if (on_tile || (ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered())) {
    // The remembered first click takes precedence; the tile under the second click is used only
    // when there is none.
    if (std::optional<std::string> first = double_click_opens()) {
      open_requests.push_back(std::move(*first));
    } else if (on_tile) {
      open_requests.push_back(std::move(*row.double_clicked));
    }
  }
  ImGui::EndChild();

  if (menu_choice != MenuChoice::none) {
    const std::vector<std::string> closing = apply_menu_choice(
        menu_choice, menu_id, {in.library, in.selection, open_requests, in.tabs, in.launcher});
    if (!closing.empty()) in.actions.emplace_back(action::CloseTabsFor{closing});
  }
  // Comes after apply_menu_choice, which can add to open_requests itself.
  for (std::string& id : open_requests) in.actions.emplace_back(action::OpenCapture{std::move(id)});
  if (ui::escape_pressed(ImGui::GetCurrentContext())) in.selection.clear();
}

}  // namespace vantelorix::library_view
