/*
 * Builds the context menu of a tab card and carries out the entry chosen. The labels and the
 * choices are parallel lists joined by position, and a choice is then applied to the card
 * described by the target. Opening and closing are only noted in the card list's requests, since
 * the tab list is still being walked when the menu runs; library changes are made and saved at
 * once.
 */
#include "app/library/sidebar_menu.hpp"

#include <imgui.h>

#include "app/library/edits.hpp"

namespace vantelorix::sidebar {

std::vector<std::string> card_menu_labels(bool has_library_id, bool pinned) {
  if (!has_library_id) return {"Open", "Close"};
  return {"Open",
          pinned ? "Unpin from Sidebar" : "Pin to Sidebar",
          "Show in Library",
          "Reveal File",
          "Move to Trash",
          "Close"};
}

CardChoice card_menu(bool has_library_id, bool pinned) {
  const std::vector<std::string> labels = card_menu_labels(has_library_id, pinned);
  // Must match the order and length of card_menu_labels(): label 4, "Move to Trash", selects
  // kWith[4], which is trash. An entry added to one list needs its partner here.
  static constexpr CardChoice kWith[] = {
      CardChoice::open,        CardChoice::toggle_pin, CardChoice::show_in_library,
      CardChoice::reveal_file, CardChoice::trash,      CardChoice::close};
  static constexpr CardChoice kWithout[] = {CardChoice::open, CardChoice::close};
  CardChoice chosen = CardChoice::none;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (ImGui::MenuItem(labels[i].c_str())) chosen = has_library_id ? kWith[i] : kWithout[i];
  }
  return chosen;
}

void apply_card_choice(CardChoice choice, const CardMenuTarget& t) {
  switch (choice) {
    case CardChoice::none:
      return;
    case CardChoice::open:
      t.requests.activate = t.index;
      return;
    case CardChoice::close:
      t.requests.close = t.index;
      return;
    case CardChoice::toggle_pin:
      if (t.library && t.library_id) {
        // The new value is the opposite of the state the menu was drawn with, so the result
        // matches the label the user clicked.
        const bool pinned = !t.pinned;
        t.library->update(*t.library_id, [pinned](auto& item) { item.pinned = pinned; });
        library_view::save_if_changed(*t.library);
      }
      return;
    case CardChoice::show_in_library:
      if (t.library_id) {
        // Set before the switch is queued, so the library view finds just this capture selected.
        t.selection = {*t.library_id};
        t.actions.emplace_back(action::ShowLibrary{});
      }
      return;
    case CardChoice::reveal_file:
      if (t.library && t.library_id) {
        if (const auto* item = t.library->find(*t.library_id)) {
          if (const auto path = t.library->item_path(*item)) (void)t.launcher.reveal(*path);
        }
      }
      return;
    case CardChoice::trash:
      if (t.library && t.library_id) {
        library_view::trash_items(*t.library, std::vector<std::string>{*t.library_id});
        library_view::save_if_changed(*t.library);
      }
      // The close is requested even if the library could not be used.
      t.requests.close = t.index;
      return;
  }
}

}  // namespace vantelorix::sidebar
