// Windows and the message queue, shared by every backend. A window is a plain
// record; the backend keeps its own handle inside it. Messages wait in one
// queue that any thread may post to; the main thread takes them out, and
// while it pumps it also runs the calls other threads hand to it.
#include "platform/window/plat_window.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include <sys/stat.h>

#include "platform/plat_backend.h"
#include "platform/process/plat_process.h"
#include "platform/text/plat_text.h"
#include "platform/thread/plat_thread.h"
#include "platform/time/plat_time.h"


constexpr int PLAT_MAX_FRAMEBUFFER_SIDE = 16384;
// The longest the pump sleeps before it looks at the outside requests again.
constexpr uint32_t PLAT_PUMP_WAIT_MS = 20;

struct PlatWindow {
  std::string className;   // Shift-JIS
  std::string title;       // Shift-JIS
  PlatWndProc proc;
  void* user;
  PlatWindow* owner;
  std::atomic<bool> visible;   // read from any thread
  bool dying;              // destruction has begun (WM_DESTROY sent or on its way)
  int inCall;              // procedure calls in progress; freeing waits for 0
  void* native;            // the backend's handle
  std::vector<uint8_t> framebuffer;
  int fbWidth, fbHeight;
  uint32_t style, exStyle;
  std::vector<std::pair<uint32_t, std::string>> systemMenu;   // Shift-JIS texts
  PlatDragTest dragTest;
  bool defaultSeen;        // the procedure passed the current system command on
  int clientWidth, clientHeight;       // what the framebuffer follows
  std::atomic<bool> paintPending;      // a WM_PAINT waits in the queue
  bool fullScreen;                     // covers a display (main thread)
};

struct PlatDrop {
  std::vector<std::string> paths;   // UTF-8, as the desktop gave them
};

static std::mutex s_lock;   // queue, window list
static std::condition_variable s_queueCv;   // a message or a call arrived
static std::deque<PlatMsg> s_queue;
static std::vector<PlatWindow*> s_windows;  // live, in creation order
static bool s_quitPosted = false;
static int s_quitCode = 0;
static bool s_backendQuit = false;
static const PlatBackend* s_backend = nullptr;
static bool s_failNextCreate = false;
static void (*s_quitHandler)() = nullptr;
static void (*s_activationHandler)() = nullptr;
static std::atomic<PlatDrawOver> s_drawOver{nullptr};

// ---- waking the main thread ----

static void WakeMain() {
  s_queueCv.notify_all();
  const PlatBackend* b = s_backend;
  if (b && b->wake && !Plat_IsMainThread()) b->wake();
}

// A call handed to the main thread (plat_thread.h) wakes the pump as a
// message does. The queue's lock is taken on the way: a pump that has just
// found no call waiting is then already asleep on the queue when woken.
static void WakeMainForCall() {
  { std::lock_guard<std::mutex> g(s_lock); }
  WakeMain();
}
// Installed as the program loads rather than at a start-up step, so every
// program with this pump (the tests too) has it before a second thread runs.
[[maybe_unused]] static const bool s_wakeInstalled = (Plat_SetMainThreadWaker(WakeMainForCall), true);

// Runs a window operation on the main thread (the backend's video calls
// belong there), with the result carried back.
template <typename F>
static void OnMain(F&& f) {
  if (Plat_IsMainThread()) {
    f();
    return;
  }
  using Fn = std::remove_reference_t<F>;
  Plat_RunOnMainThread([](void* p) { (*static_cast<Fn*>(p))(); }, &f);
}

// ---- backends ----

const PlatBackend* Plat_CurrentBackend() {
  if (!s_backend) s_backend = Plat_HeadlessBackend();
  return s_backend;
}

static void FreeWindow(PlatWindow* w) { delete w; }

void Plat_ShutdownBackend() {
  // Windows still open go without messages, as at the end of a process.
  std::vector<PlatWindow*> left;
  {
    std::lock_guard<std::mutex> g(s_lock);
    left.swap(s_windows);
    for (const PlatMsg& m : s_queue)
      if (m.message == PLAT_WM_DROPFILES) delete reinterpret_cast<PlatDrop*>(m.wParam);
    s_queue.clear();
    s_quitPosted = false;
    s_quitCode = 0;
    s_backendQuit = false;
  }
  const PlatBackend* b = s_backend;
  for (auto it = left.rbegin(); it != left.rend(); ++it) {
    PlatWindow* w = *it;
    w->dying = true;
    if (b && b->windowDestroy) b->windowDestroy(w);
    if (w->inCall == 0) FreeWindow(w);
  }
  if (b && b->shutdown) b->shutdown();
  s_backend = nullptr;
  s_failNextCreate = false;
}

bool Plat_UseBackend(const PlatBackend* backend) {
  if (s_backend) Plat_ShutdownBackend();
  Plat_SetMainThread();
  if (!backend || (backend->init && !backend->init())) return false;
  s_backend = backend;
  return true;
}

