#pragma once
// The one open dialog and the layer that draws it: a centred box over a dimmed backdrop that
// takes every click outside it. Opening a dialog replaces the one open; Escape or a click on
// the backdrop closes it without applying anything. Each dialog's working state is one
// alternative of `Modal`; the bodies live in their own modules beside this one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/dialogs/upload_dialog.hpp"
#include "app/workers/model_download.hpp"
#include "core/document.hpp"
#include "core/export_format.hpp"
#include "core/image.hpp"
#include "core/imageops.hpp"

namespace vantelorix {
struct Action;
struct App;
namespace editor {
struct EditorTab;
}
}  // namespace vantelorix

namespace vantelorix::dialogs {

enum class RedactStyle : std::uint8_t { Pixelate, Blur, Solid };

// One row of the Smart Redact list.
struct RedactFinding {
  std::string label;  // the category's display name
  std::string text;   // the matched text
  vx_core::Rect box;  // image pixels, already padded and clipped to the image
  bool selected = true;
  friend bool operator==(const RedactFinding&, const RedactFinding&) = default;
};

enum class PreferencesTab : std::uint8_t { General, Capture, Editor, Output, Library, Shortcuts };

// The user's word on closing an editor tab with unsaved changes: save it first, close it as it
// is, or keep it (and every other tab still waiting to be asked about).
enum class CloseAnswer : std::uint8_t { save, discard, keep };

namespace modal {
// clang-format off
struct NewImage {
  std::uint32_t width = 800;
  std::uint32_t height = 600;
  vx_core::Color background = vx_core::Color::rgb(255, 255, 255);
};
struct ResizeImage {
  vx_core::imageops::ResampleFilter filter = vx_core::imageops::ResampleFilter::bicubic;
  bool keep_proportions = true;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float scale = 100.0f;  // percent
};
struct CanvasSize {
  std::uint8_t anchor = 4;  // 3 × 3 cells row by row, 4 the centre
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  vx_core::Color fill = vx_core::Color::rgba(0, 0, 0, 0);
};
struct RotateImage { float angle = 15.0f; };  // degrees
struct StepValue {
  std::uint64_t object_id = 0;
  std::string text;
};
struct TextResult {
  std::string title;
  std::string text;
};
struct SmartRedact {
  vx_core::Color color = vx_core::Color::rgb(0, 0, 0);
  RedactStyle style = RedactStyle::Pixelate;
  std::vector<RedactFinding> findings;
  // Draws the covers into the picture and forgets the history, so the covered text survives
  // neither in the saved project nor in the undo list.
  bool burn_in = true;
};
struct CreateFromTemplate {
  std::string template_id = "steps-vertical";
  std::string title = "How to \u2026";
  std::vector<vx_core::RgbaImage> images;
};
enum class CombineDirection : std::uint8_t { Horizontal = 0, Vertical = 1 };
struct CombineImages {
  CombineDirection direction = CombineDirection::Vertical;
  std::uint32_t spacing = 10;
  vx_core::Color background = vx_core::Color::rgb(255, 255, 255);
  std::vector<vx_core::RgbaImage> images;
};
struct CreateVideoFromImages {
  float seconds_per_image = 3.0f;
  std::uint32_t frame_rate = 15;
  std::vector<vx_core::RgbaImage> images;
};
struct BatchConvert {
  vx_core::ExportFormat format = vx_core::ExportFormat::png;
  bool apply_effects = false;
  float scale = 1.0f;
  std::optional<std::filesystem::path> output_folder;  // none: beside each source
  std::vector<std::filesystem::path> files;
};
struct Export {
  std::uint8_t quality = 90;
  vx_core::ExportFormat format = vx_core::ExportFormat::png;
  std::uint8_t page = 0;  // 0 the image's own size, 1 Letter, 2 A4
  float scale = 1.0f;
};
// Closing the program would lose the changes of `count` documents; with `tab`, closing the
// editor tab with that key (named `title`) would lose its changes.
struct UnsavedChanges {
  std::uint64_t count = 0;
  std::optional<std::uint64_t> tab = std::nullopt;
  std::string title = {};
};
struct Preferences { PreferencesTab tab = PreferencesTab::General; };
struct KeyboardShortcuts {};
struct About {};
struct Message {
  std::string title;
  std::string text;
};
struct AllowScreenRecording {};
// clang-format on
}  // namespace modal

using ModalVariant =
    std::variant<modal::NewImage, modal::ResizeImage, modal::CanvasSize, modal::RotateImage,
                 modal::StepValue, modal::TextResult, modal::TextRecognitionSetup,
                 modal::SmartRedact, modal::CreateFromTemplate, modal::CombineImages,
                 modal::CreateVideoFromImages, modal::BatchConvert, modal::Export,
                 modal::UnsavedChanges, modal::Preferences, modal::KeyboardShortcuts, modal::About,
                 modal::Message, modal::AllowScreenRecording, modal::FtpUpload>;

// As `Action`: the variant's moves and destruction are compiled once, in modal.cpp.
struct Modal : ModalVariant {
  using ModalVariant::ModalVariant;
  Modal() = default;
  Modal(Modal&& other) noexcept;
  Modal& operator=(Modal&& other) noexcept;
  ~Modal();
};

struct ButtonRow {
  bool confirm = false;  // the primary button, or Enter pressed this frame
  bool cancel = false;   // "Cancel", or Escape pressed this frame
};
// The row at the foot of a dialog, right to left: the primary button (at least 80 × 26
// points), then "Cancel".
ButtonRow button_row(std::string_view primary);

// Whether a key press of Enter (either Enter key) arrived this frame, whatever the focus.
bool enter_event();
// The dialog's title in the heading style.
void heading(std::string_view title);

// After a dialog changed the image's geometry: no pixel selection, no crop rectangle, and the
// view fits the new size on the next frame.
void reset_after_geometry(editor::EditorTab& tab);

// Takes the dialog out of `app.modal`, draws it in the modal area "vx-modal" (the Preferences
// window as a floating window of its own) and puts it back unless it closed or another dialog
// was opened meanwhile.
void show_layer(App& app, std::vector<Action>& frame_actions);

// The body of a dialog; clears `open` to close it.
void show(App& app, Modal& modal, std::vector<Action>& frame_actions, bool& open);

}  // namespace vantelorix::dialogs
