#pragma once
// The model folder and the two model files: where they live, when a file counts as a usable
// model, and loading one into memory.
//
// Each model exists in two forms that load alike:
// - ONNX ("text-detection.onnx", "text-recognition.onnx"): the recognition model keeps its
//   metadata (see inference.hpp) in the ONNX metadata_props;
// - native ("text-detection.vxm", ...): our own container of the metadata and the ONNX bytes.
//   Little-endian, in this order:
//     8 bytes   magic "VXOCRM" 0x00 0x01 (the last byte is the format version)
//     u32       number of metadata entries, at most 64
//     per entry u32 key length (at most 256), key bytes, u32 value length (at most 1 MiB),
//               value bytes (UTF-8)
//     u64       length of the ONNX bytes, which must be exactly the rest of the file
//     the ONNX model
//   The container's entries are the model's metadata; the inner model's own metadata_props
//   are not consulted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "ocr/onnx.hpp"

namespace vx_ocr::models {

inline constexpr std::string_view kDetectionModel = "text-detection.onnx";
inline constexpr std::string_view kRecognitionModel = "text-recognition.onnx";
// The extension of the native form.
inline constexpr std::string_view kNativeExtension = "vxm";
// A usable model file is larger than this many bytes.
inline constexpr std::uintmax_t kMaxUnusableSize = 65535;

// A model in memory: the ONNX bytes the inference library builds its networks from, the
// declared shape of the first input and the metadata of either form.
struct LoadedModel {
  std::vector<std::uint8_t> onnx;
  std::optional<std::vector<onnx::Dim>> first_input_shape;
  std::vector<std::pair<std::string, std::string>> metadata;

  // The value of a metadata key; the last entry counts.
  std::optional<std::string_view> meta(std::string_view key) const;
};

// VANTELORIX_OCR_MODELS when set and not empty (unchanged), else
// $XDG_CACHE_HOME/vantelorix/ocr-models ($XDG_CACHE_HOME only when absolute), else
// ~/.cache/vantelorix/ocr-models, else "ocr-models" in our private temporary folder (empty when
// that folder is not safely ours). Looked up afresh on every call; never fails.
std::filesystem::path models_dir();

// Whether the path is a usable model file: its metadata reads (following links), it is no
// folder and it is larger than 65,535 bytes.
bool is_usable_model_file(const std::filesystem::path& path);

// The ONNX file `name` in the folder when usable, else the native file beside it when usable.
std::optional<std::filesystem::path> find_model(const std::filesystem::path& dir,
                                                std::string_view name);

// Whether both the detection and the recognition model are found (the second is looked up
// only when the first is).
bool models_present(const std::filesystem::path& dir);

// Loads one model file, choosing the loader by the extension alone ("onnx" or "vxm", case
// sensitive); any other extension is refused without opening the file. Errors read
// "failed to load OCR model <path>: <cause>".
vx::Result<LoadedModel> load_model(const std::filesystem::path& path);

// Reads the native container from memory: its metadata, the ONNX bytes and their first input
// shape. The inference library has not seen the ONNX bytes yet.
vx::Result<LoadedModel> read_native(std::span<const std::uint8_t> bytes);

// read_native, then a check that the inference library builds a network from the model.
vx::Result<LoadedModel> parse_native(std::span<const std::uint8_t> bytes);

}  // namespace vx_ocr::models
