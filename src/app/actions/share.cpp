/*
 * Hands a tab's picture or recording to a destination: a file, the clipboard, a program, mail, the
 * printer, an upload or the file manager. `share_to` finds the tab, renders an editor's document
 * once, and lets the destination's branch return an outcome that is shown at the end. Printing and
 * uploading run on job threads, which send their message back through the worker channel. The
 * functions in `share` work out names, folders and arguments and check web addresses.
 */
#include "app/actions/share.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "app/actions/upload.hpp"
#include "app/app.hpp"
#include "app/util.hpp"
#include "base/folders.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/export/file_pattern.hpp"
#include "core/export/images.hpp"
#include "core/imageops.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"

namespace vantelorix {
namespace share {

std::string video_extension(const std::filesystem::path& video) {
  const std::string name = video.filename().string();
  const std::size_t dot = name.rfind('.');
  // A name with a leading dot only, such as ".webm", has no extension. ".." needs its own test
  // because its last dot is at 1, not at 0.
  if (dot == std::string::npos || dot == 0 || name == "..") return "mp4";
  std::string extension = name.substr(dot + 1);
  // Replacing invalid bytes changes the text, so a difference means that the extension is not
  // valid UTF-8 and could not be shown in a file name.
  if (vx::utf8::lossy(extension) != extension) return "mp4";
  return extension;
}

std::filesystem::path share_folder(const settings::share_destination::File& destination,
                                   const settings::Settings& settings) {
  // The first folder that is set wins: the destination's, the default save folder, the desktop,
  // the home folder, then the temporary one. Whether it exists is not tested here; `share_to` does
  // that before writing without a dialog.
  if (destination.folder) return *destination.folder;
  if (settings.default_save_folder) return *settings.default_save_folder;
  if (std::optional<std::filesystem::path> desktop = vx::folders::user_dir("XDG_DESKTOP_DIR"))
    return *desktop;
  if (std::optional<std::filesystem::path> home = vx::folders::home_dir()) return *home;
  std::error_code error;
  // This overload reports through `error` and does not throw, so the function returns a folder in
  // every case.
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temp;
}

std::vector<std::string> print_args(const std::filesystem::path& file) {
  // "--" ends the options, so a file whose name begins with a dash is still read as a file.
  return {"--", file.string()};
}

// Waits for `lp` to end or for the time limit, so it belongs on a job thread, where `start_print`
// runs it. The returned text is the complete message for the user, failures included.
std::string run_print(services::Launcher& launcher, const std::filesystem::path& file) {
  vx::Result<vx_platform::process::Finished> finished =
      launcher.run({.program = "lp",
                    .args = print_args(file),
                    .out = vx_platform::process::Output::discard,
                    .err = vx_platform::process::Output::capture,
                    .new_session = true,
                    .time_limit = kPrintTimeLimit});
  if (!finished)
    return fmt::format("Share failed: {}",
                       util::error_context::starting(std::move(finished.error()), "lp").display());
  // Tested before the exit status, so that running out of time gets its own message and is not
  // reported as an ordinary failure of `lp`.
  if (finished->timed_out)
    return fmt::format("Share failed: lp did not finish within {} seconds",
                       kPrintTimeLimit.count());
  if (!finished->success())
    return fmt::format("Share failed: {}", vx_platform::process::failure_text(*finished, "lp"));
  return "Sent to the printer";
}

// Accepts an address only with one of the two schemes, something other than a slash after it, and
// no blank or control character anywhere.
bool is_web_address(std::string_view url) {
  const auto starts = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      const char c = url[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    return true;
  };
  // Index of the first character after the scheme, which is the length of the prefix that matched.
  std::size_t host = 0;
  if (starts("https://")) {
    host = 8;
  } else if (starts("http://")) {
    host = 7;
  } else {
    return false;
  }
  if (host >= url.size() || url[host] == '/') return false;
  return std::ranges::none_of(url, [](char c) {
    // Where `char` is signed, the bytes of non-ASCII characters are negative and would count as
    // below 0x20 without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

vx::Status open_web_address(services::Launcher& launcher, std::string_view url) {
  // Anything else, such as a file path or another scheme, is refused before the launcher sees it.
  if (!is_web_address(url)) return vx::fail("only http:// and https:// addresses are opened");
  return launcher.open(url);
}

std::string file_argument(const std::filesystem::path& file) {
  const std::string text = file.string();
  // "-a.png" becomes "./-a.png", the same file but no longer readable as an option. This works
  // with any program, including those that do not know "--".
  return text.starts_with('-') ? "./" + text : text;
}

}  // namespace share

namespace {

constexpr std::string_view kLogTarget = "vantelorix::app_actions";

// What one share ends with: a message, an error, or nothing to show.
struct Outcome {
  // An empty message without an error means that nothing is shown: the user cancelled, or the
  // result is reported elsewhere.
  std::string message;
  bool error = false;
};

Outcome failed(std::string message) {
  return {std::move(message), true};
}

vx_core::export_::ExportOptions options_with_quality(std::uint8_t quality) {
  vx_core::export_::ExportOptions options;  // opaque white, scale 1, the image's own size
  options.jpeg_quality = quality;
  return options;
}

// Copies the video byte for byte through a unique sibling renamed over the target, never onto
// itself.
vx::Status copy_video(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  // Renaming a copy over its own source would be pointless, so the same file is refused even under
  // another path or through a link. A target that does not exist yet compares as different.
  if (std::filesystem::equivalent(from, to, error)) return vx::fail("the file is already there");
  // The copy lies next to the target, as in "a.mp4.<uuid>.part", so the rename stays within one
  // folder and the target never appears half written.
  std::filesystem::path temp = to;
  temp += fmt::format(".{}.part", util::hyphenated_uuid());
  if (!std::filesystem::copy_file(from, temp, std::filesystem::copy_options::none, error))
    return vx::fail("copying {}: {}", from.string(), error.message());
  std::filesystem::rename(temp, to, error);
  if (error) {
    // The finished copy is of no use once the rename was refused, and would otherwise stay beside
    // the target.
    std::filesystem::remove(temp, error);
    return vx::fail("writing {}: {}", to.string(), error.message());
  }
  return {};
}

}  // namespace

// The program runs on a job thread of its own, and its message comes back as a worker result;
// a thread the system refuses is reported at once.
void App::start_program_job(std::string_view name, std::function<std::string()> body) {
  // The job owns its own sender and body, so it does not depend on this call's locals. Only the
  // finished message crosses back to the application.
  vx::Status started = jobs.spawn(name, [tx = worker_tx, body = std::move(body)] {
    tx.send(workers::worker_result::Message{body()});
  });
  if (!started) {
    vx::log::error(kLogTarget, "{}", started.error());
    // No job will send a result now, so a status set before the start, such as that of an upload,
    // has to be cleared here.
    status_line.clear();
    toast(fmt::format("Share failed: {}", started.error().display()));
  }
}

void App::start_print(const std::filesystem::path& file) {
  // The path is copied into the job, but the launcher is held by reference and has to outlive it.
  start_program_job("vx-print", [&launcher = services.launcher, file] {
    return share::run_print(launcher, file);
  });
}

void App::start_upload(const std::filesystem::path& file, const std::string& url,
                       const std::string& credentials) {
  // Set before the job starts, so that a refused thread can clear it again. The other order would
  // leave the line standing after a failure.
  status_line = "Uploading\u2026";
  start_program_job("vx-upload", [&launcher = services.launcher, file, url, credentials] {
    return upload::run_upload(launcher, file, url, credentials);
  });
}

void App::share(settings::ShareDestination destination) {
  share_to(std::move(destination), std::nullopt);
}

// Without an id the active tab is shared. An id that belongs to no open tab shares nothing and
// does not fall back on the active one.
void App::share_to(settings::ShareDestination destination, std::optional<std::string> id) {
  Tab* found = nullptr;
  if (id) {
    for (Tab& tab : tabs) {
      if (library_id(tab) == id) {
        found = &tab;
        break;
      }
    }
  } else if (active_tab < tabs.size()) {
    found = &tabs[active_tab];
  }
  if (found == nullptr) return;
  // The code below relies on the tab being one of the two: where `editor` is null, `video` is used
  // without a further test.
  editor::EditorTab* editor = as_editor(*found);
  VideoTab* video = as_video(*found);

  std::optional<vx_core::RgbaImage> image;
  std::string base = "Recording";
  if (editor != nullptr) {
    // Text still being typed has to be in the document before it is rendered.
    editor->finish_text_edit();
    vx::Result<vx_core::RgbaImage> rendered = vx_core::render::render_document(editor->document);
    if (rendered && settings.scale_down_retina_on_share) {
      // The scaled picture replaces the rendered one in the same result, so a failure of either
      // step ends in the error branch below.
      rendered = vx_core::imageops::scale_image(*rendered, editor->document.meta.scale_factor);
    }
    if (rendered) {
      image = std::move(*rendered);
    } else {
      // `image` stays empty after a failure, and the branches that need it answer with their own
      // message. It is empty for a video too, which is why they test for a video first.
      vx::log::error(kLogTarget, "share: {}", rendered.error());
    }
    base = vx_core::export_::expand_file_pattern(settings.file_pattern, &editor->document,
                                                 settings.capture_counter);
  }

  // The file that every destination after the clipboard hands on.
  auto prepared_file = [&]() -> std::optional<std::filesystem::path> {
    // A recording is handed on as the file it already is, without a copy; only a rendered picture
    // has to be written to the temporary folder.
    if (video != nullptr) return video->path;
    if (!image) return std::nullopt;
    vx::Result<std::filesystem::path> folder = util::app_temp_dir();
    if (!folder) {
      vx::log::error(kLogTarget, "share: {}", folder.error());
      return std::nullopt;
    }
    std::filesystem::path file = *folder / fmt::format("{}.png", base);
    if (vx::Status written = vx_core::export_::save_image(*image, file, options_with_quality(90));
        !written) {
      vx::log::error(kLogTarget, "share: {}", written.error());
      return std::nullopt;
    }
    return file;
  };

  // Each branch returns its outcome and leaves showing it to the code after the visit, so a share
  // ends in one message at most.
  const Outcome outcome = std::visit(
      [&](auto& d) -> Outcome {
        using T = std::decay_t<decltype(d)>;
        namespace sd = settings::share_destination;
        if constexpr (std::is_same_v<T, sd::File>) {
          // A file destination names the picture by its own pattern, while the temporary file for
          // the other destinations follows the one in the settings. A video is called "Recording"
          // in both cases.
          const std::string stem = editor != nullptr
                                       ? vx_core::export_::expand_file_pattern(
                                             d.pattern, &editor->document, settings.capture_counter)
                                       : base;
          const std::string extension = editor != nullptr
                                            ? std::string(vx_core::format_extension(d.format))
                                            : share::video_extension(video->path);
          const std::filesystem::path folder = share::share_folder(d, settings);
          std::error_code error;
          std::filesystem::path target;
          // The dialog also opens without `ask` when the folder does not exist or is not a
          // directory.
          if (!d.ask && std::filesystem::is_directory(folder, error)) {
            target = vx_core::export_::unique_path(folder, stem, extension);
          } else {
            std::optional<std::filesystem::path> chosen = services.dialogs.save_file(
                {fmt::format("{}.{}", stem, extension), {}, folder, "Save"});
            if (!chosen) return {};
            target = std::move(*chosen);
          }
          vx::Status written;
          if (video != nullptr) {
            // The target's name decides the format, not `d.format`, since the user can type
            // another extension in the dialog: a picture offered as "a.png" but named "a.vxproj"
            // is written as a project with its objects.
            written = copy_video(video->path, target);
          } else if (!image) {
            return failed("Could not prepare the file");
          } else if (vx_core::format_from_path(target) == vx_core::ExportFormat::project) {
            written = vx_core::project::save(editor->document, *image, target, nullptr,
                                             vx::fs::kSharedFileMode);
          } else {
            written = vx_core::export_::save_image(*image, target,
                                                   options_with_quality(settings.jpeg_quality));
          }
          if (!written) return failed(written.error().message());
          return {fmt::format("Saved {}", target.string())};
        } else if constexpr (std::is_same_v<T, sd::Clipboard>) {
          // The clipboard takes the picture itself, so this branch returns before any temporary
          // file is prepared.
          if (video != nullptr) return failed("Videos can't be copied to the clipboard");
          if (!image) return failed("Could not prepare the file");
          if (!services.clipboard.copy_image(*image))
            vx::log::error(kLogTarget, "the clipboard did not take the image");
          return {"Copied to the clipboard"};
        } else {
          const std::optional<std::filesystem::path> file = prepared_file();
          if (!file) return failed("Could not prepare the file");
          if constexpr (std::is_same_v<T, sd::Program>) {
            if (vx::Status started =
                    services.launcher.start(d.program, {share::file_argument(*file)});
                !started)
              return failed(util::error_context::starting(started.error(), d.program).display());
            return {fmt::format("Opened in {}", util::app_display_name(d.program))};
          } else if constexpr (std::is_same_v<T, sd::Email>) {
            vx::Status started =
                services.launcher.start("xdg-email", {std::string(share::kMailUrl)});
            // Opening the mail address with the default handler is tried only when `xdg-email`
            // could not be started; the error shown is that of the second attempt.
            if (!started) started = services.launcher.open(share::kMailUrl);
            if (!started) return failed(started.error().display());
            // The file is not passed to the mail program, so it is shown in its folder. The mail
            // app is already open by then, so a failure here is only logged.
            if (vx::Status shown = services.launcher.reveal(*file); !shown)
              vx::log::warn(kLogTarget, "reveal {}: {}", file->string(), shown.error());
            return {"Opened your mail app"};
          } else if constexpr (std::is_same_v<T, sd::Print>) {
            // Returns while `lp` may still be running. The outcome is empty because the job sends
            // its own message.
            start_print(*file);
            return {};
          } else if constexpr (std::is_same_v<T, sd::Ftp>) {
            start_upload(*file, d.url, d.user);
            return {"Uploading…"};
          } else {
            // Showing the file is all that this destination does, so a failure counts as an error
            // here, unlike after opening the mail app.
            if (vx::Status shown = services.launcher.reveal(*file); !shown)
              return failed(shown.error().display());
            return {};
          }
        }
      },
      destination);
  // The prefix is added here for every branch, so their messages come without it; the texts from
  // the print job carry it themselves.
  if (outcome.error) {
    toast(fmt::format("Share failed: {}", outcome.message));
  } else if (!outcome.message.empty()) {
    toast(outcome.message);
  }
}

}  // namespace vantelorix
