#pragma once
// Documents to and from files: saving a document in the format of the path's extension (a
// project keeps its objects, any other format gets the finished picture) and opening a project
// or any image file as an editable document.

#include <filesystem>

#include "base/error.hpp"
#include "core/document.hpp"
#include "core/export/images.hpp"

namespace vx_core::export_ {

// A project file is written with every object and effect; any other format gets the rendered
// picture through save_image.
vx::Status save_document(const Document& document, const std::filesystem::path& target,
                         const ExportOptions& options);

// A project file as project::load gives it; an image file as a document around its pixels, of
// capture type `file`, titled with the file's name, created at the file's modification time and
// without unsaved changes. Failures to read or decode an image are "opening <path>".
vx::Result<Document> open_document(const std::filesystem::path& path);

}  // namespace vx_core::export_
