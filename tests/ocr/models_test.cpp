/*
 * Checks how the model folder is chosen from the environment, which files in it count as models,
 * and what load_model gives for good and damaged files. Choosing a file depends on its kind, name
 * and size, so those tests write plain zeros. The loading tests need real models and have
 * make_models.py generate them. Environment changes go through EnvScope, which alters the whole
 * process and puts the old value back at the end of its scope.
 */
#include "ocr/models.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "models_fixture.hpp"
#include "support/tools.hpp"

namespace vx_ocr::models {
namespace {

namespace fs = std::filesystem;

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the full size is on disk when the caller looks.
void write_zeros(const fs::path& path, std::size_t n) {
  std::ofstream(path, std::ios::binary) << std::string(n, '\0');
}

// Sets or clears an environment variable for one test.
class EnvScope {
 public:
  // A null value unsets the variable, while an empty string sets it to empty. The name is kept as
  // a pointer, so it must outlive the object, as a literal does.
  EnvScope(const char* name, const char* value) : name_(name) {
    // Copied before the change, because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set, which the destructor must tell apart from one set to an
  // empty string.
  std::optional<std::string> old_;
};

TEST(ModelsDir, EnvironmentThenCacheThenHome) {
  // A null pointer leaves that variable unset.
  struct Case {
    const char* models;
    const char* cache;
    const char* home;
    std::string want;
  };
  // A non-empty first variable is taken as it stands, even when relative; an empty one counts as
  // unset. A relative cache folder is passed over, so "rel-cache" with "/h" gives the folder below
  // /h/.cache.
  const Case cases[] = {
      {"relative/models", "/c", "/h", "relative/models"},
      {"", "/c", "/h", "/c/vantelorix/ocr-models"},
      {nullptr, "/c", "/h", "/c/vantelorix/ocr-models"},
      {nullptr, "rel-cache", "/h", "/h/.cache/vantelorix/ocr-models"},
      {nullptr, nullptr, "/h", "/h/.cache/vantelorix/ocr-models"},
  };
  for (const auto& c : cases) {
    // All three are set for each row and restored at the end of the iteration, so neither the
    // caller's environment nor an earlier row affects the result.
    EnvScope m("VANTELORIX_OCR_MODELS", c.models);
    EnvScope x("XDG_CACHE_HOME", c.cache);
    EnvScope h("HOME", c.home);
    EXPECT_EQ(models_dir(), fs::path(c.want)) << (c.models ? c.models : "(unset)");
  }
}

TEST(ModelsDir, MissingFolderIsReturnedButHoldsNoModels) {
  vx_test::ScratchDir dir;
  const auto missing = dir / "not-there";
  EnvScope m("VANTELORIX_OCR_MODELS", missing.c_str());
  EXPECT_EQ(models_dir(), missing);
  EXPECT_FALSE(models_present(models_dir()));
  // Neither asking for the folder nor searching it creates it.
  EXPECT_FALSE(fs::exists(missing));
}

TEST(FindModel, UsableSizeKindAndOrder) {
  vx_test::ScratchDir dir;
  const auto onnx = dir / "text-detection.onnx";
  const auto native = dir / "text-detection.vxm";

  // One byte below the smallest usable size; the next write reaches it exactly.
  write_zeros(onnx, 65535);
  EXPECT_EQ(find_model(dir.path(), kDetectionModel), std::nullopt);
  write_zeros(onnx, 65536);
  EXPECT_EQ(find_model(dir.path(), kDetectionModel), onnx);

  // The native file is also the larger one, so the choice goes by form and not by size.
  write_zeros(native, 70000);
  EXPECT_EQ(find_model(dir.path(), kDetectionModel), onnx) << "ONNX wins over the native form";

  fs::remove(onnx);
  fs::create_directory(onnx);
  EXPECT_EQ(find_model(dir.path(), kDetectionModel), native) << "a folder is skipped";

  fs::remove(onnx);
  fs::create_symlink(dir / "nowhere", onnx);
  EXPECT_EQ(find_model(dir.path(), kDetectionModel), native) << "a broken link is skipped";

  EXPECT_FALSE(models_present(dir.path())) << "the recognition model is missing";
  // The detection model is still found through its native file, since the .onnx name is a broken
  // link. Removing the native file below therefore leaves none.
  write_zeros(dir / "text-recognition.onnx", 65536);
  EXPECT_TRUE(models_present(dir.path()));
  fs::remove(native);
  EXPECT_FALSE(models_present(dir.path()));
}

TEST(LoadModel, BothFormsCarryShapeAndMetadata) {
  vx_test::ScratchDir dir;
  vx_ocr_test::make_model(dir / "det.onnx", "det", {"--height", "320", "--width", "480"});
  // A height of 0 asks for a model without a fixed height, which the shape below reports as
  // nullopt in third place.
  vx_ocr_test::make_model(dir / "sym.onnx", "det", {"--height", "0", "--width", "480"});
  vx_ocr_test::make_model(dir / "rec.onnx", "rec");
  vx_ocr_test::make_model(dir / "rec.vxm", "rec", {"--native"});

  const auto det = load_model(dir / "det.onnx");
  ASSERT_TRUE(det) << det.error().display();
  ASSERT_TRUE(det->first_input_shape);
  EXPECT_EQ(*det->first_input_shape, (std::vector<onnx::Dim>{1, 3, 320, 480}));

  const auto sym = load_model(dir / "sym.onnx");
  ASSERT_TRUE(sym) << sym.error().display();
  EXPECT_EQ(*sym->first_input_shape, (std::vector<onnx::Dim>{1, 3, std::nullopt, 480}));

  const auto rec = load_model(dir / "rec.onnx");
  const auto nat = load_model(dir / "rec.vxm");
  ASSERT_TRUE(rec) << rec.error().display();
  ASSERT_TRUE(nat) << nat.error().display();
  EXPECT_EQ(rec->first_input_shape, nat->first_input_shape);
  for (const char* key : {"vantelorix.alphabet", "vantelorix.crop_height", "vantelorix.stride",
                          "vantelorix.norm_mean", "vantelorix.norm_std"}) {
    // Needed before the comparison, because a key missing from both forms would compare equal.
    ASSERT_TRUE(rec->meta(key)) << key;
    EXPECT_EQ(rec->meta(key), nat->meta(key)) << key;
  }
  EXPECT_EQ(rec->meta("vantelorix.stride"), "32");
}

TEST(LoadModel, Failures) {
  vx_test::ScratchDir dir;
  vx_ocr_test::make_model(dir / "good.onnx", "det");
  vx_ocr_test::make_model(dir / "good.vxm", "det", {"--native"});
  const auto onnx = vx_test::read_bytes(dir / "good.onnx");
  const auto native = vx_test::read_bytes(dir / "good.vxm");

  // Writes the bytes and returns the path, so that damaged files can be listed directly among the
  // cases.
  auto write = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return dir / name;
  };
  // Takes its input by value, so the good bytes stay whole for the other cases. It must not cut
  // more than there is, or the unsigned size would wrap.
  auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  // Only byte 7 changes and the length stays right, so the refusal comes from that byte alone.
  auto flipped_magic = native;
  flipped_magic[7] = 2;
  auto extra = native;
  extra.push_back(0);

