#pragma once
// The commands that only open a dialog: each stores its dialog's initial state in `App.modal`,
// replacing any dialog that is open.

#include <type_traits>

#include "app/actions/action.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::dialogs {

void open_for(App& app, const action::NewImage& act);
void open_for(App& app, const action::ResizeImage& act);
void open_for(App& app, const action::CanvasSize& act);
void open_for(App& app, const action::RotateDialog& act);
void open_for(App& app, const action::Preferences& act);
void open_for(App& app, const action::BatchConvert& act);
void open_for(App& app, const action::Export& act);
void open_for(App& app, const action::CombineImages& act);
void open_for(App& app, const action::CreateFromTemplate& act);
void open_for(App& app, const action::CreateVideoFromImages& act);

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
