/*
 * Draws the three pixel-size dialogs and holds the arithmetic and the memory guard behind them.
 * Each opening copies starting numbers from the settings or the tab, each body edits them frame by
 * frame, and the document stays untouched until confirm. Resize Image and Canvas Size then go
 * through `change_geometry`, which checks memory, pushes an undo step, runs the change and takes
 * the step back on failure; New Image makes the same check itself and queues a new document as an
 * action. A failed confirm leaves the dialog open.
 */
#include "app/dialogs/image_size.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "app/actions/action.hpp"
#include "app/editor/tab.hpp"
#include "app/panels/color_popup.hpp"
#include "app/ui/widgets.hpp"
#include "app/util.hpp"
#include "base/num.hpp"
#include "core/imageops.hpp"
#include "platform/memory.hpp"
#include "settings/settings.hpp"

namespace vantelorix::dialogs {
namespace {

// The image, the picture the editor uploads of it and the operation's working copy.
constexpr std::uint64_t kBytesPerPixel = 4 * 3;

bool drag_size(const char* id, std::uint32_t& value, std::uint32_t max, const char* format) {
  const std::uint32_t lo = 1;
  ImGui::SetNextItemWidth(110.0f);
  const bool changed = ImGui::DragScalar(id, ImGuiDataType_U32, &value, 1.0f, &lo, &max, format,
                                         ImGuiSliderFlags_AlwaysClamp);
  ui::type_on_click();
  // The slider flag limits what the user enters, not a value that arrives out of range, so a 40000
  // px side coming from the image or the scale is cut to a `max` of 30000 here.
  value = std::clamp(value, lo, max);
  return changed;
}

void size_row(std::uint32_t& width, std::uint32_t& height, std::uint32_t max) {
  drag_size("##width", width, max, "%u px");
  ImGui::SameLine();
  ImGui::TextUnformatted("\u00d7");
  ImGui::SameLine();
  drag_size("##height", height, max, "%u px");
}

}  // namespace

// Works in float and raises a side that rounds to 0 back to 1: 1920 × 3 at 10 percent gives 192 ×
// 0.3, hence 192 × 1.
std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t cw, std::uint32_t ch,
                                                    float percent) {
  const auto side = [&](std::uint32_t c) {
    return std::max<std::uint32_t>(
        1, vx::sat_round<std::uint32_t>(static_cast<float>(c) * percent / 100.0f));
  };
  return {side(cw), side(ch)};
}

// For a 4000 × 3000 image, a new width of 2000 gives `proportional(2000, 3000, 4000)` = 1500. A
// zero `from` returns the side unscaled, which avoids a division by zero.
std::uint32_t proportional(std::uint32_t side, std::uint32_t to, std::uint32_t from) {
  if (from == 0) return std::max<std::uint32_t>(1, side);
  return std::max<std::uint32_t>(
      1, vx::sat_round<std::uint32_t>(static_cast<float>(side) * static_cast<float>(to) /
                                      static_cast<float>(from)));
}

vx::Status fits_in_memory(std::uint64_t width, std::uint64_t height,
                          std::optional<std::uint64_t> available) {
  const std::uint64_t pixels = width * height;
  if (pixels > vx_core::kMaxImagePixels)
    return vx::fail(
        fmt::format("a {} \u00d7 {} image is larger than this program can hold", width, height));
  // A 1920 × 1080 image has 2073600 pixels, so 24883200 bytes are asked for; exactly that much
  // free memory still passes.
  const std::uint64_t needed = pixels * kBytesPerPixel;
  if (available && needed > *available)
    return vx::fail(
        fmt::format("a {} \u00d7 {} image needs about {} of memory, and only {} is free", width,
                    height, util::format_size(needed), util::format_size(*available)));
  return {};
}

