/*
 * Writes small shell scripts that record how they were called, and reads those records back. A
 * script leaves files beside itself, named after it and the process id of the run; the readers
 * find them by prefix and suffix, then delete them. A record is therefore handed out once, and a
 * later call sees just the runs made since.
 */
#include "support/stub_programs.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace vx_test {

namespace stdfs = std::filesystem;

void StubPrograms::make(const std::string& name, int exit_code, const std::string& err) const {
  const stdfs::path stub = dir_ / name;
  // The arguments are written under a .tmp name and then renamed, so a waiting runs_of() can't
  // read a half-written list. Standard input is saved first and is complete by then. `err` lands
  // between single quotes in the script, so it must not contain one.
  std::ofstream(stub) << "#!/bin/sh\n"
                         "cat > \"$0.$$.stdin\"\n"
                         "printf '%s\\n' \"$@\" > \"$0.$$.tmp\"\n"
                         "mv \"$0.$$.tmp\" \"$0.$$.args\"\n"
                         "printf '%s' '"
                      << err << "' >&2\nexit " << exit_code << "\n";
  stdfs::permissions(stub, stdfs::perms::owner_all);
}

std::vector<std::string> StubPrograms::runs_of(const std::string& name, std::size_t count) const {
  std::vector<std::string> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Each round scans afresh, or a file seen twice would count as two runs.
    found.clear();
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(dir_.path())) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(name + ".") && file.ends_with(".args")) found.push_back(file);
    }
    if (found.size() >= count || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::string> args;
  for (const std::string& file : found) {
    args.push_back(read_text(dir_ / file));
    stdfs::remove(dir_ / file);
  }
  // Folder order is arbitrary, so sorting lets tests compare against a fixed list.
  std::sort(args.begin(), args.end());
  return args;
}

std::string StubPrograms::stdin_of(const std::string& name) const {
  std::string text;
  for (const stdfs::directory_entry& entry : stdfs::directory_iterator(dir_.path())) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name + ".") && file.ends_with(".stdin")) {
      text = read_text(entry.path());
      stdfs::remove(entry.path());
    }
  }
  return text;
}

}  // namespace vx_test
