#pragma once
// Reading order and plain text of recognised lines: boxes grouped into visual rows (top to
// bottom, each left to right), rows grouped into blocks, and the text assembled from them.
// Every float sort key is compared by IEEE 754 totalOrder and every sort is stable.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "ocr/engine.hpp"

namespace vx_ocr::layout {

using Row = std::vector<std::size_t>;
using Block = std::vector<Row>;

// The line of these words: their texts joined with one space and the union of their boxes
// ((0, 0, 0, 0) for no words, the box itself for one word).
OcrLine line_from_words(std::vector<OcrWord> words);

// The boxes grouped into rows, top to bottom; each row holds indices into `boxes`, left to
// right. Every index appears in exactly one row.
std::vector<Row> group_rows(std::span<const Rect> boxes);

// The rows of group_rows, one after the other: a permutation of 0 .. n - 1.
std::vector<std::size_t> group_lines(std::span<const Rect> boxes);

// The rows of group_rows split into blocks where the gap between two neighbouring rows is
// larger than 0.75 of the smaller of their median heights.
std::vector<Block> order_blocks(std::span<const Rect> boxes);

// The text of the lines: blocks separated by a blank line, rows by a line feed, lines of one
// row by a space or, across a gap wider than twice the row's median height, a tab. Each
// line's text is trimmed of white space.
std::string text_from_lines(std::span<const OcrLine> lines);

// The IEEE 754 totalOrder predicate as a strict weak order: -NaN < -inf < ... < -0 < +0 < ...
// < +inf < +NaN; two floats are equal only when their bit patterns are.
bool total_less(float a, float b);

}  // namespace vx_ocr::layout
