#pragma once
// The sidebar: a narrow column at the left edge of the main window. Its header names what it
// lists and holds the New capture button; its body shows one card per open tab, with a live
// thumbnail rendered off the UI thread, or with no tab open the 30 newest captures; its footer
// switches to the library view. Cards are activated by a click, closed with their cross,
// reordered by dragging and have a context menu.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/actions/action.hpp"
#include "app/library/card_thumbnails.hpp"
#include "app/library/sidebar_menu.hpp"
#include "app/library/view.hpp"
#include "app/services.hpp"
#include "app/tabs.hpp"
#include "settings/settings.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::sidebar {

inline constexpr float kDefaultWidth = 200.0f;
inline constexpr float kMinWidth = 160.0f;
inline constexpr float kMaxWidth = 320.0f;

// The application state the sidebar shows and changes.
struct SidebarState {
  const settings::Settings& settings;
  std::vector<Tab>& tabs;
  std::size_t& active_tab;
  bool& show_library;
  library_view::LibraryState library;   // the recent list and the selection it shares
  library_view::CardThumbnails& cards;  // the open tabs' card pictures
  services::Textures& textures;
  services::Launcher& launcher;
  // A video tab's poster; none while it cannot be made.
  std::function<const library_view::Thumbnail*(VideoTab&)> video_poster;
  // Closes the tab at an index, asking first where closing would lose changes.
  std::function<void(std::size_t)> close_tab;
};

// The App's, built in app_frame.cpp: this module does not see the App.
SidebarState sidebar_state(App& app);

// Draws the sidebar at the left end of the area at `pos` of `size` while the setting asks for
// it; the width it took (0 when hidden).
float show(const SidebarState& state, std::vector<Action>& actions, ImVec2 pos, ImVec2 size);

// "Recent" with no tab open, else "Open · N".
std::string header_text(std::size_t tabs);

// An editor tab's title: its file name, else the application and the capture time, else the
// window title, else the capture type and the capture time.
std::string editor_title(const editor::EditorTab& tab);

// What is left of a recording after its cuts, never below 0, as "m:ss.s".
std::string remaining_label(const VideoTab& tab);

// Card sizes for an available width W: the thumbnail 13/22 of W high, the card 19 more.
float thumbnail_height(float width);
float card_height(float width);

// A card dragged `d` points below its centre swaps with its neighbour past H + 7.
std::optional<std::pair<std::size_t, std::size_t>> drag_swap(float d, float card_height,
                                                             std::size_t index, std::size_t count);

// The requests of the card list take effect: activation, then the swap, then the close.
void apply_requests(const SidebarState& state, const CardRequests& requests);

}  // namespace vantelorix::sidebar
