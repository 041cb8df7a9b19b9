/*
 * Brings what the background jobs sent back into the application's state. apply_results empties
 * the channel and passes the results one by one to apply_result, which picks a handler by the
 * result's type. The handlers open dialogs, add captures or change a document, and mostly tell of
 * a failed job through a toast. A text analysis finds its tab by key and an autosave by library
 * item, since tabs may have closed meanwhile. Simplify and Edit Text push an undo step before they
 * add objects to the document.
 */
#include "app/workers/results.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.hpp"
#include "app/dialogs/text_result.hpp"
#include "app/editor/text_edit.hpp"
#include "base/log.hpp"
#include "core/library/query.hpp"
#include "core/render/render.hpp"
#include "ocr/style.hpp"

namespace vantelorix::workers {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app_actions";
constexpr std::string_view kNoText = "(No text found)";

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

vx_core::Object plain(vx_core::ObjectKind kind) {
  vx_core::Object object;
  object.kind = std::move(kind);
  return object;
}

// Moves the text colour a quarter of the way to the background: text 0 on background 255 gives
// 63.75, rounded to 64.
std::uint8_t mix_channel(std::uint8_t text, std::uint8_t background) {
  const double v = text + (static_cast<double>(background) - text) * 0.25;
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

vx_core::Color bar_color(vx_core::Color t, vx_core::Color b) {
  return {mix_channel(t.r, b.r), mix_channel(t.g, b.g), mix_channel(t.b, b.b),
          mix_channel(t.a, b.a)};
}

// The patch reaches 2 pixels past the box on all four sides: a line of 100 by 20 gets a patch of
// 104 by 24.
vx_core::Object block(const vx_core::Rect& box, vx_core::Color color) {
  return plain(vx_core::SimplifyObj{
      {box.x - 2, box.y - 2, box.w + 4, box.h + 4}, vx_core::SimplifyKind::block, color});
}

void grabbed(App& app, worker_result::GrabText r) {
  if (!r.text) {
    app.toast(fmt::format("Text recognition failed: {}", r.text.error()));
    return;
  }
  vx::log::debug(kLogTarget, "grab text: {} characters", r.text->size());
  std::string title = std::move(r.title);
  // When the title is empty or consists of marks alone, the search gives npos and end + 1 wraps to
  // 0. An empty title then means no copy, as 0 < 0 fails, while a title of marks alone asks for
  // the copy and ends up empty.
  const std::size_t end = title.find_last_not_of(kCopyMark);
  const bool copy = end + 1 < title.size();
  title.erase(end == std::string::npos ? 0 : end + 1);
  if (copy) {
    app.services.clipboard.copy_text(*r.text);
    app.toast("Recognized text copied to the clipboard");
  }
  show_text_result(app, std::move(title), blank(*r.text) ? std::string(kNoText) : *r.text);
}

void analysed(App& app, worker_result::TextAnalysis r) {
  if (!r.lines) {
    app.toast(fmt::format("Text recognition failed: {}", r.lines.error()));
    return;
  }
  editor::EditorTab* tab = find_tab(app, r.tab_key);
  if (tab == nullptr) {
    vx::log::info(kLogTarget, "text analysis of a tab that was closed meanwhile dropped");
    return;
  }
  std::visit(
      [&](const auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, text_job::AutoSimplify>) {
          if (!auto_simplify(tab->document, *r.lines)) app.toast("No text found to simplify");
        } else if constexpr (std::is_same_v<T, text_job::EditText>) {
          const std::optional<std::uint64_t> id = edit_text_at(tab->document, *r.lines, kind.at);
          if (!id) {
            app.toast("No text found at that position");
            return;
          }
          // The user types over the recognised text at once.
          canvas::edit_object_text(tab->document, tab->selected, tab->text_edit, *id);
        } else {
          // The fallback branch, taken for SmartRedact; a kind added to the variant without a
          // branch of its own would end up here as well.
          show_smart_redact(app, r.tab_key,
                            vx_ocr::redact::find_sensitive(*r.lines, vx_ocr::kSearchCategories));
        }
      },
      r.kind);
}

void downloaded(App& app, worker_result::ModelDownload r) {
  if (!r.error) {
    app.toast("Text recognition is ready");
    return;
  }
  // The error goes into the setup dialog if that is still the open modal, and its downloading flag
  // is taken back; otherwise control falls through to the toast.
  if (app.modal) {
    if (auto* setup = std::get_if<dialogs::modal::TextRecognitionSetup>(&*app.modal)) {
      setup->downloading = false;
      setup->error = std::move(r.error);
      return;
    }
  }
  app.toast(fmt::format("Download failed: {}", *r.error));
}

// Several tabs may carry the same library item, so the loop does not stop at the first. If writing
// revision 7 over autosaved revision 5 fails, a tab still marked 7 goes back to 5, while a tab
// whose mark has since changed keeps its own.
void autosaved(App& app, const worker_result::Autosaved& done) {
  std::erase(app.autosaving, done.item_id);
  // The thumbnail file is rewritten even when the project write failed: the grid reads it again.
  app.library_thumbnails.forget(done.item_id);
  bool told = false;
  for (Tab& tab : app.tabs) {
    editor::EditorTab* editor = as_editor(tab);
    if (editor == nullptr || editor->library_id != done.item_id) continue;
    if (done.saved) {
      editor->library_write_failed = false;
      continue;
    }
    // Not written: the tab counts as changed again, so the scheduler tries once more, and as
    // unsaved until a write succeeds. The user hears of it once, not at every retry.
    if (editor->autosaved_revision == done.revision)
      editor->autosaved_revision = done.previous_revision;
    // exchange sets the flag and returns its former value, so repeated failures stay quiet until a
    // success clears it; told keeps a second tab of the same item from repeating the toast.
    if (!std::exchange(editor->library_write_failed, true) && !told) {
      app.toast(fmt::format("The Library could not save your changes: {}", done.error));
      told = true;
    }
  }
  if (!done.saved) return;
  if (!app.library) return;
  const vx_core::DateTime now = app.library->now();
  app.library->update(done.item_id, [&](vx_core::library::LibraryItem& item) {
    item.modified = now;
    item.width = done.width;
    item.height = done.height;
  });
  (void)app.library->save_index();
}

void webcam_photo(App& app, worker_result::WebcamPhoto r) {
  if (!r.photo) {
    app.toast(fmt::format("Webcam photo failed: {}", r.photo.error()));
    return;
  }
  vx_core::Document document = vx_core::Document::create(std::move(*r.photo));
  document.meta.capture_type = vx_core::CaptureType::webcam;
  app.add_capture(std::move(document), true);
}

void video_made(App& app, worker_result::VideoFromImages r) {
  if (!r.result) {
    app.toast(fmt::format("Video failed: {}", r.result.error()));
    return;
  }
  const std::filesystem::path& path = *r.result;
  vx_core::CaptureMetadata meta = vx_core::CaptureMetadata::create();
  meta.capture_type = vx_core::CaptureType::video;
  meta.window_title = r.title;
  const vx_core::library::ItemKind kind = path.extension() == ".gif"
                                              ? vx_core::library::ItemKind::gif
                                              : vx_core::library::ItemKind::video;
  // Without a library, or when it does not take the video, control drops to the end and opens the
  // written file directly.
  if (app.library) {
    vx::Result<std::string> id = app.library->add_video(path, kind, meta, r.width, r.height,
                                                        r.duration, r.frame ? &*r.frame : nullptr);
    if (id) {
      app.open_capture(*id, true);
      return;
    }
  }
  app.open_video_file(path);
}

}  // namespace

