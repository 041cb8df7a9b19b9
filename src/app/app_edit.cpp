// The editing commands of the application object: transforms, arrangement and zoom, the
// selection and style commands, Copy All and the object clipboard.

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <type_traits>

#include "app/actions/object_clipboard.hpp"
#include "app/actions/selection.hpp"
#include "app/actions/styles.hpp"
#include "app/actions/transform.hpp"
#include "app/app.hpp"
#include "app/editor/crop.hpp"
#include "app/editor/selected.hpp"
#include "app/library/view.hpp"
#include "app/workers/start.hpp"
#include "base/log.hpp"
#include "capture/video/reader.hpp"
#include "core/imageops.hpp"
#include "core/render/render.hpp"

namespace vantelorix {
namespace {

namespace clip = ::vantelorix::object_clipboard;

// Runs the commands that edit, copy or paste what the active tab shows. run_edit_command picks the
// branch by the action's type and reports whether the action was one of its own, so that
// handle_action can take on the rest. Copy and paste share two members: object_clipboard keeps the
// copied objects, and clipboard_fingerprint identifies the picture offered to the system clipboard
// with them, so that paste can tell this picture from a foreign one. Follow-up commands go through
// pending_actions, while decoding a video frame and reading a stamp are left to jobs.
constexpr std::string_view kLogTarget = "vantelorix::app_actions";

// A list of its own for stamps: it takes svg, which open_filter does not, and leaves out projects
// and videos.
const services::FileFilter& stamp_filter() {
  static const services::FileFilter filter{"Images", {"png", "jpg", "jpeg", "svg", "gif", "webp"}};
  return filter;
}

}  // namespace

// Gives nullopt both without an editor and after a failed render. The failure is logged here, so a
// caller can simply stop.
std::optional<vx_core::RgbaImage> App::render_active_image() {
  editor::EditorTab* tab = active_editor();
  if (tab == nullptr) return std::nullopt;
  vx::Result<vx_core::RgbaImage> image = vx_core::render::render_document(tab->document);
  if (!image) {
    vx::log::error(kLogTarget, "render: {}", image.error());
    return std::nullopt;
  }
  // The explicit move hands over the pixels; a value inside the Result is not moved by the return
  // on its own.
  return std::move(*image);
}

// Gives the image back as it came when the setting is off or scaling fails, so that a failure
// costs the scaling and not the share.
vx_core::RgbaImage App::scale_for_share(vx_core::RgbaImage image) {
  if (!settings.scale_down_retina_on_share) return image;
  const editor::EditorTab* tab = active_editor();
  // Without an editor there is no document to take a factor from, and 1 is used.
  const float factor = tab != nullptr ? tab->document.meta.scale_factor : 1.0f;
  vx::Result<vx_core::RgbaImage> scaled = vx_core::imageops::scale_image(image, factor);
  if (!scaled) {
    vx::log::error(kLogTarget, "scale for sharing: {}", scaled.error());
    return image;
  }
  return std::move(*scaled);
}

// Copies the rendered document of an image tab, or the frame at the playhead of a video tab. A
// video without a reader copies nothing and shows no message.
void App::copy_all() {
  if (active_editor() != nullptr) {
    std::optional<vx_core::RgbaImage> image = render_active_image();
    if (!image) return;
    // The retina setting applies on this path; video frames are copied at the size they have.
    if (services.clipboard.copy_image(scale_for_share(std::move(*image))))
      toast("Copied image to the clipboard");
  } else if (VideoTab* tab = active_video(); tab != nullptr && tab->reader) {
    // The playhead is a double in seconds and the reader is asked in whole nanoseconds: 1.5
    // becomes 1,500,000,000. The cast cuts off what is smaller than a nanosecond.
    const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(tab->playhead));
    const std::uint64_t index = tab->reader->frame_index_at(at);
    // The frame at hand may belong to another position than the playhead, so it is used just when
    // its index matches.
    if (tab->frame_image && tab->frame_index == index) {
      copy_video_frame(*tab->frame_image);
      return;
    }
    // Decoding may take a whole run of frames from the key frame before: a job does it.
    workers::start_copy_video_frame(*this, tab->path, index);
  }
}

void App::copy_video_frame(const vx_core::RgbaImage& frame) {
  if (services.clipboard.copy_image(frame)) toast("Copied video frame to the clipboard");
}

