#pragma once
// The application object: it owns the settings, the library, the tabs, the toasts, the open
// dialog, the queued actions, the global hotkeys, the tray and both result channels. It is
// built once at start-up (`App::create`), and the window host calls its frame hooks: `logic`
// then `update` each frame, `save` every 30 seconds and once at the end, `on_exit` last.
// Only `handle_action` changes the application in answer to a command.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/background.hpp"
#include "app/capture/capture_window.hpp"
#include "app/capture/jobs.hpp"
#include "app/capture/window_host.hpp"
#include "app/dialogs/modal.hpp"
#include "app/editor/canvas.hpp"
#include "app/frame_requests.hpp"
#include "app/help/window.hpp"
#include "app/hotkeys.hpp"
#include "app/library/card_thumbnails.hpp"
#include "app/library/counts.hpp"
#include "app/library/thumbnails.hpp"
#include "app/open_ahead.hpp"
#include "app/panels/tool_options.hpp"
#include "app/services.hpp"
#include "app/tabs.hpp"
#include "app/toasts.hpp"
#include "app/workers/autosave.hpp"
#include "app/workers/model_download.hpp"
#include "app/workers/repeat.hpp"
#include "app/workers/result.hpp"
#include "app/workers/spawn.hpp"
#include "base/channel.hpp"
#include "core/library.hpp"
#include "core/style.hpp"
#include "settings/settings.hpp"

namespace vantelorix {

struct Action;

struct HotkeyBinding {
  std::string preset_id;
  std::string preset_name;
  std::optional<std::string> hotkey;
  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

// What the command line asks of a normal start.
struct StartOptions {
  std::vector<std::filesystem::path> files;
  bool capture = false;
};

// The autosave waits this long after the first unsaved change it sees.
inline constexpr double kAutosaveDelay = 2.0;
// The host calls the save hook this often.
inline constexpr std::chrono::seconds kSaveInterval{30};

struct App {
  services::Services services;
  ImGuiContext* ctx = nullptr;

  settings::Settings settings;
  std::optional<vx_core::library::Library> library;
  std::vector<Tab> tabs;  // most recently added first
  std::size_t active_tab = 0;
  bool show_library = false;
  std::vector<std::string> library_selection;  // ids selected in the library view, in order
  vx_core::library::LibraryFilter library_filter;
  vx_core::library::LibrarySort library_sort = vx_core::library::LibrarySort::newest_first;
  float library_thumb_size = 170.0f;  // the grid's tile width
  library_view::ThumbnailCache library_thumbnails{services.wake};
  library_view::ViewCache library_cache;  // counts and lookups, made once per library revision
  library_view::CardThumbnails sidebar_cards{services.wake};  // the open tabs' card pictures
  vx_core::Tool tool = vx_core::Tool::arrow;
  panels::PanelState panel_state;  // what the properties panel keeps between frames
  // The style bar's edit gesture has recorded its "Change Properties" step; cleared on a frame
  // with no change and no pointer button held.
  bool style_edit_open = false;
  std::vector<Action> pending_actions;
  std::optional<dialogs::Modal> modal;
  std::vector<toasts::Toast> toasts;
  std::string status_line;  // what a running background job is doing, shown by the toolbar
  std::optional<double> autosave_due;   // seconds of the input clock
  std::vector<std::string> autosaving;  // library ids whose autosave worker runs
  vx::Sender<workers::WorkerResult> worker_tx;
  vx::Receiver<workers::WorkerResult> worker_rx;
  workers::Jobs jobs;                 // the threads of background jobs
  std::size_t jobs_left_running = 0;  // by quitting: jobs that were not waited for
  std::optional<settings::CapturePreset> last_capture_preset;
  // The capture jobs and their reply channel; `capture_in_flight` is the runner's own flag.
  capture::CaptureRunner capture;
  bool& capture_in_flight = capture.in_flight;
  // The capture window's presets and working preset, and its native window.
  capture::capture_window::CaptureWindowState capture_window;
  capture::capture_window::NativeWindow capture_native;
  std::optional<hotkeys::Hotkeys> hotkeys;
  std::vector<HotkeyBinding> hotkey_bindings;
  std::optional<background::Tray> tray;
  std::chrono::steady_clock::time_point show_deadline;
  bool main_hidden = false;
  bool hidden_for_capture = false;
  bool quit_requested = false;
  bool quit_confirmed = false;
  std::optional<settings::ThemePreference> applied_theme;
  canvas::CanvasShared canvas_state;
  // The objects of the last object Copy or Cut, and the fingerprint of the picture of them put
  // on the system clipboard (all bits set before the first).
  std::vector<vx_core::Object> object_clipboard;
  std::uint64_t clipboard_fingerprint = ~std::uint64_t{0};
  std::optional<workers::RepeatCapture> repeat_capture;
  workers::ModelSource model_source;
  help::HelpState help_state;  // the help window, kept while the program runs

