#pragma once
// The command line, as seen after the program name.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantelorix::cli {

struct WriteIcon {
  std::string path;
  std::uint32_t size = 512;
};
struct CaptureHelper {
  std::string request_path;
};
struct PrintUsage {};
struct PrintVersion {};
// A normal start: the files to open, in order, and whether to start a capture.
struct Start {
  std::vector<std::string> files;
  bool capture = false;
};

using Command = std::variant<WriteIcon, CaptureHelper, PrintUsage, PrintVersion, Start>;

inline constexpr const char* kUsage = "Usage: vantelorix [--capture] [FILES...]";
inline constexpr const char* kVersion = "Vantelorix 1.0.0";

// `args` excludes the program name.
Command parse(const std::vector<std::string>& args);

// A decimal u32 with an optional leading "+"; anything else, or an overflow, gives 512.
std::uint32_t parse_icon_size(const std::string& text);

}  // namespace vantelorix::cli