// The cases are tried in order: the library view ignores the command, a tab without an editor
// falls back to Copy All, a pixel selection wins over selected objects, and with neither the
// fallback is Copy All again. In the fallbacks Cut copies but removes nothing.
void App::cut_copy_selection(bool cut) {
  if (show_library) return;
  editor::EditorTab* tab = active_editor();
  if (tab == nullptr) {
    pending_actions.emplace_back(action::CopyAll{});
    return;
  }
  if (tab->pixel_selection) {
    // The selection is taken from a flat render of the document. If that fails, a cut stops here
    // with the document unchanged.
    vx::Result<vx_core::RgbaImage> flat = vx_core::render::render_flat(tab->document);
    if (!flat) {
      vx::log::error(kLogTarget, "copy selection: {}", flat.error());
      return;
    }
    // The pixels leave the image only once they are safely on the clipboard.
    if (!services.clipboard.copy_image(tab->pixel_selection->extract_image(*flat))) return;
    if (cut) {
      // The undo step comes before the deletion, so that going back restores the pixels.
      tab->document.push_undo("Cut");
      vx_core::imageops::delete_pixels(tab->document, *tab->pixel_selection,
                                       settings.tool_settings.hole_fill);
      // The selected pixels are gone, so the selection goes with them; after a plain copy it
      // stays.
      tab->pixel_selection.reset();
    }
    toast("Copied selection");
    return;
  }
  vx::Result<std::optional<clip::Copied>> copied = clip::copy_selected(*tab);
  if (!copied) {
    vx::log::error(kLogTarget, "copy objects: {}", copied.error());
    return;
  }
  // An empty optional in a successful Result means that there were no objects to copy, which is
  // not the error handled above.
  if (!*copied) {
    pending_actions.emplace_back(action::CopyAll{});
    return;
  }
  // A failed write is logged by the clipboard; the objects are kept all the same.
  (void)services.clipboard.copy_image((*copied)->picture);
  object_clipboard = std::move((*copied)->objects);
  // Computed from the very picture offered to the clipboard and set together with
  // object_clipboard. If the two got out of step, paste would match a picture to the wrong
  // objects.
  clipboard_fingerprint = clip::clipboard_fingerprint((*copied)->picture);
  // Unlike the pixel cut, this goes ahead after a failed clipboard write, because object_clipboard
  // already holds the objects.
  if (cut) canvas::delete_selected(tab->document, tab->selected);
}

// Reads the clipboard, lets clip::route choose what to paste and hands it to the matching
// function. Without an editor, or with the library on screen, an image becomes a new capture and
// text is ignored.
void App::paste() {
  std::optional<vx_core::RgbaImage> image = services.clipboard.read_image();
  editor::EditorTab* tab = active_editor();
  if (tab == nullptr || show_library) {
    if (image) {
      vx_core::Document doc = vx_core::Document::create(std::move(*image));
      doc.meta.capture_type = vx_core::CaptureType::clipboard;
      // The document travels behind a unique_ptr inside the action; handle_action checks the
      // pointer and adds the capture when the action's turn comes.
      pending_actions.emplace_back(
          action::AddCapture{std::make_unique<vx_core::Document>(std::move(doc))});
    }
    return;
  }
  clip::ClipboardState state;
  state.image = image.has_value();
  // True while the clipboard still holds the picture of the last object copy. Once another picture
  // has been copied, in this program or elsewhere, the fingerprints differ and the kept objects
  // are no longer taken for the clipboard's content.
  state.own_image = image && clip::clipboard_fingerprint(*image) == clipboard_fingerprint;
  std::optional<std::string> text;
  // Text is looked for just when there is no image, so state.image and state.text are not both
  // true. Blank text counts as none.
  if (!image) text = selection::non_blank_text(services.clipboard.read_text());
  state.text = text.has_value();
  // The pointer over the image anchors what is pasted; elsewhere the paste lands centred.
  const std::optional<vx_core::Point> anchor = clip::anchor_within(
      tab->hover_valid ? std::optional(tab->hover_pos) : std::nullopt, tab->document);
  const clip::PasteRoute route = clip::route(state, !object_clipboard.empty());
  // Indexed by the numeric value of the route, so the names must stand in the order of the
  // PasteRoute enumerators, and a new route needs an entry here as well.
  static constexpr std::array<std::string_view, 4> kRouteNames = {"objects", "text", "image",
                                                                  "nothing"};
  vx::log::debug(kLogTarget, "paste {}", kRouteNames[static_cast<std::size_t>(route)]);
  switch (route) {
    case clip::PasteRoute::objects:
      // The objects are passed without a move, so that they can be pasted again.
      clip::paste_objects(*tab, object_clipboard, anchor);
      break;
    case clip::PasteRoute::image:
      // The image is read without another check, which relies on route answering image just when
      // state.image is set. The text branch relies on state.text in the same way.
      clip::paste_image(*tab, std::move(*image), anchor);
      break;
    case clip::PasteRoute::text: {
      // Pasted text takes the current style of the text tool; without such a style nothing is
      // pasted.
      std::optional<vx_core::Object> proto = settings.current_style(vx_core::Tool::text);
      if (proto) clip::paste_text(*tab, std::move(*proto), std::move(*text), anchor);
      break;
    }
    case clip::PasteRoute::nothing:
      break;
  }
}

