/*
 * Manages the application's tabs and the background work that feeds them. An open is queued,
 * usually decoded on a job, and answered by its number; file_decoded only records the outcome, and
 * settle_opens places the finished tabs in order. Closing works alike: the keys of unsaved tabs
 * wait in a list while settle_closing asks about one at a time. Job answers find their tab or open
 * again by key or number, since indexes can shift while a job runs. poll_background takes in tray
 * commands, capture replies, hotkey events and worker results.
 */
#include "app/app.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <thread>

#include "app/actions/shortcut_clash.hpp"
#include "app/library/sidebar.hpp"
#include "app/open_ahead.hpp"
#include "app/ui/input.hpp"
#include "app/workers/capture_replies.hpp"
#include "app/workers/results.hpp"
#include "app/workers/start.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "capture/video/reader.hpp"
#include "core/export/document.hpp"
#include "settings/presets.hpp"

namespace vantelorix {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::app";
// An open that takes longer says so on the status line.
constexpr std::chrono::milliseconds kOpenQuietly{250};
// A poster that could not be made is asked for again no sooner, so that its failures, which wake
// the loop, do not keep it drawing.
constexpr std::chrono::seconds kPosterRetry{1};

// This copy of id, name and hotkey is what sync_hotkeys compares with the last one, so only a
// change in these three fields, or in the number or order of presets, registers the hotkeys again.
std::vector<HotkeyBinding> bindings_of(const std::vector<settings::CapturePreset>& presets) {
  std::vector<HotkeyBinding> out;
  out.reserve(presets.size());
  for (const settings::CapturePreset& p : presets) out.push_back({p.id, p.name, p.hotkey});
  return out;
}

// The tab of a document read from a file or from the library, or why there is none.
workers::Outcome<Tab> editor_tab(const std::filesystem::path& path,
                                 const std::optional<std::string>& library_id,
                                 workers::Outcome<vx_core::Document> document) {
  if (!document) return std::unexpected(std::move(document).error());
  auto tab = std::make_unique<editor::EditorTab>(editor::EditorTab::create(std::move(*document)));
  // Only one of the two is set here. A library picture gets no path, so tab_of_file does not match
  // it by its file in the library; tab_of_capture finds it by its id.
  if (library_id) {
    tab->library_id = library_id;
  } else {
    tab->path = path;
  }
  return Tab(std::move(tab));
}

}  // namespace

editor::EditorTab* App::active_editor() {
  return active_tab < tabs.size() ? as_editor(tabs[active_tab]) : nullptr;
}

VideoTab* App::active_video() {
  return active_tab < tabs.size() ? as_video(tabs[active_tab]) : nullptr;
}

const library_view::Thumbnail* App::video_poster(VideoTab& tab) {
  if (tab.poster) return &*tab.poster;
  // Keeps a caller that asks on each frame from starting a job each time: none starts without a
  // reader, while one runs, or within a second of a failure.
  if (!tab.reader || tab.poster_decoding || services.clock.now() < tab.poster_retry) return nullptr;
  // Frame 0 of a 4K video takes a good part of a frame to decode and reduce: a job does it.
  vx::Status started = jobs.spawn("vx-poster", [tx = worker_tx, key = tab.key, path = tab.path] {
    tx.send(workers::worker_result::VideoPoster{
        key, workers::outcome_of(VideoTab::poster_picture(path))});
  });
  if (started) {
    tab.poster_decoding = true;
  } else {
    vx::log::error(kLogTarget, "{}", started.error());
    tab.poster_retry = services.clock.now() + kPosterRetry;
  }
  return nullptr;
}

void App::poster_decoded(std::uint64_t tab_key, workers::Outcome<vx_core::RgbaImage> picture) {
  for (Tab& t : tabs) {
    VideoTab* tab = as_video(t);
    if (tab == nullptr || tab->key != tab_key) continue;
    // Cleared before the upload is tried, so that a failure leaves the tab free to start another
    // job once poster_retry has passed. The picture of a tab closed meanwhile matches no key and
    // is dropped.
    tab->poster_decoding = false;
    vx::Result<std::unique_ptr<services::Texture>> texture =
        picture ? services.textures.upload(*picture) : vx::fail(picture.error());
    if (!texture) {
      vx::log::warn(kLogTarget, "poster of {}: {}", tab->path.string(), texture.error());
      tab->poster_retry = services.clock.now() + kPosterRetry;
      return;
    }
    tab->poster = library_view::Thumbnail{
        std::move(*texture),
        ImVec2(static_cast<float>(picture->width()), static_cast<float>(picture->height()))};
    return;
  }
}

