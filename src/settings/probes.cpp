/*
 * Runs each probe through a function-local static, whose initialiser runs again on a later call
 * only if the probe threw.
 */
#include "settings/probes.hpp"

namespace vantelorix::settings {

const std::vector<std::string>& cached_camera_names(
    const std::function<std::vector<std::string>()>& list_cameras) {
  static const std::vector<std::string> names = list_cameras();
  return names;
}

bool cached_hevc_available(const std::function<bool()>& hevc_available) {
  static const bool available = hevc_available();
  return available;
}

}  // namespace vantelorix::settings