editor::EditorTab* find_tab(App& app, std::uint64_t key) {
  for (Tab& tab : app.tabs) {
    editor::EditorTab* editor = as_editor(tab);
    if (editor != nullptr && editor->key == key) return editor;
  }
  return nullptr;
}

bool auto_simplify(vx_core::Document& document, const std::vector<vx_ocr::OcrLine>& lines) {
  // Rendered once before anything is added, so the style estimates read the original picture and
  // not the patches laid over earlier lines.
  vx::Result<vx_core::RgbaImage> flat = vx_core::render::render_flat(document);
  if (!flat || lines.empty()) return false;
  // The undo step must precede the first change; it is popped at the end if no object was
  // accepted, so no empty step stays behind.
  document.push_undo("Auto Simplify");
  bool added = false;
  for (const vx_ocr::OcrLine& line : lines) {
    const vx_core::Rect& box = line.box;
    const vx_ocr::TextStyleEstimate style = vx_ocr::style::estimate_text_style(*flat, box);
    // The call must stand left of the ||: the other way round, an earlier success would
    // short-circuit and the object would not be added.
    added = document.add_object(block(box, style.background_color)).has_value() || added;
    const float bar = std::fmax(0.55f * box.h, 4.0f);
    added = document
                .add_object(plain(
                    vx_core::SimplifyObj{{box.x, box.y + box.h / 2 - bar / 2, box.w, bar},
                                         vx_core::SimplifyKind::text_bar,
                                         bar_color(style.text_color, style.background_color)}))
                .has_value() ||
            added;
  }
  if (!added) document.pop_undo();
  return added;
}

