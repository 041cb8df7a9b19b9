/*
 * Gives each command that opens a dialog its starting state, with one `open_for` overload per
 * action type. The overloads write to the modal slot and the toasts through references held in
 * `Opening`, which works although `at` itself is const. A command that cannot open its dialog
 * leaves `at.modal` as it was, so a dialog already open stays.
 */
#include "app/dialogs/open.hpp"

#include "app/dialogs/combine.hpp"
#include "app/dialogs/convert.hpp"
#include "app/dialogs/from_images.hpp"
#include "app/dialogs/image_size.hpp"

namespace vantelorix::dialogs {

void open_for(const Opening& at, const action::NewImage&) {
  at.modal = open_new_image(at.settings);
}

void open_for(const Opening& at, const action::ResizeImage&) {
  if (std::optional<modal::ResizeImage> dialog = open_resize_image(at.tab)) at.modal = *dialog;
}

void open_for(const Opening& at, const action::CanvasSize&) {
  if (std::optional<modal::CanvasSize> dialog = open_canvas_size(at.tab, at.settings))
    at.modal = *dialog;
}

void open_for(const Opening& at, const action::RotateDialog&) {
  at.modal = modal::RotateImage{};
}

void open_for(const Opening& at, const action::Preferences&) {
  at.modal = modal::Preferences{};
}

void open_for(const Opening& at, const action::BatchConvert&) {
  at.modal = modal::BatchConvert{};
}

void open_for(const Opening& at, const action::Export&) {
  at.modal = open_export(at.settings);
}

void open_for(const Opening& at, const action::CombineImages&) {
  std::vector<vx_core::RgbaImage> images = at.captures();
  // Combining needs at least two pictures; with one, a toast says so and nothing opens.
  if (images.size() < 2) {
    at.toasts.push_back("Select two or more images in the Library (or open several captures)");
    return;
  }
  // Moved because the vector holds whole pictures, and `images` is not read again.
  at.modal = open_combine_images(std::move(images));
}

void open_for(const Opening& at, const action::CreateFromTemplate&) {
  std::vector<vx_core::RgbaImage> images = at.captures();
  // One picture is enough here, unlike for combining.
  if (images.empty()) {
    at.toasts.push_back("Open or select some captures first");
    return;
  }
  at.modal = open_create_from_template(std::move(images));
}

void open_for(const Opening& at, const action::CreateVideoFromImages&) {
  std::vector<vx_core::RgbaImage> images = at.captures();
  if (images.empty()) {
    at.toasts.push_back("Open or select some captures first");
    return;
  }
  at.modal = open_create_video(std::move(images));
}

}  // namespace vantelorix::dialogs
