#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/plat_backend.h"
#include "platform/dialog/plat_dialog.h"
#include "platform/process/plat_process.h"
#include "platform/thread/plat_thread.h"
#include "platform/window/plat_window.h"
#include "tests/support/event_wait.h"

#ifdef ZT_HAVE_SDL
#include <SDL.h>
#endif

namespace {
#ifdef ZT_HAVE_SDL
const PlatBackend* DesktopBackend() { return Plat_SdlBackend(); }
#else
const PlatBackend* DesktopBackend() { return nullptr; }
#endif
}  // namespace


namespace {

struct Seen {
  int tag;   // the window's user value
  uint32_t msg;
  uintptr_t wParam;
  std::thread::id thread;
};
std::vector<Seen> g_seen;
intptr_t g_createResult = 0;
int g_quitOnDestroy = -1;   // exit code posted when a window is destroyed, -1 none
void* g_userDuringCreate = nullptr;

intptr_t RecordingProc(PlatWindow* w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  int tag = static_cast<int>(reinterpret_cast<intptr_t>(Plat_WindowUser(w)));
  g_seen.push_back({tag, msg, wParam, std::this_thread::get_id()});
  if (msg == PLAT_WM_CREATE) {
    g_userDuringCreate = Plat_WindowUser(w);
    return g_createResult;
  }
  if (msg == PLAT_WM_DESTROY && g_quitOnDestroy >= 0) Plat_PostQuitMessage(g_quitOnDestroy);
  return Plat_DefWindowProc(w, msg, wParam, lParam);
}

std::vector<uint32_t> MessagesOf(int tag) {
  std::vector<uint32_t> out;
  for (const Seen& s : g_seen)
    if (s.tag == tag) out.push_back(s.msg);
  return out;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Plat_UseBackend(Plat_HeadlessBackend()));
    Plat_SetQuitRequestHandler(nullptr);
    Plat_SetActivationHandler(nullptr);
    g_seen.clear();
    g_createResult = 0;
    g_quitOnDestroy = -1;
    g_userDuringCreate = nullptr;
  }
  void TearDown() override {
    Plat_SetQuitRequestHandler(nullptr);
    Plat_ShutdownBackend();
  }
  static PlatWindow* Make(int tag, const char* cls = "ztTest", PlatWindow* owner = nullptr) {
    PlatWindowDesc d{cls, "title", PLAT_DEFAULT_POS, PLAT_DEFAULT_POS, 64, 48, RecordingProc,
                     reinterpret_cast<void*>(static_cast<intptr_t>(tag)), owner};
    return Plat_WindowCreate(&d);
  }
  // Takes and dispatches everything waiting; returns the WM_QUIT code or -1.
  static int Drain() {
    PlatMsg m;
    while (Plat_PeekMessage(&m, false)) {
      if (!Plat_GetMessage(&m)) return static_cast<int>(m.wParam);
      Plat_DispatchMessage(&m);
    }
    return -1;
  }
};

TEST_F(WindowTest, CreationRunsTheProcedureBeforeReturning) {
  PlatWindow* w = Make(1);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(MessagesOf(1), std::vector<uint32_t>{PLAT_WM_CREATE});
  // The engine's procedure finds its record during WM_CREATE.
  EXPECT_EQ(g_userDuringCreate, reinterpret_cast<void*>(1));
  EXPECT_EQ(g_seen[0].thread, std::this_thread::get_id());
  EXPECT_FALSE(Plat_WindowIsVisible(w));
  Plat_WindowShow(w, PLAT_SW_SHOW);
  EXPECT_TRUE(Plat_WindowIsVisible(w));
  Plat_WindowShow(w, PLAT_SW_MINIMIZE);
  EXPECT_TRUE(Plat_WindowIsVisible(w));
  Plat_WindowShow(w, PLAT_SW_HIDE);
  EXPECT_FALSE(Plat_WindowIsVisible(w));
}

TEST_F(WindowTest, CreationFailures) {
  // A procedure that refuses WM_CREATE gets WM_DESTROY and no window.
  g_createResult = -1;
  EXPECT_EQ(Make(1), nullptr);
  EXPECT_EQ(MessagesOf(1), (std::vector<uint32_t>{PLAT_WM_CREATE, PLAT_WM_DESTROY}));
  EXPECT_EQ(Plat_FindWindowByClass("ztTest"), nullptr);

  // A backend failure: the procedure never runs, and only one creation fails.
  g_createResult = 0;
  Plat_FailNextWindowCreate();
  EXPECT_EQ(Make(2), nullptr);
  EXPECT_TRUE(MessagesOf(2).empty());
  EXPECT_NE(Make(3), nullptr);
}