static bool DisplayNamed() {
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

const PlatBackend* Plat_ChooseBackend(const PlatBackend* sdl) {
  const char* want = getenv("ZT_BACKEND");
  bool tried = false;
  if (want && strcmp(want, "sdl") == 0) {
    tried = true;
    if (sdl && Plat_UseBackend(sdl)) return s_backend;
    fprintf(stderr, "ZT_BACKEND=sdl: %s; running headless\n",
            sdl ? "the display could not be opened" : "this build has no SDL backend");
  } else if (want && *want && strcmp(want, "headless") != 0) {
    fprintf(stderr, "ZT_BACKEND=%s is not a backend (headless or sdl); choosing by display\n", want);
    want = nullptr;
  }
  if (!tried && !(want && *want) && sdl && DisplayNamed() && Plat_UseBackend(sdl)) return s_backend;
  Plat_UseBackend(Plat_HeadlessBackend());
  return s_backend;
}

void Plat_FailNextWindowCreate() { s_failNextCreate = true; }

void Plat_GetDesktopMode(PlatDesktopMode* out) {
  const PlatBackend* b = Plat_CurrentBackend();
  *out = {0, 0, 32, 60};
  OnMain([&] {
    if (b->desktopMode) b->desktopMode(out);
  });
}

bool Plat_GetCursorPos(int* x, int* y) {
  const PlatBackend* b = Plat_CurrentBackend();
  bool known = false;
  int px = 0, py = 0;
  if (b->cursorPos) OnMain([&] { known = b->cursorPos(&px, &py); });
  if (x) *x = known ? px : 0;
  if (y) *y = known ? py : 0;
  return known;
}

// ---- windows ----

// Listed from creation until WM_DESTROY has been handled.
static bool IsLive(PlatWindow* w) {   // under s_lock
  if (!w) return false;
  for (PlatWindow* x : s_windows)
    if (x == w) return true;
  return false;
}

bool Plat_WindowIsAlive(PlatWindow* w) {
  std::lock_guard<std::mutex> g(s_lock);
  return IsLive(w);
}

void Plat_WindowSetNative(PlatWindow* w, void* native) { w->native = native; }
void* Plat_WindowNative(PlatWindow* w) { return w ? w->native : nullptr; }

// Calls the procedure; the record stays allocated until the outermost call
// returns, even when the procedure destroys its own window.
static intptr_t CallProc(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  w->inCall++;
  intptr_t r = w->proc ? w->proc(w, msg, wParam, lParam) : Plat_DefWindowProc(w, msg, wParam, lParam);
  if (--w->inCall == 0 && w->dying && !Plat_WindowIsAlive(w)) FreeWindow(w);
  return r;
}

PlatWindow* Plat_WindowCreate(const PlatWindowDesc* desc) {
  PlatWindow* result = nullptr;
  OnMain([&] {
    const PlatBackend* b = Plat_CurrentBackend();
    if (!desc || s_failNextCreate) {
      s_failNextCreate = false;
      return;
    }
    PlatWindow* w = new PlatWindow{};
    w->className = desc->className ? desc->className : "";
    w->title = desc->title ? desc->title : "";
    w->proc = desc->proc;
    w->user = desc->user;
    w->owner = desc->owner;
    w->style = desc->style;
    w->exStyle = desc->exStyle;
    w->clientWidth = desc->width > 0 ? desc->width : 1;
    w->clientHeight = desc->height > 0 ? desc->height : 1;
    if (b->windowCreate) {
      PlatWindowDesc utf8 = *desc;
      std::string title = Plat_SjisToUtf8(w->title);
      utf8.title = title.c_str();
      if (!b->windowCreate(w, &utf8)) {
        delete w;
        return;
      }
    }
    {
      std::lock_guard<std::mutex> g(s_lock);
      s_windows.push_back(w);
    }
    // The procedure sees the window once before creation returns, as the
    // engine's start-up handshake expects; -1 refuses the window.
    if (CallProc(w, PLAT_WM_CREATE, 0, 0) == -1) {
      Plat_WindowDestroy(w);
      return;
    }
    result = w;
  });
  return result;
}

void Plat_WindowDestroy(PlatWindow* w) {
  OnMain([&] {
    {
      std::lock_guard<std::mutex> g(s_lock);
      if (!IsLive(w) || w->dying) return;
      w->dying = true;
    }
    // Owned windows go first, as on the desktop the engine was made for.
    for (;;) {
      PlatWindow* owned = nullptr;
      {
        std::lock_guard<std::mutex> g(s_lock);
        for (PlatWindow* x : s_windows)
          if (x->owner == w && !x->dying) owned = x;
      }
      if (!owned) break;
      Plat_WindowDestroy(owned);
    }
    w->inCall++;   // keeps the record while WM_DESTROY runs
    CallProc(w, PLAT_WM_DESTROY, 0, 0);
    {
      std::lock_guard<std::mutex> g(s_lock);
      for (size_t i = 0; i < s_windows.size(); i++)
        if (s_windows[i] == w) s_windows.erase(s_windows.begin() + i);
      // Messages still waiting for the window have no one to go to.
      for (size_t i = 0; i < s_queue.size();)
        if (s_queue[i].window == w) {
          if (s_queue[i].message == PLAT_WM_DROPFILES) delete reinterpret_cast<PlatDrop*>(s_queue[i].wParam);
          s_queue.erase(s_queue.begin() + i);
        } else {
          i++;
        }
    }
    const PlatBackend* b = Plat_CurrentBackend();
    if (b->windowDestroy) b->windowDestroy(w);
    w->native = nullptr;
    if (--w->inCall == 0) FreeWindow(w);
  });
}

void Plat_WindowShow(PlatWindow* w, int showCommand) {
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    w->visible = showCommand != PLAT_SW_HIDE;   // a minimised window still counts as shown
    const PlatBackend* b = Plat_CurrentBackend();
    if (b->windowShow) b->windowShow(w, showCommand);
  });
}