  // The garbage has 70,000 bytes, enough for find_model, so size is not what rules it out. The
  // name ".onnx" has no extension at all, since a leading dot begins a file name.
  const fs::path cases[] = {
      write("short.onnx", cut(onnx, 100)),
      write("short.vxm", cut(native, 1)),
      write("long.vxm", extra),
      write("version.vxm", flipped_magic),
      write("garbage.onnx", std::vector<std::uint8_t>(70000, 0xff)),
      dir / "missing.onnx",
      dir / "missing.ONNX",
      dir / "good.onnx.bak",
      dir / ".onnx",
  };
  for (const auto& path : cases) {
    const auto r = load_model(path);
    ASSERT_FALSE(r) << path;
    const std::string want = "failed to load OCR model " + path.string() + ": ";
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(r.error().display().rfind(want, 0), 0u) << r.error().display();
    EXPECT_TRUE(r.error().contexts().empty());
  }
  // A capital extension is refused by name: the file is not even looked for.
  EXPECT_NE(load_model(dir / "missing.ONNX").error().message().find("unrecognised model format"),
            std::string::npos);
  // The same bytes as good.onnx, so only the capital extension can be the reason for refusing
  // them.
  write("capital.ONNX", onnx);
  EXPECT_FALSE(load_model(dir / "capital.ONNX"));
}

}  // namespace
}  // namespace vx_ocr::models
