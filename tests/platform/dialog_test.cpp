#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"
#include "platform/window/plat_window.h"

#ifdef ZT_HAVE_SDL
#include <SDL.h>
#include <gtk/gtk.h>
#endif

namespace {

// "メモリ不足です。" and the two buttons of the error dialog, in Shift-JIS.
const char* const NO_MEMORY = "\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x82\xc5\x82\xb7\x81\x42";
const char* const EDIT_LABEL = "\x95\xd2\x8f\x57(&E)";   // 編集(&E)
const char* const EXIT_LABEL = "\x8f\x49\x97\xb9(&X)";   // 終了(&X)
const char* const CAPTION = "\x83\x47\x83\x89\x81\x5b";   // エラー

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Plat_UseBackend(Plat_HeadlessBackend()));
    Plat_DialogLogClear();
    Plat_DialogScriptAnswers({});
    Plat_DialogScriptEditPresses(-1);
    Plat_DialogEchoToStderr(false);
  }
  void TearDown() override {
    Plat_DialogScriptAnswers({});
    Plat_DialogScriptEditPresses(-1);
    Plat_DialogEchoToStderr(true);
    Plat_ShutdownBackend();
  }
};

TEST_F(DialogTest, MessageBoxesAreRecordedAndAnsweredFromTheScript) {
  struct Case {
    uint32_t flags;
    int expected;
  };
  // Two scripted answers, then each box's own first button.
  Plat_DialogScriptAnswers({PLAT_IDNO, PLAT_IDCANCEL});
  const Case cases[] = {
      {PLAT_MB_YESNO | PLAT_MB_ICONINFORMATION, PLAT_IDNO},
      {PLAT_MB_OKCANCEL, PLAT_IDCANCEL},
      {PLAT_MB_YESNO, PLAT_IDYES},
      {PLAT_MB_YESNOCANCEL, PLAT_IDYES},
      {PLAT_MB_OK | PLAT_MB_SYSTEMMODAL, PLAT_IDOK},
      {PLAT_MB_OKCANCEL, PLAT_IDOK},
  };
  for (const Case& c : cases) EXPECT_EQ(Plat_MessageBox(nullptr, NO_MEMORY, CAPTION, c.flags), c.expected) << c.flags;
  const auto& log = Plat_DialogLog();
  ASSERT_EQ(log.size(), std::size(cases));
  for (size_t i = 0; i < log.size(); i++) {
    EXPECT_EQ(log[i].kind, 0);
    EXPECT_EQ(log[i].flags, cases[i].flags);
    EXPECT_EQ(log[i].text, NO_MEMORY);   // the bytes as passed, not converted
    EXPECT_EQ(log[i].caption, CAPTION);
  }
  // Null texts are recorded as empty.
  Plat_MessageBox(nullptr, nullptr, nullptr, PLAT_MB_OK);
  EXPECT_EQ(Plat_DialogLog().back().text, "");
}

int g_edits = 0;
void CountEdit(void* ctx) {
  g_edits++;
  if (ctx) *static_cast<int*>(ctx) += 1;
}

TEST_F(DialogTest, ErrorDialogPressesEditOnlyWhenEnabled) {
  struct Case {
    PlatEditState state;
    int presses;
    int expectedEdits;
  };
  const Case cases[] = {
      {PLAT_EDIT_ENABLED, 3, 3},
      {PLAT_EDIT_ENABLED, 0, 0},
      {PLAT_EDIT_DISABLED, 3, 0},
      {PLAT_EDIT_ABSENT, 3, 0},
      {PLAT_EDIT_ENABLED, -1, 0},   // not scripted: headless presses Exit
  };
  for (const Case& c : cases) {
    Plat_DialogLogClear();
    Plat_DialogScriptEditPresses(c.presses);
    int count = 0;
    PlatErrorDialog d{nullptr, "ZANTRA Debug Info.", NO_MEMORY, EDIT_LABEL, EXIT_LABEL, c.state, CountEdit, &count};
    Plat_ShowErrorDialog(&d);
    EXPECT_EQ(count, c.expectedEdits) << c.state << " " << c.presses;
    ASSERT_EQ(Plat_DialogLog().size(), 1u);
    const PlatDialogRecord& r = Plat_DialogLog()[0];
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.caption, "ZANTRA Debug Info.");
    EXPECT_EQ(r.text, NO_MEMORY);
    EXPECT_EQ(r.editState, c.state);
    EXPECT_EQ(r.editLabel, EDIT_LABEL);
    EXPECT_EQ(r.exitLabel, EXIT_LABEL);
  }
}

