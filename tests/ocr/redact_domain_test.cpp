// The DOMAIN search skips starts that cannot match; it must find exactly what the engine's own
// search finds.

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "ocr/redact/patterns.hpp"

namespace vx_ocr::redact::patterns {
namespace {

std::vector<Span> engine_search(pcre2_code* code, const std::string& text) {
  std::vector<Span> spans;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  std::size_t at = 0;
  while (at <= text.size() && pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                                          text.size(), at, 0, data, nullptr) > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    spans.push_back({ov[0], ov[1]});
    at = ov[1];
  }
  pcre2_match_data_free(data);
  return spans;
}

TEST(RedactDomain, SameMatchesAsTheEnginesOwnSearch) {
  const std::string pattern = source(Id::DOMAIN);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  ASSERT_NE(code, nullptr);
  const std::vector<std::string> pieces = {
      "a",  "b", "x1", "com", "co",     "io",     "de",     "uk", ".",   ".",   "-",
      "--", " ", "/",  "_",   "\u212a", "\u017f", "\u00e9", "\"", "COM", "www", "9"};
  std::mt19937 rng(42);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(find_all(Id::DOMAIN, text), engine_search(code, text)) << text;
  }
  pcre2_code_free(code);
}

}  // namespace
}  // namespace vx_ocr::redact::patterns