void App::open_capture(const std::string& id, bool activate) {
  if (const std::optional<std::size_t> open = tab_of_capture(id)) {
    if (activate) {
      active_tab = *open;
      show_library = false;
    }
    return;
  }
  const auto pending = std::find_if(opening_.begin(), opening_.end(),
                                    [&](const PendingOpen& p) { return p.library_id == id; });
  if (pending != opening_.end()) {
    // Still opening: its tab becomes active when it comes, wherever it goes.
    if (activate) pending->show = true;
    return;
  }
  if (!library) return;
  const vx_core::library::LibraryItem* item = library->find(id);
  if (item == nullptr) return;
  const std::optional<std::filesystem::path> path = library->item_path(*item);
  if (!path) return;
  PendingOpen open;
  open.path = *path;
  open.library_id = id;
  open.video = item->kind == vx_core::library::ItemKind::video;
  if (open.video) open.display_name = vx_core::library::display_name(*item);
  open.front = activate;
  ask_open(std::move(open));
}

void App::add_tab(Tab tab) {
  // A capture that already has a tab keeps it: that tab is made active and the new one is
  // discarded. A tab without a library id is added with no such test.
  if (const std::optional<std::string>& id = library_id(tab)) {
    if (const std::optional<std::size_t> open = tab_of_capture(*id)) {
      active_tab = *open;
      show_library = false;
      return;
    }
  }
  tabs.insert(tabs.begin(), std::move(tab));
  active_tab = 0;
  show_library = false;
}

std::optional<std::size_t> App::tab_of_capture(const std::string& id) const {
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (library_id(tabs[i]) == id) return i;
  return std::nullopt;
}

std::optional<std::size_t> App::tab_of_file(const std::filesystem::path& path) const {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const std::filesystem::path* open = std::visit(
        [](const auto& t) -> const std::filesystem::path* {
          using T = std::decay_t<decltype(*t)>;
          if constexpr (std::is_same_v<T, VideoTab>) {
            return &t->path;
          } else {
            return t->path ? &*t->path : nullptr;
          }
        },
        tabs[i]);
    if (open != nullptr && settings::paths_equal(*open, path)) return i;
  }
  return std::nullopt;
}

void App::open_file(const std::filesystem::path& path) {
  // A file already open in a tab is shown again rather than opened twice.
  if (const std::optional<std::size_t> open = tab_of_file(path)) {
    active_tab = *open;
    show_library = false;
    return;
  }
  // Only opens of plain files count here: a library capture's open of the same path does not hold
  // this one back.
  if (std::any_of(opening_.begin(), opening_.end(), [&](const PendingOpen& p) {
        return !p.library_id && settings::paths_equal(p.path, path);
      }))
    return;
  PendingOpen open;
  open.path = path;
  open.video = open_ahead::is_video(path);
  open.recent = true;
  ask_open(std::move(open));
}

void App::open_video_file(const std::filesystem::path& path) {
  PendingOpen open;
  open.path = path;
  open.video = true;
  ask_open(std::move(open));
}

void App::ask_open(PendingOpen pending) {
  pending.id = ++opens_asked_;
  pending.asked = services.clock.now();
  if (!pending.video && !pending.library_id) {
    if (std::optional<vx::Result<vx_core::Document>> ahead = open_ahead::take_ready(pending.path)) {
      // Named on the command line and decoded while the program started: its tab comes in the
      // program's first frame.
      pending.opened =
          editor_tab(pending.path, std::nullopt, workers::outcome_of(std::move(*ahead)));
    }
  }
  if (!pending.opened) {
    // A video's reader opens its file and decodes frame 0: on the job too.
    vx::Status started = jobs.spawn(
        "vx-open", [tx = worker_tx, decode = decode_file, id = pending.id, path = pending.path,
                    library_id = pending.library_id, video = pending.video] {
          using workers::worker_result::Decoded;
          if (video) {
            tx.send(workers::worker_result::Opened{
                id, Decoded(vx::OptionalBox<VideoTab>(VideoTab::open(path, library_id)))});
            return;
          }
          vx::Result<vx_core::Document> document = decode(path);
          tx.send(workers::worker_result::Opened{
              id, document ? workers::Outcome<Decoded>(std::move(*document))
                           : std::unexpected(document.error().display())});
        });
    if (!started) {
      vx::log::error(kLogTarget, "{}", started.error());
      // A job that could not start leaves its open finished with an error, so settle_opens removes
      // and reports it like a failed decode instead of waiting for an answer that never comes.
      pending.opened = std::unexpected(started.error().display());
    }
  }
  opening_.push_back(std::move(pending));
  settle_opens();
}

