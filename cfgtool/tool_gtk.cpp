// The tool's dialog as a GTK 3 window, and the backend through which its
// message boxes appear on the desktop.
#include "cfgtool/tool_gtk.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cfgtool/tool.h"
#include "cfgtool/tool_texts.h"
#include "platform/plat_backend.h"
#include "platform/process/plat_process.h"
#include "platform/text/plat_text.h"
#include "platform/sdl/plat_gtk_dialog.h"

// Control ids map straight to slots of s_controls: id 1030 is slot 0 and id 1049 is slot 19, so
// the array has 20 slots. A slot stays null when no control was built for its id.
constexpr int FIRST_ID = 1030;
constexpr int LAST_ID = 1049;
static GtkWidget* s_controls[LAST_ID - FIRST_ID + 1];
// Each radio group has a hidden button that is active when the word matches
// none of the visible ones: a GTK group always has one active button.
static GtkWidget* s_noneButton[5];
static GtkWidget* s_buttons[4];   // OK, Cancel, Reset by id
static GtkWidget* s_window = nullptr;
static bool s_settingControls = false;   // changes by the program are not clicks
static int s_result = 0;
// Set by the first HostEnd of a run; from then on the signal handlers send no more commands.
static bool s_ended = false;

static std::string Utf8(const char* sjis) { return Plat_SjisToUtf8(sjis); }

// Gives null both for an id outside the range and for one without a control, so callers test the
// result.
static GtkWidget* Control(int id) {
  return id >= FIRST_ID && id <= LAST_ID ? s_controls[id - FIRST_ID] : nullptr;
}

// Each row covers the ids from firstId up to, not including, firstId + count: a row with firstId
// 1036 and count 2 would hold 1036 and 1037. Gives -1 for an id in no group.
static int GroupOf(int id) {
  for (int g = 0; g < 5; g++) {
    const ToolRadioGroup& r = TOOL_RADIO_GROUPS[g];
    if (id >= r.firstId && id < r.firstId + r.count) return g;
  }
  return -1;
}

// A radio button cannot be switched off by itself in GTK, so clearing one activates the hidden
// button of its group instead. Setting a button makes GTK emit "clicked" when the state changes;
// the flag keeps OnClicked from passing that on as the user's action.
static void HostCheck(int id, bool on) {
  GtkWidget* w = Control(id);
  if (!w) return;
  s_settingControls = true;
  int group = GroupOf(id);
  if (group >= 0 && !on) {
    // Only the active button is cleared this way. With button A cleared after button B of the same
    // group was chosen, A is already inactive and B keeps its choice.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)))
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s_noneButton[group]), TRUE);
  } else {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
  }
  s_settingControls = false;
}

static bool HostIsChecked(int id) {
  GtkWidget* w = Control(id);
  return w && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

// Ids 1 to 3 are the push buttons, which live in their own array; an id without a widget leaves
// the focus where it is.
static void HostFocus(int id) {
  GtkWidget* w = id >= 1 && id <= 3 ? s_buttons[id] : Control(id);
  if (w) gtk_widget_grab_focus(w);
}

// Ends the gtk_main of HostRun, which then returns the code. A later call still replaces the code,
// but gtk_main_quit must run only once per gtk_main.
static void HostEnd(int code) {
  s_result = code;
  if (!s_ended) {
    s_ended = true;
    gtk_main_quit();
  }
}

static void OnClicked(GtkWidget*, gpointer id) {
  if (!s_settingControls && !s_ended) Tool_DialogProc(TOOL_MSG_COMMAND, GPOINTER_TO_INT(id));
}

// TRUE stops GTK from destroying the window by default. It has to live on because the dialog
// procedure may still read its controls, and HostRun destroys it after the loop.
static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  if (!s_ended) Tool_DialogProc(TOOL_MSG_COMMAND, TOOL_ID_CANCEL);
  return TRUE;
}

// Escape is the dialog's Cancel, as in every dialog.
static gboolean OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer) {
  // FALSE passes other keys on, so Tab, Space and Enter keep their usual work.
  if (e->keyval != GDK_KEY_Escape) return FALSE;
  if (!s_ended) Tool_DialogProc(TOOL_MSG_COMMAND, TOOL_ID_CANCEL);
  return TRUE;
}

