#pragma once
// The commands that only open a dialog: each stores its dialog's initial state in `modal`,
// replacing any dialog that is open.

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/actions/action.hpp"
#include "core/image.hpp"

namespace vantelorix::editor {
struct EditorTab;
}
namespace vantelorix::settings {
struct Settings;
}

namespace vantelorix::dialogs {

struct Modal;

// What the commands read to open their dialogs, and where they put them.
struct Opening {
  const settings::Settings& settings;
  const editor::EditorTab* tab;  // the active image tab; none without one
  // The pictures the multi-image dialogs work on, called only by their commands: it renders.
  std::function<std::vector<vx_core::RgbaImage>()> captures;
  std::optional<Modal>& modal;
  std::vector<std::string>& toasts;  // why a dialog did not open
};

void open_for(const Opening& at, const action::NewImage& act);
void open_for(const Opening& at, const action::ResizeImage& act);
void open_for(const Opening& at, const action::CanvasSize& act);
void open_for(const Opening& at, const action::RotateDialog& act);
void open_for(const Opening& at, const action::Preferences& act);
void open_for(const Opening& at, const action::BatchConvert& act);
void open_for(const Opening& at, const action::Export& act);
void open_for(const Opening& at, const action::CombineImages& act);
void open_for(const Opening& at, const action::CreateFromTemplate& act);
void open_for(const Opening& at, const action::CreateVideoFromImages& act);

// Whether the command's handler is one of the `open_for` above.
template <typename T>
inline constexpr bool kOpensDialog =
    std::is_same_v<T, action::NewImage> || std::is_same_v<T, action::ResizeImage> ||
    std::is_same_v<T, action::CanvasSize> || std::is_same_v<T, action::RotateDialog> ||
    std::is_same_v<T, action::Preferences> || std::is_same_v<T, action::BatchConvert> ||
    std::is_same_v<T, action::Export> || std::is_same_v<T, action::CombineImages> ||
    std::is_same_v<T, action::CreateFromTemplate> ||
    std::is_same_v<T, action::CreateVideoFromImages>;

}  // namespace vantelorix::dialogs
