// The step list of the capture helper's reply on any bytes: reading ends in the steps or an
// error, never in a fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sj = vantelorix::settings_json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sj::json::parse_whole(text, sj::read_step_items);
  return 0;
}
