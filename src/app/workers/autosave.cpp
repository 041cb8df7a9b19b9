/*
 * Renders the job's document once, uses that picture for both the project file and the thumbnail,
 * and sends one result at the end, whether or not a step failed.
 */
#include "app/workers/autosave.hpp"

#include "base/log.hpp"
#include "core/library.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"

namespace vantelorix::workers {

void autosave(AutosaveJob job, const vx::Sender<WorkerResult>& results) {
  worker_result::Autosaved done;
  done.width = job.document.base.width();
  done.height = job.document.base.height();
  done.item_id = job.item_id;
  done.revision = job.document.revision;
  done.previous_revision = job.previous_revision;
  vx::Result<vx_core::RgbaImage> rendered = vx_core::render::render_document(job.document);
  // A failed render takes the place of the save's status, so the check below logs and reports
  // either failure in the same way and `saved` comes out false.
  vx::Status saved = rendered ? vx_core::project::save(job.document, *rendered, job.project_path)
                              : vx::Status(std::unexpected(rendered.error()));
  if (!saved) {
    vx::log::error("vantelorix::app_actions", "autosave {}: {}", job.project_path.string(),
                   saved.error());
    done.error = saved.error().display();
  }
  done.saved = saved.has_value();
  if (rendered) {
    const vx_core::RgbaImage thumbnail =
        vx_core::project::render_thumbnail(*rendered, vx_core::library::kThumbnailSide);
    (void)vx_core::png::write_file(job.thumbnail_path, thumbnail);
  }
  results.send(std::move(done));
}

}  // namespace vantelorix::workers
