/*
 * Builds filled rectangles, puts them into a new document in a tab of the application, and reads
 * rectangles and undo labels back. Objects get their ids in the order given, so tests name them 1,
 * 2 and so on. The tab handed back is the active one after adding.
 */
#pragma once
// Shared by the editing command tests: objects to paste and tabs holding them in a headless
// application, and what the tests read back.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/actions/action.hpp"
#include "support/app_fakes.hpp"

namespace vx_test::edit {

using namespace vx_core;

inline Object shape_at(float x, float y, float w = 10, float h = 10) {
  ShapeObj s;
  s.rect = {x, y, w, h};
  s.fill = paint::Solid{Color::rgb(0, 200, 0)};
  Object o;
  o.kind = s;
  return o;
}

// The id must name an object in the document, since the result is dereferenced directly.
inline Rect rect_of(const vantelorix::editor::EditorTab& tab, std::uint64_t id) {
  return object_kind::bounds(tab.document.find_object(id)->kind);
}

inline std::string last_label(const vantelorix::editor::EditorTab& tab) {
  return tab.document.undo_steps.empty() ? std::string() : tab.document.undo_steps.back().label;
}

inline vantelorix::editor::EditorTab& add_tab(vantelorix::App& app, std::vector<Object> objects,
                                              std::uint32_t w = 100, std::uint32_t h = 80) {
  Document doc = Document::create(RgbaImage(w, h, {250, 250, 250, 255}));
  // EXPECT rather than ASSERT, which needs a function returning void.
  for (Object& o : objects) EXPECT_TRUE(doc.add_object(std::move(o)));
  app.add_tab(std::make_unique<vantelorix::editor::EditorTab>(
      vantelorix::editor::EditorTab::create(std::move(doc))));
  return *vantelorix::as_editor(app.tabs[app.active_tab]);
}

}  // namespace vx_test::edit
