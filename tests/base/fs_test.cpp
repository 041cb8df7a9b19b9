#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "base/uuid.hpp"

namespace {

namespace stdfs = std::filesystem;
constexpr std::uint64_t kCap = 1 << 20;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() / ("vx-fs-test-" + vx::uuid_v4_hex());
    stdfs::create_directories(dir_);
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    stdfs::remove_all(dir_);
  }
  // Every name in the folder, so that a left-over temporary shows.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir_)) out.insert(e.path().filename());
    return out;
  }
  stdfs::path dir_;
  ::mode_t old_umask_ = 0;
};

std::string read_text(const stdfs::path& p) {
  auto bytes = vx::fs::read_file(p, kCap);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

::mode_t mode_of(const stdfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(FsTest, WriteAtomicReplacesTheTargetAndLeavesNoTemporary) {
  stdfs::path target = dir_ / "settings.json";
  ASSERT_TRUE(vx::fs::write_atomic(target, std::string_view("first"), vx::fs::kPrivateFileMode));
  ASSERT_TRUE(vx::fs::write_atomic(target, std::string_view("second"), vx::fs::kPrivateFileMode));
  EXPECT_EQ(read_text(target), "second");
  EXPECT_EQ(names(), std::set<std::string>{"settings.json"});
}

// The temporary's name is longer than the target's; a target with the longest name a file may
// have is still written.
TEST_F(FsTest, WriteAtomicTakesTheLongestFileName) {
  const std::string name(255, 'n');
  ASSERT_TRUE(vx::fs::write_atomic(dir_ / name, std::string_view("long"), 0600));
  EXPECT_EQ(read_text(dir_ / name), "long");
  EXPECT_EQ(names(), std::set<std::string>{name});
}

TEST_F(FsTest, FailedWriteKeepsTheOldContentAndRemovesTheTemporary) {
  stdfs::path target = dir_ / "library.json";
  ASSERT_TRUE(vx::fs::write_atomic(target, std::string_view("precious"), 0600));
  vx::Status s = vx::fs::write_atomic(
      target,
      [](int fd) -> vx::Status {
        (void)::write(fd, "half", 4);
        return vx::fail("disk full");
      },
      0600);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "writing " + target.string() + ": disk full");
  EXPECT_EQ(read_text(target), "precious");
  EXPECT_EQ(names(), std::set<std::string>{"library.json"});
}

// Writers of one target never see each other's temporaries: every write succeeds, and a
// reader only ever finds one writer's whole content.
TEST_F(FsTest, ConcurrentWritersOfOneTargetNeverExposeAPartialFile) {
  stdfs::path target = dir_ / "library.json";
  constexpr std::size_t kSize = 256 * 1024;
  ASSERT_TRUE(vx::fs::write_atomic(target, std::string(kSize, '@'), 0600));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      std::string text = read_text(target);
      if (text.size() != kSize || text.find_first_not_of(text[0]) != std::string::npos)
        bad_reads.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      const std::string content(kSize, static_cast<char>('a' + t));
      for (int i = 0; i < 10; ++i) {
        if (!vx::fs::write_atomic(target, content, 0600)) failures.fetch_add(1);
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(names(), std::set<std::string>{"library.json"});
}

// A writer killed during a save leaves its temporary behind; a later write to the folder removes
// it, and nothing else: names of another pattern, a folder, a link, a file of another user, the
// temporary of a write still in progress and one changed only lately stay.
TEST_F(FsTest, AWriteRemovesOnlyTheTemporariesOfDeadWriters) {
  std::set<std::string> kept = {".x.0123456789AB.tmp",
                                ".x.0123456789ag.tmp",
                                ".x.0123456789a.tmp",
                                "x.0123456789ab.tmp",
                                ".x.0123456789ab.tmp~",
                                ".x-0123456789ab.tmp",
                                "victim"};
  for (const std::string& name : kept) std::ofstream(dir_ / name) << "keep";
  kept.insert(".dir.0123456789ab.tmp");
  stdfs::create_directory(dir_ / ".dir.0123456789ab.tmp");
  kept.insert(".link.0123456789ab.tmp");
  stdfs::create_symlink(dir_ / "victim", dir_ / ".link.0123456789ab.tmp");
  if (::geteuid() == 0) {
    kept.insert(".foreign.0123456789ab.tmp");
    std::ofstream(dir_ / ".foreign.0123456789ab.tmp") << "theirs";
    ASSERT_EQ(::chown((dir_ / ".foreign.0123456789ab.tmp").c_str(), 65534, 65534), 0);
  }

  // A write that is still going on.
  std::promise<void> writing;
  std::promise<void> release;
  vx::Status busy_written;
  std::thread busy([&] {
    busy_written = vx::fs::write_atomic(
        dir_ / "busy.json",
        [&](int fd) -> vx::Status {
          writing.set_value();
          release.get_future().wait();
          return vx::write_all(fd, "busy", 4) == 0 ? vx::Status() : vx::fail("short write");
        },
        0600);
  });
  writing.get_future().wait();

  // A writer that dies while it writes.
  std::set<std::string> before = names();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)vx::fs::write_atomic(
        dir_ / "settings.json",
        [](int fd) -> vx::Status {
          (void)::write(fd, "half", 4);
          ::kill(::getpid(), SIGKILL);
          return {};
        },
        0600);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(names().size(), before.size() + 1);  // the dead writer's temporary
  // Everything so far was last changed long ago.
  const timespec long_ago[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 11 * 60, 0}};
  for (const std::string& name : names()) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / name).c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Of a writer that may be alive where its lock cannot be seen.
  std::ofstream(dir_ / ".recent.0123456789ab.tmp") << "recent";
  before.insert(".recent.0123456789ab.tmp");
  kept.insert(".recent.0123456789ab.tmp");

  ASSERT_TRUE(vx::fs::write_atomic(dir_ / "library.json", std::string_view("index"), 0600));
  before.insert("library.json");
  EXPECT_EQ(names(), before);
  release.set_value();
  busy.join();
  ASSERT_TRUE(busy_written) << busy_written.error().display();
  EXPECT_EQ(read_text(dir_ / "busy.json"), "busy");
  kept.insert({"library.json", "busy.json"});
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(read_text(dir_ / "victim"), "keep");
}

