/*
 * Prepares help articles for drawing and searching. For display, replace_placeholders runs over
 * the raw text first and parse_blocks then cuts the result into blocks, line by line. The search
 * works on the raw table texts instead and compares them in lower case with the key that
 * search_key makes from the query.
 */
#include "app/help/markup.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "app/help/articles.hpp"
#include "app/hotkeys.hpp"
#include "core/library/query.hpp"

namespace vantelorix::help {
namespace {

// Needs a non-empty `s`. `length` is set to the bytes of the first character; a malformed sequence
// gives a negative `c` and counts as no space, which ends the trimming there.
bool is_space_at_start(std::string_view s, std::size_t& length) {
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()),
          c);
  length = static_cast<std::size_t>(i);
  return c >= 0 && u_isUWhiteSpace(c);
}

bool is_space_at_end(std::string_view s, std::size_t& length) {
  auto i = static_cast<std::int32_t>(s.size());
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), 0, i, c);
  length = s.size() - static_cast<std::size_t>(i);
  return c >= 0 && u_isUWhiteSpace(c);
}

// Works on whole characters: an ideographic space, three bytes in UTF-8, is removed in one step
// and never split.
std::string_view trim(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty() && is_space_at_start(s, n)) s.remove_prefix(n);
  while (!s.empty() && is_space_at_end(s, n)) s.remove_suffix(n);
  return s;
}

// Collects the "[title](id)" pairs and skips the text between them: "[A](a), [B](b)" gives two
// links. An unfinished pair ends the search but keeps the links already found.
std::vector<block::Link> read_links(std::string_view rest) {
  std::vector<block::Link> links;
  while (true) {
    const std::size_t open = rest.find('[');
    if (open == std::string_view::npos) break;
    const std::size_t middle = rest.find("](", open + 1);
    if (middle == std::string_view::npos) break;
    const std::size_t close = rest.find(')', middle + 2);
    if (close == std::string_view::npos) break;
    links.push_back({std::string(rest.substr(open + 1, middle - open - 1)),
                     std::string(rest.substr(middle + 2, close - middle - 2))});
    rest.remove_prefix(close + 1);
  }
  return links;
}

// The digits before the first ". ", when there are some and nothing else stands before it.
std::optional<std::size_t> numbered_at(std::string_view line) {
  // "10. Save" gives 2, the length of the number. "Press 2. Save" finds its dot too, but the
  // letters before it rule it out.
  const std::size_t dot = line.find(". ");
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  for (char c : line.substr(0, dot))
    if (c < '0' || c > '9') return std::nullopt;
  return dot;
}

// The text of a block that a following plain line continues; none for the other kinds.
std::string* continued_text(HelpBlock& b) {
  // The pointer leads into the block itself, so it holds only until the block vector next grows.
  return std::visit(
      [](auto& v) -> std::string* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, block::Paragraph> || std::is_same_v<T, block::Bullet> ||
                      std::is_same_v<T, block::Numbered> || std::is_same_v<T, block::Quote>) {
          return &v.text;
        } else {
          return nullptr;
        }
      },
      b);
}

}  // namespace

std::string replace_placeholders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    const std::size_t open = text.find("{{");
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    out += '`';
    out += hotkeys::shortcut_text(text.substr(open + 2, close - open - 2));
    out += '`';
    // Drops everything up to and including the "}}", so inserted shortcut text is not searched for
    // placeholders again. For "a {{x}} b", open is 2 and close is 5; " b" remains.
    text.remove_prefix(close + 2);
  }
  out.append(text);
  return out;
}

std::vector<HelpBlock> parse_blocks(std::string_view text) {
  std::vector<HelpBlock> blocks;
  // Becomes true only after a block was added, which the plain-line branch relies on when it calls
  // blocks.back().
  bool continuing = false;  // the last block takes a following plain line
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Trimming comes before the marker tests, so indented markers count, and a bare "- " shrinks
    // to "-" and is read as plain text.
    line = trim(line);
    if (line.empty()) {
      // A blank line adds no block, but makes the next plain line start a new paragraph.
      continuing = false;
    } else if (line.starts_with("## ")) {
      blocks.emplace_back(block::Heading{std::string(line.substr(3))});
      continuing = false;
    } else if (line.starts_with("# ")) {
      blocks.emplace_back(block::Title{std::string(line.substr(2))});
      continuing = false;
    } else if (line.starts_with("- ")) {
      blocks.emplace_back(block::Bullet{std::string(line.substr(2))});
      continuing = true;
    } else if (line.starts_with("> ")) {
      blocks.emplace_back(block::Quote{std::string(line.substr(2))});
      continuing = true;
    } else if (line.starts_with("See also:")) {
      blocks.emplace_back(block::SeeAlso{read_links(line.substr(9))});
      continuing = false;
    } else if (const std::optional<std::size_t> dot = numbered_at(line)) {
      blocks.emplace_back(
          block::Numbered{std::string(line.substr(0, *dot)), std::string(line.substr(*dot + 2))});
      continuing = true;
    } else if (std::string* previous = continuing ? continued_text(blocks.back()) : nullptr) {
      *previous += ' ';
      previous->append(line);
    } else {
      blocks.emplace_back(block::Paragraph{std::string(line)});
      continuing = true;
    }
    // Tested after the line was handled, so a last line without a line feed is still read.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return blocks;
}

std::string search_key(std::string_view query) {
  // A query of white space alone becomes empty, which filter_articles treats as no filter.
  return vx_core::library::to_lower(trim(query));
}

ListState filter_articles(std::size_t current, std::string_view query) {
  const std::string q = search_key(query);
  const std::span<const HelpTopic> table = articles();
  ListState out{current, false, {}};
  // Stays all true for an empty query, so every article is listed and `current` is returned as it
  // came, even when out of range.
  std::vector<bool> matches(table.size(), true);
  if (!q.empty()) {
    for (std::size_t i = 0; i < table.size(); ++i)
      matches[i] = vx_core::library::to_lower(table[i].text).find(q) != std::string::npos;
    // The range test has to come first, as it guards the index into `matches`. With current 3 and
    // matches at 1 and 5, the index moves to 1 and both are shown; with no match it stays 3.
    if (current >= table.size() || !matches[current]) {
      const auto first = std::find(matches.begin(), matches.end(), true);
      if (first != matches.end()) {
        out.index = static_cast<std::size_t>(first - matches.begin());
        out.moved = true;
      }
    }
  }
  for (std::size_t i = 0; i < table.size(); ++i)
    if (matches[i]) out.shown.push_back(i);
  return out;
}

}  // namespace vantelorix::help