void App::file_decoded(std::uint64_t open_id,
                       workers::Outcome<workers::worker_result::Decoded> decoded) {
  const auto it = std::find_if(opening_.begin(), opening_.end(),
                               [&](const PendingOpen& p) { return p.id == open_id; });
  if (it == opening_.end()) return;
  if (!decoded) {
    it->opened = std::unexpected(std::move(decoded).error());
  } else if (auto* video = std::get_if<vx::OptionalBox<VideoTab>>(&*decoded)) {
    auto tab = std::make_unique<VideoTab>(std::move(**video));
    tab->display_name = it->display_name;
    it->opened = Tab(std::move(tab));
  } else {
    it->opened =
        editor_tab(it->path, it->library_id, std::get<vx_core::Document>(std::move(*decoded)));
  }
}

void App::place_opened(PendingOpen done) {
  vx::log::debug(
      kLogTarget, "open {}: {} ms", done.path.string(),
      std::chrono::duration_cast<std::chrono::milliseconds>(services.clock.now() - done.asked)
          .count());
  if (!*done.opened) {
    if (done.recent) {
      toast(fmt::format("Could not open {}: {}", done.path.string(), done.opened->error()));
    } else {
      vx::log::error(kLogTarget, "open {}: {}", done.path.string(), done.opened->error());
    }
    return;
  }
  // Another tab took the file (saved under its name) or the capture meanwhile: that one counts.
  if (const std::optional<std::size_t> open =
          done.library_id ? tab_of_capture(*done.library_id) : tab_of_file(done.path)) {
    if (done.front || done.show) {
      active_tab = *open;
      show_library = false;
    }
    return;
  }
  // add_tab inserts at the front and makes the tab active; the append below leaves the existing
  // indexes, and so the active tab, as they were.
  if (done.front) {
    add_tab(std::move(**done.opened));
  } else {
    tabs.push_back(std::move(**done.opened));
    if (done.show) {
      active_tab = tabs.size() - 1;
      show_library = false;
    }
  }
  if (done.recent) settings.add_recent_file(done.path);
}

std::vector<std::filesystem::path> App::files_opening() const {
  std::vector<std::filesystem::path> out;
  for (const PendingOpen& p : opening_) out.push_back(p.path);
  return out;
}

void App::settle_opens() {
  // A capture appended quietly changes nothing the opens after it rely on: those that go first
  // pass it. The others keep the order asked.
  bool loud_waiting = false, quiet_waiting = false;
  // Say the queue holds a quiet capture still decoding, a ready file that goes first, and a second
  // quiet capture that is ready. The first sets quiet_waiting, the file passes it and is placed,
  // and the second capture waits, so that captures are appended in the order asked. Had the first
  // been a file, loud_waiting would have held back both others. A capture with show set is not
  // quiet: it waits behind quiet ones and, while waiting, holds back all that follow.
  for (auto it = opening_.begin(); it != opening_.end();) {
    const bool quiet = !it->front && !it->show;
    if (!it->opened || loud_waiting || (quiet_waiting && !it->front)) {
      (quiet ? quiet_waiting : loud_waiting) = true;
      ++it;
      continue;
    }
    PendingOpen done = std::move(*it);
    it = opening_.erase(it);
    place_opened(std::move(done));
  }
  // Decided once, when the last queued open is done: the flag is cleared even if tabs came, so
  // that emptying the queue later does not bring up the library.
  if (library_unless_reopened_ && opening_.empty()) {
    library_unless_reopened_ = false;
    if (tabs.empty()) show_library = true;
  }
  std::string status;
  if (!opening_.empty()) {
    const auto due = opening_.front().asked + kOpenQuietly;
    const auto now = services.clock.now();
    if (now < due) {
      // Rounded up, since a remaining 0.4 ms cut down to 0 would ask for a frame at once, again
      // and again, until the time has come.
      requests_.repaint_after(std::chrono::ceil<std::chrono::milliseconds>(due - now));
    } else if (opening_.size() == 1) {
      status = fmt::format("Opening {}\u2026",
                           vx::utf8::lossy(opening_.front().path.filename().string()));
    } else {
      status = fmt::format("Opening {} files\u2026", opening_.size());
    }
  }
  // Another job's line, put up over that of the opens or before it, stays.
  if (status_line != opening_status_) opening_status_.clear();
  // An empty opening_status_ beside a filled status_line means that the line belongs to another
  // job, so the opens write nothing, not even to clear it.
  if (opening_status_.empty() && !status_line.empty()) return;
  if (status != status_line) note_change();
  // Both strings get the same text, which is how the next call knows the line as its own.
  status_line = status;
  opening_status_ = std::move(status);
}

