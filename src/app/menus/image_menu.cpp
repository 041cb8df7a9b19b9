/*
 * Lists the image commands in groups: size and canvas, rotation and flipping, recognition and
 * clean-up, then making something new from images. Each click queues an action in the caller's
 * list; no pixels are touched here.
 */
#include "app/menus/image_menu.hpp"

#include <imgui.h>

#include "app/menus/item.hpp"

namespace vantelorix::menu {

void image_menu(std::vector<Action>& actions) {
  item("Crop", "Cmd+K", actions, action::Crop{});
  item("Crop to Selection", "", actions, action::CropToSelection{});
  item("Trim", "Cmd+Shift+X", actions, action::Trim{});
  item("Resize Image…", "Cmd+Shift+R", actions, action::ResizeImage{});
  item("Canvas Size…", "", actions, action::CanvasSize{});
  item("Expand Canvas to Fit Objects", "", actions, action::ExpandCanvas{});
  ImGui::Separator();
  // The flag gives the direction: true turns right, false turns left.
  item("Rotate Right", "Cmd+R", actions, action::Rotate{true});
  item("Rotate Left", "", actions, action::Rotate{false});
  // The half turn has its own action type, since the flag of Rotate can only tell right from left.
  item("Rotate 180°", "", actions, action::Rotate180{});
  // Queues a separate dialog action and carries no angle.
  item("Rotate…", "", actions, action::RotateDialog{});
  item("Flip Horizontal", "", actions, action::FlipHorizontal{});
  item("Flip Vertical", "", actions, action::FlipVertical{});
  ImGui::Separator();
  item("Grab Text", "Cmd+Shift+G", actions, action::GrabText{});
  item("Smart Redact…", "", actions, action::SmartRedact{});
  item("Auto Simplify", "", actions, action::AutoSimplify{});
  ImGui::Separator();
  item("Combine Images…", "", actions, action::CombineImages{});
  item("Create from Template…", "", actions, action::CreateFromTemplate{});
  item("Create Video from Images…", "", actions, action::CreateVideoFromImages{});
}

}  // namespace vantelorix::menu
