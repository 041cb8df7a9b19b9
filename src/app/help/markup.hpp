#pragma once
// The help articles' markup: shortcut placeholders turned into key texts, the block parser
// (titles, headings, paragraphs, bullets, numbered items, quotes, "See also:" links) and the
// search over the article table.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantelorix::help {

namespace block {
struct Title {
  std::string text;
  friend bool operator==(const Title&, const Title&) = default;
};
struct Heading {
  std::string text;
  friend bool operator==(const Heading&, const Heading&) = default;
};
struct Paragraph {
  std::string text;
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};
struct Bullet {
  std::string text;
  friend bool operator==(const Bullet&, const Bullet&) = default;
};
struct Numbered {
  std::string number;  // the digits as written
  std::string text;
  friend bool operator==(const Numbered&, const Numbered&) = default;
};
struct Quote {
  std::string text;
  friend bool operator==(const Quote&, const Quote&) = default;
};
struct Link {
  std::string title, id;
  friend bool operator==(const Link&, const Link&) = default;
};
struct SeeAlso {
  std::vector<Link> links;
  friend bool operator==(const SeeAlso&, const SeeAlso&) = default;
};
}  // namespace block

using HelpBlock = std::variant<block::Title, block::Heading, block::Paragraph, block::Bullet,
                               block::Numbered, block::Quote, block::SeeAlso>;

// Each "{{keys}}" becomes the shortcut text of those keys as a code span; an unclosed "{{"
// and what follows it stay as they are.
std::string replace_placeholders(std::string_view text);
std::vector<HelpBlock> parse_blocks(std::string_view text);

// The query as the search compares it: white space trimmed at both ends, then lower-cased
// with the full Unicode rules.
std::string search_key(std::string_view query);

// What the article list shows for a query: the current article (kept when it matches, else
// the first that does, else unchanged), whether it changed, and the articles listed.
struct ListState {
  std::size_t index = 0;
  bool moved = false;
  std::vector<std::size_t> shown;
};
ListState filter_articles(std::size_t current, std::string_view query);

}  // namespace vantelorix::help
