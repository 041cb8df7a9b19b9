/*
 * Turns boxes of recognised words and lines into reading order and text. group_rows gathers boxes
 * that overlap vertically into rows, and order_blocks walks those rows downwards and splits them
 * at large gaps. text_from_lines then picks each separator by whether two lines meet within a row,
 * between rows or between blocks. Rows carry indices into the caller's boxes, so box and text are
 * looked up by the same number.
 */
#include "ocr/layout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vx_ocr::layout {
namespace {

// Maps a float to an integer whose plain order is totalOrder, so NaN coordinates still sort
// consistently. Negative floats have the sign bit set and their bits grow with magnitude, so
// flipping the other 31 bits reverses them: -0 becomes -1, just below +0 at 0.
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  if (bits < 0) bits ^= 0x7FFFFFFF;
  return bits;
}

float right(const Rect& r) {
  return r.x + r.w;
}
float bottom(const Rect& r) {
  return r.y + r.h;
}
float center_y(const Rect& r) {
  return r.y + 0.5f * r.h;
}

// The union of two boxes; min and max skip NaN operands.
Rect unite(const Rect& a, const Rect& b) {
  const float lx = std::fmin(a.x, b.x), ly = std::fmin(a.y, b.y);
  const float hx = std::fmax(right(a), right(b)), hy = std::fmax(bottom(a), bottom(b));
  // A negative size can put the far edge before the near one; this second min and max swaps them
  // back, so width and height do not come out negative.
  const float x0 = std::fmin(lx, hx), y0 = std::fmin(ly, hy);
  return {x0, y0, std::fmax(lx, hx) - x0, std::fmax(ly, hy) - y0};
}

// Orders items by (centre y, x) under totalOrder, stably.
template <typename T, typename BoxOf>
void sort_by_center_then_x(std::vector<T>& items, BoxOf box_of) {
  std::ranges::stable_sort(items, [&](const T& a, const T& b) {
    const Rect& ra = box_of(a);
    const Rect& rb = box_of(b);
    const auto ca = total_order_key(center_y(ra)), cb = total_order_key(center_y(rb));
    if (ca != cb) return ca < cb;
    return total_order_key(ra.x) < total_order_key(rb.x);
  });
}

// Needs at least one height. An even count yields the upper middle value: {10, 20} gives 20.
float median_height(std::vector<float> heights) {
  std::ranges::stable_sort(heights, total_less);
  return heights[heights.size() / 2];
}

}  // namespace

bool total_less(float a, float b) {
  return total_order_key(a) < total_order_key(b);
}

OcrLine line_from_words(std::vector<OcrWord> words) {
  OcrLine line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line.text += ' ';
    line.text += words[i].text;
  }
  if (!words.empty()) {
    line.box = words.front().box;
    for (std::size_t i = 1; i < words.size(); ++i) line.box = unite(line.box, words[i].box);
  }
  line.words = std::move(words);
  return line;
}