TEST_F(WindowTest, MessagesComeInOrderAndQuitComesLast) {
  PlatWindow* w = Make(1);
  g_seen.clear();
  Plat_PostMessage(w, PLAT_WM_USER, 1, 0);
  Plat_PostQuitMessage(7);
  // Posted after the quit, still taken before it.
  Plat_PostMessage(w, PLAT_WM_USER, 2, 0);
  Plat_PostMessage(w, PLAT_WM_USER, 3, 0);

  PlatMsg m;
  ASSERT_TRUE(Plat_PeekMessage(&m, false));
  EXPECT_EQ(m.wParam, 1u);
  ASSERT_TRUE(Plat_PeekMessage(&m, false));   // not removed by a peek
  EXPECT_EQ(m.wParam, 1u);
  std::vector<uintptr_t> order;
  while (Plat_GetMessage(&m)) {
    EXPECT_EQ(m.window, w);
    order.push_back(m.wParam);
    Plat_DispatchMessage(&m);
  }
  EXPECT_EQ(m.message, static_cast<uint32_t>(PLAT_WM_QUIT));
  EXPECT_EQ(m.window, nullptr);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(order, (std::vector<uintptr_t>{1, 2, 3}));
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[2].wParam, 3u);
  EXPECT_FALSE(Plat_PeekMessage(&m, true));   // the quit was taken once
}

TEST_F(WindowTest, CloseChainsToDestroyAndQuit) {
  struct Case {
    uint32_t msg;
    uintptr_t wParam;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {PLAT_WM_CLOSE, 0, {PLAT_WM_CLOSE, PLAT_WM_DESTROY}},
      // The low four bits of a system command carry nothing.
      {PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE | 2, {PLAT_WM_SYSCOMMAND, PLAT_WM_CLOSE, PLAT_WM_DESTROY}},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    g_quitOnDestroy = 4;
    PlatWindow* w = Make(5);
    g_seen.clear();
    Plat_PostMessage(w, PLAT_WM_USER, 9, 0);   // waiting behind the close: dropped with the window
    PlatMsg stale{w, PLAT_WM_USER, 10, 0, 0};
    Plat_SendMessage(w, c.msg, c.wParam, 0);
    EXPECT_EQ(MessagesOf(5), c.expected) << c.msg;
    EXPECT_FALSE(Plat_WindowIsAlive(w));
    EXPECT_FALSE(Plat_PostMessage(w, PLAT_WM_USER, 0, 0));
    EXPECT_EQ(Plat_DispatchMessage(&stale), 0);   // a message kept past the window goes nowhere
    EXPECT_EQ(Drain(), 4) << c.msg;
    EXPECT_EQ(MessagesOf(5), c.expected) << c.msg;
  }
}

TEST_F(WindowTest, ClosingFromADispatchedMessageKeepsTheRecordUntilTheProcedureReturns) {
  // The procedure destroys its own window through the default handling while
  // the dispatch is still on the stack; the sanitizer build catches a record
  // freed too early.
  g_quitOnDestroy = 0;
  PlatWindow* w = Make(1);
  Plat_PostMessage(w, PLAT_WM_CLOSE, 0, 0);
  EXPECT_EQ(Drain(), 0);
  EXPECT_FALSE(Plat_WindowIsAlive(w));
}

TEST_F(WindowTest, OwnedWindowsAreDestroyedFirst) {
  PlatWindow* main = Make(1);
  PlatWindow* bar = Make(2, "ztMncl", main);
  ASSERT_NE(bar, nullptr);
  g_seen.clear();
  Plat_WindowDestroy(main);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].tag, 2);
  EXPECT_EQ(g_seen[0].msg, static_cast<uint32_t>(PLAT_WM_DESTROY));
  EXPECT_EQ(g_seen[1].tag, 1);
  EXPECT_FALSE(Plat_WindowIsAlive(bar));
  Plat_WindowDestroy(main);   // a second destroy is harmless
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(WindowTest, FindWindowByClassIgnoresAsciiCaseOnly) {
  PlatWindow* a = Make(1, "GameInstance");
  PlatWindow* b = Make(2, "\x83\x41x");   // a katakana character whose trail byte is 'A'
  EXPECT_EQ(Plat_FindWindowByClass("gameinstance"), a);
  EXPECT_EQ(Plat_FindWindowByClass("GAMEINSTANCE"), a);
  EXPECT_EQ(Plat_FindWindowByClass("GameInstanc"), nullptr);
  EXPECT_EQ(Plat_FindWindowByClass("\x83\x41X"), b);
  EXPECT_EQ(Plat_FindWindowByClass("\x83\x61x"), nullptr);   // another character
  Plat_WindowDestroy(a);
  EXPECT_EQ(Plat_FindWindowByClass("GameInstance"), nullptr);
}

