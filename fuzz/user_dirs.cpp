// user-dirs.dirs on any bytes: looking up a folder ends in a value or none, and a value is never
// longer than the text it came from.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/folders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view key : {"XDG_PICTURES_DIR", "XDG_DOCUMENTS_DIR", ""}) {
    const auto value = vx::folders::user_dirs_value(text, key);
    if (value && value->size() > text.size()) __builtin_trap();
  }
  return 0;
}
