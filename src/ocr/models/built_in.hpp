#pragma once
// Values fixed at build time (cmake/ca_bundle.cmake generates their definitions).

#include <cstddef>

namespace vx_ocr::models::built_in {

// The PEM root certificates of TrustRoots::BuiltIn: the system bundle at build time.
extern const unsigned char kRoots[];
extern const std::size_t kRootsSize;

// The base address of the model files, ending in "/".
extern const char kEndpoint[];

}  // namespace vx_ocr::models::built_in