TEST_F(DialogTest, EditMayOpenAnotherDialog) {
  // The edit action reporting through a message box must not dead-lock on
  // the one-dialog-at-a-time lock.
  Plat_DialogScriptEditPresses(1);
  PlatErrorDialog d{nullptr, "t", "x", EDIT_LABEL, EXIT_LABEL, PLAT_EDIT_ENABLED,
                    [](void*) { Plat_MessageBox(nullptr, "no editor", "", PLAT_MB_OK); }, nullptr};
  Plat_ShowErrorDialog(&d);
  ASSERT_EQ(Plat_DialogLog().size(), 2u);
  EXPECT_EQ(Plat_DialogLog()[1].text, "no editor");
}

TEST_F(DialogTest, TextIsEchoedToStandardErrorInUtf8) {
  Plat_DialogEchoToStderr(true);
  testing::internal::CaptureStderr();
  Plat_MessageBox(nullptr, NO_MEMORY, CAPTION, PLAT_MB_OK);
  PlatErrorDialog d{nullptr, "Info", "[\x93\xe0\x95\x94]", EDIT_LABEL, EXIT_LABEL, PLAT_EDIT_ABSENT, nullptr, nullptr};
  Plat_ShowErrorDialog(&d);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("エラー: メモリ不足です。\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Info\n[内部]\n"), std::string::npos) << err;
}

TEST_F(DialogTest, DialogsFromSeveralThreadsAreAllRecorded) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([] {
      for (int i = 0; i < 50; i++) Plat_MessageBox(nullptr, "x", "", PLAT_MB_OK);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Plat_DialogLog().size(), 200u);
}

TEST(DialogMnemonic, WindowsMnemonicsBecomeGtkOnes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"編集(&E)", "編集(_E)"}, {"終了(&X)", "終了(_X)"}, {"a&&b", "a&b"},
      {"snake_case", "snake__case"}, {"end&", "end"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Plat_MnemonicToGtk(c.in), c.out) << c.in;
  EXPECT_EQ(Plat_MnemonicToGtk(nullptr), "");
}

#ifdef ZT_HAVE_SDL

// GTK dialogs under a real display (run under Xvfb; skipped without one). A
// timer inside the dialog's own loop inspects it and presses its buttons.
class GtkDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no display";
    if (!Plat_UseBackend(Plat_SdlBackend())) GTEST_SKIP() << "SDL video does not start";
  }
};

GtkDialog* OpenDialog() {
  GtkDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_DIALOG(l->data);
  g_list_free(all);
  return found;
}

GtkTextView* FindTextView(GtkWidget* w) {
  if (GTK_IS_TEXT_VIEW(w)) return GTK_TEXT_VIEW(w);
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkTextView* found = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = kids; l && !found; l = l->next) found = FindTextView(GTK_WIDGET(l->data));
  g_list_free(kids);
  return found;
}

// Saves the whole screen (ZT_SCREENSHOT names the file) for a look by eye.
void SaveScreenshot() {
  const char* path = getenv("ZT_SCREENSHOT");
  if (!path || !*path) return;
  while (gtk_events_pending()) gtk_main_iteration();
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (shot) {
    gdk_pixbuf_save(shot, path, "png", nullptr, nullptr);
    g_object_unref(shot);
  }
}

