#pragma once
// Colour emoji for the UI fonts. ImGui's font builder cannot scale the bitmap strikes of the
// colour emoji face, so the emoji are decoded here, scaled to each font's size and placed in
// the atlas as coloured custom glyphs.

#include <memory>
#include <vector>

#include <imgui.h>

namespace vantelorix::ui::emoji {

struct Pending {
  int rect = 0;  // custom rect of the atlas
  ImFont* font = nullptr;
  ImWchar code_point = 0;
  float size = 0;
};

// The colour emoji face, open while it lives; empty when the face is not installed.
class Face {
 public:
  Face();
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  explicit operator bool() const { return impl_ != nullptr; }

  // Reserves atlas space in `font` (of `size` pixels) for every emoji of the Basic
  // Multilingual Plane that the face has, leaving out those that Inter, baked before them
  // over `inter_ranges` (null: not before them), already draws; call before the atlas is
  // built.
  void reserve(ImFontAtlas& atlas, ImFont* font, float size, const ImWchar* inter_ranges,
               std::vector<Pending>& out);
  // Draws the reserved glyphs into the built atlas and marks them coloured.
  void draw(ImFontAtlas& atlas, const std::vector<Pending>& pending);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantelorix::ui::emoji
