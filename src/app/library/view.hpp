#pragma once
// The library view: while it is shown it fills the main window's central area with the filter
// list on the left ("lib-sidebar"), the details of the first selected capture on the right
// ("lib-details", only while that capture exists) and the toolbar row and grid between them.
// Without an open library it shows only a message.

#include <vector>

#include "app/actions/action.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::library_view {

inline constexpr float kFiltersWidth = 220.0f;
inline constexpr float kDetailsWidth = 260.0f;
inline constexpr float kPanelMinWidth = 96.0f;

void show(App& app, std::vector<Action>& frame_actions);

// Edit → Select All and Deselect All while the view is shown: every capture the grid lists, in
// its order, or none.
void select_all(App& app);
void deselect_all(App& app);

}  // namespace vantelorix::library_view
