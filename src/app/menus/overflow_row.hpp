#pragma once
// One row of the toolbar's overflow menu: a tool the toolbar does not show, with its icon and
// name, the current tool shown selected.

#include <vector>

#include "app/actions/action.hpp"
#include "core/style.hpp"

namespace vantelorix::toolbar {

// Draws into the caller's left-to-right row; a click queues selecting the tool and closes the
// whole menu.
void overflow_tool_row(vx_core::Tool tool, vx_core::Tool current, std::vector<Action>& actions);

}  // namespace vantelorix::toolbar