bool change_geometry(std::vector<std::string>& toasts, editor::EditorTab& tab, const char* label,
                     std::uint64_t width, std::uint64_t height,
                     const std::function<vx::Status()>& change) {
  vx::Status status = fits_in_memory(width, height, vx_platform::memory::available_bytes());
  if (status) {
    // The step is pushed after the memory check, so a size refused there leaves the undo history
    // alone, and before the change, so it stands for the state the change starts from.
    tab.document.push_undo(label);
    try {
      status = change();
    } catch (const std::bad_alloc&) {
      // Running out of memory despite the check becomes an ordinary failure and shares the path
      // below with an error returned by `change`.
      status = vx::fail(fmt::format("not enough memory for a {} \u00d7 {} image", width, height));
    }
    // Stays inside the memory branch: when the check itself failed no step was pushed, and popping
    // one would remove an earlier step.
    if (!status) tab.document.pop_undo();
  }
  if (!status) {
    toasts.push_back(fmt::format("{} failed: {}", label, status.error()));
    return false;
  }
  reset_after_geometry(tab);
  return true;
}

modal::NewImage open_new_image(const settings::Settings& settings) {
  // Stored sizes are brought into range before use: 0 becomes 1 and 25000 becomes 20000.
  return modal::NewImage{std::clamp<std::uint32_t>(settings.new_image_size.first, 1, kNewImageMax),
                         std::clamp<std::uint32_t>(settings.new_image_size.second, 1, kNewImageMax),
                         settings.new_image_color};
}

std::optional<modal::ResizeImage> open_resize_image(const editor::EditorTab* tab) {
  if (tab == nullptr) return std::nullopt;
  modal::ResizeImage dialog;
  dialog.width = tab->document.base.width();
  dialog.height = tab->document.base.height();
  return dialog;
}

std::optional<modal::CanvasSize> open_canvas_size(const editor::EditorTab* tab,
                                                  const settings::Settings& settings) {
  if (tab == nullptr) return std::nullopt;
  modal::CanvasSize dialog;
  dialog.width = tab->document.base.width();
  dialog.height = tab->document.base.height();
  dialog.fill = settings.canvas_color;
  return dialog;
}

void body(settings::Settings& settings, modal::NewImage& dialog, std::vector<Action>& frame_actions,
          std::vector<std::string>& toasts, bool& open) {
  heading("New Image");
  size_row(dialog.width, dialog.height, kNewImageMax);
  for (const SizePreset& preset : kSizePresets) {
    if (&preset != &kSizePresets[0]) ImGui::SameLine();
    if (ImGui::Button(preset.label)) {
      dialog.width = preset.width;
      dialog.height = preset.height;
    }
  }
  panels::labeled_row("Background", dialog.background, settings.my_colors);
  const ButtonRow row = button_row("Create");
  if (row.confirm) {
    // The choice is stored before the memory check, so a size that is then refused is still what
    // the settings hold for the next opening.
    settings.new_image_size = {dialog.width, dialog.height};
    settings.new_image_color = dialog.background;
    vx::Status fits =
        fits_in_memory(dialog.width, dialog.height, vx_platform::memory::available_bytes());
    std::unique_ptr<vx_core::Document> document;
    if (fits) {
      try {
        document = std::make_unique<vx_core::Document>(
            vx_core::Document::new_blank(dialog.width, dialog.height, dialog.background));
      } catch (const std::bad_alloc&) {
        fits = vx::fail(
            fmt::format("not enough memory for a {} \u00d7 {} image", dialog.width, dialog.height));
      }
    }
    if (!fits) {
      toasts.push_back(fmt::format("New Image failed: {}", fits.error()));
      return;
    }
    frame_actions.emplace_back(action::AddCapture{std::move(document)});
  }
  if (row.confirm || row.cancel) open = false;
}

