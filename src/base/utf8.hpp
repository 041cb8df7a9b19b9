#pragma once
// UTF-8 checks shared by every reader and writer of text.

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::utf8 {

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when none starts there
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
std::size_t sequence_length(std::string_view text);

// True when the whole of `text` is valid UTF-8.
bool valid(std::string_view text);

// `bytes` as text, with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// Whether the scalar value has the Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace vx::utf8
