#pragma once
// Shared by the library view tests: a headless application whose library, in a scratch
// folder, holds captures a minute apart, and what its index on disk holds.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "core/library.hpp"
#include "support/app_fakes.hpp"

namespace vx_test::library_tests {

namespace lv = vantelorix::library_view;
namespace action = vantelorix::action;
using vantelorix::Action;
using vx_core::CaptureType;
using vx_core::library::ItemKind;
using vx_core::library::Library;
using vx_core::library::LibraryFilter;
using vx_core::library::LibraryItem;
namespace stdfs = std::filesystem;

inline vx_core::Document document(std::int64_t created_unix) {
  vx_core::Document doc = vx_core::Document::create(vx_core::RgbaImage(40, 30, {200, 40, 40, 255}));
  doc.meta.created = vx_core::DateTime{created_unix, 0, 0};
  return doc;
}

// The library of a headless application with `count` captures a minute apart, newest last.
struct Fixture {
  vx_test::AppHarness h;
  std::vector<std::string> ids;

  explicit Fixture(int count) {
    for (int i = 0; i < count; ++i) {
      vx::Result<std::string> id = library().add_capture(document(1'700'000'000 + 60 * i));
      EXPECT_TRUE(id);
      ids.push_back(*id);
    }
  }
  Library& library() { return *h.app().library; }
  LibraryItem item(const std::string& id) { return *library().find(id); }
  template <typename F>
  void change(const std::string& id, F f) {
    library().update(id, f);
  }
  // The entries as library.json on disk holds them.
  std::vector<LibraryItem> on_disk() {
    vx::Result<std::vector<LibraryItem>> items =
        vx_core::library::parse_index(vx_test::read_text(library().root() / "library.json"));
    EXPECT_TRUE(items);
    return items.value_or(std::vector<LibraryItem>{});
  }
  const LibraryItem* disk_item(const std::string& id) {
    static std::vector<LibraryItem> items;
    items = on_disk();
    const auto it = std::find_if(items.begin(), items.end(), [&](auto& i) { return i.id == id; });
    return it == items.end() ? nullptr : &*it;
  }
};

}  // namespace vx_test::library_tests
