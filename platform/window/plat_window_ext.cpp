// The front of the window requests of plat_window_ext.h: the hand-over to
// the main thread, the encoding of texts, and the recorder that stands in
// where no desktop backend takes the requests.
#include "platform/window/plat_window_ext.h"

#include <map>
#include <mutex>
#include <type_traits>

#include "platform/text/plat_text.h"
#include "platform/thread/plat_thread.h"

// Window and tray requests go either to a table of backend functions or, when no table is
// installed, into in-memory records that the Plat_Headless functions read back. A request checks
// its arguments, fetches the table through Ops, and then runs the backend function on the main
// thread through OnMain or writes a record under s_lock. The one mutex guards the table pointer,
// both maps and the tray switch. It is not recursive, so Ops has to be called before a function
// takes the lock for its record.
static std::mutex s_lock;
static const PlatWindowExtOps* s_ops = nullptr;
static std::map<PlatWindow*, PlatWindowExtRecord> s_windows;
static std::map<uint32_t, PlatTrayRecord> s_trays;
static bool s_trayAvailable = true;

// Keeps the pointer, not a copy, so the table must outlive its use here.
void Plat_SetWindowExtOps(const PlatWindowExtOps* ops) {
  std::lock_guard<std::mutex> g(s_lock);
  s_ops = ops;
}

// The lock is released on return, so no backend call runs under s_lock and a backend function may
// itself call back into these requests.
static const PlatWindowExtOps* Ops() {
  std::lock_guard<std::mutex> g(s_lock);
  return s_ops;
}

// Desktop calls belong to the main thread; the caller waits for the result.
template <typename F>
static void OnMain(F&& f) {
  using Fn = std::remove_reference_t<F>;
  // The lambda without captures converts to a plain function pointer, and `f` travels as its
  // argument. Passing the address of a local, and the callers' by-reference captures, work only
  // because the call waits until `f` has run.
  Plat_RunOnMainThread([](void* p) { (*static_cast<Fn*>(p))(); }, &f);
}

// The recorder's entry of a window (under s_lock); tests start each case
// with Plat_HeadlessWindowExtReset.
static PlatWindowExtRecord* Rec(PlatWindow* w) {
  return &s_windows[w];
}

void Plat_WindowSetOpacity(PlatWindow* w, int alpha) {
  if (!Plat_WindowIsAlive(w)) return;
  // Alpha runs from 0 to 256 inclusive: -5 becomes 0 and 300 becomes 256.
  alpha = alpha < 0 ? 0 : alpha > 256 ? 256 : alpha;
  const PlatWindowExtOps* ops = Ops();
  // A table without this entry falls through to the recorder, unlike the shape and tray requests,
  // which never record once a table is installed.
  if (ops && ops->setOpacity) return OnMain([&] { ops->setOpacity(w, alpha); });
  std::lock_guard<std::mutex> g(s_lock);
  Rec(w)->alpha = alpha;
}

void Plat_WindowSetZOrder(PlatWindow* w, int order, PlatWindow* after) {
  if (!Plat_WindowIsAlive(w) || order < PLAT_Z_TOP || order > PLAT_Z_NOT_TOPMOST) return;
  const PlatWindowExtOps* ops = Ops();
  if (ops && ops->setZOrder) return OnMain([&] { ops->setZOrder(w, order, after); });
  std::lock_guard<std::mutex> g(s_lock);
  Rec(w)->zOrder = order;
}

void Plat_WindowFlash(PlatWindow* w, uint32_t count, uint32_t timeoutMs) {
  if (!Plat_WindowIsAlive(w)) return;
  const PlatWindowExtOps* ops = Ops();
  if (ops && ops->flash) return OnMain([&] { ops->flash(w, count, timeoutMs); });
  std::lock_guard<std::mutex> g(s_lock);
  PlatWindowExtRecord* r = Rec(w);
  r->flashes++;
  r->flashCount = count;
  r->flashTimeout = timeoutMs;
}

void Plat_WindowSetForeground(PlatWindow* w) {
  if (!Plat_WindowIsAlive(w)) return;
  const PlatWindowExtOps* ops = Ops();
  if (ops && ops->setForeground) return OnMain([&] { ops->setForeground(w); });
  std::lock_guard<std::mutex> g(s_lock);
  Rec(w)->foregrounds++;
}

