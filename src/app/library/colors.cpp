/*
 * Gives palette slots their names by position: the initialisers must keep the order of the fields
 * in `Colors`.
 */
#include "app/library/colors.hpp"

namespace vantelorix::library_view {

Colors colors(const ui::PanelPalette& p) {
  return {p.slots[2], p.slots[4], p.slots[5],  p.slots[6],  p.slots[7],
          p.slots[8], p.slots[9], p.slots[10], p.slots[12], p.overlay};
}

Colors current_colors() {
  return colors(ui::panel_palette(ui::dark_mode()));
}

}  // namespace vantelorix::library_view
