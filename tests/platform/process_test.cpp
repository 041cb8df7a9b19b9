// Spawning outside programs: arguments reach the child unchanged, both output streams are read
// in full, and the way the child ended is reported.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "platform/process.hpp"
#include "support/tools.hpp"

namespace vx_platform::process {
namespace {

namespace stdfs = std::filesystem;

// Runs `script` through /bin/sh -c and waits for it. The "sh" after the script becomes $0, so
// `extra` starts at $1 and is what "$@" expands to. A run that fails marks the calling test as
// failed but does not end it; the caller then gets a default Finished.
Finished sh(const std::string& script, Output out = Output::capture, Output err = Output::capture,
            std::vector<std::string> extra = {}) {
  Command c{.program = "/bin/sh", .args = {"-c", script, "sh"}, .out = out, .err = err};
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
  // $$ is the shell's own pid, so the kill cases end the very child that run waits for.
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
  // Each argument is printed between angle brackets, so an empty one still shows as <>, and one
  // that was split or expanded would change the text.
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
  // Standard output is written to its end before standard error starts, and both exceed the usual
  // 64 KiB of a Linux pipe: a reader that drained standard error first would wait for ever. cat
  // ends only at end of file, so reaching exit 4 shows that a command without input does not leave
  // the child waiting for some.
  Finished f = sh("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; cat; exit 4");
  EXPECT_EQ(f.out.size(), 300000u);
  EXPECT_EQ(f.err.size(), 200000u);
  EXPECT_EQ(f.exit_code, 4);
}

TEST(Process, TheChildInheritsOnlyItsStandardStreams) {
  // A descriptor some other part of the process left inheritable, and one of our own pipes.
  vx::UniqueFd loose(::open("/dev/null", O_RDONLY));
  // Opened without O_CLOEXEC, so an exec alone would hand it on to the child.
  ASSERT_TRUE(loose);
  // The check runs inside the shell, so /proc/self is the child itself; each number that is open
  // there gets printed.
  const std::string probe = "for n in \"$@\"; do [ -e /proc/self/fd/$n ] && printf '%s ' $n; done";
  std::vector<std::string> fds = {"0", "1", "2", std::to_string(loose.get())};
  // `loose` is in the list already and is left out here, as a second mention would print it twice.
  for (int n = 3; n < 32; ++n)
    if (n != loose.get()) fds.push_back(std::to_string(n));
  // A discarded stream is still an open descriptor, which is why 2 is expected in the text.
  Finished f = sh(probe, Output::capture, Output::discard, fds);
  EXPECT_EQ(f.out, "0 1 2 ");
}

TEST(Process, ProgramsThatCannotStartAreErrors) {
  vx_test::ScratchDir dir;
  stdfs::path plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  // Three reasons for exec to fail: no file, a file without the execute bit (ofstream sets none),
  // and a folder. The failure has to come back as run's error, not as an exit code of the child.
  const stdfs::path cases[] = {dir / "missing", plain, dir.path()};
  for (const auto& program : cases) {
    auto r = run({.program = program});
    EXPECT_FALSE(r) << program;
  }
  auto missing = run({.program = dir / "missing", .out = Output::capture, .err = Output::capture});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory");
}

TEST(Process, PathFoldersAndLookup) {
  struct Case {
    const char* value;
    std::vector<stdfs::path> folders;
  };
  // Empty entries are dropped, so "::/a::" leaves just /a, while blanks and relative folders are
  // kept as they are.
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
  // The folders are searched in order: `none` does not exist, `a` has only a folder called tool,
  // and `b` wins over `c`. The answer is the path of the link in `b`, not of its target.
  std::vector<stdfs::path> folders = {dir / "none", dir / "a", dir / "b", dir / "c"};
  EXPECT_EQ(find_in(folders, "tool"), dir / "b" / "tool");
  EXPECT_EQ(find_in(folders, "absent"), std::nullopt);
  // A link whose target is missing counts as not found.
  stdfs::create_symlink(dir / "gone", dir / "a" / "dangling");
  EXPECT_EQ(find_in({dir / "a"}, "dangling"), std::nullopt);
}

TEST(Process, InputReachesTheChildAndIsClosedAfter) {
  // More than a pipe holds, while the child writes as much back: neither side may stall.
  std::string big(300000, 'x');
  big += "end";
  Command c{.program = "/bin/sh",
            .args = {"-c", "cat; printf done >&2"},
            .out = Output::capture,
            .err = Output::capture,
            .input = big};
  // printf runs only once cat has met end of file, so "done" shows that the input was closed after
  // its last byte.
  auto r = run(c);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->out, big);
  EXPECT_EQ(r->err, "done");