// A dialog can be moved and closed, not minimised or maximised: the window
// manager learns it from the window's type and its function hints.
static void OnRealize(GtkWidget* w, gpointer) {
  // The GdkWindow exists only once the widget is realized, which is why the hints are set in this
  // handler and not in BuildWindow.
  GdkWindow* g = gtk_widget_get_window(w);
  gdk_window_set_functions(g, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(g, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
}

// A termination signal closes the dialog as its close box would.
static gboolean PollTermination(gpointer) {
  if (Plat_TerminationSeen() && !s_ended) Tool_DialogProc(TOOL_MSG_COMMAND, TOOL_ID_CANCEL);
  return G_SOURCE_CONTINUE;
}

static GtkWidget* Frame(const char* titleSjis, GtkWidget* inner) {
  GtkWidget* f = gtk_frame_new(Utf8(titleSjis).c_str());
  gtk_container_set_border_width(GTK_CONTAINER(inner), 6);
  gtk_container_add(GTK_CONTAINER(f), inner);
  return f;
}

// The texts must come in id order, at least count of them, as text i labels the button with id
// firstId + i. The hidden button is created first and so starts active: until the dialog procedure
// checks something, no visible button is on.
static GtkWidget* RadioGroup(int group, const char* const* textsSjis) {
  const ToolRadioGroup& g = TOOL_RADIO_GROUPS[group];
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* none = gtk_radio_button_new(nullptr);
  // Without this, gtk_widget_show_all in HostRun would show the hidden button too.
  gtk_widget_set_no_show_all(none, TRUE);
  gtk_box_pack_start(GTK_BOX(box), none, FALSE, FALSE, 0);
  s_noneButton[group] = none;
  for (int i = 0; i < g.count; i++) {
    GtkWidget* b =
        gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(none), Utf8(textsSjis[i]).c_str());
    s_controls[g.firstId + i - FIRST_ID] = b;
    gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  }
  return box;
}

static GtkWidget* CheckBox(int id, const char* textSjis) {
  GtkWidget* b = gtk_check_button_new_with_label(Utf8(textSjis).c_str());
  s_controls[id - FIRST_ID] = b;
  g_signal_connect(b, "clicked", G_CALLBACK(OnClicked), GINT_TO_POINTER(id));
  return b;
}

static GtkWidget* Button(int id, const char* textSjis) {
  GtkWidget* b = gtk_button_new_with_label(Utf8(textSjis).c_str());
  s_buttons[id] = b;
  g_signal_connect(b, "clicked", G_CALLBACK(OnClicked), GINT_TO_POINTER(id));
  return b;
}

// Runs afresh for each HostRun. The old control pointers are cleared first because their widgets
// were destroyed with the previous window; the slots of the push buttons and hidden buttons are
// all filled again below.
static void BuildWindow() {
  for (GtkWidget*& w : s_controls) w = nullptr;
  s_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s_window), TXT_CAPTION_TOOL);
  gtk_window_set_resizable(GTK_WINDOW(s_window), FALSE);
  gtk_window_set_position(GTK_WINDOW(s_window), GTK_WIN_POS_CENTER);
  gtk_window_set_modal(GTK_WINDOW(s_window), TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(s_window), 8);
  gtk_window_set_type_hint(GTK_WINDOW(s_window), GDK_WINDOW_TYPE_HINT_DIALOG);
  g_signal_connect(s_window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(s_window, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  g_signal_connect(s_window, "realize", G_CALLBACK(OnRealize), nullptr);

  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(s_window), page);

  static const char* const DRAW[] = {TXT_1042, TXT_1043, TXT_1044, TXT_1045};
  // The number given to RadioGroup is a row of TOOL_RADIO_GROUPS, not a place on the page: row 2
  // stands at the top, rows 0 and 1 share the full-screen frame. Each text array must match the
  // row it is passed with.
  gtk_box_pack_start(GTK_BOX(page), Frame(TXT_GROUP_DRAW, RadioGroup(2, DRAW)), FALSE, FALSE, 0);

  static const char* const RESOLUTION[] = {TXT_1036, TXT_1037};
  static const char* const SCALE[] = {TXT_1038, TXT_1039, TXT_1040, TXT_1041};
  GtkWidget* full = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_pack_start(GTK_BOX(full), Frame(TXT_GROUP_RESOLUTION, RadioGroup(0, RESOLUTION)), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(full), Frame(TXT_GROUP_SCALE, RadioGroup(1, SCALE)), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), Frame(TXT_GROUP_FULLSCREEN, full), FALSE, FALSE, 0);

  static const char* const TITLEBAR[] = {TXT_1046, TXT_1047};
  static const char* const START[] = {TXT_1048, TXT_1049};
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), Frame(TXT_GROUP_TITLEBAR, RadioGroup(3, TITLEBAR)), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), Frame(TXT_GROUP_START, RadioGroup(4, START)), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);

  GtkWidget* cpu = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(cpu), CheckBox(TOOL_ID_CHECK_SSE, TXT_1032), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(cpu), CheckBox(TOOL_ID_CHECK_SSE2, TXT_1033), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(cpu), CheckBox(TOOL_ID_CHECK_MULTICORE, TXT_1034), FALSE, FALSE, 0);
  GtkWidget* movie = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(movie), CheckBox(TOOL_ID_CHECK_DSHOW, TXT_1035), FALSE, FALSE, 0);
  row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), Frame(TXT_GROUP_CPU, cpu), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), Frame(TXT_GROUP_MOVIE, movie), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);

  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  gtk_container_add(GTK_CONTAINER(buttons), Button(TOOL_ID_OK, TXT_BUTTON_OK));
  gtk_container_add(GTK_CONTAINER(buttons), Button(TOOL_ID_CANCEL, TXT_BUTTON_CANCEL));
  gtk_container_add(GTK_CONTAINER(buttons), Button(TOOL_ID_RESET, TXT_BUTTON_RESET));
  gtk_box_pack_start(GTK_BOX(page), buttons, FALSE, FALSE, 4);
}

