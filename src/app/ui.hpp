#pragma once
// The program's ImGui helpers in one include: fonts and theme, the palette, the widgets with
// looks of their own, the start panel and small bodies, the input queries and the eyedropper.

#include "app/icons.hpp"
#include "app/ui/eyedropper.hpp"
#include "app/ui/input.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/panels.hpp"
#include "app/ui/start_panel.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
