// The text-input dialog of the SDL backend: a small modal GTK dialog with a
// prompt, one edit field (the desktop's input methods type into it) and OK.
// There is no way out but OK, as the engine's scripts expect an answer.
#include "platform/sdl/plat_gtk_api.h"

#include <cstring>
#include <string>

#include "platform/window/plat_window.h"
#include "platform/input/plat_input.h"
#include "platform/process/plat_process.h"
#include "platform/text/plat_text.h"
#include "platform/sdl/plat_gtk_dialog.h"

namespace {

constexpr guint TERMINATION_POLL_MS = 15;

gboolean RefuseDelete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

gboolean OkOnTermination(gpointer dialog) {
  // The game's windows keep their messages meanwhile; the program's end
  // answers the dialog.
  if (Plat_ModalPump()) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return G_SOURCE_CONTINUE;
}

// The limit counts the bytes the text takes in Shift-JIS, as the engine
// stores it: an insertion that would pass it is refused whole.
void LimitInsert(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer data) {
  int limit = GPOINTER_TO_INT(data);
  if (limit <= 0) return;
  gchar* current = gtk_editable_get_chars(editable, 0, -1);
  std::string now = current ? current : "";
  g_free(current);
  std::string added(text, length < 0 ? strlen(text) : size_t(length));
  size_t bytes = Plat_Utf8ToSjis(now).size() + Plat_Utf8ToSjis(added).size();
  if (bytes > size_t(limit)) {
    gtk_widget_error_bell(GTK_WIDGET(editable));
    g_signal_stop_emission_by_name(editable, "insert-text");
  }
  (void)position;
}

}  // namespace

int GtkDlg_TextInput(const PlatTextInput* d, std::string* answer) {
  if (!GtkDlg_Init()) return -1;
  GtkWidget* dlg = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dlg), d->title);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(dlg), FALSE);
  gtk_window_set_deletable(GTK_WINDOW(dlg), FALSE);
  g_signal_connect(dlg, "delete-event", G_CALLBACK(RefuseDelete), nullptr);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_container_set_border_width(GTK_CONTAINER(area), 10);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  GtkWidget* prompt = gtk_label_new(d->prompt);
  gtk_label_set_justify(GTK_LABEL(prompt), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(prompt), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(prompt), 40);
  gtk_box_pack_start(GTK_BOX(area), prompt, FALSE, FALSE, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), d->text);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 30);
  g_signal_connect(entry, "insert-text", G_CALLBACK(LimitInsert), GINT_TO_POINTER(d->limitBytes));
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
  gtk_dialog_add_button(GTK_DIALOG(dlg), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  gtk_widget_show_all(dlg);
  gtk_widget_grab_focus(entry);

  bool destroyed = false;
  g_signal_connect(dlg, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  guint term = g_timeout_add(TERMINATION_POLL_MS, OkOnTermination, dlg);
  std::string typed = d->text;
  for (;;) {
    int r = gtk_dialog_run(GTK_DIALOG(dlg));
    if (destroyed) break;   // taken away by someone else: the default text stands
    typed = gtk_entry_get_text(GTK_ENTRY(entry));
    if (r == GTK_RESPONSE_OK) break;
  }
  g_source_remove(term);
  *answer = typed;
  if (!destroyed) gtk_widget_destroy(dlg);
  while (gtk_events_pending()) gtk_main_iteration();
  return 1;
}
