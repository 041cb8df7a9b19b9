// The configure step that turns the bundled models' SHA256SUMS into the header of pins, run on
// its own (cmake -P) over listings written here.

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "support/tools.hpp"

namespace vx_ocr::models {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Both digests are 64 lower-case hex digits and differ from each other; the listings below are
// joined from them, and the faulty ones are cut or lengthened from them.
const std::string kDetection = "0bbd3717bc1bb83594a4af6f7bd195a6b907419cd7b6a2b2b21ba18a650fb30a";
const std::string kRecognition = "32b1b1a5afaf00e473d64b9a53ac7d2a03d2d1997d47fbe92c05f053930af883";

struct Generated {
  vx_test::RunResult run;
  // Empty when the run wrote no header, which is what the faulty listings must lead to.
  std::string header;
};

// Runs the script in its own process over one listing and reads back what it wrote. A null
// `listing` leaves SHA256SUMS out altogether, which is another case than an empty one: the first
// ends in "Missing ", the second in "no line for text-detection.onnx".
Generated generate(const vx_test::ScratchDir& dir, const std::string* listing) {
  const fs::path sums = dir / "SHA256SUMS";
  const fs::path header = dir / "pins.hpp";
  // The folder is shared by all the cases of a test. A listing left from the case before would
  // hide the "no file" case, and a header left over would pass for this run's output.
  fs::remove(sums);
  fs::remove(header);
  if (listing) {
    EXPECT_TRUE(vx::fs::write_atomic(sums, *listing, 0644));
  }
  Generated g;
  g.run =
      vx_test::run_on_path("cmake", {"-DSUMS=" + sums.string(), "-DOUTPUT=" + header.string(), "-P",
                                     std::string(VX_SOURCE_DIR) + "/cmake/ocr_pins.cmake"});
  if (fs::exists(header)) g.header = vx_test::read_text(header);
  return g;
}

// The whole declaration is compared, so a digest under the wrong name or with a changed digit does
// not match.
std::string constant(const std::string& name, const std::string& digest) {
  return "inline constexpr std::string_view " + name + " = \"" + digest + "\";";
}

TEST(BuiltInPins, ListingsThatGiveThePins) {
  std::string upper = kRecognition;
  // toupper needs a value in the range of unsigned char, hence the inner cast; digits pass through
  // unchanged.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string listings[] = {
      // As sha256sum writes it, with the native files besides.
      kDetection + "  text-detection.onnx\n" + std::string(64, '1') + "  text-detection.vxm\n" +
          kRecognition + "  text-recognition.onnx\n",
      // Binary-mode marks, upper-case digits, Windows line ends, blank lines, no final line end
      // and a repeated line that agrees.
      "\r\n" + kRecognition + " *text-recognition.onnx\r\n" + kDetection +
          " *text-detection.onnx\r\n\r\n" + upper + "  text-recognition.onnx",
  };
  vx_test::ScratchDir dir;
  for (const std::string& listing : listings) {
    SCOPED_TRACE(listing);
    Generated g = generate(dir, &listing);
    ASSERT_EQ(g.run.exit_code, 0) << g.run.all();
    // The pins come out in lower case, also for the listing that repeats one digest in upper case.
    EXPECT_THAT(g.header, HasSubstr(constant("kDetectionSha256", kDetection)));
    EXPECT_THAT(g.header, HasSubstr(constant("kRecognitionSha256", kRecognition)));
  }
}

TEST(BuiltInPins, FaultyListingsFailTheConfigure) {
  struct Case {
    const char* name;
    std::optional<std::string> listing;
    std::string message;
  };
  const std::string detection = kDetection + "  text-detection.onnx\n";
  const std::string recognition = kRecognition + "  text-recognition.onnx\n";
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "Missing "},
      {"empty", "", "no line for text-detection.onnx"},
      {"no recognition line", detection, "no line for text-recognition.onnx"},
      {"only the native form", detection + std::string(64, '2') + "  text-recognition.vxm\n",
       "no line for text-recognition.onnx"},
      {"short digest", detection + kRecognition.substr(1) + "  text-recognition.onnx\n",
       "line 2: the SHA-256 of text-recognition.onnx has 63 hex digits instead of 64"},
      {"long digest", kDetection + "0  text-detection.onnx\n" + recognition,
       "line 1: the SHA-256 of text-detection.onnx has 65 hex digits instead of 64"},
      {"one space", detection + kRecognition + " text-recognition.onnx\n",
       "line 2: malformed line"},
      {"not hex", "g" + kDetection.substr(1) + "  text-detection.onnx\n" + recognition,
       "line 1: malformed line"},
      {"no name", detection + kRecognition + "  \n", "line 2: malformed line"},
      {"stray text", detection + recognition + "done\n", "line 3: malformed line"},
      {"two different digests", detection + recognition + kDetection + "  text-recognition.onnx\n",
       "line 3: a second, different SHA-256 of text-recognition.onnx"},
      {"list separator", detection + recognition + kDetection + "  a;b\n",
       "malformed listing: a \";\""},
      {"escaped name", detection + recognition + "\\" + kDetection + "  a\\\\b\n",
       "malformed listing: a \"\\\""},
  };
  vx_test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Generated g = generate(dir, c.listing ? &*c.listing : nullptr);
    EXPECT_NE(g.run.exit_code, 0);
    // CMake wraps long messages: compare with the line breaks and indents taken out.
    std::string err;
    for (char ch : g.run.err) {
      if (ch == '\n') ch = ' ';
      if (ch == ' ' && !err.empty() && err.back() == ' ') continue;
      err.push_back(ch);
    }
    EXPECT_THAT(err, HasSubstr(c.message)) << g.run.err;
    // generate() removed any older header, so text here could only come from the run that failed.
    EXPECT_TRUE(g.header.empty());
  }
}

}  // namespace
}  // namespace vx_ocr::models