bool Plat_WindowIsVisible(PlatWindow* w) { return Plat_WindowIsAlive(w) && w->visible; }

void Plat_WindowRaise(PlatWindow* w) {
  OnMain([&] {
    // Bringing a window forward never shows one the engine keeps hidden (a
    // main window before its first frame, or hidden by a script).
    if (!Plat_WindowIsAlive(w) || !w->visible) return;
    const PlatBackend* b = Plat_CurrentBackend();
    if (b->windowRaise) b->windowRaise(w);
  });
}

void Plat_WindowSetTitle(PlatWindow* w, const char* titleSjis) {
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    w->title = titleSjis ? titleSjis : "";
    const PlatBackend* b = Plat_CurrentBackend();
    if (b->windowSetTitle) b->windowSetTitle(w, Plat_SjisToUtf8(w->title).c_str());
  });
}

void* Plat_WindowUser(PlatWindow* w) { return Plat_WindowIsAlive(w) ? w->user : nullptr; }
const char* Plat_WindowTitle(PlatWindow* w) { return Plat_WindowIsAlive(w) ? w->title.c_str() : ""; }

// Class names compare like the desktop's: ASCII letters in either case, the
// second byte of a double-byte character as it stands.
static bool SameClassName(const std::string& a, const char* b) { return Plat_SjisEqualNoCase(a, b); }

PlatWindow* Plat_FindWindowByClass(const char* className) {
  if (!className) return nullptr;
  std::lock_guard<std::mutex> g(s_lock);
  for (PlatWindow* w : s_windows)
    if (!w->dying && SameClassName(w->className, className)) return w;
  return nullptr;
}

// ---- present ----

void Plat_WindowSetDrawOver(PlatDrawOver drawOver) { s_drawOver.store(drawOver); }

bool Plat_WindowPresent(PlatWindow* w, const uint8_t* pixels, int width, int height, int stride) {
  if (!pixels || width <= 0 || height <= 0 || width > PLAT_MAX_FRAMEBUFFER_SIDE ||
      height > PLAT_MAX_FRAMEBUFFER_SIDE || stride < width * 4)
    return false;
  bool ok = false;
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    size_t row = static_cast<size_t>(width) * 4;
    w->framebuffer.resize(row * height);
    for (int y = 0; y < height; y++)
      memcpy(w->framebuffer.data() + row * y, pixels + static_cast<size_t>(stride) * y, row);
    w->fbWidth = width;
    w->fbHeight = height;
    if (PlatDrawOver drawOver = s_drawOver.load()) drawOver(w, w->framebuffer.data(), width, height, width * 4);
    const PlatBackend* b = Plat_CurrentBackend();
    ok = !b->windowPresent || b->windowPresent(w, w->framebuffer.data(), width, height, width * 4);
  });
  return ok;
}

const uint8_t* Plat_WindowFramebuffer(PlatWindow* w, int* width, int* height) {
  bool alive = Plat_WindowIsAlive(w);
  if (width) *width = alive ? w->fbWidth : 0;
  if (height) *height = alive ? w->fbHeight : 0;
  return alive && !w->framebuffer.empty() ? w->framebuffer.data() : nullptr;
}

// ---- client-area drawing ----

// Brings the framebuffer to the client size (black when it changes). On the
// main thread, for a live window.
static void FollowClientSize(PlatWindow* w) {
  const PlatBackend* b = Plat_CurrentBackend();
  if (b->windowClientSize) {
    int cw = 0, ch = 0;
    b->windowClientSize(w, &cw, &ch);
    if (cw > 0 && ch > 0) {
      w->clientWidth = cw;
      w->clientHeight = ch;
    }
  }
  int cw = w->clientWidth < PLAT_MAX_FRAMEBUFFER_SIDE ? w->clientWidth : PLAT_MAX_FRAMEBUFFER_SIDE;
  int ch = w->clientHeight < PLAT_MAX_FRAMEBUFFER_SIDE ? w->clientHeight : PLAT_MAX_FRAMEBUFFER_SIDE;
  if (cw < 1) cw = 1;
  if (ch < 1) ch = 1;
  if (w->fbWidth == cw && w->fbHeight == ch && !w->framebuffer.empty()) return;
  w->framebuffer.assign(static_cast<size_t>(cw) * ch * 4, 0);
  w->fbWidth = cw;
  w->fbHeight = ch;
}

// Clips a copy of (width x height) from (sx, sy) of a (sw x sh) source to
// (dx, dy) of a (dw x dh) target; false when nothing is left.
static bool ClipCopy(int64_t& dx, int64_t& dy, int64_t& sx, int64_t& sy, int64_t& width, int64_t& height,
                     int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
  auto axis = [](int64_t& d, int64_t& s, int64_t& n, int64_t srcSize, int64_t dstSize) {
    if (s < 0) { d -= s; n += s; s = 0; }
    if (d < 0) { s -= d; n += d; d = 0; }
    if (s + n > srcSize) n = srcSize - s;
    if (d + n > dstSize) n = dstSize - d;
    return n > 0;
  };
  return axis(dx, sx, width, sw, dw) && axis(dy, sy, height, sh, dh);
}

