/*
 * Draws the capture window's frame and its preset list, and holds the operations on that list.
 * contents runs once per frame and places two Dear ImGui windows side by side, the presets and the
 * options. Selecting a row copies the saved preset into the working one, while new_preset and
 * update_from copy the other way. Rows only note a move or delete in ListRequests, and
 * presets_panel carries it out after its loop, since changing the vector earlier would disturb the
 * references and indexes in use. Each level passes up a flag that tells the host to write the
 * settings.
 */
#include "app/capture/capture_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cfloat>

#include <algorithm>

#include "app/actions/action.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/theme.hpp"
#include "base/uuid.hpp"

namespace vantelorix::capture::capture_window {
namespace {

namespace kind = settings::selection_kind;
using settings::CapturePreset;

void presets_header(CaptureWindowState& state, settings::Settings& settings, bool& save) {
  ImGui::AlignTextToFramePadding();
  ImFont* heading = ui::bold_font(15.0f);
  ImGui::PushFont(heading);
  ImGui::TextUnformatted("Presets");
  ImGui::PopFont();
  ImGui::SameLine();
  // Puts the 22 wide button at the right edge; in a narrow panel the max keeps it after the
  // heading instead of on top of it.
  ImGui::SetCursorPosX(
      std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 22.0f));
  if (icons::icon_button(icons::Icon::Plus, false, 22.0f, "New preset from current settings")
          .clicked) {
    // Runs before the list is drawn, so growing the vector here cannot invalidate a reference held
    // by a row.
    new_preset(state, settings);
    save = true;
  }
}

void preset_menu(CaptureWindowState& state, CapturePreset& preset, std::size_t index,
                 std::size_t count, ListRequests& requests, std::vector<Action>& frame_actions) {
  if (ImGui::MenuItem("Capture"))
    frame_actions.emplace_back(action::Capture{std::make_unique<CapturePreset>(preset)});
  // The row has already passed its rename check in this frame, so the text field appears in the
  // next one.
  if (ImGui::MenuItem("Rename")) state.rename = PresetRename{preset.id, preset.name};
  if (ImGui::MenuItem("Update from current settings")) update_from(preset, state.working);
  // The checks keep both indexes inside the list: row 0 has no "Move up", which would wrap the
  // unsigned index, and row 2 of 3 has no "Move down".
  if (index > 0 && ImGui::MenuItem("Move up")) requests.swap = {index, index - 1};
  if (index + 1 < count && ImGui::MenuItem("Move down")) requests.swap = {index, index + 1};
  if (ImGui::MenuItem("Delete")) requests.remove = index;
}

}  // namespace

CaptureWindowState make_state(const settings::Settings& settings) {
  CaptureWindowState s;
  s.working = CapturePreset::make("Custom", settings::CaptureMode::all_in_one, kind::Region{});
  s.open = settings.show_capture_window_on_start;
  return s;
}

Point window_position(const std::optional<MonitorBounds>& monitor) {
  if (!monitor) return {760, 60};
  // 680 is the window's width of 640 plus a margin of 40. A monitor at 1920 that is 1920 wide
  // gives 3160; one at 0 that is 600 wide would give -80 and is held at 0.
  return {std::max(0, monitor->x + monitor->w - 680), monitor->y + 60};
}

icons::Icon preset_icon(const CapturePreset& preset) {
  if (preset.mode == settings::CaptureMode::video) return icons::Icon::RecordVideo;
  if (std::holds_alternative<kind::ScrollingWindow>(preset.selection) ||
      std::holds_alternative<kind::Panoramic>(preset.selection))
    return icons::Icon::Panorama;
  if (std::holds_alternative<kind::GrabText>(preset.selection)) return icons::Icon::TextLines;
  // Whatever has no icon of its own ends here, for example Fullscreen or Clipboard.
  return icons::Icon::CaptureImage;
}

