/*
 * Converts a list of files one after another on the caller's thread and sums the run up in one
 * message. Each file is opened, given the job's effects if there are any, rendered, and then
 * written either as a project or as encoded image bytes. A failure at any of these steps comes
 * back as a status, which the loop turns into one entry of the message.
 */
#include "app/workers/batch_convert.hpp"

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "core/export/document.hpp"
#include "core/export/images.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"

namespace vantelorix::workers {
namespace {

vx::Status convert_one(const BatchConvertJob& job, const std::filesystem::path& file) {
  vx_core::Document document = VX_TRY(vx_core::export_::open_document(file));
  if (!job.effects.empty()) document.effects = job.effects;
  const std::filesystem::path folder = job.output_folder ? *job.output_folder : file.parent_path();
  const std::filesystem::path target = vx_core::export_::unique_path(
      folder, output_stem(file), vx_core::format_extension(job.format));
  const vx_core::RgbaImage rendered = VX_TRY(vx_core::render::render_document(document));
  // A project keeps the document itself along with its render, so the job's scale and JPEG quality
  // play no part in this branch.
  if (job.format == vx_core::ExportFormat::project) {
    return vx_core::project::save(document, rendered, target, nullptr, vx::fs::kSharedFileMode);
  }
  vx_core::export_::ExportOptions options;
  options.scale = job.scale;
  options.jpeg_quality = job.jpeg_quality;
  const std::vector<std::uint8_t> bytes =
      VX_TRY(vx_core::export_::encode_image(rendered, job.format, options));
  return vx::fs::write_atomic(target, std::span<const std::uint8_t>(bytes),
                              vx::fs::kSharedFileMode);
}

}  // namespace

std::string output_stem(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.empty()) return "image";
  const std::size_t dot = name.rfind('.');
  // "photo.tar.gz" gives "photo.tar" and ".hidden" stays whole because its dot is at 0. In ".."
  // the last dot is at 1, so without its own test the stem would be ".".
  const bool whole = dot == std::string::npos || dot == 0 || name == "..";
  return vx::utf8::lossy(whole ? std::string_view(name) : std::string_view(name).substr(0, dot));
}

worker_result::Message batch_convert(const BatchConvertJob& job) {
  std::size_t converted = 0;
  std::vector<std::string> failures;
  for (const std::filesystem::path& file : job.files) {
    if (vx::Status written = convert_one(job, file); written) {
      ++converted;
    } else {
      failures.push_back(fmt::format("{}: {}", file.string(), written.error().display()));
    }
  }
  if (failures.empty()) return {fmt::format("Converted {} file(s)", converted)};
  return {fmt::format("Converted {} file(s); {} failed: {}", converted, failures.size(),
                      fmt::join(failures, "; "))};
}

}  // namespace vantelorix::workers
