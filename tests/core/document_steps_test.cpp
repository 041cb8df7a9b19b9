// Step labels, typed labels read back, next values and renumbering.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document.hpp"

namespace vx_core {
namespace {

using S = StepSequence;

// In the sequences tested, zero prints like one. Letters work in base 26 without a zero digit: 702
// is 26*26 + 26, so "ZZ", and 703 starts the three-letter labels. 1994 is 2*676 + 24*26 + 18,
// which gives B, X, R. Roman labels past 3999 just repeat M, so 5000 is "MMMMM".
TEST(StepLabels, FormatSequences) {
  struct Case {
    S seq;
    std::vector<std::uint32_t> values;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {S::numbers, {0, 1, 2, 3, 27, 1994}, {"1", "1", "2", "3", "27", "1994"}},
      {S::upper_letters,
       {0, 1, 2, 3, 26, 27, 52, 53, 702, 703, 1994},
       {"A", "A", "B", "C", "Z", "AA", "AZ", "BA", "ZZ", "AAA", "BXR"}},
      {S::lower_letters, {0, 27, 1994}, {"a", "aa", "bxr"}},
      {S::upper_roman,
       {0, 1, 2, 3, 27, 1994, 3999, 4000, 5000},
       {"I", "I", "II", "III", "XXVII", "MCMXCIV", "MMMCMXCIX", "MMMM", "MMMMM"}},
      {S::lower_roman, {0, 27, 1994}, {"i", "xxvii", "mcmxciv"}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(step_sequence::format(c.seq, c.values[i]), c.labels[i]) << c.values[i];
    }
  }
}

TEST(StepLabels, ParseTypedText) {
  struct Case {
    S seq;
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // Surrounding blanks, including the non-breaking and em space, one leading plus and leading
  // zeros are dropped, and the number must then lie in 1 to 9999. Letters and Roman numerals
  // ignore case. Five letters are the longest accepted, with "ZZZZZ" as 26 + 26^2 + ... + 26^5 =
  // 12356630. Only well-formed Roman numerals pass, so "MMMM", which format produces for 4000,
  // does not read back.
  const std::vector<Case> cases = {
      {S::numbers, "12", 12},
      {S::numbers, "+12", 12},
      {S::numbers, "0012", 12},
      {S::numbers, "  42\t", 42},
      {S::numbers, "\u00A042\u2003", 42},
      {S::numbers, "9999", 9999},
      {S::numbers, "0", std::nullopt},
      {S::numbers, "10000", std::nullopt},
      {S::numbers, "-3", std::nullopt},
      {S::numbers, "1.5", std::nullopt},
      {S::numbers, "12a", std::nullopt},
      {S::numbers, "+", std::nullopt},
      {S::numbers, "++1", std::nullopt},
      {S::numbers, "99999999999", std::nullopt},
      {S::numbers, "", std::nullopt},
      {S::numbers, "   ", std::nullopt},
      {S::upper_letters, "ZZ", 702},
      {S::lower_letters, "ZZ", 702},
      {S::upper_letters, "zz", 702},
      {S::upper_letters, "ZZZZZ", 12'356'630},
      {S::upper_letters, "AAAAAA", std::nullopt},
      {S::upper_letters, "AAAAAAAAAAAAAAAAAAAA", std::nullopt},
      {S::upper_letters, "A1", std::nullopt},
      {S::lower_letters, "\xc3\xa9", std::nullopt},
      {S::upper_roman, "mmmcmxcix", 3999},
      {S::lower_roman, "XXVII", 27},
      {S::upper_roman, "MMMM", std::nullopt},
      {S::upper_roman, "IIII", std::nullopt},
      {S::upper_roman, "IC", std::nullopt},
      {S::lower_roman, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_sequence::parse(c.seq, c.text), c.value)
        << c.text << " as sequence " << static_cast<int>(c.seq);
  }
}

// Sets no id, so tests that need one keep what add_object returns.
Object step(std::uint32_t value, S seq) {
  StepObj s;
  s.value = value;
  s.sequence = seq;
  Object o;
  o.kind = s;
  return o;
}

// Collects in list order, bottom to top, and skips objects that are not steps.
std::vector<std::uint32_t> values(const Document& d) {
  std::vector<std::uint32_t> out;
  for (const Object& o : d.objects) {
    if (const auto* s = std::get_if<StepObj>(&o.kind)) out.push_back(s->value);
  }
  return out;
}

TEST(StepNumbering, NextValue) {
  Document d = Document::create(RgbaImage(1, 1));
  EXPECT_EQ(d.next_step_value(S::numbers), 1u);
  // The values 3, 1, 7 are out of order on purpose: the next value is one above the largest of the
  // same sequence, not one above the last added or the count.
  const auto a = *d.add_object(step(3, S::numbers));
  d.add_object(step(9, S::upper_letters));
  const auto c = *d.add_object(step(1, S::numbers));
  d.add_object(step(7, S::numbers));
  EXPECT_EQ(d.next_step_value(S::numbers), 8u);
  EXPECT_EQ(d.next_step_value(S::upper_letters), 10u);
  EXPECT_EQ(d.next_step_value(S::lower_roman), 1u);
  // From an object upwards: that object and everything above it.
  EXPECT_EQ(d.next_step_value(S::numbers, c), 8u);
  // The letter step with value 9 lies below c, so nothing of that sequence is counted and the
  // answer falls back to 1.
  EXPECT_EQ(d.next_step_value(S::upper_letters, c), 1u);
  EXPECT_EQ(d.next_step_value(S::numbers, a), 8u);
  EXPECT_EQ(d.next_step_value(S::numbers, 999), 8u);  // unknown id: the whole list

  Document big = Document::create(RgbaImage(1, 1));
  big.add_object(step(UINT32_MAX, S::numbers));
  EXPECT_EQ(big.next_step_value(S::numbers), UINT32_MAX);  // no wrap to 0
}

TEST(StepNumbering, Renumber) {
  Document d = Document::create(RgbaImage(1, 1));
  d.add_object(step(5, S::numbers));
  d.add_object(step(2, S::numbers));
  d.add_object(step(4, S::upper_roman));
  d.add_object(step(9, S::numbers));
  d.dirty = DirtyClean{};
  const auto rev = d.revision;
  d.renumber_steps();
  // Each sequence counts from 1 by itself in list order, whatever the old values: numbers 5, 2, 9
  // become 1, 2, 3, and the Roman 4 between them becomes 1.
  EXPECT_EQ(values(d), (std::vector<std::uint32_t>{1, 2, 1, 3}));
  EXPECT_TRUE(std::holds_alternative<DirtyAll>(d.dirty));
  EXPECT_EQ(d.revision, rev + 1);
  d.renumber_steps();
  EXPECT_EQ(d.revision, rev + 1);  // nothing changed
}

}  // namespace
}  // namespace vx_core