bool Plat_WindowFrameRect(PlatWindow* w, PlatRect* out) {
  if (!Plat_WindowIsAlive(w) || !out) return false;
  const PlatWindowExtOps* ops = Ops();
  bool result = false;
  if (ops && ops->frameRect) {
    OnMain([&] { result = ops->frameRect(w, out); });
    return result;
  }
  // The client with the frame the desktop has put around it.
  PlatRect c{};
  PlatFrameExtents e{};
  // With a client of 640 x 480 at (100, 120) and extents of 4 left, 24 top, 4 right and 4 bottom,
  // the frame is 648 x 508 at (96, 96).
  if (!Plat_WindowClientRect(w, &c) || !Plat_WindowFrameExtents(w, &e)) return false;
  *out = PlatRect{c.x - e.left, c.y - e.top, c.width + e.left + e.right, c.height + e.top + e.bottom};
  return true;
}

bool Plat_WindowSetShape(PlatWindow* w, const PlatRect* rects, int count) {
  if (!Plat_WindowIsAlive(w) || count < 0) return false;
  const PlatWindowExtOps* ops = Ops();
  bool result = false;
  if (ops) {
    // A table without setShape leaves the result false, so the caller learns that the shape was
    // not applied.
    if (ops->setShape) OnMain([&] { result = ops->setShape(w, rects, count); });
    return result;
  }
  std::lock_guard<std::mutex> g(s_lock);
  PlatWindowExtRecord* r = Rec(w);
  // Null `rects` means no shape, whatever the count; a non-null pointer with count 0 is still
  // recorded as shaped, with an empty list.
  r->shaped = rects != nullptr;
  r->shape.assign(rects, rects ? rects + count : rects);
  return true;
}

bool Plat_TrayShow(PlatWindow* owner, uint32_t id, uint32_t message, const uint8_t* bgra, int width, int height,
                   const char* tipSjis) {
  if (!bgra || width <= 0 || height <= 0 || width > 256 || height > 256) return false;
  const PlatWindowExtOps* ops = Ops();
  if (ops) {
    bool result = false;
    // The backend gets UTF-8 while the recorder keeps the Shift-JIS bytes. The string lives in
    // this frame, which outlasts the waiting call.
    std::string tip = Plat_SjisToUtf8(tipSjis ? tipSjis : "");
    if (ops->trayShow) OnMain([&] { result = ops->trayShow(owner, id, message, bgra, width, height, tip.c_str()); });
    return result;
  }
  std::lock_guard<std::mutex> g(s_lock);
  if (!s_trayAvailable) return false;
  // The first use of an id creates its record. Showing an icon that is already shown counts as an
  // update; showing it after Plat_TrayRemove counts as an add again.
  PlatTrayRecord& t = s_trays[id];
  (t.shown ? t.updates : t.adds)++;
  t.shown = true;
  t.owner = owner;
  t.message = message;
  t.iconWidth = width;
  t.iconHeight = height;
  // Rows are read without padding at four bytes a pixel, so a 16 x 16 icon copies 1024 bytes.
  t.icon.assign(bgra, bgra + size_t(width) * size_t(height) * 4);
  t.tip = tipSjis ? tipSjis : "";
  return true;
}

void Plat_TrayRemove(uint32_t id) {
  const PlatWindowExtOps* ops = Ops();
  if (ops) {
    if (ops->trayRemove) OnMain([&] { ops->trayRemove(id); });
    return;
  }
  std::lock_guard<std::mutex> g(s_lock);
  auto it = s_trays.find(id);
  // The record stays in the map, so its counts and last icon can still be read after removal.
  if (it != s_trays.end()) it->second.shown = false;
}

// ---- the recorder ----

PlatWindowExtRecord Plat_HeadlessWindowExt(PlatWindow* w) {
  std::lock_guard<std::mutex> g(s_lock);
  // Uses find rather than Rec, so asking about an unknown window adds no entry. The result is a
  // copy, usable after the lock is gone.
  auto it = s_windows.find(w);
  return it == s_windows.end() ? PlatWindowExtRecord{} : it->second;
}

PlatTrayRecord Plat_HeadlessTray(uint32_t id) {
  std::lock_guard<std::mutex> g(s_lock);
  auto it = s_trays.find(id);
  return it == s_trays.end() ? PlatTrayRecord{} : it->second;
}

void Plat_HeadlessSetTrayAvailable(bool available) {
  std::lock_guard<std::mutex> g(s_lock);
  s_trayAvailable = available;
}

// Leaves the installed backend table alone; only the recorded state and the tray switch start
// afresh.
void Plat_HeadlessWindowExtReset() {
  std::lock_guard<std::mutex> g(s_lock);
  s_windows.clear();
  s_trays.clear();
  s_trayAvailable = true;
}
