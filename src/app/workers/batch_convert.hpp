#pragma once
// Batch conversion: each file opened as a document (project files and images), optionally
// given other effects, and written in one format beside the file or into one folder, never
// over an existing file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/workers/result.hpp"
#include "core/document.hpp"
#include "core/export_format.hpp"

namespace vantelorix::workers {

struct BatchConvertJob {
  std::vector<std::filesystem::path> files;
  vx_core::ExportFormat format = vx_core::ExportFormat::png;
  std::optional<std::filesystem::path> output_folder;  // none: beside each file
  float scale = 1.0f;
  std::vector<vx_core::Effect> effects;  // empty: each document keeps its own
  std::uint8_t jpeg_quality = 90;
};

// The stem a converted file is named after: the file name up to its last dot (a name whose
// only dot leads it, and "..", stay whole), not UTF-8 parts replaced, "image" without a name.
std::string output_stem(const std::filesystem::path& file);

// Converts the files in order, a failure of one going on with the next, and gives
// "Converted {n} file(s)" or "Converted {n} file(s); {k} failed: {path}: {error}; …".
worker_result::Message batch_convert(const BatchConvertJob& job);

}  // namespace vantelorix::workers
