#include "platform/file_dialog.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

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

}  // namespace

vx::Result<std::vector<std::filesystem::path>> open_files(const std::string& title,
                                                          const Filter& filter) {
  VX_TRY_VOID(gtk_loop::start());
  std::vector<std::filesystem::path> chosen;
  gtk_loop::run_sync([&] {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // the chooser takes the filter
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

}  // namespace vx_platform::file_dialog
