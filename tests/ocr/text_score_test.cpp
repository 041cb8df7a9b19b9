// The scoring of recognised text against the true lines that the suites on the bundled models use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_score.hpp"

namespace vx_ocr_test {
namespace {

TEST(TextScore, EditDistanceCountsScalarValues) {
  struct Case {
    std::string a, b;
    bool anywhere;
    std::size_t distance;
  };
  const Case cases[] = {
      {"kitten", "sitting", false, 3},
      {"", "abc", false, 3},
      {"abc", "", false, 3},
      {"flaw", "lawn", false, 2},
      // One scalar each, however many bytes: "ç" against "c", "—" against "-".
      {"calibração", "calibracao", false, 2},
      {"a — b", "a - b", false, 1},
      // Anywhere: the rest of the second text is free, the first is not.
      {"Info", "> Info Bars", true, 0},
      {"Infa", "> Info Bars", true, 1},
      {"Info Bars", "Info", true, 5},
      {"Info", "> Info Bars", false, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(edit_distance(scalars(c.a), scalars(c.b), c.anywhere), c.distance)
        << c.a << " / " << c.b;
  EXPECT_DOUBLE_EQ(score("line one\nline twa", "line one\nline two").cer(), 1.0 / 17);
}

TEST(TextScore, ExpectedLinesAreFoundInReadingOrder) {
  const std::vector<std::string> got = {"> Flow Box", "Gestures", "Header Bar 0K", "Images"};
  using Lines = std::vector<std::string>;
  // Within a longer line and within the tolerance ("0K" for "OK" is 1 in 5).
  EXPECT_EQ(misses_in_order(Lines{"Flow Box", "Header Bar OK", "Images"}, got, 0.2), Lines{});
  EXPECT_EQ(misses_in_order(Lines{"Header Bar OK"}, got, 0.05), Lines{"Header Bar OK"});
  // Out of order: after "Images" nothing is left for "Gestures".
  EXPECT_EQ(misses_in_order(Lines{"Images", "Gestures"}, got, 0.05), Lines{"Gestures"});
  // One recognised line holds one expected line.
  EXPECT_EQ(misses_in_order(Lines{"Header", "Bar"}, got, 0.05), Lines{"Bar"});
  EXPECT_EQ(split_lines("a\n\nb\n"), (Lines{"a", "", "b"}));
}

TEST(TextScore, OrderFreeScoreTakesPiecesAndJoinsInAnyOrder) {
  using Lines = std::vector<std::string>;
  struct Case {
    Lines got, truth;
    std::size_t distance, on_no_text, joining;
  };
  const Case cases[] = {
      // The order of the lines does not count.
      {{"right column", "left column"}, {"left column", "right column"}, 0, 0, 0},
      // Pieces of a line in any order, white space runs as one space.
      {{"Used Avail", "Filesystem Size "}, {"Filesystem      Size  Used Avail"}, 0, 0, 0},
      {{"Filesystem", "Sise"}, {"Filesystem Size"}, 1, 0, 0},
      // A piece goes to the line it fits best.
      {{"Save as"}, {"Save", "Save as"}, 4, 0, 0},
      // A line read twice; a line shown twice and read twice.
      {{"Cancel", "Cancel"}, {"Cancel"}, 7, 0, 0},
      {{"Cancel", "Cancel"}, {"Cancel", "Cancel"}, 0, 0, 0},
      // A label and its field read as one line, with the field's border as a bar.
      {{"Name: | Alice"}, {"Alice", "Name:"}, 2, 0, 1},
      // Joined twice: the second reading costs its length.
      {{"Name: Alice", "Alice Name:"}, {"Alice", "Name:"}, 11, 0, 2},
      // A piece of a joined line is a second reading.
      {{"Name: Alice", "Alice"}, {"Alice", "Name:"}, 5, 0, 1},
      // Cells of a table row read as one line: the row holds them, however alike.
      {{"Invoice 2041 Paid"}, {"Invoice 2041", "Invoice 2042", "Paid", "Paid"}, 12 + 4, 0, 1},
      // Lines on no text: neither inside a true line nor holding one.
      {{"Apply", "~", "x1"}, {"Apply", "Close"}, 1 + 2 + 5, 2, 0},
      {{}, {"lost"}, 4, 0, 0},
      {{"  "}, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto s = order_free_score(c.got, c.truth);
    const auto where = ::testing::PrintToString(c.got);
    EXPECT_EQ(s.score.distance, c.distance) << where;
    EXPECT_EQ(s.lines_on_no_text, c.on_no_text) << where;
    EXPECT_EQ(s.joining_lines, c.joining) << where;
  }
}

}  // namespace
}  // namespace vx_ocr_test
