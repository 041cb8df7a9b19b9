#pragma once
// File names from the user's patterns ("Capture {datetime}"): the tokens {date}, {time},
// {datetime}, {app}, {title}, {type}, {counter}, {width} and {height} are replaced, in that
// order, and the result is made safe as a file-name part, trimmed and cut to 60 characters.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/document.hpp"
#include "core/document/datetime.hpp"

namespace vx_core::export_ {

// The longest name, in Unicode scalar values.
inline constexpr std::size_t kMaxNameChars = 60;

// The file name (no folder, no extension) for `document` (may be null: the time is then `now`,
// {app}, {title} and {type} give "Capture", {width} and {height} nothing). Never empty.
std::string expand_file_pattern(std::string_view pattern, const Document* document,
                                std::uint32_t counter, const DateTime& now = DateTime::now_local());

// Appends `text` to `out` with each of / \ : * ? " < > | replaced by "-".
void sanitize_file_name(std::string_view text, std::string& out);

}  // namespace vx_core::export_