struct ErrorDialogSeen {
  bool found = false;
  std::string text, editLabel, exitLabel;
  bool editPresent = false, editSensitive = false, textEditable = true;
  int ticks = 0;
  int editPresses = 1;   // how many times to press Edit before Exit
};

gboolean InspectErrorDialog(gpointer p) {
  auto* seen = static_cast<ErrorDialogSeen*>(p);
  GtkDialog* dlg = OpenDialog();
  if (!dlg) return ++seen->ticks < 400 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  if (!seen->found) {
    seen->found = true;
    GtkTextView* view = FindTextView(GTK_WIDGET(dlg));
    if (view) {
      GtkTextBuffer* buf = gtk_text_view_get_buffer(view);
      GtkTextIter a, b;
      gtk_text_buffer_get_bounds(buf, &a, &b);
      gchar* t = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
      seen->text = t;
      g_free(t);
      seen->textEditable = gtk_text_view_get_editable(view);
    }
    GtkWidget* edit = gtk_dialog_get_widget_for_response(dlg, 1033);
    GtkWidget* exitButton = gtk_dialog_get_widget_for_response(dlg, 1034);
    seen->editPresent = edit != nullptr;
    if (edit) {
      seen->editLabel = gtk_button_get_label(GTK_BUTTON(edit));
      seen->editSensitive = gtk_widget_get_sensitive(edit);
    }
    if (exitButton) seen->exitLabel = gtk_button_get_label(GTK_BUTTON(exitButton));
    SaveScreenshot();
  }
  if (seen->editPresses > 0) {
    seen->editPresses--;
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dlg, 1033)));
    return G_SOURCE_CONTINUE;   // the dialog stays open after Edit
  }
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(dlg, 1034)));
  return G_SOURCE_REMOVE;
}

TEST_F(GtkDialogTest, ErrorDialogShowsJapaneseTextAndItsButtons) {
  // A window behind the dialog, as in the game.
  PlatWindowDesc wd{"ztGtk", "\x83\x51\x81\x5b\x83\x80", 0, 0, 320, 240, nullptr, nullptr, nullptr};
  PlatWindow* w = Plat_WindowCreate(&wd);
  ASSERT_NE(w, nullptr);
  Plat_WindowShow(w, PLAT_SW_SHOW);
  std::vector<uint8_t> frame(320 * 240 * 4);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      uint8_t* p = &frame[(y * 320 + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / 319);   // blue rises to the right
      p[1] = static_cast<uint8_t>(y * 255 / 239);   // green downwards
      p[2] = 0x40;
      p[3] = 0xff;
    }
  ASSERT_TRUE(Plat_WindowPresent(w, frame.data(), 320, 240, 320 * 4));
  PlatMsg m;
  for (int i = 0; i < 20; i++) {
    while (Plat_PeekMessage(&m, true)) Plat_DispatchMessage(&m);
    SDL_Delay(10);
  }

  struct Case {
    PlatEditState state;
    int presses;
    bool present, sensitive;
  };
  const Case cases[] = {
      {PLAT_EDIT_ENABLED, 2, true, true},
      {PLAT_EDIT_DISABLED, 0, true, false},
      {PLAT_EDIT_ABSENT, 0, false, false},
  };
  for (const Case& c : cases) {
    ErrorDialogSeen seen;
    seen.editPresses = c.presses;
    // gtk is initialised by the first dialog; the timer is attached to the
    // default context that the dialog's loop runs.
    g_timeout_add(50, InspectErrorDialog, &seen);
    int edits = 0;
    std::string text = std::string("[\x91\xce\x8f\xdb\x83\x74\x83\x40\x83\x43\x83\x8b]\nstart.zts\n\n") + NO_MEMORY;
    PlatErrorDialog d{w, "ZANTRA Debug Info.", text.c_str(), EDIT_LABEL, EXIT_LABEL, c.state, CountEdit, &edits};
    Plat_ShowErrorDialog(&d);
    ASSERT_TRUE(seen.found) << c.state;
    EXPECT_EQ(seen.text, "[対象ファイル]\nstart.zts\n\nメモリ不足です。");
    EXPECT_FALSE(seen.textEditable);
    EXPECT_EQ(seen.editPresent, c.present);
    if (c.present) {
      EXPECT_EQ(seen.editLabel, "編集(_E)");
    }
    EXPECT_EQ(seen.editSensitive, c.sensitive);
    EXPECT_EQ(seen.exitLabel, "終了(_X)");
    EXPECT_EQ(edits, c.presses);
    unsetenv("ZT_SCREENSHOT");   // one picture is enough
  }
  Plat_WindowDestroy(w);
}