static bool PictureOk(const uint8_t* pixels, int picWidth, int picHeight, int stride) {
  return pixels && picWidth > 0 && picHeight > 0 && stride >= 0 &&
         int64_t(stride) >= int64_t(picWidth) * 4;
}

bool Plat_WindowBlit(PlatWindow* w, int dx, int dy, const uint8_t* pixels, int picWidth, int picHeight,
                     int stride, int sx, int sy, int width, int height) {
  if (!PictureOk(pixels, picWidth, picHeight, stride)) return false;
  bool ok = false;
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    FollowClientSize(w);
    ok = true;
    int64_t x = dx, y = dy, u = sx, v = sy, n = width, m = height;
    if (!ClipCopy(x, y, u, v, n, m, picWidth, picHeight, w->fbWidth, w->fbHeight)) return;
    const size_t row = static_cast<size_t>(w->fbWidth) * 4;
    for (int64_t r = 0; r < m; r++)
      memcpy(w->framebuffer.data() + (y + r) * row + x * 4, pixels + (v + r) * int64_t(stride) + u * 4,
             static_cast<size_t>(n) * 4);
  });
  return ok;
}

bool Plat_WindowStretch(PlatWindow* w, int dx, int dy, int dw, int dh, const uint8_t* pixels, int picWidth,
                        int picHeight, int stride) {
  if (!PictureOk(pixels, picWidth, picHeight, stride) || dw <= 0 || dh <= 0) return false;
  bool ok = false;
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    FollowClientSize(w);
    ok = true;
    const int64_t x0 = dx < 0 ? 0 : dx, y0 = dy < 0 ? 0 : dy;
    const int64_t x1 = std::min<int64_t>(int64_t(dx) + dw, w->fbWidth);
    const int64_t y1 = std::min<int64_t>(int64_t(dy) + dh, w->fbHeight);
    const size_t row = static_cast<size_t>(w->fbWidth) * 4;
    for (int64_t y = y0; y < y1; y++) {
      const uint8_t* s = pixels + (y - dy) * picHeight / dh * int64_t(stride);
      uint8_t* d = w->framebuffer.data() + y * row;
      for (int64_t x = x0; x < x1; x++) memcpy(d + x * 4, s + (x - dx) * picWidth / dw * 4, 4);
    }
  });
  return ok;
}

bool Plat_WindowFillBlack(PlatWindow* w, int x, int y, int width, int height) {
  bool ok = false;
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    FollowClientSize(w);
    ok = true;
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, w->fbWidth);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, w->fbHeight);
    if (x1 <= x0) return;
    const size_t row = static_cast<size_t>(w->fbWidth) * 4;
    for (int64_t r = y0; r < y1; r++)
      memset(w->framebuffer.data() + r * row + x0 * 4, 0, static_cast<size_t>(x1 - x0) * 4);
  });
  return ok;
}

bool Plat_WindowUpdate(PlatWindow* w) {
  bool ok = false;
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    FollowClientSize(w);
    if (PlatDrawOver drawOver = s_drawOver.load())
      drawOver(w, w->framebuffer.data(), w->fbWidth, w->fbHeight, w->fbWidth * 4);
    const PlatBackend* b = Plat_CurrentBackend();
    ok = !b->windowPresent || b->windowPresent(w, w->framebuffer.data(), w->fbWidth, w->fbHeight, w->fbWidth * 4);
  });
  return ok;
}

void Plat_WindowClientSize(PlatWindow* w, int* width, int* height) {
  int cw = 0, ch = 0;
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    FollowClientSize(w);
    cw = w->fbWidth;
    ch = w->fbHeight;
  });
  if (width) *width = cw;
  if (height) *height = ch;
}

void Plat_HeadlessSetClientSize(PlatWindow* w, int width, int height) {
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    w->clientWidth = width > 0 ? width : 1;
    w->clientHeight = height > 0 ? height : 1;
    // The backend's own record of the client follows, so geometry and
    // present agree on one size.
    const PlatBackend* b = Plat_CurrentBackend();
    if (b->windowSetClientSize) b->windowSetClientSize(w, w->clientWidth, w->clientHeight);
  });
}

void Plat_WindowInvalidate(PlatWindow* w) {
  {
    std::lock_guard<std::mutex> g(s_lock);   // the record lives while listed
    if (!IsLive(w) || w->paintPending.exchange(true)) return;
    s_queue.push_back({w, PLAT_WM_PAINT, 0, 0, Plat_TimeMs()});
  }
  WakeMain();
}

// ---- messages ----

bool Plat_PostMessage(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    if (w && !IsLive(w)) return false;
    s_queue.push_back({w, msg, wParam, lParam, Plat_TimeMs()});
  }
  WakeMain();
  return true;
}

void Plat_PostQuitMessage(int exitCode) {
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_quitPosted = true;
    s_quitCode = exitCode;
  }
  WakeMain();
}

void Plat_BackendRequestQuit() {
  {
    std::lock_guard<std::mutex> g(s_lock);
    s_backendQuit = true;
  }
  WakeMain();
}