std::vector<Row> group_rows(std::span<const Rect> boxes) {
  std::vector<std::size_t> order(boxes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  sort_by_center_then_x(order, [&](std::size_t i) -> const Rect& { return boxes[i]; });

  struct Building {
    Row members;
    Rect box;
  };
  std::vector<Building> rows;
  for (const std::size_t index : order) {
    const Rect& b = boxes[index];
    Building* taker = nullptr;
    // The newest row is tried first and the first match ends the search. The pointer stays valid
    // because rows only grows when no taker was found.
    for (auto it = rows.rbegin(); it != rows.rend() && taker == nullptr; ++it) {
      const Rect& r = it->box;
      const float v_overlap = std::fmin(bottom(r), bottom(b)) - std::fmax(r.y, b.y);
      // The shared height must reach half the smaller height: at least 10 for heights 20 and 30.
      // Without the floor of 1, a box of zero height would match any row, as its overlap of 0
      // would meet a threshold of 0.
      if (!(std::fmax(v_overlap, 0.0f) >= 0.5f * std::fmax(std::fmin(r.h, b.h), 1.0f))) continue;
      // Testing each member instead of the row's box lets a box fill a gap between two members.
      // Heights of 20 tolerate a sideways overlap of 5.
      const bool apart = std::ranges::all_of(it->members, [&](std::size_t m) {
        const Rect& mb = boxes[m];
        const float h_overlap = std::fmin(right(mb), right(b)) - std::fmax(mb.x, b.x);
        return std::fmax(h_overlap, 0.0f) <= 0.25f * std::fmin(mb.h, b.h);
      });
      if (apart) taker = &*it;
    }
    if (taker != nullptr) {
      taker->members.push_back(index);
      taker->box = unite(taker->box, b);
    } else {
      rows.push_back({{index}, b});
    }
  }

  // Row boxes grew as members joined, so their centres may no longer follow the order in which the
  // rows were opened.
  sort_by_center_then_x(rows, [](const Building& r) -> const Rect& { return r.box; });
  std::vector<Row> result;
  result.reserve(rows.size());
  for (Building& row : rows) {
    std::ranges::stable_sort(row.members, [&](std::size_t a, std::size_t b) {
      return total_less(boxes[a].x, boxes[b].x);
    });
    result.push_back(std::move(row.members));
  }
  return result;
}

std::vector<std::size_t> group_lines(std::span<const Rect> boxes) {
  std::vector<std::size_t> order;
  order.reserve(boxes.size());
  for (const Row& row : group_rows(boxes)) order.insert(order.end(), row.begin(), row.end());
  return order;
}

std::vector<Block> order_blocks(std::span<const Rect> boxes) {
  std::vector<Block> blocks;
  float prev_bottom = 0.0f, prev_median = 0.0f;
  for (Row& row : group_rows(boxes)) {
    float top = boxes[row.front()].y, bot = bottom(boxes[row.front()]);
    std::vector<float> heights;
    heights.reserve(row.size());
    for (const std::size_t i : row) {
      top = std::fmin(top, boxes[i].y);
      bot = std::fmax(bot, bottom(boxes[i]));
      heights.push_back(boxes[i].h);
    }
    const float median = median_height(std::move(heights));
    // The first row opens a block before the still unset prev_ values are looked at. Medians of 20
    // and 24 give a limit of 15, so a gap of 16 splits and one of 15 does not.
    const bool opens = blocks.empty() || top - prev_bottom > 0.75f * std::fmin(prev_median, median);
    if (opens) blocks.emplace_back();
    blocks.back().push_back(std::move(row));
    prev_bottom = bot;
    prev_median = median;
  }
  return blocks;
}

std::string text_from_lines(std::span<const OcrLine> lines) {
  std::vector<Rect> boxes;
  boxes.reserve(lines.size());
  for (const OcrLine& line : lines) boxes.push_back(line.box);

  std::string text;
  const std::vector<Block> blocks = order_blocks(boxes);
  for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
    if (bi > 0) text += "\n\n";
    for (std::size_t ri = 0; ri < blocks[bi].size(); ++ri) {
      const Row& row = blocks[bi][ri];
      if (ri > 0) text += '\n';
      std::vector<float> heights;
      heights.reserve(row.size());
      for (const std::size_t i : row) heights.push_back(boxes[i].h);
      // A median height of 20 puts the limit at 40; the floor of 1 keeps it at 2 or more for tiny
      // boxes.
      const float tab_threshold = 2.0f * std::fmax(median_height(std::move(heights)), 1.0f);
      for (std::size_t k = 0; k < row.size(); ++k) {
        const Rect& box = boxes[row[k]];
        if (k > 0) {
          const float gap = box.x - right(boxes[row[k - 1]]);
          text += gap > tab_threshold ? '\t' : ' ';
        }
        text += vx_core::trim_white_space(lines[row[k]].text);
      }
    }
  }
  return text;
}

}  // namespace vx_ocr::layout
