#include "app/cli.hpp"

#include <charconv>

namespace vantelorix::cli {

std::uint32_t parse_icon_size(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return 512;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 512;
  return value;
}

Command parse(const std::vector<std::string>& args) {
  if (args.size() >= 2) {
    if (args[0] == "--write-icon") {
      return WriteIcon{args[1], args.size() >= 3 ? parse_icon_size(args[2]) : 512};
    }
    if (args[0] == "--capture-helper") return CaptureHelper{args[1]};
  }
  Start start;
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") return PrintUsage{};
    if (arg == "--version") return PrintVersion{};
    if (arg == "--capture") {
      start.capture = true;
    } else {
      start.files.push_back(arg);
    }
  }
  return start;
}

}  // namespace vantelorix::cli
