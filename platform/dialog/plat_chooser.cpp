// The chooser front: scripted answers and recording, the hand-over to the
// main thread, and the conversion between the engine's paths and real ones.
#include "platform/dialog/plat_chooser.h"

#include <mutex>

#include "platform/file/plat_file.h"
#include "platform/text/plat_text.h"
#include "platform/thread/plat_thread.h"

// Answers the save, folder and input dialogs from a queued script or, once that runs out, through
// a table of backend functions. Each public dialog call first goes through Scripted, which logs it
// and hands back either an answer or the current table. Without an answer, the arguments are
// converted to UTF-8 and real paths, packed into a ChooserCall, run on the main thread by Show,
// and the result is converted back. One mutex guards the table pointer, script and log, and is
// released before a dialog opens.
static std::mutex s_lock;
static const PlatChooserOps* s_ops = nullptr;
static std::vector<PlatChooserAnswer> s_answers;
static size_t s_next = 0;
static std::vector<PlatChooserCall> s_calls;

void Plat_SetChooserOps(const PlatChooserOps* ops) {
  std::lock_guard<std::mutex> g(s_lock);
  // Only the pointer is kept, so the table must outlive the dialogs that use it.
  s_ops = ops;
}
void Plat_ChooserScript(const std::vector<PlatChooserAnswer>& answers) {
  std::lock_guard<std::mutex> g(s_lock);
  s_answers = answers;
  s_next = 0;
  s_calls.clear();
}
std::vector<PlatChooserCall> Plat_ChooserCalls() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_calls;
}

// Records the call; true with the scripted answer when one remains.
static bool Scripted(const PlatChooserCall& call, PlatChooserAnswer* answer, const PlatChooserOps** ops) {
  std::lock_guard<std::mutex> g(s_lock);
  // Logged before the script is consulted, so calls that reach the backend or find none are
  // recorded too.
  s_calls.push_back(call);
  *ops = s_ops;
  if (s_next >= s_answers.size()) return false;
  *answer = s_answers[s_next++];
  return true;
}

// A real path (UTF-8, '/') in the engine's form.
static std::string EnginePath(const std::string& real) {
  std::string s = Plat_Utf8ToSjis(real);
  for (size_t i = 0; i < s.size(); i++) {
    // Steps over the trail byte so a double-byte character is never examined by halves; a lead
    // byte ending the string has no partner to skip.
    if (Plat_IsSjisLead(uint8_t(s[i])) && i + 1 < s.size()) i++;
    else if (s[i] == '/') s[i] = '\\';
  }
  return s;
}

// Lives on the caller's stack while the main thread fills in out and result, which works because
// Show does not return before RunOps has finished.
struct ChooserCall {
  const PlatChooserOps* ops;
  int kind;
  std::string initial, title, filterName, pattern;
  int maxChars;
  std::string out;
  int result;
};

static void RunOps(void* p) {
  auto* c = static_cast<ChooserCall*>(p);
  switch (c->kind) {
    case 0:
      c->result = c->ops->saveFile ? c->ops->saveFile(c->initial.c_str(), c->filterName.c_str(), c->pattern.c_str(),
                                                      c->title.c_str(), &c->out)
                                   : 0;
      break;
    case 1: c->result = c->ops->browseFolder ? c->ops->browseFolder(c->initial.c_str(), c->title.c_str(), &c->out) : 0; break;
    // A missing input entry gives -1, not shown, whereas a missing chooser entry gives 0, the same
    // as cancelled.
    default: c->result = c->ops->input ? c->ops->input(c->title.c_str(), c->initial.c_str(), c->maxChars, &c->out) : -1; break;
  }
}

static int Show(ChooserCall& c) {
  if (Plat_IsMainThread()) RunOps(&c);
  else Plat_RunOnMainThread(RunOps, &c);
  return c.result;
}

static const char INPUT_TITLE[] = "\x95\xd2\x8f\x57";   // "編集"

bool Plat_SaveFileDialog(PlatWindow*, const char* initialSjis, const char* filterNameSjis, const char* patternSjis,
                         const char* titleSjis, std::string* chosenSjis) {
  PlatChooserAnswer a;
  const PlatChooserOps* ops;
  if (Scripted({0, initialSjis ? initialSjis : "", titleSjis ? titleSjis : "", filterNameSjis ? filterNameSjis : ""}, &a, &ops)) {
    // The caller's string is written only on a result of 1; a cancel leaves its old contents.
    if (a.result == 1) *chosenSjis = a.text;
    return a.result == 1;
  }
  if (!ops) return false;
  // An empty start path stays empty instead of being resolved.
  std::string initial = initialSjis && initialSjis[0] ? Plat_RealPath(initialSjis) : std::string();
  ChooserCall c{ops, 0, initial, Plat_SjisToUtf8(titleSjis ? titleSjis : ""), Plat_SjisToUtf8(filterNameSjis ? filterNameSjis : ""),
                Plat_SjisToUtf8(patternSjis ? patternSjis : ""), 0, "", 0};
  if (Show(c) != 1) return false;
  *chosenSjis = EnginePath(c.out);
  return true;
}

bool Plat_BrowseFolder(PlatWindow*, const char* initialSjis, const char* titleSjis, std::string* chosenSjis) {
  PlatChooserAnswer a;
  const PlatChooserOps* ops;
  if (Scripted({1, initialSjis ? initialSjis : "", titleSjis ? titleSjis : "", ""}, &a, &ops)) {
    if (a.result == 1) *chosenSjis = a.text;
    return a.result == 1;
  }
  if (!ops) return false;
  std::string initial = initialSjis && initialSjis[0] ? Plat_RealPath(initialSjis) : std::string();
  ChooserCall c{ops, 1, initial, Plat_SjisToUtf8(titleSjis ? titleSjis : ""), "", "", 0, "", 0};
  if (Show(c) != 1) return false;
  *chosenSjis = EnginePath(c.out);
  return true;
}

int Plat_InputDialog(PlatWindow*, const char* initialSjis, int maxChars, std::string* textSjis) {
  PlatChooserAnswer a;
  const PlatChooserOps* ops;
  if (Scripted({2, initialSjis ? initialSjis : "", INPUT_TITLE, ""}, &a, &ops)) {
    if (a.result == 1) *textSjis = a.text;
    // Passed on unchanged, so a scripted -1 stays distinct from a cancel.
    return a.result;
  }
  if (!ops) return -1;
  ChooserCall c{ops, 2, Plat_SjisToUtf8(initialSjis ? initialSjis : ""), Plat_SjisToUtf8(INPUT_TITLE), "", "", maxChars, "", -1};
  int r = Show(c);
  // Typed text is no path, so its slashes stay as they are.
  if (r == 1) *textSjis = Plat_Utf8ToSjis(c.out);
  return r;
}