gboolean AnswerMessageBox(gpointer p) {
  GtkDialog* dlg = OpenDialog();
  if (!dlg) return G_SOURCE_CONTINUE;
  gtk_dialog_response(dlg, *static_cast<int*>(p));
  return G_SOURCE_REMOVE;
}

TEST_F(GtkDialogTest, MessageBoxReturnsThePressedButton) {
  struct Case {
    uint32_t flags;
    int press;
  };
  const Case cases[] = {{PLAT_MB_YESNO | PLAT_MB_ICONINFORMATION, PLAT_IDNO},
                        {PLAT_MB_YESNO, PLAT_IDYES},
                        {PLAT_MB_OKCANCEL | PLAT_MB_ICONWARNING, PLAT_IDCANCEL},
                        {PLAT_MB_OK | PLAT_MB_SYSTEMMODAL, PLAT_IDOK}};
  for (const Case& c : cases) {
    int press = c.press;
    g_timeout_add(50, AnswerMessageBox, &press);
    EXPECT_EQ(Plat_MessageBox(nullptr, NO_MEMORY, CAPTION, c.flags), c.press) << c.flags;
  }
  // A scripted answer still wins over the real box.
  Plat_DialogScriptAnswers({PLAT_IDNO});
  EXPECT_EQ(Plat_MessageBox(nullptr, "x", "", PLAT_MB_YESNO), PLAT_IDNO);
}

// The icon a box shows: the image set on the message dialog, its icon name.
struct IconSeen {
  bool found = false;
  std::string icon;   // "" when the box has no image
};
gboolean NoteIconAndAnswer(gpointer p) {
  auto* seen = static_cast<IconSeen*>(p);
  GtkDialog* dlg = OpenDialog();
  if (!dlg) return G_SOURCE_CONTINUE;
  seen->found = true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GtkWidget* image = GTK_IS_MESSAGE_DIALOG(dlg) ? gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(dlg)) : nullptr;
#pragma GCC diagnostic pop
  const gchar* name = nullptr;
  if (image && GTK_IS_IMAGE(image) && gtk_widget_get_visible(image)) gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
  seen->icon = name ? name : "";
  gtk_dialog_response(dlg, PLAT_IDOK);
  return G_SOURCE_REMOVE;
}

TEST_F(GtkDialogTest, MessageBoxShowsTheIconAsked) {
  struct Case {
    uint32_t icon;
    const char* want;   // the name the icon starts with, "" for none
  } cases[] = {{0, ""},
               {PLAT_MB_ICONINFORMATION, "dialog-information"},
               {PLAT_MB_ICONQUESTION, "dialog-question"},
               {PLAT_MB_ICONWARNING, "dialog-warning"},
               {PLAT_MB_ICONERROR, "dialog-error"}};
  for (const Case& c : cases) {
    IconSeen seen;
    g_timeout_add(50, NoteIconAndAnswer, &seen);
    Plat_MessageBox(nullptr, NO_MEMORY, CAPTION, PLAT_MB_OK | c.icon);
    ASSERT_TRUE(seen.found) << c.icon;
    if (!*c.want) EXPECT_EQ(seen.icon, "") << c.icon;
    else EXPECT_EQ(seen.icon.rfind(c.want, 0), 0u) << c.icon << ": " << seen.icon;
  }
}

