// The clipboard front: encoding conversion, the hand-over to the main thread
// and the in-memory clipboard used where no desktop backend offers one.
#include "platform/clipboard/plat_clipboard.h"

#include <mutex>

#include "platform/text/plat_text.h"
#include "platform/thread/plat_thread.h"

static std::mutex s_lock;
static const PlatClipboardOps* s_ops = nullptr;
static bool s_memHasText = false;
static std::string s_memText;   // UTF-8

void Plat_SetClipboardOps(const PlatClipboardOps* ops) {
  std::lock_guard<std::mutex> g(s_lock);
  s_ops = ops;
}

void Plat_ClearMemoryClipboard() {
  std::lock_guard<std::mutex> g(s_lock);
  s_memHasText = false;
  s_memText.clear();
}

static const PlatClipboardOps* Ops() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_ops;
}

static bool SetUtf8(const std::string& utf8) {
  const PlatClipboardOps* ops = Ops();
  if (ops && ops->set) return ops->set(utf8.c_str());
  std::lock_guard<std::mutex> g(s_lock);
  s_memText = utf8;
  s_memHasText = true;
  return true;
}

static bool GetUtf8(std::string* utf8) {
  const PlatClipboardOps* ops = Ops();
  if (ops && ops->get) return ops->get(utf8);
  std::lock_guard<std::mutex> g(s_lock);
  if (!s_memHasText) return false;
  *utf8 = s_memText;
  return true;
}

// The desktop clipboard belongs to the video system, which only the main
// thread may touch.
struct ClipCall {
  std::string text;
  bool ok;
};

bool Plat_SetClipboardText(const char* sjis) {
  ClipCall c{Plat_SjisToUtf8(sjis ? sjis : ""), false};
  if (Ops() && !Plat_IsMainThread()) {
    Plat_RunOnMainThread([](void* p) { auto* k = static_cast<ClipCall*>(p); k->ok = SetUtf8(k->text); }, &c);
    return c.ok;
  }
  return SetUtf8(c.text);
}

bool Plat_GetClipboardText(std::string* sjis) {
  ClipCall c{std::string(), false};
  if (Ops() && !Plat_IsMainThread()) {
    Plat_RunOnMainThread([](void* p) { auto* k = static_cast<ClipCall*>(p); k->ok = GetUtf8(&k->text); }, &c);
  } else {
    c.ok = GetUtf8(&c.text);
  }
  if (!c.ok) return false;
  *sjis = Plat_Utf8ToSjis(c.text);
  return true;
}