// For tests that press the controls with a pointer: the screen rectangle of
// every control, written once the window is on screen (to a temporary name,
// then renamed, so a reader sees the whole list or none).
static void WriteLayout(const char* path) {
  GdkWindow* top = gtk_widget_get_window(s_window);
  if (!top) return;
  int ox = 0, oy = 0;
  gdk_window_get_origin(top, &ox, &oy);
  std::string temp = std::string(path) + ".part";
  FILE* f = fopen(temp.c_str(), "w");
  if (!f) return;
  // Writes one line per visible control: id, left, top, width, height. The control's place in the
  // window is added to the window's origin on the screen: (8, 30) in a window at (100, 50) gives
  // 108 80.
  auto put = [&](int id, GtkWidget* w) {
    if (!w || !gtk_widget_get_visible(w)) return;
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(w, s_window, 0, 0, &x, &y)) return;
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    fprintf(f, "%d %d %d %d %d\n", id, ox + x, oy + y, a.width, a.height);
  };
  for (int id = 1; id <= 3; id++) put(id, s_buttons[id]);
  for (int id = FIRST_ID; id <= LAST_ID; id++) put(id, Control(id));
  fclose(f);
  rename(temp.c_str(), path);
}

static gboolean LayoutWhenShown(gpointer) {
  const char* path = getenv("ZT_CFGTOOL_LAYOUT");
  if (!path || !*path || !gtk_widget_get_mapped(s_window)) return G_SOURCE_CONTINUE;
  WriteLayout(path);
  return G_SOURCE_REMOVE;
}

// Runs the dialog from start to end and gives the code passed to HostEnd. The controls must exist
// before TOOL_MSG_INITDIALOG, since HostCheck and HostIsChecked ignore ids without a widget.
static int HostRun() {
  s_ended = false;
  s_result = 0;
  BuildWindow();
  gtk_widget_show_all(s_window);
  s_settingControls = true;
  Tool_DialogProc(TOOL_MSG_INITDIALOG, 0);
  s_settingControls = false;
  gtk_window_present(GTK_WINDOW(s_window));
  guint term = g_timeout_add(50, PollTermination, nullptr);
  guint layout = 0;
  if (getenv("ZT_CFGTOOL_LAYOUT")) layout = g_timeout_add(100, LayoutWhenShown, nullptr);
  gtk_main();
  g_source_remove(term);
  if (layout) g_source_remove(layout);
  // The main loop has ended, so pending events are handled by hand below; otherwise the window
  // could stay on the screen after the return.
  gtk_widget_destroy(s_window);
  s_window = nullptr;
  while (gtk_events_pending()) gtk_main_iteration();
  return s_result;
}

// The functions are matched to the members of ToolDialogHost by position, so their order must
// follow its declaration.
static const ToolDialogHost s_gtkHost = {HostRun, HostCheck, HostIsChecked, HostFocus, HostEnd};

static int BoxOnDesktop(PlatWindow*, const char* textUtf8, const char* captionUtf8, uint32_t flags) {
  return GtkDlg_MessageBox(textUtf8, captionUtf8, flags);
}

// Members not assigned here stay zero from b{}.
static const PlatBackend s_backend = [] {
  PlatBackend b{};
  b.name = "gtk";
  b.init = GtkDlg_Init;
  b.messageBox = BoxOnDesktop;
  return b;
}();

const PlatBackend* ToolGtk_Backend() { return &s_backend; }
const ToolDialogHost* ToolGtk_DialogHost() { return &s_gtkHost; }