TEST_F(FsTest, ASymbolicLinkTargetIsWrittenThrough) {
  stdfs::create_directories(dir_ / "real");
  std::ofstream(dir_ / "real" / "settings.json") << "old";
  // A relative link to a relative link to the file.
  stdfs::create_symlink("real/settings.json", dir_ / "hop");
  stdfs::create_symlink("hop", dir_ / "settings.json");
  ASSERT_TRUE(vx::fs::write_atomic(dir_ / "settings.json", std::string_view("new"), 0600));
  EXPECT_TRUE(stdfs::is_symlink(dir_ / "settings.json"));
  EXPECT_TRUE(stdfs::is_symlink(dir_ / "hop"));
  EXPECT_EQ(read_text(dir_ / "real" / "settings.json"), "new");
  EXPECT_EQ(names(), (std::set<std::string>{"hop", "real", "settings.json"}));
  // A link to a file that does not exist yet creates it where the link leads.
  stdfs::create_symlink("real/later.json", dir_ / "later.json");
  ASSERT_TRUE(vx::fs::write_atomic(dir_ / "later.json", std::string_view("born"), 0600));
  EXPECT_EQ(read_text(dir_ / "real" / "later.json"), "born");
  // A loop of links is an error, not a hang.
  stdfs::create_symlink("loop-b", dir_ / "loop-a");
  stdfs::create_symlink("loop-a", dir_ / "loop-b");
  EXPECT_FALSE(vx::fs::write_atomic(dir_ / "loop-a", std::string_view("x"), 0600));
}

