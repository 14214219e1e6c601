/*
 * Stands in for real message boxes: each dialog is logged, optionally echoed to standard error as
 * UTF-8, and answered from values set beforehand. The log, the answers and the position in them
 * are shared state behind one lock.
 */
#include "platform/plat_dialog.h"

#include <cstdio>
#include <mutex>

#include "platform/plat_text.h"

// Minimal front: records, echoes to standard error and answers from the
// script. The backends' real dialogs plug in behind it.
static std::mutex s_lock;
static std::vector<PlatDialogRecord> s_log;
static std::vector<int> s_answers;
static size_t s_nextAnswer = 0;
static int s_editPresses = 0;
static bool s_echo = true;

int Plat_MessageBox(PlatWindow*, const char* textSjis, const char* captionSjis, uint32_t flags) {
  std::lock_guard<std::mutex> g(s_lock);
  s_log.push_back({0, captionSjis ? captionSjis : "", textSjis ? textSjis : "", flags, PLAT_EDIT_ABSENT});
  if (s_echo) {
    std::string cap = Plat_SjisToUtf8(captionSjis ? captionSjis : "");
    std::string txt = Plat_SjisToUtf8(textSjis ? textSjis : "");
    fprintf(stderr, "%s%s%s\n", cap.c_str(), cap.empty() ? "" : ": ", txt.c_str());
  }
  // Answers are used up in order, then every further box gets PLAT_IDOK: with one scripted answer,
  // the second box already returns the default.
  int answer = s_nextAnswer < s_answers.size() ? s_answers[s_nextAnswer++] : PLAT_IDOK;
  return answer;
}

void Plat_ShowErrorDialog(const PlatErrorDialog* d) {
  int presses;
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_log.push_back({1, d->titleSjis ? d->titleSjis : "", d->textSjis ? d->textSjis : "", 0, d->editState});
    if (s_echo) {
      std::string cap = Plat_SjisToUtf8(d->titleSjis ? d->titleSjis : "");
      std::string txt = Plat_SjisToUtf8(d->textSjis ? d->textSjis : "");
      fprintf(stderr, "%s\n%s\n", cap.c_str(), txt.c_str());
    }
    presses = d->editState == PLAT_EDIT_ENABLED ? s_editPresses : 0;
  }
  // The callbacks run after the lock is released, because onEdit may open another dialog, and
  // locking s_lock twice on one thread would deadlock.
  for (int i = 0; i < presses; i++)
    if (d->onEdit) d->onEdit(d->ctx);
}

// Refers to the live log, not a copy: later dialogs and Plat_DialogLogClear change it.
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
void Plat_DialogScriptEditPresses(int editPresses) { s_editPresses = editPresses; }
void Plat_DialogEchoToStderr(bool on) { s_echo = on; }
