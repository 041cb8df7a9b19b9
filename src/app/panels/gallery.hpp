#pragma once
// Pickers that choose from a gallery: the stamp section of a stamp's properties (categories,
// a grid of stamp tiles with key caps of their own widths, a custom key, emoji and image
// import), the quick-style tiles of the current tool, and the theme row that recolours the
// built-in quick styles and the colour palette.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/ui/widgets.hpp"
#include "core/document.hpp"
#include "core/style.hpp"

namespace vantelorix {
struct Action;
}  // namespace vantelorix

namespace vantelorix::panels {

// The rendered sample of an object `size` pixels wide and high, when one is at hand.
using SampleSource = std::function<std::optional<ui::Texture>(const vx_core::Object&, ImVec2)>;

// The stamp ids a category's grid offers: "key:" + each key name for "Keys", else the built-in
// stamps of the category in table order.
std::vector<std::string> stamp_ids(std::string_view category);
// The tile width of a stamp id: 40, or for a key cap 40 × min(clamp(0.8 + 0.28 n, 1, 3.2), 1.6)
// truncated, n the characters after "key:".
int stamp_tile_width(std::string_view id);
// The tooltip of a stamp tile: the id without a leading "key:".
std::string_view stamp_tooltip(std::string_view id);

// What the stamp section keeps between frames while it is shown.
struct StampSectionState {
  std::string category;  // empty: the first category
  std::string custom_key;
};

// The stamp section: categories, the grid, the custom key row (for "Keys"), emoji and image
// import. Sets `changed` when it changed `source`.
void stamp_section(vx_core::StampSource& source, bool& changed, StampSectionState& state,
                   std::vector<Action>& actions, const SampleSource& samples);

// What the quick-style row asks of its host.
struct QuickStyleChoice {
  std::optional<vx_core::Object> apply;  // the chosen quick style's prototype
  std::optional<std::size_t> remove;     // the index of a quick style to delete
};

// Whether two prototypes carry the same style: their compact JSON forms are equal.
bool same_style(const vx_core::Object& a, const vx_core::Object& b);

// "Custom N" appended to the tool's list (made when missing), N the list's length after it.
void add_quick_style(std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
                     vx_core::Tool tool, const vx_core::Object& current);

// The tiles of the tool's quick styles and the add tile.
QuickStyleChoice quick_style_row(
    vx_core::Tool tool, const std::vector<vx_core::QuickStyle>& styles,
    const vx_core::Object& current,
    std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
    const SampleSource& samples);

// Choosing theme `index`: the built-in quick styles of the 13 drawing tools in its colours,
// and the palette refilled with its colours, then the default colours, 16 in all.
void choose_theme(std::size_t index, const std::vector<vx_core::Theme>& themes,
                  std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
                  std::vector<vx_core::Color>& my_colors);

// The theme list: one selectable item per theme, named by it, the one at `current`
// highlighted; a click on theme i, the current one too, makes i current and chooses it.
void theme_list(std::size_t& current, const std::vector<vx_core::Theme>& themes,
                std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
                std::vector<vx_core::Color>& my_colors);

// "Theme" and the combo box "theme" whose popup is the theme list; `current` is the index the
// host keeps.
void theme_row(std::size_t& current, const std::vector<vx_core::Theme>& themes,
               std::map<vx_core::Tool, std::vector<vx_core::QuickStyle>>& quick_styles,
               std::vector<vx_core::Color>& my_colors);

}  // namespace vantelorix::panels