// ---- Messages while a box is open ------------------------------------------

std::atomic<int> g_userSeen{0};
intptr_t CountUser(PlatWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == PLAT_WM_USER) g_userSeen++;
  return Plat_DefWindowProc(w, msg, wp, lp);
}

struct FlowCheck {
  PlatWindow* window;
  int ticks = 0;
  int seenWhileOpen = -1;   // the count the box's loop let through
  bool postQuit = false;
  bool open = false;
  bool answeredByTest = false;   // the box had to be answered here
  bool removed = false;
};
gboolean PostThenAnswer(gpointer p) {
  auto* f = static_cast<FlowCheck*>(p);
  GtkDialog* dlg = OpenDialog();
  if (!dlg) return G_SOURCE_CONTINUE;
  f->open = true;
  if (f->ticks++ == 0) {
    Plat_PostMessage(f->window, PLAT_WM_USER, 0, 0);
    if (f->postQuit) Plat_PostQuitMessage(7);   // the box must end by itself
    return G_SOURCE_CONTINUE;
  }
  // Answered once the message went through (or, for the quit, when the box
  // has not ended by itself), after about ten seconds at the most.
  if (f->ticks < 200 && (f->postQuit || g_userSeen == 0)) return G_SOURCE_CONTINUE;
  f->seenWhileOpen = g_userSeen;
  f->answeredByTest = true;
  f->removed = true;
  gtk_dialog_response(dlg, PLAT_IDOK);
  return G_SOURCE_REMOVE;
}