// Takes over a stamp picture that has been read: it becomes the stamp source in the settings, and
// the stamp tool is selected so that the next click can place it. An empty source leaves both as
// they were.
void App::stamp_imported(std::optional<vx_core::StampSource> source) {
  if (!source) return;
  styles::set_stamp_source(settings, std::move(*source));
  tool = vx_core::Tool::stamp;
  toast("Click on the canvas to place the stamp");
}

// Returns true when the action's type has a branch here, whether or not the branch found something
// to do, and false otherwise. The action comes by reference because some branches move its
// contents out; after true the caller does not use it again.
bool App::run_edit_command(Action& a) {
  return std::visit(
      [&](auto& act) -> bool {
        using T = std::decay_t<decltype(act)>;
        editor::EditorTab* tab = active_editor();
        if constexpr (std::is_same_v<T, action::Cut> || std::is_same_v<T, action::Copy>) {
          cut_copy_selection(std::is_same_v<T, action::Cut>);
        } else if constexpr (std::is_same_v<T, action::CopyAll>) {
          copy_all();
        } else if constexpr (std::is_same_v<T, action::Paste>) {
          paste();
        } else if constexpr (std::is_same_v<T, action::Duplicate>) {
          if (tab != nullptr) clip::duplicate_selected(*tab);
        } else if constexpr (std::is_same_v<T, action::Delete>) {
          // Objects come first. If delete_selected reports that it removed none and pixels are
          // selected, DeletePixels is queued and runs later as a command of its own.
          if (tab != nullptr && !canvas::delete_selected(tab->document, tab->selected) &&
              tab->pixel_selection) {
            pending_actions.emplace_back(action::DeletePixels{});
          }
        } else if constexpr (std::is_same_v<T, action::SelectAll>) {
          // The library is asked about first, because an editor tab can still be active behind it.
          if (show_library) {
            library_view::select_all(library_view::library_state(*this));
          } else if (tab != nullptr) {
            selection::select_all(*tab, tool);
          }
        } else if constexpr (std::is_same_v<T, action::DeselectAll>) {
          if (tab != nullptr) {
            tab->selected.clear();
            tab->pixel_selection.reset();
          }
          // Runs whether or not the library is on screen, so one command clears the selection in
          // both places.
          library_view::deselect_all(library_view::library_state(*this));
        } else if constexpr (std::is_same_v<T, action::InvertSelection>) {
          if (tab != nullptr) selection::invert(*tab);
        } else if constexpr (std::is_same_v<T, action::SelectObjects>) {
          if (tab != nullptr) selection::select_of_kind(*tab, act.kind_name);
        } else if constexpr (std::is_same_v<T, action::BringToFront>) {
          if (tab != nullptr) transform::arrange(*tab, transform::Arrange::to_front);
        } else if constexpr (std::is_same_v<T, action::SendToBack>) {
          if (tab != nullptr) transform::arrange(*tab, transform::Arrange::to_back);
        } else if constexpr (std::is_same_v<T, action::BringForward>) {
          if (tab != nullptr) transform::arrange(*tab, transform::Arrange::forward);
        } else if constexpr (std::is_same_v<T, action::SendBackward>) {
          if (tab != nullptr) transform::arrange(*tab, transform::Arrange::backward);
        } else if constexpr (std::is_same_v<T, action::Flatten> ||
                             std::is_same_v<T, action::FlattenAll>) {
          if (tab != nullptr) transform::flatten(*tab, std::is_same_v<T, action::FlattenAll>);
        } else if constexpr (std::is_same_v<T, action::AddToQuickStyles>) {
          // Without a style there is nothing to keep, and no reason to say it was kept.
          if (!act.proto) return true;
          styles::add_to_quick_styles(settings, act.tool, std::move(*act.proto));
          // The style was added to the settings in memory, so they are written out at once.
          settings::save(settings);
          toast("Added to Quick Styles");
        } else if constexpr (std::is_same_v<T, action::AddToFavorites>) {
          if (!act.proto) return true;
          styles::add_to_favorites(settings, act.tool, std::move(*act.proto));
          settings::save(settings);
          toast("Added to Favorites");
        } else if constexpr (std::is_same_v<T, action::ToggleLock>) {
          if (tab != nullptr) selection::set_locked(*tab, act.locked);
        } else if constexpr (std::is_same_v<T, action::Align>) {
          if (tab != nullptr) transform::align_selected(*tab, act.kind);
        } else if constexpr (std::is_same_v<T, action::Crop>) {
          // A crop changes the size of the image, so after a successful one the view is asked to
          // fit it again.
          if (tab != nullptr && interact::crop(tab->document, tab->crop_rect))
            tab->view.fit_pending = true;
          // The crop tool is left even when nothing was cropped, so the command also ends cropping
          // without a frame.
          if (tool == vx_core::Tool::crop) tool = vx_core::Tool::pointer;
        } else if constexpr (std::is_same_v<T, action::CropToSelection>) {
          if (tab != nullptr) transform::crop_to_selection(*tab);
        } else if constexpr (std::is_same_v<T, action::Trim>) {
          if (tab != nullptr) transform::trim(*tab);
        } else if constexpr (std::is_same_v<T, action::Rotate>) {
          if (tab != nullptr) {
            transform::apply_geometry(*tab, act.clockwise
                                                ? transform::Geometry::rotate_clockwise
                                                : transform::Geometry::rotate_counterclockwise);
          }
        } else if constexpr (std::is_same_v<T, action::Rotate180>) {
          if (tab != nullptr) transform::apply_geometry(*tab, transform::Geometry::rotate_180);
        } else if constexpr (std::is_same_v<T, action::FlipHorizontal>) {
          if (tab != nullptr) transform::apply_geometry(*tab, transform::Geometry::flip_horizontal);
        } else if constexpr (std::is_same_v<T, action::FlipVertical>) {
          if (tab != nullptr) transform::apply_geometry(*tab, transform::Geometry::flip_vertical);
        } else if constexpr (std::is_same_v<T, action::ExpandCanvas>) {
          if (tab != nullptr) transform::expand_canvas(*tab, settings.canvas_color);
        } else if constexpr (std::is_same_v<T, action::FillSelection>) {
          // The paint comes from the tool settings, as the action carries none.
          const vx_core::Paint paint = settings.tool_settings.fill_paint;
          if (tab != nullptr) selection::fill_selection(*tab, paint);
        } else if constexpr (std::is_same_v<T, action::DeletePixels>) {
          if (tab != nullptr) selection::delete_pixels(*tab, settings.tool_settings.hole_fill);
        } else if constexpr (std::is_same_v<T, action::BlurSelection>) {
          // The blur is made from the current style of the blur tool; without one the selection is
          // left as it is.
          std::optional<vx_core::Object> proto = settings.current_style(vx_core::Tool::blur);
          if (tab != nullptr && proto) selection::blur_selection(*tab, std::move(*proto));
        } else if constexpr (std::is_same_v<T, action::ZoomIn> ||
                             std::is_same_v<T, action::ZoomOut>) {
          if (tab != nullptr)
            tab->view.zoom =
                transform::zoom_step(tab->view.zoom, std::is_same_v<T, action::ZoomIn>);
        } else if constexpr (std::is_same_v<T, action::ImportStamp>) {
          const std::vector<std::filesystem::path> chosen =
              services.dialogs.open_files(stamp_filter());
          // Choosing no file still counts as handled. Of several files the first is used.
          if (chosen.empty()) return true;
          // Reading and decoding the picture may take long: a job of its own does it.
          if (vx::Status started = jobs.spawn("vx-stamp",
                                              [tx = worker_tx, path = chosen.front()] {
                                                // The job works on its own copies of the sender and
                                                // the path and does not touch the App. What
                                                // stamp_source_from_file returns goes back as a
                                                // message.
                                                tx.send(workers::worker_result::StampImported{
                                                    styles::stamp_source_from_file(path)});
                                              });
              !started) {
            // The job did not start, so no message will follow, and the user is told here.
            vx::log::error(kLogTarget, "{}", started.error());
            toast(started.error().display());
          }
        } else {
          // An editing command without a branch above arrives here and goes on to the branches of
          // handle_action, where the last one merely logs it.
          return false;
        }
        return true;
      },
      a);
}

}  // namespace vantelorix
