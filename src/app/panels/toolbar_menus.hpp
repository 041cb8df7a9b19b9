#pragma once
// The popup menus of the main toolbar: the Capture button's preset menu, the favourites, the
// more-tools menu with its "Customize Toolbar" submenu. They push Actions; the favourites and
// the customise submenu also change the settings in memory (the regular settings save writes
// them).

#include <span>
#include <string>
#include <vector>

#include "app/actions/action.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix::toolbar {

// Models of the menus.
// The tools the more-tools menu lists: every tool but `pointer` that is not on the toolbar, in
// tool order.
std::vector<vx_core::Tool> more_tools(std::span<const vx_core::Tool> toolbar);
// A ticked tool goes to the end of the list; an unticked one leaves it wherever it stands.
void set_on_toolbar(std::vector<vx_core::Tool>& toolbar, vx_core::Tool tool, bool on);
// "Arrow — Favorite 1".
std::string favorite_label(const settings::Favorite& favorite);
// The favourite's style becomes its tool's current style, and the tool is selected.
void apply_favorite(settings::Settings& settings, const settings::Favorite& favorite,
                    std::vector<Action>& actions);

// Menu bodies, drawn inside their open popup.
void preset_menu(const settings::Settings& settings, std::vector<Action>& actions);
void favorites_menu(settings::Settings& settings, std::vector<Action>& actions);
// `toolbar_copy` is the list the toolbar drew this frame; `toolbar` the stored one. Each tool
// not on the toolbar is one overflow row.
void more_menu(std::span<const vx_core::Tool> toolbar_copy, std::vector<vx_core::Tool>& toolbar,
               vx_core::Tool current, std::vector<Action>& actions);
void customize_menu(std::vector<vx_core::Tool>& toolbar);

}  // namespace vantelorix::toolbar
