#include "base/fs.hpp"

#include <sys/stat.h>
#include <set>

#include <gtest/gtest.h>

#include "base/uuid.hpp"

namespace {

namespace stdfs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() / ("vx-fs-test-" + vx::uuid_v4_hex());
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }
  stdfs::path dir_;
};

std::string read_text(const stdfs::path& p) {
  auto bytes = vx::fs::read_file(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

TEST_F(FsTest, WriteAtomicReplacesTheTargetAndLeavesNoTemporary) {
  stdfs::path target = dir_ / "settings.json";
  stdfs::path temp = vx::fs::with_extension(target, "json.tmp");
  EXPECT_EQ(temp.filename(), "settings.json.tmp");
  ASSERT_TRUE(vx::fs::write_atomic(target, temp, std::string_view("first")));
  ASSERT_TRUE(vx::fs::write_atomic(target, temp, std::string_view("second")));
  EXPECT_EQ(read_text(target), "second");
  EXPECT_FALSE(stdfs::exists(temp));
}

TEST_F(FsTest, FailedWriteKeepsTheOldContentAndRemovesTheTemporary) {
  stdfs::path target = dir_ / "library.json";
  stdfs::path temp = dir_ / "library.json.tmp";
  ASSERT_TRUE(vx::fs::write_atomic(target, temp, std::string_view("precious")));
  vx::Status s = vx::fs::write_atomic(target, temp, [](int fd) -> vx::Status {
    (void)::write(fd, "half", 4);
    return vx::fail("disk full");
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "writing " + target.string() + ": disk full");
  EXPECT_EQ(read_text(target), "precious");
  EXPECT_FALSE(stdfs::exists(temp));
}

TEST_F(FsTest, ReadErrorsCarryThePath) {
  auto missing = vx::fs::read_file(dir_ / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "reading " + (dir_ / "nope").string() + ": No such file or directory");
  EXPECT_FALSE(vx::fs::read_file(dir_));  // a folder is not a file
}

TEST(FsNames, WithExtensionReplacesOrAppends) {
  EXPECT_EQ(vx::fs::with_extension("/a/x.cfg", "json.tmp"), "/a/x.json.tmp");
  EXPECT_EQ(vx::fs::with_extension("/a/settings", "json.tmp"), "/a/settings.json.tmp");
  EXPECT_EQ(vx::fs::with_extension("/a/b.vxproj", "vxproj.tmp"), "/a/b.vxproj.tmp");
}

TEST_F(FsTest, PrivateDirIsMadeOwnerOnly) {
  stdfs::path d = dir_ / "run" / "vantelorix";
  ASSERT_TRUE(vx::fs::ensure_private_dir(d));
  struct stat st {};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(d.c_str(), 0777);
  ASSERT_TRUE(vx::fs::ensure_private_dir(d));
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  stdfs::create_symlink(d, dir_ / "link");
  EXPECT_FALSE(vx::fs::ensure_private_dir(dir_ / "link"));
}

TEST(Uuid, IsVersion4InLowerHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = vx::uuid_v4_hex();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4');
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
