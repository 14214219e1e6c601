#include "platform/sdl/plat_gtk_dialog.h"

#include "platform/sdl/plat_gtk_api.h"

#include <cstdio>
#include <string>

#include "platform/dialog/plat_dialog.h"
#include "platform/plat_backend.h"
#include "platform/process/plat_process.h"
#include "platform/window/plat_window.h"

// Response ids of the error dialog's buttons, as the dialog's controls are
// numbered.
constexpr int DLG_EDIT = 1033;
constexpr int DLG_EXIT = 1034;

static int s_gtkState = 0;   // 0 not tried, 1 ready, -1 no GTK or no display

static bool GtkReady() {
  if (s_gtkState == 0) {
    // GTK is loaded here, at the first dialog; a machine without it has
    // dialogs as a machine without a display has them.
    if (!GtkApi_Load()) {
      fprintf(stderr, "GTK 3 could not be loaded: no dialogs or menus\n");
      s_gtkState = -1;
      return false;
    }
    // The engine formats numbers itself and must keep the "C" locale; GTK
    // renders UTF-8 whatever the locale says.
    gtk_disable_setlocale();
    s_gtkState = gtk_init_check(nullptr, nullptr) ? 1 : -1;
  }
  return s_gtkState == 1;
}

bool GtkDlg_Init() { return GtkReady(); }

// Lets the window manager take the closed dialog away before we return.
static void Flush() {
  while (gtk_events_pending()) gtk_main_iteration();
}

static gboolean RefuseDelete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// A termination signal answers an open dialog as its close would: the engine
// has been asked to end and no one may be there to press a button.
struct TerminationAnswer {
  GtkDialog* dialog;
  int response;
};
static gboolean AnswerOnTermination(gpointer data) {
  auto* t = static_cast<TerminationAnswer*>(data);
  // The game's windows keep their messages (paints, pings, a close) while
  // the box is open; the program's end answers it.
  if (Plat_ModalPump()) gtk_dialog_response(t->dialog, t->response);
  return G_SOURCE_CONTINUE;
}
constexpr guint TERMINATION_POLL_MS = 15;
static void MarkDestroyed(GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }

int GtkDlg_MessageBox(const char* textUtf8, const char* captionUtf8, uint32_t flags) {
  if (!GtkReady()) return -1;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  const char* icon = nullptr;
  switch (flags & 0xf0) {
    case PLAT_MB_ICONERROR: type = GTK_MESSAGE_ERROR; icon = "dialog-error"; break;
    case PLAT_MB_ICONQUESTION: type = GTK_MESSAGE_QUESTION; icon = "dialog-question"; break;
    case PLAT_MB_ICONWARNING: type = GTK_MESSAGE_WARNING; icon = "dialog-warning"; break;
    case PLAT_MB_ICONINFORMATION: type = GTK_MESSAGE_INFO; icon = "dialog-information"; break;
  }
  GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", textUtf8);
  if (icon) {
    // GTK 3 no longer draws the type's icon by itself; the box shows it as
    // the player's desktop shows such boxes. Themes that only carry the
    // symbolic form get that one.
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    std::string name = icon;
    if (theme && !gtk_icon_theme_has_icon(theme, icon)) name += "-symbolic";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GtkWidget* image = gtk_image_new_from_icon_name(name.c_str(), GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dlg), image);
#pragma GCC diagnostic pop
    gtk_widget_show(image);
  }
  gtk_window_set_title(GTK_WINDOW(dlg), captionUtf8);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);   // not hidden behind a full-screen game
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_CENTER);
  uint32_t buttons = flags & 0xf;
  // The default button (Enter presses it): the second or third when asked.
  bool third = (flags & PLAT_MB_DEFBUTTON3) != 0, second = third || (flags & PLAT_MB_DEFBUTTON2) != 0;
  // Closing the box answers as its Cancel would; a Yes/No box has no way out
  // but its two buttons.
  int onClose = PLAT_IDOK;
  switch (buttons) {
    case PLAT_MB_OKCANCEL:
      gtk_dialog_add_buttons(GTK_DIALOG(dlg), "_OK", PLAT_IDOK, "_Cancel", PLAT_IDCANCEL, nullptr);
      gtk_dialog_set_default_response(GTK_DIALOG(dlg), second ? PLAT_IDCANCEL : PLAT_IDOK);
      onClose = PLAT_IDCANCEL;
      break;
    case PLAT_MB_YESNO:
      gtk_dialog_add_buttons(GTK_DIALOG(dlg), "_Yes", PLAT_IDYES, "_No", PLAT_IDNO, nullptr);
      gtk_dialog_set_default_response(GTK_DIALOG(dlg), second ? PLAT_IDNO : PLAT_IDYES);
      gtk_window_set_deletable(GTK_WINDOW(dlg), FALSE);
      g_signal_connect(dlg, "delete-event", G_CALLBACK(RefuseDelete), nullptr);
      onClose = 0;
      break;
    case PLAT_MB_YESNOCANCEL:
      gtk_dialog_add_buttons(GTK_DIALOG(dlg), "_Yes", PLAT_IDYES, "_No", PLAT_IDNO, "_Cancel", PLAT_IDCANCEL,
                             nullptr);
      gtk_dialog_set_default_response(GTK_DIALOG(dlg), third ? PLAT_IDCANCEL : second ? PLAT_IDNO : PLAT_IDYES);
      onClose = PLAT_IDCANCEL;
      break;
    default:
      gtk_dialog_add_button(GTK_DIALOG(dlg), "_OK", PLAT_IDOK);
      gtk_dialog_set_default_response(GTK_DIALOG(dlg), PLAT_IDOK);
      break;
  }
  if (second) {
    // The focus starts on the default button, so Enter and Space press it.
    int def = third ? PLAT_IDCANCEL : buttons == PLAT_MB_OKCANCEL ? PLAT_IDCANCEL : PLAT_IDNO;
    if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dlg), def)) gtk_widget_grab_focus(b);
  }
  bool destroyed = false;
  g_signal_connect(dlg, "destroy", G_CALLBACK(MarkDestroyed), &destroyed);
  int answer;
  // A Yes/No box has no close; its No does not do what was asked.
  TerminationAnswer term{GTK_DIALOG(dlg), onClose ? onClose : PLAT_IDNO};
  guint termSource = g_timeout_add(TERMINATION_POLL_MS, AnswerOnTermination, &term);
  for (;;) {
    int r = gtk_dialog_run(GTK_DIALOG(dlg));
    if (r > 0) {
      answer = r;
      break;
    }
    if (destroyed || onClose) {
      answer = onClose ? onClose : PLAT_IDNO;
      break;
    }
  }
  g_source_remove(termSource);
  if (!destroyed) gtk_widget_destroy(dlg);
  Flush();
  return answer;
}