void Plat_SetQuitRequestHandler(void (*handler)()) { s_quitHandler = handler; }
void Plat_SetActivationHandler(void (*handler)()) { s_activationHandler = handler; }

static PlatWindow* FirstTopLevel() {
  std::lock_guard<std::mutex> g(s_lock);
  for (PlatWindow* w : s_windows)
    if (!w->owner && !w->dying) return w;
  return nullptr;
}

// Requests from outside the queue: signals, the desktop's quit, a second start.
static void ServeRequests() {
  bool quit = Plat_TakeTerminationRequest();
  {
    std::lock_guard<std::mutex> g(s_lock);
    quit |= s_backendQuit;
    s_backendQuit = false;
  }
  if (quit) {
    if (s_quitHandler) {
      s_quitHandler();
    } else if (PlatWindow* w = FirstTopLevel()) {
      Plat_PostMessage(w, PLAT_WM_CLOSE, 0, 0);
    } else {
      Plat_PostQuitMessage(0);   // no window to close: nothing else would end the loop
    }
  }
  if (Plat_InstanceTakeActivation()) {
    if (s_activationHandler) s_activationHandler();
    else if (PlatWindow* w = FirstTopLevel()) Plat_WindowRaise(w);
  }
}

// One pass of the pump: backend events, calls, outside requests; then the
// queue. WM_QUIT comes only once the posted messages are gone.
static bool TakeMessage(PlatMsg* out, bool remove, uint32_t waitMs) {
  bool main = Plat_IsMainThread();
  const PlatBackend* b = Plat_CurrentBackend();
  if (main) {
    if (b->pumpEvents) b->pumpEvents(0);
    Plat_ServeMainThreadCalls();
    ServeRequests();   // after the events: SDL_QUIT is one of them
  }
  std::unique_lock<std::mutex> g(s_lock);
  auto ready = [] { return !s_queue.empty() || s_quitPosted || Plat_MainThreadCallsWaiting() || s_backendQuit; };
  if (!ready() && waitMs > 0) {
    if (main && b->wake && b->pumpEvents) {
      g.unlock();
      b->pumpEvents(waitMs);
      g.lock();
    } else {
      s_queueCv.wait_for(g, std::chrono::milliseconds(waitMs), ready);
    }
  }
  if (!s_queue.empty()) {
    // A paint waits behind every other posted message, as the desktop's own
    // queues have it: activations and invalidations that come in the
    // meantime then join the waiting paint instead of each presenting.
    auto next = s_queue.begin();
    while (next != s_queue.end() && next->message == PLAT_WM_PAINT) ++next;
    if (next == s_queue.end()) next = s_queue.begin();
    *out = *next;
    if (remove) s_queue.erase(next);
    return true;
  }
  if (s_quitPosted) {
    *out = {nullptr, PLAT_WM_QUIT, static_cast<uintptr_t>(s_quitCode), 0, Plat_TimeMs()};
    if (remove) s_quitPosted = false;
    return true;
  }
  return false;
}

bool Plat_PeekMessage(PlatMsg* out, bool remove) { return TakeMessage(out, remove, 0); }

// How often a dialog's loop lets the messages through: often enough to
// repaint and answer pings, seldom enough to leave the dialog its time.
constexpr uint32_t PLAT_MODAL_PUMP_MS = 15;

bool Plat_ModalPump() {
  static bool inside = false;
  static uint32_t last = 0;
  auto ending = [] {
    std::lock_guard<std::mutex> g(s_lock);
    return s_quitPosted || Plat_TerminationSeen();
  };
  if (!Plat_IsMainThread() || inside) return ending();
  const uint32_t now = Plat_TimeMs();
  if (last != 0 && now - last < PLAT_MODAL_PUMP_MS) return ending();
  last = now;
  inside = true;
  const PlatBackend* b = Plat_CurrentBackend();
  if (b->pumpEvents) b->pumpEvents(0);
  // What is queued now; messages the handlers post wait for the next turn.
  size_t count = 0;
  {
    std::lock_guard<std::mutex> g(s_lock);
    count = s_queue.size();
  }
  for (size_t i = 0; i < count; i++) {
    PlatMsg m{};
    {
      std::lock_guard<std::mutex> g(s_lock);
      if (s_queue.empty()) break;
      m = s_queue.front();
      s_queue.pop_front();
    }
    Plat_DispatchMessage(&m);
  }
  inside = false;
  return ending();
}

bool Plat_GetMessage(PlatMsg* out) {
  while (!TakeMessage(out, true, PLAT_PUMP_WAIT_MS)) {
  }
  return out->message != PLAT_WM_QUIT;
}

// A maximise or minimise the desktop has already done, which the procedure
// did not pass on to the default handling, is taken back.
static void UndoRefusedCommand(PlatWindow* w, uintptr_t wParam) {
  uint32_t cmd = uint32_t(wParam & 0xfff0);
  if ((cmd == PLAT_SC_MAXIMIZE || cmd == PLAT_SC_MINIMIZE) && Plat_WindowIsAlive(w))
    Plat_WindowShow(w, PLAT_SW_RESTORE);
}

