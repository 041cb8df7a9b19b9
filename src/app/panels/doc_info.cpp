/*
 * Shows and edits the facts a document carries about itself, drawn afresh each frame from the
 * document. The section function draws the canvas size, canvas colour, object count, capture
 * facts, address, tags and flag in turn, and the editors write straight into the document. The
 * canvas colour records an undo step and raises the revision by itself, while tag and flag changes
 * are gathered and raise it once at the end. Text typed for a new tag lives in per-context memory
 * between frames, since the functions hold no state.
 */
#include "app/panels/doc_info.hpp"

#include <time.h>

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/editor/tab.hpp"
#include "app/panels/color_popup.hpp"
#include "app/panels/pickers.hpp"
#include "app/ui/temp.hpp"

namespace vantelorix::panels {
namespace {

// Indexed by the numeric value of the capture type, so the order here must follow the enumerators.
constexpr std::string_view kTypeLabels[] = {
    "Region", "Window",       "Fullscreen", "Scrolling",   "Panoramic",
    "Menu",   "Clipboard",    "File",       "New Image",   "Template",
    "Webcam", "Step Capture", "Video",      "Video Frame", "Combined",
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Bytes outside A to Z, including those of UTF-8 letters, pass unchanged, so accented capitals do
// not match their small forms.
char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_folded(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

std::string captured_text(const vx_core::DateTime& created) {
  // Adding the offset first lets the UTC conversion yield local wall time without the machine's
  // time zone: 21:30 UTC with an offset of 7200 seconds reads 23:30.
  const time_t wall = static_cast<time_t>(created.unix_seconds + created.offset_seconds);
  struct tm t {};
  // A time that cannot be converted gives an empty text.
  if (gmtime_r(&wall, &t) == nullptr) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min);
}

std::string_view capture_type_label(vx_core::CaptureType type) {
  const auto i = static_cast<std::size_t>(type);
  // A value beyond the table gives an empty label instead of reading past its end.
  return i < std::size(kTypeLabels) ? kTypeLabels[i] : std::string_view();
}

std::vector<std::pair<std::string, std::string>> capture_facts(const vx_core::CaptureMetadata& m) {
  std::vector<std::pair<std::string, std::string>> rows{
      {"Captured", captured_text(m.created)},
      {"Type", std::string(capture_type_label(m.capture_type))},
  };
  if (m.app_name) rows.emplace_back("App", *m.app_name);
  if (m.window_title) rows.emplace_back("Window", *m.window_title);
  return rows;
}

void capture_facts_grid(const vx_core::CaptureMetadata& meta) {
  for (const auto& [label, value] : capture_facts(meta)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(label.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value.c_str());
  }
}

void url_field(const std::optional<std::string>& url) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("URL");
  ImGui::SameLine();
  // InputText needs a string it may write to, so the field works on a copy that is dropped after
  // the frame.
  std::string text = url.value_or(std::string());
  ImGui::InputText("##url", &text, ImGuiInputTextFlags_ReadOnly);
}

bool add_tag(std::vector<std::string>& tags, std::string& buffer) {
  const auto first = std::find_if_not(buffer.begin(), buffer.end(), is_space);
  // Searching backwards and taking the base gives the position just past the last character kept:
  // "  red pen " yields 2 and 9, hence "red pen".
  const auto last = std::find_if_not(buffer.rbegin(), buffer.rend(), is_space).base();
  // For blank text the first search ends at the end and the second at the beginning, so the range
  // is reversed.
  if (first >= last) return false;
  // Copied before the clear, which invalidates both iterators.
  const std::string tag(first, last);
  buffer.clear();
  if (std::any_of(tags.begin(), tags.end(),
                  [&](const std::string& t) { return same_folded(t, tag); }))
    return false;
  tags.push_back(tag);
  return true;
}

bool tag_editor(std::vector<std::string>& tags) {
  bool changed = false;
  ImGui::TextUnformatted("Tags");
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::string text = tags[i] + " \u00d7";
    // The row wraps: a button that would cross the right edge starts the next line.
    const float width = ImGui::CalcTextSize(text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    if (i > 0 && ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    // The position serves as id, so buttons with equal text stay distinct.
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::SmallButton(text.c_str());
    ImGui::PopID();
    // Keeps the cursor on the row so the next pass can measure whether its button fits; the
    // NewLine after the loop ends the row.
    ImGui::SameLine();
    if (clicked) {
      // The buttons after the removed one wait for the next frame.
      tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
      break;
    }
  }
  ImGui::NewLine();
  auto& values = ui::temp_memory(ImGui::GetCurrentContext()).values;
  // Derived from the enclosing id scope, so two tag editors in different scopes keep separate
  // drafts.
  const ImGuiID key = ImGui::GetID("new-tag");
  std::string buffer;
  if (const auto it = values.find(key); it != values.end()) {
    if (const auto* text = std::get_if<std::string>(&it->second)) buffer = *text;
  }
  ImGui::SetNextItemWidth(80);
  const bool enter = ImGui::InputTextWithHint("##new-tag", "Add tag", &buffer,
                                              ImGuiInputTextFlags_EnterReturnsTrue);
  // Needs both Enter and the end of editing in this field. Leaving the field another way keeps the
  // draft without adding a tag.
  if (enter && ImGui::IsItemDeactivated() && add_tag(tags, buffer)) changed = true;
  // Stored after add_tag has run, so an accepted or duplicate tag leaves the field empty in the
  // next frame.
  values[key] = buffer;
  return changed;
}

bool canvas_color_row(vx_core::Document& doc, std::span<const vx_core::Color> palette) {
  vx_core::Color color = doc.canvas_color;
  if (!color_button(color, "Canvas color", palette)) return false;
  // Recorded while the document still holds the old colour; the button edited a copy.
  doc.push_undo("Canvas Color");
  doc.canvas_color = color;
  ++doc.revision;
  return true;
}

void document_info(editor::EditorTab& tab, std::span<const vx_core::Color> palette) {
  vx_core::Document& doc = tab.document;
  vx_core::CaptureMetadata& meta = doc.meta;
  ImGui::TextUnformatted(
      fmt::format("Canvas: {} × {} px", doc.base.width(), doc.base.height()).c_str());
  // The result can be ignored because this row raises the revision itself; counting it below would
  // raise it twice.
  canvas_color_row(doc, palette);
  ImGui::TextUnformatted(fmt::format("{} objects", doc.objects.size()).c_str());
  ImGui::Separator();
  ImGui::TextUnformatted("Capture info");
  if (ImGui::BeginTable("meta", 2)) {
    capture_facts_grid(meta);
    ImGui::EndTable();
  }
  url_field(meta.url);
  bool changed = tags_row(meta.tags);
  if (ImGui::Checkbox("Flagged", &meta.flagged)) changed = true;
  // Raising the revision lets the autosave keep a library capture's new tags and flag.
  if (changed) ++doc.revision;
}

void fill_choice_row(settings::HoleFill& hole_fill) {
  ImGui::BeginGroup();
  fill_hole_picker(hole_fill);
  ImGui::EndGroup();
}

bool tags_row(std::vector<std::string>& tags) {
  // The group makes the whole editor, with its wrapped lines, count as one item in the caller's
  // layout.
  ImGui::BeginGroup();
  const bool changed = tag_editor(tags);
  ImGui::EndGroup();
  return changed;
}

}  // namespace vantelorix::panels