uint32_t GtkDlg_SystemMenu(const char* captionUtf8, const std::vector<std::pair<uint32_t, std::string>>& items) {
  if (!GtkReady() || items.empty()) return 0;
  GtkWidget* dlg = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dlg), captionUtf8);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_MOUSE);
  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  // Items stand one under the other, as in a menu; each answers with its
  // place in the list.
  for (size_t i = 0; i < items.size(); i++) {
    GtkWidget* b = gtk_button_new_with_label(items[i].second.c_str());
    gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
    g_signal_connect_swapped(b, "clicked", G_CALLBACK(+[](GtkDialog* d, GtkWidget* button) {
                               gtk_dialog_response(d, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "item")));
                             }), dlg);
    g_object_set_data(G_OBJECT(b), "item", GINT_TO_POINTER(int(i) + 1));
    gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(dlg);
  bool destroyed = false;
  g_signal_connect(dlg, "destroy", G_CALLBACK(MarkDestroyed), &destroyed);
  // A termination signal closes the menu with nothing chosen.
  TerminationAnswer term{GTK_DIALOG(dlg), GTK_RESPONSE_DELETE_EVENT};
  guint termSource = g_timeout_add(TERMINATION_POLL_MS, AnswerOnTermination, &term);
  int r = gtk_dialog_run(GTK_DIALOG(dlg));
  g_source_remove(termSource);
  if (!destroyed) gtk_widget_destroy(dlg);
  Flush();
  return r >= 1 && size_t(r) <= items.size() ? items[size_t(r) - 1].first : 0;
}

void GtkDlg_ErrorDialog(const PlatErrorDialog* d) {
  if (!GtkReady()) return;
  GtkWidget* dlg = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dlg), d->titleSjis);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(dlg), 360, 340);
  // No close box: the dialog ends only through Exit.
  gtk_window_set_deletable(GTK_WINDOW(dlg), FALSE);
  g_signal_connect(dlg, "delete-event", G_CALLBACK(RefuseDelete), nullptr);

  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);   // read-only, still selectable
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 4);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 4);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), d->textSjis, -1);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_container_set_border_width(GTK_CONTAINER(area), 6);
  gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 0);

  GtkWidget* edit = nullptr;
  if (d->editState != PLAT_EDIT_ABSENT) {
    edit = gtk_dialog_add_button(GTK_DIALOG(dlg), Plat_MnemonicToGtk(d->editLabelSjis).c_str(), DLG_EDIT);
    gtk_widget_set_sensitive(edit, d->editState == PLAT_EDIT_ENABLED);
  }
  GtkWidget* exitButton =
      gtk_dialog_add_button(GTK_DIALOG(dlg), Plat_MnemonicToGtk(d->exitLabelSjis).c_str(), DLG_EXIT);
  GtkWidget* def = d->editState == PLAT_EDIT_ENABLED ? edit : exitButton;
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), d->editState == PLAT_EDIT_ENABLED ? DLG_EDIT : DLG_EXIT);
  gtk_widget_show_all(dlg);
  gtk_widget_grab_focus(def);

  bool destroyed = false;
  g_signal_connect(dlg, "destroy", G_CALLBACK(MarkDestroyed), &destroyed);
  TerminationAnswer term{GTK_DIALOG(dlg), DLG_EXIT};
  guint termSource = g_timeout_add(TERMINATION_POLL_MS, AnswerOnTermination, &term);
  for (;;) {
    int r = gtk_dialog_run(GTK_DIALOG(dlg));
    if (destroyed || r == DLG_EXIT || r == GTK_RESPONSE_NONE) break;
    if (r == DLG_EDIT && d->onEdit) d->onEdit(d->ctx);   // the dialog stays open
  }
  g_source_remove(termSource);
  if (!destroyed) gtk_widget_destroy(dlg);
  Flush();
}
