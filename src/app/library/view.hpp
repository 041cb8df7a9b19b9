#pragma once
// The library view: while it is shown it fills the main window's central area with the filter
// list on the left ("lib-sidebar"), the details of the first selected capture on the right
// ("lib-details", only while that capture exists) and the toolbar row and grid between them.
// Without an open library it shows only a message.

#include <optional>
#include <string>
#include <vector>

#include "app/actions/action.hpp"
#include "app/library/counts.hpp"
#include "app/library/thumbnails.hpp"
#include "app/services.hpp"
#include "app/tabs.hpp"
#include "core/library.hpp"

namespace vantelorix {
struct App;
}

namespace vantelorix::library_view {

// The library and what the view keeps of it from frame to frame.
struct LibraryState {
  std::optional<vx_core::library::Library>& library;  // none: the folder could not be opened
  std::vector<std::string>& selection;                // ids, in selection order
  vx_core::library::LibraryFilter& filter;
  vx_core::library::LibrarySort& sort;
  float& thumb_size;  // the grid's tile width
  ThumbnailCache& thumbnails;
  ViewCache& cache;  // counts and lookups, made once per library revision
};

// The App's, built in app_frame.cpp: this module does not see the App.
LibraryState library_state(App& app);

inline constexpr float kFiltersWidth = 220.0f;
inline constexpr float kDetailsWidth = 260.0f;
inline constexpr float kPanelMinWidth = 96.0f;

void show(const LibraryState& state, std::vector<Tab>& tabs, services::Textures& textures,
          services::Launcher& launcher, std::vector<Action>& frame_actions);

// Edit → Select All and Deselect All while the view is shown: every capture the grid lists, in
// its order, or none.
void select_all(const LibraryState& state);
void deselect_all(const LibraryState& state);

}  // namespace vantelorix::library_view
