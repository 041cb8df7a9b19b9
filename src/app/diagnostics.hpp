#pragma once
// Logging set-up of the process: log file in the configuration folder, standard error, and
// the panic hook.

#include <string>

namespace vantelorix::diagnostics {

inline constexpr const char* kLogFilterVar = "VANTELORIX_LOG";
inline constexpr const char* kLogColorVar = "VANTELORIX_LOG_STYLE";
inline constexpr const char* kLogFileName = "vantelorix.log";

// Installs the logger and the panic hook and writes the start-up record. Never fails: without
// a writable log file it logs to standard error only.
void init_logging();

// "Ok(\"/path\")" or "Err(description)": how the start-up record shows the executable's path.
std::string executable_path_text();

}  // namespace vantelorix::diagnostics
