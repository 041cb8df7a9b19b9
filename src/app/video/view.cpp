/*
 * Lays out the video tab and passes user input on to the player, the timeline and the save code.
 * In each frame `show` moves the playhead first, then updates the picture for that position, draws
 * it, and puts the timeline and a row of controls below. The buttons mostly change the tab or its
 * flags, and `gif_window` and `save_request` at the end of `show` act on those flags in the same
 * frame. Captured frames leave as `AddCapture` actions. Key presses come in separately through
 * `apply_keys`.
 */
#include "app/video/view.hpp"

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/icons.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/theme.hpp"
#include "app/video/player.hpp"
#include "app/video/timeline.hpp"

namespace vantelorix::video {
namespace {

void dimmed(const std::string& text) {
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  ImGui::TextDisabled("%s", text.c_str());
}

// Fits the recording into the area, centred and never enlarged. A 3840 × 2160 video in 1200 × 800
// gets the smaller ratio, 0.3125, and is drawn 1200 × 675 with 62.5 left free above and below.
void picture(VideoTab& tab, const ImRect& area) {
  if (!tab.frame_texture || !tab.reader) return;
  const float w = float(tab.reader->width());
  const float h = float(tab.reader->height());
  const float scale = std::fmin(
      std::fmin(area.GetWidth() / std::fmax(w, 1.0f), area.GetHeight() / std::fmax(h, 1.0f)), 1.0f);
  // In a tiny window the margins can leave an area with no or negative width or height. Nothing is
  // drawn then, as an invisible button must not have a size of 0.
  if (!(scale > 0.0f)) return;
  const ImVec2 size(w * scale, h * scale);
  const ImVec2 min(area.Min.x + (area.GetWidth() - size.x) * 0.5f,
                   area.Min.y + (area.GetHeight() - size.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddImage(tab.frame_texture->id(), min,
                                       ImVec2(min.x + size.x, min.y + size.y));
  ImGui::SetCursorScreenPos(min);
  // Lies exactly over the picture, so a click on the margin beside it does not toggle playback.
  if (ImGui::InvisibleButton("video-click", size)) toggle(tab);
}

}  // namespace

// Space counts before the arrows. Since a step pauses, pressing both in one frame ends paused,
// whichever way the toggle went. Several arrow presses in one frame each move one frame.
void apply_keys(VideoTab& tab, bool space, std::size_t left, std::size_t right) {
  if (space) toggle(tab);
  for (std::size_t i = 0; i < left; ++i) step(tab, -1);
  for (std::size_t i = 0; i < right; ++i) step(tab, 1);
}

void save_controls(settings::Settings& settings, bool hevc_available, VideoTab& tab,
                   std::vector<Action>& frame_actions, float row_top) {
  // Laid out from the right edge leftwards: each control is measured, then placed.
  const ImGuiStyle& style = ImGui::GetStyle();
  float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  // `right` is the free right edge of the row. With `right` at 1000, a control 120 wide starts at
  // 880, and a spacing of 8 leaves 872 for the next. The order of the code is therefore the order
  // on screen from right to left, and the width passed in must match the control drawn next.
  const auto place = [&](float width, float height) {
    right -= width;
    ImGui::SameLine();
    ImGui::SetCursorPosX(right);
    ImGui::SetCursorPosY(row_top + std::fmax(0.0f, (30.0f - height) * 0.5f));
    right -= style.ItemSpacing.x;
  };
  const auto button_width = [&](const char* label) {
    // Matches the width ImGui gives a button: the label without any "##" part, plus the padding on
    // both sides.
    return ImGui::CalcTextSize(label, nullptr, true).x + style.FramePadding.x * 2.0f;
  };

  const char* save_label =
      hevc_available && settings.video_hevc ? "Save as MP4 (H.265)…" : "Save as MP4…";
  place(button_width(save_label), ImGui::GetFrameHeight());
  // Only sets a flag; the file dialog opens later in the frame, from `save_request`, after the
  // layout is finished.
  if (ImGui::Button(save_label)) tab.save_requested = true;

  if (hevc_available) {
    place(70.0f, ImGui::GetFrameHeight());
    // Remembered so that the settings are written when the codec really changes, not in each frame
    // or when the current choice is picked again.
    const bool before = settings.video_hevc;
    ImGui::SetNextItemWidth(70.0f);
    if (ImGui::BeginCombo("##video-codec", settings.video_hevc ? "H.265" : "H.264")) {
      for (const CodecChoice& choice : codec_choices()) {
        if (ImGui::Selectable(choice.label.data(), settings.video_hevc == choice.hevc))
          settings.video_hevc = choice.hevc;
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Video format used when saving");
    if (settings.video_hevc != before) settings::save(settings);
  }

  place(30.0f, 30.0f);
  if (icons::icon_button(icons::Icon::Gif, tab.gif_open, 30.0f, "Create animated GIF").clicked)
    tab.gif_open = !tab.gif_open;

  place(button_width("Save Frame"), ImGui::GetFrameHeight());
  if (ImGui::Button("Save Frame")) {
    // Empty when the shown picture is not yet the playhead's. The request then stays with the tab,
    // and the frame arrives through `update_picture` in a later call of `show`.
    if (std::optional<vx_core::Document> document = save_frame(tab))
      frame_actions.emplace_back(
          action::AddCapture{std::make_unique<vx_core::Document>(std::move(*document))});
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open the current frame as an image capture");

  if (!tab.cuts.empty()) {
    place(button_width("Restore cuts"), ImGui::GetFrameHeight());
    if (ImGui::Button("Restore cuts")) restore_cuts(tab);
  }
}

void controls(VideoTab& tab, settings::Settings& settings, bool hevc_available,
              std::vector<Action>& frame_actions) {
  const float row_top = ImGui::GetCursorPosY();
  // Continues the row and centres an item of the given height in its 30-point height: an item 20
  // tall is moved down by 5.
  const auto centred = [&](float height) {
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top + std::fmax(0.0f, (30.0f - height) * 0.5f));
  };
  if (icons::icon_button(playing(tab) ? icons::Icon::Pause : icons::Icon::Play, false, 30.0f,
                         "Play/Pause (Space)")
          .clicked)
    toggle(tab);
  centred(ImGui::GetTextLineHeight());
  // Monospaced digits keep the text the same width as the time runs, so the controls after it do
  // not jitter.
  ImGui::PushFont(ui::font(ui::Family::monospace, 13.5f));
  const std::string times =
      fmt::format("{} / {}", time_text(std::fmax(tab.playhead, 0.0f)), time_text(duration(tab)));
  ImGui::TextUnformatted(times.c_str());
  ImGui::PopFont();
  if (!tab.cuts.empty()) {
    centred(ImGui::GetTextLineHeight());
    dimmed(fmt::format("({} after cuts)", time_text(kept_length(tab))));
  }
  centred(ImGui::GetTextLineHeight());
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  if (tab.selection) {
    centred(ImGui::GetTextLineHeight());
    // The ends may still be in reverse order during a drag to the left, hence the absolute value.
    dimmed(
        fmt::format("Selection {:.2f}s", std::fabs(tab.selection->second - tab.selection->first)));
    centred(28.0f);
    // `cut_selection` drops the selection while this branch is still running, so nothing after it
    // may read the selection's ends.
    if (icons::icon_button(icons::Icon::Scissors, false, 28.0f, "Cut selection").clicked)
      cut_selection(tab);
    centred(ImGui::GetFrameHeight());
    if (ImGui::Button("Clear selection")) tab.selection.reset();
  } else {
    centred(ImGui::GetTextLineHeight());
    dimmed("Drag on the timeline to select a section to cut");
  }
  save_controls(settings, hevc_available, tab, frame_actions, row_top);
}

void show(const ViewContext& ctx, VideoTab& tab, std::vector<Action>& frame_actions) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImRect area(origin, ImVec2(origin.x + avail.x, origin.y + avail.y));
  // A recording that did not open shows its error, centred, in place of the whole view; playback,
  // controls and exports are skipped.
  if (tab.open_error) {
    const std::string text = fmt::format("Cannot play this video: {}", *tab.open_error);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    ImGui::SetCursorScreenPos(ImVec2(area.Min.x + std::fmax(0.0f, (avail.x - size.x) * 0.5f),
                                     area.Min.y + std::fmax(0.0f, (avail.y - size.y) * 0.5f)));
    ImGui::TextUnformatted(text.c_str());
    return;
  }
  // Comes before the picture update, so that the picture is asked for at the new position. While
  // playing, a delay of 0 requests the next frame at once.
  if (advance(tab, ctx.now)) ctx.repaint = std::chrono::milliseconds(0);

  services::Textures& textures = ctx.textures;
  const auto upload = [&](const vx_core::RgbaImage& image) -> std::unique_ptr<services::Texture> {
    vx::Result<std::unique_ptr<services::Texture>> made = textures.upload(image);
    // A failed upload becomes a null texture, and the error goes no further.
    return made ? std::move(*made) : nullptr;
  };
  PictureUpdate update = update_picture(tab, ctx.save.wake, upload);
  if (update.saved_frame)
    frame_actions.emplace_back(
        action::AddCapture{std::make_unique<vx_core::Document>(std::move(*update.saved_frame))});

  // Leaves 20 points at the sides and top and 110 at the bottom. The controls start 100 above the
  // bottom edge, which makes a gap of 10 under the picture.
  picture(tab, ImRect(ImVec2(area.Min.x + 20.0f, area.Min.y + 20.0f),
                      ImVec2(area.Max.x - 20.0f, area.Max.y - 110.0f)));
  // What follows needs the reader, the filmstrip for its frame count. Until there is one, no
  // controls appear.
  if (!tab.reader) return;

  // Built once per tab and kept, so the thumbnails are not made again in each frame.
  if (!tab.filmstrip) {
    tab.filmstrip =
        std::make_unique<Filmstrip>(tab.path, tab.reader->frame_count(), ctx.save.wake, upload);
  }
  const ImVec2 controls_min(area.Min.x + 20.0f, area.Max.y - 100.0f);
  const ImVec2 controls_size(std::fmax(avail.x - 40.0f, 1.0f), 90.0f);
  ImGui::SetCursorScreenPos(controls_min);
  ImGui::BeginChild("video-controls", controls_size, false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  timeline(tab, ui::dark_mode());
  // ImGui adds its item spacing after the timeline and again after this dummy. Taking both off
  // leaves a gap of 6 in total: with a spacing of 2 the dummy is 2 tall, and 2 + 2 + 2 is 6.
  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y * 2.0f));
  const bool hevc = hevc_known_available();
  controls(tab, ctx.settings, hevc, frame_actions);
  ImGui::EndChild();

  // Both run after the controls, whose buttons set the flags they read, and outside the child
  // window, which has to be closed first.
  gif_window(ctx.save, tab);
  save_request(ctx.save, tab);
}

}  // namespace vantelorix::video