void App::close_tab(std::size_t index) {
  if (index >= tabs.size()) return;
  const editor::EditorTab* editor = as_editor(tabs[index]);
  // A video tab, or a tab with nothing to lose, closes at once, as does any tab when the setting
  // is off. The others go on the waiting list once, however often their close is asked for.
  if (editor == nullptr || !editor->unsaved() || !settings.check_unsaved_on_quit) {
    drop_tab(index);
    return;
  }
  if (std::find(closing_tabs_.begin(), closing_tabs_.end(), editor->key) == closing_tabs_.end())
    closing_tabs_.push_back(editor->key);
  settle_closing();
}

void App::drop_tab(std::size_t index) {
  // The autosave must come first, as it reads the tab that the erase removes.
  autosave_tab(index);
  tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
  // With tab 3 active, dropping tab 1 makes it tab 2, so the same document stays in view. Dropping
  // the active tab itself shows the one that moved into its place, or the new last tab when there
  // is none.
  if (index < active_tab) --active_tab;
  if (active_tab >= tabs.size()) active_tab = tabs.empty() ? 0 : tabs.size() - 1;
}

void App::answer_close(std::uint64_t key, CloseAnswer answer) {
  close_answer_ = std::pair(key, answer);
  repaint_soon();
}

void App::settle_closing() {
  if (std::optional<std::pair<std::uint64_t, CloseAnswer>> answer =
          std::exchange(close_answer_, std::nullopt)) {
    asking_close_ = false;
    const auto [key, word] = *answer;
    std::erase(closing_tabs_, key);
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < tabs.size() && !index; ++i) {
      const editor::EditorTab* editor = as_editor(tabs[i]);
      if (editor != nullptr && editor->key == key) index = i;
    }
    // save_tab runs only for a save answer about a tab that still exists. Once it succeeds, the
    // tab is dropped below, as it is for an answer that is neither keep nor save.
    if (word == CloseAnswer::keep ||
        (index && word == CloseAnswer::save && !save_tab(*index, false))) {
      // Kept, or not written (the failure was told, or the file dialog cancelled): the tab
      // stays, and so do the others still waiting.
      closing_tabs_.clear();
    } else if (index) {
      drop_tab(*index);
    }
  }
  // Points into modal, so it must not be read once the loop below replaces the dialog; the return
  // that follows the replacement sees to that.
  const auto* asked = modal ? std::get_if<dialogs::modal::UnsavedChanges>(&*modal) : nullptr;
  if (asking_close_ && (asked == nullptr || !asked->tab)) {
    // The question went without an answer (Escape, the backdrop, another dialog): keep all.
    asking_close_ = false;
    closing_tabs_.clear();
  }
  // The first waiting tab in tab order: closed at once when nothing is lost any more, else
  // asked about.
  for (std::size_t i = 0; i < tabs.size() && !closing_tabs_.empty();) {
    const editor::EditorTab* editor = as_editor(tabs[i]);
    if (editor == nullptr ||
        std::find(closing_tabs_.begin(), closing_tabs_.end(), editor->key) == closing_tabs_.end()) {
      ++i;
      continue;
    }
    if (!editor->unsaved()) {
      std::erase(closing_tabs_, editor->key);
      drop_tab(i);
      // The index is not advanced, because the next tab has slid into this place.
      continue;
    }
    if (asked == nullptr || asked->tab != editor->key) {
      modal = dialogs::modal::UnsavedChanges{1, editor->key, sidebar::editor_title(*editor)};
      asking_close_ = true;
      repaint_soon();
    }
    return;
  }
  // What is left names tabs that are gone; a question still up is about none of them.
  closing_tabs_.clear();
  if (asked != nullptr && asked->tab) modal.reset();
  asking_close_ = false;
}

void App::autosave_tab(std::size_t index) {
  if (!library || index >= tabs.size()) return;
  editor::EditorTab* tab = as_editor(tabs[index]);
  if (tab == nullptr || !tab->needs_autosave() || tab->drag) return;
  const std::string& id = *tab->library_id;
  // One autosave per library id at a time, so that two jobs do not write the same project file;
  // changes made meanwhile wait for a later call.
  if (std::find(autosaving.begin(), autosaving.end(), id) != autosaving.end()) return;
  const std::uint64_t previous = tab->autosaved_revision;
  // The revision is marked as saved before the job runs. The old value travels with the job and is
  // put back below if the thread does not start.
  tab->autosaved_revision = tab->document.revision;
  const vx_core::library::LibraryItem* item = library->find(id);
  if (item == nullptr) return;
  std::optional<std::filesystem::path> project = library->item_path(*item);
  if (!project) return;
  workers::AutosaveJob job{tab->document, std::move(*project), library->thumbnail_path(id), id,
                           previous};
  autosaving.push_back(id);
  vx::Status started = jobs.spawn(
      "vx-autosave",
      [job = std::move(job), tx = worker_tx]() mutable { workers::autosave(std::move(job), tx); },
      workers::AtExit::wait);
  if (!started) {
    std::erase(autosaving, id);
    tab->autosaved_revision = previous;
    vx::log::error(kLogTarget, "autosave {}: {}", id, started.error());
  }
}