static intptr_t CallProcChecked(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  bool desktopDid = msg == PLAT_WM_SYSCOMMAND && (wParam & PLAT_SC_DONE_BY_DESKTOP);
  if (desktopDid) w->defaultSeen = false;
  intptr_t r = CallProc(w, msg, wParam, lParam);
  if (desktopDid && !w->defaultSeen) UndoRefusedCommand(w, wParam);
  return r;
}

intptr_t Plat_DispatchMessage(const PlatMsg* msg) {
  if (!msg || !msg->window || !Plat_WindowIsAlive(msg->window)) {
    // A drop nobody takes is freed here.
    if (msg && msg->message == PLAT_WM_DROPFILES) delete reinterpret_cast<PlatDrop*>(msg->wParam);
    return 0;
  }
  // The next invalidation asks again once this paint is under way.
  if (msg->message == PLAT_WM_PAINT) msg->window->paintPending = false;
  return CallProcChecked(msg->window, msg->message, msg->wParam, msg->lParam);
}

intptr_t Plat_SendMessage(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  intptr_t r = 0;
  OnMain([&] {
    if (Plat_WindowIsAlive(w)) r = CallProcChecked(w, msg, wParam, lParam);
  });
  return r;
}

// Alt held: bit 29 of a key message's lParam.
constexpr intptr_t PLAT_KEY_ALT = intptr_t(1) << 29;

intptr_t Plat_DefWindowProc(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == PLAT_WM_SYSCOMMAND) {
    if (Plat_WindowIsAlive(w)) w->defaultSeen = true;
    bool done = wParam & PLAT_SC_DONE_BY_DESKTOP;
    switch (uint32_t(wParam & 0xfff0)) {
      case PLAT_SC_CLOSE: Plat_SendMessage(w, PLAT_WM_CLOSE, 0, 0); break;
      case PLAT_SC_MAXIMIZE:
        if (!done) Plat_WindowShow(w, PLAT_SW_SHOWMAXIMIZED);
        break;
      case PLAT_SC_MINIMIZE:
        if (!done) Plat_WindowShow(w, PLAT_SW_MINIMIZE);
        break;
      case PLAT_SC_RESTORE:
        if (!done) Plat_WindowShow(w, PLAT_SW_RESTORE);
        break;
      case PLAT_SC_KEYMENU:
        if (uint32_t id = Plat_WindowRunSystemMenu(w)) Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, id, 0);
        break;
    }
  } else if (msg == PLAT_WM_CLOSE) {
    Plat_WindowDestroy(w);
  } else if (msg == PLAT_WM_SYSKEYDOWN && (lParam & PLAT_KEY_ALT)) {
    // Alt+F4 closes, Alt+Space opens the system menu, as on the desktop the
    // games were made for.
    if (wParam == 115) Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    if (wParam == 32) Plat_PostMessage(w, PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, ' ');
  }
  return 0;
}

// ---- geometry, style, icon ----

bool Plat_ForeignWindowRect(uint64_t id, PlatRect* out) {
  const PlatBackend* b = Plat_CurrentBackend();
  bool ok = false;
  PlatRect r{};
  if (b->foreignWindowRect && id != 0) OnMain([&] { ok = b->foreignWindowRect(id, &r); });
  if (ok && out) *out = r;
  return ok;
}

bool Plat_GetWorkArea(PlatRect* out) {
  const PlatBackend* b = Plat_CurrentBackend();
  bool ok = false;
  PlatRect r{};
  if (b->workArea) OnMain([&] { ok = b->workArea(&r); });
  if (ok && out) *out = r;
  return ok;
}

bool Plat_MonitorAt(int x, int y, PlatRect* rect, int* index) {
  const PlatBackend* b = Plat_CurrentBackend();
  bool ok = false;
  PlatRect r{};
  int i = 0;
  if (b->monitorAt) OnMain([&] { ok = b->monitorAt(x, y, &r, &i); });
  if (ok) {
    if (rect) *rect = r;
    if (index) *index = i;
  }
  return ok;
}

// Distance (squared) from a point to a rectangle, 0 inside.
int64_t Plat_DistanceToRect(int x, int y, const PlatRect& r) {
  int64_t dx = x < r.x ? r.x - x : (x >= r.x + r.width ? x - (r.x + r.width - 1) : 0);
  int64_t dy = y < r.y ? r.y - y : (y >= r.y + r.height ? y - (r.y + r.height - 1) : 0);
  return dx * dx + dy * dy;
}

void Plat_FrameSizeForStyle(uint32_t style, uint32_t exStyle, int* width, int* height) {
  int fw = 0, fh = 0;
  const PlatBackend* b = Plat_CurrentBackend();
  if (!(style & PLAT_WS_POPUP) && b->frameSize) OnMain([&] { b->frameSize(style, exStyle, &fw, &fh); });
  if (width) *width = fw;
  if (height) *height = fh;
}

// Without a desktop that tells: the frame of the window's style, the caption
// and the rest of the frame's height on top, the side frames split evenly.
PlatFrameExtents Plat_FrameExtentsOfStyle(uint32_t style) {
  int fw = 0, fh = 0;
  Plat_FrameSizeForStyle(style, 0, &fw, &fh);
  return PlatFrameExtents{fw / 2, fh - fw / 2, fw - fw / 2, fw / 2};
}

