#include "app/dialogs/open.hpp"

#include "app/app.hpp"
#include "app/dialogs/combine.hpp"
#include "app/dialogs/convert.hpp"
#include "app/dialogs/from_images.hpp"
#include "app/dialogs/image_size.hpp"
#include "base/log.hpp"
#include "core/export/document.hpp"
#include "core/render/render.hpp"

namespace vantelorix {
namespace {

// A picture that cannot be rendered is left out with a log line.
void add_rendered(const vx_core::Document& document, std::vector<vx_core::RgbaImage>& images) {
  vx::Result<vx_core::RgbaImage> image = vx_core::render::render_document(document);
  if (image) {
    images.push_back(std::move(*image));
  } else {
    vx::log::error("vantelorix::dialogs", "rendering a chosen capture: {}", image.error());
  }
}

}  // namespace

std::vector<vx_core::RgbaImage> App::selected_captures() {
  std::vector<vx_core::RgbaImage> images;
  if (show_library && library) {
    for (const std::string& id : library_selection) {
      const vx_core::library::LibraryItem* item = library->find(id);
      if (item == nullptr || item->kind != vx_core::library::ItemKind::image) continue;
      const std::optional<std::filesystem::path> path = library->item_path(*item);
      if (!path) continue;
      // A capture whose file cannot be read is skipped without a word.
      vx::Result<vx_core::Document> document = vx_core::export_::open_document(*path);
      if (document) add_rendered(*document, images);
    }
    if (!images.empty()) return images;
  }
  for (Tab& tab : tabs) {
    if (const editor::EditorTab* editor = as_editor(tab)) add_rendered(editor->document, images);
  }
  return images;
}

}  // namespace vantelorix

namespace vantelorix::dialogs {

void open_for(App& app, const action::NewImage&) {
  app.modal = open_new_image(app);
}

void open_for(App& app, const action::ResizeImage&) {
  if (std::optional<modal::ResizeImage> dialog = open_resize_image(app)) app.modal = *dialog;
}

void open_for(App& app, const action::CanvasSize&) {
  if (std::optional<modal::CanvasSize> dialog = open_canvas_size(app)) app.modal = *dialog;
}

void open_for(App& app, const action::RotateDialog&) {
  app.modal = modal::RotateImage{};
}

void open_for(App& app, const action::Preferences&) {
  app.modal = modal::Preferences{};
}

void open_for(App& app, const action::BatchConvert&) {
  app.modal = modal::BatchConvert{};
}

void open_for(App& app, const action::Export&) {
  app.modal = open_export(app);
}

void open_for(App& app, const action::CombineImages&) {
  std::vector<vx_core::RgbaImage> images = app.selected_captures();
  if (images.size() < 2) {
    app.toast("Select two or more images in the Library (or open several captures)");
    return;
  }
  app.modal = open_combine_images(std::move(images));
}

void open_for(App& app, const action::CreateFromTemplate&) {
  std::vector<vx_core::RgbaImage> images = app.selected_captures();
  if (images.empty()) {
    app.toast("Open or select some captures first");
    return;
  }
  app.modal = open_create_from_template(std::move(images));
}

void open_for(App& app, const action::CreateVideoFromImages&) {
  std::vector<vx_core::RgbaImage> images = app.selected_captures();
  if (images.empty()) {
    app.toast("Open or select some captures first");
    return;
  }
  app.modal = open_create_video(std::move(images));
}

}  // namespace vantelorix::dialogs
