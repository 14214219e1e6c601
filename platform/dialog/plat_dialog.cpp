// The front of message boxes and the error dialog: every call is recorded,
// its text is echoed to standard error in UTF-8 (so a player without a desktop
// still reads it), then it is answered from the test script or shown by the
// backend. One dialog at a time: a second caller waits for the first.
#include "platform/dialog/plat_dialog.h"

#include <cstdio>
#include <mutex>

#include "platform/plat_backend.h"
#include "platform/text/plat_text.h"
#include "platform/thread/plat_thread.h"

static std::mutex s_lock;                 // the record and the script
static std::recursive_mutex s_showLock;   // one dialog at a time; Edit may open another
static std::vector<PlatDialogRecord> s_log;
static std::vector<int> s_answers;
static size_t s_nextAnswer = 0;
static int s_editPresses = -1;   // not scripted
static bool s_echo = true;

static std::string Utf8(const char* sjis) { return Plat_SjisToUtf8(sjis ? sjis : ""); }
static std::string Bytes(const char* s) { return s ? s : ""; }

// The box's default button, which Enter would press.
static int DefaultAnswer(uint32_t flags) {
  static const int ANSWERS[4][3] = {{PLAT_IDOK, PLAT_IDOK, PLAT_IDOK},
                                    {PLAT_IDOK, PLAT_IDCANCEL, PLAT_IDCANCEL},
                                    {PLAT_IDYES, PLAT_IDNO, PLAT_IDCANCEL},
                                    {PLAT_IDYES, PLAT_IDNO, PLAT_IDNO}};
  uint32_t buttons = flags & 0xf;
  int row = buttons == PLAT_MB_OKCANCEL ? 1 : buttons == PLAT_MB_YESNOCANCEL ? 2 : buttons == PLAT_MB_YESNO ? 3 : 0;
  int col = (flags & PLAT_MB_DEFBUTTON3) ? 2 : (flags & PLAT_MB_DEFBUTTON2) ? 1 : 0;
  return ANSWERS[row][col];
}

// The desktop's dialogs (GTK) may only be used on the main thread: a report
// from a worker (decode, file read, sound, frame thread) is handed to the main
// thread and waited for. The main thread runs such calls in its message pump
// and in every wait of the platform layer, so this holds even while it waits
// for the reporting thread. Recording alone (the headless backend) needs no
// hand-over.
static bool HandToMainThread(bool backendShows) { return backendShows && !Plat_IsMainThread(); }

int Plat_MessageBox(PlatWindow* owner, const char* textSjis, const char* captionSjis, uint32_t flags) {
  if (HandToMainThread(Plat_CurrentBackend()->messageBox != nullptr)) {
    struct Call {
      PlatWindow* owner;
      const char *text, *caption;
      uint32_t flags;
      int answer;
    } call{owner, textSjis, captionSjis, flags, 0};
    Plat_RunOnMainThread(
        [](void* p) {
          Call* c = static_cast<Call*>(p);
          c->answer = Plat_MessageBox(c->owner, c->text, c->caption, c->flags);
        },
        &call);
    return call.answer;
  }
  std::lock_guard<std::recursive_mutex> show(s_showLock);
  std::string caption = Utf8(captionSjis), text = Utf8(textSjis);
  bool scripted;
  int answer = DefaultAnswer(flags);
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_log.push_back({0, Bytes(captionSjis), Bytes(textSjis), flags, PLAT_EDIT_ABSENT, "", ""});
    if (s_echo) fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    scripted = s_nextAnswer < s_answers.size();
    if (scripted) answer = s_answers[s_nextAnswer++];
  }
  if (scripted) return answer;
  const PlatBackend* b = Plat_CurrentBackend();
  if (b->messageBox) {
    int shown = b->messageBox(owner, text.c_str(), caption.c_str(), flags);
    if (shown > 0) answer = shown;
  }
  return answer;
}

void Plat_ShowErrorDialog(const PlatErrorDialog* d) {
  if (!d) return;
  if (HandToMainThread(Plat_CurrentBackend()->errorDialog != nullptr)) {
    Plat_RunOnMainThread([](void* p) { Plat_ShowErrorDialog(static_cast<const PlatErrorDialog*>(p)); },
                         const_cast<PlatErrorDialog*>(d));
    return;
  }
  std::lock_guard<std::recursive_mutex> show(s_showLock);
  std::string title = Utf8(d->titleSjis), text = Utf8(d->textSjis);
  int presses;
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_log.push_back({1, Bytes(d->titleSjis), Bytes(d->textSjis), 0, d->editState, Bytes(d->editLabelSjis),
                     Bytes(d->exitLabelSjis)});
    if (s_echo) fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    presses = s_editPresses;
  }
  const PlatBackend* b = Plat_CurrentBackend();
  if (presses < 0 && b->errorDialog) {
    std::string edit = Utf8(d->editLabelSjis), exit = Utf8(d->exitLabelSjis);
    PlatErrorDialog u = *d;
    u.titleSjis = title.c_str();
    u.textSjis = text.c_str();
    u.editLabelSjis = edit.c_str();
    u.exitLabelSjis = exit.c_str();
    b->errorDialog(&u);
    return;
  }
  if (d->editState != PLAT_EDIT_ENABLED || !d->onEdit) return;
  for (int i = 0; i < presses; i++) d->onEdit(d->ctx);
}

std::string Plat_MnemonicToGtk(const char* label) {
  std::string out;
  for (const char* p = label ? label : ""; *p; p++) {
    if (*p == '&') {
      if (p[1] == '&') {
        out += '&';
        p++;
      } else if (p[1]) {
        out += '_';
      }
    } else if (*p == '_') {
      out += "__";
    } else {
      out += *p;
    }
  }
  return out;
}

const std::vector<PlatDialogRecord>& Plat_DialogLog() { return s_log; }
void Plat_DialogLogClear() {
  std::lock_guard<std::mutex> g(s_lock);
  s_log.clear();
}
void Plat_DialogScriptAnswers(const std::vector<int>& answers) {
  std::lock_guard<std::mutex> g(s_lock);
  s_answers = answers;
  s_nextAnswer = 0;
}
void Plat_DialogScriptEditPresses(int editPresses) {
  std::lock_guard<std::mutex> g(s_lock);
  s_editPresses = editPresses;
}
void Plat_DialogEchoToStderr(bool on) {
  std::lock_guard<std::mutex> g(s_lock);
  s_echo = on;
}
