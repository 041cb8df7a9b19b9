/*
 * Saves a document to a file and opens one from it, with the path's extension choosing the way.
 * Project files go through project::save and project::load; other formats are rendered and encoded
 * on saving, and decoded into a new document's base image on opening.
 */
#include "core/export/document.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "core/export/decode.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"

namespace vx_core::export_ {

vx::Status save_document(const Document& document, const std::filesystem::path& target,
                         const ExportOptions& options) {
  const std::optional<ExportFormat> format = format_from_path(target);
  if (!format) return vx::fail("unknown file type: {}", target.string());
  if (*format == ExportFormat::project) {
    // The finished picture only feeds the thumbnail: a document the renderer refuses is still
    // saved, with its base image as the thumbnail.
    vx::Result<RgbaImage> rendered = render::render_document(document);
    if (!rendered) {
      return project::save(document, document.base.image ? *document.base.image : RgbaImage(),
                           target, nullptr, vx::fs::kSharedFileMode);
    }
    return project::save(document, *rendered, target, nullptr, vx::fs::kSharedFileMode);
  }
  // Here the picture is the whole result, so a failed render ends the save before the target is
  // touched.
  const RgbaImage rendered = VX_TRY(render::render_document(document));
  return save_image(rendered, target, options);
}

vx::Result<Document> open_document(const std::filesystem::path& path) {
  const std::optional<ExportFormat> format = format_from_path(path);
  // An unknown extension leaves the optional empty, which compares unequal to project and is
  // reported below.
  if (format == ExportFormat::project) return project::load(path);
  const auto opening = [&](vx::Error e) {
    return vx::fail(std::move(e).add_context(fmt::format("opening {}", path.string())));
  };
  if (!format) return opening(vx::Error("unknown image type"));
  vx::Result<std::vector<std::uint8_t>> bytes = vx::fs::read_file(path, kMaxImageFileBytes);
  if (!bytes) return opening(std::move(bytes).error());
  vx::Result<RgbaImage> image = decode_image(*bytes, *format);
  if (!image) return opening(std::move(image).error());

  Document document = Document::create(std::move(*image));
  // Matching the two revisions makes the freshly opened file count as unchanged; edits made before
  // this line would be hidden.
  document.saved_revision = document.revision;
  document.meta.capture_type = CaptureType::file;
  const std::string name = path.filename().string();
  // A file name may hold bytes that aren't UTF-8, so it is converted before it becomes a title.
  document.meta.window_title = name.empty() ? std::string() : vx::utf8::lossy(name);
  struct stat st {};
  // If stat fails, the creation time stays as Document::create set it.
  if (::stat(path.c_str(), &st) == 0) {
    document.meta.created =
        DateTime::in_local_zone(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
  }
  return document;
}

}  // namespace vx_core::export_
