#pragma once
// The help window: a searchable list of the built-in articles on the left and the current
// article, rendered from its markup, on the right. Its state lives in the application object.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/ui/palette.hpp"

namespace vantelorix::help {

struct HelpState {
  std::string query;
  std::size_t index = 0;  // in the article table
  bool open = false;
  bool scroll_to_top = false;  // consumed by the next frame's article view
};

// Opens the window at the article with this id; an id of no article keeps the current one.
void open_help(HelpState& state, std::string_view id);

// The window's colours, dark or light.
struct HelpPalette {
  ui::Premul text, secondary, code_background, quote_fill, quote_border;
};
HelpPalette help_palette(bool dark);

// The whole window for this frame, when it is open. A "See also" link clicked in it opens
// its article.
void help_window(HelpState& state);

// The body: the list panel and the article pane. `link` receives a clicked link's id.
void window(HelpState& state, const HelpPalette& palette, std::optional<std::string>& link);
void article_list(std::size_t& index, std::string& query, bool& scroll_to_top,
                  ui::Premul secondary);
void article_pane(std::size_t index, bool& scroll_to_top, std::optional<std::string>& link,
                  const HelpPalette& palette);
// Renders the article at `index`.
void show(std::optional<std::string>& link, std::size_t index, const HelpPalette& palette);

}  // namespace vantelorix::help
