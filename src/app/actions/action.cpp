/*
 * Holds the parts of the command value that depend on its list of alternatives: moving and
 * destroying it, its log name, and whether it ends text editing. The name comes from a table
 * indexed by the variant's index, the text-editing answer from a test on the alternative's type. A
 * new alternative therefore needs its name at the same position in the table, while the type test
 * answers false until the type is listed there.
 */
#include "app/actions/action.hpp"

#include <array>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantelorix {

Action::Action(Action&& other) noexcept = default;
// Action's own move is declared noexcept whatever the alternatives do, so the variant itself is
// checked here; an alternative whose move throws would otherwise end the program at run time.
static_assert(std::is_nothrow_move_constructible_v<ActionVariant>);
// The old command is destroyed before the new one is built in its place, and self-assignment
// leaves it untouched.
Action& Action::operator=(Action&& other) noexcept {
  return replace_by_move(*this, std::move(other));
}
Action::~Action() = default;

}  // namespace vantelorix

namespace vantelorix::action {
namespace {

// In the order of the alternatives of `Action`.
constexpr std::array<std::string_view, kActionCount> kNames = {
    "Capture",
    "CapturePresetById",
    "RepeatLastCapture",
    "WebcamPhoto",
    "ShowCaptureWindow",
    "NewImage",
    "NewFromClipboard",
    "Open",
    "OpenFile",
    "Save",
    "SaveAs",
    "Export",
    "ExportGuide",
    "SaveAll",
    "Close",
    "CloseAll",
    "Print",
    "BatchConvert",
    "Preferences",
    "Quit",
    "Undo",
    "Redo",
    "Cut",
    "Copy",
    "CopyAll",
    "Paste",
    "Duplicate",
    "Delete",
    "SelectAll",
    "DeselectAll",
    "InvertSelection",
    "BringToFront",
    "SendToBack",
    "BringForward",
    "SendBackward",
    "Flatten",
    "FlattenAll",
    "AddToQuickStyles",
    "AddToFavorites",
    "ToggleLock",
    "Align",
    "Crop",
    "CropToSelection",
    "Trim",
    "ResizeImage",
    "CanvasSize",
    "Rotate",
    "Rotate180",
    "RotateDialog",
    "FlipHorizontal",
    "FlipVertical",
    "ExpandCanvas",
    "FillSelection",
    "DeletePixels",
    "BlurSelection",
    "SmartRedact",
    "AutoSimplify",
    "GrabText",
    "CombineImages",
    "CreateFromTemplate",
    "AnimatedGif",
    "CreateVideoFromImages",
    "ZoomIn",
    "ZoomOut",
    "ActualSize",
    "ZoomToFit",
    "ShowLibrary",
    "ShowEditor",
    "ToggleProperties",
    "ToggleEffects",
    "ToggleSidebar",
    "Help",
    "NextCapture",
    "PreviousCapture",
    "SelectTool",
    "Share",
    "CopyText",
    "OpenCapture",
    "CloseTabsFor",
    "SelectObjects",
    "ImportStamp",
    "AddCapture",
};

}  // namespace

// A valueless variant has the index variant_npos, which lies far outside the table, so it gets an
// empty name. Otherwise OpenFile, at index 8, reads the ninth entry.
std::string_view name(const Action& a) {
  return a.valueless_by_exception() ? std::string_view() : kNames[a.index()];
}

// Unlike name(), this throws std::bad_variant_access for a valueless action.
bool ends_text_edit(const Action& a) {
  return std::visit(
      [](const auto& act) {
        using T = std::decay_t<decltype(act)>;
        return std::is_same_v<T, Rotate> || std::is_same_v<T, Rotate180> ||
               std::is_same_v<T, FlipHorizontal> || std::is_same_v<T, FlipVertical> ||
               std::is_same_v<T, ExpandCanvas> || std::is_same_v<T, SelectTool> ||
               std::is_same_v<T, Undo> || std::is_same_v<T, Redo> || std::is_same_v<T, CopyAll> ||
               std::is_same_v<T, Share> || std::is_same_v<T, Print>;
      },
      a);
}

}  // namespace vantelorix::action
