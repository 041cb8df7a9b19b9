#pragma once
// The desktop's colour-scheme preference, read from the freedesktop settings portal over the
// session bus.

#include <optional>

namespace vx_platform::color_scheme {

enum class Scheme { dark, light };

// The preference the portal reports, or none when it reports no preference, has no such
// setting, does not answer within a short timeout, or no session bus is reachable. Never
// starts a bus of its own.
std::optional<Scheme> system_scheme();

}  // namespace vx_platform::color_scheme