bool Plat_WindowFrameExtents(PlatWindow* w, PlatFrameExtents* out) {
  bool ok = false;
  PlatFrameExtents e{0, 0, 0, 0};
  const PlatBackend* b = Plat_CurrentBackend();
  if (b->windowFrameExtents) {
    OnMain([&] { ok = Plat_WindowIsAlive(w) && b->windowFrameExtents(w, &e); });
  } else if (Plat_WindowIsAlive(w)) {
    e = Plat_FrameExtentsOfStyle(Plat_WindowStyle(w));
    ok = true;
  }
  if (out) *out = e;
  return ok;
}

uint32_t Plat_WindowStyle(PlatWindow* w) {
  std::lock_guard<std::mutex> g(s_lock);
  return IsLive(w) ? w->style : 0;
}

// A new frame is followed by a size message, as a frame change is on the
// desktop the engine was made for: the window procedure hears of the frame
// change now, not at the player's next sizing (whose size it would then
// take for the frame change's).
void Plat_WindowSetStyle(PlatWindow* w, uint32_t style) {
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    const bool changed = w->style != style;
    w->style = style;
    const PlatBackend* b = Plat_CurrentBackend();
    if (b->windowSetStyle) b->windowSetStyle(w, style);
    if (!changed) return;
    PlatRect c{};
    if (Plat_WindowClientRect(w, &c))
      Plat_SendMessage(w, PLAT_WM_SIZE, 0, intptr_t((uint32_t(c.height) & 0xffff) << 16 | (uint32_t(c.width) & 0xffff)));
  });
}

bool Plat_WindowClientRect(PlatWindow* w, PlatRect* out) {
  bool ok = false;
  OnMain([&] {
    const PlatBackend* b = Plat_CurrentBackend();
    if (Plat_WindowIsAlive(w) && b->windowClientRect) ok = b->windowClientRect(w, out);
  });
  return ok;
}

void Plat_WindowMove(PlatWindow* w, int x, int y) {
  OnMain([&] {
    const PlatBackend* b = Plat_CurrentBackend();
    if (Plat_WindowIsAlive(w) && b->windowMove) b->windowMove(w, x, y);
  });
}

void Plat_WindowSetClientSize(PlatWindow* w, int width, int height) {
  if (width <= 0 || height <= 0) return;
  OnMain([&] {
    const PlatBackend* b = Plat_CurrentBackend();
    if (Plat_WindowIsAlive(w) && b->windowSetClientSize) b->windowSetClientSize(w, width, height);
  });
}

void Plat_WindowSetSizeLimits(PlatWindow* w, int minW, int minH, int maxW, int maxH) {
  OnMain([&] {
    const PlatBackend* b = Plat_CurrentBackend();
    if (Plat_WindowIsAlive(w) && b->windowSetSizeLimits) b->windowSetSizeLimits(w, minW, minH, maxW, maxH);
  });
}

void Plat_WindowSetIcon(PlatWindow* w, const uint8_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0 || width > 256 || height > 256) return;
  OnMain([&] {
    const PlatBackend* b = Plat_CurrentBackend();
    if (Plat_WindowIsAlive(w) && b->windowSetIcon) b->windowSetIcon(w, pixels, width, height);
  });
}

// ---- system menu ----

static std::atomic<uint32_t> s_headlessMenuAnswer{0};
void Plat_HeadlessSetSystemMenuAnswer(uint32_t id) { s_headlessMenuAnswer = id; }

void Plat_WindowAddSystemMenuItem(PlatWindow* w, uint32_t id, const char* textSjis) {
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    // The newest item stands first, as an item inserted at position 0.
    w->systemMenu.insert(w->systemMenu.begin(), {id, textSjis ? textSjis : ""});
  });
}

uint32_t Plat_WindowRunSystemMenu(PlatWindow* w) {
  uint32_t id = 0;
  OnMain([&] {
    if (!Plat_WindowIsAlive(w) || w->systemMenu.empty()) return;
    const PlatBackend* b = Plat_CurrentBackend();
    if (!b->systemMenu) {
      id = s_headlessMenuAnswer.exchange(0);
      return;
    }
    std::vector<std::pair<uint32_t, std::string>> items;
    for (auto& it : w->systemMenu) items.push_back({it.first, Plat_SjisToUtf8(it.second)});
    id = b->systemMenu(w, items);
  });
  return id;
}

// ---- caption drag ----

void Plat_WindowSetDragTest(PlatWindow* w, PlatDragTest test) {
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    w->dragTest = test;
    const PlatBackend* b = Plat_CurrentBackend();
    if (b->windowEnableDragTest) b->windowEnableDragTest(w, test != nullptr);
  });
}

bool Plat_WindowDragTest(PlatWindow* w, int x, int y) {
  if (!Plat_IsMainThread() || !Plat_WindowIsAlive(w) || !w->dragTest) return false;
  return w->dragTest(w, x, y);
}

// ---- dropped files ----

PlatDrop* Plat_DropCreate() { return new PlatDrop{}; }
void Plat_DropAdd(PlatDrop* d, const char* pathUtf8) {
  if (d && pathUtf8) d->paths.emplace_back(pathUtf8);
}
uint32_t Plat_DropCount(PlatDrop* d) { return d ? uint32_t(d->paths.size()) : 0; }

