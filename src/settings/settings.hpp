#pragma once
// Where the settings and the log live.

#include <filesystem>

namespace vantelorix::settings {

// The configuration folder (not created): $XDG_CONFIG_HOME/vantelorix when that variable holds
// an absolute path, else ~/.config/vantelorix; with no home folder known,
// "vantelorix-config" in the temporary folder. Recomputed at every call.
std::filesystem::path config_dir();

}  // namespace vantelorix::settings
