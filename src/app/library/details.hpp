#pragma once
// The details pane: the first selected capture's preview, a table of its facts, its tags, its
// flag and its name. Tag and flag edits go to every selected capture and are saved at once; a
// rename changes the shown capture only and leaves the index to the next save.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/library/counts.hpp"
#include "app/library/thumbnails.hpp"
#include "app/services.hpp"
#include "app/tabs.hpp"
#include "core/library.hpp"

namespace vantelorix::library_view {

// The rows of the facts table, key and value, for an item whose file has `file_size` bytes (none:
// unknown). The URL row's value is the address, shown as a link.
std::vector<std::pair<std::string, std::string>> meta_rows(const LibraryItem& item,
                                                           std::optional<std::uintmax_t> file_size);

struct DetailsInputs {
  const LibraryItem& item;  // a copy of the first selected capture, made this frame
  const std::vector<std::string>& selection;
  const ThumbnailCache& thumbnails;
  vx_core::library::Library& library;
  std::vector<Tab>& tabs;
  ViewCache& cache;
  services::Launcher& launcher;
};

void details_pane(const DetailsInputs& in);

// A changed name of the shown capture: stored (empty: removed), and the video tabs showing it
// take the new display name as their title.
void rename(vx_core::library::Library& library, std::vector<Tab>& tabs, const std::string& id,
            const std::string& text);

}  // namespace vantelorix::library_view
