/*
 * Turns the finished replies of the capture helper into changes of the App, on the frame that
 * polls them. Each reply carries the preset it was made with, and the kind of response picks the
 * handler: images, texts, recordings and steps are taken in, while a chosen region starts a second
 * helper run whose own reply arrives through a later poll. Images pass through one reader that
 * also clears the helper's files away. Handlers that end a capture bring the window back, and
 * failures before a result was obtained also stop the repeat series.
 */
#include "app/workers/capture_replies.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "app/app.hpp"
#include "app/util.hpp"
#include "app/workers/results.hpp"
#include "app/workers/start.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "capture/video/reader.hpp"
#include "core/imageops.hpp"
#include "core/png.hpp"
#include "core/render/render.hpp"
#include "core/render/stamps.hpp"
#include "core/templates.hpp"

namespace vantelorix::workers {
namespace {

namespace stdfs = std::filesystem;
namespace response = capture::response;

constexpr std::string_view kLogTarget = "vantelorix::app_actions";
// Each reply's arrival is logged under the App's target, where its readers look for it.
constexpr std::string_view kReplyTarget = "vantelorix::app";

// The folder the capture requests name for the helper's files.
std::optional<stdfs::path> capture_folder(const capture::CaptureRunner& runner) {
  // The runner's own folder wins over the application's temporary one; both the names for
  // follow-up files and the check before a delete rest on this same choice.
  if (!runner.helper.temp_dir.empty()) return runner.helper.temp_dir;
  vx::Result<stdfs::path> dir = util::app_temp_dir();
  if (!dir) return std::nullopt;
  return std::move(*dir);
}

bool same_folder(const stdfs::path& a, const stdfs::path& b) {
  std::error_code ec;
  // `equivalent` sees through links but gives false with an error when a path cannot be examined,
  // so the comparison by text is the fallback: "/a/b/../c" and "/a/c" then still match.
  if (stdfs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

vx::Result<vx_core::RgbaImage> read_reply_image(App& app, const stdfs::path& path) {
  const std::optional<stdfs::path> folder = capture_folder(app.capture);
  // Without a known folder there is nothing to check the path against, so the picture is read and
  // its file left where it is.
  if (!folder) return vx_core::png::read_file(path);
  return read_capture_image(path, *folder);
}

// A new file for the helper's second run to write, in the folder of the helper's files; the
// failure is the capture's when the folder cannot be had.
std::optional<stdfs::path> follow_up_output(App& app, std::string_view extension) {
  if (std::optional<stdfs::path> folder = capture_folder(app.capture))
    return *folder / fmt::format("{}.{}", util::hyphenated_uuid(), extension);
  // The second run cannot start without an output path, so the capture ends here: the repeat
  // series stops, and the window returns to show the message. Callers just return on an empty
  // result.
  app.repeat_capture.reset();
  app.show_main_window();
  app.modal =
      dialogs::modal::Message{"Capture failed", "the private temporary folder is unavailable"};
  return std::nullopt;
}

void remember_region(App& app, const capture::GRect& region) {
  // Changes the settings in memory; nothing is written to disk at this point.
  app.settings.last_region = settings::SavedRect{region.x, region.y, region.w, region.h};
}

// Decodes the picture, builds the document, copies it to the clipboard if the preset asks, then
// hands it to the App and shares it. The order matters: the clipboard render needs the document
// before it is moved into `add_capture`, and sharing needs the id that call returns.
void image_reply(App& app, response::Image& reply, const settings::CapturePreset& preset) {
  remember_region(app, reply.image.region);
  vx::Result<vx_core::RgbaImage> image = read_reply_image(app, reply.image.path);
  if (!image) {
    app.repeat_capture.reset();
    app.show_main_window();
    app.toast(fmt::format("Could not read capture: {}", image.error().display()));
    return;
  }
  vx_core::Document document = capture_document(std::move(*image), reply.image, preset);
  // Counted once the picture has been decoded, so an unreadable capture does not use up a number.
  ++app.settings.capture_counter;
  if (preset.copy_to_clipboard) {
    vx::Result<vx_core::RgbaImage> rendered = vx_core::render::render_document(document);
    if (rendered) {
      vx_core::RgbaImage picture = std::move(*rendered);
      const float factor = document.meta.scale_factor;
      // The margin above 1 keeps a plain 1.0 screen, or one off by rounding, from being resampled;
      // a factor of 2.0 goes through. If scaling fails, the full-size picture is copied instead.
      if (app.settings.scale_down_retina_on_share && factor > 1.01f) {
        if (vx::Result<vx_core::RgbaImage> scaled = vx_core::imageops::scale_image(picture, factor))
          picture = std::move(*scaled);
      }
      app.services.clipboard.copy_image(picture);
    } else {
      // A failed render costs the clipboard copy alone; the capture is still added below.
      vx::log::error(kLogTarget, "capture for the clipboard: {}", rendered.error());
    }
  }
  const bool in_editor = preset.open_in == settings::OpenIn::editor;
  const std::optional<std::string> id = app.add_capture(std::move(document), in_editor);
  vx::log::info(kLogTarget, "capture {} kept{}", id.value_or("without a library item"),
                in_editor ? ", opened in the editor" : "");
  // `id` may be empty when the capture got no library item, and the destinations are still served
  // with it.
  for (const settings::ShareDestination& destination : preset.share) app.share_to(destination, id);
  if (in_editor) {
    app.show_main_window();
  } else {
    app.unhide_after_capture();
  }
  if (preset.open_in == settings::OpenIn::library_only) app.toast("Capture saved to the Library");
}

void text_reply(App& app, response::Text& reply, const settings::CapturePreset& preset) {
  // The window comes back before the picture is read, so the early return on a bad picture cannot
  // leave it hidden.
  app.unhide_after_capture();
  vx::Result<vx_core::RgbaImage> image = read_reply_image(app, reply.image.path);
  if (!image) {
    app.toast(fmt::format("Could not read capture: {}", image.error().display()));
    return;
  }
  start_grab_text(app, std::move(*image), "Grab Text", preset.copy_text_only);
}

void follow_up(App& app, capture::HelperRequest request, settings::CapturePreset preset) {
  // The region has already been chosen, so the second run starts with no delay of its own.
  capture::spawn_job(app.capture, std::move(request), std::move(preset),
                     std::chrono::milliseconds(0));
}

// A recording the library did not take goes where the user finds it, and a toast says where.
std::optional<stdfs::path> keep_refused_recording(App& app, const stdfs::path& recording) {
  std::error_code ec;
  // Nothing is left to keep when the helper's file is gone; the empty result also means that no
  // video is opened afterwards.
  if (!stdfs::exists(recording, ec)) return std::nullopt;
  const std::optional<stdfs::path> folder = kept_recordings_folder();
  vx::Result<stdfs::path> kept =
      folder ? keep_recording(recording, *folder)
             : vx::Result<stdfs::path>(vx::fail("no home folder to keep it in"));
  if (!kept) {
    vx::log::error(kLogTarget, "keeping the recording: {}", kept.error());
    app.toast(fmt::format("The recording stays at {}", recording.string()));
    // The recording was not moved, so its old path is still good for the caller to open.
    return recording;
  }
  app.toast(fmt::format("Recording saved to {}", kept->string()));
  return std::move(*kept);
}

// Stores changed recording options, reads a thumbnail, offers the file to the library and opens
// the outcome if the preset wants the editor. `id` is set for a library item and `file` for a path
// to open; a refused recording has a `file` at most.
void video_reply(App& app, response::Video& reply, const settings::CapturePreset& preset) {
  if (reply.video && *reply.video != preset.video) {
    // `preset` is the reply's own copy, so the new options are put into the stored preset with the
    // same id, and the settings are saved at once.
    for (settings::CapturePreset& p : app.settings.presets) {
      if (p.id == preset.id) p.video = *reply.video;
    }
    settings::save(app.settings);
  }
  vx_core::CaptureMetadata meta = vx_core::CaptureMetadata::create();
  meta.capture_type = vx_core::CaptureType::video;
  std::optional<vx_core::RgbaImage> thumbnail;
  // The first frame serves as thumbnail. A recording that cannot be opened or decoded here is
  // still added, with a null thumbnail.
  if (vx::Result<vx_capture::video::VideoReader> reader =
          vx_capture::video::VideoReader::open(reply.path, 0)) {
    if (vx::Result<vx_core::RgbaImage> frame = reader->frame_at(0)) thumbnail = std::move(*frame);
  }
  // The comparison is exact, so ".GIF" in capitals would count as a video.
  const vx_core::library::ItemKind kind = reply.path.extension() == ".gif"
                                              ? vx_core::library::ItemKind::gif
                                              : vx_core::library::ItemKind::video;
  std::optional<stdfs::path> file;
  std::optional<std::string> id;
  if (app.library) {
    vx::Result<std::string> added =
        app.library->add_video(reply.path, kind, meta, reply.width, reply.height,
                               reply.duration_secs, thumbnail ? &*thumbnail : nullptr);
    if (added) {
      // The library's own path replaces the reply's path, and the id is taken over once the item
      // has been found.
      if (const vx_core::library::LibraryItem* item = app.library->find(*added)) {
        file = app.library->item_path(*item);
        id = std::move(*added);
      }
    } else {
      vx::log::warn(kLogTarget, "library add video: {}", added.error());
      file = keep_refused_recording(app, reply.path);
    }
  } else {
    // Without a library the recording takes the same way as a refused one, so it does not stay
    // behind in the helper's folder unless the move fails.
    file = keep_refused_recording(app, reply.path);
  }
  const bool in_editor = preset.open_in == settings::OpenIn::editor;
  // The id comes first so that the tab belongs to the library item; the bare file is opened when
  // there is no item.
  if (in_editor && id) {
    app.open_capture(*id, true);
  } else if (in_editor && file) {
    app.open_video_file(*file);
  }
  if (in_editor) {
    app.show_main_window();
  } else {
    app.unhide_after_capture();
  }
}

void steps_reply(App& app, response::Steps& reply) {
  std::vector<vx_core::templates::StepShot> shots;
  for (const settings::StepItem& item : reply.items) {
    vx::Result<vx_core::RgbaImage> image = read_reply_image(app, item.path);
    // A step whose picture cannot be read is left out and the others go on.
    if (!image) continue;
    // The caption comes from the clicked item's title, "Click in Settings" for "Settings", and
    // stays empty without one.
    shots.push_back({std::move(*image), item.click,
                     item.title.empty() ? std::string() : fmt::format("Click in {}", item.title)});
  }
  std::vector<vx_core::Document> documents =
      vx_core::templates::steps_document(std::move(shots), "Step Capture", 0);
  // Added last to first, so the first step's tab ends up in front.
  for (auto it = documents.rbegin(); it != documents.rend(); ++it)
    app.add_capture(std::move(*it), true);
  app.show_main_window();
  // Moving the documents out leaves their places in the vector, so `size()` still gives the number
  // added.
  app.toast(fmt::format("Step Capture: {} steps added", documents.size()));
}

}  // namespace

vx::Result<vx_core::RgbaImage> read_capture_image(const stdfs::path& path,
                                                  const stdfs::path& folder) {
  // The file has to be read before it is removed; the result is kept and returned after the
  // clean-up, whether or not decoding worked.
  vx::Result<vx_core::RgbaImage> image = vx_core::png::read_file(path);
  // The parent folder itself is compared, so with the folder "/tmp/x" the file "/tmp/x/a.png" is
  // removed and "/tmp/x/sub/a.png" stays. An error of the removal is dropped, as the picture is
  // already in memory.
  if (same_folder(path.parent_path(), folder)) {
    std::error_code ec;
    stdfs::remove(path, ec);
  } else {
    vx::log::warn(kLogTarget, "capture image {} is outside {}; left in place", path.string(),
                  folder.string());
  }
  return image;
}

std::optional<vx_core::Object> cursor_object(vx_core::Point at, float scale) {
  // A scale of 1.5 gives a side of 48, while 0.01 gives 0.32, which rounds to 0 and means no
  // cursor. Infinite and NaN scales are turned away too.
  const float rounded = std::round(scale * 32.0f);
  if (!std::isfinite(rounded) || rounded < 1.0f) return std::nullopt;
  // The cap is applied while the value is still a float, since converting a float too large for
  // the integer type is undefined.
  const auto side = static_cast<std::uint32_t>(
      std::fmin(rounded, static_cast<float>(vx_core::stamps::kMaxCursorSide)));
  const float s = static_cast<float>(side);
  vx_core::ImageObj image;
  // At scale 2 the side is 64 and the picture starts 14 left of and 4 above `at`; at scale 1 the
  // side is 32 and the offsets halve to 7 and 2.
  image.rect = {at.x - 14.0f * s / 64.0f, at.y - 4.0f * s / 64.0f, s, s};
  image.image = vx_core::ImageRef::create(vx_core::stamps::cursor_image(side));
  image.role = vx_core::ImageRole::cursor;
  vx_core::Object object;
  object.kind = std::move(image);
  return object;
}

vx_core::Document capture_document(vx_core::RgbaImage image, const capture::ImageResult& reply,
                                   const settings::CapturePreset& preset) {
  vx_core::Document document = vx_core::Document::create(std::move(image));
  document.effects = preset.effects;
  document.meta = vx_core::CaptureMetadata::create();
  document.meta.capture_type = reply.capture_type;
  document.meta.app_name = reply.app_name;
  document.meta.window_title = reply.window_title;
  document.meta.scale_factor = reply.scale;
  // The cursor is an object of its own and not painted into the base picture. If it cannot be
  // added, the document goes on without it.
  if (reply.cursor) {
    if (std::optional<vx_core::Object> cursor = cursor_object(*reply.cursor, reply.scale)) {
      if (vx::Result<std::uint64_t> added = document.add_object(std::move(*cursor)); !added)
        vx::log::warn(kLogTarget, "cursor object: {}", added.error());
    }
  }
  // This has to stay after `add_object`, or a revision raised by the cursor would make a fresh
  // capture look edited.
  document.saved_revision = document.revision;
  return document;
}

vx::Result<stdfs::path> keep_recording(const stdfs::path& recording, const stdfs::path& folder) {
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) return vx::fail(fmt::format("creating {}: {}", folder.string(), ec.message()));
  const std::string stem = recording.stem().string();
  const std::string ext = recording.extension().string();
  // Tries "clip.mp4", then "clip (2).mp4" up to "clip (999).mp4". Each name is tested by creating
  // it, not by looking first, so a file that appears in between is not overwritten.
  for (int n = 1; n < 1000; ++n) {
    const stdfs::path target =
        folder / (n == 1 ? stem + ext : fmt::format("{} ({}){}", stem, n, ext));
    // A hard link never replaces a file; across file systems the copy refuses to as well.
    if (::link(recording.c_str(), target.c_str()) == 0) {
      ::unlink(recording.c_str());
      return target;
    }
    // `errno` is read straight after the failed link, before another call can change it. A taken
    // name moves on to the next number.
    if (errno == EEXIST) continue;
    // EXDEV means another file system and EPERM can mean one without hard links; a copy can still
    // work for both. Any other error ends the attempt, since another name would not help.
    if (errno != EXDEV && errno != EPERM) return vx::fail(vx::errno_text(errno));
    if (!stdfs::copy_file(recording, target, stdfs::copy_options::none, ec)) {
      if (ec == std::errc::file_exists) continue;
      return vx::fail(fmt::format("copying to {}: {}", target.string(), ec.message()));
    }
    // The copy is complete by now, so a failure to remove the original is ignored and the new path
    // still returned.
    stdfs::remove(recording, ec);
    return target;
  }
  return vx::fail(fmt::format("no free name in {}", folder.string()));
}

std::optional<stdfs::path> kept_recordings_folder() {
  if (std::optional<stdfs::path> videos = vx::folders::user_dir("XDG_VIDEOS_DIR")) return videos;
  if (std::optional<stdfs::path> home = vx::folders::home_dir()) return *home / "Videos";
  return std::nullopt;
}

// Takes the reply by value, so the handlers may move the picture paths, messages and the preset
// out of it. The visitor picks the branch at compile time for each response type, and the last
// branch takes the remaining type, the one with a message.
void handle_capture_reply(App& app, capture::CaptureReply reply) {
  settings::CapturePreset& preset = reply.preset;
  std::visit(
      [&](auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, response::Image>) {
          image_reply(app, r, preset);
        } else if constexpr (std::is_same_v<T, response::StartVideo>) {
          remember_region(app, r.region);
          std::optional<stdfs::path> output = follow_up_output(app, "mp4");
          if (!output) return;
          // The record request copies the preset's video options before the preset is moved into
          // `follow_up`; swapping the two would read a moved-from preset. The countdown runs only
          // if both the global setting and the preset ask for it.
          capture::RecordRequest record{r.region, preset.video, std::move(*output),
                                        app.settings.video_countdown && preset.video.countdown,
                                        app.settings.auto_start_recording};
          follow_up(app, {capture::request::Record{std::move(record)}}, std::move(preset));
        } else if constexpr (std::is_same_v<T, response::StartPanoramic>) {
          remember_region(app, r.region);
          std::optional<stdfs::path> output = follow_up_output(app, "png");
          if (!output) return;
          follow_up(app, {capture::request::Panoramic{r.region, std::move(*output)}},
                    std::move(preset));
        } else if constexpr (std::is_same_v<T, response::StartScrolling>) {
          remember_region(app, r.region);
          std::optional<stdfs::path> output = follow_up_output(app, "png");
          if (!output) return;
          // The scrolling direction is carried over from the first reply, as the second run gets
          // just this request and the preset.
          follow_up(app, {capture::request::Scrolling{r.region, std::move(*output), r.horizontal}},
                    std::move(preset));
        } else if constexpr (std::is_same_v<T, response::Text>) {
          text_reply(app, r, preset);
        } else if constexpr (std::is_same_v<T, response::Video>) {
          video_reply(app, r, preset);
        } else if constexpr (std::is_same_v<T, response::Steps>) {
          steps_reply(app, r);
        } else if constexpr (std::is_same_v<T, response::Done>) {
          app.unhide_after_capture();
        } else if constexpr (std::is_same_v<T, response::Cancelled>) {
          // Cancelling ends the repeat series as a failure does, but without a message or forcing
          // the main window forward.
          app.repeat_capture.reset();
          app.unhide_after_capture();
        } else {
          app.repeat_capture.reset();
          app.show_main_window();
          app.modal = dialogs::modal::Message{"Capture failed", std::move(r.message)};
        }
      },
      reply.response.value);
}

std::size_t handle_capture_replies(App& app) {
  // The replies are taken out as one batch, so what a follow-up started in this loop sends is
  // handled by a later call.
  std::vector<capture::CaptureReply> replies = capture::poll_job(app.capture);
  for (capture::CaptureReply& reply : replies) {
    // Logged before the reply is moved into its handler, which may empty it.
    vx::log::info(kReplyTarget, "capture reply {}", reply.response.serialize().value_or("?"));
    handle_capture_reply(app, std::move(reply));
  }
  return replies.size();
}

}  // namespace vantelorix::workers
