// settings.json on any bytes: reading ends in a record or an error, and a record that was read
// and written again reads back, writing the same text once more.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sj = vantelorix::settings_json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = sj::parse_settings(text);
  if (!settings) return 0;
  auto written = sj::settings_to_text(*settings);
  if (!written) return 0;  // refusing to write is allowed; writing what cannot be read is not
  auto again = sj::parse_settings(*written);
  if (!again) __builtin_trap();
  auto rewritten = sj::settings_to_text(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();
  return 0;
}
