#include "platform/file_dialog.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>

#include "platform/gtk_loop.hpp"

namespace vx_platform::file_dialog {
namespace {

// "png" -> "*.[pP][nN][gG]": GTK's glob patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) != 0) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool has_extension(const Filter& filter, const std::string& extension) {
  return std::ranges::any_of(filter.extensions,
                             [&](const std::string& e) { return lower(e) == extension; });
}

GtkFileFilter* make_filter(const Filter& filter) {
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  for (const std::string& extension : filter.extensions)
    gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
  return gtk_filter;
}

std::optional<std::filesystem::path> chooser_path(GtkFileChooser* chooser) {
  gchar* name = gtk_file_chooser_get_filename(chooser);
  if (name == nullptr) return std::nullopt;
  std::filesystem::path path(name);
  g_free(name);
  return path;
}

// Without a window manager nothing gives a new window the keyboard. Once mapped, the dialog
// takes the focus itself (with a manager, GDK asks it to activate the window instead). The
// current time, not GTK's last user time: an older time than the last focus change is ignored.
gboolean focus_on_map(GtkWidget* widget, GdkEvent* /*event*/, gpointer /*data*/) {
  gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
  return FALSE;
}

void focus_when_mapped(GtkWidget* dialog) {
  g_signal_connect(dialog, "map-event", G_CALLBACK(focus_on_map), nullptr);
}

// Nor does anything give the keyboard back when the dialog closes: it would fall to the root,
// and the window that had it would no longer see its own shortcuts. Where nobody has taken the
// focus by then, it goes back to the window that held it before the dialog opened.
class FocusReturn {
 public:
  FocusReturn() {
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
      display_ = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
      XGetInputFocus(display_, &previous_, &revert_);
    }
  }
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;
  ~FocusReturn() {
    if (display_ == nullptr || !held(previous_)) return;
    XSync(display_, False);
    Window now = None;
    int revert = 0;
    XGetInputFocus(display_, &now, &revert);
    if (held(now)) return;
    gdk_x11_display_error_trap_push(gdk_display_get_default());  // it may be gone meanwhile
    XSetInputFocus(display_, previous_, revert_, CurrentTime);
    XSync(display_, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  }

 private:
  // PointerRoot counts: the keyboard followed the pointer, and does so again.
  bool held(Window window) const { return window != None && window != DefaultRootWindow(display_); }

  Display* display_ = nullptr;
  Window previous_ = None;
  int revert_ = RevertToParent;
};

// The chooser confirmed replacing only the name typed; a name that got an extension added is
// asked about here.
bool confirm_replace(GtkWidget* parent, const std::filesystem::path& path) {
  const FocusReturn focus_return;  // to the chooser, should the answer be no
  GtkWidget* ask = gtk_message_dialog_new(
      GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named \"%s\" already exists. Do you want to replace it?", path.filename().c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace",
                         GTK_RESPONSE_ACCEPT, nullptr);
  focus_when_mapped(ask);
  const bool replace = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(ask);
  return replace;
}

}  // namespace

std::filesystem::path with_filter_extension(const std::filesystem::path& chosen,
                                            const std::vector<Filter>& filters, std::size_t filter,
                                            std::string_view suggested_name) {
  if (filter >= filters.size() || filters[filter].extensions.empty()) return chosen;
  const Filter& picked = filters[filter];
  std::string extension = chosen.extension().string();
  if (!extension.empty()) extension = lower(extension.substr(1));
  if (!extension.empty() && has_extension(picked, extension)) return chosen;
  std::filesystem::path fitted = chosen;
  const bool known = !extension.empty() && std::ranges::any_of(filters, [&](const Filter& f) {
    return has_extension(f, extension);
  });
  if (known) {
    if (chosen.filename().string() != suggested_name) return chosen;
    return fitted.replace_extension(picked.extensions.front());
  }
  fitted += "." + picked.extensions.front();
  return fitted;
}

vx::Result<std::vector<std::filesystem::path>> open_files(const std::string& title,
                                                          const Filter& filter) {
  VX_TRY_VOID(gtk_loop::start());
  std::vector<std::filesystem::path> chosen;
  gtk_loop::run_sync([&] {
    const FocusReturn focus_return;
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    focus_when_mapped(dialog);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    // No extensions: no filter, so every file is offered (an empty filter would match none).
    if (!filter.extensions.empty())
      gtk_file_chooser_add_filter(chooser, make_filter(filter));  // the chooser takes it
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* item = files; item != nullptr; item = item->next) {
        chosen.emplace_back(static_cast<const char*>(item->data));
        g_free(item->data);
      }
      g_slist_free(files);
    }
    gtk_widget_destroy(dialog);
  });
  return chosen;
}

vx::Result<std::optional<std::filesystem::path>> save_file(const SaveOptions& options) {
  VX_TRY_VOID(gtk_loop::start());
  std::optional<std::filesystem::path> chosen;
  gtk_loop::run_sync([&] {
    const FocusReturn focus_return;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    focus_when_mapped(dialog);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.start_folder)
      gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
    gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
    std::vector<GtkFileFilter*> filters;  // owned by the chooser
    for (const Filter& filter : options.filters) {
      filters.push_back(make_filter(filter));
      gtk_file_chooser_add_filter(chooser, filters.back());
    }
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      const std::optional<std::filesystem::path> typed = chooser_path(chooser);
      if (!typed) continue;
      const auto picked = std::ranges::find(filters, gtk_file_chooser_get_filter(chooser));
      const std::filesystem::path fitted = with_filter_extension(
          *typed, options.filters, static_cast<std::size_t>(picked - filters.begin()),
          options.suggested_name);
      std::error_code error;
      if (fitted != *typed && std::filesystem::exists(fitted, error) &&
          !confirm_replace(dialog, fitted))
        continue;
      chosen = fitted;
      break;
    }
    gtk_widget_destroy(dialog);
  });
  return chosen;
}

vx::Result<std::optional<std::filesystem::path>> choose_folder(
    const std::string& title, const std::optional<std::filesystem::path>& start_folder) {
  VX_TRY_VOID(gtk_loop::start());
  std::optional<std::filesystem::path> chosen;
  gtk_loop::run_sync([&] {
    const FocusReturn focus_return;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    focus_when_mapped(dialog);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (start_folder) gtk_file_chooser_set_current_folder(chooser, start_folder->c_str());
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) chosen = chooser_path(chooser);
    gtk_widget_destroy(dialog);
  });
  return chosen;
}

}  // namespace vx_platform::file_dialog