TEST_F(FsTest, RewriteKeepsTheModeAndNewFilesTakeTheCallersMode) {
  struct Case {
    const char* name;
    ::mode_t existing;  // 0: no file yet
    ::mode_t asked;
    ::mode_t expected;
  };
  const Case cases[] = {
      {"new-private", 0, vx::fs::kPrivateFileMode, 0600},
      {"new-shared", 0, vx::fs::kSharedFileMode, 0644},
      {"kept-0600", 0600, vx::fs::kSharedFileMode, 0600},
      {"kept-0640", 0640, vx::fs::kPrivateFileMode, 0640},
      {"kept-0755", 0755, vx::fs::kPrivateFileMode, 0755},
  };
  for (const Case& c : cases) {
    stdfs::path target = dir_ / c.name;
    if (c.existing != 0) {
      std::ofstream(target) << "old";
      ::chmod(target.c_str(), c.existing);
    }
    ASSERT_TRUE(vx::fs::write_atomic(target, std::string_view("new"), c.asked)) << c.name;
    EXPECT_EQ(mode_of(target), c.expected) << c.name;
  }
}

TEST_F(FsTest, OnlyRegularFilesAreReadOrReplaced) {
  stdfs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Reading a FIFO must neither wait for a writer nor for data. Should it wait, a writer
  // that comes and goes releases it and the test fails instead of hanging.
  auto pending = std::async(std::launch::async, [&] { return vx::fs::read_file(fifo, kCap); });
  if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "read_file waits on a FIFO";
    vx::UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
  }
  auto from_fifo = pending.get();
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error().display(), "reading " + fifo.string() + ": not a regular file");
  // A device would never end.
  auto from_zero = vx::fs::read_file("/dev/zero", kCap);
  ASSERT_FALSE(from_zero);
  EXPECT_EQ(from_zero.error().display(), "reading /dev/zero: not a regular file");
  EXPECT_FALSE(vx::fs::read_file(dir_, kCap));  // a folder
  // A FIFO (or device) at the target is not replaced by a file.
  EXPECT_FALSE(vx::fs::write_atomic(fifo, std::string_view("x"), 0600));
  EXPECT_TRUE(stdfs::is_fifo(fifo));
  EXPECT_EQ(names(), std::set<std::string>{"pipe"});
}

TEST_F(FsTest, ReadsUpToTheCallersCap) {
  stdfs::path file = dir_ / "big";
  ASSERT_TRUE(vx::fs::write_atomic(file, std::string(1000, 'x'), 0600));
  EXPECT_EQ(vx::fs::read_file(file, 1000)->size(), 1000u);
  auto over = vx::fs::read_file(file, 999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "reading " + file.string() + ": larger than 999 bytes");
  auto missing = vx::fs::read_file(dir_ / "nope", kCap);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "reading " + (dir_ / "nope").string() + ": No such file or directory");
}

TEST_F(FsTest, PrivateDirIsMadeOwnerOnly) {
  stdfs::path d = dir_ / "run" / "vantelorix";
  ASSERT_TRUE(vx::fs::ensure_private_dir(d));
  EXPECT_EQ(mode_of(d), 0700u);
  ::chmod(d.c_str(), 0777);
  ASSERT_TRUE(vx::fs::ensure_private_dir(d));
  EXPECT_EQ(mode_of(d), 0700u);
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

// Ids come from random bytes read ahead: threads and a forked child must not share them.
TEST(Uuid, ThreadsAndForkedChildrenGetTheirOwnIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) seen.insert(vx::uuid_v4_hex());
  std::vector<std::future<std::vector<std::string>>> others;
  for (int t = 0; t < 4; ++t) {
    others.push_back(std::async(std::launch::async, [] {
      std::vector<std::string> ids;
      for (int i = 0; i < 100; ++i) ids.push_back(vx::uuid_v4_hex());
      return ids;
    }));
  }
  for (auto& f : others) {
    for (std::string& id : f.get()) seen.insert(std::move(id));
  }
  EXPECT_EQ(seen.size(), 403u);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = vx::uuid_v4_hex();
    ::_exit(::write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string from_child(32, '\0');
  ASSERT_EQ(::read(fds[0], from_child.data(), from_child.size()), 32);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_NE(from_child, vx::uuid_v4_hex());
}

}  // namespace
