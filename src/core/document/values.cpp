#include "core/document/values.hpp"

#include <array>

namespace vx_core {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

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
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
  std::array<int, 8> d{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    d[i] = hex_digit(text[i]);
    if (d[i] < 0) return std::nullopt;
  }
  auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(d[i] * 16 + d[i + 1]); };
  if (text.size() == 3) {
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
