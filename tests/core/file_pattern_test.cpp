// File names from patterns: every token with and without a document, the order of
// replacement, sanitising, trimming and the 60-character cut.

#include <gtest/gtest.h>

#include <string>

#include "core/export/file_pattern.hpp"

namespace {

using namespace vx_core;
using vx_core::export_::expand_file_pattern;
using vx_core::export_::sanitize_file_name;

// 2024-03-05 14:07:09 at +01:00 (13:07:09Z).
constexpr DateTime kCreated{1709644029, 0, 3600};
// 2031-12-24 09:08:07 at -08:00, the clock when there is no document.
constexpr DateTime kNow{1955898487, 500, -8 * 3600};

// Builds a document with a fixed creation time and size, so that expected names can be written out
// in full. A missing app or title is passed as nullopt, which is distinct from a text of blanks.
Document document(std::optional<std::string> app, std::optional<std::string> title,
                  CaptureType type = CaptureType::window) {
  Document d = Document::create(RgbaImage(1920, 1080));
  d.meta.created = kCreated;
  d.meta.app_name = std::move(app);
  d.meta.window_title = std::move(title);
  d.meta.capture_type = type;
  return d;
}

TEST(FilePattern, Tokens) {
  const Document code = document("Code", "notes.txt: Editor");
  const Document bare = document(std::nullopt, std::nullopt, CaptureType::blank);
  const Document blank_title = document("", std::string(5, ' '), CaptureType::step_capture);
  const Document long_title = document("a{counter}b", std::string(40, 'x') + std::string(60, 'y'));
  // A null doc means there is no document: dates then come from the clock passed in, and width and
  // height expand to nothing. Counters are padded to three digits but not cut, so 7 gives 007 and
  // 1234 stays whole. Tokens are replaced in a fixed order and not by their place in the pattern:
  // {app} goes before {counter} even in "{counter}{app}", which is why the counter inside the app
  // name is expanded as well.
  const struct {
    std::string_view pattern;
    const Document* doc;
    std::uint32_t counter;
    std::string want;
  } cases[] = {
      {"Capture {datetime}", &code, 1, "Capture 2024-03-05 at 14.07.09"},
      {"{date}_{time}", &code, 1, "2024-03-05_14.07.09"},
      {"{datetime}", nullptr, 1, "2031-12-24 at 09.08.07"},
      {"{app} - {title}", &code, 1, "Code - notes.txt- Editor"},
      {"{type}_{counter}", &code, 7, "Window_007"},
      {"{type}_{counter}", &code, 1234, "Window_1234"},
      {"{type}_{counter}", &bare, 0, "New Image_000"},
      {"{type}", &blank_title, 0, "Step Capture"},
      {"{type}|{app}|{title}", nullptr, 4294967295u, "Capture-Capture-Capture"},
      {"{width}x{height}", &code, 1, "1920x1080"},
      {"{width}x{height}", nullptr, 1, "x"},
      {"{title}", &bare, 1, "Capture"},
      {"{title}", &blank_title, 1, "Capture"},
      {"x{title}", &blank_title, 1, "x"},
      {"[{app}]", &blank_title, 1, "[]"},
      {"{title}", &long_title, 1, std::string(40, 'x') + std::string(20, 'y')},
      // A value inserted for an earlier token is searched for the later ones.
      {"{app}", &long_title, 42, "a042b"},
      {"{counter}{app}", &long_title, 5, "005a005b"},
      {"a/b:c {unknown} {DATE}", &code, 1, "a-b-c {unknown} {DATE}"},
      {std::string_view("  {app}  \t"), &code, 1, "Code"},
      {"", &code, 1, "Capture"},
      {"   ", &code, 1, "Capture"},
  };
  for (const auto& c : cases) {
    // The clock's date differs from the document's, so a name built from the wrong one cannot
    // match.
    EXPECT_EQ(expand_file_pattern(c.pattern, c.doc, c.counter, kNow), c.want) << c.pattern;
  }
}

TEST(FilePattern, LengthIsCountedInCharacters) {
  const std::string hundred(100, 'p');
  EXPECT_EQ(expand_file_pattern(hundred, nullptr, 1, kNow), std::string(60, 'p'));
  // 61 two-byte letters: the first 60 letters, 120 bytes.
  std::string umlauts;
  for (int i = 0; i < 61; ++i) umlauts += "ä";
  const std::string got = expand_file_pattern(umlauts, nullptr, 1, kNow);
  // A cut at 60 bytes would keep only 30 of these letters, and a cut at an odd byte would split
  // one.
  EXPECT_EQ(got.size(), 120u);
  EXPECT_EQ(got, umlauts.substr(0, 120));
  // Trimming comes before the cut: leading blanks do not use up the 60.
  EXPECT_EQ(expand_file_pattern(std::string(10, ' ') + hundred, nullptr, 1, kNow),
            std::string(60, 'p'));
}

TEST(FilePattern, SanitizeReplacesOnlyTheForbiddenCharacters) {
  // The text already in the output ends in a forbidden character and must stay as it is: the
  // function appends to the string and replaces only in what it adds. Braces, dots, blanks,
  // control characters and letters outside ASCII pass through.
  std::string out = "keep:";
  sanitize_file_name("a/b\\c:d*e?f\"g<h>i|j {x} .\x01 ü", out);
  EXPECT_EQ(out, "keep:a-b-c-d-e-f-g-h-i-j {x} .\x01 ü");
}

}  // namespace