// The game window's messages are dispatched while a box waits for the player
// (paints, the window manager's pings and closes go through the same queue);
// a quit posted meanwhile ends the box and stays queued for the main loop.
TEST_F(GtkDialogTest, WindowMessagesFlowWhileABoxIsOpen) {
  PlatWindowDesc wd{};
  wd.className = "ztFlow";
  wd.title = "flow";
  wd.width = 64;
  wd.height = 48;
  wd.proc = CountUser;
  PlatWindow* w = Plat_WindowCreate(&wd);
  ASSERT_NE(w, nullptr);
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit posted" : "a message posted");
    g_userSeen = 0;
    FlowCheck f{w};
    f.postQuit = quit;
    guint source = g_timeout_add(50, PostThenAnswer, &f);
    Plat_MessageBox(w, NO_MEMORY, CAPTION, PLAT_MB_OK);
    if (!f.removed) g_source_remove(source);
    ASSERT_TRUE(f.open);
    if (!quit) {
      EXPECT_EQ(f.seenWhileOpen, 1);
      continue;
    }
    EXPECT_FALSE(f.answeredByTest) << "the quit did not end the box";
    EXPECT_EQ(g_userSeen.load(), 1);
    PlatMsg m{};
    ASSERT_TRUE(Plat_PeekMessage(&m, true));
    EXPECT_EQ(m.message, uint32_t(PLAT_WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
  }
  Plat_WindowDestroy(w);
}

// ---- Reports from other threads --------------------------------------------

// What the timer inside the dialog's loop saw, and the button it pressed.
struct ThreadedAnswer {
  int press;
  std::thread::id ranOn;
  bool found = false;
};

gboolean AnswerAndNoteThread(gpointer p) {
  auto* a = static_cast<ThreadedAnswer*>(p);
  GtkDialog* dlg = OpenDialog();
  if (!dlg) return G_SOURCE_CONTINUE;
  a->found = true;
  a->ranOn = std::this_thread::get_id();
  gtk_dialog_response(dlg, a->press);
  return G_SOURCE_REMOVE;
}

enum MainWait { PUMPS, WAITS_FOR_EVENT, JOINS_THE_REPORTER, WANTS_ITS_LOCK, SLEEPS };

struct Reporter {
  bool errorDialog;
  PlatMutex* lock;        // held by the reporter while it reports (or null)
  PlatEvent* holding;     // set once it holds the lock
  PlatEvent* done;        // set after the answer
  std::atomic<bool> finished{false};
  int answer = 0;
};

void Report(void* p) {
  auto* r = static_cast<Reporter*>(p);
  if (r->lock) {
    Plat_MutexLock(r->lock);
    Plat_EventSet(r->holding);
  }
  if (r->errorDialog) {
    PlatErrorDialog d{nullptr, "ZANTRA Debug Info.", NO_MEMORY, EDIT_LABEL, EXIT_LABEL, PLAT_EDIT_ABSENT, nullptr,
                      nullptr};
    Plat_ShowErrorDialog(&d);
    r->answer = 1034;
  } else {
    r->answer = Plat_MessageBox(nullptr, NO_MEMORY, CAPTION, PLAT_MB_YESNO | PLAT_MB_ICONINFORMATION);
  }
  // The reporter goes on after the answer.
  if (r->lock) Plat_MutexUnlock(r->lock);
  r->finished = true;
  Plat_EventSet(r->done);
}

// GTK is used on the main thread only: a box reported by another thread (a
// decoder, the file reader, the sound or frame thread) is shown there and
// waited for, whatever the main thread is doing meanwhile, also when it waits
// for the reporter itself.
TEST_F(GtkDialogTest, ReportsFromOtherThreadsAreShownByTheMainThread) {
  struct Case {
    const char* label;
    MainWait wait;
    bool errorDialog;
  };
  const Case cases[] = {
      {"pumps messages", PUMPS, false},
      {"waits for an event", WAITS_FOR_EVENT, false},
      {"joins the reporter", JOINS_THE_REPORTER, false},
      {"wants the reporter's lock", WANTS_ITS_LOCK, false},
      {"sleeps", SLEEPS, false},
      {"error dialog, joins the reporter", JOINS_THE_REPORTER, true},
  };
  const std::thread::id mainId = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ThreadedAnswer seen{c.errorDialog ? 1034 : int(PLAT_IDNO), {}, false};
    g_timeout_add(50, AnswerAndNoteThread, &seen);
    Reporter r;
    r.errorDialog = c.errorDialog;
    r.lock = c.wait == WANTS_ITS_LOCK ? Plat_MutexCreate() : nullptr;
    r.holding = Plat_EventCreate(true, false);
    r.done = Plat_EventCreate(true, false);
    PlatThread* t = Plat_ThreadStart(Report, &r);
    ASSERT_NE(t, nullptr);
    switch (c.wait) {
      case PUMPS:
        while (!r.finished) {
          PlatMsg m;
          while (Plat_PeekMessage(&m, true)) Plat_DispatchMessage(&m);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        break;
      case WAITS_FOR_EVENT: EXPECT_TRUE(Plat_EventWait(r.done, PLAT_INFINITE)); break;
      case JOINS_THE_REPORTER:
        Plat_ThreadJoin(t);
        t = nullptr;
        break;
      case WANTS_ITS_LOCK:
        Plat_EventWait(r.holding, PLAT_INFINITE);
        Plat_MutexLock(r.lock);
        Plat_MutexUnlock(r.lock);
        break;
      case SLEEPS:
        while (!r.finished) Plat_SleepMs(5);
        break;
    }
    Plat_ThreadJoin(t);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.ranOn, mainId) << "the dialog ran on another thread";
    EXPECT_EQ(r.answer, c.errorDialog ? 1034 : PLAT_IDNO);
    if (r.lock) Plat_MutexDestroy(r.lock);
    Plat_EventDestroy(r.holding);
    Plat_EventDestroy(r.done);
  }
}

#endif

}  // namespace
