#pragma once
// What the style bar's rows edit on an object: the field its value slider moves, the segments
// of its kind picker and what a click on one stores. The bar draws them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/document.hpp"

namespace vantelorix::style_bar {

// The value slider of an object kind: label, range, unit and the field it moves; none for
// stamps, images, simplify areas and shapes without an outline.
struct ValueRow {
  std::string_view label;
  float lo = 0;
  float hi = 0;
  std::string_view unit;
  float* field = nullptr;
};
std::optional<ValueRow> value_row_of(vx_core::Object& object);

// The kind picker of an object: its segment labels, the highlighted one (none: no highlight),
// and what a click on segment i stores. None for stamps, images, pens, simplify areas, and
// for a selected highlighter.
struct KindPicker {
  std::vector<std::string_view> labels;
  std::optional<std::size_t> shown;
  bool shape_picker = false;  // the three-way lens or light shape of a magnifier or spotlight
};
std::optional<KindPicker> kind_picker_of(const vx_core::Object& object, bool selected);
// Stores segment `index` of the object's picker; whether the object changed.
bool choose_kind(vx_core::Object& object, std::size_t index);

// The position of `v` among `values`; none when it is not one of them.
template <class T, std::size_t N>
std::optional<std::size_t> index_in(const std::array<T, N>& values, T v) {
  const auto it = std::find(values.begin(), values.end(), v);
  if (it == values.end()) return std::nullopt;
  return static_cast<std::size_t>(it - values.begin());
}

// Stores `values[index]` in `field`; whether the field changed. An index past the end stores
// nothing.
template <class T, std::size_t N>
bool store(T& field, const std::array<T, N>& values, std::size_t index) {
  if (index >= N || field == values[index]) return false;
  field = values[index];
  return true;
}

}  // namespace vantelorix::style_bar
