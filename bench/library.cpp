// The capture library at 10,000 and 100,000 entries: reading library.json with our reader
// against RapidJSON's DOM parse of the same bytes and writing it against RapidJSON's pretty
// writer of that DOM (both sides in turn in each case, with a same-output check; the ratios of
// the medians, ours / RapidJSON, are printed at the end), opening a library folder (index and
// the existence check of every file), a search and a sort (with the search texts built afresh
// and with them kept), a query answered from the kept result, and adding one capture (project
// file, thumbnail, index rewrite), as medians of five runs.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "core/library.hpp"
#include "json_alternate.hpp"
#include "medians.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;
using namespace vx_core::library;

constexpr std::string_view kApps[] = {"Firefox", "Terminal", "Code", "Files", "Ärzte-App"};

std::vector<LibraryItem> bench_items(std::size_t count) {
  std::vector<LibraryItem> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    LibraryItem item;
    item.id = fmt::format("{:032x}", i * 2654435761u);
    item.file = fmt::format("Captures/2026-{:02}/{}.vxproj", i % 12 + 1, item.id);
    item.kind = i % 7 == 0 ? ItemKind::video : ItemKind::image;
    // In the local zone, as the library stores them and reads them back.
    item.created = DateTime::in_local_zone(1767225600 + static_cast<std::int64_t>(i) * 2671, 0);
    // Changed one to four days after it was made, as edited captures are.
    item.modified = DateTime::in_local_zone(
        item.created.unix_seconds + static_cast<std::int64_t>(i % 4 + 1) * 86400 + 3600, 0);
    item.capture_type = static_cast<CaptureType>(i % 15);
    if (i % 3 != 0) item.app_name = std::string(kApps[i % 5]);
    item.window_title = fmt::format("Document {} - Editor", i);
    if (i % 4 == 0) item.url = fmt::format("https://www.site{}.example/page/{}", i % 50, i);
    item.tags = {"bench", fmt::format("Tag{}", i % 9)};
    item.flagged = i % 11 == 0;
    item.width = 800 + static_cast<std::uint32_t>(i % 1200);
    item.height = 600 + static_cast<std::uint32_t>(i % 700);
    if (i % 13 == 0) item.trashed = item.created;
    items.push_back(std::move(item));
  }
  return items;
}

// A library folder with its index and an empty file per entry, made once per size.
struct Fixture {
  stdfs::path root;
  std::string text;
  ~Fixture() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

const Fixture& fixture(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> made;
  auto& slot = made[count];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->root =
        stdfs::temp_directory_path() / fmt::format("vx-bench-library-{}-{}", ::getpid(), count);
    const std::vector<LibraryItem> items = bench_items(count);
    slot->text = index_to_text(items).value();
    for (int m = 1; m <= 12; ++m) {
      stdfs::create_directories(slot->root / fmt::format("Captures/2026-{:02}", m));
    }
    for (const LibraryItem& item : items) std::ofstream(slot->root / item.file);
    std::ofstream(slot->root / "library.json", std::ios::binary) << slot->text;
  }
  return *slot;
}

Library open_fixture(std::size_t count) {
  auto library = Library::open(fixture(count).root);
  return std::move(library).value();
}

vx_bench::Alternation& alternation() {
  static vx_bench::Alternation a("RapidJSON");
  return a;
}

std::string rapidjson_pretty(const rapidjson::Document& dom) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  dom.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Reading: our typed read of the entries against RapidJSON's DOM parse of the same bytes. Ours
// does more: every member is checked against its record, names, numbers and date-times are
// converted (each date-time also into the local zone), and the entries' strings are allocated.
// The check: each side's result written back gives the input's bytes again.
void parse(benchmark::State& state, std::size_t count, const std::string& name) {
  const std::string& text = fixture(count).text;
  const auto items = parse_index(text);
  rapidjson::Document back;
  back.Parse(text.data(), text.size());
  const bool same = items && index_to_text(*items) == text && !back.HasParseError() &&
                    rapidjson_pretty(back) == text;
  alternation().run(
      state, name, {same, "each side's result written back equals the input"},
      [&] {
        auto read = parse_index(text);
        if (!read) state.SkipWithError(read.error().message().c_str());
        benchmark::DoNotOptimize(read);
      },
      [&] {
        rapidjson::Document dom;
        dom.Parse(text.data(), text.size());
        if (dom.HasParseError()) state.SkipWithError("RapidJSON refused the text");
        benchmark::DoNotOptimize(dom);
      });
}