  // Start-up, in its fixed order: fonts, settings, theme, library with its auto-deletion, the
  // worker channel, hotkeys, tray, the command line's actions, hotkey registration, reopened
  // pinned and recent captures. Never fails: a step that fails is logged and skipped.
  static std::unique_ptr<App> create(services::Services services, ImGuiContext* ctx,
                                     StartOptions start);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Frame hooks.
  void logic(FrameRequests& frame);
  void update(FrameRequests& frame);
  void save();
  void on_exit();
  // Whether the close asked for in the last frame went ahead: the host then ends its loop.
  bool closing() const { return closing_; }

  void handle_action(Action action);
  // The editing commands (app_edit.cpp); false for an action that is none of them.
  bool run_edit_command(Action& action);
  void cut_copy_selection(bool cut);
  void paste();
  void copy_all();
  // Puts a video's frame on the clipboard, with the toast that says so.
  void copy_video_frame(const vx_core::RgbaImage& frame);
  // A stamp picture decoded off the UI thread: it becomes the Stamp tool's, and the tool current.
  void stamp_imported(std::optional<vx_core::StampSource> source);
  // The active image tab's finished picture; none without one.
  std::optional<vx_core::RgbaImage> render_active_image();
  // The image reduced by the active tab's capture scale when the settings ask for it.
  vx_core::RgbaImage scale_for_share(vx_core::RgbaImage image);
  // The pictures the multi-image dialogs work on (actions/saving.cpp): the images selected in the
  // shown library, in selection order, else every image tab's, in tab order.
  std::vector<vx_core::RgbaImage> selected_captures();

  // Tabs.
  editor::EditorTab* active_editor();
  VideoTab* active_video();
  // Opens a library item into a tab, or shows the tab that has it (with `activate`). Its file is
  // read on a job, as `open_file` reads: with `activate` the tab comes first and active, without
  // it the tab is appended and the active tab stays. One still opening is not opened twice.
  void open_capture(const std::string& id, bool activate);
  // The tab's poster, made once from frame 0 on a job; none without a reader, until the job's
  // picture has come, or while frame 0 fails to decode (a call a second later tries again).
  const library_view::Thumbnail* video_poster(VideoTab& tab);
  // A job's picture for the poster of the video tab with this key.
  void poster_decoded(std::uint64_t tab_key, workers::Outcome<vx_core::RgbaImage> picture);
  void add_tab(Tab tab);
  // Opens a file into a new tab. A picture or project is decoded, a video's reader opened, on a
  // job, and the tab comes in a later frame, after those of the opens asked before it (but for
  // library captures appended, which it does not wait for). A file open in a tab shows that
  // tab; one still opening is not opened twice.
  void open_file(const std::filesystem::path& path);
  // Opens a video kept outside the library (a recording the library refused) into a first tab,
  // as `open_file` does, but not as a recent file.
  void open_video_file(const std::filesystem::path& path);
  // How a job reads a picture or project that an open reads; tests hold the decoding back with
  // their own.
  std::function<vx::Result<vx_core::Document>(const std::filesystem::path&)> decode_file =
      open_ahead::decode;
  // A job's answer to the open with this number.
  void file_decoded(std::uint64_t open_id,
                    workers::Outcome<workers::worker_result::Decoded> decoded);
  // The files, library captures' too, whose open was asked for and whose tab has not come yet, in
  // the order asked.
  std::vector<std::filesystem::path> files_opening() const;
  // Autosaves and closes one tab; a tab whose changes nothing else keeps (`EditorTab::unsaved`)
  // is first asked about, as quitting asks, and closes once the user says so.
  void close_tab(std::size_t index);
  void autosave_tab(std::size_t index);
  // The user's word on closing the tab with this key.
  using CloseAnswer = dialogs::CloseAnswer;
  void answer_close(std::uint64_t key, CloseAnswer answer);