TEST_F(WindowTest, PostingFromOtherThreads) {
  PlatWindow* w = Make(1);
  g_seen.clear();
  constexpr int THREADS = 4, EACH = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < THREADS; t++)
    posters.emplace_back([w, t] {
      for (int i = 0; i < EACH; i++) Plat_PostMessage(w, PLAT_WM_USER, t * 100000 + i, 0);
    });
  // The main thread waits in GetMessage while the posts arrive.
  PlatMsg m;
  int taken = 0;
  std::vector<int> last(THREADS, -1);
  while (taken < THREADS * EACH && Plat_GetMessage(&m)) {
    int t = static_cast<int>(m.wParam / 100000), i = static_cast<int>(m.wParam % 100000);
    ASSERT_LT(t, THREADS);
    EXPECT_EQ(i, last[t] + 1) << "thread " << t;   // each thread's posts stay in order
    last[t] = i;
    taken++;
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(taken, THREADS * EACH);
  EXPECT_FALSE(Plat_PeekMessage(&m, false));
}

TEST_F(WindowTest, RunOnMainThreadIsServedWhileMessagesAreHeldBack) {
  PlatWindow* w = Make(1);
  Plat_PostMessage(w, PLAT_WM_USER, 42, 0);   // the engine holds this one back
  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    Plat_RunOnMainThread([](void* p) { *static_cast<std::thread::id*>(p) = std::this_thread::get_id(); }, &ranOn);
    returned = true;
  });
  // The main loop only peeks without taking, as the frame handshake does.
  PlatMsg m;
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (!returned && std::chrono::steady_clock::now() < limit) {
    ASSERT_TRUE(Plat_PeekMessage(&m, false));
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  ASSERT_TRUE(Plat_PeekMessage(&m, true));
  EXPECT_EQ(m.wParam, 42u);   // still there, untouched
}

TEST_F(WindowTest, WindowCallsFromAnotherThreadRunOnTheMainThread) {
  // A frame thread creating a window: WM_CREATE still runs on the main thread
  // (where the real backend's video calls must happen), while GetMessage waits.
  std::atomic<PlatWindow*> made{nullptr};
  std::thread worker([&] {
    PlatWindow* w = Make(3);
    Plat_RunOnMainThread([](void*) {}, nullptr);
    made = w;
    Plat_PostMessage(nullptr, PLAT_WM_USER, 0, 0);   // ends the wait below
  });
  PlatMsg m;
  while (Plat_GetMessage(&m) && m.message != PLAT_WM_USER) {
  }
  worker.join();
  ASSERT_NE(made.load(), nullptr);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].msg, static_cast<uint32_t>(PLAT_WM_CREATE));
  EXPECT_EQ(g_seen[0].thread, std::this_thread::get_id());
}

TEST_F(WindowTest, RunOnMainThreadFromTheMainThreadRunsAtOnce) {
  int ran = 0;
  Plat_RunOnMainThread([](void* p) { ++*static_cast<int*>(p); }, &ran);
  EXPECT_EQ(ran, 1);
}

int g_quitCalls = 0;
void CountQuit() { g_quitCalls++; }

TEST_F(WindowTest, DesktopQuitGoesToTheHandlerOrClosesTheFirstTopLevelWindow) {
  // With a handler: called once, from the pump.
  g_quitCalls = 0;
  Plat_SetQuitRequestHandler(CountQuit);
  Plat_BackendRequestQuit();
  EXPECT_EQ(g_quitCalls, 0);
  PlatMsg m;
  EXPECT_FALSE(Plat_PeekMessage(&m, false));
  EXPECT_EQ(g_quitCalls, 1);
  EXPECT_FALSE(Plat_PeekMessage(&m, false));
  EXPECT_EQ(g_quitCalls, 1);

  // Without one: WM_CLOSE to the first window that has no owner.
  Plat_SetQuitRequestHandler(nullptr);
  PlatWindow* main = Make(1);
  Make(2, "ztMncl", main);
  g_quitOnDestroy = 0;
  g_seen.clear();
  Plat_BackendRequestQuit();
  EXPECT_EQ(Drain(), 0);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].tag, 1);
  EXPECT_EQ(g_seen[0].msg, static_cast<uint32_t>(PLAT_WM_CLOSE));

  // No window at all: the loop still ends.
  Plat_BackendRequestQuit();
  EXPECT_EQ(Drain(), 0);
}