// Writing: our writer of the entries against RapidJSON's pretty writer of a DOM of that text.
void write(benchmark::State& state, std::size_t count, const std::string& name) {
  const std::vector<LibraryItem> items = parse_index(fixture(count).text).value();
  rapidjson::Document dom;
  dom.Parse(fixture(count).text.data(), fixture(count).text.size());
  const bool same = index_to_text(items) == rapidjson_pretty(dom);

  alternation().run(
      state, name, {same, "our text equals RapidJSON's, byte for byte"},
      [&] {
        auto text = index_to_text(items);
        benchmark::DoNotOptimize(text);
      },
      [&] {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        dom.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
      });
}

void open_library(benchmark::State& state, std::size_t count) {
  for (auto _ : state) {
    Library library = open_fixture(count);
    benchmark::DoNotOptimize(library.items().data());
  }
}

void save_library(benchmark::State& state, std::size_t count) {
  Library library = open_fixture(count);
  for (auto _ : state) {
    if (!library.save_index()) state.SkipWithError("index not written");
  }
}

LibraryFilter search_filter() {
  LibraryFilter filter;
  filter.search = "firefox tag3";
  return filter;
}

// Every entry changed before each query: search texts built afresh, as on a first search.
void search_cold(benchmark::State& state, std::size_t count) {
  Library library = open_fixture(count);
  const LibraryFilter filter = search_filter();
  const std::string id = library.items().front().id;
  for (auto _ : state) {
    library.update(id, [](LibraryItem& item) { item.pinned = !item.pinned; });
    benchmark::DoNotOptimize(library.query(filter, LibrarySort::newest_first).size());
  }
}

// The search texts kept, two searches in turn so that no result is reused.
void search_warm(benchmark::State& state, std::size_t count) {
  Library library = open_fixture(count);
  LibraryFilter filters[2] = {search_filter(), search_filter()};
  filters[1].search = "terminal 2026";
  std::size_t turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(library.query(filters[turn++ % 2], LibrarySort::newest_first).size());
  }
}

void sort_by_name(benchmark::State& state, std::size_t count) {
  Library library = open_fixture(count);
  LibraryFilter filters[2];
  filters[1].flagged_only = true;
  std::size_t turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(library.query(filters[turn++ % 2], LibrarySort::name).size());
  }
}

void query_kept(benchmark::State& state, std::size_t count) {
  Library library = open_fixture(count);
  const LibraryFilter filter = search_filter();
  for (auto _ : state) {
    benchmark::DoNotOptimize(library.query(filter, LibrarySort::name).size());
  }
}

void add_capture(benchmark::State& state, std::size_t count) {
  const stdfs::path root =
      stdfs::temp_directory_path() / fmt::format("vx-bench-library-add-{}", ::getpid());
  stdfs::remove_all(root);
  stdfs::copy(fixture(count).root, root, stdfs::copy_options::recursive);
  Library library = Library::open(root).value();
  RgbaImage image(1920, 1080, {40, 90, 200, 255});
  Document doc = Document::create(std::move(image));
  for (auto _ : state) {
    auto id = library.add_capture(doc);
    if (!id) state.SkipWithError(id.error().display().c_str());
  }
  stdfs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  using Body = void (*)(benchmark::State&, std::size_t);
  const std::pair<const char*, Body> bodies[] = {
      {"open", open_library},       {"save_index", save_library},   {"search_cold", search_cold},
      {"search_warm", search_warm}, {"sort_by_name", sort_by_name}, {"query_kept", query_kept},
      {"add_capture", add_capture},
  };
  using PairBody = void (*)(benchmark::State&, std::size_t, const std::string&);
  const std::pair<const char*, PairBody> pairs[] = {{"parse", parse}, {"write", write}};
  for (const std::size_t count : {std::size_t{10'000}, std::size_t{100'000}}) {
    for (const auto& [op, body] : pairs) {
      const std::string name = fmt::format("{}/{}", op, count);
      benchmark::RegisterBenchmark(name.c_str(), body, count, name)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(count > 10'000 ? 7 : 21)
          ->Repetitions(1);
    }
    for (const auto& [name, body] : bodies) {
      benchmark::RegisterBenchmark(fmt::format("{}/{}", name, count).c_str(), body, count)
          ->Unit(benchmark::kMillisecond);
    }
  }
  vx_bench::RatioReporter reporter("rapidjson/", "RapidJSON");
  const int status = vx_bench::run_with_medians(argc, argv, 5, reporter);
  alternation().print();
  return status;
}
