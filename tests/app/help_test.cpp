/*
 * Checks the built-in help from its article texts up to the window that shows them. The articles
 * sit in one table and the rest of the help refers to them by position, so most tests turn ids
 * into positions with index_of. Article text is raw markup: replace_placeholders fills in key
 * names, parse_blocks splits it into typed blocks, and filter_articles searches it. The last test
 * runs the application frame by frame, because keys and query changes are checked only after a
 * frame has handled them.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/help/articles.hpp"
#include "app/help/markup.hpp"
#include "app/help/window.hpp"
#include "app/ui/keys.hpp"
#include "app/ui/widgets.hpp"
#include "support/app_fakes.hpp"

namespace {

namespace help = vantelorix::help;
namespace block = vantelorix::help::block;
using help::HelpBlock;

// Returns the table size for an unknown id, so a caller can tell a miss from a hit with a
// less-than check before indexing.
std::size_t index_of(std::string_view id) {
  const auto table = help::articles();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].id == id) return i;
  return table.size();
}

// The order matters beyond looks: F1 is expected to open position 0, and a search moves to the
// earliest match.
TEST(HelpArticles, TheTableHoldsTheNineArticlesInOrder) {
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"getting-started", "Getting Started"},
      {"capturing", "Taking Screenshots"},
      {"capture-window", "Capture Window & Presets"},
      {"recording", "Recording Video"},
      {"editing", "Annotating & the Style Bar"},
      {"image", "Image Editing & Effects"},
      {"library", "The Library"},
      {"sharing", "Saving, Exporting & Sharing"},
      {"troubleshooting", "Permissions & Troubleshooting"},
  };
  const auto table = help::articles();
  // Stops the test on a size mismatch, since the loop indexes both lists with the same counter.
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].id, expected[i].first);
    EXPECT_EQ(help::article_title(table[i]), expected[i].second);
    // The limit counts bytes of the raw text, with markup and placeholders still in it.
    EXPECT_LT(table[i].text.size(), 4096u) << table[i].id;
  }
}

TEST(HelpArticles, EveryArticleEndsInLinksToOtherArticlesByTheirTitles) {
  const auto table = help::articles();
  for (const help::HelpTopic& topic : table) {
    ASSERT_TRUE(topic.text.ends_with("\r\n")) << topic.id;
    // Every line ends with a carriage return and a line feed.
    for (std::size_t at = topic.text.find('\n'); at != std::string_view::npos;
         at = topic.text.find('\n', at + 1))
      EXPECT_EQ(topic.text[at - 1], '\r') << topic.id;
    const std::vector<HelpBlock> blocks = help::parse_blocks(topic.text);
    ASSERT_FALSE(blocks.empty());
    // Gives null when the last block is of another kind, for example when a paragraph has been
    // added after the links.
    const auto* see = std::get_if<block::SeeAlso>(&blocks.back());
    ASSERT_NE(see, nullptr) << topic.id;
    EXPECT_FALSE(see->links.empty());
    for (const block::Link& link : see->links) {
      const std::size_t target = index_of(link.id);
      // Must stop here for an unknown id, because the title check below indexes the table with the
      // target.
      ASSERT_LT(target, table.size()) << topic.id << " -> " << link.id;
      EXPECT_NE(link.id, topic.id);
      // Link titles are written out in the text, so renaming an article means updating each link
      // to it.
      EXPECT_EQ(link.title, help::article_title(table[target]));
    }
  }
  const auto* sharing =
      std::get_if<block::SeeAlso>(&help::parse_blocks(table[index_of("sharing")].text).back());
  EXPECT_EQ(sharing->links, (std::vector<block::Link>{{"The Library", "library"},
                                                      {"Recording Video", "recording"}}));
}

TEST(HelpArticles, PlaceholdersBecomeKeyTextsAsCode) {
  // The backticks make the markup show the keys as code. A placeholder with a plus sign is
  // translated, cmd to Ctrl and tool to Alt, while a bare {{cmd}} keeps its word.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{{ctrl+shift+C}}", "`Ctrl+Shift+C`"},
      {"press {{tool+A}} now", "press `Alt+A` now"},
      {"{{cmd+shift+Z}}", "`Ctrl+Shift+Z`"},
      {"{{cmd+alt+T}}", "`Ctrl+Alt+T`"},
      {"{{cmd}}-click", "`cmd`-click"},
      {"{{cmd+K}} {{cmd+]}}", "`Ctrl+K` `Ctrl+]`"},
      {"a {{cmd+K", "a {{cmd+K"},  // unclosed: kept from there on
      {"{{cmd+K}} b {{x", "`Ctrl+K` b {{x"},
      {"no braces", "no braces"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(help::replace_placeholders(in), out) << in;
  // Every placeholder with a "+" in the articles shows modifiers the way the platform names them.
  for (const help::HelpTopic& topic : help::articles()) {
    const std::string shown = help::replace_placeholders(topic.text);
    EXPECT_EQ(shown.find("{{"), std::string::npos) << topic.id;
    // The search is case-sensitive, so a translated "Ctrl+" passes and only the untranslated
    // lower-case spelling fails.
    for (std::string_view word : {"cmd+", "tool+", "ctrl+", "shift+", "alt+"})
      EXPECT_EQ(shown.find(word), std::string::npos) << topic.id << " " << word;
  }
}

// A plain line continues the paragraph, bullet, numbered item or quote before it, joined by one
// space: "- item" and "more" give "item more". Headings and link lines take no continuation, and a
// blank line ends a paragraph.
TEST(HelpMarkup, LinesBecomeBlocks) {
  struct Case {
    std::string text;
    std::vector<HelpBlock> blocks;
  };
  // Lines are trimmed before their marker is looked for, and the marker needs its space: "1.x" and
  // "#nospace" stay paragraphs. A number also needs digits alone before the dot, so "a1. x" is
  // text. A link without its closing bracket is dropped, but its line still yields a SeeAlso
  // block.
  const std::vector<Case> cases = {
      {"# T\r\n## H\r\nplain", {block::Title{"T"}, block::Heading{"H"}, block::Paragraph{"plain"}}},
      {"12. Twelve\r\n", {block::Numbered{"12", "Twelve"}}},
      {"a1. x", {block::Paragraph{"a1. x"}}},
      {". x", {block::Paragraph{". x"}}},
      {"1.x", {block::Paragraph{"1.x"}}},
      {"one\r\ntwo", {block::Paragraph{"one two"}}},
      {"one\r\n\r\ntwo", {block::Paragraph{"one"}, block::Paragraph{"two"}}},
      {"- item\r\nmore", {block::Bullet{"item more"}}},
      {"1. step\r\nmore", {block::Numbered{"1", "step more"}}},
      {"> note\r\nmore", {block::Quote{"note more"}}},
      {"## H\r\nafter", {block::Heading{"H"}, block::Paragraph{"after"}}},
      {"- a\r\n- b", {block::Bullet{"a"}, block::Bullet{"b"}}},
      {"  padded  \r\n\t- tabbed", {block::Paragraph{"padded"}, block::Bullet{"tabbed"}}},
      {"See also: [The Library](library)", {block::SeeAlso{{{"The Library", "library"}}}}},
      {"See also: [A](a), [B](b", {block::SeeAlso{{{"A", "a"}}}}},
      {"See also: none", {block::SeeAlso{}}},
      {"See also: [A](a)\r\nnext", {block::SeeAlso{{{"A", "a"}}}, block::Paragraph{"next"}}},
      {"#nospace", {block::Paragraph{"#nospace"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(help::parse_blocks(c.text), c.blocks) << c.text;
}

TEST(HelpMarkup, BoldAroundACodeSpan) {
  const vantelorix::ui::TextJob job = vantelorix::ui::rich_text_line(
      "**bold `code` more**", vantelorix::ui::kTextDark, vantelorix::ui::rgb(0x3A3A3C));
  // The code span splits the bold run in two, and the third section shows that bold resumes after
  // it.
  ASSERT_EQ(job.sections.size(), 3u);
  EXPECT_EQ(job.sections[0].font.family, vantelorix::ui::Family::bold);
  EXPECT_EQ(job.sections[1].text, "code");
  EXPECT_EQ(job.sections[1].font.family, vantelorix::ui::Family::monospace);
  EXPECT_EQ(job.sections[2].font.family, vantelorix::ui::Family::bold);
}

TEST(HelpSearch, QueriesAreTrimmedAndLowerCasedInFull) {
  EXPECT_EQ(help::search_key("  FFMPEG \t"), "ffmpeg");
  // The literals are split because a hex escape takes in every hex digit that follows; an unsplit
  // C would become part of the escape before it.
  EXPECT_EQ(help::search_key("\xe3\x80\x80\xc3\x89"
                             "CRAN\xe3\x80\x80"),
            "\xc3\xa9"
            "cran");
  EXPECT_EQ(help::search_key("\xc4\xb0"), "i\xcc\x87");  // capital I with dot: two code points
  EXPECT_EQ(help::search_key("\xce\xa3\xce\x91"), "\xcf\x83\xce\xb1");
}

TEST(HelpSearch, TheListFollowsTheQuery) {
  const std::size_t recording = index_of("recording");
  struct Case {
    std::size_t current;
    std::string query;
    std::size_t index;
    bool moved;
  };
  // The current article stays if it matches, otherwise the first match is taken: "ctrl" keeps 1
  // but moves 4 to 0. With no match, or an empty query, the position is left alone.
  const std::vector<Case> cases = {
      {0, "ffmpeg", recording, true},
      {0, "  FFmpeg ", recording, true},
      {index_of("troubleshooting"), "ffmpeg", index_of("troubleshooting"), false},
      {2, "no article has this", 2, false},
      {5, "", 5, false},
      {1, "ctrl", 1, false},
      {4, "ctrl", 0, true},
  };
  for (const Case& c : cases) {
    const help::ListState list = help::filter_articles(c.current, c.query);
    EXPECT_EQ(list.index, c.index) << c.query;
    EXPECT_EQ(list.moved, c.moved) << c.query;
  }
  for (std::size_t i : help::filter_articles(0, "ffmpeg").shown)
    EXPECT_NE(help::articles()[i].text.find("ffmpeg"), std::string_view::npos);
  // With no match the list is empty although index still names the current article, so index need
  // not be among those shown.
  EXPECT_TRUE(help::filter_articles(0, "no article has this").shown.empty());
  EXPECT_EQ(help::filter_articles(3, "").shown.size(), 9u);
  // "ctrl" is only inside a placeholder of Getting Started, and that counts.
  const auto ctrl = help::filter_articles(0, "ctrl").shown;
  EXPECT_NE(std::find(ctrl.begin(), ctrl.end(), 0u), ctrl.end());
}

TEST(HelpWindow, OpeningAnArticleByItsId) {
  help::HelpState state;
  help::open_help(state, "library");
  EXPECT_TRUE(state.open);
  EXPECT_EQ(state.index, index_of("library"));
  EXPECT_TRUE(state.scroll_to_top);
  // Cleared by hand so that the check after the second call shows whether that call set it again.
  state.scroll_to_top = false;
  help::open_help(state, "nothing-here");  // stays at the current article
  EXPECT_TRUE(state.open);
  EXPECT_EQ(state.index, index_of("library"));
  EXPECT_FALSE(state.scroll_to_top);
}

TEST(HelpWindow, F1OpensGettingStartedAndTheSearchSelectsTheRecordingArticle) {
  vx_test::AppHarness h;
  h.frame();
  EXPECT_FALSE(h.app().help_state.open);
  // Starts away from the first article, so the check for 0 proves that F1 resets the position.
  h.app().help_state.index = 5;
  vantelorix::ui::add_key_down(h.app().ctx, {SDLK_F1, -1, {}});
  h.frame();
  EXPECT_TRUE(h.app().help_state.open);
  EXPECT_EQ(h.app().help_state.index, 0u);
  // Sets the query directly instead of typing it; the next frame applies the filter.
  h.app().help_state.query = "ffmpeg";
  h.frame();
  EXPECT_EQ(h.app().help_state.index, index_of("recording"));
  EXPECT_TRUE(h.app().help_state.open);
  h.app().help_state.query.clear();
  h.frame();
  EXPECT_EQ(h.app().help_state.index, index_of("recording"));  // clearing keeps the article
}

}  // namespace
