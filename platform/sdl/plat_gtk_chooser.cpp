// The file and folder choosers and the input dialog as GTK 3 dialogs (run on
// the main thread by the chooser front).
#include "platform/sdl/plat_gtk_api.h"

#include <string>

#include "platform/window/plat_window.h"
#include "platform/dialog/plat_chooser.h"
#include "platform/process/plat_process.h"
#include "platform/sdl/plat_gtk_dialog.h"

namespace {

// The game's windows keep their messages while the dialog is open; the
// program's end (a termination signal, a quit) cancels it, so it never
// keeps the process from ending.
gboolean CancelOnTermination(gpointer dialog) {
  // The response makes gtk_dialog_run return in RunModal. The timer keeps itself alive even then,
  // because RunModal removes it by its id.
  if (Plat_ModalPump()) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  return G_SOURCE_CONTINUE;
}

// Runs the dialog with a 15 ms timer beside it. If termination was already seen, the dialog is not
// run at all and counts as cancelled. The timer holds a bare pointer to the dialog, so it must be
// removed before Finish destroys the widget.
int RunModal(GtkWidget* dlg) {
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  guint poll = g_timeout_add(15, CancelOnTermination, dlg);
  int response = Plat_TerminationSeen() ? GTK_RESPONSE_CANCEL : gtk_dialog_run(GTK_DIALOG(dlg));
  g_source_remove(poll);
  return response;
}

// Handles the events still pending after the destroy, so the window really leaves the screen
// although no GTK loop runs afterwards. Results must be read from the widgets before this call.
void Finish(GtkWidget* dlg) {
  gtk_widget_destroy(dlg);
  while (gtk_events_pending()) gtk_main_iteration();
}

// False means either cancelled or GTK not usable, and *chosen is then unchanged.
bool GtkSaveFile(const char* initial, const char* filterName, const char* pattern, const char* title, std::string* chosen) {
  if (!GtkDlg_Init()) return false;
  GtkWidget* dlg = gtk_file_chooser_dialog_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                               GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, filterName);
  gtk_file_filter_add_pattern(filter, pattern);
  gtk_file_chooser_add_filter(fc, filter);
  if (initial && initial[0]) {
    if (g_file_test(initial, G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, initial);
    } else {
      // Not an existing folder, so it is split: "/tmp/a.txt" opens "/tmp" with "a.txt" as the
      // suggested name. If the parent is missing, the name is still suggested. GLib allocates both
      // parts, so they are freed here.
      gchar* dir = g_path_get_dirname(initial);
      gchar* base = g_path_get_basename(initial);
      if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, dir);
      gtk_file_chooser_set_current_name(fc, base);
      g_free(dir);
      g_free(base);
    }
  }
  bool ok = false;
  if (RunModal(dlg) == GTK_RESPONSE_ACCEPT) {
    // Null when the selection has no local path; that counts as cancelled.
    if (gchar* f = gtk_file_chooser_get_filename(fc)) {
      *chosen = f;
      g_free(f);
      ok = true;
    }
  }
  Finish(dlg);
  return ok;
}

bool GtkBrowseFolder(const char* initial, const char* title, std::string* chosen) {
  if (!GtkDlg_Init()) return false;
  GtkWidget* dlg = gtk_file_chooser_dialog_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                               GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
  // A start path that is missing or not a folder is ignored, and GTK picks the starting place.
  if (initial && initial[0] && g_file_test(initial, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_filename(fc, initial);
  bool ok = false;
  if (RunModal(dlg) == GTK_RESPONSE_ACCEPT) {
    if (gchar* f = gtk_file_chooser_get_filename(fc)) {
      *chosen = f;
      g_free(f);
      ok = true;
    }
  }
  Finish(dlg);
  return ok;
}

// Returns 1 for OK, 0 for any other way of closing and -1 when GTK cannot be used. *text is set
// only for 1, and may be empty.
int GtkInput(const char* title, const char* initial, int maxChars, std::string* text) {
  if (!GtkDlg_Init()) return -1;
  // The buttons "OK" and "ｷｬﾝｾﾙ"; no close box, as the dialog's system
  // menu has no close item.
  GtkWidget* dlg = gtk_dialog_new_with_buttons(title, nullptr, GTK_DIALOG_MODAL, "OK", GTK_RESPONSE_OK,
                                               "\xef\xbd\xb7\xef\xbd\xac\xef\xbe\x9d\xef\xbd\xbe\xef\xbe\x99",
                                               GTK_RESPONSE_CANCEL, nullptr);
  gtk_window_set_deletable(GTK_WINDOW(dlg), FALSE);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(entry), maxChars);
  gtk_entry_set_text(GTK_ENTRY(entry), initial ? initial : "");
  // Enter in the entry presses OK only through this and the default response together.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), entry);
  // gtk_dialog_run shows just the dialog itself, so the added entry has to be shown here.
  gtk_widget_show_all(dlg);
  gtk_widget_grab_focus(entry);
  int response = RunModal(dlg);
  int result = 0;
  // The entry owns its text, so it is copied before Finish destroys the entry.
  if (response == GTK_RESPONSE_OK) {
    *text = gtk_entry_get_text(GTK_ENTRY(entry));
    result = 1;
  }
  Finish(dlg);
  return result;
}

// Filled by position, so the order must match the members of PlatChooserOps.
const PlatChooserOps GTK_CHOOSERS = {GtkSaveFile, GtkBrowseFolder, GtkInput};

}  // namespace

const PlatChooserOps* Plat_GtkChooserOps() { return &GTK_CHOOSERS; }
