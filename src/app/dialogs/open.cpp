#include "app/dialogs/open.hpp"

#include "app/app.hpp"
#include "app/dialogs/combine.hpp"
#include "app/dialogs/convert.hpp"
#include "app/dialogs/from_images.hpp"
#include "app/dialogs/image_size.hpp"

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
