/*
 * Builds the help entries from the article list on each call; articles go through the action
 * queue, while dialogs are set directly in modal.
 */
#include "app/menus/help_menu.hpp"

#include <imgui.h>

#include <string>

#include "app/help/articles.hpp"
#include "app/menus/item.hpp"

namespace vantelorix::menu {

void help_menu(std::vector<Action>& actions, std::optional<dialogs::Modal>& modal) {
  bool first = true;
  for (const help::HelpTopic& topic : help::articles()) {
    // Only the first article shows F1, so the order of articles() decides which one.
    item(help::article_title(topic), first ? "F1" : "", actions,
         action::Help{std::string(topic.id)});
    first = false;
  }
  ImGui::Separator();
  if (entry("Keyboard Shortcuts", "")) modal = dialogs::modal::KeyboardShortcuts{};
  if (entry("About Vantelorix", "")) modal = dialogs::modal::About{};
}

}  // namespace vantelorix::menu
