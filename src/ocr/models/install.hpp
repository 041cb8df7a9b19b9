#pragma once
// Installing the recognition models that come with the program into the model folder, so that
// text recognition works without a download.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vx_ocr::models {

// A model file and the SHA-256 (64 lower-case hex digits) every copy of it must have.
struct ModelPin {
  std::string_view file_name;
  std::string_view sha256;
};

// Both models with the SHA-256 of the bundled files built in.
std::span<const ModelPin> built_in_pins();

// Copies each pinned model that the target folder does not hold in either form (find_model
// finds nothing) from the source folder, where it must be the ONNX file under the pinned name.
// The target folder (and its parents) are created when missing, the folder with mode 0700; it
// must belong to this user and must not be writable by every user. Each copy goes to a
// temporary file in the target folder and is checked against its pin; only when every copy
// matches are they renamed into place, so a faulty bundle installs nothing. Models already
// there are never touched. Gives the names installed, in the order of the pins.
vx::Result<std::vector<std::string>> install_bundled(const std::filesystem::path& source_dir,
                                                     const std::filesystem::path& target_dir,
                                                     std::span<const ModelPin> pins);
// The same with the built-in pins.
vx::Result<std::vector<std::string>> install_bundled(const std::filesystem::path& source_dir,
                                                     const std::filesystem::path& target_dir);

}  // namespace vx_ocr::models