  // A child that never reads its input ends the writing, not the program.
  Command ignoring{.program = "/bin/sh", .args = {"-c", "exec 0<&-; exit 3"}, .input = big};
  // Writing to a pipe without a reader raises SIGPIPE, whose default action would end the test
  // process; run has to get past that and still report the exit code.
  auto ignored = run(ignoring);
  ASSERT_TRUE(ignored) << ignored.error().display();
  EXPECT_EQ(ignored->exit_code, 3);
}

TEST(Process, ANewSessionHasNoTerminalAndLeadsItsGroup) {
  // The shell reads its own line in /proc, where group, session and terminal are the fields after
  // the parent's pid.
  Command c{.program = "/bin/sh",
            .args = {"-c",
                     "read -r pid comm state ppid pgrp sid tty rest </proc/$$/stat; "
                     "echo $$ $sid $pgrp $tty"},
            .out = Output::capture,
            .new_session = true};
  auto r = run(c);
  ASSERT_TRUE(r) << r.error().display();
  std::istringstream fields(r->out);
  // A field missing from the output leaves tty at -1 and fails the last check; the 0 wanted there
  // is the kernel's number for no controlling terminal.
  long pid = 0, sid = 0, pgid = 0, tty = -1;
  fields >> pid >> sid >> pgid >> tty;
  EXPECT_EQ(sid, pid);
  EXPECT_EQ(pgid, pid);
  EXPECT_EQ(tty, 0);
}

TEST(Process, TheTimeLimitEndsTheChildAndItsGroup) {
  vx_test::ScratchDir dir;
  const stdfs::path mark = dir / "grandchild-lived";
  // The grandchild holds no stream of ours: only killing the group ends it in time.
  Command c{.program = "/bin/sh",
            .args = {"-c", "(sleep 1; touch \"$1\") </dev/null >/dev/null 2>&1 & sleep 30", "sh",
                     mark.string()},
            .out = Output::capture,
            .new_session = true,
            .time_limit = std::chrono::milliseconds(300)};
  const auto start = std::chrono::steady_clock::now();
  auto r = run(c);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The grandchild would make the file one second after its start. The limit of 0.3 s and this
  // wait of 1.5 s go past that, so a missing file means it was killed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(stdfs::exists(mark));

  Command quick{
      .program = "/bin/sh", .args = {"-c", "exit 0"}, .time_limit = std::chrono::seconds(10)};
  auto q = run(quick);
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->timed_out);
  EXPECT_TRUE(q->success());
}

TEST(Process, AStartedChildWaitsForFinishAndADroppedOneIsKilledAndReaped) {
  // `input` is set, though empty, so the child's input stays open after start and `read` blocks
  // until a line comes or finish closes it.
  const Command reader{.program = "/bin/sh",
                       .args = {"-c", "read -r line; echo \"got $line\""},
                       .out = Output::capture,
                       .input = ""};
  auto child = start(reader);
  ASSERT_TRUE(child) << child.error().display();
  EXPECT_TRUE(child->running());
  // finish takes the child over by move, sends the last input, closes it and collects output and
  // exit status.
  auto read = finish(std::move(*child), "it\n");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->out, "got it\n");

  // Input sent ahead of finish reaches the child; one that has ended refuses it.
  auto told = start(reader);
  ASSERT_TRUE(told) << told.error().display();
  ASSERT_TRUE(send_input(*told, "ahead\n"));
  auto told_read = finish(std::move(*told), "");
  ASSERT_TRUE(told_read) << told_read.error().display();
  EXPECT_EQ(told_read->out, "got ahead\n");
  auto gone = start(Command{.program = "/bin/sh", .args = {"-c", "exit 0"}, .input = ""});
  ASSERT_TRUE(gone) << gone.error().display();
  // The child ends in its own time, so this polls for up to five seconds instead of trusting one
  // fixed sleep.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       gone->running() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Input sent to a child still alive would prove nothing, so the test stops here if it has not
  // ended.
  ASSERT_FALSE(gone->running());
  EXPECT_FALSE(send_input(*gone, "late\n"));

  // Asking whether it runs leaves an ended child for finish to reap.
  auto quick = start(Command{.program = "/bin/sh", .args = {"-c", "exit 4"}});
  ASSERT_TRUE(quick) << quick.error().display();
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       quick->running() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(quick->running());
  // The exit status can be collected once only: had running() reaped the child, the 4 would be
  // lost here.
  auto ended = finish(std::move(*quick), "");
  ASSERT_TRUE(ended) << ended.error().display();
  EXPECT_EQ(ended->exit_code, 4);

  int pid = 0;
  const auto start_drop = std::chrono::steady_clock::now();
  {
    // exec puts sleep in the shell's place under the same pid, so the kill leaves no sleep behind.
    auto dropped = start(Command{.program = "/bin/sh", .args = {"-c", "exec sleep 30"}});
    ASSERT_TRUE(dropped) << dropped.error().display();
    pid = dropped->pid();
  }
  // The sleep lasts 30 seconds; less than five shows that dropping kills the child and does not
  // wait it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start_drop, std::chrono::seconds(5));
  // Signal 0 only asks whether the pid exists. An ended child that nobody waited for still does,
  // so -1 means it was reaped too.
  EXPECT_EQ(::kill(pid, 0), -1) << "child " << pid << " was not reaped";
}

}  // namespace
}  // namespace vx_platform::process
