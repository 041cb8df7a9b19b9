#pragma once
// Facts about the machine that the settings panels show, probed once per process: the cameras
// present (a camera is named elsewhere by its position in this list) and whether recordings
// can be saved as HEVC. The capture engine supplies the probes; the first call runs its probe
// on the calling thread (others asking meanwhile wait for it) and every later call returns the
// stored result without probing again.

#include <functional>
#include <string>
#include <vector>

namespace vantelorix::settings {

const std::vector<std::string>& cached_camera_names(
    const std::function<std::vector<std::string>()>& list_cameras);
bool cached_hevc_available(const std::function<bool()>& hevc_available);

}  // namespace vantelorix::settings
