#pragma once
// SHA-256 digests of model files, through libcrypto, as lower-case hex.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vx_ocr::models {

// The digest of the bytes.
vx::Result<std::string> sha256_hex(std::span<const std::uint8_t> bytes);
vx::Result<std::string> sha256_hex(std::string_view bytes);

// The digest of a regular file's contents, read in pieces; anything but a regular file (a
// folder, a FIFO, a device) is refused without reading from it.
vx::Result<std::string> sha256_file(const std::filesystem::path& path);

// Whether the text is a digest as sha256_hex writes it: 64 lower-case hex digits.
bool is_sha256_hex(std::string_view text);

}  // namespace vx_ocr::models
