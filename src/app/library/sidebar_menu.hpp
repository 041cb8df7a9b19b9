#pragma once
// The context menu of an open-tab card in the sidebar: open and close the tab and, for a tab
// showing a library capture, pin it, show it in the library, reveal its file or move it to the
// trash (which also closes the tab).

#include <optional>
#include <string>
#include <vector>

#include "app/actions/action.hpp"
#include "app/services.hpp"
#include "core/library.hpp"

namespace vantelorix::sidebar {

enum class CardChoice : std::uint8_t {
  none,
  open,
  toggle_pin,
  show_in_library,
  reveal_file,
  trash,
  close
};

// The entries, top to bottom, for a tab with or without a library id.
std::vector<std::string> card_menu_labels(bool has_library_id, bool pinned);

// The entries of the open menu for one frame; the entry clicked.
CardChoice card_menu(bool has_library_id, bool pinned);

// The card list's requests, each a tab index or none.
struct CardRequests {
  std::optional<std::size_t> activate, close;
  std::optional<std::pair<std::size_t, std::size_t>> swap;
};

struct CardMenuTarget {
  std::size_t index;
  bool pinned;
  const std::optional<std::string>& library_id;
  std::optional<vx_core::library::Library>& library;
  std::vector<std::string>& selection;
  std::vector<Action>& actions;
  services::Launcher& launcher;
  CardRequests& requests;
};

void apply_card_choice(CardChoice choice, const CardMenuTarget& t);

}  // namespace vantelorix::sidebar