int Plat_DropQueryFile(PlatDrop* d, uint32_t index, char* buf, int size) {
  if (!d || index >= d->paths.size() || !buf || size <= 0) return -1;
  std::string sjis;
  if (!Plat_Utf8ToSjisStrict(d->paths[index], &sjis)) return -1;
  // A name with a NUL inside, or longer than the buffer, is not cut short:
  // a cut name would name another file.
  if (sjis.find('\0') != std::string::npos || sjis.size() + 1 > size_t(size)) return -1;
  memcpy(buf, sjis.c_str(), sjis.size() + 1);
  return int(sjis.size());
}

bool Plat_DropIsFolder(PlatDrop* d, uint32_t index) {
  if (!d || index >= d->paths.size()) return false;
  struct stat st;
  return stat(d->paths[index].c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Plat_DropFinish(PlatDrop* d) { delete d; }

// ---- display modes, full screen, placements ----

int Plat_DisplayModeCount(int display) {
  const PlatBackend* b = Plat_CurrentBackend();
  int n = 0;
  if (b->displayModeCount) OnMain([&] { n = b->displayModeCount(display); });
  return n;
}

bool Plat_DisplayModeAt(int display, int index, PlatDesktopMode* out) {
  const PlatBackend* b = Plat_CurrentBackend();
  bool ok = false;
  PlatDesktopMode m{};
  if (b->displayModeAt && index >= 0) OnMain([&] { ok = b->displayModeAt(display, index, &m); });
  if (ok && out) *out = m;
  return ok;
}

bool Plat_DisplayName(int display, char* buf, int size) {
  if (!buf || size <= 0) return false;
  buf[0] = 0;
  const PlatBackend* b = Plat_CurrentBackend();
  bool ok = false;
  if (b->displayName) OnMain([&] { ok = b->displayName(display, buf, size); });
  buf[size - 1] = 0;
  return ok;
}

bool Plat_WindowSetFullScreen(PlatWindow* w, int display, const PlatDesktopMode* mode) {
  bool ok = false;
  OnMain([&] {
    if (!Plat_WindowIsAlive(w)) return;
    const PlatBackend* b = Plat_CurrentBackend();
    if (!b->windowSetFullScreen) {
      // Nothing to leave on a desktop that has no full screen.
      ok = mode == nullptr;
      return;
    }
    ok = b->windowSetFullScreen(w, display, mode);
    if (ok) w->fullScreen = mode != nullptr;
  });
  return ok;
}

bool Plat_WindowIsFullScreen(PlatWindow* w) {
  bool on = false;
  OnMain([&] { on = Plat_WindowIsAlive(w) && w->fullScreen; });
  return on;
}

bool Plat_SetCursorPos(int x, int y) {
  const PlatBackend* b = Plat_CurrentBackend();
  bool ok = false;
  if (b->setCursorPos) OnMain([&] { ok = b->setCursorPos(x, y); });
  return ok;
}

bool Plat_WindowIsMaximized(PlatWindow* w) {
  bool on = false;
  const PlatBackend* b = Plat_CurrentBackend();
  if (b->windowIsMaximized) OnMain([&] { on = Plat_WindowIsAlive(w) && b->windowIsMaximized(w); });
  return on;
}

bool Plat_WindowGetPlacement(PlatWindow* w, PlatPlacement* out) {
  if (!out) return false;
  PlatRect r{};
  PlatFrameExtents e{};
  if (!Plat_WindowClientRect(w, &r) || !Plat_WindowFrameExtents(w, &e)) return false;
  out->client = r;
  out->frame = PlatRect{r.x - e.left, r.y - e.top, r.width + e.left + e.right, r.height + e.top + e.bottom};
  out->showCommand = !Plat_WindowIsVisible(w)     ? PLAT_SW_HIDE
                     : Plat_WindowIsMaximized(w) ? PLAT_SW_SHOWMAXIMIZED
                                                 : PLAT_SW_SHOWNORMAL;
  return true;
}

// The window gets its size and then its frame's place: the frame may have
// changed meanwhile (full screen takes it away), the place it had stays.
void Plat_WindowSetPlacement(PlatWindow* w, const PlatPlacement* p) {
  if (!p || !Plat_WindowIsAlive(w)) return;
  // A maximised window is maximised again; the desktop keeps the place it
  // goes back to when restored.
  if (p->showCommand == PLAT_SW_SHOWMAXIMIZED) {
    if (!Plat_WindowIsMaximized(w)) Plat_WindowShow(w, PLAT_SW_SHOWMAXIMIZED);
    return;
  }
  const PlatBackend* b = Plat_CurrentBackend();
  if (b->windowSetPlacement) {
    OnMain([&] {
      if (Plat_WindowIsAlive(w)) b->windowSetPlacement(w, &p->client);
    });
    return;
  }
  Plat_WindowSetClientSize(w, p->client.width, p->client.height);
  Plat_WindowMove(w, p->frame.x, p->frame.y);
}

void Plat_EnumWindows(bool (*fn)(PlatWindow* w, void* arg), void* arg) {
  if (!fn) return;
  std::vector<PlatWindow*> list;
  {
    std::lock_guard<std::mutex> g(s_lock);
    for (PlatWindow* w : s_windows)
      if (!w->owner && !w->dying) list.push_back(w);
  }
  for (PlatWindow* w : list)
    if (Plat_WindowIsAlive(w) && !fn(w, arg)) break;
}