TEST_F(WindowTest, TerminationSignalReachesTheQuitHandler) {
  Plat_InstallSignalHandlers();
  g_quitCalls = 0;
  Plat_SetQuitRequestHandler(CountQuit);
  raise(SIGTERM);
  PlatMsg m;
  Plat_PeekMessage(&m, false);
  EXPECT_EQ(g_quitCalls, 1);
}

int g_activations = 0;
void CountActivation() { g_activations++; }

TEST_F(WindowTest, SecondStartReachesTheActivationHandler) {
  std::string name = "zt-window-test-" + std::to_string(getpid());
  ASSERT_TRUE(Plat_InstanceListen(name.c_str()));
  g_activations = 0;
  Plat_SetActivationHandler(CountActivation);
  // The second start asks from another thread, as another process would;
  // the main thread pumps until the request arrives.
  std::atomic<bool> answered{false};
  std::thread second([&] { answered = Plat_InstanceActivate(name.c_str()); });
  PlatMsg m;
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
  while (g_activations == 0 && std::chrono::steady_clock::now() < limit) {
    Plat_PeekMessage(&m, false);
    std::this_thread::yield();
  }
  second.join();
  Plat_SetActivationHandler(nullptr);
  Plat_InstanceStopListening();
  EXPECT_TRUE(answered);
  EXPECT_EQ(g_activations, 1);
}

TEST_F(WindowTest, PresentKeepsAPackedCopyOfTheFrame) {
  PlatWindow* w = Make(1);
  int width = -1, height = -1;
  EXPECT_EQ(Plat_WindowFramebuffer(w, &width, &height), nullptr);
  EXPECT_EQ(width, 0);
  // 3 x 2 pixels with 4 bytes of padding per row.
  std::vector<uint8_t> src(16 * 2);
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(Plat_WindowPresent(w, src.data(), 3, 2, 16));
  const uint8_t* fb = Plat_WindowFramebuffer(w, &width, &height);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(memcmp(fb, src.data(), 12), 0);
  EXPECT_EQ(memcmp(fb + 12, src.data() + 16, 12), 0);

  struct Bad {
    const uint8_t* pixels;
    int w, h, stride;
  };
  const Bad bad[] = {{nullptr, 3, 2, 12}, {src.data(), 0, 2, 12}, {src.data(), 3, -1, 12},
                     {src.data(), 3, 2, 11}, {src.data(), 100000, 1, 400000}};
  for (const Bad& b : bad) EXPECT_FALSE(Plat_WindowPresent(w, b.pixels, b.w, b.h, b.stride)) << b.w << "x" << b.h;
  fb = Plat_WindowFramebuffer(w, &width, &height);   // the last good frame stays
  EXPECT_EQ(width, 3);
  EXPECT_EQ(fb[12], 16);

  Plat_WindowDestroy(w);
  EXPECT_FALSE(Plat_WindowPresent(w, src.data(), 3, 2, 16));
}

TEST_F(WindowTest, TitleAndDesktopMode) {
  PlatWindow* w = Make(1);
  EXPECT_STREQ(Plat_WindowTitle(w), "title");
  Plat_WindowSetTitle(w, "\x83\x51\x81\x5b\x83\x80");
  EXPECT_STREQ(Plat_WindowTitle(w), "\x83\x51\x81\x5b\x83\x80");

  PlatDesktopMode set{1280, 1024, 32, 75}, got{};
  Plat_HeadlessSetDesktopMode(&set);
  Plat_GetDesktopMode(&got);
  EXPECT_EQ(got.width, 1280);
  EXPECT_EQ(got.height, 1024);
  EXPECT_EQ(got.refreshHz, 75);
  Plat_HeadlessSetDesktopMode(nullptr);
  Plat_GetDesktopMode(&got);
  EXPECT_EQ(got.width, 1920);
}

