/*
 * Builds the filter list as data, then draws it. `filter_entries` turns the current filter and the
 * counts into entries, each carrying the complete filter that a click on it puts in place.
 * `filter_list` draws them group by group, directly through `filter_entry` or under a header
 * through `section`, and remembers the first click. The search field edits its text in place, but
 * a clicked entry replaces the filter only after everything is drawn, so the selection marks agree
 * within a frame.
 */
#include "app/library/filter_list.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/icons.hpp"
#include "app/library/labels.hpp"

namespace vantelorix::library_view {
namespace {

using vx_core::library::DateFilter;
using vx_core::library::ItemKind;
using Bucket = DateFilter::Bucket;

// The search text kept, every other field at its default, then `set`.
LibraryFilter chosen(const LibraryFilter& current, const std::function<void(LibraryFilter&)>& set) {
  // Starting from the defaults makes the choices exclude one another: picking "Images" while a tag
  // is chosen drops the tag.
  LibraryFilter next;
  next.search = current.search;
  set(next);
  return next;
}

FilterEntry kind_entry(const LibraryFilter& filter, std::string label, std::size_t count,
                       ItemKind kind) {
  // A kind is not marked while the trash is shown, even if the filter names one.
  return {std::move(label), count, filter.kind == kind && !filter.trash,
          chosen(filter, [kind](LibraryFilter& f) { f.kind = kind; })};
}

FilterEntry date_entry(const LibraryFilter& filter, std::string label, DateFilter date,
                       std::optional<std::size_t> count) {
  return {std::move(label), count, filter.date == date,
          chosen(filter, [date](LibraryFilter& f) { f.date = date; })};
}

// Equal with A to Z taken as a to z.
bool equal_ascii_case(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

// The section's entries under a collapsing header; whether a click replaced the filter.
bool section(const char* title, bool open_at_first, const std::vector<FilterEntry>& entries,
             LibraryFilter& filter) {
  // Applies only while ImGui has no stored state for the header; after that the user's own opening
  // and closing counts.
  ImGui::SetNextItemOpen(open_at_first, ImGuiCond_FirstUseEver);
  if (!ImGui::CollapsingHeader(title)) return false;
  // The entries are numbered from 0 in each section, so the title keeps entry 0 of "Applications"
  // apart from entry 0 of "Tags".
  ImGui::PushID(title);
  bool clicked = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // `filter_entry` stands before `!clicked` because it also draws. The other way round, the
    // entries after a clicked one would vanish for a frame.
    if (filter_entry(entries[i].selected, entries[i].label, entries[i].count) && !clicked) {
      filter = entries[i].target;
      clicked = true;
    }
    ImGui::PopID();
  }
  ImGui::PopID();
  return clicked;
}

// The search field's hint: the font atlas has no magnifier glyph, so the icon is drawn in front
// of the text, both in the dimmed text colour, while the field is empty.
void search_hint() {
  // These are the bounds of the last submitted item, so this must run directly after the search
  // field.
  const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const float size = ImGui::GetFontSize();
  const ImVec2 at{frame.Min.x + pad.x, frame.Min.y + pad.y};
  const ImU32 color = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Cuts the hint off at the field's edges when the field is narrow.
  dl->PushClipRect(frame.Min, frame.Max, true);
  icons::paint_tool_icon(dl, ImRect(at, {at.x + size, at.y + size}), icons::Icon::Magnify,
                         ui::from_imgui(color));
  // The icon is a square of the font size. With a size of 13 and a padding of 4, the text starts
  // 15 points right of the icon's left edge.
  dl->AddText({at.x + size + pad.x * 0.5f, at.y}, color, kSearchHint.data(),
              kSearchHint.data() + kSearchHint.size());
  dl->PopClipRect();
}

void small_weak_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  // The scale belongs to the whole window, so it is put back to 1 below. Callers are expected to
  // be at 1 already.
  ImGui::SetWindowFontScale(0.85f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopStyleColor();
}

}  // namespace

bool shows_all(const LibraryFilter& filter) {
  // Comparing whole filters lets any field other than the search text count as a restriction.
  // Typing a search alone keeps "All Captures" selected.
  LibraryFilter plain;
  plain.search = filter.search;
  return filter == plain;
}

FilterEntries filter_entries(const LibraryFilter& filter, const FilterCounts& counts) {
  FilterEntries out;
  out.fixed.push_back(
      {"All Captures", counts.live, shows_all(filter), chosen(filter, [](auto&) {})});
  out.fixed.push_back(kind_entry(filter, "Images", counts.images, ItemKind::image));
  out.fixed.push_back(kind_entry(filter, "Videos", counts.videos, ItemKind::video));
  out.fixed.push_back(kind_entry(filter, "GIFs", counts.gifs, ItemKind::gif));
  out.fixed.push_back({"Flagged", counts.flagged, filter.flagged_only,
                       chosen(filter, [](LibraryFilter& f) { f.flagged_only = true; })});

  // `FilterCounts` holds no numbers for these ranges, so their entries show none.
  const std::pair<const char*, Bucket> dates[] = {{"Today", Bucket::today},
                                                  {"Yesterday", Bucket::yesterday},
                                                  {"This Week", Bucket::this_week},
                                                  {"This Month", Bucket::this_month},
                                                  {"This Year", Bucket::this_year}};
  for (const auto& [label, bucket] : dates)
    out.dates.push_back(date_entry(filter, label, DateFilter::of(bucket), std::nullopt));

  for (const auto& [ym, count] : counts.months) {
    const DateFilter month = DateFilter::of_month(static_cast<std::int32_t>(ym.year), ym.month);
    out.months.push_back(date_entry(filter, month_label(ym.year, ym.month), month, count));
  }
  for (const auto& [name, count] : counts.apps) {
    // `chosen` runs the function before it returns, so capturing `name` by reference is enough;
    // the target holds its own copy.
    out.apps.push_back({name, count, filter.app == name,
                        chosen(filter, [&name](LibraryFilter& f) { f.app = name; })});
  }
  for (const auto& [host, count] : counts.sites) {
    out.sites.push_back({host, count, filter.site == host,
                         chosen(filter, [&host](LibraryFilter& f) { f.site = host; })});
  }
  for (const auto& [tag, count] : counts.tags) {
    // Letter case is ignored, so a filter on "Work" also marks the entry "work". The first test
    // keeps an unset tag from being read.
    out.tags.push_back({tag, count, filter.tag && equal_ascii_case(*filter.tag, tag),
                        chosen(filter, [&tag](LibraryFilter& f) { f.tag = tag; })});
  }
  for (const vx_core::CaptureType type : counts.capture_types) {
    out.capture_types.push_back(
        {std::string(vx_core::capture_type::display_name(type)), std::nullopt,
         filter.capture_type == type,
         chosen(filter, [type](LibraryFilter& f) { f.capture_type = type; })});
  }
  out.trash = {"Trash", counts.trash, filter.trash,
               chosen(filter, [](LibraryFilter& f) { f.trash = true; })};
  return out;
}

bool filter_entry(bool selected, std::string_view label, std::optional<std::size_t> count) {
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorPos();
  // ImGui hides the part from "##" on but uses it for the id, so even an empty label gets a usable
  // one.
  const std::string id = fmt::format("{}##entry", label);
  const bool clicked = ImGui::Selectable(id.c_str(), selected, ImGuiSelectableFlags_None,
                                         {width, ImGui::GetFrameHeight()});
  if (count) {
    // The count is drawn over the row just submitted. The cursor is saved here and put back
    // afterwards, so the next entry starts below the row and not beside the number.
    const ImVec2 after = ImGui::GetCursorPos();
    const std::string text = std::to_string(*count);
    // Set before measuring, so the width is that of the small text. In a row 200 wide, a count 18
    // wide with a padding of 4 starts at 178.
    ImGui::SetWindowFontScale(0.85f);
    const float text_width = ImGui::CalcTextSize(text.c_str()).x;
    ImGui::SetCursorPos({start.x + width - text_width - ImGui::GetStyle().FramePadding.x,
                         start.y + (ImGui::GetFrameHeight() - ImGui::GetTextLineHeight()) * 0.5f});
    ImGui::TextDisabled("%s", text.c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SetCursorPos(after);
  }
  return clicked;
}

void filter_list(LibraryFilter& filter, const FilterCounts& counts) {
  ImGui::SetNextItemWidth(-1);
  // Comes before the entries are made, so their targets already carry the text typed in this
  // frame.
  ImGui::InputText("##search", &filter.search);
  if (filter.search.empty()) search_hint();
  ImGui::Dummy({0, 6});
  // The entries are made from the filter as it is before any click of this frame.
  const FilterEntries entries = filter_entries(filter, counts);
  // Holds the target of the first click; later ones in the same frame are ignored.
  std::optional<LibraryFilter> next;
  const auto run = [&](const std::vector<FilterEntry>& group, std::string_view id) {
    // The groups number their entries alike, so each needs its own id scope.
    ImGui::PushID(id.data(), id.data() + id.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (filter_entry(group[i].selected, group[i].label, group[i].count) && !next)
        next = group[i].target;
      ImGui::PopID();
    }
    ImGui::PopID();
  };
  run(entries.fixed, "fixed");
  ImGui::Separator();
  small_weak_text("Date");
  run(entries.dates, "dates");
  // A scratch copy for `section` to write to, so that a click leaves `filter` alone while later
  // groups are drawn.
  LibraryFilter clicked = filter;
  const auto sect = [&](const char* title, bool open, const std::vector<FilterEntry>& group) {
    // `section` is called first so that it is drawn even after a click elsewhere.
    if (section(title, open, group, clicked) && !next) next = clicked;
  };
  sect("By Month", false, entries.months);
  ImGui::Separator();
  sect("Applications", true, entries.apps);
  sect("Websites", false, entries.sites);
  sect("Tags", true, entries.tags);
  sect("Capture Type", false, entries.capture_types);
  ImGui::Separator();
  ImGui::PushID("trash");
  if (filter_entry(entries.trash.selected, entries.trash.label, entries.trash.count) && !next)
    next = entries.trash.target;
  ImGui::PopID();
  if (next) filter = std::move(*next);
}

}  // namespace vantelorix::library_view
