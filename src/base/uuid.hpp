#pragma once
#include <string>

namespace vx {

// A random version-4 UUID as 32 lower-case hexadecimal digits, without dashes.
std::string uuid_v4_hex();

}  // namespace vx