// Copies everything and then puts the three kept fields back, so a field added to CapturePreset is
// carried over without a change here. The copy is made before anything is moved, so passing the
// same preset twice leaves it unchanged.
void update_from(CapturePreset& into, const CapturePreset& from) {
  CapturePreset copy = from;
  copy.id = std::move(into.id);
  copy.name = std::move(into.name);
  copy.hotkey = std::move(into.hotkey);
  into = std::move(copy);
}

void new_preset(CaptureWindowState& state, settings::Settings& settings) {
  CapturePreset copy = state.working;
  copy.id = vx::uuid_v4_hex();
  // The size is read before the append: with four presets a Region selection gives "Region 5".
  // After deletions a name can repeat, which is harmless to lookups because they go by id.
  copy.name = kind::label(copy.selection) + " " + std::to_string(settings.presets.size() + 1);
  // The working preset may carry the hotkey of the preset it was loaded from; clearing it keeps
  // two presets from claiming the same one.
  copy.hotkey.reset();
  // Has to come before the move below, which may leave the copy's id empty.
  state.selected_preset = copy.id;
  settings.presets.push_back(std::move(copy));
}

bool apply_requests(settings::Settings& settings, const ListRequests& requests) {
  bool save = false;
  if (requests.swap) {
    std::swap(settings.presets.at(requests.swap->first),
              settings.presets.at(requests.swap->second));
    save = true;
  }
  if (requests.remove) {
    // Unlike at() above, erase does not check its index, so it must come from the list as drawn in
    // this frame. The selected id is left alone and simply finds no preset afterwards.
    settings.presets.erase(settings.presets.begin() +
                           static_cast<std::ptrdiff_t>(*requests.remove));
    save = true;
  }
  return save;
}

void preset_row(CaptureWindowState& state, CapturePreset& preset, std::size_t index,
                std::size_t count, bool selected, ListRequests& requests,
                std::vector<Action>& frame_actions) {
  // The rename field and the context menu use the same names in each row; the index keeps their
  // IDs apart.
  ImGui::PushID(static_cast<int>(index));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetFrameHeight();
  ImGui::Dummy(ImVec2(18.0f, line));
  // Centres the 18 high icon in the line: a line of 24 puts it 3 below the top. The Dummy above
  // reserves the room, as drawing into the draw list does not move the cursor.
  const float top = at.y + (line - 18.0f) * 0.5f;
  icons::paint_tool_icon(ImGui::GetWindowDrawList(), ImRect(at.x, top, at.x + 18.0f, top + 18.0f),
                         preset_icon(preset), ui::text_color(ui::dark_mode()));
  ImGui::SameLine();
  if (state.rename && state.rename->preset_id == preset.id) {
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##rename", &state.rename->text);
    // The edited text lives in the state until the field loses focus and only then becomes the
    // name. This path returns early, so it needs its own PopID.
    if (ImGui::IsItemDeactivated()) {
      preset.name = state.rename->text;
      state.rename.reset();
    }
    ImGui::PopID();
    return;
  }
  // The global shortcut as the user wrote it ("Ctrl+Shift+PrtSc"): it is not in the menus'
  // vocabulary, whose display text would keep only its key.
  const std::string hint = preset.hotkey.value_or(std::string());
  // The shortcut keeps its whole width, measured in the small font it is drawn in, and ends
  // where the visible row ends (left of the list's scroll bar); the name takes what is left.
  ImFont* small = ui::font(ui::Family::proportional, 11.5f);
  const float hint_w =
      hint.empty() ? 0.0f : small->CalcTextSizeA(small->FontSize, FLT_MAX, 0.0f, hint.c_str()).x;
  constexpr float kHintGap = 6.0f;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float row_end = std::min(start.x + ImGui::GetContentRegionAvail().x,
                                 ImGui::GetCurrentWindow()->InnerClipRect.Max.x);
  // A row from 40 to 200 with a shortcut 60 wide leaves 160 - 66 = 94 for the name. The lower
  // bound matters because Selectable reads a width of 0 as all the remaining space.
  const float width = std::max(1.0f, row_end - start.x - (hint.empty() ? 0.0f : hint_w + kHintGap));
  // An empty label would leave the item without an ID of its own; the text after ## supplies one
  // and is not shown.
  if (ImGui::Selectable(preset.name.empty() ? "##unnamed" : preset.name.c_str(), selected,
                        ImGuiSelectableFlags_AllowDoubleClick, ImVec2(width, 0.0f))) {
    state.selected_preset = preset.id;
    state.working = preset;
    // Needed besides the copy above, because options_panel writes the state's mode over the
    // working preset's in each frame.
    state.mode = preset.mode;
    // AllowDoubleClick makes the Selectable report the second click too, so the first loads the
    // preset and the second also captures it.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
      frame_actions.emplace_back(action::Capture{std::make_unique<CapturePreset>(preset)});
  }
  // Attaches to the last item, so it must stay between the Selectable and the shortcut text.
  if (ImGui::BeginPopupContextItem("preset-menu")) {
    preset_menu(state, preset, index, count, requests, frame_actions);
    ImGui::EndPopup();
  }
  if (!hint.empty()) {
    ImGui::SameLine(0.0f, kHintGap);
    ImGui::SetCursorScreenPos(
        ImVec2(std::max(ImGui::GetCursorScreenPos().x, row_end - hint_w), start.y));
    ImGui::PushFont(small);
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    ImGui::TextDisabled("%s", hint.c_str());
    ImGui::PopFont();
  }
  ImGui::PopID();
}

