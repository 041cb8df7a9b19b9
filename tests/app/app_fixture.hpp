#pragma once
// Shared by the application tests: small documents, picture files and libraries to start
// with, and the tabs read back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "core/library.hpp"
#include "core/png.hpp"
#include "support/app_fakes.hpp"

namespace vx_test::app_tests {

using vantelorix::Action;
using vantelorix::App;
namespace action = vantelorix::action;
namespace modal = vantelorix::dialogs::modal;

inline vx_core::Document small_document(std::int64_t created_unix, std::uint8_t shade = 40) {
  vx_core::Document doc =
      vx_core::Document::create(vx_core::RgbaImage(8, 6, {shade, 90, 200, 255}));
  doc.meta.created = vx_core::DateTime{created_unix, 0, 0};
  return doc;
}

inline std::filesystem::path write_png(const std::filesystem::path& path, std::uint32_t w = 16,
                                       std::uint32_t h = 12) {
  EXPECT_TRUE(vx_core::png::write_file(path, vx_core::RgbaImage(w, h, {250, 20, 20, 255})));
  return path;
}

// A library in `root` with `count` captures, created a minute apart (the last is the newest);
// the ids in creation order.
inline std::vector<std::string> fill_library(const std::filesystem::path& root, int count,
                                             const std::vector<int>& pinned = {}) {
  vx::Result<vx_core::library::Library> lib = vx_core::library::Library::open(root);
  EXPECT_TRUE(lib) << lib.error().display();
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    vx::Result<std::string> id = lib->add_capture(small_document(1'700'000'000 + 60 * i));
    EXPECT_TRUE(id);
    ids.push_back(*id);
  }
  for (int i : pinned) lib->update(ids[i], [](auto& item) { item.pinned = true; });
  EXPECT_TRUE(lib->save_index());
  return ids;
}

inline std::vector<std::string> tab_ids(App& app) {
  std::vector<std::string> out;
  for (const vantelorix::Tab& tab : app.tabs)
    out.push_back(vantelorix::library_id(tab).value_or(""));
  return out;
}

inline vantelorix::editor::EditorTab& editor_at(App& app, std::size_t i) {
  return *vantelorix::as_editor(app.tabs.at(i));
}

}  // namespace vx_test::app_tests