// Sets or clears an environment variable for one test, and restores it.
struct EnvVar {
  std::string name, old;
  bool had;
  EnvVar(const char* n, const char* value) : name(n) {
    const char* o = getenv(n);
    had = o != nullptr;
    if (had) old = o;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvVar() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST_F(WindowTest, ChooseBackendWithoutADisplay) {
  EnvVar display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
  // Every choice ends headless when no display is named, including an
  // explicit request for SDL and a misspelt backend.
  for (const char* want : {(const char*)nullptr, "headless", "sdl", "nonsense"}) {
    EnvVar b("ZT_BACKEND", want);
    const PlatBackend* chosen = Plat_ChooseBackend(DesktopBackend());
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->name, "headless") << (want ? want : "(unset)");
    EXPECT_EQ(Plat_CurrentBackend(), chosen);
  }
}

#ifdef ZT_HAVE_SDL

// Real-window checks: they need a display (run them under Xvfb) and skip
// without one.
class SdlWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no display";
    if (!Plat_UseBackend(Plat_SdlBackend())) GTEST_SKIP() << "SDL video does not start";
  }
  // Pumps until a message for the window arrives; false when none comes.
  static bool WaitFor(uint32_t msg, PlatMsg* out) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EVENT_CEILING_MS);
    while (std::chrono::steady_clock::now() < until) {
      while (Plat_PeekMessage(out, true)) {
        Plat_DispatchMessage(out);
        if (out->message == msg) return true;
      }
      SDL_Delay(5);
    }
    return false;
  }
};

TEST_F(SdlWindowTest, ChooseBackendPicksSdlWithADisplay) {
  EnvVar b("ZT_BACKEND", nullptr);
  EXPECT_STREQ(Plat_ChooseBackend(DesktopBackend())->name, "sdl");
  EnvVar h("ZT_BACKEND", "headless");
  EXPECT_STREQ(Plat_ChooseBackend(DesktopBackend())->name, "headless");
}

TEST_F(SdlWindowTest, RealWindowShowsPresentsAndCloses) {
  PlatWindow* w = Make(1);
  ASSERT_NE(w, nullptr);
  auto* sw = static_cast<SDL_Window*>(nullptr);
  ASSERT_NE(Plat_WindowNative(w), nullptr);
  // The backend keeps the SDL window as the first field of its record.
  sw = *static_cast<SDL_Window**>(Plat_WindowNative(w));
  EXPECT_TRUE(SDL_GetWindowFlags(sw) & SDL_WINDOW_HIDDEN);   // created hidden
  Plat_WindowSetTitle(w, "\x83\x51\x81\x5b\x83\x80");        // "ゲーム"
  EXPECT_STREQ(SDL_GetWindowTitle(sw), "ゲーム");
  Plat_WindowShow(w, PLAT_SW_SHOW);
  EXPECT_TRUE(SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN);

  std::vector<uint8_t> frame(64 * 48 * 4);
  for (size_t i = 0; i < frame.size(); i += 4) frame[i + 2] = 0xff;   // red in BGRA
  EXPECT_TRUE(Plat_WindowPresent(w, frame.data(), 64, 48, 64 * 4));

  PlatDesktopMode mode{};
  Plat_GetDesktopMode(&mode);
  EXPECT_GT(mode.width, 0);
  EXPECT_EQ(mode.bitsPerPixel, 32);

  // The close box arrives as SC_CLOSE and ends in WM_DESTROY.
  g_seen.clear();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(sw);
  SDL_PushEvent(&e);
  PlatMsg m;
  ASSERT_TRUE(WaitFor(PLAT_WM_SYSCOMMAND, &m));
  EXPECT_EQ(MessagesOf(1), (std::vector<uint32_t>{PLAT_WM_SYSCOMMAND, PLAT_WM_CLOSE, PLAT_WM_DESTROY}));
  EXPECT_FALSE(Plat_WindowIsAlive(w));
}

TEST_F(SdlWindowTest, SdlQuitReachesTheHandlerAndPostsWakeTheWait) {
  g_quitCalls = 0;
  Plat_SetQuitRequestHandler(CountQuit);
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  PlatMsg m;
  Plat_PeekMessage(&m, false);
  EXPECT_EQ(g_quitCalls, 1);

  // GetMessage waits inside SDL; a post from another thread ends the wait.
  std::thread poster([] {
    SDL_Delay(50);
    Plat_PostMessage(nullptr, PLAT_WM_USER, 5, 0);
  });
  ASSERT_TRUE(Plat_GetMessage(&m));
  EXPECT_EQ(m.message, static_cast<uint32_t>(PLAT_WM_USER));
  poster.join();
}

#endif

}  // namespace
