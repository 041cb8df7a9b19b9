/*
 * Runs install_bundled on real files in scratch folders and checks both the names it returns and
 * what the target folder holds afterwards. The fixture writes a bundle of two files and computes
 * their pins from the same strings, so a test can spoil a file or a pin and watch the whole
 * installation fail. Failing runs are followed by a listing of the target, which must be empty.
 * The last test takes the repository's own models and the built-in pins instead.
 */
#include "ocr/models/install.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "ocr/models/checksum.hpp"
#include "support/tools.hpp"

namespace vx_ocr::models {
namespace {

namespace fs = std::filesystem;
using vx_test::folder_names;
using Names = std::vector<std::string>;

// Two small bundled files (large enough to count as models once installed) and their pins.
class Install : public ::testing::Test {
 protected:
  // Members are initialised in the order written, and later ones use earlier ones: the paths need
  // scratch, the pins need the contents. Keep that order when adding fields.
  vx_test::ScratchDir scratch;
  fs::path source = scratch / "bundle";
  // Below folders that do not exist yet.
  fs::path target = scratch / "cache" / "vantelorix" / "ocr-models";
  // 70,009 and 90,011 bytes, both above the 65,536 from which an installed file counts as a model.
  // Smaller contents would be installed again on a second run. The two differ, so swapped files
  // would be noticed.
  const std::string detection = std::string(70'000, 'd') + "detection";
  const std::string recognition = std::string(90'000, 'r') + "recognition";
  const std::string detection_pin = sha256_hex(detection).value();
  const std::string recognition_pin = sha256_hex(recognition).value();
  std::vector<ModelPin> pins = {{"text-detection.onnx", detection_pin},
                                {"text-recognition.onnx", recognition_pin}};

  // Creates only the bundle; target stays absent so that the installation has to make it. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    fs::create_directory(source);
    ASSERT_TRUE(vx::fs::write_atomic(source / "text-detection.onnx", detection, 0644));
    ASSERT_TRUE(vx::fs::write_atomic(source / "text-recognition.onnx", recognition, 0644));
  }
};

TEST_F(Install, FillsAFolderThatIsNotThere) {
  auto installed = install_bundled(source, target, pins);
  ASSERT_TRUE(installed) << installed.error().display();
  EXPECT_EQ(*installed, (Names{"text-detection.onnx", "text-recognition.onnx"}));
  EXPECT_EQ(folder_names(target), (Names{"text-detection.onnx", "text-recognition.onnx"}));
  EXPECT_EQ(vx_test::read_text(target / "text-detection.onnx"), detection);
  EXPECT_EQ(vx_test::read_text(target / "text-recognition.onnx"), recognition);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be exactly
  // 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A second run finds both and leaves them as they are.
  struct stat before {};
  ASSERT_EQ(::stat((target / "text-detection.onnx").c_str(), &before), 0);
  auto again = install_bundled(source, target, pins);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(again->empty());
  struct stat after {};
  ASSERT_EQ(::stat((target / "text-detection.onnx").c_str(), &after), 0);
  // Equal text would not reveal a rewrite. A file replaced by renaming a new one over it would
  // have another inode number.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// The folder the installation makes is private to this user also when its name ends in a
// separator, as the folder of VANTELORIX_OCR_MODELS may.
TEST_F(Install, CreatedFolderIsPrivateHoweverItIsSpelled) {
  for (const std::string spelling : {"models", "models/", "models//"}) {
    SCOPED_TRACE(spelling);
    // A new scratch folder for each spelling, so that the folder is created every time and not
    // found from the round before.
    vx_test::ScratchDir dir;
    // With a trailing separator the last component of the path is empty, so the name of the folder
    // to create is not simply the path's filename.
    const fs::path folder = dir / "cache" / spelling;
    auto installed = install_bundled(source, folder, pins);
    ASSERT_TRUE(installed) << installed.error().display();
    EXPECT_EQ(folder_names(folder), (Names{"text-detection.onnx", "text-recognition.onnx"}));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

// A model the folder already holds, in either form, is kept; a file too small to be a model
// does not count and is replaced.
TEST_F(Install, InstallsOnlyWhatTheFolderLacks) {
  // One file already in the folder, its size in bytes, and the names that install_bundled should
  // then report, in pin order.
  struct Case {
    const char* present;
    std::size_t size;
    Names installed;
  };
  // 65,536 bytes is the smallest size that counts as a model and 65,535 is one too few. The .vxm
  // row shows that the native form stands in for the .onnx file of the same model.
  const Case cases[] = {
      {"text-detection.onnx", 65'536, {"text-recognition.onnx"}},
      {"text-detection.vxm", 65'536, {"text-recognition.onnx"}},
      {"text-recognition.onnx", 100'000, {"text-detection.onnx"}},
      {"text-detection.onnx", 65'535, {"text-detection.onnx", "text-recognition.onnx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present);
    vx_test::ScratchDir dir;
    const fs::path folder = dir / "models";
    fs::create_directory(folder);
    // Mode 0744 whatever the umask: others may read but not write, which the installation accepts.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // This text matches neither pin, so the kept rows also show that a model already there is not
    // held to the checksum.
    const std::string theirs(c.size, 'x');
    ASSERT_TRUE(vx::fs::write_atomic(folder / c.present, theirs, 0644));
    auto installed = install_bundled(source, folder, pins);
    ASSERT_TRUE(installed) << installed.error().display();
    EXPECT_EQ(*installed, c.installed);
    // There are two pins, so one installed name means the other model was kept, and two mean the
    // small file was replaced.
    const bool kept = c.installed.size() == 1;
    if (kept) {
      EXPECT_EQ(vx_test::read_text(folder / c.present), theirs);
    }
    Names expected = c.installed;
    if (kept) expected.push_back(c.present);
    // The kept name was appended last, but the listing is compared in sorted order:
    // text-detection.vxm has to move before text-recognition.onnx.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(folder), expected);
    for (const std::string& name : c.installed) {
      EXPECT_EQ(vx_test::read_text(folder / name),
                name == "text-detection.onnx" ? detection : recognition);
    }
  }
}

// A bundle that cannot be installed whole installs nothing: the folder is left without models
// and without temporary files.
TEST_F(Install, FaultyBundleInstallsNothing) {
  // The detection file stays good and comes first in the pins, so an empty target shows that it is
  // not left behind when a later file fails.
  const std::string other = recognition + "!";
  ASSERT_TRUE(vx::fs::write_atomic(source / "text-recognition.onnx", other, 0644));
  auto wrong = install_bundled(source, target, pins);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "bundled model " +
                                         (source / "text-recognition.onnx").string() +
                                         " does not match its pinned checksum: expected " +
                                         recognition_pin + ", got " + sha256_hex(other).value());
  EXPECT_TRUE(folder_names(target).empty());

  fs::remove(source / "text-recognition.onnx");
  auto missing = install_bundled(source, target, pins);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "reading bundled model " +
                                           (source / "text-recognition.onnx").string() +
                                           ": No such file or directory");
  EXPECT_TRUE(folder_names(target).empty());

  // A folder under the model's name exists but cannot be read as a file. It can be made only
  // because the file was removed above.
  fs::create_directory(source / "text-recognition.onnx");
  auto folder = install_bundled(source, target, pins);
  ASSERT_FALSE(folder);
  EXPECT_THAT(folder.error().display(), ::testing::HasSubstr("not a regular file"));
  EXPECT_TRUE(folder_names(target).empty());
}

TEST_F(Install, UnsafeFolderOrPinIsRefused) {
  fs::create_directories(target);
  // Set explicitly, because the umask would normally take write permission from a newly created
  // folder.
  fs::permissions(target, fs::perms::all);
  auto open = install_bundled(source, target, pins);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().display(),
            "model folder " + target.string() + " may be written by every user");
  EXPECT_TRUE(folder_names(target).empty());

  // Back to 0700, so that the next refusal comes from the pin and not from the folder.
  fs::permissions(target, fs::perms::owner_all);
  // Dropping the first of 64 hex digits leaves 63, and a pin of the wrong length is treated as no
  // pin. The view points into a fixture member, which outlives the call.
  pins[1].sha256 = std::string_view(recognition_pin).substr(1);
  auto unpinned = install_bundled(source, target, pins);
  ASSERT_FALSE(unpinned);
  EXPECT_EQ(unpinned.error().display(),
            "refusing to install text-recognition.onnx without a pinned SHA-256 checksum");
  EXPECT_TRUE(folder_names(target).empty());
}

// The built-in pins are those of the models that come with the sources.
TEST(InstallBundled, BuiltInPinsTakeTheBundledModels) {
  vx_test::ScratchDir scratch;
  const fs::path bundle = fs::path(VX_SOURCE_DIR) / "resources" / "ocr-models";
  // Without a pins argument the built-in ones apply, so a model changed in the sources without its
  // pin fails here.
  auto installed = install_bundled(bundle, scratch / "models");
  ASSERT_TRUE(installed) << installed.error().display();
  EXPECT_EQ(*installed, (Names{"text-detection.onnx", "text-recognition.onnx"}));
  for (const std::string& name : *installed) {
    EXPECT_EQ(vx_test::read_bytes(scratch / "models" / name), vx_test::read_bytes(bundle / name))
        << name;
  }
  // Another built-in model needs this count and the list of names above changed together.
  EXPECT_EQ(built_in_pins().size(), 2u);
}

}  // namespace
}  // namespace vx_ocr::models
