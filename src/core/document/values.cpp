/*
 * Trims Unicode white space, converts colours between RGBA bytes and hexadecimal text, and reduces
 * a fill to one colour. Trimming measures one UTF-8 character at a time at either end, and colour
 * parsing trims its input before it looks at the digits. Nothing here keeps state, and the trimmed
 * view still points into the caller's text.
 */
#include "core/document/values.hpp"

#include <array>

#include "base/utf8.hpp"

namespace vx_core {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length in bytes of a white-space character at the start of s, or 0. Every white-space
// character is at most three bytes long in UTF-8.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return vx::utf8::is_white_space(b0) ? 1 : 0;
  auto cont = [&](std::size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  auto low = [&](std::size_t i) { return static_cast<char32_t>(s[i] & 0x3F); };
  // C0 and C1 are left out because they could only start overlong forms. A sequence cut short or
  // with a wrong second byte falls through to 0, so trimming stops there.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    return vx::utf8::is_white_space((static_cast<char32_t>(b0 & 0x1F) << 6) | low(1)) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (low(1) << 6) | low(2);
    return vx::utf8::is_white_space(c) ? 3 : 0;
  }
  return 0;
}

// The length in bytes of a white-space character at the end of s, or 0.
std::size_t trailing_space(std::string_view s) {
  // A suffix that starts inside a character begins with a continuation byte, for which
  // leading_space gives 0. U+3000 is E3 80 80: the suffixes of one and two bytes fail and the
  // third matches whole.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (leading_space(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::string Color::to_hex() const {
  static constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string out = "#";
  auto put = [&](std::uint8_t v) {
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
  };
  put(r);
  put(g);
  put(b);
  if (a != 255) put(a);
  return out;
}

std::optional<Color> Color::parse_hex(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Checking the length first also keeps the loop below within the eight slots of d.
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
  std::array<int, 8> d{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    d[i] = hex_digit(text[i]);
    if (d[i] < 0) return std::nullopt;
  }
  auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(d[i] * 16 + d[i + 1]); };
  if (text.size() == 3) {
    // Times 17 doubles a digit, since 17 is 0x11: "8" becomes 136, or 0x88, and "F" becomes 255.
    return Color{static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                 static_cast<std::uint8_t>(d[2] * 17), 255};
  }
  return Color{pair(0), pair(2), pair(4), text.size() == 8 ? pair(6) : std::uint8_t{255}};
}

namespace color {
vx::Error bad_color_error(std::string_view text) {
  return vx::Error(fmt::format("bad color {}", text));
}
}  // namespace color

namespace paint {
Color main_color(const Paint& p) {
  if (const auto* s = std::get_if<Solid>(&p)) return s->color;
  const auto& stops =
      std::holds_alternative<Linear>(p) ? std::get<Linear>(p).stops : std::get<Radial>(p).stops;
  return stops.empty() ? kBlack : stops.front().color;
}
}  // namespace paint

}  // namespace vx_core