void App::sync_hotkeys() {
  std::vector<HotkeyBinding> bindings = bindings_of(settings.presets);
  if (bindings == hotkey_bindings) return;
  // Failures raise a toast only when an earlier set of bindings is being replaced, so a first set
  // registers without one.
  const bool had_bindings = !hotkey_bindings.empty();
  hotkey_bindings = std::move(bindings);
  for (const shortcut_clash::Clash& clash : shortcut_clash::find(settings.presets)) {
    if (shortcut_clash::window_command(clash.hotkey)) {
      vx::log::info(kLogTarget,
                    "the hotkey {} of \"{}\" runs {} while the window has the focus, and "
                    "captures elsewhere",
                    clash.hotkey, clash.preset, clash.command);
    } else {
      vx::log::warn(kLogTarget, "the hotkey {} of \"{}\" takes the window's shortcut for {}",
                    clash.hotkey, clash.preset, clash.command);
    }
  }
  if (hotkeys) {
    const std::vector<std::string> failures = hotkeys::register_hotkeys(*hotkeys, settings.presets);
    if (had_bindings && !failures.empty())
      toast(fmt::format("Some shortcuts could not be registered: {}", fmt::join(failures, "; ")));
  }
  if (tray) background::update_tray_menu(*tray, settings.presets);
}

void App::show_main_window() {
  // The three flags are cleared together, whichever of them hid the window, so that a later
  // unhide_after_capture does not show it a second time.
  if (main_hidden || hidden_for_capture || capture.window_hidden) {
    main_hidden = false;
    hidden_for_capture = false;
    capture.window_hidden = false;
    services.window.show();
    show_deadline = services.clock.now() + std::chrono::milliseconds(600);
  }
  services.window.restore_and_focus();
}

void App::unhide_after_capture() {
  const bool hidden = std::exchange(hidden_for_capture, false);
  // The exchange stands before the || so that the capture's flag is cleared even when hidden is
  // already true. With main_hidden set, both flags are still cleared but the window stays hidden.
  if (!(std::exchange(capture.window_hidden, false) || hidden) || main_hidden) return;
  services.window.show();
  show_deadline = services.clock.now() + std::chrono::milliseconds(600);
}

void App::poll_background() {
  // Comes first, so that the hotkey events drained below meet the presets and the registration of
  // this same pass.
  sync_hotkeys();
  if (tray && background::tray_actions(tray->commands.drain(), pending_actions)) show_main_window();
  if (workers::handle_capture_replies(*this) > 0) note_change();
  if (hotkeys) {
    for (std::string& id : hotkeys::drain_events(*hotkeys))
      pending_actions.push_back(shortcut_clash::hotkey_action(settings.presets, std::move(id),
                                                              services.window.has_focus()));
  }
  if (workers::apply_results(*this) > 0) note_change();
  jobs.reap();
  // Comes after the replies and results, so it sees the in-flight flag as they left it and can
  // start the next capture in this same pass.
  const workers::RepeatTick repeat =
      workers::tick_repeat(repeat_capture, ui::input_time(ctx), capture_in_flight);
  if (repeat.recheck) requests_.repaint_after(std::chrono::milliseconds(250));
  if (repeat.start) workers::start_repeated_capture(*this, std::move(*repeat.start));
}

void App::toast(std::string text) {
  vx::log::info(kLogTarget, "toast: {}", text);
  toasts::add(toasts, ui::input_time(ctx), std::move(text));
  note_change();
}

std::size_t App::unsaved_count() const {
  return static_cast<std::size_t>(std::count_if(tabs.begin(), tabs.end(), [](const Tab& tab) {
    // A video tab holds no EditorTab and so never counts as unsaved.
    const auto* editor = std::get_if<std::unique_ptr<editor::EditorTab>>(&tab);
    return editor != nullptr && (*editor)->unsaved();
  }));
}

}  // namespace vantelorix
