/*
 * Turns open tabs and library items into files: one tab at a time, every changed file in one go,
 * or a guide of several steps. The functions in `saving` supply the dialogs' filters and names,
 * and the members of `App` choose the documents, ask for a target and write. A document counts as
 * saved once its current revision is stored as its saved one, which happens only after a write
 * succeeded. `export_guide` and `selected_captures` look at the library selection first and fall
 * back on the open tabs when it yields nothing.
 */
#include "app/actions/saving.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/export/document.hpp"
#include "core/export/file_pattern.hpp"
#include "core/guides/guide.hpp"
#include "core/guides/step.hpp"
#include "core/render/render.hpp"

namespace vantelorix {
namespace saving {

const std::vector<services::FileFilter>& save_filters() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<services::FileFilter> filters = {
      {"PNG", {"png"}},          {"Vantelorix Project (editable)", {"vxproj"}},
      {"JPEG", {"jpg", "jpeg"}}, {"GIF", {"gif"}},
      {"PDF", {"pdf"}},          {"TIFF", {"tiff"}},
      {"WebP", {"webp"}},        {"BMP", {"bmp"}},
  };
  return filters;
}

const std::vector<services::FileFilter>& guide_filters() {
  static const std::vector<services::FileFilter> filters = {
      {"Web page (images embedded)", {"html"}},
      {"Word document", {"docx"}},
      {"PowerPoint presentation", {"pptx"}},
      {"Markdown (with images folder)", {"md"}},
  };
  return filters;
}

std::string suggested_save_name(const vx_core::Document& document,
                                const settings::Settings& settings) {
  // The counter is only read here, so suggesting a name for a dialog that is then cancelled uses
  // up no number.
  return fmt::format("{}.png", vx_core::export_::expand_file_pattern(
                                   settings.file_pattern, &document, settings.capture_counter));
}

std::string guide_title(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  if (name.empty()) return "Guide";
  // "Setup.v2.html" has its last dot at 8 and gives "Setup.v2"; ".html" has it at 0 and stays
  // ".html", as cutting there would leave an empty title.
  const std::size_t dot = name.rfind('.');
  return vx::utf8::lossy(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace saving

namespace {

constexpr std::string_view kLogTarget = "vantelorix::app_actions";

vx_core::export_::ExportOptions save_options(const settings::Settings& settings) {
  vx_core::export_::ExportOptions options;  // opaque white, scale 1, the image's own size
  options.jpeg_quality = settings.jpeg_quality;
  return options;
}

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

// The library's pictures come in the order of the selection, the tabs' in the order of the tabs.
// The two sources are never mixed.
std::vector<vx_core::RgbaImage> App::selected_captures() {
  std::vector<vx_core::RgbaImage> images;
  if (show_library && library) {
    for (const std::string& id : library_selection) {
      const vx_core::library::LibraryItem* item = library->find(id);
      // Ids that the library no longer finds, and items that are not images, are passed over
      // without ending the loop.
      if (item == nullptr || item->kind != vx_core::library::ItemKind::image) continue;
      const std::optional<std::filesystem::path> path = library->item_path(*item);
      if (!path) continue;
      // A capture whose file cannot be read is skipped without a word.
      vx::Result<vx_core::Document> document = vx_core::export_::open_document(*path);
      if (document) add_rendered(*document, images);
    }
    // Only a selection that gave at least one picture ends the search. With nothing but videos or
    // unreadable files selected, the open editors are used instead.
    if (!images.empty()) return images;
  }
  for (Tab& tab : tabs) {
    if (const editor::EditorTab* editor = as_editor(tab)) add_rendered(editor->document, images);
  }
  return images;
}

// The tab is opened whether or not the library took the capture. The returned id is empty without
// a library or when adding failed, and the tab's `library_id` is then empty too.
std::optional<std::string> App::add_capture(vx_core::Document document, bool focus) {
  std::optional<std::string> id;
  if (library) {
    // The library has to get the document before the tab does, since `create` below takes it by
    // move.
    if (vx::Result<std::string> added = library->add_capture(document); added) {
      id = std::move(*added);
    } else {
      vx::log::error(kLogTarget, "library: {}", added.error());
      // The tab is then all that holds the capture: it counts as unsaved.
      toast(fmt::format("The Library could not keep the capture: {}", added.error().display()));
    }
  }
  auto tab = std::make_unique<editor::EditorTab>(editor::EditorTab::create(std::move(document)));
  tab->library_id = id;
  if (focus) {
    add_tab(std::move(tab));
  } else {
    // Appending directly leaves `active_tab` and the indexes of the earlier tabs as they are, so
    // the user's current tab stays in front.
    tabs.push_back(std::move(tab));
  }
  return id;
}

void App::save_as(bool ask) {
  (void)save_tab(active_tab, ask);
}

// True means that the file was written before the return. A bad index, a cancelled dialog, a
// failed write and a video tab all give false.
bool App::save_tab(std::size_t index, bool ask) {
  if (index >= tabs.size()) return false;
  if (VideoTab* video = as_video(tabs[index])) {
    // A video is not written here. The flag only records the request, so the answer is false
    // although nothing went wrong.
    video->save_requested = true;
    return false;
  }
  editor::EditorTab* tab = as_editor(tabs[index]);
  tab->finish_text_edit();  // the file holds the text as typed so far
  std::filesystem::path target;
  // A tab that never had a file needs the dialog even when `ask` is false. Cancelling it returns
  // before the path or the saved revision is touched.
  if (ask || !tab->path) {
    std::optional<std::filesystem::path> chosen = services.dialogs.save_file(
        {saving::suggested_save_name(tab->document, settings), saving::save_filters(),
         settings.default_save_folder, "Save As"});
    if (!chosen) return false;
    target = std::move(*chosen);
  } else {
    target = *tab->path;
  }
  if (vx::Status saved =
          vx_core::export_::save_document(tab->document, target, save_options(settings));
      !saved) {
    toast(fmt::format("Save failed: {}", saved.error().display()));
    return false;
  }
  // Path and saved revision change only after the write. With revision 12 and saved revision 9,
  // success sets the latter to 12, while a failure leaves it at 9 and the tab keeps its old path.
  tab->path = target;
  tab->document.saved_revision = tab->document.revision;
  settings.add_recent_file(target);
  toast(fmt::format("Saved {}", target.string()));
  return true;
}

// Writes the changed editor tabs that already have a file and opens no dialog, so tabs without a
// path are passed over. One failed file does not stop the others.
void App::save_all() {
  std::size_t failed = 0;
  for (Tab& tab : tabs) {
    editor::EditorTab* editor = as_editor(tab);
    if (editor == nullptr || !editor->path || !editor->document.has_unsaved_changes()) continue;
    if (vx::Status saved = vx_core::export_::save_document(editor->document, *editor->path,
                                                           save_options(settings));
        saved) {
      editor->document.saved_revision = editor->document.revision;
    } else {
      ++failed;
      vx::log::error(kLogTarget, "save {}: {}", editor->path->string(), saved.error());
    }
  }
  // A failure that only the log knows of would leave the user believing every file was kept;
  // and "Save All & Quit" does not quit past it: the next close asks again, as a quit, so it
  // does not hide the window to the tray instead.
  if (failed > 0 && std::exchange(quit_confirmed, false)) quit_requested = true;
  // At most one of these two messages appears, and none when every write succeeded. The files
  // themselves are named only in the log.
  if (failed == 1) toast("Save All: 1 file could not be saved; it still has unsaved changes");
  if (failed > 1)
    toast(fmt::format("Save All: {} files could not be saved; they still have unsaved changes",
                      failed));
}

// Gathers the documents, asks for the target, turns each document into a step and writes the
// guide. Open text edits are finished first because the tabs' documents may become steps.
void App::export_guide() {
  for (Tab& tab : tabs) {
    if (editor::EditorTab* editor = as_editor(tab)) editor->finish_text_edit();
  }
  std::vector<vx_core::Document> documents;
  if (show_library && library) {
    struct Found {
      vx_core::DateTime created;
      vx_core::Document document;
    };
    // Each document travels with its creation time, so sorting the pairs keeps the two together.
    std::vector<Found> found;
    for (const std::string& id : library_selection) {
      const vx_core::library::LibraryItem* item = library->find(id);
      // Trashed items are left out even when they are still selected, and so are items whose file
      // cannot be opened.
      if (item == nullptr || item->trashed.has_value()) continue;
      const std::optional<std::filesystem::path> path = library->item_path(*item);
      if (!path) continue;
      vx::Result<vx_core::Document> document = vx_core::export_::open_document(*path);
      if (document) found.push_back({item->created, std::move(*document)});
    }
    // Steps run from the oldest capture to the newest, whatever order they were selected in: (100
    // s, 5 ns) comes before (100 s, 9 ns), and that before (101 s, 0 ns). Equal times keep the
    // order of the selection.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      return std::pair(a.created.unix_seconds, a.created.nanoseconds) <
             std::pair(b.created.unix_seconds, b.created.nanoseconds);
    });
    for (Found& f : found) documents.push_back(std::move(f.document));
  }
  if (documents.empty()) {
    // Pointers suffice while choosing, as the tabs do not change in between; only the documents of
    // the list that wins are copied below.
    std::vector<const vx_core::Document*> open, steps;
    for (Tab& tab : tabs) {
      if (editor::EditorTab* editor = as_editor(tab)) {
        open.push_back(&editor->document);
        if (editor->document.meta.capture_type == vx_core::CaptureType::step_capture)
          steps.push_back(&editor->document);
      }
    }
    // Step captures push out all other tabs: of five open editors with two step captures, just
    // those two enter the guide. Without a step capture all five do.
    for (const vx_core::Document* d : steps.empty() ? open : steps) documents.push_back(*d);
  }
  if (documents.empty()) {
    toast("Open or select some captures first");
    return;
  }
  std::optional<std::filesystem::path> target = services.dialogs.save_file(
      {"Step Guide.html", saving::guide_filters(), {}, "Export as Guide"});
  if (!target) return;
  // Every step is built before anything is written, so a document that cannot become a step ends
  // the export with no guide begun.
  std::vector<vx_core::guides::GuideStep> steps;
  for (const vx_core::Document& document : documents) {
    vx::Result<vx_core::guides::GuideStep> step = vx_core::guides::step_from_document(document);
    if (!step) {
      toast(fmt::format("Export failed: {}", step.error().display()));
      return;
    }
    steps.push_back(std::move(*step));
  }
  if (vx::Result<std::vector<std::filesystem::path>> written =
          vx_core::guides::write_guide(saving::guide_title(*target), steps, *target);
      !written) {
    toast(fmt::format("Export failed: {}", written.error().display()));
    return;
  }
  toast(fmt::format("Exported a guide with {} steps", steps.size()));
  // The guide is already written at this point, so failing to show it is logged and does not turn
  // the export into an error.
  if (vx::Status shown = services.launcher.reveal(*target); !shown)
    vx::log::warn(kLogTarget, "reveal {}: {}", target->string(), shown.error());
}

}  // namespace vantelorix