void body(editor::EditorTab* tab, modal::ResizeImage& dialog, std::vector<std::string>& toasts,
          bool& open) {
  heading("Resize Image");
  if (tab == nullptr) {
    open = false;
    return;
  }
  const std::uint32_t cw = tab->document.base.width(), ch = tab->document.base.height();
  const std::string current = fmt::format("Current size: {} \u00d7 {} px", cw, ch);
  ImGui::TextDisabled("%s", current.c_str());

  ImGui::TextUnformatted("Scale");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110.0f);
  const bool scaled = ImGui::DragFloat("##scale", &dialog.scale, 1.0f, 1.0f, 1000.0f, "%.0f %%",
                                       ImGuiSliderFlags_AlwaysClamp);
  ui::type_on_click();
  // Both sides are derived from the image's current size, not from the dialog's fields, so
  // repeated drags do not add up rounding errors. The two fields below cap the result in the same
  // frame.
  if (scaled) {
    dialog.scale = std::clamp(dialog.scale, 1.0f, 1000.0f);
    std::tie(dialog.width, dialog.height) = scaled_size(cw, ch, dialog.scale);
  }
  ImGui::TextUnformatted("Width");
  ImGui::SameLine();
  // The edited side sets the other from the image's real proportion, but the cap comes first: for
  // a 10000 × 20000 image, a width of 20000 asks for a height of 40000 and gets 30000.
  if (drag_size("##width", dialog.width, kResizeMax, "%u") && dialog.keep_proportions)
    dialog.height = std::min(kResizeMax, proportional(dialog.width, ch, cw));
  ImGui::SameLine();
  ImGui::TextUnformatted("Height");
  ImGui::SameLine();
  if (drag_size("##height", dialog.height, kResizeMax, "%u") && dialog.keep_proportions)
    dialog.width = std::min(kResizeMax, proportional(dialog.height, cw, ch));
  ImGui::Checkbox("Keep proportions", &dialog.keep_proportions);

  ImGui::TextUnformatted("Resampling");
  static constexpr const char* kFilters[] = {"Nearest", "Bilinear", "Bicubic", "Lanczos"};
  for (std::uint8_t i = 0; i < 4; ++i) {
    ImGui::SameLine();
    // The position in `kFilters` is cast straight to the enum, so the labels must stay in the
    // order of its values.
    const auto filter = static_cast<vx_core::imageops::ResampleFilter>(i);
    if (ImGui::Selectable(kFilters[i], dialog.filter == filter, 0,
                          ImGui::CalcTextSize(kFilters[i])))
      dialog.filter = filter;
  }

  const ButtonRow row = button_row("Resize");
  if (row.confirm) {
    if (!change_geometry(toasts, *tab, "Resize Image", dialog.width, dialog.height, [&] {
          return vx_core::imageops::resize_image(tab->document, dialog.width, dialog.height,
                                                 dialog.filter);
        }))
      return;
  }
  if (row.confirm || row.cancel) open = false;
}

void body(editor::EditorTab* tab, std::span<const vx_core::Color> my_colors,
          modal::CanvasSize& dialog, std::vector<std::string>& toasts, bool& open) {
  heading("Canvas Size");
  size_row(dialog.width, dialog.height, kResizeMax);
  ImGui::TextUnformatted("Anchor");
  ImGui::PushID("anchor");
  // Cells run from 0 to 8, left to right and top to bottom, with 4 in the centre. The number is
  // later cast straight to `Anchor`, so grid and enum must agree on that order.
  for (std::uint8_t cell = 0; cell < 9; ++cell) {
    if (cell % 3 != 0) ImGui::SameLine();
    // ImGui derives a button's identity from its label, and the unselected cells share one; the
    // cell number keeps them apart.
    ImGui::PushID(cell);
    if (ImGui::Button(cell == dialog.anchor ? "\u25cf" : "\u25cb", ImVec2(28, 28)))
      dialog.anchor = cell;
    ImGui::PopID();
  }
  ImGui::PopID();
  panels::labeled_row("Fill", dialog.fill, my_colors);
  const ButtonRow row = button_row("Apply");
  if (row.confirm) {
    if (tab != nullptr) {
      if (!change_geometry(toasts, *tab, "Canvas Size", dialog.width, dialog.height, [&] {
            return vx_core::imageops::set_canvas_size(tab->document, dialog.width, dialog.height,
                                                      static_cast<vx_core::Anchor>(dialog.anchor),
                                                      dialog.fill);
          }))
        return;
    }
  }
  if (row.confirm || row.cancel) open = false;
}

}  // namespace vantelorix::dialogs