bool presets_panel(CaptureWindowState& state, settings::Settings& settings,
                   std::vector<Action>& frame_actions) {
  bool save = false;
  presets_header(state, settings, save);
  ImGui::Separator();
  ListRequests requests;
  ImGui::BeginChild("cw-preset-list", ImVec2(0.0f, 0.0f), false);
  const std::size_t count = settings.presets.size();
  for (std::size_t i = 0; i < count; ++i) {
    CapturePreset& preset = settings.presets[i];
    preset_row(state, preset, i, count, state.selected_preset == preset.id, requests,
               frame_actions);
  }
  ImGui::EndChild();
  // The call stands on the left of the || so that it runs even when save is already true; the
  // panel calls in contents follow the same order for the same reason.
  return apply_requests(settings, requests) || save;
}

bool contents(CaptureWindowState& state, settings::Settings& settings,
              std::vector<Action>& frame_actions, const Devices& devices, bool close_requested) {
  // The flag counts from the next frame; this one is still drawn.
  if (close_requested) state.open = false;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar;
  // The toolkit keeps the panel's width between frames; the height follows the window.
  const float widest = std::max(96.0f, viewport->WorkSize.x - 200.0f);
  ImGui::SetNextWindowPos(viewport->WorkPos);
  // Applies only the first time, so a width the user drags is kept; the constraints below pin the
  // height to the window's.
  ImGui::SetNextWindowSize(ImVec2(210.0f, viewport->WorkSize.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(96.0f, viewport->WorkSize.y),
                                      ImVec2(widest, viewport->WorkSize.y));
  bool save = false;
  if (ImGui::Begin("cw-presets", nullptr, flags)) {
    save = presets_panel(state, settings, frame_actions) || save;
  }
  // Read before End, while the presets window is still current, so the options window starts
  // exactly at its edge even while it is being resized.
  const float left_width = ImGui::GetWindowWidth();
  ImGui::End();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + left_width, viewport->WorkPos.y));
  // At least 1, because a size of 0 asks Dear ImGui to fit that axis to the contents.
  ImGui::SetNextWindowSize(
      ImVec2(std::max(1.0f, viewport->WorkSize.x - left_width), viewport->WorkSize.y));
  if (ImGui::Begin("cw-options", nullptr, flags | ImGuiWindowFlags_NoResize)) {
    save = options_panel(state, settings, frame_actions, devices) || save;
  }
  // End is due even when Begin returned false, unlike with tables and combos.
  ImGui::End();
  return save;
}

}  // namespace vantelorix::capture::capture_window
