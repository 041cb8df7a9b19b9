#pragma once
// The named interface colours the library view and the sidebar draw with, taken from the
// panel palette of the current mode every frame.

#include "app/ui/palette.hpp"

namespace vantelorix::library_view {

struct Colors {
  ui::Premul background, content_fill, text, text_secondary, text_tertiary, icon, hover_fill,
      selected_fill, control_fill, hairline;
};

Colors colors(const ui::PanelPalette& palette);
// Of the light or dark palette, as the context's look is now.
Colors current_colors();

}  // namespace vantelorix::library_view
