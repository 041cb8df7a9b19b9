// Spawning outside programs: arguments reach the child unchanged, both output streams are read
// in full, and the way the child ended is reported.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "platform/process.hpp"
#include "support/tools.hpp"

namespace vx_platform::process {
namespace {

namespace stdfs = std::filesystem;

Finished sh(const std::string& script, Output out = Output::capture, Output err = Output::capture,
            std::vector<std::string> extra = {}) {
  Command c{"/bin/sh", {"-c", script, "sh"}, out, err};
  c.args.insert(c.args.end(), extra.begin(), extra.end());
  auto r = run(c);
  EXPECT_TRUE(r) << r.error().display();
  return r ? *r : Finished{};
}

TEST(Process, ReportsHowTheChildEnded) {
  struct Case {
    const char* script;
    const char* status;
    bool success;
  };
  const Case cases[] = {
      {"exit 0", "exit code: 0", true},
      {"exit 1", "exit code: 1", false},
      {"exit 255", "exit code: 255", false},
      {"kill -KILL $$", "signal: SIGKILL", false},
      {"kill -TERM $$", "signal: SIGTERM", false},
  };
  for (const Case& c : cases) {
    Finished f = sh(c.script);
    EXPECT_EQ(status_text(f), c.status) << c.script;
    EXPECT_EQ(f.success(), c.success) << c.script;
  }
}

TEST(Process, ArgumentsArriveUnchangedAndStreamsAreSeparate) {
  const std::vector<std::string> args = {"two words", "$HOME", "`id`",       "a\"b'c",
                                         "",          "-y",    "semi;colon", "ünïcode"};
  Finished f = sh("for a in \"$@\"; do printf '<%s>' \"$a\"; done; printf oops >&2",
                  Output::capture, Output::capture, args);
  std::string want;
  for (const auto& a : args) want += "<" + a + ">";
  EXPECT_EQ(f.out, want);
  EXPECT_EQ(f.err, "oops");

  Finished discarded = sh("printf out; printf err >&2", Output::discard, Output::capture);
  EXPECT_EQ(discarded.out, "");
  EXPECT_EQ(discarded.err, "err");
}

TEST(Process, LargeOutputOnBothStreamsAndNoInput) {
  Finished f = sh("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; cat; exit 4");
  EXPECT_EQ(f.out.size(), 300000u);
  EXPECT_EQ(f.err.size(), 200000u);
  EXPECT_EQ(f.exit_code, 4);
}

TEST(Process, TheChildInheritsOnlyItsStandardStreams) {
  // A descriptor some other part of the process left inheritable, and one of our own pipes.
  vx::UniqueFd loose(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(loose);
  const std::string probe = "for n in \"$@\"; do [ -e /proc/self/fd/$n ] && printf '%s ' $n; done";
  std::vector<std::string> fds = {"0", "1", "2", std::to_string(loose.get())};
  for (int n = 3; n < 32; ++n)
    if (n != loose.get()) fds.push_back(std::to_string(n));
  Finished f = sh(probe, Output::capture, Output::discard, fds);
  EXPECT_EQ(f.out, "0 1 2 ");
}

TEST(Process, ProgramsThatCannotStartAreErrors) {
  vx_test::ScratchDir dir;
  stdfs::path plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  const stdfs::path cases[] = {dir / "missing", plain, dir.path()};
  for (const auto& program : cases) {
    auto r = run({program, {}, Output::discard, Output::discard});
    EXPECT_FALSE(r) << program;
  }
  auto missing = run({dir / "missing", {}, Output::capture, Output::capture});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory");
}

TEST(Process, PathFoldersAndLookup) {
  struct Case {
    const char* value;
    std::vector<stdfs::path> folders;
  };
  const Case cases[] = {
      {"", {}},
      {"/a:/b", {"/a", "/b"}},
      {"::/a::", {"/a"}},
      {"/with space:rel/dir", {"/with space", "rel/dir"}},
  };
  for (const Case& c : cases) EXPECT_EQ(path_folders(c.value), c.folders) << c.value;

  vx_test::ScratchDir dir;
  stdfs::create_directories(dir / "a" / "tool");  // a folder of that name does not count
  stdfs::create_directories(dir / "b");
  stdfs::create_directories(dir / "c");
  std::ofstream(dir / "b" / "real") << "x";
  stdfs::create_symlink(dir / "b" / "real", dir / "b" / "tool");
  std::ofstream(dir / "c" / "tool") << "x";
  std::vector<stdfs::path> folders = {dir / "none", dir / "a", dir / "b", dir / "c"};
  EXPECT_EQ(find_in(folders, "tool"), dir / "b" / "tool");
  EXPECT_EQ(find_in(folders, "absent"), std::nullopt);
  stdfs::create_symlink(dir / "gone", dir / "a" / "dangling");
  EXPECT_EQ(find_in({dir / "a"}, "dangling"), std::nullopt);
}

}  // namespace
}  // namespace vx_platform::process