  // Saving, guides and new captures (actions/saving.cpp).
  // Stores the document in the library (a failure is logged) and opens it in a new tab, made
  // active when `focus` is set, else placed last. The library id, none when not stored.
  std::optional<std::string> add_capture(vx_core::Document document, bool focus);
  // Save (ask false: the tab's own file when it has one) and Save As (ask true).
  void save_as(bool ask);
  // Save for the tab at `index`; whether the document is now in its file.
  bool save_tab(std::size_t index, bool ask);
  void export_guide();

  // Sharing (actions/share.cpp): the capture of the tab with this library id, or of the
  // active tab when none is given, to one destination; the outcome is one toast at most.
  void share(settings::ShareDestination destination);
  void share_to(settings::ShareDestination destination, std::optional<std::string> id);

  void sync_hotkeys();
  void show_main_window();
  // Undoes only the hiding a capture did: a window in the notification area stays there, and
  // it is neither restored nor focused.
  void unhide_after_capture();
  void poll_background();
  void toast(std::string text);

  // The documents that closing the program would lose: changed files, and documents that
  // neither a file nor the library keeps.
  std::size_t unsaved_count() const;

 private:
  using WorkerChannel =
      std::pair<vx::Sender<workers::WorkerResult>, vx::Receiver<workers::WorkerResult>>;
  // Out of line: its member initialisers would make every includer instantiate the
  // destruction of every member.
  App(services::Services s, WorkerChannel channel);
  void handle_close_request();
  // Removes the tab after starting its autosave, and fixes the active index.
  void drop_tab(std::size_t index);
  // Carries out the answer about closing a tab, then asks about the next tab waiting.
  void settle_closing();
  // Anything the user may see changed in this frame: the frames after it draw until the
  // toolkit has laid the change out.
  void note_change() { settle_frames_ = kSettleFrames; }
  static constexpr int kSettleFrames = 3;
  int settle_frames_ = 0;
  // An open asked for: its tab, or why there is none, once known.
  struct PendingOpen {
    std::uint64_t id = 0;
    std::filesystem::path path;
    std::optional<std::string> library_id;    // a library capture's, none for a file
    std::optional<std::string> display_name;  // a library video's tab title
    bool video = false;                       // a video's tab, else a picture's or project's
    // A file the user opened: a recent file, and a failure told in a toast rather than the log.
    bool recent = false;
    bool front = true;  // the tab comes first and active; else it is appended
    bool show = false;  // an appended tab becomes active: it was asked for again meanwhile
    std::chrono::steady_clock::time_point asked;
    std::optional<workers::Outcome<Tab>> opened;
  };
  std::vector<PendingOpen> opening_;  // in the order asked
  std::uint64_t opens_asked_ = 0;
  std::string opening_status_;  // the status line the opens put up, empty when none
  // At start with no tab but captures to reopen: the library is shown if none of them opens.
  bool library_unless_reopened_ = false;
  // Starts the job that reads the open's file and queues the open.
  void ask_open(PendingOpen pending);
  // The tabs of the opens that have come, as long as none asked before them is still decoding
  // (an appended capture holds back only appended ones); the status line while one has taken
  // longer than a moment.
  void settle_opens();
  // Puts the tab of one open that has come into place, or tells why there is none.
  void place_opened(PendingOpen done);
  // The tab showing this library capture, if any.
  std::optional<std::size_t> tab_of_capture(const std::string& id) const;
  // The tab showing this file, if any.
  std::optional<std::size_t> tab_of_file(const std::filesystem::path& path) const;
  // Keys of the editor tabs whose close waits for the user's word; asked in tab order.
  std::vector<std::uint64_t> closing_tabs_;
  std::optional<std::pair<std::uint64_t, CloseAnswer>> close_answer_;
  bool asking_close_ = false;        // the question about a tab's close was put up
  bool index_write_failed_ = false;  // the library index's last write failed, and was told
  void start_capture(settings::CapturePreset preset);
  void save_all();
  // Printing and uploading wait for their program on a worker thread (actions/share.cpp).
  void start_print(const std::filesystem::path& file);
  void start_upload(const std::filesystem::path& file, const std::string& url,
                    const std::string& credentials);
  // Runs `body` on a job thread and sends the message it gives back as a worker result.
  void start_program_job(std::string_view name, std::function<std::string()> body);
  void run(std::vector<Action> actions);
  // Asks for a frame at once: a close command, or work queued for the next frame.
  void repaint_soon() { requests_.repaint_after(std::chrono::milliseconds(0)); }
  bool closing_ = false;
  FrameRequests requests_;  // asked for by handlers, handed on at the end of each hook
};

}  // namespace vantelorix
