#pragma once
// Every user command of the application as one value. Menus, toolbar, panels, dialogs, the
// shortcut table, the tray, hotkeys and the command line only produce `Action`s; the dispatcher
// carries them out on the UI thread. The alternatives keep a fixed order (their index is the
// command's number), and the large payloads sit behind owning pointers so that queued actions
// stay small.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/document.hpp"
#include "core/style.hpp"
#include "settings/presets.hpp"

namespace vantelorix {

// An alignment or distribution of the selected objects, numbered as the "Align" menu lists them.
enum class AlignKind : std::uint8_t {
  left,
  center,
  right,
  top,
  middle,
  bottom,
  distribute_horizontally,
  distribute_vertically,
};

namespace action {

// clang-format off
struct Capture { std::unique_ptr<settings::CapturePreset> preset; };
struct CapturePresetById { std::string id; };
struct RepeatLastCapture {};
struct WebcamPhoto {};
struct ShowCaptureWindow {};
struct NewImage {};
struct NewFromClipboard {};
struct Open {};
struct OpenFile { std::filesystem::path path; };
struct Save {};
struct SaveAs {};
struct Export {};
struct ExportGuide {};
struct SaveAll {};
struct Close {};
struct CloseAll {};
struct Print {};
struct BatchConvert {};
struct Preferences {};
struct Quit {};
struct Undo {};
struct Redo {};
struct Cut {};
struct Copy {};
struct CopyAll {};
struct Paste {};
struct Duplicate {};
struct Delete {};
struct SelectAll {};
struct DeselectAll {};
struct InvertSelection {};
struct BringToFront {};
struct SendToBack {};
struct BringForward {};
struct SendBackward {};
struct Flatten {};
struct FlattenAll {};
struct AddToQuickStyles { vx_core::Tool tool; std::unique_ptr<vx_core::Object> proto; };
struct AddToFavorites { vx_core::Tool tool; std::unique_ptr<vx_core::Object> proto; };
struct ToggleLock { bool locked = false; };
struct Align { AlignKind kind = AlignKind::left; };
struct Crop {};
struct CropToSelection {};
struct Trim {};
struct ResizeImage {};
struct CanvasSize {};
struct Rotate { bool clockwise = true; };
struct Rotate180 {};
struct RotateDialog {};
struct FlipHorizontal {};
struct FlipVertical {};
struct ExpandCanvas {};
struct FillSelection {};
struct DeletePixels {};
struct BlurSelection {};
struct SmartRedact {};
struct AutoSimplify {};
struct GrabText {};
struct CombineImages {};
struct CreateFromTemplate {};
struct AnimatedGif {};
struct CreateVideoFromImages {};
struct ZoomIn {};
struct ZoomOut {};
struct ActualSize {};
struct ZoomToFit {};
struct ShowLibrary {};
struct ShowEditor {};
struct ToggleProperties {};
struct ToggleEffects {};
struct ToggleSidebar {};
struct Help { std::string article; };  // a help article id such as "getting-started"
struct NextCapture {};
struct PreviousCapture {};
struct SelectTool { vx_core::Tool tool = vx_core::Tool::pointer; };
struct Share { settings::ShareDestination destination; };
struct CopyText { std::string text; };
struct OpenCapture { std::string id; };                // a library item id
struct CloseTabsFor { std::vector<std::string> ids; };  // library item ids
struct SelectObjects { std::string kind_name; };        // `Object::kind_name` of the kind
struct ImportStamp {};
struct AddCapture { std::unique_ptr<vx_core::Document> document; };
// clang-format on

}  // namespace action

using ActionVariant = std::variant<
    action::Capture, action::CapturePresetById, action::RepeatLastCapture, action::WebcamPhoto,
    action::ShowCaptureWindow, action::NewImage, action::NewFromClipboard, action::Open,
    action::OpenFile, action::Save, action::SaveAs, action::Export, action::ExportGuide,
    action::SaveAll, action::Close, action::CloseAll, action::Print, action::BatchConvert,
    action::Preferences, action::Quit, action::Undo, action::Redo, action::Cut, action::Copy,
    action::CopyAll, action::Paste, action::Duplicate, action::Delete, action::SelectAll,
    action::DeselectAll, action::InvertSelection, action::BringToFront, action::SendToBack,
    action::BringForward, action::SendBackward, action::Flatten, action::FlattenAll,
    action::AddToQuickStyles, action::AddToFavorites, action::ToggleLock, action::Align,
    action::Crop, action::CropToSelection, action::Trim, action::ResizeImage, action::CanvasSize,
    action::Rotate, action::Rotate180, action::RotateDialog, action::FlipHorizontal,
    action::FlipVertical, action::ExpandCanvas, action::FillSelection, action::DeletePixels,
    action::BlurSelection, action::SmartRedact, action::AutoSimplify, action::GrabText,
    action::CombineImages, action::CreateFromTemplate, action::AnimatedGif,
    action::CreateVideoFromImages, action::ZoomIn, action::ZoomOut, action::ActualSize,
    action::ZoomToFit, action::ShowLibrary, action::ShowEditor, action::ToggleProperties,
    action::ToggleEffects, action::ToggleSidebar, action::Help, action::NextCapture,
    action::PreviousCapture, action::SelectTool, action::Share, action::CopyText,
    action::OpenCapture, action::CloseTabsFor, action::SelectObjects, action::ImportStamp,
    action::AddCapture>;

// Assigns by destroying `target` and moving `source` in. The variants' own assignment inlines,
// for every alternative of the source, the destruction of every alternative of the target: a
// table of every pair that took the compiler seconds. The same value for types that move without
// throwing.
template <class T>
T& replace_by_move(T& target, T&& source) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  if (&target != &source) {
    std::destroy_at(&target);
    std::construct_at(&target, std::move(source));
  }
  return target;
}

// The variant as a class of its own: its moves and its destruction, each a table over every
// alternative, are compiled once in action.cpp instead of in every file that queues an action.
// `std::visit`, `std::get_if` and the rest take it as the variant it is.
struct Action : ActionVariant {
  using ActionVariant::ActionVariant;
  Action() = default;
  Action(Action&& other) noexcept;
  Action& operator=(Action&& other) noexcept;
  ~Action();
};

inline constexpr std::size_t kActionCount = 82;
static_assert(std::variant_size_v<ActionVariant> == kActionCount);

namespace action {

// The variant's name without payload ("Capture", "SelectTool"), for log lines.
std::string_view name(const Action& a);

// Whether the dispatcher ends in-place text editing of the active image tab before the
// command: the turns and flips, Expand Canvas, Select Tool, Undo, Redo, Copy All, Share and
// Print. Captures end it where they start, Save and Save As where they write the file; every
// other command acts with the text editor left open.
bool ends_text_edit(const Action& a);

}  // namespace action

}  // namespace vantelorix
