// Select All then Trash, and Select All then Flag / unflag, in libraries of 1 000, 10 000 and
// 100 000 captures: medians of five runs of each edit (the index write left out), each begun
// with the processor's caches cold, as a click after other work finds them, so that the small
// library is not timed from the cache and the large one from memory; and the growth exponent
// from 1 000 to 100 000 (1 is linear). Beside them, at the two smaller sizes, the edit as one
// search of the entries per selected id, which grows with the square.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/library/edits.hpp"
#include "core/library.hpp"
#include "timing.hpp"

namespace {

namespace stdfs = std::filesystem;
using vx_core::library::Library;
using vx_core::library::LibraryItem;

constexpr std::size_t kSizes[] = {1'000, 10'000, 100'000};
constexpr int kRuns = 5;

// A library folder of `count` captures, each with an empty file, removed on destruction.
struct Folder {
  stdfs::path root;
  std::vector<std::string> ids;

  explicit Folder(std::size_t count)
      : root(stdfs::temp_directory_path() /
             fmt::format("vx-bench-library-bulk-{}-{}", ::getpid(), count)) {
    std::vector<LibraryItem> items(count);
    stdfs::create_directories(root / "Captures/2026-05");
    for (std::size_t i = 0; i < count; ++i) {
      LibraryItem& item = items[i];
      item.id = fmt::format("{:032x}", i * 2654435761u);
      item.file = "Captures/2026-05/" + item.id + ".vxproj";
      item.created = vx_core::DateTime::in_local_zone(1778000000 + static_cast<std::int64_t>(i), 0);
      item.modified = item.created;
      item.width = 800;
      item.height = 600;
      item.flagged = i % 3 == 0;
      std::ofstream(root / item.file);
      ids.push_back(item.id);
    }
    std::ofstream(root / "library.json", std::ios::binary)
        << vx_core::library::index_to_text(items).value();
  }
  ~Folder() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

// Writes a buffer larger than any processor cache, which pushes the library out of them.
void chill_caches() {
  static std::vector<unsigned char> buffer(256u << 20);
  for (std::size_t i = 0; i < buffer.size(); i += 64) ++buffer[i];
}

// The median time of `edit` on a freshly opened library, in milliseconds.
template <typename F>
double median_ms(const Folder& folder, F&& edit) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    Library library = Library::open(folder.root).value();
    chill_caches();
    times.push_back(vx_bench::time_ms([&] { edit(library); }));
    if (!library.dirty()) std::fprintf(stderr, "the edit changed nothing\n");
  }
  return vx_bench::median(std::move(times));
}

void trash(Library& library, const std::vector<std::string>& ids) {
  vantelorix::library_view::trash_items(library, ids);
}

void flag(Library& library, const std::vector<std::string>& ids) {
  vantelorix::library_view::flag_or_unflag(library, ids);
}

// The edit as it was: a search of the entries for every selected id.
void trash_per_id(Library& library, const std::vector<std::string>& ids) {
  const vx_core::DateTime now = library.now();
  for (const std::string& id : ids) {
    library.update(id, [&](LibraryItem& item) {
      item.trashed = now;
      item.pinned = false;
    });
  }
}

}  // namespace

int main() {
  double trash_ms[3] = {}, flag_ms[3] = {};
  fmt::print("{:>9}  {:>12}  {:>12}  {:>20}\n", "captures", "trash ms", "flag ms",
             "trash per id, ms");
  for (std::size_t s = 0; s < 3; ++s) {
    const Folder folder(kSizes[s]);
    trash_ms[s] = median_ms(folder, [&](Library& l) { trash(l, folder.ids); });
    flag_ms[s] = median_ms(folder, [&](Library& l) { flag(l, folder.ids); });
    const std::string per_id =
        kSizes[s] <= 10'000
            ? fmt::format("{:.3f}",
                          median_ms(folder, [&](Library& l) { trash_per_id(l, folder.ids); }))
            : std::string("-");
    fmt::print("{:>9}  {:>12.3f}  {:>12.3f}  {:>20}\n", kSizes[s], trash_ms[s], flag_ms[s], per_id);
  }
  const auto exponent = [](const double(&ms)[3]) {
    return std::log(ms[2] / ms[0]) / std::log(static_cast<double>(kSizes[2]) / kSizes[0]);
  };
  fmt::print("growth exponent, 1 000 to 100 000: trash {:.2f}, flag {:.2f}\n", exponent(trash_ms),
             exponent(flag_ms));
  return 0;
}