std::optional<std::uint64_t> edit_text_at(vx_core::Document& document,
                                          const std::vector<vx_ocr::OcrLine>& lines,
                                          vx_core::Point at) {
  // The box is widened by 3 pixels, edges included: a line from x 100 with width 50 takes clicks
  // from 97 to 153. Where boxes overlap, the first line in the list wins.
  const auto hit = std::find_if(lines.begin(), lines.end(), [&](const vx_ocr::OcrLine& line) {
    const vx_core::Rect& b = line.box;
    return b.x - 3 <= at.x && at.x <= b.x + b.w + 3 && b.y - 3 <= at.y && at.y <= b.y + b.h + 3;
  });
  if (hit == lines.end()) return std::nullopt;
  // The render comes after the hit test, so a click beside the text costs no rendering, and before
  // the patch, which would otherwise hide the letters whose style is estimated.
  vx::Result<vx_core::RgbaImage> flat = vx_core::render::render_flat(document);
  if (!flat) return std::nullopt;
  const vx_core::Rect& box = hit->box;
  const vx_ocr::TextStyleEstimate style = vx_ocr::style::estimate_text_style(*flat, box);
  document.push_undo("Edit Text");
  if (!document.add_object(block(box, style.background_color))) {
    document.pop_undo();
    return std::nullopt;
  }
  const float s = std::fmax(style.size, 6.0f);
  vx_core::TextObj text;
  text.text = hit->text;
  text.style.font.family = "Inter";
  text.style.font.size = s;
  text.style.font.bold = style.bold;
  text.style.color = style.text_color;
  // For size 20 the field is 26 high and starts 14 above the line's middle; it is 80 pixels wider
  // than the line, which leaves room for longer text.
  text.rect = {box.x - 2, box.y + box.h / 2 - 0.65f * s - 1, box.w + 4 * s, 1.3f * s};
  text.padding = 1;
  text.corner_radius = 0;
  text.auto_height = true;
  vx::Result<std::uint64_t> id = document.add_object(plain(std::move(text)));
  if (!id) return std::nullopt;
  return *id;
}

void show_text_result(App& app, std::string title, std::string text) {
  dialogs::open_text_result(app.modal, std::move(title), std::move(text));
}

// If no editor tab has the key any more, neither the active tab nor the modal changes.
void show_smart_redact(App& app, std::uint64_t tab_key, std::vector<vx_ocr::RedactMatch> matches) {
  // The dialog covers the findings on the active tab: the analysed one becomes active first, so
  // a redaction never lands on another document.
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    editor::EditorTab* editor = as_editor(app.tabs[i]);
    if (editor == nullptr || editor->key != tab_key) continue;
    app.active_tab = i;
    app.show_library = false;
    dialogs::open_smart_redact(app.modal, matches, editor->document.base.width(),
                               editor->document.base.height());
    return;
  }
}

void apply_result(App& app, WorkerResult result) {
  // An autosave and a poster run unseen, and an open says how it goes itself, beside the job
  // whose status is shown: their results leave the line.
  if (!std::holds_alternative<worker_result::Autosaved>(result) &&
      !std::holds_alternative<worker_result::Opened>(result) &&
      !std::holds_alternative<worker_result::VideoPoster>(result))
    app.status_line.clear();
  std::visit(
      [&](auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, worker_result::GrabText>) {
          grabbed(app, std::move(r));
        } else if constexpr (std::is_same_v<T, worker_result::TextAnalysis>) {
          analysed(app, std::move(r));
        } else if constexpr (std::is_same_v<T, worker_result::ModelDownload>) {
          downloaded(app, std::move(r));
        } else if constexpr (std::is_same_v<T, worker_result::Autosaved>) {
          autosaved(app, r);
        } else if constexpr (std::is_same_v<T, worker_result::Message>) {
          app.toast(std::move(r.text));
        } else if constexpr (std::is_same_v<T, worker_result::WebcamPhoto>) {
          webcam_photo(app, std::move(r));
        } else if constexpr (std::is_same_v<T, worker_result::ExportDone>) {
          if (r.result) {
            app.toast(fmt::format("Saved {}", r.result->string()));
          } else {
            app.toast(fmt::format("Export failed: {}", r.result.error()));
          }
        } else if constexpr (std::is_same_v<T, worker_result::VideoPoster>) {
          app.poster_decoded(r.tab_key, std::move(r.picture));
        } else if constexpr (std::is_same_v<T, worker_result::Opened>) {
          app.file_decoded(r.open_id, std::move(r.decoded));
        } else if constexpr (std::is_same_v<T, worker_result::StampImported>) {
          app.stamp_imported(std::move(r.source));
        } else if constexpr (std::is_same_v<T, worker_result::VideoFrame>) {
          if (r.frame) {
            app.copy_video_frame(*r.frame);
          } else {
            app.toast(fmt::format("Could not copy the video frame: {}", r.frame.error()));
          }
        } else {
          // Only VideoFromImages remains here. A new result type without its own branch would fail
          // to compile, since video_made does not take it.
          video_made(app, std::move(r));
        }
      },
      result);
}

// The channel is emptied into a local list first, so a result that arrives while these are applied
// waits for the next call. Returns the number handled.
std::size_t apply_results(App& app) {
  std::vector<WorkerResult> results = app.worker_rx.drain();
  for (WorkerResult& result : results) apply_result(app, std::move(result));
  return results.size();
}

}  // namespace vantelorix::workers
