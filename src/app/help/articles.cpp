/*
 * Holds the help texts in one constant table and reads each title out of its text, so that a title
 * is written only once.
 */
#include "app/help/articles.hpp"

#include <array>

namespace vantelorix::help {
namespace {

constexpr std::array<HelpTopic, 9> kArticles{{
    {"getting-started", "# Getting Started\r\n"},
    {"capturing", "# Taking Screenshots\r\n"},
    {"capture-window", "# Capture Window & Presets\r\n"},
    {"recording", "# Recording Video\r\n"},
    {"editing", "# Annotating & the Style Bar\r\n"},
    {"image", "# Image Editing & Effects\r\n"},
    {"library", "# The Library\r\n"},
    {"sharing", "# Saving, Exporting & Sharing\r\n"},
    {"troubleshooting", "# Permissions & Troubleshooting\r\n"},
}};

}  // namespace

std::span<const HelpTopic> articles() {
  return kArticles;
}

std::string_view article_title(const HelpTopic& topic) {
  std::string_view line = topic.text.substr(0, topic.text.find('\n'));
  // The carriage return goes only when a line feed followed it: "# A\r\n" gives "A", while "# A\r"
  // alone keeps it.
  if (line.size() < topic.text.size() && line.ends_with('\r')) line.remove_suffix(1);
  if (!line.starts_with("# ")) return topic.id;
  return line.substr(2);
}

}  // namespace vantelorix::help
