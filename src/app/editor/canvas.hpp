#pragma once
// The canvas of the active editor tab: the document painted from its tiles over a transparency
// checkerboard, fitted, zoomed about the pointer and panned; pointer input routed to the active
// tool (press, drag step, release); the overlays and the cursor; the in-place text editor; the
// eyedropper while a colour pick is pending; and the context menu on a right click.

#include <chrono>
#include <optional>
#include <vector>

#include "app/editor/overlays.hpp"
#include "app/editor/tab.hpp"
#include "app/editor/tools.hpp"
#include "app/services.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
struct Action;
}  // namespace vantelorix

namespace vantelorix::canvas {

// What the canvas keeps for all tabs.
struct CanvasShared {
  LastClick last_click;
  bool space_pan = false;  // Space was held this frame while no text edit was open
  // A left press on the canvas that an open menu or popup took (the press closed it): the
  // next frame starts the gesture there, so the drag it begins still draws.
  bool press_held_back = false;
  std::optional<tiles::TileTexture> checker;
  // A repaint the canvas asks for (the marching ants move), taken by the frame.
  std::optional<std::chrono::milliseconds> repaint;
  // The edge of the pixel selection drawn last, whichever tab it belongs to.
  OutlineCache outline;
};

inline constexpr std::chrono::milliseconds kAntsRepaint{80};

// The canvas's share of the frame's outside facilities.
struct CanvasContext {
  settings::Settings& settings;
  vx_core::Tool tool;
  CanvasShared& shared;
  services::Textures& textures;
  std::vector<Action>& menu_actions;  // the frame's action list
};

// The canvas in the current window's remaining content region, once per frame.
void show(editor::EditorTab& tab, const CanvasContext& context);

// Paints the checkerboard over the screen rectangle: 8 × 8-point squares, white and
// (222, 222, 222), whatever the zoom. The 2 × 2 texture is made on first use.
void checkerboard(ImDrawList* painter, CanvasShared& shared, tiles::TextureStore& store, ImVec2 min,
                  ImVec2 max);

}  // namespace vantelorix::canvas
