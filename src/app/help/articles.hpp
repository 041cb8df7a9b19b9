#pragma once
// The built-in help articles: a fixed table of topic ids and Markdown texts, in the order the
// Help menu and the help window list them. Each text starts with its "# " title line.

#include <span>
#include <string_view>

namespace vantelorix::help {

struct HelpTopic {
  std::string_view id;    // the topic of a help command and of "See also" links
  std::string_view text;  // Markdown, lines ending in "\r\n"
};

std::span<const HelpTopic> articles();

// The first line of the text without its leading "# " (and without a carriage return before
// the line feed); the id when the text is empty or its first line is not a "# " heading.
std::string_view article_title(const HelpTopic& topic);

}  // namespace vantelorix::help
